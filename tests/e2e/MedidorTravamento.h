#pragma once

#include "FakeBackOffice.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

// Beats on a timer while a window waits on a stalled server: the beats
// show the window's event loop turning while the call stood. Once `parado`
// holds (asked every 5th beat) and the window has kept beating
// `antesDeFechar` beats more, it calls `fecha` (which looks at the busy
// window and closes it); call terminou() when the waiting call has given
// control back. No figure of time: a loaded machine beats slower, never
// fewer times before the close.
class MedidorTravamento {
public:
    MedidorTravamento(std::function<bool()> parado, std::function<void()> fecha, int intervaloMs = 10,
                      int antesDeFechar = 20)
        : antesDeFechar(antesDeFechar)
        , m_parado(std::move(parado))
        , m_fecha(std::move(fecha))
    {
        m_timer.setInterval(intervaloMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { bate(); });
        m_timer.start();
    }
    void terminou()
    {
        m_timer.stop();
        voltouDepoisDeFechar = fechou;
    }

    const int antesDeFechar;
    int batidas = 0;
    int batidasParado = 0; // while the server held the call, up to the close
    bool fechou = false;
    bool voltouDepoisDeFechar = false;

private:
    void bate()
    {
        ++batidas;
        if (fechou)
            return;
        if (m_vistoEm < 0) {
            // the server is asked now and then, not on every beat
            if (batidas % 5 == 0 && m_parado())
                m_vistoEm = batidas;
            return;
        }
        batidasParado = batidas - m_vistoEm;
        if (batidasParado < antesDeFechar)
            return;
        fechou = true;
        m_fecha();
    }

    std::function<bool()> m_parado;
    std::function<void()> m_fecha;
    QTimer m_timer;
    int m_vistoEm = -1;
};

// The fake has received its n-th request of this key (a stalled one stays unanswered).
inline std::function<bool()> PedidoRecebido(const FakeBackOffice &fake, std::string chave, std::size_t n = 1)
{
    return [&fake, chave = std::move(chave), n] { return fake.de(chave).size() >= n; };
}

// A window that kept answering while the server stalled (its loop beat on
// with the request held) and whose call returned once it was closed. That
// the close, not the server's late answer, ended the call each test shows
// by what the answer would have brought: the next request, a write.
inline void ConfereTravamento(const MedidorTravamento &m)
{
    EXPECT_TRUE(m.fechou) << "the stalled request never arrived, or the window stopped beating";
    EXPECT_GE(m.batidasParado, m.antesDeFechar);
    EXPECT_TRUE(m.voltouDepoisDeFechar) << "the call returned before the close";
}
