#pragma once

#include "FakeBackOffice.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

// Beats on a timer while a window waits on a stalled server: counts the
// beats and keeps the longest gap between two (how long the window's event
// loop stood still). Once `parado` holds (asked every 5th beat) and the
// window has kept beating `antesDeFechar` beats more, it calls `fecha`
// (which looks at the busy window and closes it) and times how long the
// waiting call takes to give control back: call terminou() when it has.
class MedidorTravamento {
public:
    MedidorTravamento(std::function<bool()> parado, std::function<void()> fecha, int intervaloMs = 10,
                      int antesDeFechar = 20)
        : m_parado(std::move(parado))
        , m_fecha(std::move(fecha))
        , m_antesDeFechar(antesDeFechar)
    {
        m_timer.setInterval(intervaloMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { bate(); });
        m_timer.start();
        m_desdeBatida.start();
    }
    void terminou()
    {
        m_timer.stop();
        if (m_fechou.isValid())
            ateVoltar = m_fechou.elapsed();
    }

    int batidas = 0;
    qint64 maiorPausaMs = 0;
    qint64 ateVoltar = -1; // from the close to terminou()

private:
    void bate()
    {
        ++batidas;
        maiorPausaMs = std::max(maiorPausaMs, m_desdeBatida.restart());
        if (m_fechou.isValid())
            return;
        if (m_vistoEm < 0) {
            // the server is asked now and then, not on every beat
            if (batidas % 5 == 0 && m_parado())
                m_vistoEm = batidas;
            return;
        }
        if (batidas - m_vistoEm < m_antesDeFechar)
            return;
        m_fechou.start();
        m_fecha();
        m_desdeBatida.restart();
    }

    std::function<bool()> m_parado;
    std::function<void()> m_fecha;
    int m_antesDeFechar;
    QTimer m_timer;
    QElapsedTimer m_desdeBatida;
    QElapsedTimer m_fechou;
    int m_vistoEm = -1;
};

// The fake has received its n-th request of this key (a stalled one stays unanswered).
inline std::function<bool()> PedidoRecebido(const FakeBackOffice &fake, std::string chave, std::size_t n = 1)
{
    return [&fake, chave = std::move(chave), n] { return fake.de(chave).size() >= n; };
}

// A window that kept answering while the server stalled and gave control
// back within a second of being closed.
inline void ConfereTravamento(const MedidorTravamento &m)
{
    EXPECT_GE(m.ateVoltar, 0) << "the stalled request never arrived";
    EXPECT_LT(m.ateVoltar, 1000);
    EXPECT_LT(m.maiorPausaMs, 300);
}
