// The tile settings window through its objectNames and the dialog recorder.
#include "TestDb.h"

#include "components/XRCurrencyEdit.h"
#include "components/XRDBGrid.h"
#include "components/XRWidget.h"
#include "components/uConfig.h"
#include "platform/DataSet.h"
#include "platform/DialogService.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// What `abre` reports: whether the tile actually handed its dialog to the modal hook, and how many
// `Atualizado` signals the tile emitted while the window was open and during the work that
// followed.
struct Resultado {
    bool abriu = false;
    int atualizacoes = 0;
};

// Opens the settings window on the tile and runs `passos` on it.
Resultado abre(TXRWidget &w, const std::function<void(TFmWidConfig &)> &passos)
{
    Resultado r;
    // `r` lives on this stack frame and the lambda holds it by reference, so the connection is
    // removed before returning; otherwise a later emission would write through a dangling
    // reference.
    const auto conn = QObject::connect(&w, &TXRWidget::Atualizado, [&r] { ++r.atualizacoes; });
    // The modal hook is replaced so no nested event loop blocks the test. The window is shown, the
    // steps run on it, and it is closed. A dialog of another type makes the reference
    // `dynamic_cast` throw `std::bad_cast`.
    w.MostraModal = [&](QDialog &d) {
        r.abriu = true;
        auto &f = dynamic_cast<TFmWidConfig &>(d);
        // Shown first so the steps' `isVisible()` checks tell a refused OK (window still open)
        // from an accepted one (window closed).
        f.show();
        passos(f);
        f.close();
    };
    w.AbreConfiguracao();
    QElapsedTimer t;
    t.start();
    // Waits up to 10 s for the tile's work, so a refresh started by OK is counted. Each
    // `processEvents` call spends at most 20 ms.
    while (w.Trabalhando() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QObject::disconnect(conn);
    return r;
}

// Appends a gauge session starting at `inicio` percent with the given colour, after any sessions
// already there.
void banda(TGauge &g, int inicio, const QColor &cor)
{
    TSessionsItem &s = g.Sessions().Add();
    s.PercentStart = inicio;
    s.Color = cor;
}

// `linha` counts from 0 and `setRecNo` from 1: `linha` 1 edits record 2. The edit/post pair writes
// only the `Valor` column.
void setValor(DataSet &ds, int linha, double v)
{
    ds.setRecNo(linha + 1);
    ds.edit();
    ds.fieldByName("Valor")->setValue(v);
    ds.post();
}

// Every series built here starts visible, so a later `Visible == false` can only come from the
// window.
TSeriesItem &serie(TSeries &s, const char *visao, const char *campo, TStyle estilo)
{
    TSeriesItem &i = s.Add();
    i.Vision = visao;
    i.FieldX = campo;
    i.Style = estilo;
    i.Visible = true;
    return i;
}

} // namespace

TEST(ConfigCores, NamesBothWaysThroughOneTable)
{
    EXPECT_EQ(ColorToString(QColor(255, 0, 0)), "clRed");
    EXPECT_EQ(ColorToString(QColor(0, 0, 255)), "clBlue");
    // A colour with no name is written as `$00` followed by blue, green and red bytes. For
    // example, (0x12, 0x34, 0x56) becomes `$00563412`.
    EXPECT_EQ(ColorToString(QColor(0x12, 0x34, 0x56)), "$00563412");
    QColor c;
    ASSERT_TRUE(StringToColor("clRed", c));
    EXPECT_EQ(c, QColor(255, 0, 0));
    ASSERT_TRUE(StringToColor("$00563412", c));
    EXPECT_EQ(c, QColor(0x12, 0x34, 0x56));
    // An unknown name is rejected: the function returns false.
    EXPECT_FALSE(StringToColor("vermelho", c));
    // Each named or `$` form must survive `StringToColor` and then `ColorToString` unchanged.
    for (const char *nome : {"clBlack", "clYellow", "clLime", "clSilver", "clCream", "$00ABCDEF"}) {
        ASSERT_TRUE(StringToColor(nome, c)) << nome;
        EXPECT_EQ(ColorToString(c), nome);
    }
}

TEST(ConfigGauge, BandsInOrderAreAppliedAndOutOfOrderKeepTheTileAsItWas)
{
    ScopedDialogRecorder rec;
    TXRWidget w;
    w.SetKind(TXRKind::wdGauge);
    w.SetTitle("Vendas");
    banda(w.Gauge(), 0, Qt::red);
    banda(w.Gauge(), 50, Qt::yellow);
    banda(w.Gauge(), 100, Qt::green);
    // The minimum is shown as `5`, but the maximum field shows `200,00`, with two decimals and a
    // comma.
    w.Gauge().MinValue = 5;
    w.Gauge().MaxValue = 200;

    // 0 / 60 / 50 refused: message, window open, title and bands unchanged
    Resultado r = abre(w, [&rec](TFmWidConfig &f) {
        // A gauge tile hides the chart tab and shows the gauge tab.
        EXPECT_FALSE(f.PageControl->isTabVisible(f.PageControl->indexOf(f.TsGrafico)));
        EXPECT_TRUE(f.PageControl->isTabVisible(f.PageControl->indexOf(f.TsGauge)));
        EXPECT_EQ(f.TbGauge->recordCount(), 3);
        EXPECT_EQ(f.TbGauge->valueAt(0, 1).toString(), "clRed");
        EXPECT_EQ(f.EdtMinimo->Text(), "5");
        EXPECT_EQ(f.EdtMaximo->text(), "200,00");
        f.EdtTitulo->setText("Outro");
        // Rows 0, 1 and 2 hold 0, 50 and 100. After these two edits they hold 0, 60 and 50, which
        // is not ascending.
        setValor(*f.TbGauge, 1, 60);
        setValor(*f.TbGauge, 2, 50);
        f.BitBtn1->click();
        // A refused OK keeps the window open, leaves `bAtualiza` false and records exactly one
        // message.
        EXPECT_TRUE(f.isVisible());
        EXPECT_FALSE(f.bAtualiza);
        ASSERT_EQ(rec->entries().size(), 1u);
        EXPECT_EQ(rec->entries()[0].text, "Os valores das sessões do Gauge devem estar em ordem crescente.");
        EXPECT_EQ(rec->entries()[0].title, "Atenção");
    });
    EXPECT_TRUE(r.abriu);
    // Nothing from the refused attempt reached the tile: not the title, and not band 1.
    EXPECT_EQ(w.Title(), "Vendas");
    EXPECT_EQ(w.Gauge().Sessions().Items(1).PercentStart, 50);

    // equal values accepted; non-numbers give 0, 100 and 3
    rec->clear();
    abre(w, [](TFmWidConfig &f) {
        f.EdtTitulo->setText("Outro");
        // Row 2 is back at 100, because the refused edits were dropped with the first window.
        EXPECT_EQ(f.TbGauge->valueAt(2, 0).toDouble(), 100.0);
        // This makes the values 0, 100 and 100. Equal neighbours pass the ascending check.
        setValor(*f.TbGauge, 1, 100);
        // An empty legend count becomes 3, and a minimum of `-` becomes 0, as the checks after
        // this open assert.
        f.EdtQtLegenda->setText("");
        f.EdtMinimo->setText("-");
        f.EdtMaximo->setText("");
        f.BitBtn1->click();
        EXPECT_TRUE(f.bAtualiza);
    });
    EXPECT_TRUE(rec->entries().empty());
    EXPECT_EQ(w.Title(), "Outro");
    ASSERT_EQ(w.Gauge().Sessions().Count(), 3);
    EXPECT_EQ(w.Gauge().Sessions().Items(1).PercentStart, 100);
    // Only the value of band 1 changed, so its colour is still yellow.
    EXPECT_EQ(w.Gauge().Sessions().Items(1).Color, QColor(Qt::yellow));
    EXPECT_EQ(w.Gauge().MinValue, 0.0);
    EXPECT_EQ(w.Gauge().LegendsQuantity, 3);
}

TEST(ConfigGauge, ColourIsChosenInTheDialogNeverTyped)
{
    TXRWidget w;
    w.SetKind(TXRKind::wdWebGauge);
    banda(w.WebGauge(), 0, Qt::red);
    // With two legends the box opens ticked, yet the count field is hidden within the window.
    w.WebGauge().LegendsQuantity = 2;
    abre(w, [](TFmWidConfig &f) {
        EXPECT_TRUE(f.cbTemLegenda->isChecked());
        EXPECT_FALSE(f.EdtQtLegenda->isVisibleTo(&f));
        QColor inicial;
        // The colour picker is replaced by a function that records the colour it starts from and
        // answers blue.
        f.ColorDialog1 = [&inicial](const QColor &c) {
            inicial = c;
            return QColor(0, 0, 255);
        };
        // Column 1 of row 0 is the colour cell, which the double click acts on.
        f.DbgGauge->setCurrentIndex(f.DbgGauge->model()->index(0, 1));
        f.DbgGaugeDblClick();
        EXPECT_EQ(inicial, QColor(Qt::red));
        EXPECT_EQ(f.TbGauge->valueAt(0, 1).toString(), "clBlue");
        // The colour column's delegate makes no editor, so a colour can only come from the picker.
        EXPECT_FALSE(f.DbgGauge->itemDelegateForColumn(1)->createEditor(f.DbgGauge, {}, f.DbgGauge->model()->index(0, 1)));
        // Unticking the box stores 0 legends, whatever count was there before.
        f.cbTemLegenda->setChecked(false);
        f.BitBtn1->click();
    });
    EXPECT_EQ(w.WebGauge().Sessions().Items(0).Color, QColor(0, 0, 255));
    EXPECT_EQ(w.WebGauge().LegendsQuantity, 0);
}

TEST(ConfigGrafico, BarAndLineOpensOnItsItemAndPieAppliesToBoth)
{
    TXRWidget w;
    w.SetKind(TXRKind::wdChart);
    serie(w.Chart().Series(), "Vendas", "V", TStyle::wtpBar);
    serie(w.Chart().Series(), "Meta", "M", TStyle::wtpLine);
    abre(w, [](TFmWidConfig &f) {
        // A bar series plus a line series opens on style 5. Picking style 2 sets every item to
        // pie.
        EXPECT_EQ(f.EstiloSelecionado(), 5);
        EXPECT_EQ(f.ClValores->count(), 2);
        f.SelecionaEstilo(2);
        f.cbLegenda->setChecked(true);
        f.BitBtn1->click();
    });
    EXPECT_EQ(w.Chart().Series().Items(0).Style, TStyle::wtpPie);
    EXPECT_EQ(w.Chart().Series().Items(1).Style, TStyle::wtpPie);
    EXPECT_TRUE(w.Chart().Legenda());

    TXRWidget um;
    um.SetKind(TXRKind::wdChart);
    serie(um.Chart().Series(), "Vendas", "V", TStyle::wtpLine);
    abre(um, [](TFmWidConfig &f) {
        // A single line series opens on style 3. Style 5 turns it into a bar.
        EXPECT_EQ(f.EstiloSelecionado(), 3);
        f.SelecionaEstilo(5);
        f.BitBtn1->click();
    });
    EXPECT_EQ(um.Chart().Series().Items(0).Style, TStyle::wtpBar);
}

TEST(ConfigGrafico, EachDefinitionHasItsEntryEvenWithTheSameField)
{
    TXRWidget w;
    w.SetKind(TXRKind::wdChart);
    serie(w.Chart().Series(), "Vendas", "V", TStyle::wtpBar);
    serie(w.Chart().Series(), "Vendas 2023", "V", TStyle::wtpBar);
    serie(w.Chart().Series(), "Meta", "M", TStyle::wtpBar);
    abre(w, [](TFmWidConfig &f) {
        // Three series give three entries, even though two of them share field `V`. Each entry is
        // listed by its title.
        ASSERT_EQ(f.ClValores->count(), 3);
        EXPECT_EQ(f.ClValores->item(1)->text(), "Vendas 2023");
        // Items 1 and 2 are unticked. Series 0 stays visible although it shares field `V` with
        // series 1.
        f.ClValores->item(1)->setCheckState(Qt::Unchecked);
        f.ClValores->item(2)->setCheckState(Qt::Unchecked);
        f.BitBtn1->click();
    });
    EXPECT_TRUE(w.Chart().Series().Items(0).Visible);
    EXPECT_FALSE(w.Chart().Series().Items(1).Visible);
    EXPECT_FALSE(w.Chart().Series().Items(2).Visible);
}

TEST(ConfigGrafico, ASeriesWithoutATitleIsListedByItsValueField)
{
    // the dashboard's own tiles name no series
    TXRWidget w;
    w.SetKind(TXRKind::wdChart);
    // A series with an empty title is listed as `Valor`, from its field `VALOR`.
    serie(w.Chart().Series(), "", "VALOR", TStyle::wtpPie);
    abre(w, [](TFmWidConfig &f) {
        ASSERT_EQ(f.ClValores->count(), 1);
        EXPECT_EQ(f.ClValores->item(0)->text(), "Valor");
        f.ClValores->item(0)->setCheckState(Qt::Unchecked);
        f.BitBtn1->click();
    });
    EXPECT_FALSE(w.Chart().Series().Items(0).Visible) << "the entry still belongs to its series";
}

TEST(ConfigGrafico, NoDefinitionsAllUntickedAndCancel)
{
    ScopedDialogRecorder rec;
    TXRWidget vazio;
    vazio.SetKind(TXRKind::wdWebChart);
    abre(vazio, [](TFmWidConfig &f) {
        // With no series, no style is selected and the list is empty. OK still closes the window
        // with `bAtualiza` set, and one message is recorded.
        EXPECT_EQ(f.EstiloSelecionado(), -1);
        EXPECT_EQ(f.ClValores->count(), 0);
        f.BitBtn1->click();
        EXPECT_TRUE(f.bAtualiza);
        EXPECT_FALSE(f.isVisible());
    });
    ASSERT_EQ(rec->entries().size(), 1u);
    EXPECT_EQ(rec->entries()[0].text, "É necessário visualizar ao menos um valor.");

    rec->clear();
    TXRWidget w;
    w.SetKind(TXRKind::wdWebChart);
    w.SetTitle("Antes");
    serie(w.WebChart().Series, "A", "A", TStyle::wtpBar);
    serie(w.WebChart().Series, "B", "B", TStyle::wtpBar);
    abre(w, [](TFmWidConfig &f) {
        f.ClValores->item(0)->setCheckState(Qt::Unchecked);
        f.ClValores->item(1)->setCheckState(Qt::Unchecked);
        // Style 1 stores both the `type: 'bar'` fragment and code 1. Series with every entry
        // unticked raise no message.
        f.SelecionaEstilo(1);
        f.BitBtn1->click();
    });
    EXPECT_TRUE(rec->entries().empty());
    EXPECT_FALSE(w.WebChart().Series.Items(0).Visible);
    EXPECT_FALSE(w.WebChart().Series.Items(1).Visible);
    EXPECT_EQ(w.WebChart().Estilo, " chart: {  type: 'bar' },");
    EXPECT_EQ(w.WebChart().CodEstilo, 1);

    abre(w, [](TFmWidConfig &f) {
        f.EdtTitulo->setText("Depois");
        f.ClValores->item(0)->setCheckState(Qt::Checked);
        f.SelecionaEstilo(2);
        // `BitBtn2` cancels: the title, the tick and the style chosen in this window are all
        // discarded.
        f.BitBtn2->click();
        EXPECT_FALSE(f.bAtualiza);
    });
    EXPECT_EQ(w.Title(), "Antes");
    EXPECT_FALSE(w.WebChart().Series.Items(0).Visible);
    EXPECT_EQ(w.WebChart().CodEstilo, 1);
}

TEST(ConfigAtualiza, OkRefreshesTheTileAndCancelDoesNot)
{
    ScratchInstall inst;
    auto db = inst.connect();
    TXRWidget w;
    w.SetDataBase(db.get());
    w.SetKind(TXRKind::wdGauge);
    // `RDB$DATABASE` is Firebird's single-row table, so the query gives one row. The loop below
    // waits for that work so it is not counted by the dialog opens.
    w.SQL().SetText("SELECT 1 AS N FROM RDB$DATABASE");
    w.Execute();
    QElapsedTimer t;
    t.start();
    while (w.Trabalhando() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(w.Trabalhando());
    // Cancel emits no `Atualizado`, and OK emits exactly one.
    EXPECT_EQ(abre(w, [](TFmWidConfig &f) { f.BitBtn2->click(); }).atualizacoes, 0);
    EXPECT_EQ(abre(w, [](TFmWidConfig &f) { f.BitBtn1->click(); }).atualizacoes, 1);
    // Waits up to 20 s for the widget pool's threads before the tile and the connection are
    // destroyed.
    PoolWidgets()->waitForDone(20000);
}
