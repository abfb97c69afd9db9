/*
 * Exercises the dashboard tile TXRWidget from outside: which buttons its bar offers and how its
 * chart and grid fit around it, mouse moves and resizes, the refresh timer and its menu, the
 * grouping helper AgrupaDados, and how cards, gauges, band shading, charts and grids are drawn.
 * Drawing tests fill the tile's Dados with preenche and call MontaWidget directly, so no database
 * is involved. The XRWidgetBanco tests run real queries on a scratch embedded database. There
 * Execute hands the statement to a job on PoolWidgets and the answer is drawn back on the GUI
 * thread, so each test waits with aguarda, which keeps the event loop turning. Hooks such as
 * AoIniciarTrabalho and the injected clock Relogio let tests watch or hold the worker and set the
 * time without real delays.
 */
#include "TestDb.h"
#include "PreencheDataSet.h"
#include "test_xrwidget_rotulos.h"

#include "components/XRDBGrid.h"
#include "components/XRWidget.h"
#include "components/XRWidgetBarra.h"
#include "components/XRWidgetGrafico.h"
#include "data/XRDatabase.h"
#include "data/XRQuery.h"
#include "platform/DialogService.h"

#include <QAction>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QChart>
#include <QLineSeries>
#include <QXYSeries>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPieSeries>
#include <QSemaphore>
#include <QThreadPool>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QThread>
#include <numeric>
#include <gtest/gtest.h>

#include <atomic>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// Runs the event loop until the condition holds or the time is up. Sleeps
// between passes: spinning here took a whole processor from the tile's
// worker on a loaded machine and made its job miss the wait.
bool aguarda(const std::function<bool()> &cond, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QTest::qWait(5);
    // The condition is checked once more after the loop, so one that became true during the last
    // wait still counts.
    return cond();
}

// The names of the buttons the bar offers, read through the bar's concrete type.
QStringList oferecidos(TXRWidget &w) { return static_cast<TBarraWidget *>(w.BarraBotoes())->Oferecidos(); }

// ---------------------------------------------------------------- buttons and layout

TEST(XRWidgetBotoes, KindArquivoAndButtonsDecideWhatTheBarOffers)
{
    TXRWidget w;
    // A default tile offers filter, refresh, chart and minimise; the chart kind adds print
    // (btReport).
    EXPECT_EQ(oferecidos(w), (QStringList{"btFilter", "btRefresh", "btChart", "btMinimize"}));
    w.SetKind(TXRKind::wdChart);
    EXPECT_EQ(oferecidos(w), (QStringList{"btFilter", "btRefresh", "btChart", "btReport", "btMinimize"}));

    TXRWidget campo;
    campo.SetKind(TXRKind::wdField);
    EXPECT_EQ(oferecidos(campo), (QStringList{"btFilter", "btRefresh", "btMinimize"}));
    // For a field tile the print button follows the report file: setting one adds it, and clearing
    // it removes it again.
    campo.SetArquivo(QStringLiteral("relatorio.rep"));
    EXPECT_EQ(oferecidos(campo), (QStringList{"btFilter", "btRefresh", "btReport", "btMinimize"}));
    campo.SetArquivo(QString());
    EXPECT_EQ(oferecidos(campo), (QStringList{"btFilter", "btRefresh", "btMinimize"}));

    TXRWidget cartao;
    cartao.Gauge().Card = true;
    cartao.SetKind(TXRKind::wdGauge);
    cartao.SetButtons({TWButton::btFilter, TWButton::btRefresh, TWButton::btMinimize});
    EXPECT_EQ(oferecidos(cartao), (QStringList{"btFilter", "btRefresh", "btMinimize"}));
    EXPECT_TRUE(cartao.TemBotoes());

    // the print button alone leaves no room for the bar
    cartao.SetButtons({TWButton::btReport});
    EXPECT_FALSE(cartao.TemBotoes());
}

TEST(XRWidgetBotoes, InnerChartAndGridLeaveRoomForTheBarOnlyWhenThereAreButtons)
{
    TXRWidget w;
    w.resize(300, 200);
    w.Reposiciona();
    // At 300×200 the inner chart is 200-35-20 high with the bar and 298 wide. Without buttons, the
    // 20 at the bottom drops to 2 for both the chart and the grid.
    EXPECT_EQ(w.Grafico()->height(), 200 - 35 - 20);
    EXPECT_EQ(w.Grafico()->width(), 298);
    w.SetButtons({});
    EXPECT_FALSE(w.TemBotoes());
    EXPECT_TRUE(oferecidos(w).isEmpty());
    EXPECT_EQ(w.Grafico()->height(), 200 - 35 - 2);
    EXPECT_EQ(w.Grade()->height(), 200 - 35 - 2);
}

TEST(XRWidgetBotoes, LongPressOnRefreshOpensTheIntervalMenuAfter500ms)
{
    for (const bool comFiltro : {true, false}) {
        SCOPED_TRACE(comFiltro);
        TXRWidget w;
        if (!comFiltro)
            w.SetButtons({TWButton::btRefresh, TWButton::btMinimize});
        // The injected clock lets the test decide how long the press has lasted without waiting
        // for it.
        QDateTime agora = QDateTime::fromMSecsSinceEpoch(1'000'000);
        w.Relogio = [&agora] { return agora; };
        w.SetTimer(15);
        QToolButton *b = w.Botao(TWButton::btRefresh);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), b->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(b, &press);
        // The press starts a 100 ms polling timer; the test calls MostraPopupAtualiza by hand in
        // place of its ticks.
        EXPECT_TRUE(w.TimerLongo()->isActive());
        EXPECT_EQ(w.TimerLongo()->interval(), 100);
        // At exactly 500 ms nothing opens and polling goes on. One more millisecond opens the menu
        // and stops the timer.
        agora = agora.addMSecs(500);
        w.MostraPopupAtualiza();
        EXPECT_FALSE(w.PopupAtualiza()->isVisible());
        EXPECT_TRUE(w.TimerLongo()->isActive());
        agora = agora.addMSecs(1);
        w.MostraPopupAtualiza();
        EXPECT_TRUE(w.PopupAtualiza()->isVisible());
        EXPECT_FALSE(w.TimerLongo()->isActive());
        QStringList marcados;
        for (QAction *a : w.PopupAtualiza()->actions())
            if (a->isChecked())
                marcados << a->text();
        // The menu checks only the entry matching the interval set, here 15 minutes.
        EXPECT_EQ(marcados, QStringList{"15 minutos"});
        w.PopupAtualiza()->hide();

        // a release before the time stops the timer: no menu
        QCoreApplication::sendEvent(b, &press);
        // Released before the time is up, the polling timer stops, so no later tick can open the
        // menu.
        QMouseEvent solta(QEvent::MouseButtonRelease, QPointF(3, 3), b->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(b, &solta);
        EXPECT_FALSE(w.TimerLongo()->isActive());
    }
}

TEST(XRWidgetBotoes, TimerIntervalRestartsAndStops)
{
    TXRWidget w;
    w.SetTimer(5);
    EXPECT_TRUE(w.TimerAtualizacao()->isActive());
    // 5 minutes is 300000 ms.
    EXPECT_EQ(w.TimerAtualizacao()->interval(), 300000);
    // Waits 30 ms so the remaining time has dropped before the same interval is set again.
    aguarda([] { return false; }, 30);
    const int restante = w.TimerAtualizacao()->remainingTime();
    w.SetTimer(5);
    EXPECT_GT(w.TimerAtualizacao()->remainingTime(), restante) << "setting it again restarts the wait";
    w.SetTimer(0);
    EXPECT_FALSE(w.TimerAtualizacao()->isActive());

    w.SetTimer(60);
    // The first menu entry turns refreshing off: triggering it sets the interval to 0, stops the
    // timer and checks itself.
    QAction *desligar = w.PopupAtualiza()->actions().front();
    EXPECT_EQ(desligar->text(), QStringLiteral("Desligar"));
    EXPECT_FALSE(desligar->isChecked());
    desligar->trigger();
    EXPECT_EQ(w.Timer(), 0);
    EXPECT_FALSE(w.TimerAtualizacao()->isActive());
    EXPECT_TRUE(desligar->isChecked());
}

TEST(XRWidgetBotoes, TimeOutTitleNeverBecomesTheOriginalTitle)
{
    TXRWidget w;
    w.SetTitle(QStringLiteral("Vendas"));
    // The time-out text, bare or padded with spaces, shows as the title but leaves TitleOrig on
    // the last real title, so a later success can restore it. A text that only starts the same way
    // does become the original title.
    for (const char *t : {"Consulta excedeu o tempo limite.", "  Consulta excedeu o tempo limite.  "}) {
        w.SetTitle(QString::fromUtf8(t));
        EXPECT_EQ(w.Title(), QString::fromUtf8(t));
        EXPECT_EQ(w.TitleOrig(), QStringLiteral("Vendas"));
    }
    w.SetTitle(QStringLiteral("Consulta excedeu o tempo"));
    EXPECT_EQ(w.TitleOrig(), QStringLiteral("Consulta excedeu o tempo"));
}

TEST(XRWidgetBotoes, EdgeHitTest)
{
    const QRect r(100, 50, 200, 100); // right 300, bottom 150
    // Worked cases: (105,55) is the top-left corner while (105,56) is only the left edge, and
    // (200,54) is the top edge while (200,55) is already inside.
    const std::tuple<QPoint, TBordaWidget> casos[] = {
        {{105, 55}, TBordaWidget::TopoEsquerda}, {{105, 56}, TBordaWidget::Esquerda},
        {{104, 145}, TBordaWidget::BaseEsquerda}, {{295, 55}, TBordaWidget::TopoDireita},
        {{296, 100}, TBordaWidget::Direita},     {{300, 150}, TBordaWidget::BaseDireita},
        {{200, 54}, TBordaWidget::Topo},         {{200, 55}, TBordaWidget::Nenhuma},
        {{200, 146}, TBordaWidget::Base},        {{200, 145}, TBordaWidget::Nenhuma},
    };
    for (const auto &[p, esperado] : casos) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(p.x()).arg(p.y()).toStdString());
        EXPECT_EQ(BordaWidget(r, p), esperado);
    }
    // Worked example: dragging the bottom-right corner by (10,20) grows 200×100 to 210×120.
    // Dragging the top-left corner by (10,-5) moves the origin to (110,45), so the width shrinks
    // to 190 and the height grows to 105. The left edge dragged 500 px right would leave a
    // negative width, so it is held at 60.
    EXPECT_EQ(RedimensionaWidget(r, TBordaWidget::BaseDireita, {10, 20}), QRect(100, 50, 210, 120));
    EXPECT_EQ(RedimensionaWidget(r, TBordaWidget::TopoEsquerda, {10, -5}), QRect(110, 45, 190, 105));
    EXPECT_EQ(RedimensionaWidget(r, TBordaWidget::Esquerda, {500, 0}).width(), 60) << "never below the minimum";
}

TEST(XRWidgetBotoes, TitleDragsTheTileAndEdgesResizeIt)
{
    QWidget pai;
    pai.resize(800, 600);
    TXRWidget w(&pai);
    w.setGeometry(100, 100, 280, 170);
    w.Execute(); // builds the title label; without a connection nothing is queried
    QWidget *titulo = w.TituloPai();
    ASSERT_TRUE(titulo);
    int movendo = 0;
    int moveu = 0;
    // These callbacks count how often a move is reported while dragging and once it ends.
    w.OnMoving = [&movendo](TXRWidget *) { ++movendo; };
    w.OnAfterMove = [&moveu](TXRWidget *) { ++moveu; };
    const auto envia = [](QWidget *alvo, QEvent::Type tipo, QPoint local) {
        QMouseEvent e(tipo, QPointF(local), QPointF(alvo->mapToGlobal(local)), Qt::LeftButton,
                      tipo == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(alvo, &e);
    };
    // Worked example: a press at (100,15) on the title and a move to (130,35) is a shift of
    // (30,20), which takes the tile from (100,100) to (130,120).
    envia(titulo, QEvent::MouseButtonPress, {100, 15});
    envia(titulo, QEvent::MouseMove, {130, 35});
    envia(titulo, QEvent::MouseButtonRelease, {130, 35});
    EXPECT_EQ(w.pos(), QPoint(130, 120));
    EXPECT_EQ(movendo, 1);
    EXPECT_EQ(moveu, 1);

    // the bottom-right corner drags the size
    const QPoint canto(w.width() - 2, w.height() - 2);
    // 2 px inside the corner is in the bottom-right edge zone. Dragging it by (40,30) grows
    // 280×170 to 320×200 and leaves the position alone.
    envia(&w, QEvent::MouseButtonPress, canto);
    envia(&w, QEvent::MouseMove, canto + QPoint(40, 30));
    envia(&w, QEvent::MouseButtonRelease, canto + QPoint(40, 30));
    EXPECT_EQ(w.geometry(), QRect(130, 120, 320, 200));
}

TEST(XRWidgetBotoes, MinimiseWithoutTrayAsksAndKeepsTheTileOnNo)
{
    ScopedDialogRecorder rec;
    // The QPointer goes null once the tile is deleted. Posted deferred deletes are flushed so that
    // a deleteLater takes effect before each check.
    QPointer<TXRWidget> w = new TXRWidget;
    // The recorder answers the confirmation No first, which keeps the tile, and then Yes, which
    // removes it.
    rec->pushAnswer(MsgResult::No);
    w->Minimiza();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(w);
    EXPECT_EQ(rec->texts(), QStringList{"Tem certeza que deseja eliminar esse Widget?"});
    rec->pushAnswer(MsgResult::Yes);
    w->Minimiza();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());

    // with a tray it hides and a tray button brings it back
    QWidget tray;
    tray.resize(200, 24);
    TXRWidget t;
    t.SetTitle(QStringLiteral("Vendas"));
    // With a tray set, minimising asks nothing. It hides the tile and puts a tool button in the
    // tray, with the title as its tooltip, that shows the tile again.
    t.SetTray(&tray);
    t.show();
    t.Minimiza();
    EXPECT_FALSE(t.isVisible());
    auto *b = tray.findChild<QToolButton *>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->toolTip(), QStringLiteral("Vendas"));
    b->click();
    EXPECT_TRUE(t.isVisible());
}

TEST(XRWidgetBotoes, RefreshButtonOnABlankStatementDoesNothing)
{
    TXRWidget w;
    w.SetKind(TXRKind::wdField);
    // A blank statement makes refresh stop before building anything, so the title label stays
    // absent and the tile is not busy. A real statement rebuilds the label even with no database
    // set.
    w.SQL().SetText(QStringLiteral("   "));
    w.Botao(TWButton::btRefresh)->click();
    EXPECT_FALSE(w.EstaOcupado());
    EXPECT_FALSE(w.TituloPai());
    w.SQL().SetText(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
    w.Botao(TWButton::btRefresh)->click();
    EXPECT_TRUE(w.TituloPai()) << "the refresh rebuilt the title label";
}

TEST(XRWidgetBotoes, PrintDoesNothingOutsideCharts)
{
    int previas = 0;
    TXRWidget w;
    w.SetKind(TXRKind::wdGrid);
    // AbrePreview is the hook printing opens; a grid tile must not reach it.
    w.AbrePreview = [&previas](QChartView *) { ++previas; };
    w.ImprimeGrafico();
    EXPECT_EQ(previas, 0);
}

// ---------------------------------------------------------------- grouping

struct CasoAgrupa {
    const char *codigo;
    std::vector<QVariant> esperado; // VALOR per group A, B
};

TEST(XRWidgetAgrupamento, CodesAggregatePerGroupInAscendingOrder)
{
    // Groups A and B'x are mixed in row order, and A holds an empty VALOR. The quote in B'x checks
    // that the group value is handled as data.
    const std::vector<FieldDef> defs{{"GRUPO", FieldType::String, 20}, {"VALOR", FieldType::Float}, {"OUTRO", FieldType::Integer}};
    const std::vector<Row> linhas{{"B'x", 4.0, 1}, {"A", 1.0, 2}, {"B'x", 6.0, 3}, {"A", 3.0, 4}, {"A", QVariant(), 5}};
    const CasoAgrupa casos[] = {
        {"S", {4.0, 10.0}},   {"M", {4.0 / 3, 5.0}}, {"C", {3.0, 2.0}},
        {"I", {QVariant(), 4.0}}, {"A", {3.0, 6.0}},   {"", {QVariant(), QVariant()}},
    };
    for (const CasoAgrupa &c : casos) {
        SCOPED_TRACE(c.codigo);
        DataSet ds;
        preenche(ds, defs, linhas);
        AgrupaDados(ds, QStringLiteral("GRUPO"), {{QStringLiteral("VALOR"), QString::fromLatin1(c.codigo)}});
        ASSERT_EQ(ds.recordCount(), 2);
        EXPECT_EQ(ds.valueAt(0, 0), QVariant(QStringLiteral("A")));
        EXPECT_EQ(ds.valueAt(1, 0), QVariant(QStringLiteral("B'x")));
        for (int g = 0; g < 2; ++g) {
            const QVariant v = ds.valueAt(g, 1);
            if (c.esperado[std::size_t(g)].isNull())
                EXPECT_TRUE(v.isNull()) << g;
            else
                EXPECT_NEAR(v.toDouble(), c.esperado[std::size_t(g)].toDouble(), 1e-9) << g;
        }
        // OUTRO has no entry in the column list, so grouping leaves it empty rather than keeping
        // some row's value.
        EXPECT_TRUE(ds.valueAt(0, 2).isNull()) << "a field of no column stays empty";
    }
    DataSet ds;
    preenche(ds, defs, linhas);
    // A group field missing from the dataset raises EDatabaseError.
    EXPECT_THROW(AgrupaDados(ds, QStringLiteral("FALTA"), {}), EDatabaseError);
}

// ---------------------------------------------------------------- drawing

TEST(XRWidgetDesenho, ValueCardAndGaugeTexts)
{
    TXRWidget w;
    w.resize(300, 200);
    w.SetTitle(QStringLiteral("Total"));
    w.SetKind(TXRKind::wdField);
    // 1234.5 is drawn as 1.234,50, with a dot for thousands, a comma for decimals and two places.
    preenche(*w.Dados(), {{"VALOR", FieldType::Float}}, {{1234.5}});
    w.MontaWidget();
    ASSERT_TRUE(w.Painel());
    EXPECT_EQ(w.Painel()->objectName(), QStringLiteral("PanelInfo"));
    EXPECT_EQ(w.Painel()->text(), QStringLiteral("1.234,50"));
    EXPECT_TRUE(w.Title().isEmpty());
    EXPECT_TRUE(w.TitleOrig().isEmpty());

    struct Caso {
        const char *mascara;
        bool percentual;
        double min, max, valor;
        const char *texto;
    };
    // Worked examples: the mask with a quoted prefix formats 1500 as R$: 1.500,00. In percent
    // mode, 50 within 0..200 gives 25, and when min equals max the percentage is 0. The gauge's
    // Value itself is never changed.
    const Caso casos[] = {
        {"'R$:' #,##0.00#", false, 0, 0, 1500, "R$: 1.500,00"},
        {"0", true, 0, 200, 50, "25"},
        {"0", true, 100, 100, 50, "0"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.mascara);
        TXRWidget cartao;
        cartao.resize(300, 200);
        cartao.Gauge().Card = true;
        cartao.SetKind(TXRKind::wdGauge);
        cartao.Gauge().MaskValues = QString::fromUtf8(c.mascara);
        cartao.Gauge().PercentFormat = c.percentual;
        cartao.Gauge().MinValue = c.min;
        cartao.Gauge().MaxValue = c.max;
        cartao.Gauge().Value = c.valor;
        cartao.MontaWidget();
        ASSERT_TRUE(cartao.Rotulo());
        EXPECT_EQ(cartao.Rotulo()->text(), QString::fromUtf8(c.texto));
        EXPECT_EQ(cartao.Gauge().Value, c.valor);
    }
}

TEST(XRWidgetDesenho, SemicircleNeedleIsClampedAndLeavesTheValueAlone)
{
    struct Caso {
        double min, max, valor, angulo;
    };
    // Needle angles: a value below the range pins to 0, one above it to π, and the midpoint 50 of
    // 0..100 gives π/2. The empty range 10..10 gives 0.
    const Caso casos[] = {{0, 100, -50, 0}, {0, 100, 150, M_PI}, {10, 10, 30, 0}, {0, 100, 50, M_PI / 2}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.valor);
        TXRWidget w;
        w.setObjectName(QStringLiteral("wg"));
        w.resize(300, 200);
        w.SetKind(TXRKind::wdGauge);
        w.Gauge().MinValue = c.min;
        w.Gauge().MaxValue = c.max;
        w.Gauge().Value = c.valor;
        w.Gauge().LegendsQuantity = 3;
        w.MontaWidget();
        ASSERT_TRUE(w.Imagem());
        // The needle image is named "img" followed by the tile's object name.
        EXPECT_EQ(w.Imagem()->objectName(), QStringLiteral("imgwg"));
        EXPECT_NEAR(w.Imagem()->property("angulo").toDouble(), c.angulo, 1e-9);
        EXPECT_EQ(w.Gauge().Value, c.valor);
    }
}

TEST(XRWidgetDesenho, BandsShadeTheBlackBandColumnByColumn)
{
    // a black band crossing every column, white above and below
    QImage img(300, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int x = 0; x < 300; ++x)
        for (int y = 40; y < 50; ++y)
            img.setPixel(x, y, qRgb(0, 0, 0));
    TSessions s;
    s.Add().Color = QColor(255, 0, 0);
    s.Items(0).PercentStart = 0;
    TSessionsItem &verde = s.Add();
    verde.Color = QColor(0, 255, 0);
    verde.PercentStart = 100;
    // PintaSessoes recolours only the black pixels, column by column, blending from one band's
    // colour to the next by the column's share of the rect's width.
    PintaSessoes(img, img.rect(), s);
    EXPECT_EQ(img.pixelColor(0, 45), QColor(0, 0, 0)) << "left of the first start stays black";
    const QColor c1 = img.pixelColor(1, 45);
    // Worked example with red at 0% and green at 100% over 300 columns. Column 1 is 1/300 of the
    // way, and 255/300 truncates to 0, giving (255,0,0). Column 150 gives 127, so (128,127,0), and
    // column 299 gives 254, so (1,254,0). The white rows 39 and 50 keep their colour.
    EXPECT_EQ(c1, QColor(255 + int(std::trunc(1 / 300.0 * -255)), int(std::trunc(1 / 300.0 * 255)), 0));
    const QColor c150 = img.pixelColor(150, 45);
    EXPECT_EQ(c150, QColor(255 - 127, 127, 0));
    const QColor c299 = img.pixelColor(299, 45);
    EXPECT_EQ(c299, QColor(255 - 254, 254, 0));
    EXPECT_EQ(img.pixelColor(150, 39), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(150, 50), QColor(Qt::white));

    // a single band leaves everything black
    QImage so(img.size(), QImage::Format_RGB32);
    so.fill(Qt::black);
    TSessions uma;
    uma.Add().Color = Qt::red;
    PintaSessoes(so, so.rect(), uma);
    EXPECT_EQ(so.pixelColor(150, 45), QColor(Qt::black));
}

TEST(XRWidgetDesenho, ChartPagesPiesAndValueMarks)
{
    TXRWidget w;
    w.resize(500, 300);
    w.SetKind(TXRKind::wdChart);
    // One horizontal-bar series, with VALOR as its value field over NOME and one colour per point;
    // the page size and value marks are set just below.
    TSeriesItem &s = w.Chart().Series().Add();
    s.FieldX = QStringLiteral("VALOR");
    s.FieldY = QStringLiteral("NOME");
    s.Style = TStyle::wtpHorizontalBar;
    s.ColorEachPoint = true;
    w.Chart().SetPontosPagina(10);
    w.Chart().SetValores(true);
    std::vector<Row> linhas;
    for (int i = 0; i < 25; ++i)
        linhas.push_back({QStringLiteral("N%1").arg(i), 1000.5 + i});
    preenche(*w.Dados(), {{"NOME", FieldType::String, 10}, {"VALOR", FieldType::Float}}, linhas);
    w.MontaWidget();
    auto *g = static_cast<TGraficoWidget *>(w.Grafico());
    EXPECT_TRUE(g->isVisibleTo(&w));
    // 25 rows at 10 per page make 3 pages. The first page holds 10 points with one value mark
    // each, and the first mark is 1000.5 formatted as 1.000,50.
    EXPECT_EQ(g->Pontos(0), 10);
    EXPECT_EQ(w.TextoRodape(), QStringLiteral("Pág. 1 de 3"));
    EXPECT_EQ(w.MarcasValores().front(), QStringLiteral("1.000,50"));
    EXPECT_EQ(w.MarcasValores().size(), 10);
    w.Chart().SetValores(false);
    EXPECT_TRUE(w.MarcasValores().isEmpty());

    // a pie of ten rows has ten slices
    w.Chart().Series().Items(0).Style = TStyle::wtpPie;
    // Zero points per page puts every row on a single page.
    w.Chart().SetPontosPagina(0);
    linhas.resize(10);
    preenche(*w.Dados(), {{"NOME", FieldType::String, 10}, {"VALOR", FieldType::Float}}, linhas);
    w.MontaWidget();
    ASSERT_EQ(g->chart()->series().size(), 1);
    auto *pie = qobject_cast<QPieSeries *>(g->chart()->series().front());
    ASSERT_TRUE(pie);
    EXPECT_EQ(pie->count(), 10);
    EXPECT_EQ(w.TextoRodape(), QStringLiteral("Pág. 1 de 1"));

    // no rows: the series exists without points
    preenche(*w.Dados(), {{"NOME", FieldType::String, 10}, {"VALOR", FieldType::Float}}, {});
    w.MontaWidget();
    EXPECT_EQ(g->NumSeries(), 1);
    EXPECT_EQ(g->Pontos(0), 0);
}

TEST(XRWidgetDesenho, AMissingFieldIsReportedAsADrawingError)
{
    // For both a field and a chart tile, an unknown field turns building into an error. The
    // tooltip starts with the creation error and names the field, the title turns red, and the
    // busy flag is cleared.
    for (const TXRKind kind : {TXRKind::wdField, TXRKind::wdChart}) {
        TXRWidget w;
        w.SetKind(kind);
        w.Field = QStringLiteral("NAOEXISTE");
        TSeriesItem &s = w.Chart().Series().Add();
        s.FieldX = QStringLiteral("NAOEXISTE");
        s.FieldY = QStringLiteral("VALOR");
        preenche(*w.Dados(), {{"VALOR", FieldType::Float}}, {{1.0}});
        // Marked busy beforehand so the test sees the error path clear it.
        w.Ocupado(true);
        w.MontaWidget();
        EXPECT_TRUE(w.toolTip().startsWith(QStringLiteral("Erro na criação "))) << w.toolTip().toStdString();
        EXPECT_TRUE(w.toolTip().contains(QStringLiteral("NAOEXISTE")));
        EXPECT_EQ(w.CorTitulo(), QColor(255, 0, 0));
        EXPECT_FALSE(w.EstaOcupado());
    }
}

TEST(XRWidgetDesenho, GridShowsNumbersWithTheMaskAndFitsColumns)
{
    TXRWidget w;
    w.resize(400, 300);
    w.SetKind(TXRKind::wdGrid);
    w.SetFontSizeGrid(12);
    preenche(*w.Dados(), {{"NOME", FieldType::String, 10}, {"VALOR", FieldType::Float}},
             {{QStringLiteral("a"), 5.0}, {QStringLiteral("b"), 123456.78}});
    w.MontaWidget();
    EXPECT_TRUE(w.Grade()->isVisibleTo(&w));
    EXPECT_EQ(w.Grade()->font().pointSize(), 12);
    // The float column takes the two-decimal mask, so 5 shows as 5,00.
    EXPECT_EQ(w.Dados()->field(1)->displayText(), QStringLiteral("5,00"));
    const QFontMetrics fm(w.Grade()->font());
    // The value column is at least as wide as its widest formatted value plus 40 px.
    EXPECT_GE(w.Grade()->columnWidth(1), fm.horizontalAdvance(QStringLiteral("123.456,78")) + 40);
}

// ---------------------------------------------------------------- refresh on the embedded engine

class XRWidgetBanco : public ::testing::Test {
protected:
    // inst is declared before db, so db is destroyed first and the connection closes before the
    // scratch install goes away.
    void SetUp() override { db = inst.connect(); }
    // Waiting for the pool keeps a job that is still running from outliving the connection.
    void TearDown() override { PoolWidgets()->waitForDone(30000); }
    ScratchInstall inst;
    std::unique_ptr<TXRDatabase> db;
};

TEST_F(XRWidgetBanco, RowsArriveInTheWorkerAndAreDrawnWithTheirTypes)
{
    TXRWidget w;
    w.resize(300, 200);
    w.SetTitle(QStringLiteral("Valor"));
    w.SetDataBase(db.get());
    w.SetKind(TXRKind::wdField);
    // A double, a leap day and an empty string check that each column's type survives the trip
    // through the worker.
    w.SQL().SetText(QStringLiteral("SELECT CAST(1234.5 AS DOUBLE PRECISION) AS V, CAST('2024-02-29' AS DATE) AS D, "
                                   "'' AS E FROM RDB$DATABASE"));
    w.Execute();
    // Right after Execute the query is running on a worker, so the tile reports both busy and
    // working until aguarda sees the answer drawn.
    EXPECT_TRUE(w.EstaOcupado());
    EXPECT_TRUE(w.Trabalhando());
    ASSERT_TRUE(aguarda([&w] { return !w.Trabalhando(); }));
    EXPECT_FALSE(w.EstaOcupado());
    ASSERT_TRUE(w.Painel()) << w.toolTip().toStdString();
    EXPECT_EQ(w.Painel()->text(), QStringLiteral("1.234,50"));
    EXPECT_EQ(w.Dados()->valueAt(0, 0), QVariant(1234.5));
    EXPECT_EQ(w.Dados()->valueAt(0, 1), QVariant(QDate(2024, 2, 29)));
    EXPECT_EQ(w.Dados()->fieldDefs()[2].size, 1) << "an empty text column gets size 1";
}

#ifdef Q_OS_LINUX
// A tile's read runs below the program's own threads, so on a busy machine
// it takes what they leave; the main window's other work beside the tiles
// does not.
TEST_F(XRWidgetBanco, ATilesReadRunsBelowTheProgramsOwnThreads)
{
    // Reads the niceness of the calling thread by its thread id, since Linux keeps one per thread;
    // a larger value means a lower priority.
    const auto nice = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); };
    const int doPrograma = nice();
    std::atomic<int> doTile{doPrograma};
    TXRWidget w;
    w.SetDataBase(db.get());
    w.SetKind(TXRKind::wdField);
    w.SQL().SetText(QStringLiteral("SELECT 1 AS N FROM RDB$DATABASE"));
    // The hook runs at the start of the job on the worker thread, so it records that thread's
    // niceness.
    w.AoIniciarTrabalho = [&] { doTile = nice(); };
    w.Execute();
    ASSERT_TRUE(aguarda([&w] { return !w.Trabalhando(); }));
    ASSERT_TRUE(w.Painel());
    EXPECT_EQ(w.Painel()->text(), QStringLiteral("1"));
    // The tile's job must run nicer than the test's thread, the test's own thread must be
    // unchanged, and a job on PoolApoio must keep the program's priority.
    EXPECT_GT(doTile.load(), doPrograma);
    EXPECT_EQ(nice(), doPrograma);
    EXPECT_EQ(QtConcurrent::run(PoolApoio(), nice).result(), doPrograma);
}
#endif

// Answers that arrive together are drawn one per event-loop turn, so input
// and timers are served between two tiles' drawings; each is drawn once.
TEST_F(XRWidgetBanco, AnswersArrivingTogetherAreDrawnOnePerTurn)
{
    // Three field tiles that select 1, 2 and 3, each counting its Atualizado signals.
    std::vector<std::unique_ptr<TXRWidget>> tiles;
    std::vector<int> desenhos(3, 0);
    for (int i = 0; i < 3; ++i) {
        auto w = std::make_unique<TXRWidget>();
        w->SetDataBase(db.get());
        w->SetKind(TXRKind::wdField);
        w->SQL().SetText(QStringLiteral("SELECT %1 AS N FROM RDB$DATABASE").arg(i + 1));
        QObject::connect(w.get(), &TXRWidget::Atualizado, [&desenhos, i] { ++desenhos[i]; });
        tiles.push_back(std::move(w));
    }
    for (auto &w : tiles)
        w->Execute();
    // every job over before this thread looks at its answers
    QElapsedTimer t;
    t.start();
    // This loop sleeps without running events, so all three answers are queued before the first
    // one is delivered.
    while (t.elapsed() < 20000 && std::any_of(tiles.begin(), tiles.end(), [](const std::unique_ptr<TXRWidget> &w) {
               return w->findChild<QFutureWatcherBase *>()->isRunning();
           }))
        QThread::msleep(5);
    int antes = 0;
    // Each processEvents turn may draw at most one tile, so the total grows by 1 or less per turn.
    for (int volta = 1; volta <= 3; ++volta) {
        QCoreApplication::processEvents();
        const int agora = std::accumulate(desenhos.begin(), desenhos.end(), 0);
        EXPECT_LE(agora - antes, 1) << "turn " << volta;
        antes = agora;
    }
    ASSERT_TRUE(aguarda([&] {
        return std::none_of(tiles.begin(), tiles.end(), [](const auto &w) { return w->Trabalhando(); });
    }));
    // Each tile drew exactly once and shows its own number.
    EXPECT_EQ(desenhos, (std::vector<int>{1, 1, 1}));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tiles[size_t(i)]->Painel());
        EXPECT_EQ(tiles[size_t(i)]->Painel()->text(), QString::number(i + 1));
    }
}

TEST_F(XRWidgetBanco, ExecuteDuringAJobRunsOnceMoreWithTheNewestParameters)
{
    std::atomic<int> inicios{0};
    QSemaphore libera;
    TXRWidget w;
    w.SetDataBase(db.get());
    w.SetKind(TXRKind::wdField);
    w.SQL().SetText(QStringLiteral("SELECT CAST(:N AS INTEGER) AS N FROM RDB$DATABASE"));
    // The first job counts its start and then blocks on the semaphore, holding the worker while
    // more requests come in.
    w.AoIniciarTrabalho = [&] {
        ++inicios;
        libera.acquire();
    };
    const auto parametro = [](int n) { return TParamsWidget{{QStringLiteral("N"), {}, {}, n}}; };
    w.Execute(parametro(1));
    ASSERT_TRUE(aguarda([&] { return inicios == 1; }));
    // Executes 2 and 3 arrive while the first job is blocked. After 50 ms there is still only one
    // start, because they wait instead of starting jobs of their own.
    w.Execute(parametro(2));
    w.Execute(parametro(3));
    aguarda([] { return false; }, 50);
    EXPECT_EQ(inicios, 1);
    libera.release();
    // Once released, the first job ends and exactly one more run starts. The panel then shows 3,
    // the newest parameter, and no third run follows.
    ASSERT_TRUE(aguarda([&] { return inicios == 2; }));
    libera.release();
    ASSERT_TRUE(aguarda([&w] { return !w.Trabalhando(); }));
    aguarda([] { return false; }, 50);
    EXPECT_EQ(inicios, 2);
    ASSERT_TRUE(w.Painel());
    EXPECT_EQ(w.Painel()->text(), QStringLiteral("3"));
}

TEST_F(XRWidgetBanco, EmptyDateParameterBecomesTodayAndKeepsIt)
{
    TXRWidget w;
    w.SetDataBase(db.get());
    w.SetKind(TXRKind::wdGrid);
    w.SQL().SetText(QStringLiteral("SELECT CAST(:DT AS DATE) AS DT, CAST(:NUM AS VARCHAR(5)) AS NUM FROM RDB$DATABASE"));
    // The two params come from the statement's :DT and :NUM.
    ASSERT_EQ(w.Params().size(), 2u);
    w.Params()[0].DataType = TParamWidget::Tipo::Data;
    w.Execute();
    ASSERT_TRUE(aguarda([&w] { return !w.Trabalhando(); }));
    // The empty date parameter is set to today and kept in Params; the empty untyped one becomes
    // "0".
    EXPECT_EQ(w.Params()[0].Value, QVariant(QDate::currentDate()));
    EXPECT_EQ(w.Params()[1].Value, QVariant(QStringLiteral("0")));
    EXPECT_EQ(w.Dados()->valueAt(0, 0), QVariant(QDate::currentDate()));
    EXPECT_EQ(w.Dados()->valueAt(0, 1), QVariant(QStringLiteral("0")));
    w.Params()[0].Value = QVariant();
    // A value the caller sets is used as given on the next run.
    w.Params()[0].Value = QDate(2020, 1, 2); // a kept value is not replaced
    w.Execute();
    ASSERT_TRUE(aguarda([&w] { return !w.Trabalhando(); }));
    EXPECT_EQ(w.Dados()->valueAt(0, 0), QVariant(QDate(2020, 1, 2)));
}

TEST_F(XRWidgetBanco, TimeOutShowsTheTimeOutTitleUntilTheNextSuccess)
{
    TXRWidget w;
    w.resize(300, 200);
    w.SetTitle(QStringLiteral("Vendas"));
    w.SetDataBase(db.get());
    w.SetKind(TXRKind::wdGrid);
    // A 300 ms limit against a three-way cross join of RDB$FIELDS, which runs longer than that.
    w.TempoLimiteMs = 300;
    w.SQL().SetText(QStringLiteral("SELECT COUNT(*) AS N FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C"));
    w.Execute();
    ASSERT_TRUE(aguarda([&w] { return !w.Trabalhando(); }));
    // On time-out the title shows the time-out text while the original stays in TitleOrig. The
    // tooltip explains it, the title turns red, the grid is hidden and the tile is no longer busy.
    EXPECT_EQ(w.Title(), QStringLiteral("Consulta excedeu o tempo limite."));
    EXPECT_EQ(w.TitleOrig(), QStringLiteral("Vendas"));
    EXPECT_EQ(w.toolTip(), QStringLiteral("Consulta dos dados excedeu o tempo limite. Reveja as configurações."));
    EXPECT_EQ(w.CorTitulo(), QColor(255, 0, 0));
    EXPECT_FALSE(w.Grade()->isVisibleTo(&w));
    EXPECT_FALSE(w.EstaOcupado());

    w.SQL().SetText(QStringLiteral("SELECT 1 AS N FROM RDB$DATABASE"));
    w.Execute();
    ASSERT_TRUE(aguarda([&w] { return !w.Trabalhando(); }));
    // The next success puts back the title, clears the tooltip, turns the title black again and
    // shows the grid.
    EXPECT_EQ(w.Title(), QStringLiteral("Vendas"));
    EXPECT_TRUE(w.toolTip().isEmpty());
    EXPECT_EQ(w.CorTitulo(), QColor(Qt::black));
    EXPECT_TRUE(w.Grade()->isVisibleTo(&w));
}

TEST_F(XRWidgetBanco, AttachFailingTwiceKeepsTheFirstMessageAndFailsWithTheSecond)
{
    // A connection to a file that does not exist, so attaching fails inside the job.
    TXRDatabase ruim;
    ruim.DriverName = QStringLiteral("FB");
    ruim.Database = inst.path(QStringLiteral("naoexiste.fdb"));
    TXRWidget w;
    w.SetDataBase(&ruim);
    w.SetKind(TXRKind::wdField);
    w.SQL().SetText(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
    w.Execute();
    ASSERT_TRUE(aguarda([&w] { return !w.Trabalhando(); }));
    EXPECT_TRUE(w.toolTip().startsWith(QStringLiteral("Erro ao abrir a base"))) << w.toolTip().toStdString();
    EXPECT_EQ(w.CorTitulo(), QColor(255, 0, 0));
    EXPECT_FALSE(w.Painel());

    // the next refresh starts from the hint kept at the failure: the first message
    ruim.Database = inst.dbPath();
    // Now pointed at the real database, the retry keeps the first failure's tooltip until its own
    // job has succeeded and built the panel.
    w.Execute();
    EXPECT_TRUE(w.toolTip().startsWith(QStringLiteral("Erro ao abrir a base")));
    ASSERT_TRUE(aguarda([&w] { return !w.Trabalhando(); }));
    EXPECT_TRUE(w.Painel());
}

TEST_F(XRWidgetBanco, ATileDestroyedWhileItsJobIsBlockedGetsNothing)
{
    std::atomic<int> inicios{0};
    // Captured by shared pointer, so each copy of the hook keeps the semaphore alive on its own.
    auto libera = std::make_shared<QSemaphore>();
    auto *w = new TXRWidget;
    int entregas = 0;
    QObject contador;
    // contador is the context of the connection, and entregas counts every Atualizado that
    // arrives.
    QObject::connect(w, &TXRWidget::Atualizado, &contador, [&entregas] { ++entregas; });
    w->SetDataBase(db.get());
    w->SetKind(TXRKind::wdField);
    w->SQL().SetText(QStringLiteral("SELECT 1 AS N FROM RDB$DATABASE"));
    w->AoIniciarTrabalho = [&inicios, libera] {
        ++inicios;
        libera->acquire();
    };
    w->Execute();
    ASSERT_TRUE(aguarda([&] { return inicios == 1; }));
    // The tile is deleted while its job is blocked in the hook. Released afterwards, the job
    // finishes, but no Atualizado may reach the counter.
    delete w;
    libera->release();
    EXPECT_TRUE(PoolWidgets()->waitForDone(10000));
    aguarda([] { return false; }, 50);
    EXPECT_EQ(entregas, 0);
}

TEST_F(XRWidgetBanco, GridTileGroupsRowsInTheWorker)
{
    TXRWidget w;
    w.SetDataBase(db.get());
    w.SetKind(TXRKind::wdGrid);
    w.Field = QStringLiteral("G");
    // Grouped on G, with the code S on V: the rows b/2, a/1 and b/5 become a with 1 and b with 7,
    // sorted ascending.
    w.GridColumns() = {{QStringLiteral("G"), {}, 0, {}}, {QStringLiteral("V"), {}, 0, QStringLiteral("S")}};
    w.SQL().SetText(QStringLiteral("SELECT 'b' AS G, 2 AS V FROM RDB$DATABASE UNION ALL "
                                   "SELECT 'a', 1 FROM RDB$DATABASE UNION ALL SELECT 'b', 5 FROM RDB$DATABASE"));
    w.Execute();
    ASSERT_TRUE(aguarda([&w] { return !w.Trabalhando(); }));
    ASSERT_EQ(w.Dados()->recordCount(), 2) << w.toolTip().toStdString();
    EXPECT_EQ(w.Dados()->valueAt(0, 0).toString(), QStringLiteral("a"));
    EXPECT_EQ(w.Dados()->valueAt(1, 1).toInt(), 7);

    // other kinds stay ungrouped
    w.SetKind(TXRKind::wdField);
    // The field kind does not group, so all three rows stay.
    w.Execute();
    ASSERT_TRUE(aguarda([&w] { return !w.Trabalhando(); }));
    EXPECT_EQ(w.Dados()->recordCount(), 3);
}

} // namespace

namespace {
// A chart tile of one series over NOME/VALOR rows, drawn at a tile's size.
struct GraficoFixture {
    // The tile is 510×320 with the legend on; every case builds it afresh through MontaWidget.
    TXRWidget w;
    explicit GraficoFixture(TStyle estilo, const std::vector<Row> &linhas, bool porPonto = true)
    {
        w.resize(510, 320);
        w.SetKind(TXRKind::wdChart);
        TSeriesItem &s = w.Chart().Series().Add();
        s.FieldX = QStringLiteral("VALOR");
        s.FieldY = QStringLiteral("NOME");
        s.Style = estilo;
        s.ColorEachPoint = porPonto;
        w.Chart().SetLegenda(true);
        preenche(*w.Dados(), {{"NOME", FieldType::String, 20}, {"VALOR", FieldType::Float}}, linhas);
        w.MontaWidget();
    }
    // The tile's chart, cast to its concrete type.
    TGraficoWidget &g() { return *static_cast<TGraficoWidget *>(w.Grafico()); }
    // Changes the first series' style and rebuilds, keeping the same data.
    void estilo(TStyle e)
    {
        w.Chart().Series().Items(0).Style = e;
        w.MontaWidget();
    }
};

// Whole numbers, each once, in rising order.
void rotulosInteirosDistintos(const QStringList &rotulos, const char *caso)
{
    ASSERT_GE(rotulos.size(), 2) << caso;
    QStringList vistos;
    // Starts below any value so that the first label always passes the rising check.
    double anterior = -1e300;
    for (const QString &r : rotulos) {
        EXPECT_FALSE(r.contains(',')) << caso << ": " << r.toStdString();
        EXPECT_FALSE(vistos.contains(r)) << caso << ": " << rotulos.join(' ').toStdString();
        vistos << r;
        // Dots are thousands separators here, so "1.234.567" reads as 1234567; the comma check
        // above already rules out decimals.
        const double v = QString(r).remove('.').toDouble();
        EXPECT_GT(v, anterior) << caso;
        anterior = v;
    }
}
} // namespace

TEST(XRWidgetDesenho, ValueAxesShowWholeNumbersOnceInTheProgramsFormat)
{
    const struct {
        const char *caso;
        std::vector<Row> linhas;
        // The smallest value the top label may have for each data set.
        QString maiorAoMenos;
    } casos[] = {
        {"no rows", {}, "1"},
        {"small", {{"A", 0.4}, {"B", 2.0}}, "2"},
        {"sales", {{"Natal", 530.25}, {"Recife", 120.0}, {"Lins", 7.0}}, "531"},
        {"thousands", {{"A", 1234567.0}}, "1.234.567"},
    };
    // Each data set must give distinct whole-number labels from 0 up to at least its largest value
    // rounded up. For example, 530.25 needs a top label of 531 or more, and with no rows the axis
    // still reaches 1.
    for (const auto &c : casos) {
        GraficoFixture f(TStyle::wtpBar, c.linhas);
        const QStringList rotulos = f.g().RotulosValores();
        rotulosInteirosDistintos(rotulos, c.caso);
        EXPECT_EQ(rotulos.front(), "0") << c.caso;
        EXPECT_GE(QString(rotulos.back()).remove('.').toDouble(), QString(c.maiorAoMenos).remove('.').toDouble())
            << c.caso;
    }
    // the pattern the chart itself formats with, and the locale it uses
    GraficoFixture f(TStyle::wtpBar, {{"A", 1234567.0}});
    // The chart localises numbers itself, so a large top label carries the dot separator.
    EXPECT_TRUE(f.g().chart()->localizeNumbers());
    EXPECT_TRUE(f.g().RotulosValores().back().contains('.'));
}

TEST(XRWidgetDesenho, ALineBetweenMonthsNeverLeavesTheRangeOfItsValues)
{
    // Months with sudden jumps, where a smoothing curve could dip below 0 or rise above 900.
    const std::vector<Row> meses{{"JAN. 2026", 0.0},  {"FEV. 2026", 900.0}, {"MARC. 2026", 0.0}, {"ABR. 2026", 0.0},
                                 {"MAIO 2026", 50.0}, {"JUN. 2026", 880.0}, {"JUL. 2026", 0.0}};
    for (const TStyle estilo : {TStyle::wtpLine, TStyle::wtpArea}) {
        GraficoFixture f(estilo, meses, false);
        ASSERT_EQ(f.g().chart()->series().size(), 1);
        QAbstractSeries *s = f.g().chart()->series().front();
        QXYSeries *linha = qobject_cast<QXYSeries *>(s);
        // For an area series the line checked is its upper edge.
        if (auto *area = qobject_cast<QAreaSeries *>(s))
            linha = area->upperSeries();
        ASSERT_TRUE(linha) << int(estilo);
        const QList<QPointF> pts = linha->points();
        // More points than rows means the line is drawn as a curve and not as straight segments.
        ASSERT_GT(pts.size(), int(meses.size())) << "drawn as a curve";
        for (const QPointF &p : pts) {
            // A point between x=i and x=i+1 must stay within the values of rows i and i+1. The
            // index is clamped so that the last point, at x=6, uses the last segment.
            const int i = std::clamp(int(std::floor(p.x())), 0, int(meses.size()) - 2);
            const double a = meses[size_t(i)][1].toDouble(), b = meses[size_t(i + 1)][1].toDouble();
            EXPECT_GE(p.y(), std::min(a, b) - 1e-9) << p.x();
            EXPECT_LE(p.y(), std::max(a, b) + 1e-9) << p.x();
        }
        // and it still passes through every value
        for (size_t i = 0; i < meses.size(); ++i) {
            // Every row must still have a point at exactly its own x with its own value.
            const auto it = std::find_if(pts.begin(), pts.end(), [i](const QPointF &p) { return p.x() == double(i); });
            ASSERT_NE(it, pts.end()) << i;
            EXPECT_DOUBLE_EQ(it->y(), meses[i][1].toDouble());
        }
    }
    // Even three equal values are expanded into more than three points.
    EXPECT_TRUE(TGraficoWidget::Curva({{0, 5}, {1, 5}, {2, 5}}).size() > 3);
}

TEST(XRWidgetDesenho, TheLegendKeepsItsValuesWhateverTheKind)
{
    // The pie's legend lists each point with its value in the program's number format.
    GraficoFixture f(TStyle::wtpPie, {{"Natal", 530.25}, {"Recife", 1200.0}});
    const QStringList esperado{"Natal 530,25", "Recife 1.200,00"};
    EXPECT_EQ(f.g().Legenda(), esperado);
    EXPECT_TRUE(f.g().LegendaVisivel());
    // Switching the style and rebuilding must leave the legend texts unchanged.
    for (const TStyle e : {TStyle::wtpBar, TStyle::wtpHorizontalBar, TStyle::wtpLine, TStyle::wtpArea}) {
        f.estilo(e);
        EXPECT_EQ(f.g().Legenda(), esperado) << int(e);
    }
    // two series list themselves
    TSeriesItem &meta = f.w.Chart().Series().Add();
    meta.FieldX = QStringLiteral("VALOR");
    meta.FieldY = QStringLiteral("NOME");
    meta.Vision = QStringLiteral("Meta");
    meta.Visible = true;
    f.w.Chart().Series().Items(0).Visible = true;
    f.w.MontaWidget();
    // With two visible series, the legend lists the series, Valor and Meta, instead of the points.
    EXPECT_EQ(f.g().Legenda(), (QStringList{"Valor", "Meta"}));
}

TEST(XRWidgetDesenho, TwelveMonthLabelsAreNeverCut)
{
    std::vector<Row> meses;
    QStringList rotulos;
    for (const char *m : {"JAN.", "FEV.", "MARC.", "ABR.", "MAIO", "JUN.", "JUL.", "AGO.", "SET.", "OUT.", "NOV.", "DEZ."}) {
        rotulos << QString::fromLatin1(m) + " 2026";
        meses.push_back(Row{QVariant(rotulos.last()), QVariant(100.0)});
    }
    // wide, half of it, the main window's tile (with a legend taking a third)
    for (const int largura : {2000, 900, 510}) {
        SCOPED_TRACE(largura);
        GraficoFixture f(TStyle::wtpLine, meses, false);
        f.w.resize(largura, 320);
        f.w.show();
        // Rebuilt after the resize so the label layout is chosen for the new width.
        f.w.MontaWidget();
        QCoreApplication::processEvents();
        QBarCategoryAxis *eixo = nullptr;
        for (QAbstractAxis *a : f.g().chart()->axes())
            if (auto *b = qobject_cast<QBarCategoryAxis *>(a))
                eixo = b;
        ASSERT_TRUE(eixo);
        // One category for each of the twelve months.
        ASSERT_EQ(eixo->count(), 12);
        // a line per word when each word fits its slot, else upright on one line
        EXPECT_EQ(eixo->labelsAngle(), largura > 600 ? 0 : -90);
        EXPECT_EQ(eixo->at(2), largura > 600 ? "MARC.<br>2026" : "MARC. 2026");
        rotulosInteiros(f.g(), rotulos);
    }
}
