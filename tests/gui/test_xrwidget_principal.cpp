#include "test_shell_fixture.h"
#include "test_xrwidget_rotulos.h"

#include "components/XRWidget.h"
#include "components/XRWidgetGrafico.h"
#include "components/XRWidgetTrabalho.h"
#include "windows/principal/regras/GraficosPrincipal.h"
#include "windows/principal/untPrincipal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QMdiArea>
#include <QStatusBar>
#include <QThreadPool>

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sleeps between passes: a spinning wait takes the processor the tiles'
// workers need on a loaded machine.
bool aguarda(const std::function<bool()> &cond, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QTest::qWait(5);
    return cond();
}

TGanchosPrincipal loginOk()
{
    TGanchosPrincipal g;
    g.Login = [](QWidget *) { return true; };
    return g;
}

// One order of today: two lines of 6 x 46.80 with 5 % discount.
void semeiaPedido(const ScratchInstall &inst, const QStringList &extra = {})
{
    auto db = inst.connect();
    for (const char *s : {
             "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_NOMCID) VALUES ('00001', 'LOJA CENTRAL', 'CURITIBA')",
             "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P1', 'CAMISA')",
             "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P2', 'CALCA')",
             "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEN, PED_PDESC) VALUES ('00001', '00001', CURRENT_DATE, 5)",
             "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC) "
             "VALUES ('00001', 1, 'P1', 6, 46.80)",
             "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC) "
             "VALUES ('00001', 2, 'P2', 6, 46.80)",
         })
        execSql(*db, QString::fromLatin1(s));
    for (const QString &s : extra)
        execSql(*db, s);
    db->Transaction()->Commit();
}

// Every tile started (the show starts them once their texts are checked)
// and done.
bool todosParados(const TfmPrincipal &fm)
{
    for (const TWidgetPainel &w : fm.Widgets())
        if (w.sql.isEmpty() || w.widget->Trabalhando())
            return false;
    return true;
}

TEST(PainelPrincipal, SevenTilesShowTheSeededOrder)
{
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    semeiaPedido(instalacao.inst);
    TfmPrincipal fm(loginOk());
    fm.resize(1200, 800);
    fm.show();
    for (const TWidgetPainel &w : fm.Widgets()) {
        ASSERT_NE(w.widget, nullptr);
        EXPECT_EQ(w.widget->parentWidget(), fm.MdiArea->viewport());
        EXPECT_EQ(w.widget->objectName(), w.nome);
        // a card is never taller than wide
        QRect esperado = w.retangulo;
        if (w.widget->Kind() == TXRKind::wdGauge)
            esperado.setHeight(std::min(esperado.height(), esperado.width()));
        EXPECT_EQ(w.widget->geometry(), esperado) << w.nome.toStdString();
    }
    ASSERT_TRUE(aguarda([&fm] { return todosParados(fm); }));
    const std::pair<TGrafico, const char *> cartoes[] = {
        {TGrafico::VlrTotPed, "R$: 533,52"}, {TGrafico::QtdeCliComp, "1"}, {TGrafico::MedCliComp, "R$: 533,52"}};
    for (const auto &[g, texto] : cartoes) {
        TXRWidget *w = fm.Widget(g);
        SCOPED_TRACE(w->objectName().toStdString());
        ASSERT_TRUE(w->Rotulo()) << w->toolTip().toStdString();
        EXPECT_EQ(w->Rotulo()->text(), QString::fromUtf8(texto));
    }
    const std::pair<TGrafico, int> graficos[] = {
        {TGrafico::Produto, 2}, {TGrafico::Cliente, 1}, {TGrafico::Cidade, 1}, {TGrafico::Mes, 12}};
    for (const auto &[g, linhas] : graficos) {
        TXRWidget *w = fm.Widget(g);
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(w->toolTip().isEmpty()) << w->toolTip().toStdString();
        EXPECT_EQ(w->Dados()->recordCount(), linhas);
        EXPECT_EQ(static_cast<TGraficoWidget *>(w->Grafico())->Pontos(0), std::min(linhas, 12));
        EXPECT_TRUE(w->Grafico()->isVisibleTo(w));
    }
    EXPECT_EQ(fm.Widget(TGrafico::Produto)->Dados()->fieldByName(QStringLiteral("VALOR"))->asFloat(), 266.76);

    // the bottom-bar button hides and shows them all
    fm.AlternaWidgets();
    for (const TWidgetPainel &w : fm.Widgets())
        EXPECT_TRUE(w.widget->isHidden());
    fm.AlternaWidgets();
    for (const TWidgetPainel &w : fm.Widgets())
        EXPECT_FALSE(w.widget->isHidden());
    EXPECT_TRUE(rec->texts().isEmpty());
}

// The month tile as the main window lays it out on a 1366 x 768 screen
// without a taskbar (the offscreen screen is smaller, so the place is set
// from the same rule).
TEST(PainelPrincipal, TheMonthTileDrawsEveryMonthWholeOnA1366By768Screen)
{
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    semeiaPedido(instalacao.inst);
    TfmPrincipal fm(loginOk());
    fm.resize(1366, 768);
    fm.show();
    ASSERT_TRUE(aguarda([&fm] { return todosParados(fm); }));
    TXRWidget *w = fm.Widget(TGrafico::Mes);
    ASSERT_TRUE(w->Grafico());
    const QRect lugar = PosicoesGraficos(QSize(1366, 768), 0, fm.sBar->height())[int(TGrafico::Mes)];
    EXPECT_EQ(lugar.width(), 510);
    w->setGeometry(lugar);
    QStringList meses;
    DataSet &d = *w->Dados();
    for (d.first(); !d.eof(); d.next())
        meses << d.fieldByName(QStringLiteral("MES"))->asString();
    ASSERT_EQ(meses.size(), 12);
    rotulosInteiros(*w->Grafico(), meses);
    EXPECT_TRUE(rec->texts().isEmpty());
}

TEST(PainelPrincipal, ABrokenTextStopsTheBuildingAndExecutesNoTile)
{
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    semeiaPedido(instalacao.inst, {QStringLiteral("ALTER TABLE CLIENTE DROP CLI_NOMCID")});
    TfmPrincipal fm(loginOk());
    fm.show();
    // the tiles are built when the check of their texts begun at the login
    // answers, which on a busy machine can come after the show
    EXPECT_TRUE(aguarda([&fm] { return !fm.Widget(TGrafico::Produto)->SQL().Text().isEmpty(); }));
    EXPECT_FALSE(fm.Widget(TGrafico::Cliente)->SQL().Text().isEmpty());
    EXPECT_TRUE(fm.Widget(TGrafico::Cidade)->SQL().Text().isEmpty());
    for (const TWidgetPainel &w : fm.Widgets()) {
        EXPECT_FALSE(w.widget->Trabalhando()) << w.nome.toStdString();
        EXPECT_FALSE(w.widget->EstaOcupado()) << w.nome.toStdString();
    }
    EXPECT_TRUE(rec->texts().isEmpty());
}

// Notes the first drawing of the main window and whether any tile had
// started by then.
class PrimeiraPintura : public QObject {
public:
    explicit PrimeiraPintura(const TfmPrincipal &fm) : m_fm(fm) {}
    bool pintou = false;
    bool tileIniciado = false;
    bool todosOcupados = true; // every tile drawn busy in that first drawing
    bool engole = false; // the window's own drawing never reaches it
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !pintou) {
            pintou = true;
            for (const TWidgetPainel &w : m_fm.Widgets()) {
                tileIniciado = tileIniciado || !w.sql.isEmpty() || w.widget->Trabalhando();
                todosOcupados = todosOcupados && w.widget->EstaOcupado();
            }
        }
        return (engole && e->type() == QEvent::Paint) || QObject::eventFilter(o, e);
    }

private:
    const TfmPrincipal &m_fm;
};

// The main window built while the login is up: hidden, on the screen's
// size, without asking the login; shown, it is drawn before any tile starts
// (their threads would compete with that drawing), and the tiles then draw.
TEST(PainelPrincipal, AWindowBuiltDuringTheLoginIsDrawnBeforeItsTilesStart)
{
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    semeiaPedido(instalacao.inst);
    TGanchosPrincipal g;
    bool perguntou = false;
    g.Login = [&perguntou](QWidget *) {
        perguntou = true;
        return false;
    };
    auto fm = TfmPrincipal::ConstroiDuranteLogin(g);
    EXPECT_FALSE(perguntou);
    EXPECT_TRUE(fm->bLogin());
    EXPECT_FALSE(fm->isVisible());
    EXPECT_EQ(fm->geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    // the check of the tiles' texts answers while the password is typed
    ASSERT_TRUE(PoolApoio()->waitForDone(20000));
    QCoreApplication::processEvents();

    PrimeiraPintura pintura(*fm);
    fm->installEventFilter(&pintura);
    fm->show();
    ASSERT_TRUE(aguarda([&pintura] { return pintura.pintou; }));
    EXPECT_FALSE(pintura.tileIniciado);
    // drawn busy already: their start has nothing to draw again
    EXPECT_TRUE(pintura.todosOcupados);
    ASSERT_TRUE(aguarda([&fm] { return todosParados(*fm); }));
    for (const TWidgetPainel &w : fm->Widgets())
        EXPECT_FALSE(w.widget->EstaOcupado()) << w.nome.toStdString();
    ASSERT_TRUE(fm->Widget(TGrafico::VlrTotPed)->Rotulo());
    EXPECT_EQ(fm->Widget(TGrafico::VlrTotPed)->Rotulo()->text(), QStringLiteral("R$: 533,52"));
    fm->removeEventFilter(&pintura);
    EXPECT_TRUE(rec->texts().isEmpty());
}

// What reaches the window while it is first drawn (a key, a click: here a
// call posted once the drawing is under way) is answered before the tiles
// start their readers, which then take the processors; the tiles still
// start and draw.
TEST(PainelPrincipal, WhatArrivesAtTheFirstDrawingIsAnsweredBeforeTheTilesStart)
{
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    semeiaPedido(instalacao.inst);
    auto fm = TfmPrincipal::ConstroiDuranteLogin(loginOk());
    ASSERT_TRUE(PoolApoio()->waitForDone(20000));
    QCoreApplication::processEvents();

    struct Chegada : QObject {
        const TfmPrincipal *fm = nullptr;
        bool postada = false, respondida = false, tileIniciado = false;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && !postada) {
                postada = true;
                // posted from the drawing's own turn, as the system hands
                // over what came meanwhile
                QTimer::singleShot(0, this, [this] {
                    QTimer::singleShot(0, this, [this] {
                        respondida = true;
                        for (const TWidgetPainel &w : fm->Widgets())
                            tileIniciado = tileIniciado || !w.sql.isEmpty() || w.widget->Trabalhando();
                    });
                });
            }
            return QObject::eventFilter(o, e);
        }
    } chegada;
    chegada.fm = fm.get();
    fm->installEventFilter(&chegada);
    fm->show();
    ASSERT_TRUE(aguarda([&chegada] { return chegada.respondida; }));
    EXPECT_FALSE(chegada.tileIniciado);
    ASSERT_TRUE(aguarda([&fm] { return todosParados(*fm); }));
    EXPECT_EQ(fm->Widget(TGrafico::VlrTotPed)->Rotulo()->text(), QStringLiteral("R$: 533,52"));
    fm->removeEventFilter(&chegada);
    EXPECT_TRUE(rec->texts().isEmpty());
}

// A window whose drawing never comes still starts its tiles.
TEST(PainelPrincipal, TilesStartEvenWhenTheWindowIsNeverDrawn)
{
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    semeiaPedido(instalacao.inst);
    TfmPrincipal fm(loginOk());
    PrimeiraPintura pintura(fm);
    pintura.engole = true;
    fm.installEventFilter(&pintura);
    fm.show();
    ASSERT_TRUE(aguarda([&fm] { return todosParados(fm); }));
    fm.removeEventFilter(&pintura);
    EXPECT_TRUE(rec->texts().isEmpty());
}

} // namespace
