/*
 * Checks the pure order rules (condition price factor, discount parsing and limits, totals,
 * repricing and copying of lines) on in-memory DataSets. enche fills an item set built from
 * CamposItensPedido, valor reads one field back, and PrecosFalsos stands in for the table price
 * source while recording the product totals it is asked about. A ScopedDialogRecorder in the tests
 * that expect or forbid messages captures the dialogs, so messages are compared as text. No test
 * depends on another, and each builds its own data.
 */
#include "windows/pedido/regras/RegrasPedido.h"

#include "platform/DataSet.h"
#include "platform/DialogService.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// desconto and descontoValor default to 0, so most cases give only the first five values.
struct Linha {
    QString codigo, tam;
    double qtde, preco, precoOrig, desconto = 0, descontoValor = 0;
};

// Valor is stored unrounded as qtde × preco, e.g. 1 × 10.005 stays 10.005, which is what the
// rounding cases in Totals rely on.
void enche(DataSet &ds, const std::vector<Linha> &linhas)
{
    ds.setFieldDefs(CamposItensPedido());
    ds.open();
    for (const Linha &l : linhas) {
        ds.append();
        ds.fieldByName("Codigo")->setAsString(l.codigo);
        ds.fieldByName("Tam")->setAsString(l.tam);
        ds.fieldByName("Qtde")->setAsFloat(l.qtde);
        ds.fieldByName("Preco")->setAsFloat(l.preco);
        ds.fieldByName("PrecoOrig")->setAsFloat(l.precoOrig);
        ds.fieldByName("Valor")->setAsFloat(l.qtde * l.preco);
        ds.fieldByName("Desconto")->setAsFloat(l.desconto);
        ds.fieldByName("DescontoValor")->setAsFloat(l.descontoValor);
        ds.post();
    }
}

// Records are numbered from 1. The cursor is left on recNo afterwards.
double valor(DataSet &ds, int recNo, const char *campo)
{
    ds.setRecNo(recNo);
    return ds.fieldByName(campo)->asFloat();
}

// Table prices: "A" costs 10 (list 12), anything else has no price.
struct PrecosFalsos {
    // The quantity passed to each faixa call, in call order, so a test can tell which lines were
    // priced and for what total.
    std::vector<double> totaisPedidos;
    FontePrecos fonte()
    {
        FontePrecos f;
        // The lambda captures this, so the FontePrecos must not outlive its PrecosFalsos. A
        // default FaixaPreco is what the tests read as no table price.
        f.faixa = [this](const QString &c, const QString &, const QString &, double q) {
            totaisPedidos.push_back(q);
            return c == "A" ? FaixaPreco{10.0, 12.0} : FaixaPreco{};
        };
        return f;
    }
};

} // namespace

// Example, first case: 3 installments 30 days apart from day 30 fall on days 30, 60 and 90, an
// average of 60 days, which is 2 months at 2 % each, giving 1.04.
TEST(RegrasPedido, PriceFactorOfACondition)
{
    struct Caso {
        int parcelas, dias, prazo;
        double taxa, esperado;
    } casos[] = {
        {3, 30, 30, 2, 1.04}, // 60 days average at 2 % a month
        {3, 30, 30, 0, 1.00},
        {1, 0, 30, 3, 1.03},
        {2, 15, 0, 1.5, 1.00}, // 7.5 days: 1.00375
        {4, 30, 0, 3, 1.05},   // 45 days: 1.045 rounds up
    };
    // As the cases show, the factor is rounded to two decimals. For 4 installments from day 0, the
    // days 0, 30, 60 and 90 average 45, so 1.5 × 3 % gives 1.045 and then 1.05.
    for (const Caso &c : casos)
        EXPECT_DOUBLE_EQ(CalculaTaxa(c.parcelas, c.dias, c.prazo, c.taxa), c.esperado)
            << c.parcelas << "/" << c.dias << "/" << c.prazo << "/" << c.taxa;
}

TEST(RegrasPedido, UnifiedDiscount)
{
    struct Caso {
        QString texto;
        double esperado;
    } casos[] = {
        {"010+05+0+0", 14.50}, {"08+05", 12.60}, {"0+0+0+0", 0},
        {"010,5+0+0+0", 10.50}, {"05 +0", 5.00}, {"033,333+033,333+033,333", 70.37},
    };
    // The parts compound rather than add: "08+05" gives 1 − 0.92 × 0.95 = 12.60, and three 33,333
    // % parts give 1 − 0.66667³ ≈ 70.37. A comma is the decimal separator, spaces are tolerated,
    // and a minus sign throws.
    for (const Caso &c : casos)
        EXPECT_DOUBLE_EQ(DescontoUnificado(c.texto), c.esperado) << c.texto.toStdString();
    EXPECT_THROW(DescontoUnificado("0-5+0"), std::invalid_argument);
}

TEST(RegrasPedido, LineDiscountAndPriceFromPrices)
{
    // The discount is (1 − 9/12) × 100 = 25. For 10 against 12 it is 16.666…, kept as 16.67.
    EXPECT_DOUBLE_EQ(DescontoDosPrecos(9, 12), 25);
    EXPECT_DOUBLE_EQ(DescontoDosPrecos(11.999, 12), 0); // 0.008 % counts as none
    EXPECT_DOUBLE_EQ(DescontoDosPrecos(10, 0.004), 0);  // no list price, no discount
    EXPECT_DOUBLE_EQ(DescontoDosPrecos(10, 12), 16.67);
    // The line amount is qtde × (list − price), so 3 × (12 − 10) = 6. The price from a discount is
    // rounded: 12.48 × 0.9 = 11.232 becomes 11.23.
    EXPECT_DOUBLE_EQ(DescontoValorLinha(3, 10, 12), 6);
    EXPECT_DOUBLE_EQ(PrecoDoDesconto(12.48, 10), 11.23);
}

TEST(RegrasPedido, OrderDiscountFields)
{
    using Foco = ResultadoDesconto::Foco;
    const QString antes = "Antes de conceder Desconto do Pedido, deve-se informar a Condição de Pagamento";
    const QString invalido = "Desconto inválido. Informe um valor entre 0 e 99,99.";
    struct Caso {
        std::array<QString, 4> campos;
        bool semCondicao;
        double descMax;
        QString fCampo;
        std::array<QString, 4> camposDepois;
        double unificado;
        bool aceito;
        Foco foco;
        int campo;
        QString mensagem;
    } casos[] = {
        {{"10", "5", "", ""}, false, 0, "2", {"10", "5", "", ""}, 14.50, true, Foco::Nenhum, 0, ""},
        {{"8", "5", "", ""}, false, 12.6, "2", {"8", "5", "", ""}, 12.60, true, Foco::Nenhum, 0, ""},
        {{"10", "", "", ""}, true, 0, "1", {"0", "0", "0", "0"}, 0, false, Foco::Condicao, 0, antes},
        {{"", "", "", ""}, true, 0, "1", {"", "", "", ""}, 0, true, Foco::Nenhum, 0, ""},
        {{"8", "5", "", ""}, false, 10, "2", {"8", "0", "", ""}, 8.00, false, Foco::Campo, 2,
         "Desconto do Pedido acima do permitido (máx: 10,00%)"},
        {{"8", "5", "", ""}, false, 10, "5", {"8", "5", "", ""}, 12.60, false, Foco::Unificado, 0,
         "Desconto do Pedido acima do permitido (máx: 10,00%)"},
        {{"5", "-5", "", ""}, false, 0, "2", {"5", "0", "", ""}, 5.00, false, Foco::Campo, 2, invalido},
        {{"100", "", "", ""}, false, 0, "1", {"0", "", "", ""}, 0, false, Foco::Campo, 1, invalido},
        {{"", "", "x", ""}, false, 0, "3", {"", "", "0", ""}, 0, false, Foco::Campo, 3, invalido},
    };
    // As the cases show, a descMax of 0 sets no limit (14.50 is accepted). Over the limit, the
    // field named by fCampo is zeroed and the unified value recomputed (8 + 5 becomes 8). When
    // fCampo is "5", the fields stay and focus goes to the unified value. Without a condition, a
    // nonzero discount zeroes all four fields. A negative value, 100 or text zeroes only that
    // field.
    for (const Caso &c : casos) {
        SCOPED_TRACE(QString(c.campos[0] + "|" + c.campos[1] + "|" + c.campos[2] + " max " + QString::number(c.descMax))
                         .toStdString());
        // The recorder is made per case, so each case counts only its own dialogs.
        ScopedDialogRecorder rec;
        DescontosPedido d;
        d.campos = c.campos;
        const ResultadoDesconto r = CalculaDesconto(d, c.semCondicao, c.descMax, c.fCampo);
        EXPECT_EQ(d.campos, c.camposDepois);
        EXPECT_DOUBLE_EQ(d.unificado, c.unificado);
        EXPECT_EQ(r.aceito, c.aceito);
        EXPECT_EQ(r.foco, c.foco);
        EXPECT_EQ(r.campo, c.campo);
        const auto entradas = rec->entries();
        if (c.mensagem.isEmpty()) {
            EXPECT_TRUE(entradas.empty());
        } else {
            ASSERT_EQ(entradas.size(), 1u);
            EXPECT_EQ(entradas[0].text, c.mensagem);
            EXPECT_EQ(entradas[0].title, "Cadastro de Pedidos");
            EXPECT_EQ(entradas[0].icon, MsgIcon::Information);
        }
    }
}

// TotaisPedido holds qtde, bruto, desconto and liquido. In the first case bruto is 3 × 12 = 36.
// desconto is the line's 6 plus 10 % of the value 30, and liquido is 30 − 3 = 27.
TEST(RegrasPedido, Totals)
{
    struct Caso {
        std::vector<Linha> linhas;
        double descPedido;
        TotaisPedido esperado;
    } casos[] = {
        {{{"A", "P", 3, 10, 12, 16.67, 6}}, 10, {3, 36, 9, 27}},
        {{}, 10, {0, 0, 0, 0}},
        // line values are rounded one by one, the order discount once
        {{{"A", "P", 1, 10.005, 10.005}, {"B", "M", 2, 1.0025, 1.5, 0, 0.99}}, 0, {3, 13.005, 0.99, 12.02}},
        {{{"A", "P", 1, 10.01, 10.01}, {"B", "M", 2, 1.0025, 1.5, 0, 0.99}}, 5, {3, 13.01, 1.59, 11.42}},
    };
    // Third and fourth cases: the values 10.005 and 2.005 become 10.01 and 2.01 before summing, to
    // 12.02, while bruto stays 13.005. At 5 %, the order discount is 0.601 → 0.60, so desconto is
    // 0.99 + 0.60 = 1.59 and liquido is 11.42.
    for (const Caso &c : casos) {
        DataSet itens;
        enche(itens, c.linhas);
        // The cursor is moved off the first record so that the check at the end proves GeraTotais
        // restores it.
        if (itens.recordCount() > 1)
            itens.setRecNo(2);
        const int pos = itens.recNo();
        const TotaisPedido t = GeraTotais(itens, c.descPedido);
        EXPECT_DOUBLE_EQ(t.qtde, c.esperado.qtde);
        EXPECT_NEAR(t.bruto, c.esperado.bruto, 1e-9);
        EXPECT_NEAR(t.desconto, c.esperado.desconto, 1e-9);
        EXPECT_NEAR(t.liquido, c.esperado.liquido, 1e-9);
        EXPECT_EQ(itens.recNo(), pos);
    }
}

TEST(RegrasPedido, ConditionChangeRepricesEveryLine)
{
    ScopedDialogRecorder rec;
    PrecosFalsos precos;
    DataSet itens;
    enche(itens, {{"A", "P", 2, 10, 10}, {"A", "M", 1, 10, 10}, {"B", "P", 4, 7, 7}});
    PrecosPedido p;
    p.tabela = "T1";
    DescontosPedido d;

    ASSERT_TRUE(AplicaCondicao(p, d, itens, precos.fonte(), {3, 30, 30, 2, 15}));
    EXPECT_DOUBLE_EQ(p.nTaxa, 1.04);
    EXPECT_DOUBLE_EQ(p.nDescMax, 15);
    // both "A" lines priced for the product's total of 3
    EXPECT_EQ(precos.totaisPedidos, (std::vector<double>{3, 3, 4}));
    for (int rec = 1; rec <= 2; ++rec) {
        EXPECT_DOUBLE_EQ(valor(itens, rec, "Preco"), 10.40);
        EXPECT_DOUBLE_EQ(valor(itens, rec, "PrecoOrig"), 12.48);
    }
    EXPECT_DOUBLE_EQ(valor(itens, 1, "Valor"), 20.80);
    EXPECT_DOUBLE_EQ(valor(itens, 3, "Preco"), 7); // no table price: kept
    EXPECT_DOUBLE_EQ(valor(itens, 3, "Valor"), 28);
    EXPECT_TRUE(rec->entries().empty());

    precos.totaisPedidos.clear();
    // When the factor equals the current nTaxa, no line is repriced and the price source is never
    // asked, but nDescMax still follows the new condition.
    ASSERT_TRUE(AplicaCondicao(p, d, itens, precos.fonte(), {3, 30, 30, 2, 0})); // same factor
    EXPECT_TRUE(precos.totaisPedidos.empty());
    EXPECT_DOUBLE_EQ(p.nDescMax, 0);
}

TEST(RegrasPedido, ConditionChangeWithTypedPricesKeepsPrices)
{
    ScopedDialogRecorder rec;
    PrecosFalsos precos;
    DataSet itens;
    enche(itens, {{"A", "P", 2, 9, 9}});
    PrecosPedido p;
    p.digPreco = true;
    DescontosPedido d;
    // With typed prices, only the factor changes: neither the prices nor the price source are
    // touched.
    ASSERT_TRUE(AplicaCondicao(p, d, itens, precos.fonte(), {1, 0, 30, 3, 0}));
    EXPECT_DOUBLE_EQ(p.nTaxa, 1.03);
    EXPECT_DOUBLE_EQ(valor(itens, 1, "Preco"), 9);
    EXPECT_TRUE(precos.totaisPedidos.empty());
}

TEST(RegrasPedido, ConditionChangeRefusedLeavesEveryLineAsItWas)
{
    ScopedDialogRecorder rec;
    PrecosFalsos precos;
    DataSet itens;
    // the first line re-prices fine, the second keeps a 25 % discount
    enche(itens, {{"A", "P", 1, 10, 12, 16.67, 2}, {"B", "P", 1, 9, 12, 25, 3}});
    itens.setRecNo(1);
    itens.edit();
    itens.fieldByName("Qtde")->setAsFloat(2); // a pending edit is kept, not lost
    PrecosPedido p;
    DescontosPedido d;

    // The second line's 25 % discount is over the limit of 20, so nothing is applied. p keeps its
    // defaults, the first line keeps 10 and 12 although it alone would reprice, and the pending
    // edit is posted.
    EXPECT_FALSE(AplicaCondicao(p, d, itens, precos.fonte(), {3, 30, 30, 2, 20}));
    EXPECT_EQ(rec->texts(), QStringList{"Desconto do Pedido acima do permitido (máx: 20,00%)"});
    EXPECT_DOUBLE_EQ(p.nTaxa, 1);
    EXPECT_DOUBLE_EQ(p.nDescMax, 0);
    EXPECT_EQ(itens.state(), DataSet::State::Browse);
    EXPECT_DOUBLE_EQ(valor(itens, 1, "Qtde"), 2);
    EXPECT_DOUBLE_EQ(valor(itens, 1, "Preco"), 10);
    EXPECT_DOUBLE_EQ(valor(itens, 1, "PrecoOrig"), 12);
    EXPECT_DOUBLE_EQ(valor(itens, 2, "Desconto"), 25);
}

TEST(RegrasPedido, ConditionLimitBelowOrderDiscountZeroesIt)
{
    ScopedDialogRecorder rec;
    PrecosFalsos precos;
    DataSet itens;
    enche(itens, {});
    PrecosPedido p;
    DescontosPedido d;
    d.campos = {"10", "5", "", ""};
    d.unificado = 14.5;
    // A limit below the order discount is accepted, but it zeroes all four fields and the unified
    // value and shows one message with a carriage return between its lines.
    ASSERT_TRUE(AplicaCondicao(p, d, itens, precos.fonte(), {1, 0, 0, 0, 10}));
    EXPECT_EQ(rec->texts(), QStringList{"Desconto do Pedido maior que Desconto máximo da Condição (máx: 10,00%)\r"
                                        "Desconto do Pedido será zerado"});
    EXPECT_EQ(d.campos, (std::array<QString, 4>{"0", "0", "0", "0"}));
    EXPECT_DOUBLE_EQ(d.unificado, 0);
}

TEST(RegrasPedido, RepricingBeforeSaving)
{
    struct Caso {
        bool digPreco;
        double descMax;
        Linha linha;
        bool ok;
        double preco, precoOrig, desconto, descontoValor, valor;
    } casos[] = {
        // table price with the line's discount applied to the kept list price;
        // the value follows the new price
        {false, 0, {"A", "P", 2, 8, 12, 10, 8}, true, 10.80, 12, 10, 2.40, 21.60},
        {false, 0, {"A", "P", 2, 8, 12, 0, 0}, true, 10, 12, 0, 0, 20},
        // no table price: the price becomes the list price
        {false, 0, {"B", "P", 1, 7, 0, 0, 0}, true, 7, 7, 0, 0, 7},
        {false, 5, {"A", "P", 1, 8, 12, 10, 1.2}, false, 8, 12, 10, 1.2, 8},
        // typed prices: the discount follows the prices
        {true, 0, {"A", "P", 2, 9, 12, 0, 0}, true, 9, 12, 25, 6, 18},
        {true, 20, {"A", "P", 2, 9, 12, 0, 0}, false, 9, 12, 0, 0, 18},
        {true, 20, {"A", "P", 2, 9, 0, 30, 0}, true, 9, 0, 30, 0, 18},
    };
    // Per the cases: a table price becomes list × (1 − discount), e.g. 12 × 0.9 = 10.80, with
    // amount 2 × 1.20 = 2.40. With no table price and a list price of 0, the list price takes the
    // price. A refusal leaves the line as filled and shows exactly one dialog. With typed prices,
    // 9 against 12 gives 25 %, unless that exceeds the limit or there is no list price.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.linha.codigo.toStdString() + " dig " + std::to_string(c.digPreco));
        ScopedDialogRecorder rec;
        PrecosFalsos precos;
        DataSet itens;
        enche(itens, {c.linha});
        PrecosPedido p;
        p.digPreco = c.digPreco;
        p.nDescMax = c.descMax;
        EXPECT_EQ(RecalculaItensGravacao(p, itens, precos.fonte()), c.ok);
        EXPECT_EQ(rec->entries().size(), c.ok ? 0u : 1u);
        EXPECT_EQ(itens.state(), DataSet::State::Browse);
        EXPECT_DOUBLE_EQ(valor(itens, 1, "Preco"), c.preco);
        EXPECT_DOUBLE_EQ(valor(itens, 1, "PrecoOrig"), c.precoOrig);
        EXPECT_DOUBLE_EQ(valor(itens, 1, "Desconto"), c.desconto);
        EXPECT_DOUBLE_EQ(valor(itens, 1, "DescontoValor"), c.descontoValor);
        EXPECT_DOUBLE_EQ(valor(itens, 1, "Valor"), c.valor);
    }
}

TEST(RegrasPedido, ConditionChangeLeavesNoAmountWithoutADiscount)
{
    ScopedDialogRecorder rec;
    PrecosFalsos precos;
    DataSet itens;
    // an amount left over from a discount taken away earlier
    enche(itens, {{"A", "P", 2, 10, 12, 0, 4}, {"A", "M", 1, 10, 12, 10, 1.2}});
    PrecosPedido p;
    DescontosPedido d;
    ASSERT_TRUE(AplicaCondicao(p, d, itens, precos.fonte(), {3, 30, 30, 2, 0}));
    EXPECT_DOUBLE_EQ(valor(itens, 1, "Desconto"), 0);
    EXPECT_DOUBLE_EQ(valor(itens, 1, "DescontoValor"), 0);
    // After the 1.04 factor, the second line's amount is 1 × (12.48 − 10.40) = 2.08. The first
    // line's leftover 4 is cleared because its discount is 0.
    EXPECT_DOUBLE_EQ(GeraTotais(itens, 0).desconto, 2.08); // the second line's 16,67 % only
}

// Loading an order's lines tells the views once, not once per line.
TEST(RegrasPedido, CopyOfTheLinesRefreshesViewsOnce)
{
    DataSet consulta;
    consulta.setFieldDefs({{QStringLiteral("PEDIT_ITEM"), FieldType::Integer},
                           {QStringLiteral("PEDIT_CODI"), FieldType::String, 20},
                           {QStringLiteral("PEDIT_QTDE"), FieldType::Float},
                           {QStringLiteral("PEDIT_PREC"), FieldType::Float},
                           {QStringLiteral("PEDIT_PREC_ORI"), FieldType::Float}});
    consulta.open();
    // 40 rows are enough that one notification per row would stand out from the single one
    // expected.
    for (int i = 1; i <= 40; ++i)
        consulta.appendRow({i, QStringLiteral("P%1").arg(i), 2.0, 9.0, 10.0});
    DataSet itens;
    itens.setFieldDefs(CamposItensPedido());
    itens.open();
    int avisos = 0;
    QObject::connect(&itens, &DataSet::rowsReset, [&] { ++avisos; });
    CopiaItensPedido(consulta, itens);
    EXPECT_EQ(avisos, 1);
    ASSERT_EQ(itens.recordCount(), 40);
    itens.last();
    EXPECT_EQ(itens.fieldByName(QStringLiteral("Codigo"))->asString(), QStringLiteral("P40"));
    // The value is 2 × 9, and the discount comes from 9 against the list price 10.
    EXPECT_DOUBLE_EQ(itens.fieldByName(QStringLiteral("Valor"))->asFloat(), 18.0);
    EXPECT_DOUBLE_EQ(itens.fieldByName(QStringLiteral("Desconto"))->asFloat(), 10.0);
    // a failing copy still gives the views back
    DataSet quebrada;
    // quebrada has no field definitions and is never opened, so the copy throws partway.
    EXPECT_ANY_THROW(CopiaItensPedido(quebrada, itens));
    avisos = 0;
    // Any rowsReset here shows the failed copy did not leave the notifications switched off.
    itens.emptyTable();
    EXPECT_GE(avisos, 1);
}
