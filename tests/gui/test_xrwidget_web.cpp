// Pages of the web tile kinds, as text.
#include "components/XRWidget.h"
#include "components/XRWidgetWeb.h"
#include "platform/DataSet.h"
#include "PreencheDataSet.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const QString kPasta = QStringLiteral("/opt/painel");

// NOME (labels) and VALOR (values), one row per value.
void vendas(DataSet &ds, const std::vector<std::pair<QString, double>> &linhas)
{
    // Each pair becomes one row with the label first and the value second, so the cells follow the
    // field order handed to preenche: NOME as a 40-wide string, then VALOR as a float.
    std::vector<Row> rows;
    for (const auto &[nome, valor] : linhas)
        rows.push_back({nome, valor});
    preenche(ds, {{"NOME", FieldType::String, 40}, {"VALOR", FieldType::Float}}, rows);
}

// Adds a series that plots field x against the NOME labels. The fixed colour 255,0,16 is what
// shows up later as '#FF0010' in the chart data.
TSeriesItem &serie(TWebChart &c, const QString &x, TStyle estilo)
{
    TSeriesItem &s = c.Series.Add();
    s.FieldX = x;
    s.FieldY = QStringLiteral("NOME");
    s.Style = estilo;
    s.Color = QColor(255, 0, 16);
    return s;
}

// Defaults to 400 by 300. With a height of 300 the chart page's container div comes out 270px
// high, as the script-string test checks.
TTileWeb tile(int largura = 400, int altura = 300)
{
    TTileWeb t;
    t.Largura = largura;
    t.Altura = altura;
    t.Caminho = kPasta;
    return t;
}

// Runs f and returns the text of any std::runtime_error it throws, or "(no error)" when f returns
// normally. Exceptions of other types are not caught and end the test.
QString mensagem(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(no error)");
}

} // namespace

// ---------------------------------------------------------------- pieces

TEST(WebPecas, PieCentresLabelStepsAndGaugeHeights)
{
    // Each entry is (pie index, pie count, expected centre). With one pie, indices 0, 1 and 2 give
    // 50%, 75% and 100%. With two pies the centres sit at 25% and 75%. Listed pairs such as (0,0),
    // (0,3) or (2,2) produce no centre text at all.
    const std::tuple<int, int, const char *> centros[] = {
        {0, 1, "center:['50%','50%'],"}, {1, 1, "center:['75%','50%'],"},  {1, 2, "center:['75%','50%'],"},
        {2, 1, "center:['100%','50%'],"}, {2, 3, "center:['100%','50%'],"}, {0, 2, "center:['25%','50%'],"},
        {0, 0, ""},  {0, 3, ""}, {1, 3, ""}, {2, 2, ""}, {3, 4, ""}};
    for (const auto &[i, n, esperado] : centros)
        EXPECT_EQ(CentroPizza(i, n), QString::fromLatin1(esperado)) << i << "," << n;

    // 300 to 349 have no step of their own
    const std::pair<int, const char *> passos[] = {{170, "100"}, {171, "125"}, {299, "200"}, {300, "400"},
                                                   {349, "400"}, {350, "225"}, {699, "375"}, {700, "400"}};
    // Label step by tile height: 170 gives 100, while 171 already gives 125 and 299 gives 200. The
    // band from 300 to 349 jumps to 400, then 350 restarts at 225, 699 gives 375 and 700 is back
    // at 400.
    for (const auto &[h, esperado] : passos)
        EXPECT_EQ(PassoRotulosGauge(h), QString::fromLatin1(esperado)) << h;

    // height -> chart height, pane size, reduction; 520 to 569 take the last band
    const std::tuple<int, int, int, int> alturas[] = {{170, 165, 160, 0},     {369, 561, 556, 60},
                                                      {370, 585, 580, 75},    {519, 853, 848, 105},
                                                      {520, 982, 977, 180},   {569, 1056, 1051, 180},
                                                      {570, 952, 947, 120},   {800, 1402, 1397, 180}};
    // Without the pane flag AlturaGauge gives the chart height. With the flag it gives a value 5
    // lower, so 170 yields 165 and 160. ReducaoAltura is checked on the same heights: 0 at 170,
    // 180 from 520 to 569, then 120 at 570.
    for (const auto &[h, grafico, painel, reducao] : alturas) {
        EXPECT_EQ(AlturaGauge(h, false), grafico) << h;
        EXPECT_EQ(AlturaGauge(h, true), painel) << h;
        EXPECT_EQ(ReducaoAltura(h), reducao) << h;
    }
}

TEST(WebPecas, MasksColoursAndNumbers)
{
    // The quoted text together with its trailing space forms the prefix. The two digits after the
    // point give 2 decimals, and nothing follows them, so the suffix is empty.
    EXPECT_EQ(PrefixoMascara("'R$:' #,##0.00#"), "'R$:' ");
    EXPECT_EQ(CasasDecimaisMascara("'R$:' #,##0.00#"), 2);
    EXPECT_EQ(SufixoMascara("'R$:' #,##0.00#"), "");
    // every character after the point counts, the percent sign included
    EXPECT_EQ(PrefixoMascara("#0.00%"), "");
    EXPECT_EQ(CasasDecimaisMascara("#0.00%"), 3);
    EXPECT_EQ(SufixoMascara("#0.00%"), "%");
    // A mask with no point has no decimals.
    EXPECT_EQ(CasasDecimaisMascara("#,##0"), 0);

    // Colours become upper-case #RRGGBB, with red first.
    EXPECT_EQ(CorParaHTML(QColor(255, 0, 16)), "#FF0010");
    EXPECT_EQ(CorParaHTML(QColor(0xAB, 0xCD, 0xEF)), "#ABCDEF");
    // Numbers are written for the script without trailing zeros, and 1e20 comes out in exponent
    // form with a capital E.
    EXPECT_EQ(NumeroJS(1234.5), "1234.5");
    EXPECT_EQ(NumeroJS(-0.25), "-0.25");
    EXPECT_EQ(NumeroJS(1e20), "1E20");

    // Script strings are single-quoted. Quotes, backslashes, double quotes and line breaks get a
    // backslash escape, "</" becomes "<\/" and the "!" of "<!--" becomes \x21, so a value can
    // neither end the page's script element nor open an HTML comment. A slash that does not follow
    // "<" stays as it is.
    EXPECT_EQ(TextoJS("D'ÁVILA"), "'D\\'ÁVILA'");
    EXPECT_EQ(TextoJS("a\\b\"c\nd\re"), "'a\\\\b\\\"c\\nd\\re'");
    EXPECT_EQ(TextoJS("</script><!--"), "'<\\/script><\\x21--'");
    EXPECT_EQ(TextoJS("1/2"), "'1/2'");
}

// ---------------------------------------------------------------- web chart

TEST(WebChartPagina, TwoPiesShareTheChartAtAQuarterAndThreeQuarters)
{
    // A and B are each drawn as their own pie over the same two NOME rows.
    DataSet ds;
    preenche(ds, {{"NOME", FieldType::String, 40}, {"A", FieldType::Float}, {"B", FieldType::Float}},
             {{"Norte", 1.0, 3.0}, {"Sul", 2.0, 4.0}});
    TWebChart c;
    serie(c, "A", TStyle::wtpPie);
    serie(c, "B", TStyle::wtpPie);
    c.Legenda = true;
    // Building the page also fills the chart's Dados, Categories and Estilo, which is why those
    // fields can be checked after the call.
    const QString pagina = PaginaWebChart(c, ds, tile());
    // The parts are separated by "\n\r". The first pie is centred at 25% and the second at 75%,
    // matching CentroPizza(0,2) and CentroPizza(1,2), and every point is written as sliced.
    EXPECT_EQ(c.Dados, "{ type: 'pie', size: '100%', center:['25%','50%'], name: 'NOME',  colorByPoint: true, \n\r"
                       "  data: [\n\r"
                       "{ name: 'Norte', y: 1, sliced: true  }\n\r"
                       ",{ name: 'Sul', y: 2, sliced: true  }\n\r"
                       "]},{ type: 'pie', size: '100%', center:['75%','50%'], name: 'NOME',  colorByPoint: true, \n\r"
                       "  data: [\n\r"
                       "{ name: 'Norte', y: 3, sliced: true  }\n\r"
                       ",{ name: 'Sul', y: 4, sliced: true  }\n\r"
                       "]}]");
    // For pies, Categories holds only the opening of the series list, with no axis block.
    EXPECT_EQ(c.Categories, "  series: [ ");
    EXPECT_TRUE(c.Estilo.startsWith("chart: { plotBackgroundColor: null,  plotBorderWidth: null,  plotShadow: false,  "
                                    "type: 'pie', },\n\r tooltip: { pointFormat: '{series.name}: "
                                    "{point.percentage:.2f}%'"));
    EXPECT_TRUE(pagina.contains("      legend:{enabled: true,"));
    EXPECT_TRUE(pagina.contains("\n        series: [ \n      { type: 'pie'"));

    // With Legenda off, the legend block is closed right after enabled: false, with nothing else
    // inside it.
    c.Legenda = false;
    EXPECT_TRUE(PaginaWebChart(c, ds, tile()).contains("      legend:{enabled: false},\n"));
}

TEST(WebChartPagina, PointsPerPageLimitTheSeriesButNotTheAxis)
{
    std::vector<std::pair<QString, double>> linhas;
    for (int i = 1; i <= 12; ++i)
        linhas.emplace_back(QStringLiteral("M%1").arg(i), i * 10.0 + (i == 3 ? 1224.5 : 0));
    DataSet ds;
    vendas(ds, linhas);
    TWebChart c;
    c.CodEstilo = 3; // line: both axis limits are written
    serie(c, "VALOR", TStyle::wtpLine);
    // Only the first five points reach the series.
    c.PontosPagina = 5;
    PaginaWebChart(c, ds, tile());
    EXPECT_EQ(c.Dados, " series: [\n\r{color:'#FF0010', type: 'line', name: 'VALOR', data:[10,20,1254.5,40,50] }] ");
    // The axis uses min 10 and a max of 1254.5 + 100 = 1354.5. The categories stop at M5, like the
    // data.
    EXPECT_TRUE(c.Categories.startsWith(" xAxis: { categories: ['M1','M2','M3','M4','M5'], title: { text: '' } }  , "
                                        "yAxis: { min: 10, max: 1354.5, title: { text: 'NOME', align: 'center' }, "
                                        "labels: { overflow: 'justify',  formatter: function () { \r"))
        << c.Categories.toStdString();

    // all twelve rows decide the limits: the largest is the twelfth
    linhas[11].second = 5000;
    // With M12 at 5000 the maximum becomes 5000 + 100 = 5100, even though M12 is not drawn.
    vendas(ds, linhas);
    PaginaWebChart(c, ds, tile());
    EXPECT_TRUE(c.Categories.contains("max: 5100,"));

    // Zero points per page writes all twelve values.
    c.PontosPagina = 0;
    PaginaWebChart(c, ds, tile());
    EXPECT_TRUE(c.Dados.contains("data:[10,20,1254.5,40,50,60,70,80,90,100,110,5000]"));
}

TEST(WebChartPagina, BarLabelsRotateFromWidth300AndStyleText)
{
    DataSet ds;
    vendas(ds, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}});
    TWebChart c;
    // With Valores on, the series gets a dataLabels block.
    c.Valores = true;
    serie(c, "VALOR", TStyle::wtpBar);
    // At width 300 the labels are rotated by -45; at 299 the rotation is 0. A bar series is
    // written with the script type 'column'.
    PaginaWebChart(c, ds, tile(300));
    EXPECT_TRUE(c.Dados.contains("data:[1,2,3,4,5], dataLabels: { overflow: 'allow', crop: false, enabled: true, "
                                 "rotation: -45, y: -5,"))
        << c.Dados.toStdString();
    EXPECT_TRUE(c.Dados.contains("type: 'column',"));
    EXPECT_TRUE(c.Categories.contains("yAxis: { min: 0,  title:")); // bars: no maximum
    PaginaWebChart(c, ds, tile(299));
    EXPECT_TRUE(c.Dados.contains("rotation: 0, y: -5,"));

    // a style from the settings replaces the series types
    c.Estilo = QStringLiteral(" chart: {  type: 'bar' },");
    // When Estilo is already set, the page writes it as the chart block and no series carries a
    // type.
    const QString pagina = PaginaWebChart(c, ds, tile(299));
    EXPECT_FALSE(c.Dados.contains("type:"));
    EXPECT_TRUE(pagina.contains("\n       chart: {  type: 'bar' },\n"));
}

TEST(WebChartPagina, LabelsAndNamesAreScriptStrings)
{
    DataSet ds;
    // Labels holding a quote, an accented letter, a script end tag, a line break and a trailing
    // backslash all pass through TextoJS into the categories.
    vendas(ds, {{"D'ÁVILA", 1234.5}, {"</script><script>alert(1)", 2}, {"linha\nquebrada\\", 3}});
    TWebChart c;
    serie(c, "VALOR", TStyle::wtpBar);
    const QString pagina = PaginaWebChart(c, ds, tile());
    EXPECT_TRUE(c.Categories.contains(
        "categories: ['D\\'ÁVILA','<\\/script><script>alert(1)','linha\\nquebrada\\\\']"));
    EXPECT_TRUE(c.Dados.contains("data:[1234.5,2,3]"));
    // only the page's own script elements end
    EXPECT_EQ(pagina.count("</script>"), 5);
    EXPECT_TRUE(pagina.contains("<meta charset=\"utf-8\">"));
    EXPECT_TRUE(pagina.contains("<script src=\"file:///opt/painel/arquivos/webchart/js/highcharts.js\"></script>"));
    // A tile height of 300 gives a 270px container.
    EXPECT_TRUE(pagina.contains("<div style=\"width: 100%; height: 270px;\" id=\"container\"></div>"));

    // a pie's labels go the same way
    TWebChart p;
    // A pie's point names go through the same escaping.
    serie(p, "VALOR", TStyle::wtpPie);
    PaginaWebChart(p, ds, tile());
    EXPECT_TRUE(p.Dados.contains("{ name: 'D\\'ÁVILA', y: 1234.5, sliced: true  }"));
}

TEST(WebChartPagina, NothingWithoutDefinitionsOrRowsAndNoFolderFails)
{
    DataSet vazio;
    TWebChart c;
    serie(c, "VALOR", TStyle::wtpBar);
    // An empty DataSet gives an empty page, and so does a chart with no series.
    EXPECT_TRUE(PaginaWebChart(c, vazio, tile()).isEmpty());
    DataSet ds;
    vendas(ds, {{"a", 1}});
    TWebChart sem;
    EXPECT_TRUE(PaginaWebChart(sem, ds, tile()).isEmpty());

    TTileWeb t = tile();
    // With Caminho cleared, page building throws. The chart and card messages have no final
    // period; the gauge message has one.
    t.Caminho.clear();
    EXPECT_EQ(mensagem([&] { PaginaWebChart(c, ds, t); }),
              "Estrutura de arquivos necessários para montagem dos gráficos não encontrada");
    // the script parts were written before the failure
    EXPECT_EQ(c.Dados, " series: [\n\r{color:'#FF0010', type: 'column', name: 'VALOR', data:[1] }] ");
    EXPECT_EQ(mensagem([&] { PaginaWebCard(ds, t); }),
              "Estrutura de arquivos necessários para montagem dos gráficos não encontrada");
    TWebGauge g;
    // The gauge gets one session ending at 100%, the same setup the other gauge tests start from.
    g.Sessions().Add().PercentStart = 100;
    EXPECT_EQ(mensagem([&] { PaginaWebGauge(g, ds, t); }),
              "Estrutura de arquivos necessários para montagem dos gráficos não encontrada.");
}

// ---------------------------------------------------------------- web gauge

TEST(WebGaugePagina, PercentGaugeWithoutMaximumReadsTheRowsItHolds)
{
    DataSet ds;
    preenche(ds, {{"TOTAL", FieldType::Float}}, {{42.0}});
    TWebGauge g;
    g.PercentFormat = true;
    g.MaxValue = 0;
    // Red up to 50% and green up to 100%. In percent format with MaxValue 0 the maximum is set to
    // 100, so the bands run from 0 to 50 and from 50 to 100.
    g.Sessions().Add().PercentStart = 50;
    g.Sessions().Items(0).Color = Qt::red;
    g.Sessions().Add().PercentStart = 100;
    g.Sessions().Items(1).Color = QColor(0, 128, 0);
    // A 300 by 300 tile gives a gauge chart height of 435, a pane size of 430 and a 280px
    // container.
    const QString pagina = PaginaWebGauge(g, ds, tile(300, 300));
    EXPECT_EQ(g.MaxValue, 100.0);
    // clamped after the maximum became 100, not to 0
    EXPECT_EQ(g.Value, 42.0);
    EXPECT_TRUE(pagina.contains("series: [{ name: 'Valor', data: [42.00], tooltip: { valueSuffix: '' },"));
    EXPECT_TRUE(pagina.contains("plotBands: [{ from: 0, to: 50, color: '#FF0000' },{ from: 50, to: 100, color: "
                                "'#008000' }], "));
    EXPECT_TRUE(pagina.contains("yAxis: { min: 0, max: 100,"));
    // LegendsQuantity is not set here and the labels are written disabled. The mask test sets it
    // to 2 and gets them enabled.
    EXPECT_TRUE(pagina.contains("labels: {enabled:false}, "));
    EXPECT_TRUE(pagina.contains("chart: { type: 'gauge', height: 435,"));
    EXPECT_TRUE(pagina.contains("size: 430 }"));
    EXPECT_TRUE(pagina.contains("<div style=\"width: 100%; height: 280px;\"id=\"container\"></div>"));

    // above the maximum: lowered to it; without percent the bands scale to it
    preenche(ds, {{"TOTAL", FieldType::Float}}, {{1234.567}});
    // With MaxValue 1000 and MinValue 10, the value 1234.567 is lowered to 1000 and written with
    // two decimals. The first band starts at MinValue 10 and ends at 25% of 1000 = 250. Sessions
    // without a colour get '#000000'.
    TWebGauge v;
    v.MaxValue = 1000;
    v.MinValue = 10;
    v.Sessions().Add().PercentStart = 25;
    v.Sessions().Add().PercentStart = 100;
    const QString p2 = PaginaWebGauge(v, ds, tile(300, 300));
    EXPECT_EQ(v.Value, 1000.0);
    EXPECT_TRUE(p2.contains("data: [1000.00]"));
    EXPECT_TRUE(p2.contains("plotBands: [{ from: 10, to: 250, color: '#000000' },{ from: 250, to: 1000,"));
    EXPECT_TRUE(p2.contains("yAxis: { min: 10, max: 1000,"));

    // no rows: the gauge shows 0
    DataSet vazio;
    // An empty DataSet sets Value to 0.
    PaginaWebGauge(v, vazio, tile(300, 300));
    EXPECT_EQ(v.Value, 0.0);
}

TEST(WebGaugePagina, LabelFormatterFromTheMask)
{
    DataSet ds;
    preenche(ds, {{"TOTAL", FieldType::Float}}, {{5.0}});
    TWebGauge g;
    g.Sessions().Add().PercentStart = 100;
    g.LegendsQuantity = 2;
    // The prefix keeps its quotes, escaped for the script, with 2 decimals and an empty suffix.
    // Step 400 matches PassoRotulosGauge(300), and a tile 260 high gives 175.
    g.MaskValues = QStringLiteral("'R$:' #,##0.00#");
    EXPECT_TRUE(PaginaWebGauge(g, ds, tile(300, 300))
                    .contains("labels: { enabled: true, step: 400, formatter: function () { return "
                              "'\\'R$:\\' '+Highcharts.numberFormat(this.value, 2)+''; },"));
    // The percent mask gives 3 decimals and the '%' suffix, as in the mask tests above.
    g.MaskValues = QStringLiteral("#0.00%");
    EXPECT_TRUE(PaginaWebGauge(g, ds, tile(300, 260))
                    .contains("step: 175, formatter: function () { return ''+Highcharts.numberFormat(this.value, "
                              "3)+'%'; },"));
}

// ---------------------------------------------------------------- web card

TEST(WebCardPagina, DivisorByTextLengthAndHtmlText)
{
    // Each case is (text, divisor), and the font size is tile width / divisor, so at width 360
    // "abc" gives 360/5 = 72px. An empty value, stored as a null cell, uses 9, the same as a
    // 13-character text.
    const std::pair<QString, int> casos[] = {
        {"", 9}, {"abc", 5}, {"abcd", 6}, {"abcdefghi", 7}, {"abcdefghijkl", 8}, {"abcdefghijklm", 9}};
    for (const auto &[texto, divisor] : casos) {
        DataSet ds;
        preenche(ds, {{"NOME", FieldType::String, 40}}, {{texto.isEmpty() ? QVariant() : QVariant(texto)}});
        TTileWeb t = tile(360, 200);
        const QString pagina = PaginaWebCard(ds, t);
        EXPECT_TRUE(pagina.contains(QStringLiteral("<div style=\"font-size: %1px;\" class=\"value_card\">%2</div>")
                                        .arg(360 / divisor)
                                        .arg(texto)))
            << texto.toStdString();
    }

    DataSet ds;
    preenche(ds, {{"TOTAL", FieldType::Float}, {"QTD", FieldType::Integer}}, {{1234.5, 1234567}});
    // A 300 by 200 tile gives a 170px container and a 10px title.
    TTileWeb t = tile(300, 200);
    // The caption is HTML-escaped (&lt;, &gt;, &amp;) while its apostrophe stays as it is.
    t.Caption = QStringLiteral("<b>D'ÁVILA & Cia</b>");
    t.Cor = QColor(0, 0, 255);
    t.CorFonte = Qt::white;
    const QString pagina = PaginaWebCard(ds, t);
    EXPECT_TRUE(pagina.contains("<div style=\"color: #FFFFFF; background-color: #0000FF; height: 170px;\" "
                                "class=\"container_card\">"));
    EXPECT_TRUE(pagina.contains("<div style=\"font-size: 10px;\" class=\"title_card\">&lt;b&gt;D'ÁVILA &amp; "
                                "Cia&lt;/b&gt;</div>"));
    // The float 1234.5 is shown with dot thousands, a decimal comma and two decimals.
    EXPECT_TRUE(pagina.contains("class=\"value_card\">1.234,50</div>"));
    EXPECT_FALSE(pagina.contains("<script>"));
    // the first field's type picks the mask, whichever field is shown
    t.Campo = QStringLiteral("QTD");
    // QTD is shown with the float mask of TOTAL, so it gets ",00".
    EXPECT_TRUE(PaginaWebCard(ds, t).contains("class=\"value_card\">1.234.567,00</div>"));
    // With only the integer field, the value has no decimals.
    preenche(ds, {{"QTD", FieldType::Integer}}, {{1234567}});
    EXPECT_TRUE(PaginaWebCard(ds, t).contains("class=\"value_card\">1.234.567</div>"));

    DataSet inativo;
    // A DataSet that was never filled gives an empty page.
    EXPECT_TRUE(PaginaWebCard(inativo, t).isEmpty());
}

// ---------------------------------------------------------------- the tile

TEST(WebTile, GaugeTallerThanWideLosesItsReductionAndWithoutFolderShowsTheError)
{
    TXRWidget w;
    w.caminho.clear();
    w.WebGauge().Sessions().Add().PercentStart = 100;
    // Taller than wide: the height becomes the width, 300, minus ReducaoAltura(400).
    w.resize(300, 400);
    w.Reposiciona();
    EXPECT_EQ(w.height(), 300 - ReducaoAltura(400));
    // The tooltip is "Erro na criação " followed by the exception text, the title colour turns red
    // and there is no web view.
    EXPECT_EQ(w.toolTip(), "Erro na criação Estrutura de arquivos necessários para montagem dos gráficos não encontrada.");
    EXPECT_EQ(w.CorTitulo(), QColor(255, 0, 0));
    EXPECT_EQ(w.NavegadorWeb(), nullptr);

    TXRWidget card;
    card.caminho.clear();
    card.SetKind(TXRKind::wdWebCard);
    card.SetTitle("Vendas");
    preenche(*card.Dados(), {{"TOTAL", FieldType::Float}}, {{1.0}});
    // The card ends up 200 high, equal to its width. Its title is cleared while TitleOrig keeps
    // "Vendas".
    card.resize(200, 260);
    card.Reposiciona();
    EXPECT_EQ(card.height(), 200);
    EXPECT_EQ(card.Title(), "");
    EXPECT_EQ(card.TitleOrig(), "Vendas");
    EXPECT_EQ(card.toolTip(), "Erro na criação Estrutura de arquivos necessários para montagem dos gráficos não encontrada");
}

TEST(WebCardPagina, AMoneyFirstFieldShowsReaisAndItsLengthPicksTheDivisor)
{
    DataSet ds;
    FieldDef total{"TOTAL", FieldType::Float};
    // The currency flag makes the first field a money field.
    total.currency = true;
    struct Caso {
        double valor;
        const char *texto;
        int divisor;
    };
    // "R$ " counts in the length: 3 + 4 characters for 1,50
    const Caso casos[] = {{1.5, "R$ 1,50", 7}, {1234567.891, "R$ 1.234.567,89", 9}, {-12.5, "-R$ 12,50", 7}};
    // Texts 7, 15 and 9 characters long give divisors 7, 9 and 7, so at width 360 the fonts are
    // 51, 40 and 51 px.
    for (const Caso &c : casos) {
        preenche(ds, {total, {"QTD", FieldType::Integer}}, {{c.valor, 3}});
        const QString pagina = PaginaWebCard(ds, tile(360, 200));
        EXPECT_TRUE(pagina.contains(QStringLiteral("<div style=\"font-size: %1px;\" class=\"value_card\">%2</div>")
                                        .arg(360 / c.divisor)
                                        .arg(QString::fromUtf8(c.texto))))
            << c.texto << "\n"
            << pagina.toStdString();
    }
    // the mask follows the first field even when another one is shown
    TTileWeb t = tile(360, 200);
    // QTD's value 3 is shown with the money mask of the first field.
    t.Campo = QStringLiteral("QTD");
    EXPECT_TRUE(PaginaWebCard(ds, t).contains("class=\"value_card\">R$ 3,00</div>"));
    // the same number without the money flag is a plain amount
    preenche(ds, {{"TOTAL", FieldType::Float}}, {{1.5}});
    EXPECT_TRUE(PaginaWebCard(ds, tile(360, 200)).contains("class=\"value_card\">1,50</div>"));
}
