/*
 * Builds the SQL text and the screen layout of the dashboard tiles. DefinicoesGraficos lists the
 * tiles in enum order, and LinhasGrafico returns the fixed query of every tile except the month
 * one. LinhasGraficoMes builds the month query from the twelve months that MesesGrafico derives
 * from a given day. The fixed queries share the fragments below: an inner query groups order lines
 * so that each discount is taken on the sum it applies to, and an outer query adds up value less
 * discount. PosicoesGraficos places the tiles in a grid, indexed by the same enum.
 */
#include "windows/principal/regras/GraficosPrincipal.h"

#include "data/untSelectsRep.h"

namespace {
// Values as the order window shows them: lines rounded to cents, then the
// discount on their sum rounded to cents.
const QString VALOR_ITENS = QStringLiteral("SUM(") + SqlValorLinha(QStringLiteral("PEDITEN.PEDIT_QTDE"),
                                                                   QStringLiteral("PEDITEN.PEDIT_PREC")) +
                            QStringLiteral(")");
// V1 and V2 are the inner query's value columns, placed after each caller's own inner SELECT
// columns; V1 ends with a comma and V2 does not.
const QString V1 = QStringLiteral("CAST(") + VALOR_ITENS + QStringLiteral(" AS NUMERIC(10,2)) AS VALOR,");
const QString V2 = QStringLiteral("CAST(") + SqlDescontoPedido(VALOR_ITENS, QStringLiteral("PED.PED_PDESC")) +
                   QStringLiteral(" AS NUMERIC(10,2)) AS DESCONTO");
const QString V3 = QStringLiteral("FROM PEDIDO PED");
// The LEFT JOIN keeps orders without lines. Their sums are then NULL, which the COALESCE in S and
// in O turns into 0.
const QString V4 = QStringLiteral("LEFT JOIN PED_ITEN PEDITEN ON (PED.PED_NUME = PEDITEN.PEDIT_NUME)");
// The period is the last 365 days, counted from the database's own current date.
const QString W = QStringLiteral("WHERE PED.PED_DTEN > CAST(CURRENT_DATE-365 AS DATE)");
// The trailing ')' closes the "FROM ( " subquery each tile opens. The order uses the raw product
// sum, not the rounded value.
const QString O = QStringLiteral("ORDER BY COALESCE(SUM(PEDITEN.PEDIT_QTDE*PEDITEN.PEDIT_PREC),0) DESC)");
// The outer sum takes each inner row's value less its discount, 0 when that is NULL, rounded again
// to cents.
const QString S = QStringLiteral("SUM(CAST(COALESCE(VALOR-DESCONTO,0) AS NUMERIC(10,2))) AS VALOR");
} // namespace

const std::array<TDefGrafico, kNumGraficos> &DefinicoesGraficos()
{
    // The array is built once, on the first call, and entry i holds the tile whose TGrafico value
    // is i, so defs[int(g)] is tile g.
    static const std::array<TDefGrafico, kNumGraficos> defs{{
        {TGrafico::Produto, "XRWdgProduto", "Análise de Produtos"},
        {TGrafico::Cliente, "XRWdgCliente", "Análise de Clientes"},
        {TGrafico::Cidade, "XRWdgCidade", "Análise por Cidade"},
        {TGrafico::VlrTotPed, "XRWdgVlrTotPed", "Valor total dos pedidos"},
        {TGrafico::QtdeCliComp, "XRWdgQtdeCliComp", "Clientes com compras"},
        {TGrafico::MedCliComp, "XRWdgMedCliComp", "Valor médio dos pedidos"},
        {TGrafico::Mes, "XRWdgMes", "Análise por Mês"},
    }};
    return defs;
}

QStringList LinhasGrafico(TGrafico grafico)
{
    switch (grafico) {
    case TGrafico::Produto:
        // Inner rows are grouped per product code, description and discount rate. The outer query
        // regroups by product and shows the first 20 characters of the description, or the code
        // when the description is empty.
        return {QStringLiteral("SELECT CASE WHEN (PROD_DESC <> '') THEN SUBSTRING(PROD_DESC FROM 1 FOR 20) "),
                QStringLiteral("ELSE PEDIT_CODI END AS PRODUTO, SUM(QTDE) AS QTDE, SUM(PRECO) AS PRECO, "),
                S,
                QStringLiteral("FROM ( "),
                QStringLiteral("SELECT PROD.PROD_DESC, PEDITEN.PEDIT_CODI, "),
                QStringLiteral("SUM(PEDITEN.PEDIT_QTDE) AS QTDE, SUM(PEDITEN.PEDIT_PREC) AS PRECO,"),
                V1,
                V2,
                V3,
                V4,
                QStringLiteral("LEFT JOIN PRODUTO PROD ON (PROD.PROD_CODI = PEDITEN.PEDIT_CODI)"),
                W,
                QStringLiteral("GROUP BY PEDITEN.PEDIT_CODI, PROD.PROD_DESC, PED.PED_PDESC"),
                O,
                QStringLiteral("GROUP BY PEDIT_CODI, PROD_DESC")};
    case TGrafico::Cliente:
        // Names are grouped in full inside and by their first 15 characters outside, so names that
        // share those 15 characters become one bar.
        return {QStringLiteral(
                    "SELECT SUBSTRING(CLI_NOME FROM 1 FOR 15) AS CLIENTE, SUM(QTDE) AS QTDE, SUM(PRECO) PRECO,"),
                S,
                QStringLiteral("FROM ( "),
                QStringLiteral("SELECT CLI.CLI_NOME, SUM(PEDITEN.PEDIT_QTDE) AS QTDE, SUM(PEDITEN.PEDIT_PREC) AS PRECO,"),
                V1,
                V2,
                V3,
                V4,
                QStringLiteral("LEFT JOIN CLIENTE CLI ON (CLI.CLI_CODI = PED.PED_CCLI)"),
                W,
                QStringLiteral("GROUP BY CLI.CLI_NOME, PED.PED_PDESC"),
                O,
                QStringLiteral("GROUP BY SUBSTRING(CLI_NOME FROM 1 FOR 15)")};
    case TGrafico::Cidade:
        // Cities are handled the same way as customers, cut to 20 characters in the outer
        // grouping.
        return {QStringLiteral(
                    "SELECT SUBSTRING(CLI_NOMCID FROM 1 FOR 20) AS CIDADE, SUM(QTDE) AS QTDE, SUM(PRECO) AS PRECO,"),
                S,
                QStringLiteral("FROM ( "),
                QStringLiteral(
                    "SELECT CLI.CLI_NOMCID, SUM(PEDITEN.PEDIT_QTDE) AS QTDE, SUM(PEDITEN.PEDIT_PREC) AS PRECO,"),
                V1,
                V2,
                V3,
                V4,
                QStringLiteral("LEFT JOIN CLIENTE CLI ON (PED.PED_CCLI = CLI.CLI_CODI)"),
                W,
                QStringLiteral("GROUP BY CLI.CLI_NOMCID, PED.PED_PDESC"),
                O,
                QStringLiteral("GROUP BY SUBSTRING(CLI_NOMCID FROM 1 FOR 20)")};
    case TGrafico::VlrTotPed:
        // There is one inner row per order; the outer query subtracts all discounts from all
        // values and gives 0 when there are no orders.
        return {QStringLiteral("SELECT CAST(COALESCE(SUM(VALOR)-SUM(DESCONTO),0) AS NUMERIC(10,2)) AS VALOR FROM ("),
                QStringLiteral("SELECT PED.PED_NUME,"),
                V1,
                V2,
                V3,
                V4,
                W,
                QStringLiteral("GROUP BY PED.PED_NUME, PED.PED_PDESC)")};
    case TGrafico::QtdeCliComp:
        // Counts the distinct customers with an order in the period; there is no item join, so an
        // order without lines still counts.
        return {QStringLiteral("SELECT COUNT(DISTINCT PED.PED_CCLI)"), QStringLiteral("FROM PEDIDO PED"), W};
    case TGrafico::MedCliComp:
        // The average per customer is the total less discounts divided by distinct customers. It
        // is guarded so that an empty period gives 0 instead of a division by zero.
        return {QStringLiteral("SELECT CASE WHEN (CAST(COALESCE(SUM(VALOR)-SUM(DESCONTO),0) AS NUMERIC(10,2)) > 0) "
                               "AND (COUNT(DISTINCT CLI) > 0)  THEN"),
                QStringLiteral("CAST(COALESCE(SUM(VALOR)-SUM(DESCONTO),0)/COUNT(DISTINCT CLI) AS NUMERIC(10,2)) "
                               "ELSE 0 END AS VALOR FROM ("),
                QStringLiteral("SELECT PED.PED_NUME, PED.PED_CCLI as CLI, "),
                V1,
                V2,
                V3,
                V4,
                W,
                QStringLiteral("GROUP BY PED.PED_NUME, PED.PED_CCLI, PED.PED_PDESC)")};
    case TGrafico::Mes:
        // The month tile's SQL depends on the day, so LinhasGraficoMes builds it and here it gets
        // an empty list.
        break;
    }
    return {};
}

QString AbreviaMes(int mes)
{
    static const char *const nomes[] = {"JAN.", "FEV.", "MARC.", "ABR.", "MAIO", "JUN.",
                                        "JUL.", "AGO.", "SET.",  "OUT.", "NOV.", "DEZ."};
    // Month 3 gives "MARC."; 0, 13 or any other value outside the range gives an empty string.
    if (mes < 1 || mes > 12)
        return QString();
    return QString::fromLatin1(nomes[mes - 1]);
}

QList<QPair<int, int>> MesesGrafico(const QDate &hoje)
{
    // From the calendar, not from the orders (an empty PEDIDO still has
    // months), and always ending with the current month: the month after
    // the one 365 days back, except on the leap-year days where that would
    // run one month into the future.
    int mes = hoje.month() + 1;
    int ano = hoje.year() - 1;
    QList<QPair<int, int>> meses;
    // For a day in March, the month starts at 4 of the year before, runs to 12, wraps to 1 of the
    // current year and stops after March, twelve pairs in all.
    for (int i = 0; i < 12; ++i) {
        if (mes > 12) {
            mes = 1;
            ++ano;
        }
        meses.append({mes, ano});
        ++mes;
    }
    return meses;
}

QStringList LinhasGraficoMes(const QDate &hoje)
{
    QStringList l;
    const QList<QPair<int, int>> meses = MesesGrafico(hoje);
    for (int k = 1; k <= meses.size(); ++k) {
        const int mes = meses[k - 1].first;
        const int ano = meses[k - 1].second;
        // The first block opens the query, and each later one is joined by UNION and numbered k.
        // ORDEM differs in every block, so UNION drops no month, and the final ORDER BY 1 sorts
        // the rows oldest first.
        if (k == 1) {
            l << QStringLiteral("SELECT 1 AS ORDEM,");
        } else {
            l << QStringLiteral("UNION");
            l << QStringLiteral("SELECT ") + QString::number(k) + QStringLiteral(" AS ORDEM,");
        }
        // The label is the abbreviation, a space and the year inside single quotes; AbreviaMes
        // returns no quote, so the literal stays closed.
        l << '\'' + AbreviaMes(mes) + ' ' + QString::number(ano) + QStringLiteral("' AS MES,");
        // The COALESCE outside the SUM gives 0 for a month without orders, so every month keeps
        // its row.
        l << QStringLiteral("COALESCE(SUM(CAST(COALESCE(VALOR-DESCONTO,0) AS NUMERIC(10,2))),0) AS VALOR");
        l << QStringLiteral("FROM ( ");
        l << QStringLiteral("SELECT ") + V1;
        l << V2 << V3 << V4;
        // The month and year filter takes the place of the 365-day W that the fixed tiles use.
        l << QStringLiteral("WHERE (UDF_MONTH(PED.PED_DTEN) = ") + QString::number(mes) + ')';
        l << QStringLiteral("AND (UDF_YEAR(PED.PED_DTEN) = ") + QString::number(ano) + ')';
        // Rows are grouped by discount rate only: each rate's lines are summed and the discount is
        // taken on that sum, then the outer query adds the rates together.
        l << QStringLiteral("GROUP BY PED.PED_PDESC)");
    }
    l << QStringLiteral("ORDER BY 1");
    return l;
}

std::array<QRect, kNumGraficos> PosicoesGraficos(QSize tela, int alturaBarraTarefas, int alturaSBar, int larguraLateral)
{
    // With a 1920×1080 screen, a taskbar of 40, a status bar of 20 and a side bar of 50: a = 956,
    // h3 = 318, h2 = 478, c = 623 and w = 695. The right tiles then start at x 1390 and are 476
    // wide.
    const int a = tela.height() - alturaBarraTarefas - alturaSBar - 64;
    const int h3 = a / 3;
    const int h2 = a / 2;
    const int c = (tela.width() - larguraLateral) / 3;
    const int w = c + 72;
    std::array<QRect, kNumGraficos> r;
    // Two columns of width w hold two rows each; a third column of three narrower tiles starts at
    // 2*w.
    r[int(TGrafico::Cliente)] = QRect(0, 0, w, h2);
    r[int(TGrafico::Cidade)] = QRect(w, 0, w, h2);
    r[int(TGrafico::Produto)] = QRect(0, h2, w, h2);
    r[int(TGrafico::Mes)] = QRect(w, h2, w, h2);
    r[int(TGrafico::VlrTotPed)] = QRect(2 * w, 0, c - 147, h3);
    r[int(TGrafico::QtdeCliComp)] = QRect(2 * w, h3, c - 147, h3);
    r[int(TGrafico::MedCliComp)] = QRect(2 * w, 2 * h3, c - 147, h3);
    return r;
}
