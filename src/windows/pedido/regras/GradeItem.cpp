/*
 * Drives the colour-by-size grid where one product's quantities are typed for an order. SaiCodigo
 * checks the product against the price table, copies the window's lines (c.CDSItens) into
 * CDSProdutos and rebuilds through CarregaProduto, which lays out rows per colour, columns per
 * size, price tiers and a trailing TOTAL row. Every cell change goes through
 * ValidaQuantidadeCelula, which keeps TbItens, the cell texts and the row and TOTAL figures in
 * step and reprices by tier; Sortir and SortirProporcoes write through the same path. Confirmar
 * merges TbItens back into c.CDSItens in place of that product's former lines.
 */
#include "windows/pedido/regras/GradeItem.h"

#include "data/UntFuncoes.h"
#include "data/XRQuery.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"
#include "windows/pedido/regras/CamposPedido.h"
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/regras/RegrasPedido.h"

#include <cmath>
#include <limits>

using namespace pedido;
using fmt::floatToStr;
using fmt::formatFloat;
using fmt::round2;
using fmt::tryStrToFloat;

namespace {

// Cell text of a sold-out size; such cells never take a quantity.
const QString kEsgotado = QStringLiteral("Esgotado");
// Code of the TOTAL row. linhaDe never returns it, so a colour look-up cannot land on that row.
const QString kTotal = QStringLiteral("-999");

// A cell's text as a number; text that is not one counts 0.
double numeroCelula(const QString &texto)
{
    double v = 0;
    return tryStrToFloat(texto.trimmed(), v) ? v : 0;
}

QString textoNumero(double v) { return floatToStr(v); }

} // namespace

GradeItem::GradeItem(PedidoControlador &pedido, TDMRepres &dm) : c(pedido), m_dm(dm)
{
    // Both tables get the order-item layout, so field i is the same column in each; CarregaProduto
    // and Confirmar copy by index.
    AbreItensPedido(TbItens);
    AbreItensPedido(CDSProdutos);
}

int GradeItem::linhaDe(const QString &cor) const
{
    // Returns the first row with that colour code, or -1 when there is none.
    for (size_t i = 0; i < linhas.size(); ++i)
        if (linhas[i].cdCor == cor && linhas[i].cdCor != kTotal)
            return int(i);
    return -1;
}

double GradeItem::precoCombo() const
{
    // The price of the tier shown in the combo; 0 when no tier is selected (-1) or there are no
    // tiers.
    return faixaAtual >= 0 && faixaAtual < int(CDSPrecos.size()) ? CDSPrecos[size_t(faixaAtual)].preco : 0;
}

QString GradeItem::textoCombo(int i) const
{
    const Faixa &f = CDSPrecos[size_t(i)];
    return f.tam + QLatin1Char(';') + formatFloat(QStringLiteral("R$ #,##0.00"), f.preco);
}

QString GradeItem::DescricaoCor(const QString &cdCor, const QString &dsCor)
{
    // Example: cdCor "01 " with dsCor "01 - Azul" gives "Azul". "X - Azul" also gives "Azul" by
    // its first " - ", and plain "Azul" comes back unchanged.
    const QString prefixo = cdCor.trimmed() + QStringLiteral(" - ");
    if (dsCor.startsWith(prefixo))
        return dsCor.mid(prefixo.size());
    const int p = dsCor.indexOf(QStringLiteral(" - "));
    return p >= 0 ? dsCor.mid(p + 3) : dsCor;
}

bool GradeItem::Carregavel(const QString &codigo, const QString &cor, const QString &tam) const
{
    // A line missing its code, colour or size cannot match a grid cell.
    if (codigo.trimmed().isEmpty() || cor.trimmed().isEmpty() || tam.trimmed().isEmpty())
        return false;
    return ExisteRegistro(QStringLiteral("PA_ITEN"), QStringLiteral("PAIT_CODI,PAIT_COR,PAIT_TAM"),
                          QuotedStr(codigo) + QLatin1Char(',') + QuotedStr(cor) + QLatin1Char(',') + QuotedStr(tam));
}

bool GradeItem::SaiCodigo(const QString &digitado)
{
    if (digitado.trimmed().isEmpty())
        return true;
    // A different product drops the delivery date, so the new product's own date is taken below.
    if (digitado != FCodigo)
        FDtEntrega = QDate();
    auto produto = [this](const QString &cod) {
        TXRQuery q;
        q.SetDatabase(m_dm.XRDtRepres);
        q.SQL().SetText(QStringLiteral("SELECT PROD_CODI, PROD_COLECAO, PROD_LINHA, PROD_DESCLINHA, PROD_DT_ENTREGA, "
                                       "PROD_DESC FROM PRODUTO WHERE PROD_CODI = :CODIGO"));
        q.ParamByName(QStringLiteral("CODIGO"))->SetAsString(cod);
        q.Open();
        QVariantList r;
        if (!q.isEmpty()) {
            q.first();
            // Indices follow the SELECT: 1 collection, 2 line code, 3 line description, 4 delivery
            // date.
            for (int i = 0; i < 6; ++i)
                r << q.field(i)->value();
        }
        return r;
    };
    QString cod = digitado;
    QVariantList p = produto(cod);
    // The code is tried as typed, then upper-cased; later steps use whichever form was found.
    if (p.isEmpty()) {
        cod = digitado.toUpper();
        p = produto(cod);
    }
    if (p.isEmpty()) {
        aviso(QStringLiteral("Produto Inválido."));
        return false;
    }
    if (!ExisteRegistro(QStringLiteral("TABPRE_PRODUTO"), QStringLiteral("PREC_PRODUTO,PREC_TABELA"),
                        QuotedStr(cod) + QLatin1Char(',') + QuotedStr(FTabelaPreco))) {
        aviso(QStringLiteral("Produto ") + digitado + QStringLiteral(" não pertence a Tabela de Preço ") + FTabelaPreco);
        return false;
    }
    // FCodigo already holds the new code when the collection check below refuses.
    FCodigo = cod;
    // The product must match the collection only when collection typing is on and the order
    // already has one.
    if (c.FbDigColecao && !FColecao.trimmed().isEmpty() && p[1].toString() != FColecao) {
        aviso(QStringLiteral("Coleção Inválida."));
        return false;
    }
    FCodLinha = p[2].toString();
    FDesLinha = p[3].toString();
    if (!FDtEntrega.isValid())
        FDtEntrega = p[4].toDate();
    // A delivery date in the past becomes today.
    if (FDtEntrega.isValid() && FDtEntrega < c.hoje())
        FDtEntrega = c.hoje();
    dataEntregaMostrada = FDtEntrega;
    // The window's lines are copied afresh and TbItens is emptied, so CarregaProduto rebuilds the
    // items from the order's current state.
    CDSProdutos.emptyTable();
    CDSProdutos.copyRowsFrom(c.CDSItens);
    TbItens.emptyTable();
    CarregaProduto();
    return true;
}

void GradeItem::montaGradeProduto()
{
    tamanhos.clear();
    linhas.clear();
    CDSPrecos.clear();
    m_listas.clear();
    {
        TXRQuery q;
        q.SetDatabase(m_dm.XRDtRepres);
        q.SQL().SetText(SqlTamanhosProduto());
        q.ParamByName(QStringLiteral("PRODUTO"))->SetAsString(FCodigo);
        q.Open();
        for (q.first(); !q.eof(); q.next())
            tamanhos << txt(q, "TAM");
        // Sizes are sorted with OrdenaTamanhos unless VerPosicaoTam returns true; in that case the
        // query's order stands.
        if (!m_dm.VerPosicaoTam(FCodigo))
            OrdenaTamanhos(tamanhos);
    }
    {
        TXRQuery q;
        q.SetDatabase(m_dm.XRDtRepres);
        q.SQL().SetText(SqlPrecosTamanhos());
        q.ParamByName(QStringLiteral("PRODUTO"))->SetAsString(FCodigo);
        q.ParamByName(QStringLiteral("TABELA"))->SetAsString(FTabelaPreco);
        q.Open();
        for (q.first(); !q.eof(); q.next())
            CDSPrecos.insert(CDSPrecos.begin(), Faixa{txt(q, "TAM"), int(num(q, "QTDMAXIMA")), num(q, "PRECO")});
    }
    TXRQuery q;
    q.SetDatabase(m_dm.XRDtRepres);
    q.SQL().SetText(SqlCorTamanhoPreco(false));
    q.ParamByName(QStringLiteral("PRODUTO"))->SetAsString(FCodigo);
    q.ParamByName(QStringLiteral("TABELA"))->SetAsString(FTabelaPreco);
    q.Open();
    for (q.first(); !q.eof(); q.next()) {
        const QString cor = txt(q, "COR");
        // A new row starts whenever COR differs from the previous one, so each colour is expected
        // in one run of rows. Each row gets an empty cell per size.
        if (linhas.empty() || linhas.back().cdCor != cor) {
            LinhaCor l;
            l.cdCor = cor;
            l.dsCor = txt(q, "DSCOR");
            for (int i = 0; i < tamanhos.size(); ++i)
                l.celulas << QString();
            linhas.push_back(l);
        }
        const int col = colunaDe(txt(q, "TAM"));
        // Only sold-out sizes are marked here; the other cells stay empty until lines are loaded.
        if (txt(q, "ESGOTADO") == QLatin1String("S") && col >= 0)
            linhas.back().celulas[col] = kEsgotado;
    }
    // The TOTAL row is appended last, and only when at least one colour exists.
    if (!linhas.empty()) {
        LinhaCor t;
        t.cdCor = kTotal;
        t.dsCor = QStringLiteral("TOTAL");
        for (int i = 0; i < tamanhos.size(); ++i)
            t.celulas << QString();
        linhas.push_back(t);
    }
    faixaAtual = CDSPrecos.empty() ? -1 : 0;
}

void GradeItem::acumulaQuantidade(const QString &cor, double qtde, const QString &tam)
{
    const int l = linhaDe(cor);
    const int col = colunaDe(tam);
    if (l < 0 || col < 0 || !temTotal())
        return;
    // Sets the cell text, and adds qtde to the colour's row total and to the TOTAL row's column
    // and total.
    linhas[size_t(l)].celulas[col] = textoNumero(qtde);
    linhas[size_t(l)].total += qtde;
    LinhaCor &t = linhas.back();
    t.celulas[col] = textoNumero(numeroCelula(t.celulas[col]) + qtde);
    t.total += qtde;
}

void GradeItem::CarregaProduto()
{
    // Totals restart at zero. A product whose colours are all sold out leaves an empty grid with
    // no tier selected.
    qtdItem = totValor = 0;
    if (!m_dm.CoresOK(FCodigo)) {
        tamanhos.clear();
        linhas.clear();
        CDSPrecos.clear();
        m_listas.clear();
        faixaAtual = -1;
        aviso(QStringLiteral("Item com cores esgotadas."));
        return;
    }
    montaGradeProduto();
    {
        TXRQuery q;
        q.SetDatabase(m_dm.XRDtRepres);
        q.SQL().SetText(QStringLiteral("SELECT PROD_DESC FROM PRODUTO WHERE PROD_CODI = :CODIGO"));
        q.ParamByName(QStringLiteral("CODIGO"))->SetAsString(FCodigo);
        q.Open();
        // The comma operator moves to the first row before the description is read.
        descricao = q.isEmpty() ? QString() : (q.first(), txt(q, "PROD_DESC"));
    }
    for (CDSProdutos.first(); !CDSProdutos.eof(); CDSProdutos.next()) {
        const QString cod = txt(CDSProdutos, "Codigo");
        // Only lines of the current product that still exist in PA_ITEN come into the grid.
        if (cod != FCodigo || !Carregavel(cod, txt(CDSProdutos, "Cor"), txt(CDSProdutos, "Tam")))
            continue;
        TbItens.append();
        for (int i = 0; i < TbItens.fieldCount(); ++i)
            TbItens.field(i)->setValue(CDSProdutos.field(i)->value());
        TbItens.post();
        acumulaQuantidade(txt(CDSProdutos, "Cor"), num(CDSProdutos, "Qtde"), txt(CDSProdutos, "Tam"));
        qtdItem += num(CDSProdutos, "Qtde");
        totValor += num(CDSProdutos, "Valor");
    }
}

const GradeItem::Faixa *GradeItem::faixaDe(const QString &tam, double total) const
{
    // Among the tiers for this size whose maximum covers total, the smallest maximum wins. With
    // tiers up to 10 and up to 50, a total of 12 picks 50, and 60 picks none.
    const Faixa *melhor = nullptr;
    for (const Faixa &f : CDSPrecos)
        if (f.tam == tam && f.qtMaxima >= total && (!melhor || f.qtMaxima < melhor->qtMaxima))
            melhor = &f;
    return melhor;
}

double GradeItem::BuscaPreco(const QString &tam, double total)
{
    if (CDSPrecos.empty())
        return 0;
    const Faixa *melhor = faixaDe(tam, total);
    SelecionaPrecoTamanho(tam);
    // Tier price times c.precos.nTaxa, rounded to cents, or 0 when no tier covers total. The combo
    // moves to the size's first tier either way.
    return melhor ? round2(melhor->preco * c.precos.nTaxa) : 0;
}

double GradeItem::BuscaPrecoOrig(const QString &tam, double total, double preco)
{
    const Faixa *f = faixaDe(tam, total);
    if (!f)
        return preco;
    // the tier's own maximum picks that very tier in the table
    const QString chave = tam + QChar(1) + QString::number(f->qtMaxima);
    // Cached in m_listas per size and tier maximum, so each tier asks the database once until
    // montaGradeProduto clears the cache. QChar(1) keeps "G" with 10 apart from "G1" with 0.
    auto it = m_listas.constFind(chave);
    if (it == m_listas.cend())
        it = m_listas.insert(chave, m_dm.BuscaFaixaPreco(FCodigo, FTabelaPreco, tam, f->qtMaxima).precoOri);
    // A list price of 0 or less falls back to the given price.
    return *it > 0 ? round2(*it * c.precos.nTaxa) : preco;
}

void GradeItem::SelecionaPrecoTamanho(const QString &tam)
{
    // Picks the size's first tier; a size without tiers leaves faixaAtual as it was.
    for (size_t i = 0; i < CDSPrecos.size(); ++i)
        if (CDSPrecos[i].tam == tam) {
            faixaAtual = int(i);
            return;
        }
}

bool GradeItem::achaLinha(const QString &cor, const QString &tam)
{
    // Moves TbItens onto the product's line for this colour and size; false when there is none.
    return TbItens.locate({QStringLiteral("Codigo"), QStringLiteral("Cor"), QStringLiteral("Tam")},
                          {FCodigo, cor, tam});
}

void GradeItem::ValidaQuantidadeCelula(int linha, int coluna, const QString &valor)
{
    // Empty text or a cell outside the grid changes nothing; a typed 0 deletes the line.
    if (valor.isEmpty() || linha < 0 || linha >= int(linhas.size()) || coluna < 0 || coluna >= tamanhos.size())
        return;
    LinhaCor &l = linhas[size_t(linha)];
    if (l.cdCor == kTotal || l.celulas[coluna] == kEsgotado)
        return; // the total row and sold-out cells take nothing
    const QString tam = tamanhos[coluna];
    const double q = numeroCelula(valor);
    // The line's former quantity, used for the TOTAL row's difference; it stays 0 for a new line.
    double antes = 0;
    if (q != 0) {
        if (achaLinha(l.cdCor, tam)) {
            TbItens.edit();
            // An existing line with no price takes the combo's price.
            if (num(TbItens, "Preco") == 0 && precoCombo() > 0)
                poe(TbItens, "Preco", precoCombo());
            antes = num(TbItens, "Qtde");
        } else {
            // The new item number is one past the current line count.
            const int item = TbItens.recordCount() + 1;
            TbItens.append();
            poe(TbItens, "Item", item);
            poe(TbItens, "Codigo", FCodigo);
            poe(TbItens, "Descricao", descricao);
            poe(TbItens, "Cor", l.cdCor);
            poe(TbItens, "DsCor", DescricaoCor(l.cdCor, l.dsCor));
            poe(TbItens, "Tam", tam);
            poe(TbItens, "Desconto", 0.0);
            poe(TbItens, "Preco", precoCombo() > 0 ? precoCombo() : 0.0);
            if (precoCombo() > 0)
                poe(TbItens, "PrecoOrig", precoCombo());
            poe(TbItens, "DtEntrega", FDtEntrega.isValid() ? QVariant(FDtEntrega) : QVariant());
            QString bloq;
            // Stock and its block flag are read when the line is created; Confirmar later holds
            // Qtde against them.
            const int est = m_dm.BuscaQtdeEstoque(FNumeroPedido, FCodigo, l.cdCor, tam, bloq);
            poe(TbItens, "QtdeEst", est);
            poe(TbItens, "BloqueiaEst", bloq);
        }
        poe(TbItens, "Qtde", q);
        poe(TbItens, "Valor", q * num(TbItens, "Preco"));
        poe(TbItens, "Linha", FCodLinha);
        poe(TbItens, "DescLinha", FDesLinha);
        TbItens.post();
        l.celulas[coluna] = textoNumero(q);
        // With nTaxa 0 or less there is no tier repricing, and the line keeps the price set above.
        if (c.precos.nTaxa > 0) {
            // the product total picks the tier: every line whose price was
            // not typed follows it, not only the one just changed
            const double total = TotalProduto(TbItens, FCodigo);
            // The edited line's item number, used to return to it after the loop moves the cursor.
            const QVariant atual = TbItens.fieldByName(QStringLiteral("Item"))->value();
            for (TbItens.first(); !TbItens.eof(); TbItens.next()) {
                const bool esta = txt(TbItens, "Cor") == l.cdCor && txt(TbItens, "Tam") == tam;
                // Skips other products and other cells that carry a discount. The edited cell is
                // always repriced.
                if (txt(TbItens, "Codigo") != FCodigo || (!esta && num(TbItens, "Desconto") != 0))
                    continue;
                // Example: with tiers up to 10 and up to 50, raising the product total from 8 to
                // 12 moves every such line to the second tier's price.
                const double preco = BuscaPreco(txt(TbItens, "Tam"), total);
                // the list price of the same tier, as the order's grid and save give it
                const double precoOrig = BuscaPrecoOrig(txt(TbItens, "Tam"), total, preco);
                // a line already at its price is not posted again: every post re-sorts the table
                if (num(TbItens, "Preco") == preco && num(TbItens, "PrecoOrig") == precoOrig
                    && num(TbItens, "Valor") == num(TbItens, "Qtde") * preco
                    && (round2(preco) <= 0 || (num(TbItens, "Desconto") == 0 && num(TbItens, "DescontoValor") == 0)))
                    continue;
                TbItens.edit();
                poe(TbItens, "Preco", preco);
                poe(TbItens, "PrecoOrig", precoOrig);
                // A positive tier price clears the discount, while a zero price keeps any discount
                // the line had.
                if (round2(preco) > 0) {
                    poe(TbItens, "Desconto", 0.0);
                    poe(TbItens, "DescontoValor", 0.0);
                }
                poe(TbItens, "Valor", num(TbItens, "Qtde") * preco);
                TbItens.post();
            }
            TbItens.locate({QStringLiteral("Item")}, {atual});
            SelecionaPrecoTamanho(tam);
        }
    } else {
        if (achaLinha(l.cdCor, tam)) {
            antes = num(TbItens, "Qtde");
            TbItens.deleteRecord();
        }
        l.celulas[coluna] = textoNumero(0);
    }
    // The row total is summed again from its cells, while TOTAL is adjusted by the difference.
    l.total = 0;
    for (const QString &cel : l.celulas)
        l.total += numeroCelula(cel);
    // Changing a cell from 3 to 5 adds 2 to TOTAL's column and total; deleting a 3 takes 3 away.
    atualizaLinhaTotal(coluna, antes, q);
    // TbItens is left ordered by size after every cell change.
    TbItens.setIndexFieldNames(QStringLiteral("Tam"));
}

void GradeItem::atualizaLinhaTotal(int coluna, double antes, double depois)
{
    if (!temTotal())
        return;
    LinhaCor &t = linhas.back();
    t.celulas[coluna] = textoNumero(numeroCelula(t.celulas[coluna]) + depois - antes);
    t.total += depois - antes;
    atualizaTotaisItens();
}

void GradeItem::atualizaTotaisItens()
{
    // The quantity is the TOTAL row's total. The value is summed as Qtde times Preco over this
    // product's lines only.
    qtdItem = temTotal() ? linhas.back().total : 0;
    totValor = 0;
    for (TbItens.first(); !TbItens.eof(); TbItens.next()) {
        if (txt(TbItens, "Codigo") != FCodigo)
            continue;
        const double valor = num(TbItens, "Qtde") * num(TbItens, "Preco");
        totValor += valor;
        if (num(TbItens, "Valor") == valor)
            continue; // unchanged: no post, which would re-sort the table
        TbItens.edit();
        poe(TbItens, "Valor", valor);
        TbItens.post();
    }
}

void GradeItem::recalculaLinha()
{
    const double preco = num(TbItens, "Preco");
    const double orig = num(TbItens, "PrecoOrig");
    TbItens.edit();
    // Without a list price the discount fields keep what they held.
    if (round2(orig) > 0) {
        // Example: list 100 and price 85 give 15% and a DescontoValor of Qtde times 15. A price at
        // or above list, or less than 0.01% below it, clears both fields.
        const double d = 100 - preco / orig * 100;
        if (d <= 0.01) {
            poe(TbItens, "Desconto", 0.0);
            poe(TbItens, "DescontoValor", 0.0);
        } else {
            poe(TbItens, "Desconto", round2(d));
            poe(TbItens, "DescontoValor", round2(num(TbItens, "Qtde") * orig - num(TbItens, "Qtde") * preco));
        }
    }
    poe(TbItens, "Valor", num(TbItens, "Qtde") * preco);
    TbItens.post();
}

void GradeItem::SaiPreco()
{
    if (TbItens.isEmpty())
        return;
    // Posts any pending edit and recalculates only the current line, then sums every line's Valor.
    TbItens.postIfEditing();
    recalculaLinha();
    totValor = 0;
    for (TbItens.first(); !TbItens.eof(); TbItens.next())
        totValor += num(TbItens, "Valor");
}

// Applying to all is allowed when prices may be typed or when no tier price is shown.
bool GradeItem::PodeAplicarTodos() const { return c.precos.digPreco || precoCombo() == 0; }

void GradeItem::AplicarTodos()
{
    TbItens.postIfEditing();
    if (TbItens.isEmpty())
        return;
    TbItens.first();
    // The first line's price, in the table's current order, goes to every line, and each line's
    // discount is recomputed against its own list price.
    const double preco = num(TbItens, "Preco");
    qtdItem = totValor = 0;
    for (TbItens.first(); !TbItens.eof(); TbItens.next()) {
        TbItens.edit();
        poe(TbItens, "Preco", preco);
        TbItens.post();
        recalculaLinha();
        qtdItem += num(TbItens, "Qtde");
        totValor += num(TbItens, "Valor");
    }
}

bool GradeItem::EdtEntregaExit(const QDate &data)
{
    FDtEntrega = data;
    QDate produto;
    {
        TXRQuery q;
        q.SetDatabase(m_dm.XRDtRepres);
        q.SQL().SetText(QStringLiteral("SELECT PROD_DT_ENTREGA FROM PRODUTO WHERE PROD_CODI = :CODIGO"));
        q.ParamByName(QStringLiteral("CODIGO"))->SetAsString(FCodigo);
        q.Open();
        if (!q.isEmpty()) {
            q.first();
            produto = q.field(0)->asDate();
        }
    }
    QDate de, ate;
    {
        TXRQuery q;
        q.SetDatabase(m_dm.XRDtRepres);
        q.SQL().SetText(SqlPeriodoEntrega());
        q.Open();
        if (!q.isEmpty()) {
            q.first();
            de = q.field(0)->asDate();
            ate = q.field(1)->asDate();
        }
    }
    // Valid when the date lies within SqlPeriodoEntrega's range and is not before the product's
    // date, or when neither the date nor the product date exists.
    const bool ok = (FDtEntrega.isValid() && de.isValid() && ate.isValid() && de <= FDtEntrega && FDtEntrega <= ate
                     && (!produto.isValid() || FDtEntrega >= produto))
                    || (!produto.isValid() && !FDtEntrega.isValid());
    if (!ok) {
        aviso(QStringLiteral("Data de entrega fora do perído definido."));
        // On refusal the shown date goes back to the product's date, while FDtEntrega keeps the
        // refused date.
        dataEntregaMostrada = produto;
        return false;
    }
    dataEntregaMostrada = FDtEntrega;
    // Every line gets the accepted date, an empty one included.
    for (TbItens.first(); !TbItens.eof(); TbItens.next()) {
        TbItens.edit();
        poe(TbItens, "DtEntrega", FDtEntrega.isValid() ? QVariant(FDtEntrega) : QVariant());
        TbItens.post();
    }
    TbItens.first();
    return true;
}

bool GradeItem::Confirmar()
{
    TbItens.postIfEditing();
    // The shown date is checked again, so a refused date stops the confirmation.
    if (!EdtEntregaExit(dataEntregaMostrada))
        return false;
    // With FQtdeMaxGrade 0 or less there is no excess check. An excess only asks the user, while
    // short stock on a blocked line refuses.
    bool excesso = false;
    for (TbItens.first(); !TbItens.eof(); TbItens.next())
        excesso = excesso || (FQtdeMaxGrade > 0 && num(TbItens, "Qtde") > FQtdeMaxGrade);
    for (TbItens.first(); !TbItens.eof(); TbItens.next()) {
        // Only lines flagged "S" are held to their stock.
        if (txt(TbItens, "BloqueiaEst") == QLatin1String("S") && num(TbItens, "Qtde") > num(TbItens, "QtdeEst")) {
            aviso(QStringLiteral("Item com estoque insuficiente.\r\n\r\nCódigo: ") + txt(TbItens, "Codigo")
                  + QStringLiteral("\r\nCor: ") + txt(TbItens, "Cor") + QStringLiteral("\r\nTam: ")
                  + txt(TbItens, "Tam") + QStringLiteral("\r\n\r\nQtde Item: ") + floatToStr(num(TbItens, "Qtde"))
                  + QStringLiteral("\r\nQtde Estoque: ") + floatToStr(num(TbItens, "QtdeEst")));
            return false;
        }
    }
    if (excesso && !pergunta(QStringLiteral("Existem quantidades superiores a ") + floatToStr(FQtdeMaxGrade)
                             + QStringLiteral(".\r\n\r\nDeseja Continuar?")))
        return false;

    // A scratch table receives the window's lines of other products first, then this grid's lines.
    // It is then ordered by Codigo and written back over c.CDSItens.
    DataSet copia;
    copia.setFieldDefs(CamposItensPedido());
    copia.open();
    DataSet &itens = c.CDSItens;
    itens.postIfEditing();
    // the product's lines are the window's now, a half-typed one of it too;
    // a line without code or colour could never be saved
    for (itens.first(); !itens.eof(); itens.next()) {
        const QString cod = txt(itens, "Codigo");
        // Comparing trimmed codes drops this product's old lines even when their padding differs.
        if (cod.trimmed().isEmpty() || txt(itens, "Cor").trimmed().isEmpty() || cod.trimmed() == FCodigo.trimmed())
            continue;
        copia.append();
        for (int i = 0; i < copia.fieldCount(); ++i)
            copia.field(i)->setValue(itens.field(i)->value());
        copia.post();
    }
    // With collection typing on and no collection set yet, the order takes the collection of the
    // first grid product.
    if (c.FbDigColecao && FColecao.trimmed().isEmpty() && !TbItens.isEmpty()) {
        TbItens.first();
        FColecao = BuscaValorCampo(QStringLiteral("PROD_COLECAO"), QStringLiteral("PRODUTO"),
                                   QStringLiteral("PROD_CODI"), txt(TbItens, "Codigo"))
                       .toString();
    }
    for (TbItens.first(); !TbItens.eof(); TbItens.next()) {
        if (txt(TbItens, "Codigo").trimmed().isEmpty() || txt(TbItens, "Cor").trimmed().isEmpty())
            continue;
        copia.append();
        for (int i = 0; i < copia.fieldCount(); ++i)
            copia.field(i)->setValue(TbItens.field(i)->value());
        copia.post();
    }
    copia.setIndexFieldNames(QStringLiteral("Codigo"));
    // The rows go back into the window in copia's Codigo order.
    itens.setIndexFieldNames(QString());
    itens.emptyTable();
    for (copia.first(); !copia.eof(); copia.next()) {
        itens.append();
        for (int i = 0; i < itens.fieldCount(); ++i)
            itens.field(i)->setValue(copia.field(i)->value());
        itens.post();
    }
    // An order left without lines drops its collection.
    if (itens.isEmpty())
        FColecao.clear();
    c.FColecao = FColecao;
    GeraTotais();
    return true;
}

void GradeItem::GeraTotais() { c.GeraTotais(); }

// Writes go through the cell validation, so TbItens, prices and totals follow.
void GradeItem::escreve(int linha, int coluna, double q) { ValidaQuantidadeCelula(linha, coluna, textoNumero(q)); }

void GradeItem::ZeraGrade()
{
    for (size_t l = 0; l < linhas.size(); ++l) {
        // Rows with total 0 are skipped, and empty or sold-out cells are left alone.
        if (linhas[l].cdCor == kTotal || linhas[l].total == 0)
            continue;
        for (int col = 0; col < tamanhos.size(); ++col) {
            const QString cel = linhas[l].celulas[col];
            if (cel.isEmpty() || cel == kEsgotado)
                continue;
            // Writing 0 deletes the line and adjusts TOTAL; the cell is then blanked instead of
            // showing 0.
            escreve(int(l), col, 0);
            linhas[l].celulas[col].clear();
        }
        linhas[l].total = 0;
    }
    if (temTotal())
        for (QString &cel : linhas.back().celulas)
            cel.clear();
}

void GradeItem::Sortir()
{
    QString resposta = QStringLiteral("0");
    // Cancelling the prompt changes nothing.
    if (!dialogs().inputQuery(QStringLiteral("Quantidade a sortir"), QStringLiteral("Quantidade:"), resposta))
        return;
    const double n = numeroCelula(resposta);
    if (n == 0)
        return;
    TXRQuery q;
    q.SetDatabase(m_dm.XRDtRepres);
    // Every colour and size of the product with its quantity already ordered in PED_ITEN, ordered
    // by that sum, then by colour and size.
    q.SQL().SetText(QStringLiteral(
        "SELECT PA_ITEN.PAIT_COR AS COR, PA_ITEN.PAIT_TAM AS TAM, SUM(PED_ITEN.PEDIT_QTDE) AS QTDE "
        "FROM PA_ITEN PA_ITEN "
        "LEFT JOIN PED_ITEN PED_ITEN ON (PED_ITEN.PEDIT_CODI = PA_ITEN.PAIT_CODI) AND (PED_ITEN.PEDIT_COR  = "
        "PA_ITEN.PAIT_COR)  AND (PED_ITEN.PEDIT_TAM  = PA_ITEN.PAIT_TAM) "
        "WHERE PA_ITEN.PAIT_CODI = :PRODUTO "
        "GROUP BY PA_ITEN.PAIT_COR, PA_ITEN.PAIT_TAM "
        "ORDER BY 3, 1, 2"));
    q.ParamByName(QStringLiteral("PRODUTO"))->SetAsString(FCodigo);
    q.Open();
    if (q.isEmpty())
        return;
    // The grid is cleared only once the product has combinations to fill.
    ZeraGrade();
    std::vector<std::pair<int, int>> celulas; // writable cells in list order
    for (q.first(); !q.eof(); q.next()) {
        const int l = linhaDe(txt(q, "COR"));
        const int col = colunaDe(txt(q, "TAM"));
        if (l >= 0 && col >= 0 && linhas[size_t(l)].celulas[col] != kEsgotado)
            celulas.emplace_back(l, col);
    }
    if (celulas.empty())
        return; // a pass would place nothing
    // The whole part of n is dealt one piece at a time, round-robin over the writable cells in
    // query order. For example, 7 pieces over 3 cells give 3, 2 and 2, and a value below 1 places
    // nothing.
    const long long pecas = static_cast<long long>(std::floor(n));
    for (long long posto = 1; posto <= pecas; ++posto) {
        const auto [l, col] = celulas[size_t((posto - 1) % static_cast<long long>(celulas.size()))];
        escreve(l, col, numeroCelula(linhas[size_t(l)].celulas[col]) + 1);
    }
}

void GradeItem::SortirProporcoes()
{
    QString resposta = QStringLiteral("0");
    if (!dialogs().inputQuery(QStringLiteral("Quantidade a sortir"), QStringLiteral("Quantidade:"), resposta))
        return;
    bool inteiro = false;
    const int n = resposta.trimmed().toInt(&inteiro);
    // Only a positive whole number is accepted.
    if (!inteiro || n <= 0)
        return;
    QStringList cores;
    // Only rows marked "S" take part.
    for (const LinhaCor &l : linhas)
        if (l.cdCor != kTotal && l.sel == QLatin1String("S"))
            cores << QuotedStr(l.cdCor);
    if (cores.isEmpty()) {
        aviso(QStringLiteral("Selecione alguma cor para sortir."));
        return;
    }
    TXRQuery q;
    q.SetDatabase(m_dm.XRDtRepres);
    // Colour codes enter the IN list quoted by QuotedStr, while the product goes in as a
    // parameter.
    q.SQL().SetText(QStringLiteral("SELECT ORDEM, COR, TAM FROM PRODUTO_ORDEM WHERE COD_PAITEM = :PRODUTO AND COR IN (")
                    + cores.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY ORDEM DESC"));
    q.ParamByName(QStringLiteral("PRODUTO"))->SetAsString(FCodigo);
    q.Open();
    if (q.isEmpty()) {
        aviso(QStringLiteral("Core(s) sem ordem de sortimento configurado."));
        return;
    }
    ZeraGrade();
    CarregaProporcoes(n, q);
    // Every colour's selection is reset after a pass.
    for (LinhaCor &l : linhas)
        if (l.cdCor != kTotal)
            l.sel = QStringLiteral("N");
}

void GradeItem::CarregaProporcoes(int n, DataSet &proporcoes)
{
    // Passes over the ordering rows repeat until n pieces are placed, each row adding ORDEM pieces
    // capped by what remains. With n 10 and orders 3 and 2, two passes of 5 give 6 and 4; with n 4
    // the result is 3 and 1.
    int posto = 0;
    while (posto < n) {
        int nestaVolta = 0;
        for (proporcoes.first(); !proporcoes.eof() && posto < n; proporcoes.next()) {
            const int l = linhaDe(txt(proporcoes, "COR"));
            const int col = colunaDe(txt(proporcoes, "TAM"));
            const int ordem = proporcoes.fieldByName(QStringLiteral("ORDEM"))->asInteger();
            // Rows with an unknown colour or size, an ORDEM of 0 or less, or a sold-out cell add
            // nothing.
            if (l < 0 || col < 0 || ordem <= 0 || linhas[size_t(l)].celulas[col] == kEsgotado)
                continue;
            const int k = std::min(ordem, n - posto);
            // int() drops any fraction already in the cell before k is added.
            escreve(l, col, int(numeroCelula(linhas[size_t(l)].celulas[col])) + k);
            posto += k;
            nestaVolta += k;
        }
        if (nestaVolta == 0)
            break; // nothing writable: the pieces placed so far stay
    }
}
