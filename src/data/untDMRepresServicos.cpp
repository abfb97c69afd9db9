/*
 * Service methods of the local-database module: reads and writes of CONFIG, orders and customers,
 * stock and price-tier look-ups. Reads made through PreparaRascunho share the scratch query
 * XRQConfig, so each one replaces what the previous one left open. Writes end with CommitRetaining
 * on XRTransaction, and the multi-statement writes run inside a SavepointGuard that is released
 * only after every statement succeeds. Tier look-ups build their SQL once, translate it for the
 * current driver, cache it per driver and run it through the engine's prepared statements, either
 * one key at a time or eight keys in one UNION ALL statement.
 */
#include "data/untDMRepres.h"
#include "data/XRQuery.h"
#include "data/XRTraduzSQL.h"
#include "platform/fb/FbApi.h"

#include <QRegularExpression>

#include "data/UntFuncoes.h"
#include "data/untSelectsRep.h"
#include "platform/Cp1252.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"

namespace {


// Invalid dates and times would reach the engine as garbage; they go as NULL.
QVariant dataOuNulo(const QDateTime &dt) { return dt.isValid() ? QVariant(dt.date()) : QVariant(); }
// The time part only, for the HRULT-style time columns; dataOuNulo sends the date part of the same
// kind of value.
QVariant horaOuNulo(const QDateTime &dt) { return dt.isValid() ? QVariant(dt.time()) : QVariant(); }

// Removes the same four characters that LeClienteCNPJ's nested REPLACE strips from the stored
// column, so both sides compare bare digits: "12.345.678/0001-90" becomes "12345678000190".
QString semPontuacao(QString cnpj)
{
    for (const char c : {' ', '.', '/', '-'})
        cnpj.remove(QLatin1Char(c));
    return cnpj;
}

// The tier TP of cell P's size band (UU when blank), as a condition that
// follows another.
QStringList linhasBandaDaCelula()
{
    // TRIM(x) IS NULL only holds for a NULL band, so the second line covers a band of spaces. The
    // first line opens with AND, so callers place these lines after the join's ON condition or
    // another WHERE term.
    return {QStringLiteral("AND (TP.PREC_FAIXA_TAM = (CASE WHEN ((TRIM(P.PAIT_FAIXA_TAM) IS NULL)"),
            QStringLiteral("OR  (TRIM(P.PAIT_FAIXA_TAM) = ") + QuotedStr(QString()) + QStringLiteral(")) THEN"),
            QuotedStr(QStringLiteral("UU")) + QStringLiteral(" ELSE P.PAIT_FAIXA_TAM END))")};
}

// The tiers of the size band of the product's cells for the size (UU when
// blank), smallest covering tier first.
QStringList linhasPrecoFaixa(const QString &colunas, const QString &ordem)
{
    // The band lines land right after the INNER JOIN line and extend its ON condition.
    // PREC_QTDMAXIMA >= :QTD keeps only tiers whose ceiling holds the quantity, and callers order
    // by PREC_QTDMAXIMA first so the smallest covering tier is the first row.
    return QStringList{QStringLiteral("SELECT DISTINCT"), colunas, QStringLiteral("FROM PA_ITEN P "),
                       QStringLiteral("INNER JOIN TABPRE_PRODUTO TP ON (TP.PREC_PRODUTO = P.PAIT_CODI)")} +
           linhasBandaDaCelula() +
           QStringList{QStringLiteral("WHERE P.PAIT_CODI = :PRODUTO"), QStringLiteral("AND TP.PREC_TABELA = :TABELA"),
                       QStringLiteral("AND P.PAIT_TAM = :TAM"), QStringLiteral("AND TP.PREC_QTDMAXIMA >= :QTD"),
                       QStringLiteral("ORDER BY ") + ordem};
}

} // namespace

// With no ORDER BY, when CONFIG holds several rows the code read is whichever row the engine
// returns first.
QString TDMRepres::BuscaCodRep()
{
    PreparaRascunho({QStringLiteral("SELECT CODREP FROM CONFIG")});
    XRQConfig->Open();
    if (XRQConfig->isEmpty())
        return QStringLiteral("-999");
    XRQConfig->first();
    return XRQConfig->fieldByName(QStringLiteral("CODREP"))->asString();
}

// 0 stands for both a missing CONFIG row and a stored 0.
int TDMRepres::BuscaNrRefer()
{
    PreparaRascunho({QStringLiteral("SELECT NRREFER FROM CONFIG ")});
    XRQConfig->Open();
    if (XRQConfig->isEmpty())
        return 0;
    XRQConfig->first();
    return XRQConfig->fieldByName(QStringLiteral("NRREFER"))->asInteger();
}

// The column list grows with the versions: iVersaoServidor above 1 adds the delivery window, above
// 3 the item quantity cap, and iVersaoRepres above 2032 adds IDDIGCOLECAO. Server 2 with client
// 2033 therefore writes the delivery dates and the collection flag but not QTDEMAXITEM.
bool TDMRepres::AtualizaConfig(int iVersaoServidor, int iVersaoRepres)
{
    bool resultado = true;
    TXRQuery q;
    q.SetDatabase(XRDtRepres);
    QStringList linhas = {QStringLiteral("UPDATE CONFIG SET"),
                          QStringLiteral("NRULTCONFIG = :CODIGO,"),
                          QStringLiteral("DTULTSINCRONIZACAO = :DATA,"),
                          QStringLiteral("HRULTSINCRONIZACAO = :HORA,"),
                          QStringLiteral("VLMINIMO = :VLMINIMO,"),
                          QStringLiteral("VLMINIMOPED = :VLMINIMOPED,"),
                          QStringLiteral("DTVALIDADE = :DTVALIDADE,"),
                          QStringLiteral("NRREFER = :NRREFER,"),
                          QStringLiteral("NMREPRESENTANTE = :NMREPRESENTANTE,"),
                          QStringLiteral("IDDIGPRECO = :IDDIGPRECO,"),
                          QStringLiteral("IDCLIEMAILOBR = :IDCLIEMAILOBR,"),
                          QStringLiteral("IDRELESTOQUE = :IDRELESTOQUE,"),
                          QStringLiteral("IDIMGPRODUTO = :IDIMGPRODUTO,"),
                          QStringLiteral("IDBLOQPEDDTSUP = :IDBLOQPEDDTSUP,"),
                          QStringLiteral("OBSERVACAO = :OBSERVACAO")};
    // The base list ends at OBSERVACAO with no comma, so every optional group starts with its own
    // comma.
    if (iVersaoServidor > 1)
        linhas << QStringLiteral(",DTDEENTREGA = :DTDEENTREGA,") << QStringLiteral("DTATEENTREGA = :DTATEENTREGA");
    if (iVersaoRepres > 2032)
        linhas << QStringLiteral(",IDDIGCOLECAO = :IDDIGCOLECAO");
    if (iVersaoServidor > 3)
        linhas << QStringLiteral(",QTDEMAXITEM = :QTDEMAXITEM");
    linhas << QStringLiteral("WHERE CODREP = :CODREP");

    try {
        for (const QString &l : linhas)
            q.SQL().Add(l);
        q.ParamByName(QStringLiteral("CODIGO"))->SetAsInteger(iConfig);
        // Each date is sent as its date part only; an invalid QDateTime goes as NULL.
        q.ParamByName(QStringLiteral("DATA"))->Value = dataOuNulo(dData);
        q.ParamByName(QStringLiteral("HORA"))->Value = horaOuNulo(hHora);
        q.ParamByName(QStringLiteral("DTVALIDADE"))->Value = dataOuNulo(dDtValidade);
        q.ParamByName(QStringLiteral("VLMINIMO"))->SetAsFloat(eVlrMinimo);
        q.ParamByName(QStringLiteral("VLMINIMOPED"))->SetAsFloat(eVlrMinimoPed);
        q.ParamByName(QStringLiteral("NMREPRESENTANTE"))->SetAsString(sNmRep);
        q.ParamByName(QStringLiteral("IDBLOQPEDDTSUP"))->SetAsString(sIdBloq);
        q.ParamByName(QStringLiteral("NRREFER"))->SetAsInteger(iNrRefer);
        q.ParamByName(QStringLiteral("IDDIGPRECO"))->SetAsString(sIdDigPreco);
        q.ParamByName(QStringLiteral("IDCLIEMAILOBR"))->SetAsString(sIdCliEmailObr);
        q.ParamByName(QStringLiteral("IDRELESTOQUE"))->SetAsString(sIdRelEstoque);
        q.ParamByName(QStringLiteral("IDIMGPRODUTO"))->SetAsString(sIdImgProduto);
        // character set NONE: the text is kept in the program's 8-bit code page
        q.ParamByName(QStringLiteral("OBSERVACAO"))->SetAsBlob(toCp1252(sObservacao));
        // These tests repeat the ones that built the SQL, so a parameter is only looked up when
        // its placeholder is in the text.
        if (iVersaoServidor > 1) {
            q.ParamByName(QStringLiteral("DTDEENTREGA"))->Value = dataOuNulo(dDtDeEntrega);
            q.ParamByName(QStringLiteral("DTATEENTREGA"))->Value = dataOuNulo(dDtAteEntrega);
        }
        if (iVersaoRepres > 2032)
            q.ParamByName(QStringLiteral("IDDIGCOLECAO"))->SetAsString(sIdDigColecao);
        if (iVersaoServidor > 3)
            q.ParamByName(QStringLiteral("QTDEMAXITEM"))->SetAsFloat(eQtdeMaxItem);
        q.ParamByName(QStringLiteral("CODREP"))->SetAsString(sCodRep);
        q.ExecSQL();
    } catch (const std::exception &e) {
        // A failed first update is shown but does not stop the method: the e-mail and phone step
        // still runs and the transaction is still committed.
        dialogs().showMessage(MensagemExcecao(e));
        resultado = false;
    }

    // E-mail and phone go in a second statement and only when non-blank, so blank values keep what
    // is stored. That statement has no WHERE clause and so applies to every CONFIG row, not only
    // CODREP's.
    const bool temEmail = !sDsEmail.trimmed().isEmpty();
    const bool temFone = !sNrFone.trimmed().isEmpty();
    if (!temEmail && !temFone) {
        XRTransaction->CommitRetaining();
        return resultado;
    }
    try {
        q.SQL().Clear();
        q.SQL().Add(QStringLiteral("UPDATE CONFIG SET"));
        if (temEmail)
            q.SQL().Add(QStringLiteral("DSEMAIL = ") + QuotedStr(sDsEmail) + (temFone ? QStringLiteral(",") : QString()));
        if (temFone)
            q.SQL().Add(QStringLiteral("NRFONE = ") + QuotedStr(sNrFone));
        q.ExecSQL();
    } catch (const std::exception &e) {
        dialogs().showMessage(MensagemExcecao(e));
        resultado = false;
    }
    XRTransaction->CommitRetaining();
    return resultado;
}

// Unlike AtualizaConfig there is no catch: a failing ExecSQL propagates to the caller, and the
// commit is not reached.
void TDMRepres::SetCargaInvalida(const QString &sCodRep)
{
    TXRQuery q;
    q.SetDatabase(XRDtRepres);
    q.SQL().Add(QStringLiteral("UPDATE CONFIG SET"));
    q.SQL().Add(QStringLiteral("NRULTCONFIG = :CODIGO"));
    q.SQL().Add(QStringLiteral("WHERE CODREP = :CODREP"));
    q.ParamByName(QStringLiteral("CODIGO"))->SetAsInteger(-1);
    q.ParamByName(QStringLiteral("CODREP"))->SetAsString(sCodRep);
    q.ExecSQL();
    XRTransaction->CommitRetaining();
}

bool TDMRepres::AtualizaLote(const QString &pCodRep, int pNrLote, const QString &pPedidos, const QDateTime &pData,
                             const QDateTime &pHora)
{
    try {
        // each number re-quoted, so the list can only ever be a list of values
        QStringList numeros;
        // ValoresDaListaSQL splits pPredidos into bare values; QuotedStr then re-escapes each one
        // before the list is spliced into SqlLotePedidos' text.
        for (const QString &n : ValoresDaListaSQL(pPedidos))
            numeros << QuotedStr(n);

        TXRQuery pedidos;
        pedidos.SetDatabase(XRDtRepres);
        pedidos.SQL().SetText(SqlLotePedidos(numeros.join(QLatin1Char(','))));
        pedidos.ParamByName(QStringLiteral("DATA"))->Value = dataOuNulo(pData);
        pedidos.ParamByName(QStringLiteral("HORA"))->Value = horaOuNulo(pHora);
        pedidos.ParamByName(QStringLiteral("NRLOTE"))->SetAsInteger(pNrLote);

        // Both statements get their text and parameters before the savepoint opens, so a setup
        // error throws before any change is made.
        TXRQuery config;
        config.SetDatabase(XRDtRepres);
        config.SQL().SetText(SqlLoteConfig());
        config.ParamByName(QStringLiteral("CODREP"))->SetAsString(pCodRep);
        config.ParamByName(QStringLiteral("NRLOTE"))->SetAsInteger(pNrLote);

        // marked orders without the advanced number would let the batch
        // number be used twice: both statements or neither
        SavepointGuard guarda(*XRTransaction, QStringLiteral("SP_ATUALIZALOTE"));
        pedidos.ExecSQL();
        config.ExecSQL();
        // a batch number that did not advance would be handed out again
        if (config.RowsAffected() == 0)
            throw EDatabaseError(QStringLiteral("Representante %1 não encontrado na configuração.").arg(pCodRep));
        // Reached only after both statements ran and CONFIG changed; any throw before this skips
        // the release and commit and reaches the catch, which shows it and returns false.
        guarda.Release();
        XRTransaction->CommitRetaining();
        return true;
    } catch (const std::exception &e) {
        dialogs().showMessage(MensagemExcecao(e));
        return false;
    }
}

// An empty data set is closed and nothing is written. One statement is re-executed per row with
// new parameters. Unlike AtualizaLote, errors are not shown here: the data set is closed on every
// path and the exception is rethrown to the caller.
void TDMRepres::GravaCodCliEmp(DataSet *pCDSCodigos)
{
    pCDSCodigos->open();
    if (pCDSCodigos->isEmpty()) {
        pCDSCodigos->close();
        return;
    }
    try {
        TXRQuery q;
        q.SetDatabase(XRDtRepres);
        q.SQL().SetText(SqlMarcaClienteEnviado());
        // a failure half-way must not leave some customers marked for the
        // next commit to keep
        SavepointGuard guarda(*XRTransaction, QStringLiteral("SP_GRAVACODCLIEMP"));
        for (pCDSCodigos->first(); !pCDSCodigos->eof(); pCDSCodigos->next()) {
            q.ParamByName(QStringLiteral("CODCLI"))->SetAsString(
                pCDSCodigos->fieldByName(QStringLiteral("CodCliRep"))->asString());
            q.ParamByName(QStringLiteral("CODCLIEMP"))->SetAsString(
                pCDSCodigos->fieldByName(QStringLiteral("CodCli"))->asString());
            q.ExecSQL();
        }
        guarda.Release();
        XRTransaction->CommitRetaining();
    } catch (...) {
        pCDSCodigos->close();
        throw;
    }
    pCDSCodigos->close();
}

// A blank tax number gives WHERE 1 = 2, so the query still runs but never matches and the result
// is false. True when at least one customer matches.
bool TDMRepres::LeClienteCNPJ(const QString &pCNPJ)
{
    TXRQuery q;
    q.SetDatabase(XRDtRepres);
    q.SQL().Add(QStringLiteral("SELECT 1 FROM CLIENTE CLI "));
    if (!pCNPJ.trimmed().isEmpty()) {
        q.SQL().Add(QStringLiteral("WHERE "));
        q.SQL().Add(QStringLiteral("REPLACE(REPLACE(REPLACE(REPLACE(CLI.CLI_CNPJ,'.',''),'-',''),'/',''),' ','') = ")
                    + QuotedStr(semPontuacao(pCNPJ)));
    } else {
        q.SQL().Add(QStringLiteral("WHERE 1 = 2 "));
    }
    q.Open();
    return !q.isEmpty();
}

// Lines joined with CRLF and passed through TraduzSQL for the current driver; the text is not
// cached, so every BuscaPreco call translates it again.
QString TDMRepres::SqlFaixa(const QString &colunas, const QString &ordem) const
{
    return TraduzSQL(linhasPrecoFaixa(colunas, ordem).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"),
                     XRDtRepres->DriverName);
}

QStringList TDMRepres::ParametrosFaixaPreco()
{
    // Same order as ValoresFaixaPreco's values: fb::firstRow pairs names with values by position,
    // and BuscaFaixasPreco reads the values by index 0 to 3, so both lists must change together.
    return {QStringLiteral("PRODUTO"), QStringLiteral("TABELA"), QStringLiteral("TAM"), QStringLiteral("QTD")};
}

QVariantList TDMRepres::ValoresFaixaPreco(const QString &pCodProduto, const QString &pTabPreco, const QString &pTam,
                                          double pQtd)
{
    return {pCodProduto, pTabPreco, pTam, pQtd};
}

std::optional<Row> TDMRepres::PrimeiraFaixa(const QString &sql, const QString &pCodProduto, const QString &pTabPreco,
                                            const QString &pTam, double pQtd)
{
    // A save looks up hundreds of tiers: the statement stays prepared with
    // the transaction, and only the row that sets the price is fetched.
    try {
        // Engine errors are re-raised as EDatabaseError with the same prefix as XRQuery errors, so
        // callers handle one kind; other exceptions pass through unchanged.
        return fb::firstRow(*XRDtRepres->Transaction()->Engine().prepared(sql), ParametrosFaixaPreco(),
                            ValoresFaixaPreco(pCodProduto, pTabPreco, pTam, pQtd));
    } catch (const fb::Error &e) {
        throw EDatabaseError(QStringLiteral("Erro XRQuery.Open: ") + TextoAoUsuario(e));
    }
}

double TDMRepres::BuscaPreco(const QString &pCodProduto, const QString &pTabPreco, const QString &pTam, double pQtd)
{
    // Columns are ceiling then price, so at(1) is the price. Ordering by ceiling then price makes
    // the lowest price win among tiers with the same ceiling. With ceilings 10 and 50 and quantity
    // 12, the 10 tier is excluded and the 50 tier's price is returned.
    const std::optional<Row> r = PrimeiraFaixa(
        SqlFaixa(QStringLiteral("TP.PREC_QTDMAXIMA,\nTP.PREC_PRECO"), QStringLiteral("TP.PREC_QTDMAXIMA, TP.PREC_PRECO")),
        pCodProduto, pTabPreco, pTam, pQtd);
    // a currency value: four decimals
    return r ? fmt::roundTo(r->at(1).toDouble(), 4) : 0;
}

QString TDMRepres::SqlFaixaPreco() const
{
    // The cache is keyed by DriverName: a change of driver, or an empty cached text, rebuilds it.
    if (m_sqlFaixaPreco.first == XRDtRepres->DriverName && !m_sqlFaixaPreco.second.isEmpty())
        return m_sqlFaixaPreco.second;
    // The list price is the one of the tier that sets the price, never the
    // smallest of all tiers holding the quantity: that one can lie below the
    // price and show a discount nobody gave. The row is the first one
    // BuscaPreco reads (with two bands in one tier, a list price before
    // none), asked of the tiers alone: a save asks it for every line, and
    // joining each tier to every colour of the size and sorting out the
    // repeats cost about a third more.
    const QStringList linhas =
        QStringList{QStringLiteral("FIRST[(SELECT"), QStringLiteral("TP.PREC_QTDMAXIMA, TP.PREC_PRECO, TP.PREC_PRECO_ORI"),
                    QStringLiteral("FROM TABPRE_PRODUTO TP"), QStringLiteral("WHERE TP.PREC_PRODUTO = :PRODUTO"),
                    QStringLiteral("AND TP.PREC_TABELA = :TABELA"), QStringLiteral("AND TP.PREC_QTDMAXIMA >= :QTD"),
                    QStringLiteral("AND EXISTS (SELECT 1 FROM PA_ITEN P WHERE P.PAIT_CODI = :PRODUTO"),
                    QStringLiteral("AND P.PAIT_TAM = :TAM")} +
        linhasBandaDaCelula() +
        QStringList{QStringLiteral(")"),
                    QStringLiteral("ORDER BY TP.PREC_QTDMAXIMA, TP.PREC_PRECO, TP.PREC_PRECO_ORI NULLS LAST) F, 'E', 1]")};
    // :PRODUTO appears twice in this text, once per SELECT, so one name can map to several
    // parameter positions; BuscaFaixasPreco relies on collecting them all. NULLS LAST puts a tier
    // with a list price before one without when ceiling and price tie.
    m_sqlFaixaPreco = {XRDtRepres->DriverName,
                       TraduzSQL(linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), XRDtRepres->DriverName)};
    return m_sqlFaixaPreco.second;
}

TDMRepres::FaixaPreco TDMRepres::FaixaDaLinha(const std::optional<Row> &r)
{
    FaixaPreco f;
    if (!r || r->size() < 3)
        return f;
    f.preco = fmt::roundTo(r->at(1).toDouble(), 4);
    f.precoOri = fmt::round2(r->at(2).toDouble());
    return f;
}

TDMRepres::FaixaPreco TDMRepres::BuscaFaixaPreco(const QString &pCodProduto, const QString &pTabPreco,
                                                 const QString &pTam, double pQtd)
{
    // Uses the per-driver cached text, so repeated calls skip translation.
    return FaixaDaLinha(PrimeiraFaixa(SqlFaixaPreco(), pCodProduto, pTabPreco, pTam, pQtd));
}

namespace {
// Look-ups per statement: each execution costs more than the look-up it
// makes, and a wider statement costs more to prepare.
constexpr int kFaixasPorLote = 8;

// "PRODUTO" with 3 gives "PRODUTO_3", the name used for the fourth key's product.
QString nomeNoLote(const QString &nome, int i) { return nome + QLatin1Char('_') + QString::number(i); }
} // namespace

std::vector<TDMRepres::FaixaPreco> TDMRepres::BuscaFaixasPreco(const std::vector<QVariantList> &valores)
{
    // One result per input, in input order, defaulting to 0/0, so keys without a tier stay at
    // zero.
    std::vector<FaixaPreco> faixas(valores.size());
    if (valores.size() < size_t(kFaixasPorLote)) {
        // too few for one statement: one by one
        for (size_t i = 0; i < valores.size(); ++i) {
            const QVariantList &v = valores[i];
            faixas[i] = BuscaFaixaPreco(v.value(0).toString(), v.value(1).toString(), v.value(2).toString(),
                                        v.value(3).toDouble());
        }
        return faixas;
    }
    const QStringList nomes = ParametrosFaixaPreco();
    // The batch text is built from the translated single statement and cached per driver like it.
    // In each copy the \b keeps a name from matching the start of a longer name, and the renamed
    // ":TAM_0" is not matched again because the underscore is a word character.
    if (m_sqlFaixasPreco.first != XRDtRepres->DriverName || m_sqlFaixasPreco.second.isEmpty()) {
        // the single look-up as a derived table, once per key, each key's
        // parameters named apart
        const QString uma = SqlFaixaPreco();
        QStringList partes;
        for (int i = 0; i < kFaixasPorLote; ++i) {
            QString s = uma;
            for (const QString &n : nomes)
                s.replace(QRegularExpression(QStringLiteral(":%1\\b").arg(n)), QLatin1Char(':') + nomeNoLote(n, i));
            // Copy 2 becomes "SELECT 2 AS XR_I, X2.* FROM (...) X2"; XR_I tags each row with the
            // slot it answers.
            partes << QStringLiteral("SELECT %1 AS XR_I, X%1.* FROM (%2) X%1").arg(i).arg(s);
        }
        m_sqlFaixasPreco = {XRDtRepres->DriverName, partes.join(QStringLiteral("\r\nUNION ALL\r\n"))};
    }
    try {
        const std::shared_ptr<fb::Statement> st = XRDtRepres->Transaction()->Engine().prepared(m_sqlFaixasPreco.second);
        // the positions each key's values go to, found once: by name, each
        // of a save's hundreds of executions would search them all again
        std::vector<std::vector<std::pair<int, qsizetype>>> posicoes(kFaixasPorLote);
        // Each slot gets every position of every name, since one name can have several positions
        // in a copy.
        for (int i = 0; i < kFaixasPorLote; ++i)
            for (qsizetype j = 0; j < nomes.size(); ++j)
                for (int p : st->paramPositions(nomeNoLote(nomes[j], i)))
                    posicoes[size_t(i)].push_back({p, j});
        // Keys go in groups of eight. With 20 keys the groups start at 0, 8 and 16, and in the
        // last one slots 4 to 7 repeat key 16; rows from those filler slots fail the inicio + i <
        // valores.size() test and are dropped.
        for (size_t inicio = 0; inicio < valores.size(); inicio += kFaixasPorLote) {
            for (int i = 0; i < kFaixasPorLote; ++i) {
                // the last group asks its first key again in the places left
                const size_t k = inicio + size_t(i) < valores.size() ? inicio + size_t(i) : inicio;
                for (const auto &[p, j] : posicoes[size_t(i)])
                    st->setParam(p, valores[k].value(j));
            }
            st->execute();
            for (const Row &r : fb::fetchRows(*st)) {
                // The first column is XR_I and the rest is the single look-up's row for
                // FaixaDaLinha. An empty row or an out-of-range slot is ignored, and if a slot
                // yields several rows the last one fetched is kept.
                const size_t i = r.empty() ? size_t(kFaixasPorLote) : size_t(r.front().toInt());
                if (i < size_t(kFaixasPorLote) && inicio + i < valores.size())
                    faixas[inicio + i] = FaixaDaLinha(Row(r.begin() + 1, r.end()));
            }
        }
    } catch (const fb::Error &e) {
        throw EDatabaseError(QStringLiteral("Erro XRQuery.Open: ") + TextoAoUsuario(e));
    }
    return faixas;
}

double TDMRepres::BuscaPrecoOri(const QString &pCodProduto, const QString &pTabPreco, const QString &pTam, double pQtd,
                                double pPreco)
{
    const double preco = BuscaFaixaPreco(pCodProduto, pTabPreco, pTam, pQtd).precoOri;
    // Falls back to pPreco only when the tier has no list price and pPreco is positive: a list
    // price of 0 with pPreco 19.9 gives 19.9, while pPreco 0 gives 0.
    if (preco == 0 && pPreco > 0)
        return pPreco;
    return preco;
}

int TDMRepres::BuscaQtdeEstoque(const QString &pNumero, const QString &pCodigo, const QString &pCor,
                                const QString &pTam, QString &sBloqEst)
{
    // Set before the query so it stays "N" when no cell matches.
    sBloqEst = QStringLiteral("N");
    TXRQuery q;
    q.SetDatabase(XRDtRepres);
    q.SQL().Add(QStringLiteral("SELECT PA.PAIT_CODI, PA.PAIT_COR, PA.PAIT_TAM, COALESCE(PA.PAIT_BLOQUEIA_EST,")
                + QuotedStr(QStringLiteral("N")) + QStringLiteral(") AS PAIT_BLOQUEIA_EST,"));
    // The join repeats the cell's stock once per matching order item, hence MAX for the stock and
    // SUM for what the orders hold.
    q.SQL().Add(QStringLiteral("(COALESCE(MAX(PA.PAIT_QTDE),0) - SUM(COALESCE(PI.PEDIT_QTDE,0))) AS PAIT_QTDE"));
    q.SQL().Add(QStringLiteral("FROM PA_ITEN PA"));
    q.SQL().Add(QStringLiteral("LEFT JOIN PED_ITEN PI ON (PI.PEDIT_CODI = PA.PAIT_CODI)"));
    q.SQL().Add(QStringLiteral("AND (PI.PEDIT_COR = PA.PAIT_COR)"));
    q.SQL().Add(QStringLiteral("AND (PI.PEDIT_TAM = PA.PAIT_TAM)"));
    // These conditions sit in the LEFT JOIN's ON clause: items of the current order, or of orders
    // with a batch number, do not join and so subtract nothing.
    q.SQL().Add(QStringLiteral("AND (PI.PEDIT_NUME <> ") + QuotedStr(pNumero) + QStringLiteral(")"));
    q.SQL().Add(QStringLiteral("AND EXISTS (SELECT 1 FROM PEDIDO P WHERE P.PED_NUME = PI.PEDIT_NUME"));
    q.SQL().Add(QStringLiteral("AND ((P.PED_NRLOTE = 0) OR (P.PED_NRLOTE IS NULL)))"));
    q.SQL().Add(QStringLiteral("WHERE PA.PAIT_CODI = ") + QuotedStr(pCodigo));
    // A blank colour or size drops that filter, so several cells can match and only the first by
    // colour then size is read.
    if (!pCor.trimmed().isEmpty())
        q.SQL().Add(QStringLiteral("AND PA.PAIT_COR = ") + QuotedStr(pCor));
    if (!pTam.trimmed().isEmpty())
        q.SQL().Add(QStringLiteral("AND PA.PAIT_TAM = ") + QuotedStr(pTam));
    q.SQL().Add(QStringLiteral("GROUP BY PA.PAIT_CODI, PA.PAIT_COR, PA.PAIT_TAM, PA.PAIT_BLOQUEIA_EST"));
    q.SQL().Add(QStringLiteral("ORDER BY PA.PAIT_CODI, PA.PAIT_COR, PA.PAIT_TAM, PA.PAIT_BLOQUEIA_EST"));
    q.Open();
    if (q.isEmpty())
        return 0;
    q.first();
    sBloqEst = q.fieldByName(QStringLiteral("PAIT_BLOQUEIA_EST"))->asString();
    const int qtde = q.fieldByName(QStringLiteral("PAIT_QTDE"))->asInteger();
    // Stock 10 with other unsent orders holding 4 and 8 gives 10 - 12 = -2, returned as 0.
    return qtde < 0 ? 0 : qtde;
}

int TDMRepres::BuscaDadosAdic(const QString &pCliente, QString &psCliNome, QString &psCidade, QString &psIdStatus,
                              QString &psEndereco, QString &psNumero, QString &psBairro, QString &psCEP,
                              QString &psCNPJ, QString &psInscEst)
{
    // Only the city is cleared and the status preset to "S"; without a customer the other outputs
    // keep the caller's values.
    psCidade.clear();
    psIdStatus = QStringLiteral("S");
    PreparaRascunho({QStringLiteral("SELECT CLI_NOME, CLI_NRDIAS, CLI_NOMCID, CLI_IDSTATUS, CLI_ENDE, "
                                               "CLI_NEND, CLI_BAIR, CLI_CEP, CLI_CNPJ, CLI_IEST"),
                                QStringLiteral("FROM CLIENTE"),
                                QStringLiteral("WHERE CLI_CODI = ") + QuotedStr(pCliente)});
    XRQConfig->Open();
    if (XRQConfig->isEmpty())
        return 0;
    XRQConfig->first();
    auto texto = [this](const char *campo) { return XRQConfig->fieldByName(QLatin1String(campo))->asString(); };
    psCliNome = texto("CLI_NOME");
    psCidade = texto("CLI_NOMCID");
    psIdStatus = texto("CLI_IDSTATUS");
    psEndereco = texto("CLI_ENDE");
    psNumero = texto("CLI_NEND");
    psBairro = texto("CLI_BAIR");
    psCEP = texto("CLI_CEP");
    psCNPJ = texto("CLI_CNPJ");
    psInscEst = texto("CLI_IEST");
    // A blank stored status is reported as "S", the same as with no customer.
    if (psIdStatus.trimmed().isEmpty())
        psIdStatus = QStringLiteral("S");
    return XRQConfig->fieldByName(QStringLiteral("CLI_NRDIAS"))->asInteger();
}

QString TDMRepres::BuscaEMailCliente(const QString &sCliente)
{
    // Goes through XRQConfig, so it replaces any other scratch read left open; empty when there is
    // no such customer.
    PreparaRascunho({QStringLiteral("SELECT CLI_MAIL"), QStringLiteral("FROM CLIENTE"),
                                QStringLiteral("WHERE CLI_CODI = ") + QuotedStr(sCliente)});
    XRQConfig->Open();
    if (XRQConfig->isEmpty())
        return QString();
    XRQConfig->first();
    return XRQConfig->fieldByName(QStringLiteral("CLI_MAIL"))->asString();
}

bool TDMRepres::VerPosicaoTam(const QString &sCodigo)
{
    // True when any cell of the product has a PAIT_POS_TAM.
    PreparaRascunho({QStringLiteral("SELECT DISTINCT 1"), QStringLiteral("FROM PA_ITEN PI"),
                                QStringLiteral("WHERE PI.PAIT_CODI = ") + QuotedStr(sCodigo),
                                QStringLiteral("AND PI.PAIT_POS_TAM IS NOT NULL")});
    XRQConfig->Open();
    return !XRQConfig->isEmpty();
}

bool TDMRepres::CoresOK(const QString &sProduto)
{
    // Only a flag equal to 'N' counts: a NULL PAIT_IDESGOTADO does not match, so such a cell is
    // treated as unavailable here.
    PreparaRascunho({QStringLiteral("SELECT DISTINCT 1"), QStringLiteral("FROM PA_ITEN P1"),
                                QStringLiteral("WHERE P1.PAIT_CODI = ") + QuotedStr(sProduto),
                                QStringLiteral("AND P1.PAIT_IDESGOTADO = ") + QuotedStr(QStringLiteral("N"))});
    XRQConfig->Open();
    return !XRQConfig->isEmpty();
}
