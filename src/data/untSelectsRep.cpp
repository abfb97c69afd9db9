/*
 * Builds the SQL text this program runs against its local tables: configuration, clients and
 * contacts, orders and their lines, stock cells (product, colour and size) and price tables. Every
 * builder lists the statement as one string per line and passes it to Junta, which joins them with
 * spaces. Most statements use named parameters such as :PEDIDO, which the caller binds. Some
 * statements instead take values spliced in as text, either through QuotedStr or as a ready-made
 * list of order numbers. The order-line queries share a column list, a join block and an ordering,
 * and differ only in how they fill PAIT_QTDE and whether they add the XR_ check columns.
 */
#include "data/untSelectsRep.h"

#include "data/UntFuncoes.h"

namespace {

// Starts from an empty string because ListaParaSQL only appends. For example, {"SELECT","X"}
// becomes "SELECT X " with a trailing space.
QString Junta(const QStringList& linhas)
{
    QString r;
    ListaParaSQL(linhas, r);
    return r;
}

// A string of only spaces counts as blank, so the filters below skip it the same as an empty one.
bool Preenchido(const QString& s)
{
    return !s.trimmed().isEmpty();
}

// "MM/DD/YYYY", whatever the machine's locale.
QString DataSQL(const QDate& d)
{
    // An invalid date, such as a default-constructed QDate, gives an empty string, which
    // SqlConsultaPedidos then quotes as it is.
    if (!d.isValid())
        return QString();
    // Each part is zero-padded to a fixed width, so month 3 and day 5 come out as "03/05/"
    // followed by the four-digit year.
    return QStringLiteral("%1/%2/%3")
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

// Size band of a colour/size cell; a cell without one takes the prices of 'UU'.
const char* const kFaixa1 =
    "(TB.PREC_FAIXA_TAM = ( CASE WHEN ((TRIM(P.PAIT_FAIXA_TAM) IS NULL) OR (TRIM(P.PAIT_FAIXA_TAM) = '')) THEN";
// The two halves of the size-band condition are kept as separate list items so that Junta's space
// falls between THEN and 'UU'. The closing parentheses are in kFaixa2, so kFaixa1 must always come
// directly before it.
const char* const kFaixa2 = "'UU' ELSE P.PAIT_FAIXA_TAM  END))";

} // namespace

// Appends to resultado without clearing it first. Every line, including the last, gets a trailing
// space, and an empty list adds nothing.
void ListaParaSQL(const QStringList& lista, QString& resultado)
{
    for (const QString& linha : lista)
        resultado += linha + QLatin1Char(' ');
}

// Has no WHERE clause, so every CONFIG row is returned.
QString SqlConfig()
{
    return Junta({
        "SELECT",
        "CODREP,",
        "NRULTCONFIG,",
        "NRULTALTER,",
        "DTULTSINCRONIZACAO,",
        "HRULTSINCRONIZACAO,",
        "NRLOTE,",
        "NMUSUARIO,",
        "DSSENHA,",
        "DTVALIDADE,",
        "NMREPRESENTANTE,",
        "IDBLOQPEDDTSUP,",
        "IDAVISO,",
        "DSEMAIL,",
        "NRFONE,",
        "IDDIGPRECO,",
        "NRCELULAR,",
        "DTHRESTOQUE,",
        "OBSERVACAO,",
        "DTDEENTREGA,",
        "DTATEENTREGA,",
        "IDDIGCOLECAO",
        "FROM CONFIG",
    });
}

// Binds :USUARIO and returns the stored password of each CONFIG row with that user name.
QString SqlSenha()
{
    return Junta({
        "SELECT",
        "NMUSUARIO,",
        "DSSENHA",
        "FROM CONFIG CF",
        "WHERE NMUSUARIO = :USUARIO",
    });
}

QString SqlEnderecoServidor()
{
    return Junta({
        "SELECT",
        "DSENDERECOSERV,",
        "DSHOSTSERV,",
        "NRPORTASERV",
        "FROM CONFIG CF",
    });
}

QString SqlValoresMinimos()
{
    return Junta({
        "SELECT",
        "VLMINIMO,",
        "VLMINIMOPED,",
        "DTVALIDADE,",
        "IDBLOQPEDDTSUP",
        "FROM CONFIG",
    });
}

QString SqlPeriodoEntrega()
{
    return Junta({
        "SELECT",
        "C.DTDEENTREGA,",
        "C.DTATEENTREGA",
        "FROM CONFIG C",
    });
}

QString SqlQtdeMaxItem()
{
    return Junta({
        "SELECT",
        "QTDEMAXITEM",
        "FROM CONFIG",
    });
}

QString SqlNumeroConfig()
{
    return Junta({
        "SELECT",
        "NUMERO",
        "FROM CONFIG",
    });
}

// Binds :NRLOTE and :CODREP, and stamps the lot number only on the CONFIG row of that code.
QString SqlLoteConfig()
{
    return Junta({
        "UPDATE",
        "CONFIG SET",
        "NRLOTE = :NRLOTE",
        "WHERE",
        "CODREP = :CODREP",
    });
}

// Selects clients whose CLI_IDENVIADO is 'N' or NULL. Any other value, such as 'S' after
// SqlMarcaClienteEnviado, leaves the client out.
QString SqlClientesEnviar()
{
    return Junta({
        "SELECT",
        "CLI_CODI,",
        "CLI_NOME,",
        "CLI_FANT,",
        "CLI_CNPJ,",
        "CLI_IEST,",
        "CLI_TELE,",
        "CLI_MAIL,",
        "CLI_ENDE,",
        "CLI_NEND,",
        "CLI_COMP,",
        "CLI_BAIR,",
        "CLI_TIPO,",
        "CLI_CEP,",
        "CLI_UF,",
        "CLI_DTCA,",
        "CLI_NOMCID,",
        "CLI_OBSERVACAO",
        "FROM CLIENTE",
        "WHERE",
        "(CLI_IDENVIADO = 'N')",
        "OR (CLI_IDENVIADO IS NULL)",
    });
}

// Selects contacts of the same unsent clients as SqlClientesEnviar. A contact whose trimmed CNPJ
// is NULL takes its client's CNPJ through the correlated subquery.
QString SqlContatosEnviar()
{
    return Junta({
        "SELECT",
        "CT.CONT_CCLI,",
        "CT.CONT_ITEM,",
        "CT.CONT_NOME,",
        "CT.CONT_FONE,",
        "CT.CONT_MAIL,",
        "CT.CONT_NASC,",
        "CT.CONT_TIPO,",
        "CT.CONT_TEXT,",
        "CT.CONT_OBS,",
        "CASE WHEN TRIM(CT.CONT_CNPJ) IS NULL THEN",
        "(SELECT CL1.CLI_CNPJ FROM CLIENTE CL1 WHERE CL1.CLI_CODI = CT.CONT_CCLI)",
        "ELSE CT.CONT_CNPJ END CONT_CNPJ",
        "FROM CONTATO_CLI CT",
        "WHERE EXISTS",
        "(SELECT 1 FROM CLIENTE CL WHERE",
        "(CL.CLI_CODI = CT.CONT_CCLI)",
        "AND ((CL.CLI_IDENVIADO = 'N')",
        "OR (CL.CLI_IDENVIADO IS NULL)))",
    });
}

// Sets CLI_IDENVIADO to 'S' and stores :CODCLIEMP. From then on the client and its contacts drop
// out of SqlClientesEnviar and SqlContatosEnviar.
QString SqlMarcaClienteEnviado()
{
    return Junta({
        "UPDATE CLIENTE SET",
        "CLI_IDENVIADO = 'S',",
        "CLI_CODCLIEMP = :CODCLIEMP",
        "WHERE",
        "CLI_CODI = :CODCLI",
    });
}

// Reads every contact of one client, bound through :CODCLI, with the stored CNPJ and no fallback.
QString SqlContatosCliente()
{
    return Junta({
        "SELECT",
        "CT.CONT_CCLI,",
        "CT.CONT_ITEM,",
        "CT.CONT_NOME,",
        "CT.CONT_FONE,",
        "CT.CONT_MAIL,",
        "CT.CONT_NASC,",
        "CT.CONT_TIPO,",
        "CT.CONT_TEXT,",
        "CT.CONT_OBS,",
        "CT.CONT_CNPJ",
        "FROM CONTATO_CLI CT",
        "WHERE",
        "CT.CONT_CCLI = :CODCLI",
    });
}

// Overwrites the quantity of one stock cell, identified by product, colour and size together.
QString SqlAtualizaEstoque()
{
    return Junta({
        "UPDATE PA_ITEN SET PAIT_QTDE = :QTDE",
        "WHERE PAIT_CODI = :CODIGO",
        "AND PAIT_COR = :COR",
        "AND PAIT_TAM = :TAM",
    });
}

// Returns a row only when a company with the bound :EMPRESA key exists, and returns no rows
// otherwise.
QString SqlEmpresaExiste()
{
    return Junta({
        "SELECT 1 FROM  EMPRESA E ",
        "WHERE E.EMP_PAT = :EMPRESA",
    });
}

QString SqlEmpresa()
{
    return Junta({
        "SELECT",
        "EMP_NOME,",
        "EMP_ESTADO,",
        "EMP_CEP,",
        "EMP_TELEFONE,",
        "EMP_BAIRRO,",
        "EMP_NUMERO,",
        "EMP_ENDERECO,",
        "EMP_CIDADE,",
        "EMP_EMAIL,",
        "EMP_LOGO,",
        "EMP_PAT",
        "FROM EMPRESA",
    });
}

// The LEFT JOINs keep the order even when its client, price table or payment condition is missing;
// those columns then come back NULL. STATUS is 'Aberto' while PED_NRLOTE is NULL or 0.
QString SqlPedido()
{
    return Junta({
        "SELECT",
        "P.PED_NUME,",
        "P.PED_CCLI,",
        "P.PED_DTCA,",
        "P.PED_DTEM,",
        "P.PED_DTEN,",
        "P.PED_CONP,",
        "P.PED_PDESC,",
        "P.PED_CIF,",
        "P.PED_OBSE,",
        "P.PED_TABPRE,",
        "P.PED_DTFAT,",
        "P.PED_NRLOTE,",
        "P.PED_DTSINCRONIZACAO,",
        "P.PED_HRSINCRONIZACAO,",
        "E.CLI_NOME AS NOME,",
        "RG.TABP_DESCRICAO AS DESC_TABELA,",
        "CP.COND_DESCRICAO AS DESC_COND,",
        "CP.COND_NRPAR AS NR_PARCELAS,",
        "CP.COND_NRDIA AS NR_DIAS_INTERVALO,",
        "CP.COND_PRAZOINI AS NR_PRAZO_INICIAL,",
        "CP.COND_TAXA AS NR_TAXA,",
        "CP.COND_DESCMAX AS NR_DESCMAX,",
        "CASE WHEN (P.PED_NRLOTE IS NULL) OR (P.PED_NRLOTE = 0) THEN",
        "'Aberto' else 'Transmitido'",
        "END AS STATUS, ",
        "P.PED_CONFIG, ",
        "E.CLI_NOMCID, ",
        "P.PED_IDFECHADO, ",
        "P.PED_TABPRZ",
        "FROM PEDIDO P ",
        "LEFT JOIN CLIENTE E ON (P.PED_CCLI = E.CLI_CODI)",
        "LEFT JOIN TABPRECO RG ON (P.PED_TABPRE = RG.TABP_REGIAO)",
        "LEFT JOIN CONDICAO CP ON (P.PED_CONP = CP.COND_CODCOND)",
        "WHERE P.PED_NUME = :PEDIDO",
    });
}

namespace {

// The item columns both item queries give, up to the stock column.
QStringList ColunasItensPedido()
{
    // "DISTINCT" is a list item of its own so that ColunasItensGravados can remove it by exact
    // match. The last column ends with a comma, so every caller must append at least one more
    // column; each one appends a PAIT_QTDE column.
    return {
        "SELECT",
        "DISTINCT",
        "IT.PEDIT_NUME,",
        "IT.PEDIT_ITEM,",
        "IT.PEDIT_CODI,",
        "IT.PEDIT_QTDE,",
        "IT.PEDIT_COR,",
        "IT.PEDIT_TAM,",
        "IT.PEDIT_PREC,",
        "IT.PEDIT_TIPO,",
        "PR.PROD_DESC,",
        "PI.PAIT_DSCOR,",
        "PR.PROD_COLECAO,",
        "IT.PEDIT_PREC_ORI,",
        "PR.PROD_LINHA,",
        "PR.PROD_DESCLINHA,",
        "IT.PEDIT_DT_ENTREGA,",
        "PI.PAIT_BLOQUEIA_EST,",
    };
}

// LEFT JOINs keep lines whose product or cell no longer exists, with those columns NULL.
// SqlItensPedidoRelido removes the PRODUTO line by its exact text, so that text must stay the same
// in both places.
const QStringList kItensPedidoComCelula = {
    "FROM PED_ITEN IT",
    "LEFT JOIN PRODUTO PR ON PR.PROD_CODI = IT.PEDIT_CODI",
    "LEFT JOIN PA_ITEN PI ON (PI.PAIT_CODI = IT.PEDIT_CODI)",
    "                         AND (PI.PAIT_COR = IT.PEDIT_COR)",
    "                         AND (PI.PAIT_TAM = IT.PEDIT_TAM)",
};

// What the save checks of each line, read with it: the product, the
// product in the order's price table, the cell available; and that table.
const QStringList kVerificacaoItens = {
    "CASE WHEN PR.PROD_CODI IS NULL THEN 0 ELSE 1 END AS XR_PRODUTO,",
    "CASE WHEN EXISTS (SELECT 1 FROM TABPRE_PRODUTO TP WHERE TP.PREC_PRODUTO = IT.PEDIT_CODI",
    "                  AND TP.PREC_TABELA = PD.PED_TABPRE) THEN 1 ELSE 0 END AS XR_NA_TABELA,",
    "CASE WHEN PI.PAIT_IDESGOTADO = 'N' THEN 1 ELSE 0 END AS XR_CELULA,",
    "PD.PED_TABPRE AS XR_TABELA,",
};

// Supplies the PD alias that kVerificacaoItens reads. That check block cannot be used without this
// join.
const QString kPedidoDoItem = QStringLiteral("LEFT JOIN PEDIDO PD ON PD.PED_NUME = IT.PEDIT_NUME");

// Binds :PEDIDO. PAIT_DSCOR comes from the cell join, so a line without a cell sorts with a NULL
// colour description.
const QStringList kItensDoPedidoOrdenados = {
    "WHERE",
    "IT.PEDIT_NUME = :PEDIDO",
    // lines of one product and size whose colours share a description come
    // in the order they were entered, not as the engine's sort leaves them
    "ORDER BY PEDIT_CODI, PAIT_DSCOR, PEDIT_TAM, PEDIT_ITEM ",
};

} // namespace

// PAIT_QTDE is the cell's stock minus the summed quantities of that cell in every other order not
// yet in a lot. The current order is excluded through <> :PEDIDO. For example, a stock of 10 with
// other open lines of 3 and 2 gives 5, and the current order's own lines are not subtracted. A
// missing cell matches no group, so it gives 0 - 0 = 0.
QString SqlItensPedido()
{
    return Junta(ColunasItensPedido() + kVerificacaoItens
                 + QStringList{"(COALESCE(PI.PAIT_QTDE,0) - COALESCE(PED_ITEN_OUTROS.QTDE,0)) AS PAIT_QTDE"}
                 + kItensPedidoComCelula + QStringList{kPedidoDoItem}
                 + QStringList{
                     "LEFT JOIN (SELECT IT2.PEDIT_CODI, IT2.PEDIT_COR, IT2.PEDIT_TAM, SUM(IT2.PEDIT_QTDE) AS QTDE",
                     "           FROM PED_ITEN IT2",
                     "           WHERE IT2.PEDIT_NUME <> :PEDIDO",
                     "           AND EXISTS (SELECT 1",
                     "                       FROM PEDIDO P",
                     "                       WHERE P.PED_NUME = IT2.PEDIT_NUME",
                     "                       AND ((P.PED_NRLOTE = 0) ",
                     "                            OR (P.PED_NRLOTE IS NULL)))",
                     "           GROUP BY IT2.PEDIT_CODI, IT2.PEDIT_COR, IT2.PEDIT_TAM) PED_ITEN_OUTROS ON (PI.PAIT_CODI = PED_ITEN_OUTROS.PEDIT_CODI",
                     "                                                                                      AND PI.PAIT_COR = PED_ITEN_OUTROS.PEDIT_COR",
                     "                                                                                      AND PI.PAIT_TAM = PED_ITEN_OUTROS.PEDIT_TAM)",
                 }
                 + kItensDoPedidoOrdenados);
}

namespace {

// Without DISTINCT: a line joins one product and one cell, each by its key,
// so no row repeats.
QStringList ColunasItensGravados()
{
    QStringList colunas = ColunasItensPedido();
    // removeOne drops only the first item that equals "DISTINCT" exactly.
    colunas.removeOne(QStringLiteral("DISTINCT"));
    return colunas;
}

// A typed NULL keeps a numeric PAIT_QTDE column in the queries that skip the stock calculation, so
// readers of that column still find it.
const QString kEstoqueNulo = QStringLiteral("CAST(NULL AS DOUBLE PRECISION) AS PAIT_QTDE");

} // namespace

// Unlike SqlItensPedido, this query neither joins PEDIDO nor adds the XR_ columns, so its columns
// end at PAIT_QTDE. :PEDIDO is used both in the subtraction and in the WHERE clause.
QString SqlItensPedidoGravado()
{
    // SqlItensPedido's rows. Each cell's stock less the other open orders'
    // lines of that cell is summed through their index instead of grouping
    // every line first.
    return Junta(ColunasItensGravados()
                 + QStringList{
                     "(COALESCE(PI.PAIT_QTDE,0) - COALESCE((SELECT SUM(IT2.PEDIT_QTDE)",
                     "                                      FROM PED_ITEN IT2",
                     "                                      WHERE IT2.PEDIT_CODI = PI.PAIT_CODI",
                     "                                      AND IT2.PEDIT_COR = PI.PAIT_COR",
                     "                                      AND IT2.PEDIT_TAM = PI.PAIT_TAM",
                     "                                      AND IT2.PEDIT_NUME <> :PEDIDO",
                     "                                      AND EXISTS (SELECT 1",
                     "                                                  FROM PEDIDO P",
                     "                                                  WHERE P.PED_NUME = IT2.PEDIT_NUME",
                     "                                                  AND ((P.PED_NRLOTE = 0)",
                     "                                                       OR (P.PED_NRLOTE IS NULL)))),0)) AS PAIT_QTDE",
                 }
                 + kItensPedidoComCelula + kItensDoPedidoOrdenados);
}

// Returns the same lines and joins as SqlItensPedidoGravado, but with a NULL stock and no per-cell
// sum.
QString SqlItensPedidoSemEstoque()
{
    return Junta(ColunasItensGravados() + QStringList{kEstoqueNulo} + kItensPedidoComCelula + kItensDoPedidoOrdenados);
}

// Replaces the four product columns with typed NULLs under the same names and drops the PRODUTO
// join, so the PR alias is no longer referenced anywhere.
QString SqlItensPedidoRelido()
{
    QStringList colunas = ColunasItensGravados();
    const std::pair<const char *, const char *> vazias[] = {
        {"PR.PROD_DESC,", "CAST(NULL AS VARCHAR(100)) AS PROD_DESC,"},
        {"PR.PROD_COLECAO,", "CAST(NULL AS VARCHAR(4)) AS PROD_COLECAO,"},
        {"PR.PROD_LINHA,", "CAST(NULL AS VARCHAR(5)) AS PROD_LINHA,"},
        {"PR.PROD_DESCLINHA,", "CAST(NULL AS VARCHAR(50)) AS PROD_DESCLINHA,"},
    };
    // Each source string must appear exactly in ColunasItensPedido. indexOf returns -1 otherwise,
    // and replace needs a valid index.
    for (const auto &[de, para] : vazias)
        colunas.replace(colunas.indexOf(QLatin1String(de)), QLatin1String(para));
    QStringList semProduto = kItensPedidoComCelula;
    // Works only while this text matches the item in kItensPedidoComCelula character for
    // character; otherwise the PRODUTO join stays in the query.
    semProduto.removeOne(QStringLiteral("LEFT JOIN PRODUTO PR ON PR.PROD_CODI = IT.PEDIT_CODI"));
    return Junta(colunas + QStringList{kEstoqueNulo} + semProduto
                 + kItensDoPedidoOrdenados);
}

// Binds :CONDICAO and returns the number of instalments of that payment condition.
QString SqlParcelasCondicao()
{
    return Junta({
        "SELECT",
        "COND_NRPAR",
        "FROM CONDICAO WHERE COND_CODCOND = :CONDICAO",
    });
}

QString SqlTipoCliente()
{
    return Junta({
        "SELECT",
        "CLI_TIPO,",
        "CLI_CNPJ",
        "FROM CLIENTE",
        "WHERE",
        "CLI_CODI = :CODIGO",
    });
}

QString SqlPrazos()
{
    return Junta({
        "SELECT",
        "TABP_PRAZO",
        "FROM TABPRZ",
    });
}

// Returns a row only for a region whose minimum value is above 0. A region with a minimum of 0
// yields no row at all.
QString SqlValorMinimoRegiao()
{
    return Junta({
        "SELECT",
        "TABP.TABP_REGIAO,",
        "TABP.TABP_VLRMINIMO",
        "FROM TABPRECO TABP",
        "WHERE TABP.TABP_VLRMINIMO > 0",
        "AND TABP.TABP_REGIAO = :REGIAO",
    });
}

// Sizes come in PAIT_POS_TAM order, and DISTINCT collapses the repeats across colours.
QString SqlTamanhosProduto()
{
    return Junta({
        "SELECT",
        "DISTINCT P.PAIT_TAM AS TAM",
        "FROM PA_ITEN P",
        "WHERE P.PAIT_CODI = :PRODUTO",
        "ORDER BY P.PAIT_POS_TAM, P.PAIT_TAM",
    });
}

// Returns the header columns of one order bound by :PEDIDO, without any joined names.
QString SqlCopiaPedido()
{
    return Junta({
        "SELECT",
        "P.PED_NUME,",
        "P.PED_CCLI,",
        "P.PED_DTCA,",
        "P.PED_DTEM,",
        "P.PED_DTEN,",
        "P.PED_CONP,",
        "P.PED_PDESC,",
        "P.PED_CIF,",
        "P.PED_OBSE,",
        "P.PED_TABPRE,",
        "P.PED_DTFAT,",
        "P.PED_CONFIG,",
        "P.PED_TABPRZ,",
        "P.PED_IDFECHADO",
        "FROM PEDIDO P ",
        "WHERE P.PED_NUME = :PEDIDO",
    });
}

// The delivery date comes from the product's current PROD_DT_ENTREGA, not from the date stored on
// the line, but keeps the name PEDIT_DT_ENTREGA.
QString SqlCopiaItens()
{
    return Junta({
        "SELECT",
        "IT.PEDIT_NUME,",
        "IT.PEDIT_ITEM,",
        "IT.PEDIT_CODI,",
        "IT.PEDIT_QTDE,",
        "IT.PEDIT_COR,",
        "IT.PEDIT_TAM,",
        "IT.PEDIT_PREC,",
        "IT.PEDIT_PREC_ORI,",
        "IT.PEDIT_TIPO,",
        "PROD.PROD_DT_ENTREGA AS PEDIT_DT_ENTREGA",
        "FROM PED_ITEN IT",
        "LEFT JOIN PRODUTO PROD ON (IT.PEDIT_CODI = PROD.PROD_CODI)",
        "WHERE",
        "IT.PEDIT_NUME = :PEDIDO",
    });
}

// Builds the expression text only. For example, ("Q","P") gives "CAST(Q*P AS NUMERIC(18,2))", so
// each line is rounded before it is summed.
QString SqlValorLinha(const QString& pQtde, const QString& pPreco)
{
    return "CAST(" + pQtde + "*" + pPreco + " AS NUMERIC(18,2))";
}

// ("V","D") gives "CAST(((V*0.01)*D) AS NUMERIC(18,2))". With V of 200 and D of 5 this is 10.00,
// which callers subtract from V.
QString SqlDescontoPedido(const QString& pValor, const QString& pDesconto)
{
    return "CAST(((" + pValor + "*0.01)*" + pDesconto + ") AS NUMERIC(18,2))";
}

// Lists closed orders ('S') that are not yet in a lot and were created between :DTINI and :DTFIM.
// The INNER JOIN leaves out orders without a matching client. VLRTOTAL uses the original prices,
// while VLRLIQ uses the sale prices less the header discount: lines of 2×50 and 1×100 with a 5%
// discount give 200 - 10 = 190. An order with no lines gets NULL totals.
QString SqlPedidosEnviar(bool pUmCliente)
{
    QStringList l{
        "SELECT",
        "'N' AS IDSELECIONADO,",
        "PD.PED_NUME,",
        "PD.PED_DTCA,",
        "PD.PED_CCLI,",
        "CL.CLI_CNPJ,",
        "CL.CLI_NOME,",
        "ITENS.QTDTOTAL,",
        "ITENS.VLRTOTAL,",
        "PD.PED_MD5,",
        "CASE WHEN (PD.PED_PDESC) > 0 THEN ITENS.VLRLIQ-" + SqlDescontoPedido("ITENS.VLRLIQ", "PD.PED_PDESC") +
            " ELSE",
        "ITENS.VLRLIQ END AS VLRLIQ",
        "FROM PEDIDO PD",
        "INNER JOIN CLIENTE CL ON (CL.CLI_CODI = PD.PED_CCLI)",
        "LEFT JOIN (SELECT PEDIT_NUME, SUM(COALESCE(PEDIT_QTDE,0)) AS QTDTOTAL,",
        " SUM(COALESCE(PEDIT_QTDE*PEDIT_PREC_ORI,0)) AS VLRTOTAL, SUM(" + SqlValorLinha("PEDIT_QTDE", "PEDIT_PREC") +
            ") AS VLRLIQ",
        "FROM PED_ITEN GROUP BY PEDIT_NUME) ITENS",
        " ON (ITENS.PEDIT_NUME = PD.PED_NUME)",
        "WHERE",
        "((PD.PED_NRLOTE = 0) or (PD.PED_NRLOTE IS NULL))",
        "AND (PD.PED_DTCA BETWEEN :DTINI AND :DTFIM)",
        "AND (PD.PED_IDFECHADO = 'S')",
    };
    // The :CLIENTE placeholder exists only when pUmCliente is true, so the caller must bind it
    // only in that case.
    if (pUmCliente)
        l << "AND (PD.PED_CCLI = :CLIENTE)";
    l << "ORDER BY PD.PED_DTCA, PD.PED_NUME";
    return Junta(l);
}

// pListaPedidos is pasted verbatim into IN (...), so it must be a non-empty, comma-separated list
// of order numbers written as SQL text.
QString SqlItensEnviar(const QString& pListaPedidos)
{
    return Junta({
        "SELECT",
        "PEDIT_NUME,",
        "PEDIT_ITEM,",
        "PEDIT_CODI,",
        "PEDIT_QTDE,",
        "PEDIT_COR,",
        "PEDIT_TAM,",
        "PEDIT_PREC,",
        "PEDIT_TIPO,",
        "PEDIT_PREC_ORI,",
        "PEDIT_DT_ENTREGA",
        "FROM PED_ITEN",
        "WHERE",
        "PEDIT_NUME IN (" + pListaPedidos + ")",
    });
}

// CC_CNPJ strips '.', '-', '/' and spaces from the client's CNPJ. The LEFT JOIN keeps orders
// without a client, with CC_CNPJ NULL.
QString SqlPedidosEnvio(const QString& pListaPedidos)
{
    return Junta({
        "SELECT",
        "PED_NUME,",
        "PED_CCLI,",
        "PED_DTCA,",
        "PED_DTEM,",
        "PED_DTEN,",
        "PED_CONP,",
        "PED_PDESC,",
        "PED_CIF,",
        "PED_OBSE,",
        "PED_TABPRE,",
        "PED_DTFAT,",
        "PED_CONFIG,",
        "PED_TABPRZ,",
        "REPLACE(REPLACE(REPLACE(REPLACE(CLI_CNPJ,'.',''),'-',''),'/',''),' ','')  AS CC_CNPJ",
        "FROM PEDIDO",
        "LEFT JOIN CLIENTE ON (CLI_CODI = PED_CCLI)",
        "WHERE",
        "PED_NUME IN (" + pListaPedidos + ")",
    });
}

// Stamps the lot and the sync date and time on the listed orders. After this they fail the lot
// filters of SqlPedidosEnviar and show as 'Transmitido'.
QString SqlLotePedidos(const QString& pListaPedidos)
{
    return Junta({
        "UPDATE",
        "PEDIDO SET",
        "PED_NRLOTE = :NRLOTE,",
        "PED_DTSINCRONIZACAO = :DATA,",
        "PED_HRSINCRONIZACAO = :HORA",
        "WHERE",
        "PED_NUME IN (" + pListaPedidos + ")",
    });
}

// Returns one row per order line, with the header and client columns repeated on each. An order
// without lines still gives one row, with its PEDIT_ columns NULL.
QString SqlPedidosCarga(const QString& pListaPedidos)
{
    return Junta({
        "SELECT",
        "PED_NUME,",
        "PED_CCLI,",
        "PED_DTCA,",
        "PED_DTEM,",
        "PED_DTEN,",
        "PED_CONP,",
        "PED_PDESC,",
        "PED_CIF,",
        "PED_OBSE,",
        "PED_TABPRE,",
        "PED_DTFAT,",
        "PED_CONFIG,",
        "PED_TABPRZ,",
        "PED_MD5,",
        "REPLACE(REPLACE(REPLACE(REPLACE(CLI_CNPJ,'.',''),'-',''),'/',''),' ','')  AS PED_CC_CNPJ,",
        "PEDIT_NUME,",
        "PEDIT_ITEM,",
        "PEDIT_CODI,",
        "PEDIT_QTDE,",
        "PEDIT_COR,",
        "PEDIT_TAM,",
        "PEDIT_PREC,",
        "PEDIT_TIPO,",
        "PEDIT_PREC_ORI,",
        "PEDIT_DT_ENTREGA,",
        "CLI_CODI,",
        "CLI_NOME,",
        "CLI_FANT,",
        "CLI_CNPJ,",
        "CLI_IEST,",
        "CLI_TELE,",
        "CLI_MAIL,",
        "CLI_ENDE,",
        "CLI_NEND,",
        "CLI_COMP,",
        "CLI_BAIR,",
        "CLI_TIPO,",
        "CLI_CEP,",
        "CLI_UF,",
        "CLI_DTCA,",
        "CLI_NOMCID,",
        "CLI_OBSERVACAO",
        "FROM PEDIDO",
        "LEFT JOIN PED_ITEN ON (PEDIT_NUME = PED_NUME)",
        "LEFT JOIN CLIENTE  ON (CLI_CODI   = PED_CCLI)",
        "WHERE",
        "PED_NUME IN (" + pListaPedidos + ")",
    });
}

// pAtualiza picks UPDATE, matched by EMP_PAT, or INSERT. Both forms use the same named parameters,
// so the caller binds them the same way.
QString SqlGravaEmpresa(bool pAtualiza)
{
    if (pAtualiza)
        return Junta({
            "UPDATE EMPRESA SET",
            "EMP_NOME     = :EMP_NOME,",
            "EMP_ESTADO   = :EMP_ESTADO,",
            "EMP_CEP      = :EMP_CEP,",
            "EMP_TELEFONE = :EMP_TELEFONE,",
            "EMP_BAIRRO   = :EMP_BAIRRO,",
            "EMP_NUMERO   = :EMP_NUMERO,",
            "EMP_ENDERECO = :EMP_ENDERECO,",
            "EMP_CIDADE   = :EMP_CIDADE,",
            "EMP_EMAIL    = :EMP_EMAIL,",
            "EMP_LOGO     = :EMP_LOGO",
            "WHERE EMP_PAT = :EMP_PAT",
        });
    return Junta({
        "INSERT INTO EMPRESA (",
        "EMP_PAT ,EMP_NOME, EMP_ENDERECO, EMP_BAIRRO, EMP_CIDADE, EMP_ESTADO, EMP_TELEFONE, EMP_EMAIL, EMP_LOGO,",
        "EMP_NUMERO, EMP_CEP) VALUES (",
        ":EMP_PAT ,:EMP_NOME, :EMP_ENDERECO, :EMP_BAIRRO, :EMP_CIDADE, :EMP_ESTADO,",
        ":EMP_TELEFONE, :EMP_EMAIL, :EMP_LOGO, :EMP_NUMERO, :EMP_CEP)",
    });
}

// The filter values are spliced in as quoted literals rather than bound. The date range is always
// applied, while every other filter is added only when its value is not blank. STATUS
// distinguishes 'Transmitido' (in a lot) from 'Fechado' or 'Aberto'. VLRTOT falls back to VLRLIQ
// when the total at original prices is 0.
QString SqlConsultaPedidos(const QString& pCodCliente, const QString& pTabela,
                           const QString& pNumero, const QString& pCnpj, const QString& pCidade,
                           bool pSoNaoEnviados, const QDate& pDataDe, const QDate& pDataAte,
                           bool pCrescente)
{
    QStringList l{
        "SELECT",
        "P.PED_NUME AS NUMERO,",
        "P.PED_CCLI AS CODIGO_CLI,",
        "E.CLI_NOME AS NOME,",
        "P.PED_DTEM AS EMISSAO,",
        "P.PED_DTEN AS ENTREGA,",
        "P.PED_DTFAT AS FATURAMENTO,",
        "P.PED_TABPRE AS COD_TABELA,",
        "RG.TABP_DESCRICAO AS DESC_TABELA,",
        "P.PED_NRLOTE AS LOTE,",
        "P.PED_DTSINCRONIZACAO AS SINCRONIZACAO,",
        "CASE WHEN (P.PED_NRLOTE IS NULL) OR (P.PED_NRLOTE = 0) THEN ",
        "CASE WHEN (P.PED_IDFECHADO = 'S') THEN 'Fechado'",
        " else 'Aberto'end  else 'Transmitido'",
        " END AS STATUS, ",
        "ITENS.QTDTOT AS QTDTOT,",
        "P.PED_PDESC AS PDESC,",
        "CASE WHEN (P.PED_PDESC) > 0 THEN ITENS.VLRLIQ-" + SqlDescontoPedido("ITENS.VLRLIQ", "P.PED_PDESC") +
            " ELSE",
        "ITENS.VLRLIQ END AS VLRLIQ,",
        "P.PED_CCLI || ' - '|| E.CLI_NOME AS NOMECOMPLETO,",
        "CASE WHEN (ITENS.VLRTOT) = 0 THEN ITENS.VLRLIQ ELSE ITENS.VLRTOT END AS VLRTOT ",
        "FROM PEDIDO P ",
        "LEFT JOIN CLIENTE E ON (P.PED_CCLI = E.CLI_CODI)",
        "LEFT JOIN TABPRECO RG ON (P.PED_TABPRE = RG.TABP_REGIAO)",
        "LEFT JOIN (SELECT PI.PEDIT_NUME, SUM(PI.PEDIT_QTDE) AS QtdTot,",
        "SUM((PI.PEDIT_QTDE*PI.PEDIT_PREC_ORI)) AS VlrTot, SUM(" + SqlValorLinha("PI.PEDIT_QTDE", "PI.PEDIT_PREC") +
            ") AS VLRLIQ from",
        "PED_ITEN PI GROUP BY PI.PEDIT_NUME) Itens on (ITENS.PEDIT_NUME = P.PED_NUME)",
        "WHERE P.PED_DTEM >= " + QuotedStr(DataSQL(pDataDe)),
        "AND P.PED_DTEM <= " + QuotedStr(DataSQL(pDataAte)),
    };
    if (Preenchido(pCodCliente))
        l << "AND P.PED_CCLI = " + QuotedStr(pCodCliente);
    if (Preenchido(pTabela))
        l << "AND P.PED_TABPRE = " + QuotedStr(pTabela);
    if (Preenchido(pNumero))
        l << "AND P.PED_NUME = " + QuotedStr(pNumero);
    // Matches the city text anywhere inside CLI_NOMCID.
    if (Preenchido(pCidade))
        l << "AND E.CLI_NOMCID LIKE " + QuotedStr("%" + pCidade + "%");
    if (Preenchido(pCnpj)) {
        QString digitos = pCnpj;
        // Strips the same four characters that the SQL REPLACE chain strips from the stored CNPJ,
        // so "1.2/3-4" is searched as "1234" anywhere within it.
        for (const char* c : {".", "-", "/", " "})
            digitos.remove(QLatin1String(c));
        l << "AND REPLACE(REPLACE(REPLACE(REPLACE(E.CLI_CNPJ,'.',''),'-',''),'/',''),' ','')  LIKE " +
                 QuotedStr("%" + digitos + "%");
    }
    if (pSoNaoEnviados)
        l << "AND ((P.PED_NRLOTE = 0) OR (P.PED_NRLOTE IS NULL))";
    // Sorts by order number, ascending only when pCrescente is true.
    l << (pCrescente ? "ORDER BY PED_NUME" : "ORDER BY PED_NUME DESC");
    return Junta(l);
}

// IDSITUACAO is a constant chosen by pFechado, not a value read from the order. CLI_SITUACAO maps
// 'S' and 'T', and treats every other value, including NULL, as not transmitted.
QString SqlPedidoImpressao(bool pFechado)
{
    return Junta({
        "SELECT DISTINCT",
        "PD.PED_NUME,",
        "PD.PED_CCLI,",
        "PD.PED_DTEM,",
        "PD.PED_DTEN,",
        "PD.PED_CONP,",
        "PD.PED_PDESC,",
        "PD.PED_CIF,",
        "PD.PED_OBSE,",
        "PD.PED_TABPRE,",
        "PD.PED_NRLOTE,",
        "PD.PED_DTSINCRONIZACAO,",
        "CL.CLI_NOME,",
        "CL.CLI_CNPJ,",
        "CL.CLI_IEST,",
        "CL.CLI_TELE,",
        "CL.CLI_MAIL,",
        "CL.CLI_ENDE,",
        "CL.CLI_NEND,",
        "CL.CLI_COMP,",
        "CL.CLI_BAIR,",
        "CL.CLI_CEP,",
        "CL.CLI_UF,",
        "CL.CLI_NOMCID,",
        "CASE CL.CLI_IDENVIADO ",
        "WHEN 'S' THEN 'TRANSMITIDO'",
        "WHEN 'T' THEN 'NÃO TRANSMITIR'",
        "ELSE 'NÃO TRANSMITIDO' END AS CLI_SITUACAO,",
        "CL.CLI_CODCLIEMP,",
        "CD.COND_DESCRICAO,",
        pFechado ? "'F'AS IDSITUACAO" : "'A'AS IDSITUACAO",
        "FROM PEDIDO PD",
        "LEFT JOIN CLIENTE CL ON CL.CLI_CODI = PD.PED_CCLI",
        "LEFT JOIN CONDICAO CD ON CD.COND_CODCOND = PD.PED_CONP",
        "WHERE",
        "PD.PED_NUME = :PEDIDO",
    });
}

// The query has two shapes. With pUmaCelula, it returns the one cell given by :COR and :TAM, with
// no price and no :TABELA. Without it, it returns every cell of the product, priced from :TABELA
// by size band (0 when no price row matches), limited to colours with at least one cell whose
// PAIT_IDESGOTADO is 'N', and labelled as "colour - description".
QString SqlCorTamanhoPreco(bool pUmaCelula)
{
    QStringList l{
        "SELECT",
        "DISTINCT P.PAIT_COR AS COR,",
        pUmaCelula ? "P.PAIT_DSCOR AS DSCOR, " : "TRIM(P.PAIT_COR) || ' - ' || P.PAIT_DSCOR AS DSCOR, ",
        "P.PAIT_TAM AS TAM, ",
    };
    if (!pUmaCelula)
        l << "CASE WHEN (TB.PREC_PRECO IS NULL) THEN 0 ELSE TB.PREC_PRECO END AS PRECO,";
    l << "P.PAIT_IDESGOTADO AS ESGOTADO "
      << "FROM PA_ITEN P";
    if (!pUmaCelula)
        l << "LEFT JOIN TABPRE_PRODUTO TB ON (TB.PREC_PRODUTO = P.PAIT_CODI) AND" << kFaixa1
          << QString(kFaixa2) + " AND (TB.PREC_TABELA = :TABELA)";
    l << "WHERE P.PAIT_CODI = :PRODUTO";
    if (pUmaCelula)
        l << "AND P.PAIT_COR = :COR"
          << "AND P.PAIT_TAM = :TAM";
    else
        l << "AND EXISTS (SELECT DISTINCT 1 FROM PA_ITEN P1 WHERE P1.PAIT_CODI = P.PAIT_CODI"
          << "AND P1.PAIT_COR = P.PAIT_COR AND P1.PAIT_IDESGOTADO = 'N')"
          << "ORDER BY P.PAIT_COR";
    return Junta(l);
}

namespace {

// The INNER JOIN leaves out sizes that have no price row in :TABELA for their band. The table
// condition is kept as the last item so that SqlPrecoTamanho can append a size filter after it.
QStringList LinhasPrecosTamanhos()
{
    return {
        "SELECT",
        "DISTINCT P.PAIT_TAM AS TAM,",
        "TB.PREC_QTDMAXIMA AS QTDMAXIMA,",
        "TB.PREC_PRECO AS PRECO",
        "FROM PA_ITEN P",
        "INNER JOIN TABPRE_PRODUTO TB ON (TB.PREC_PRODUTO = P.PAIT_CODI) AND",
        kFaixa1,
        kFaixa2,
        "WHERE P.PAIT_CODI = :PRODUTO ",
        "AND TB.PREC_TABELA = :TABELA",
    };
}

} // namespace

QString SqlPrecosTamanhos()
{
    return Junta(LinhasPrecosTamanhos());
}

QString SqlPrecoTamanho()
{
    return Junta(LinhasPrecosTamanhos() << "AND P.PAIT_TAM = :TAM");
}

// The correlated subquery keeps only products priced in pTabela, which is always spliced in, even
// when blank. The product filter is added only when a code is given.
QString SqlProdutoTabela(const QString& pCodProduto, const QString& pTabela)
{
    QStringList l{
        "SELECT ",
        "PROD_CODI,",
        "PROD_DESC,",
        "PROD_UNID,",
        "PROD_PESO,",
        "PROD_COLECAO,",
        "PROD_LINHA,",
        "PROD_DESCLINHA,",
        "PROD_DT_ENTREGA",
        "FROM PRODUTO PR",
        "WHERE",
        "PR.PROD_CODI = ",
        "(SELECT DISTINCT TP.PREC_PRODUTO FROM TABPRE_PRODUTO TP",
        " WHERE TP.PREC_PRODUTO = PR.PROD_CODI ",
        " AND TP.PREC_TABELA = " + QuotedStr(pTabela) + ")",
    };
    if (Preenchido(pCodProduto))
        l << "AND PROD_CODI = " + QuotedStr(pCodProduto);
    return Junta(l);
}

// Lists distinct colours from cells whose PAIT_IDESGOTADO is 'N'. Each filter applies only when
// its value is not blank, so with neither given it covers every product.
QString SqlCoresDisponiveis(const QString& pCodProduto, const QString& pCor)
{
    QStringList l{
        "SELECT DISTINCT PAIT_CODI, PAIT_COR, PAIT_DSCOR ",
        "FROM PA_ITEN",
        "WHERE PAIT_IDESGOTADO = 'N'",
    };
    if (Preenchido(pCodProduto))
        l << "AND PAIT_CODI = " + QuotedStr(pCodProduto);
    if (Preenchido(pCor))
        l << "AND PAIT_COR = " + QuotedStr(pCor);
    return Junta(l);
}
