#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

// While alive, clicks and keys reach only the running window (with the
// sub-window frame around it, so it can still be closed) and windows that
// open on top of it afterwards (its questions and messages); Ctrl+Tab,
// which would bring another window forward, is held back. The rest of
// the program keeps painting and its timers keep running, but takes no
// input: a load, a send or a stock update runs alone, as if the program
// were blocked, without freezing it.
class BloqueioEntrada : public QObject {
public:
    explicit BloqueioEntrada(QWidget *janela);
    ~BloqueioEntrada() override;
    BloqueioEntrada(const BloqueioEntrada &) = delete;
    BloqueioEntrada &operator=(const BloqueioEntrada &) = delete;

    // How many blocks are active now.
    static int Ativos();
    // Whether input to this widget would be held back now.
    static bool Retida(const QWidget *w);

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    bool Permite(const QWidget *w) const;

    QPointer<QWidget> m_raiz;
    std::vector<QPointer<QWidget>> m_janelasAntes;
};
