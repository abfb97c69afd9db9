/*
 * Holds the money rules of an order's item lines, which live in a DataSet: the item table layout,
 * loading saved lines from a query, the condition factor, unified discounts, tier prices and
 * totals. Tier prices come through FontePrecos, whose function objects FontePrecosDe binds to
 * TDMRepres and FonteMemorizada wraps with a shared cache, so a repeated key is read once.
 * AplicaCondicao and RecalculaItensGravacao follow the same order: post any pending edit, total
 * the quantity per product, and walk a cloned cursor building one NovaLinha per row. They return
 * false at the first line above the limit, and only after every line has passed does aplicaLinhas
 * write the batch, so a refusal leaves every line as it was. CalculaDesconto checks the four typed
 * order discounts and reports where the focus should go.
 */
#include "windows/pedido/regras/RegrasPedido.h"

#include "data/untDMRepres.h"
#include "platform/DataSet.h"
#include "platform/Formats.h"
#include "windows/pedido/regras/CamposPedido.h"

#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <memory>
#include <stdexcept>

const QString TituloPedido = QStringLiteral("Cadastro de Pedidos");

using namespace pedido;

namespace {

QString msgAcimaPermitido(double nDescMax)
{
    return QStringLiteral("Desconto do Pedido acima do permitido (máx: ") + fmt::formatFloat(QStringLiteral("0.00"), nDescMax) +
           QStringLiteral("%)");
}

// New money values of one line; applied only once every line passed.
struct NovaLinha {
    // Mirrors the five money fields of CamposLinha; valor is kept unrounded here.
    double preco, precoOrig, valor, desconto, descontoValor;
};

// Starting values of a recomputation, so anything the rules leave alone is written back as it was.
NovaLinha linhaAtual(const CamposLinha &f)
{
    return {f.preco->asFloat(), f.precoOrig->asFloat(), f.valor->asFloat(), f.desconto->asFloat(),
            f.descontoValor->asFloat()};
}

// Whether the field already holds exactly this value (null holds none).
bool tem(const Field *f, double v) { return !f->isNull() && f->asFloat() == v; }

// Writes novas[i] to the i-th row from the first. This relies on novas having been built by a
// cloned cursor walking the same rows in the same order.
void aplicaLinhas(DataSet &itens, const std::vector<NovaLinha> &novas)
{
    const LinhasEmLote lote(itens);
    // The caller's cursor position is put back afterwards; a position of 0 or below is not
    // restored.
    const int pos = itens.recNo();
    const CamposLinha f(itens);
    size_t i = 0;
    // Stops at whichever ends first, the rows or the new values.
    for (itens.first(); !itens.eof() && i < novas.size(); itens.next(), ++i) {
        const NovaLinha &n = novas[i];
        // a line the re-pricing left as it was is not edited: a save of a
        // large order mostly finds the prices it was typed with
        if (tem(f.preco, n.preco) && tem(f.precoOrig, n.precoOrig) && tem(f.valor, n.valor) &&
            tem(f.desconto, n.desconto) && tem(f.descontoValor, n.descontoValor))
            continue;
        // Only a row that differs in at least one of the five fields is edited and posted.
        itens.edit();
        f.preco->setAsFloat(n.preco);
        f.precoOrig->setAsFloat(n.precoOrig);
        f.valor->setAsFloat(n.valor);
        f.desconto->setAsFloat(n.desconto);
        f.descontoValor->setAsFloat(n.descontoValor);
        itens.post();
    }
    if (pos > 0)
        itens.setRecNo(pos);
}

// Accepts 0 <= d < 100: "" becomes "0" and reads 0, "12" becomes "012" and reads 12, "100" is
// refused, and "-5" becomes "0-5", which does not parse.
bool lePercentual(const QString &campo, double &d)
{
    // The joined text reads an empty field as 0 and a sign as garbage.
    return fmt::tryStrToFloat(QStringLiteral("0") + campo, d) && d >= 0 && d < 100;
}

} // namespace

// String fields carry their size; float, integer and date fields carry none.
std::vector<FieldDef> CamposItensPedido()
{
    using T = FieldType;
    return {
        {QStringLiteral("Codigo"), T::String, 15},   {QStringLiteral("Descricao"), T::String, 100},
        {QStringLiteral("Cor"), T::String, 6},       {QStringLiteral("DsCor"), T::String, 80},
        {QStringLiteral("Tam"), T::String, 4},       {QStringLiteral("Qtde"), T::Float},
        {QStringLiteral("Preco"), T::Float},         {QStringLiteral("Valor"), T::Float},
        {QStringLiteral("Tipo"), T::String, 1},      {QStringLiteral("Item"), T::Integer},
        {QStringLiteral("Colecao"), T::String, 4},   {QStringLiteral("Desconto"), T::Float},
        {QStringLiteral("DescontoValor"), T::Float}, {QStringLiteral("PrecoOrig"), T::Float},
        {QStringLiteral("Linha"), T::String, 5},     {QStringLiteral("DescLinha"), T::String, 50},
        {QStringLiteral("DtEntrega"), T::Date},      {QStringLiteral("QtdeEst"), T::Integer},
        {QStringLiteral("BloqueiaEst"), T::String, 1},
    };
}

// The definitions must be set before open; the display format is then set on each money and
// quantity column by name.
void AbreItensPedido(DataSet &ds)
{
    ds.setFieldDefs(CamposItensPedido());
    ds.open();
    for (const char *campo : {"Qtde", "Preco", "Valor", "Desconto", "DescontoValor", "PrecoOrig"})
        ds.fieldByName(QLatin1String(campo))->displayFormat = QStringLiteral("0.00");
}

namespace {

// The columns a line shows from its stored quantity, price and list price.
struct ColunasValores {
    // Row indices of the value columns, resolved once by field name; each name must exist in the
    // item table, since the field is dereferenced.
    size_t qtde, precoOrig, preco, valor, desconto, descontoValor;
    explicit ColunasValores(const DataSet &itens)
    {
        auto para = [&itens](const char *campo) { return size_t(itens.fieldByName(QLatin1String(campo))->index()); };
        qtde = para("Qtde");
        precoOrig = para("PrecoOrig");
        preco = para("Preco");
        valor = para("Valor");
        desconto = para("Desconto");
        descontoValor = para("DescontoValor");
    }
};

// A stored line's quantity, list price, price, value and discount as shown.
void poeValores(Row &r, const std::vector<FieldDef> &defs, const ColunasValores &c, double q, double preco,
                double precoOri)
{
    // Each value is coerced to its column's declared type before it is stored in the row.
    auto poe = [&r, &defs](size_t coluna, const QVariant &v) { r[coluna] = coerceToFieldType(v, defs[coluna].type); };
    poe(c.qtde, q);
    // With no stored list price, the price itself is shown as the list price.
    poe(c.precoOrig, precoOri != 0 ? precoOri : preco);
    poe(c.preco, preco);
    poe(c.valor, preco * q);
    poe(c.desconto, 0.0);
    poe(c.descontoValor, 0.0);
    // Example: price 90 and list price 100 give 100 - 90 = 10. A price above the list price gives
    // a negative d, so the discount columns keep their zeros.
    const double d = fmt::round2(100 - (precoOri != 0 ? preco / precoOri * 100 : 100));
    if (fmt::round2(precoOri) > 0 && d > 0) {
        poe(c.desconto, d);
        // With q = 3 the amount is round2(300 - 270) = 30.
        poe(c.descontoValor, fmt::round2(precoOri * q - preco * q));
    }
}

} // namespace

// Empties itens and rebuilds it from every row of the query, keeping the query's row order.
void CopiaItensPedido(DataSet &query, DataSet &itens)
{
    // grids showing the lines refresh once, not per appended line
    itens.disableControls();
    // Controls are re-enabled on every way out, including an exception.
    const auto religa = qScopeGuard([&itens] { itens.enableControls(); });
    itens.emptyTable();
    // a field stands for its column whatever the row: each is looked up
    // once, and the lines are built apart and handed over at once, with no
    // edit buffer and no placing per line
    auto de = [&query](const char *campo) -> Field * { return query.findField(QLatin1String(campo)); };
    auto para = [&itens](const char *campo) { return size_t(itens.fieldByName(QLatin1String(campo))->index()); };
    auto valor = [](Field *f) { return f ? f->value() : QVariant(); };
    auto real = [](Field *f) { return f && !f->isNull() ? f->asFloat() : 0.0; };
    Field *const qtdeDe = de("PEDIT_QTDE"), *const precoDe = de("PEDIT_PREC"), *const precoOriDe = de("PEDIT_PREC_ORI"),
                 *const entregaDe = de("PEDIT_DT_ENTREGA"), *const estoqueDe = de("PAIT_QTDE");
    const std::pair<Field *, size_t> copias[] = {
        {de("PEDIT_ITEM"), para("Item")},         {de("PEDIT_CODI"), para("Codigo")},
        {de("PROD_DESC"), para("Descricao")},     {de("PEDIT_COR"), para("Cor")},
        {de("PEDIT_TAM"), para("Tam")},           {de("PEDIT_TIPO"), para("Tipo")},
        {de("PAIT_DSCOR"), para("DsCor")},        {de("PROD_COLECAO"), para("Colecao")},
        {de("PROD_LINHA"), para("Linha")},        {de("PROD_DESCLINHA"), para("DescLinha")},
        {de("PAIT_BLOQUEIA_EST"), para("BloqueiaEst")},
    };
    const ColunasValores valores(itens);
    const size_t entrega = para("DtEntrega"), estoque = para("QtdeEst");
    const std::vector<FieldDef> &defs = itens.fieldDefs();
    std::vector<Row> linhas;
    // A negative record count reserves nothing.
    linhas.reserve(size_t(std::max(0, query.recordCount())));
    for (query.first(); !query.eof(); query.next()) {
        // Quantity and prices default to 0 when missing or null, which makes the value 0 and
        // leaves no discount.
        const double q = real(qtdeDe);
        const double preco = real(precoDe);
        const double precoOri = real(precoOriDe);
        Row r(defs.size());
        auto poe = [&r, &defs](size_t coluna, const QVariant &v) { r[coluna] = coerceToFieldType(v, defs[coluna].type); };
        for (const auto &[origem, destino] : copias)
            poe(destino, valor(origem));
        poeValores(r, defs, valores, q, preco, precoOri);
        // Without a date the column keeps the null that Row's constructor put there.
        if (entregaDe && !entregaDe->isNull())
            poe(entrega, entregaDe->asDate());
        poe(estoque, EstoqueDaCelula(valor(estoqueDe)));
        linhas.push_back(std::move(r));
    }
    // All rows are handed over at once, then the cursor is placed on the first.
    itens.setRows(std::move(linhas));
    itens.first();
}

// Takes the rows out of itens, so itens is left without them.
std::vector<Row> LinhasComoGravadas(DataSet &itens, const std::vector<int> &numeros)
{
    const ColunasValores valores(itens);
    const auto coluna = [&itens](const char *campo) { return size_t(itens.fieldByName(QLatin1String(campo))->index()); };
    const size_t item = coluna("Item"), estoque = coluna("QtdeEst");
    const auto real = [](const QVariant &v) { return v.isNull() ? 0.0 : v.toDouble(); };
    std::vector<Row> linhas = itens.takeRows();
    // Keeps only as many rows as there are numbers; extra numbers are ignored.
    linhas.resize(std::min(linhas.size(), numeros.size()));
    for (size_t i = 0; i < linhas.size(); ++i) {
        Row &r = linhas[i];
        r[item] = numeros[i];
        // Price and list price are rounded to cents before the value and discount are derived
        // again, while the quantity is taken as stored.
        poeValores(r, itens.fieldDefs(), valores, real(r[valores.qtde]), fmt::round2(real(r[valores.preco])),
                   fmt::round2(real(r[valores.precoOrig])));
        // The stock is unknown until it is read again.
        r[estoque] = QVariant();
    }
    return linhas;
}

// Null stays null. Otherwise the value is rounded to a whole unit and clamped at 0: 2.6 gives 3,
// and -3.4 gives 0.
QVariant EstoqueDaCelula(const QVariant &paitQtde)
{
    if (paitQtde.isNull())
        return {};
    return std::max(0, qRound(paitQtde.toDouble()));
}

// The average term is the mean of the first and last due days. With 3 payments 30 days apart
// starting at 30, it is (60 + 60) / 2 = 60. At 2 % a month the daily rate is 0.000667, so the
// factor is round2(60 * 0.000667 + 1) = 1.04. A zero rate gives 1.
double CalculaTaxa(int pnParcelas, int pnDiasInter, int pnPrzInicial, double pnTaxa)
{
    const double prazoMedio = double(2 * pnPrzInicial + (pnParcelas - 1) * pnDiasInter) / 2.0;
    const double taxaDia = pnTaxa / 30.0 * 0.01;
    return fmt::round2(prazoMedio * taxaDia + 1);
}

double DescontoUnificado(const QString &sDescontos)
{
    // The appended '+' closes the last part. Each part then takes its share of what the earlier
    // parts left.
    QString s = sDescontos + QLatin1Char('+');
    double resto = 100;
    // Example "10+5": resto goes 100 → 90 → 85.5, giving 14.5. A lone '+' left at the end is not
    // read, so "10+" gives 10.
    while (s.contains(QLatin1Char('+')) && s.size() > 1) {
        const int i = s.indexOf(QLatin1Char('+'));
        const double d = fmt::strToFloat(s.left(i).trimmed());
        resto -= resto / 100 * d;
        s.remove(0, i + 1);
    }
    return fmt::round2(100 - resto);
}

// The functions hold dm by reference, so dm must outlive the returned source and every copy of it.
FontePrecos FontePrecosDe(TDMRepres &dm)
{
    FontePrecos f;
    f.faixa = [&dm](const QString &c, const QString &t, const QString &tam, double q) {
        const TDMRepres::FaixaPreco r = dm.BuscaFaixaPreco(c, t, tam, q);
        return FaixaPreco{r.preco, r.precoOri};
    };
    // One batched read: the parameter list of each key, in the keys' order. The answers are
    // converted in the order BuscaFaixasPreco returns them.
    f.lote = [&dm](const std::vector<ChaveFaixa> &chaves) {
        std::vector<QVariantList> valores;
        valores.reserve(chaves.size());
        for (const ChaveFaixa &k : chaves)
            valores.push_back(TDMRepres::ValoresFaixaPreco(k.codigo, k.tabela, k.tam, k.quantidade()));
        std::vector<FaixaPreco> faixas;
        faixas.reserve(chaves.size());
        for (const TDMRepres::FaixaPreco &r : dm.BuscaFaixasPreco(valores))
            faixas.push_back({r.preco, r.precoOri});
        return faixas;
    };
    return f;
}

FontePrecos FonteMemorizada(const FontePrecos &f)
{
    // A source that is already memorized is returned as is; its copies share the same cache.
    if (f.memorizada)
        return f;
    return FonteMemorizada(f, std::make_shared<FaixasVistas>());
}

// m holds f by value and the cache by shared pointer, so every copy of m reads and fills the same
// lidas.
FontePrecos FonteMemorizada(const FontePrecos &f, std::shared_ptr<FaixasVistas> lidas)
{
    FontePrecos m;
    m.faixa = [f, lidas](const QString &c, const QString &t, const QString &tam, double q) {
        // The key compares the quantity bit for bit: 10 and 10.000001 are different look-ups.
        const ChaveFaixa chave(c, t, tam, q);
        auto it = lidas->constFind(chave);
        if (it == lidas->cend())
            it = lidas->insert(chave, f.faixa(c, t, tam, q));
        return *it;
    };
    m.lote = [f, lidas](const std::vector<ChaveFaixa> &chaves) {
        // only what was never read is asked, each key once
        std::vector<ChaveFaixa> faltam;
        // postas drops a key repeated within one request, so each missing key is asked once.
        QSet<ChaveFaixa> postas;
        for (const ChaveFaixa &k : chaves)
            if (!lidas->contains(k) && !postas.contains(k)) {
                postas.insert(k);
                faltam.push_back(k);
            }
        if (!faltam.empty()) {
            if (f.lote) {
                const std::vector<FaixaPreco> r = f.lote(faltam);
                // Only the pairs both sides have are stored. A key left without an answer is read
                // back below as a default FaixaPreco, with both prices 0.
                for (size_t i = 0; i < faltam.size() && i < r.size(); ++i)
                    lidas->insert(faltam[i], r[i]);
            } else {
                for (const ChaveFaixa &k : faltam)
                    lidas->insert(k, f.faixa(k.codigo, k.tabela, k.tam, k.quantidade()));
            }
        }
        std::vector<FaixaPreco> faixas;
        faixas.reserve(chaves.size());
        for (const ChaveFaixa &k : chaves)
            faixas.push_back(lidas->value(k));
        return faixas;
    };
    m.memorizada = true;
    return m;
}

double DescontoDosPrecos(double preco, double precoOrig)
{
    // A list price that rounds to 0 or below gives no discount, and no division happens.
    if (fmt::round2(precoOrig) <= 0)
        return 0;
    // Example: 95 against 100 gives 5. 99.995 against 100 gives 0.005, which is at most 0.01, so
    // it gives 0. A price above the list price gives 0.
    const double d = 100 - preco / precoOrig * 100;
    return d <= 0.01 ? 0 : fmt::round2(d);
}

double DescontoValorLinha(double qtde, double preco, double precoOrig)
{
    // Example: 3 units at 90 against 100 give round2(300 - 270) = 30.
    return fmt::round2(qtde * precoOrig - qtde * preco);
}

double PrecoDoDesconto(double precoOrig, double desconto)
{
    // Example: list price 100 with 12.5 % gives 87.5.
    return fmt::round2(precoOrig - precoOrig / 100 * desconto);
}

PrecosLinha PrecosDaFaixa(const FontePrecos &f, const QString &codigo, const QString &tabela, const QString &tam,
                          double totalProduto, double nTaxa)
{
    // The tier is chosen by the whole product's quantity, not by this line's alone.
    const FaixaPreco faixa = f.faixa(codigo, tabela, tam, totalProduto);
    PrecosLinha p;
    // Example: tier 50 / 60 with factor 1.04 gives 52 and 62.4. With no tier both prices come out
    // 0, because the list-price fallback is then 0 too.
    p.preco = fmt::round2(faixa.preco * nTaxa);
    // without a list price the price (which already carries the factor)
    // stands; factoring it again would invent a discount
    p.precoOrig = faixa.precoOri > 0 ? fmt::round2(faixa.precoOri * nTaxa) : p.preco;
    return p;
}

double TotalProduto(DataSet &itens, const QString &codigo)
{
    // A cloned cursor, so the caller's position does not move. Codes are compared exactly.
    DataSet c;
    c.cloneCursor(itens);
    double total = 0;
    for (c.first(); !c.eof(); c.next())
        if (txt(c, "Codigo") == codigo)
            total += num(c, "Qtde");
    return total;
}

QHash<QString, double> TotaisPorProduto(DataSet &itens)
{
    // Keys are the exact code strings; a code that appears on no line is read as 0 by the callers.
    DataSet c;
    c.cloneCursor(itens);
    QHash<QString, double> totais;
    const Field *codigo = c.fieldByName(QLatin1String("Codigo")), *qtde = c.fieldByName(QLatin1String("Qtde"));
    for (c.first(); !c.eof(); c.next())
        totais[codigo->asString()] += qtde->asFloat();
    return totais;
}

TotaisPedido GeraTotais(DataSet &itens, double descontoPedido)
{
    // With an inactive table every total stays 0, and so does the order discount taken from a net
    // of 0.
    TotaisPedido t;
    if (itens.active()) {
        DataSet c;
        c.cloneCursor(itens);
        // looked up once: this runs at every key of a line typed
        const Field *fQtde = c.fieldByName(QStringLiteral("Qtde"));
        const Field *fPrecoOrig = c.fieldByName(QStringLiteral("PrecoOrig"));
        const Field *fValor = c.fieldByName(QStringLiteral("Valor"));
        const Field *fDesconto = c.fieldByName(QStringLiteral("DescontoValor"));
        for (c.first(); !c.eof(); c.next()) {
            const double qtde = fQtde->asFloat();
            t.qtde += qtde;
            // The gross adds unrounded quantity times list price, while net and discount add each
            // line's value rounded to the cent.
            t.bruto += qtde * fPrecoOrig->asFloat();
            t.liquido += fmt::round2(fValor->asFloat());
            t.desconto += fmt::round2(fDesconto->asFloat());
        }
    }
    // The order discount comes off the net. Example: net 1000 at 5 % gives 50, so the discount
    // grows by 50 and the net becomes 950.
    if (descontoPedido > 0) {
        const double o = fmt::round2(t.liquido * 0.01 * descontoPedido);
        t.desconto += o;
        t.liquido -= o;
    }
    return t;
}

void DescontosPedido::zera()
{
    // Every field becomes "0" and the unified discount becomes 0.
    for (QString &c : campos)
        c = QStringLiteral("0");
    unificado = 0;
}

QString DescontosPedido::texto() const
{
    // Example: fields "10", "", "5", "" give "010+0+05+0", which unifies to 14.5.
    return QStringLiteral("0") + campos[0] + QStringLiteral("+0") + campos[1] + QStringLiteral("+0") + campos[2] +
           QStringLiteral("+0") + campos[3];
}

ResultadoDesconto CalculaDesconto(DescontosPedido &d, bool condicaoVazia, double nDescMax, const QString &fCampo)
{
    using Foco = ResultadoDesconto::Foco;
    ResultadoDesconto r;
    // A field name that is not a number reads 0; that falls outside 1..4, so an over-limit result
    // puts the focus on the unified field.
    const int campo = fCampo.toInt();

    // A negative or 100 % discount would give a net value of zero or below.
    for (int i = 0; i < 4; ++i) {
        double v = 0;
        // Stops at the first invalid field. That field is reset to "0", the unified discount is
        // recomputed from the others, and the focus goes to it, counted from 1.
        if (!lePercentual(d.campos[size_t(i)], v)) {
            aviso(QStringLiteral("Desconto inválido. Informe um valor entre 0 e 99,99."));
            d.campos[size_t(i)] = QStringLiteral("0");
            d.unificado = std::max(0.0, DescontoUnificado(d.texto()));
            r.aceito = false;
            r.foco = Foco::Campo;
            r.campo = i + 1;
            return r;
        }
    }

    d.unificado = DescontoUnificado(d.texto());
    // A positive discount with no payment condition clears all four fields.
    if (d.unificado > 0 && condicaoVazia) {
        aviso(QStringLiteral("Antes de conceder Desconto do Pedido, deve-se informar a Condição de Pagamento"));
        d.zera();
        r.aceito = false;
        r.foco = Foco::Condicao;
        return r;
    }
    // A limit of 0 or below means no limit.
    if (nDescMax <= 0 || d.unificado <= nDescMax)
        return r;

    aviso(msgAcimaPermitido(nDescMax));
    r.aceito = false;
    // The field just left is reset. Any other field name clears no field, and the unified discount
    // is recomputed from the fields as they stand.
    if (campo >= 1 && campo <= 4) {
        d.campos[size_t(campo - 1)] = QStringLiteral("0");
        r.foco = Foco::Campo;
        r.campo = campo;
    } else {
        r.foco = Foco::Unificado;
    }
    d.unificado = std::max(0.0, DescontoUnificado(d.texto()));
    return r;
}

bool AplicaCondicao(PrecosPedido &p, DescontosPedido &d, DataSet &itens, const FontePrecos &f,
                    const CondicaoPreco &c)
{
    const double taxa = CalculaTaxa(c.parcelas, c.diasIntervalo, c.prazoInicial, c.taxa);
    // Lines are re-priced only when the factor changes, prices are not typed, and lines exist.
    // Otherwise only the factor and limit below are updated.
    if (taxa != p.nTaxa && !p.digPreco && itens.active() && !itens.isEmpty()) {
        // A pending edit is posted first so the cloned cursor reads it.
        itens.postIfEditing();
        const FontePrecos fonte = FonteMemorizada(f);
        std::vector<NovaLinha> novas;
        const QHash<QString, double> totais = TotaisPorProduto(itens);
        DataSet l;
        l.cloneCursor(itens);
        // Inside the loop f names the line fields, and the price source is fonte.
        const CamposLinha f(l);
        for (l.first(); !l.eof(); l.next()) {
            NovaLinha n = linhaAtual(f);
            const QString codigo = f.codigo->asString();
            const QString tam = f.tam->asString();
            const PrecosLinha faixa = PrecosDaFaixa(fonte, codigo, p.tabela, tam, totais.value(codigo), taxa);
            // Only a tier that was found replaces the line's prices; otherwise the line keeps its
            // own.
            if (faixa.preco > 0) {
                n.preco = faixa.preco;
                n.precoOrig = faixa.precoOrig;
            }
            const double qtde = f.qtde->asFloat();
            n.valor = qtde * n.preco;
            // A line's discount follows its new prices. A percentage that drops to 0 clears the
            // discount, and an unchanged percentage keeps its amount.
            if (n.desconto > 0 && fmt::round2(n.precoOrig) > 0) {
                const double dp = DescontoDosPrecos(n.preco, n.precoOrig);
                if (dp == 0) {
                    n.desconto = 0;
                    n.descontoValor = 0;
                } else if (dp != n.desconto) {
                    n.desconto = dp;
                    n.descontoValor = DescontoValorLinha(qtde, n.preco, n.precoOrig);
                }
            }
            // an amount never outlives its discount
            if (n.desconto <= 0)
                n.descontoValor = 0;
            // The new condition's limit is the one the order will be held to.
            if (n.desconto > 0 && c.descMax > 0 && n.desconto > c.descMax) {
                aviso(msgAcimaPermitido(c.descMax));
                // Returning here skips aplicaLinhas and leaves p and d untouched.
                return false;
            }
            novas.push_back(n);
        }
        aplicaLinhas(itens, novas);
    }
    // The factor and limit are stored even when no line was re-priced.
    p.nTaxa = taxa;
    p.nDescMax = c.descMax;
    // A nonzero limit below the order discount zeroes all four order discount fields.
    if (p.nDescMax != 0 && d.unificado > p.nDescMax) {
        aviso(QStringLiteral("Desconto do Pedido maior que Desconto máximo da Condição (máx: ") +
              fmt::formatFloat(QStringLiteral("0.00"), p.nDescMax) + QStringLiteral("%)") + QLatin1Char('\r') +
              QStringLiteral("Desconto do Pedido será zerado"));
        d.zera();
    }
    return true;
}

bool RecalculaItensGravacao(const PrecosPedido &p, DataSet &itens, const FontePrecos &f)
{
    // Nothing to recompute counts as success.
    if (!itens.active() || itens.isEmpty())
        return true;
    itens.postIfEditing();
    const FontePrecos fonte = FonteMemorizada(f);
    std::vector<NovaLinha> novas;
    const QHash<QString, double> totais = TotaisPorProduto(itens);
    DataSet l;
    l.cloneCursor(itens);
    const CamposLinha campos(l);
    // Every line's key is asked in one batch, so the tier look-ups in the loop below are answered
    // from the cache. The batch's own result is not kept.
    if (!p.digPreco) {
        // every line's tier read together, as the loop below will ask it
        std::vector<ChaveFaixa> chaves;
        chaves.reserve(size_t(l.recordCount()));
        for (l.first(); !l.eof(); l.next()) {
            const QString codigo = campos.codigo->asString();
            chaves.emplace_back(codigo, p.tabela, campos.tam->asString(), totais.value(codigo));
        }
        fonte.lote(chaves);
    }
    for (l.first(); !l.eof(); l.next()) {
        NovaLinha n = linhaAtual(campos);
        const double qtde = campos.qtde->asFloat();
        bool confere = true;
        // With typed prices the discount comes from the typed price against the list price. A line
        // without a list price skips the limit check.
        if (p.digPreco) {
            confere = fmt::round2(n.precoOrig) > 0;
            if (confere) {
                const double dp = DescontoDosPrecos(n.preco, n.precoOrig);
                // Only a positive percentage that differs from the stored one replaces it.
                if (dp > 0 && dp != n.desconto) {
                    n.desconto = dp;
                    n.descontoValor = DescontoValorLinha(qtde, n.preco, n.precoOrig);
                }
            }
        } else {
            const QString codigo = campos.codigo->asString();
            const PrecosLinha faixa =
                PrecosDaFaixa(fonte, codigo, p.tabela, campos.tam->asString(), totais.value(codigo), p.nTaxa);
            // With no tier, a line with a price takes that price as its list price.
            if (faixa.preco <= 0 && n.preco > 0)
                n.precoOrig = n.preco;
            if (faixa.preco > 0) {
                // the list price the save will store: the tier's, as the price
                n.preco = faixa.preco;
                n.precoOrig = faixa.precoOrig;
            }
            // A discount the tier's own prices give keeps the tier's price:
            // recomputed from its rounded percentage it could move a cent.
            if (n.desconto > 0) {
                if (!(faixa.preco > 0 && n.desconto == DescontoDosPrecos(faixa.preco, faixa.precoOrig)))
                    n.preco = PrecoDoDesconto(n.precoOrig, n.desconto);
                n.descontoValor = DescontoValorLinha(qtde, n.preco, n.precoOrig);
            }
        }
        if (confere && n.desconto > 0 && p.nDescMax > 0 && n.desconto > p.nDescMax) {
            aviso(msgAcimaPermitido(p.nDescMax));
            return false;
        }
        // the value follows the price the line is stored with, so the
        // checks after this one read the totals that are saved and sent
        n.valor = qtde * n.preco;
        novas.push_back(n);
    }
    // Reached only after every line passed the limit.
    aplicaLinhas(itens, novas);
    return true;
}
