/*
 * Implements the base window and the list of open forms. Each window enters a process-wide list
 * when it is built and leaves it when destroyed or closed with the free action; FormsAbertos reads
 * that list and then the other top-level widgets. Showing adds the version to the caption. Closing
 * asks FormCloseQuery and then FormClose whether to refuse, hide or delete. ShowModal runs a local
 * event loop that ends on Escondida or on destruction.
 */
#include "components/untFormXRSkin.h"

#include "platform/AppPaths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QShowEvent>

#include <algorithm>
#include <vector>

namespace {
// A function-local static is built on first use, so it exists before any window constructor runs,
// whatever the order of static initialisation.
std::vector<TfmXRSkin *> &listaSkins()
{
    static std::vector<TfmXRSkin *> lista;
    return lista;
}

void retiraDaLista(TfmXRSkin *f)
{
    auto &l = listaSkins();
    // Erase-remove drops every entry equal to f. A window that is absent is left alone, so both
    // closeEvent and the destructor can call it.
    l.erase(std::remove(l.begin(), l.end(), f), l.end());
}
} // namespace

TfmXRSkin::TfmXRSkin(QWidget *dono)
    : QMainWindow(dono, Qt::Window)
    , m_dono(dono)
{
    setObjectName(QStringLiteral("fmXRSkin"));
    setWindowTitle(QStringLiteral("FormXRSkin"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(0x40, 0x40, 0x40));
    setPalette(p);
    listaSkins().push_back(this);
}

TfmXRSkin::~TfmXRSkin() { retiraDaLista(this); }

QString TfmXRSkin::GetVersao(QString &pNumVersao)
{
    pNumVersao = QStringLiteral(XR_VERSION_TEXT);
    const QFileInfo exe(apppaths::executablePath());
    // The caption date is the executable's modification date, and empty when the file is not
    // found.
    return exe.exists() ? exe.lastModified().date().toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

bool TfmXRSkin::EhFilhoMdi(const QWidget *janela)
{
    auto *skin = qobject_cast<const TfmXRSkin *>(janela);
    if (skin)
        return skin->FormStyleMdi();
    // Windows that are not skins count as MDI children through their xrMdiChild property; a null
    // window gives false.
    return janela && janela->property("xrMdiChild").toBool();
}

bool TfmXRSkin::EhMaximizada(const QWidget *janela)
{
    if (auto *skin = qobject_cast<const TfmXRSkin *>(janela); skin && skin->AbreMaximizada())
        return true;
    return janela && (janela->windowState() & Qt::WindowMaximized);
}

void TfmXRSkin::FormShow()
{
    QString versao;
    GetVersao(versao);
    // a window shown again (hidden, restored, re-parented) carries it once
    const QString sufixo = QStringLiteral(" (") + versao + QLatin1Char(')');
    if (!windowTitle().endsWith(sufixo))
        setWindowTitle(windowTitle() + sufixo);
}

void TfmXRSkin::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; only
    // show calls made by the program run FormShow.
    if (!event->spontaneous())
        FormShow();
}

void TfmXRSkin::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Only hides made by the program emit Escondida, and this includes the hide caused by an
    // accepted close; ShowModal's loop depends on it.
    if (!event->spontaneous())
        emit Escondida();
}

void TfmXRSkin::closeEvent(QCloseEvent *event)
{
    bool pode = true;
    FormCloseQuery(pode);
    if (!pode) {
        event->ignore();
        return;
    }
    // Hide is the default, so a descendant that leaves the action unchanged has the window hidden
    // on close, not deleted.
    TCloseAction acao = TCloseAction::Hide;
    FormClose(acao);
    if (acao == TCloseAction::None) {
        event->ignore();
        return;
    }
    event->accept();
    if (acao != TCloseAction::Free)
        return;
    // Freed after the event: until then it must not be found as open.
    m_liberada = true;
    retiraDaLista(this);
    // An MDI child is deleted through its sub-window frame, which takes the child with it.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->deleteLater();
    else
        deleteLater();
}

void TfmXRSkin::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    // The QPointer notices a deletion during the loop, e.g. a close with the free action, so
    // modality is not reset on a deleted object.
    QPointer<TfmXRSkin> vivo(this);
    QEventLoop loop;
    connect(this, &TfmXRSkin::Escondida, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    show();
    // A window left hidden by show() has already emitted Escondida, so a loop started then would
    // never be quit.
    if (isVisible())
        loop.exec();
    if (vivo)
        setWindowModality(Qt::NonModal);
}

QList<QWidget *> FormsAbertos()
{
    QList<QWidget *> forms;
    for (TfmXRSkin *f : listaSkins()) {
        if (!f->Liberada() && !f->property(kPropriedadeReserva).toBool())
            forms << f;
    }
    const QWidgetList todos = QApplication::allWidgets();
    for (QWidget *w : todos) {
        // Skins are already counted from the list, and sub-window frames are skipped because their
        // contents are listed instead.
        if (qobject_cast<TfmXRSkin *>(w) || qobject_cast<QMdiSubWindow *>(w))
            continue;
        // Other top-level windows count, and so do widgets placed directly inside an MDI
        // sub-window, unless marked as built ahead.
        if ((w->isWindow() || qobject_cast<QMdiSubWindow *>(w->parentWidget()))
            && !w->property(kPropriedadeReserva).toBool())
            forms << w;
    }
    return forms;
}
