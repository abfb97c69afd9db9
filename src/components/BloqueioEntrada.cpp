#include "components/BloqueioEntrada.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QShortcut>

#include <algorithm>

namespace {
std::vector<BloqueioEntrada *> gAtivos;

bool EhEntrada(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Ctrl+Tab and Ctrl+Shift+Tab bring another MDI window forward, from which
// nothing leads back to the running one until it ends.
bool TrocaJanela(const QEvent *e)
{
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return false;
    const auto *k = static_cast<const QKeyEvent *>(e);
    return (k->modifiers() & Qt::ControlModifier) && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab);
}

// The widget an input event is meant for; a shortcut's is its owner's.
const QWidget *WidgetDe(const QObject *o)
{
    for (; o; o = o->parent())
        if (o->isWidgetType())
            return static_cast<const QWidget *>(o);
    return nullptr;
}
} // namespace

BloqueioEntrada::BloqueioEntrada(QWidget *janela)
{
    // an MDI child is closed from its frame, which takes input too
    QWidget *raiz = janela;
    if (janela)
        if (auto *sub = qobject_cast<QMdiSubWindow *>(janela->parentWidget()))
            raiz = sub;
    m_raiz = raiz;
    for (QWidget *w : QApplication::topLevelWidgets())
        m_janelasAntes.emplace_back(w);
    gAtivos.push_back(this);
    qApp->installEventFilter(this);
}

BloqueioEntrada::~BloqueioEntrada()
{
    qApp->removeEventFilter(this);
    gAtivos.erase(std::remove(gAtivos.begin(), gAtivos.end(), this), gAtivos.end());
}

int BloqueioEntrada::Ativos() { return int(gAtivos.size()); }

bool BloqueioEntrada::Retida(const QWidget *w)
{
    return std::any_of(gAtivos.begin(), gAtivos.end(), [w](const BloqueioEntrada *b) { return !b->Permite(w); });
}

bool BloqueioEntrada::Permite(const QWidget *w) const
{
    if (!w)
        return false;
    // the running window's own, its frame's menu (the close key) included
    for (const QWidget *p = w; p && m_raiz; p = p->parentWidget())
        if (p == m_raiz)
            return true;
    // windows opened after the block began are the running work's own
    const QWidget *topo = w->window();
    return std::none_of(m_janelasAntes.begin(), m_janelasAntes.end(),
                        [topo](const QPointer<QWidget> &j) { return j == topo; });
}

bool BloqueioEntrada::eventFilter(QObject *objeto, QEvent *evento)
{
    if (!EhEntrada(evento->type()))
        return false;
    // a window's own events reach its widgets next, where they are judged
    if (objeto->isWindowType())
        return false;
    if (Permite(WidgetDe(objeto)) && !TrocaJanela(evento))
        return false;
    evento->accept();
    return true;
}
