/*
 * Builds a read-only text window with a vertical scroll bar that is always shown, and keeps the
 * base window's button panel visible. Exibe centres the window over its owner, then shows it
 * through the static ExibeModal hook. If the hook is empty, Exibe only positions the window.
 */
#include "sync/untPedRejeitados.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

// By default the window is run modal. Assigning another callable here changes how every instance
// is shown.
std::function<void(TfmPedRejeitados &)> TfmPedRejeitados::ExibeModal = [](TfmPedRejeitados &j) { j.ShowModal(); };

TfmPedRejeitados::TfmPedRejeitados(QWidget *dono)
    : TfmTelaSimples(dono)
{
    SetFormStyleMdi(false);
    setObjectName(QStringLiteral("fmPedRejeitados"));
    setWindowTitle(QStringLiteral("Pedidos Rejeitados"));
    Memo = new QPlainTextEdit(Corpo());
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (!Corpo()->layout())
        new QVBoxLayout(Corpo());
    Corpo()->layout()->addWidget(Memo);
    Memo->clear();
    PnBotoes->show();
    resize(520, 360);
}

void TfmPedRejeitados::Exibe()
{
    // over the window that opened it, not wherever the system puts a new window
    if (QWidget *dono = Owner()) {
        const QRect area(dono->mapToGlobal(QPoint(0, 0)), dono->size());
        QRect quadro = frameGeometry();
        quadro.moveCenter(area.center());
        move(quadro.topLeft());
    }
    if (ExibeModal)
        ExibeModal(*this);
}
