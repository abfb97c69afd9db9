/*
 * Implements the document-window base on top of TfmXRSkin. The constructor lays out a body area
 * above a hidden strip with a close button and marks the window as an MDI child. FormCreate
 * records the designed size; when the owner is the main window ("fmPrincipal"), it cuts that size
 * with AjustaTamanhoTela. FormShow then applies the size unless the window stays maximised. The
 * first show centres the window: in the owner's client area for a top-level window, and in the MDI
 * viewport for a sub-window. Closing always frees the window, and the owner's status bar is made
 * visible again when the height had been cut.
 */
#include "components/untTelaSimples.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
bool donoEhPrincipal(const QWidget *dono)
{
    // Fitting and status-bar handling apply only to an owner named fmPrincipal.
    return dono && dono->objectName() == QLatin1String("fmPrincipal");
}
} // namespace

TAjusteTela AjustaTamanhoTela(int largOri, int altOri, int largDono, int altDono, int alturaBarra)
{
    TAjusteTela r{largOri, altOri, false};
    // Each dimension keeps a 10 px margin, and the height also loses the status bar. For 588x279
    // in an 800x300 owner with a 22 px bar, the available height is 268, so the height becomes 268
    // and the flag is set; 790 leaves the width alone.
    const int altDisponivel = altDono - 10 - alturaBarra;
    const int largDisponivel = largDono - 10;
    if (altDisponivel < r.altura) {
        r.minimizaToolBar = true;
        r.altura = altDisponivel;
    }
    // Cutting the width never sets minimizaToolBar.
    if (largDisponivel < r.largura)
        r.largura = largDisponivel;
    return r;
}

QWidget *BarraDeStatusDoDono(QWidget *dono)
{
    if (!dono)
        return nullptr;
    // findChildren searches all descendants, and the first match in its order is returned.
    const auto filhos = dono->findChildren<QWidget *>();
    for (QWidget *w : filhos) {
        if (w->objectName().compare(QLatin1String("sbar"), Qt::CaseInsensitive) == 0)
            return w;
    }
    return nullptr;
}

TfmTelaSimples::TfmTelaSimples(QWidget *dono)
    : TfmXRSkin(dono)
{
    setObjectName(QStringLiteral("fmTelaSimples"));
    // Windows start as MDI children; a descendant may call SetFormStyleMdi(false) afterwards.
    SetFormStyleMdi(true);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_corpo = new QWidget(central);
    layout->addWidget(m_corpo, 1);

    PnBotoes = new QWidget(central);
    PnBotoes->setObjectName(QStringLiteral("PnBotoes"));
    PnBotoes->setFixedHeight(32);
    auto *botoes = new QHBoxLayout(PnBotoes);
    botoes->setContentsMargins(0, 1, 0, 1);
    BtnFechar = new QPushButton(QStringLiteral("&Fechar"), PnBotoes);
    BtnFechar->setObjectName(QStringLiteral("BtnFechar"));
    BtnFechar->setFixedSize(90, 30);
    botoes->addWidget(BtnFechar);
    botoes->addStretch(1);
    PnBotoes->hide();
    layout->addWidget(PnBotoes);
    setCentralWidget(central);
    resize(588, 279);

    connect(BtnFechar, &QPushButton::clicked, this, &TfmTelaSimples::BtnFecharClick);
}

void TfmTelaSimples::FormCreate()
{
    FbMinimizaToolBar = false;
    // Zero means not set. A size a descendant recorded is kept; otherwise the current size is
    // taken, 588x279 from the constructor unless changed.
    if (FWidthOri == 0)
        FWidthOri = width();
    if (FHeigthOri == 0)
        FHeigthOri = height();
    QWidget *dono = Owner();
    // Under any other owner the size is kept uncut and the flag stays false.
    if (!donoEhPrincipal(dono))
        return;
    QWidget *barra = BarraDeStatusDoDono(dono);
    const QRect moldura = dono->frameGeometry();
    const TAjusteTela a
        = AjustaTamanhoTela(FWidthOri, FHeigthOri, moldura.width(), moldura.height(), barra ? barra->height() : 0);
    FWidthOri = a.largura;
    FHeigthOri = a.altura;
    FbMinimizaToolBar = a.minimizaToolBar;
}

void TfmTelaSimples::FormShow()
{
    TfmXRSkin::FormShow();
    // A size that is not positive means there is nothing to apply.
    if (FWidthOri <= 0 || FHeigthOri <= 0)
        return;
    // a maximised window keeps filling the area
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        // The frame is resized only when neither the skin flag, the frame's maximised state nor
        // its kFicaMaximizada property keeps it filling the area.
        if (!AbreMaximizada() && !sub->isMaximized() && !sub->property(kFicaMaximizada).toBool())
            sub->resize(FWidthOri, FHeigthOri);
    } else if (!AbreMaximizada()) {
        resize(FWidthOri, FHeigthOri);
    }
}

QPoint TfmTelaSimples::PosicaoCentrada(const QRect &area, const QSize &tamanho)
{
    // For an area at (0,0) of 1000x600 and a size of 400x300 this gives (300,150); for a size of
    // 1200x300 x would be -100 and is raised to 0.
    QPoint p(area.left() + (area.width() - tamanho.width()) / 2, area.top() + (area.height() - tamanho.height()) / 2);
    // larger than the area: its top left corner stays inside it
    p.setX(std::max(p.x(), area.left()));
    p.setY(std::max(p.y(), area.top()));
    return p;
}

void TfmTelaSimples::showEvent(QShowEvent *event)
{
    TfmXRSkin::showEvent(event);
    if (isWindow()) {
        // Only the first non-spontaneous show centres a top-level window; std::exchange sets the
        // flag, so later shows keep wherever the user moved it.
        if (!event->spontaneous() && !std::exchange(m_posicionada, true))
            CentraNoDono();
        return;
    }
    // (a child of the MDI area may first be shown by its frame, as a
    // spontaneous show)
    if (std::exchange(m_posicionada, true))
        return;
    // only a window with a size of its own: the others stay maximised
    if (FWidthOri <= 0 || FHeigthOri <= 0 || AbreMaximizada())
        return;
    // inside the MDI area: centred there once its frame has its size
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        QMetaObject::invokeMethod(
            sub,
            [sub] {
                QMdiArea *area = sub->mdiArea();
                if (!area || sub->isMinimized())
                    return;
                // a window given its own size after being maximised does not
                // fill the area any more: that size is what counts
                const QRect vista(QPoint(0, 0), area->viewport()->size());
                if (sub->width() >= vista.width() && sub->height() >= vista.height())
                    return;
                sub->move(PosicaoCentrada(vista, sub->frameGeometry().size()));
            },
            Qt::QueuedConnection);
}

void TfmTelaSimples::CentraNoDono()
{
    QWidget *dono = Owner();
    QWidget *principal = dono ? dono->window() : nullptr;
    // There is nothing to centre on without an owner, or when the owner's top-level window is this
    // window itself.
    if (!principal || principal == this)
        return;
    // the client area: the MDI area where there is one
    QWidget *area = principal->findChild<QMdiArea *>();
    if (!area)
        if (auto *m = qobject_cast<QMainWindow *>(principal))
            area = m->centralWidget();
    if (!area)
        area = principal;
    // The area's corner is mapped to global coordinates because a top-level window is moved in
    // screen coordinates.
    const QRect global(area->mapToGlobal(QPoint(0, 0)), area->size());
    move(PosicaoCentrada(global, frameGeometry().size()));
}

void TfmTelaSimples::FormClose(TCloseAction &action)
{
    // The action is always Free, so every close deletes the window whatever its owner.
    action = TCloseAction::Free;
    QWidget *dono = Owner();
    if (!donoEhPrincipal(dono) || !FbMinimizaToolBar)
        return;
    // The bar is made visible again only when fitting had to cut the height.
    if (QWidget *barra = BarraDeStatusDoDono(dono))
        barra->setVisible(true);
}

// close() goes through closeEvent, so FormCloseQuery and FormClose run as they do for a close from
// the window frame.
void TfmTelaSimples::BtnFecharClick() { close(); }
