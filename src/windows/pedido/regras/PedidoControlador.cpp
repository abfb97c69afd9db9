/*
 * Keeps an order's header and item lines for the order window: it loads a stored order by its
 * number, checks each header code as its field is left, and reads stock and price tiers ahead of
 * need. ItensLidos caches what a load read about each cell (product code, colour, size): the
 * product columns and stock, the checks made against one price table, and the stored lines by item
 * number. Each cached part carries the count of committed writes taken before its read, and it is
 * reused only while LeituraAindaAtual still accepts that count. GuardaGravadas runs before a save
 * and records how the shown lines compare with what the save stores; buscaPedidos(true) after the
 * save uses that record to skip reading the lines back, and leaves the stock to AdiantaEstoque and
 * CompletaEstoque. The window does the showing through hooks such as carregaItens, carregaLinhas,
 * abrePesquisa and aoCompletarLinhas.
 */
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/regras/GravacaoPedido.h"

#include "data/UntFuncoes.h"
#include "data/XRDatabase.h"
#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/Formats.h"
#include "platform/fb/FbApi.h"
#include "windows/pedido/regras/CamposPedido.h"

#include <QHash>
#include <QTimer>

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <tuple>
#include <memory>
#include <utility>

using namespace pedido;

namespace {

// A column's text, or an empty text when the read has no column of that name.
QString texto(DataSet &q, const char *campo)
{
    Field *f = q.findField(QLatin1String(campo));
    return f ? f->asString() : QString();
}

// Zero both for a missing column and for a null value, so callers cannot tell either apart from a
// stored 0.
double valorNum(DataSet &q, const char *campo)
{
    Field *f = q.findField(QLatin1String(campo));
    return f && !f->isNull() ? f->asFloat() : 0;
}

// Only a non-blank code that TextoPesquisavel accepts is looked up; any other gives an empty
// description without a query.
QString descricao(const QString &campo, const QString &tabela, const QString &chave, const QString &valor)
{
    if (valor.trimmed().isEmpty() || !TextoPesquisavel(valor))
        return {};
    return BuscaValorCampo(campo, tabela, chave, valor).toString();
}

// The columns ItensLidos keeps, and the key of a line's cell.
const char *const kColunasCelula[] = {"PROD_DESC", "PROD_COLECAO", "PROD_LINHA", "PROD_DESCLINHA", "PAIT_QTDE"};
// The three columns that together name a cell, in the order product code, colour, size;
// chaveCelula and Verificada both build keys in this order.
const char *const kChaveCelula[] = {"PEDIT_CODI", "PEDIT_COR", "PEDIT_TAM"};
// the same, among the lines as shown
const char *const kMostradasCelula[] = {"Descricao", "Colecao", "Linha", "DescLinha", "QtdeEst"};
// The cell key among the shown lines, in the same order as kChaveCelula so the cached keys match.
const char *const kChaveMostrada[] = {"Codigo", "Cor", "Tam"};
// Guarda reads these by position: the first three as flags that count only when equal to 1, and
// the fourth as the price table the checks were made against.
const char *const kVerificacao[] = {"XR_PRODUTO", "XR_NA_TABELA", "XR_CELULA", "XR_TABELA"};
// Position 0 must stay PEDIT_ITEM, because GuardaLinhas keys each stored line by its first value.
const char *const kLinhaGravada[] = {"PEDIT_ITEM",  "PEDIT_CODI", "PEDIT_QTDE",     "PEDIT_COR",       "PEDIT_TAM",
                                     "PEDIT_PREC", "PEDIT_TIPO", "PEDIT_PREC_ORI", "PEDIT_DT_ENTREGA"};

// A text as the engine compares it: trailing blanks do not count.
QString semBrancosFinais(QString t)
{
    // Only spaces at the end are dropped; leading blanks and other whitespace still count. For
    // example, "AB  " becomes "AB".
    while (t.endsWith(QLatin1Char(' ')))
        t.chop(1);
    return t;
}

// Each name's column in the read, -1 when missing.
template <size_t N>
std::array<int, N> colunas(const DataSet &linhas, const char *const (&nomes)[N])
{
    // Every slot is overwritten below; fieldIndex gives -1 for a name the read lacks, and todas
    // then rejects the whole set.
    std::array<int, N> r{};
    for (size_t i = 0; i < N; ++i)
        r[i] = linhas.fieldIndex(QLatin1String(nomes[i]));
    return r;
}

template <size_t N>
bool todas(const std::array<int, N> &c)
{
    return std::all_of(c.cbegin(), c.cend(), [](int i) { return i >= 0; });
}

// A cell's key; a null value keeps apart from an empty text, which a line
// in memory cannot tell from it, so such a line is never answered from here.
QString parteChave(const QString &t) { return QLatin1Char('\x02') + t; }
// The markers put a null part and an empty text part on different keys, so "" never finds a cell
// stored with a null.
QString parteChave(const QVariant &v) { return v.isNull() ? QStringLiteral("\x01") : parteChave(v.toString()); }

QStringList chaveCelula(const Row &r, const std::array<int, 3> &chave)
{
    // Each index in chave must be a valid column of r; callers check this with todas first.
    return {parteChave(r[size_t(chave[0])]), parteChave(r[size_t(chave[1])]), parteChave(r[size_t(chave[2])])};
}

} // namespace

// Starts from Esquece, so a read missing a needed column leaves the cache empty, with the number
// and count cleared, and Valem then answers false.
void ItensLidos::Guarda(DataSet &linhas, const QString &numero, std::uint64_t escritas)
{
    Esquece();
    const auto valores = colunas(linhas, kColunasCelula);
    const auto chave = colunas(linhas, kChaveCelula);
    if (!todas(valores) || !todas(chave))
        return;
    // The stock's position is the last of kColunasCelula (PAIT_QTDE); reordering that array would
    // move the number conversion to another column.
    const size_t estoque = std::size(kColunasCelula) - 1;
    for (int i = 0; i < linhas.recordCount(); ++i) {
        const Row &r = linhas.rowAt(i);
        Row v(std::size(kColunasCelula));
        for (size_t k = 0; k < v.size(); ++k) {
            const QVariant &x = r[size_t(valores[k])];
            // the stock as the lines read it: a number, whatever the engine's type
            v[k] = k == estoque && !x.isNull() ? QVariant(x.toDouble()) : x;
        }
        // On a repeated cell the later line replaces the earlier one, so the last line of a cell
        // wins.
        m_celulas.insert(chaveCelula(r, chave), std::move(v));
    }
    // The checks are kept only when all four columns exist and the first line names a table; a
    // null table there stores no checks at all.
    const auto verificacao = colunas(linhas, kVerificacao);
    // an order without a table was checked against none: its save asks
    if (todas(verificacao) && linhas.recordCount() > 0 && !linhas.rowAt(0)[size_t(verificacao[3])].isNull()) {
        // The first line decides the table; lines priced against any other table are skipped.
        m_tabela = linhas.rowAt(0)[size_t(verificacao[3])].toString();
        for (int i = 0; i < linhas.recordCount(); ++i) {
            const Row &r = linhas.rowAt(i);
            if (r[size_t(verificacao[3])].toString() != m_tabela)
                continue;
            m_verificadas.insert(chaveCelula(r, chave),
                                 {r[size_t(verificacao[0])].toInt() == 1, r[size_t(verificacao[1])].toInt() == 1,
                                  r[size_t(verificacao[2])].toInt() == 1});
        }
    }
    // The number is set before GuardaLinhas, which stores nothing while m_numero is empty.
    m_numero = numero;
    m_escritas = escritas;
    GuardaLinhas(linhas, escritas);
}

// Defers the work: a clone of the cursor is kept pending, and Conclui builds the cache on first
// use. Number and count are set now, so Valem can answer before that happens.
void ItensLidos::GuardaDepois(DataSet &linhas, const QString &numero, std::uint64_t escritas)
{
    Esquece();
    auto l = std::make_unique<DataSet>();
    l->cloneCursor(linhas);
    m_pendente = std::move(l);
    m_numero = numero;
    m_escritas = escritas;
}

void ItensLidos::Conclui() const
{
    if (!m_pendente)
        return;
    // The pending read is moved into a local before Guarda runs, because Guarda begins with
    // Esquece and that would reset it mid-use. The number is copied for the same reason, since
    // Guarda takes it by reference and clears m_numero.
    auto *eu = const_cast<ItensLidos *>(this);
    const std::unique_ptr<DataSet> l = std::move(eu->m_pendente);
    eu->Guarda(*l, QString(m_numero), *m_escritas);
}

// Caches only the stored lines; m_escritas stays unset, so Valem stays false while Gravadas can
// still answer.
void ItensLidos::GuardaSoLinhas(DataSet &linhas, const QString &numero, std::uint64_t escritas)
{
    Esquece();
    m_numero = numero;
    GuardaLinhas(linhas, escritas);
}

// An empty number is never valid, even if it matches the cached one.
bool ItensLidos::Valem(const QString &numero, TXRCustomDatabase *db) const
{
    return m_escritas && m_numero == numero && !numero.isEmpty() && LeituraAindaAtual(db, *m_escritas);
}

// The cache survives only one write made from exactly the cached count. For example, cached at 7
// and moved from 7 to 8, it is kept and now stands at 8; any other pair drops everything.
void ItensLidos::Segue(std::uint64_t antes, std::uint64_t depois)
{
    Conclui();
    if (m_escritas == antes && depois == antes + 1)
        m_escritas = depois;
    else
        Esquece();
}

// Fills each row's product columns and stock from the cached cells, all or nothing. The rows are
// copied out, filled, and set back, and the cursor is left on the first row.
bool ItensLidos::Completa(DataSet &linhas) const
{
    Conclui();
    const auto valores = colunas(linhas, kColunasCelula);
    const auto chave = colunas(linhas, kChaveCelula);
    if (!todas(valores) || !todas(chave))
        return false;
    std::vector<Row> rows;
    rows.reserve(size_t(linhas.recordCount()));
    for (int i = 0; i < linhas.recordCount(); ++i)
        rows.push_back(linhas.rowAt(i));
    if (!completa(rows, chave, valores, false))
        return false;
    linhas.setRows(std::move(rows));
    linhas.first();
    return true;
}

// The same for lines shaped as shown, where the stock passes through EstoqueDaCelula.
bool ItensLidos::CompletaMostradas(std::vector<Row> &linhas, const DataSet &itens) const
{
    Conclui();
    const auto valores = colunas(itens, kMostradasCelula);
    const auto chave = colunas(itens, kChaveMostrada);
    return todas(valores) && todas(chave) && completa(linhas, chave, valores, true);
}

bool ItensLidos::completa(std::vector<Row> &linhas, const std::array<int, 3> &chave,
                          const std::array<int, 5> &valores, bool mostradas) const
{
    // every line's cell, or none changed
    std::vector<QHash<QStringList, Row>::const_iterator> celulas;
    celulas.reserve(linhas.size());
    // First pass only looks up, so a missing cell returns false before any row is written.
    for (const Row &r : linhas) {
        const auto celula = m_celulas.constFind(chaveCelula(r, chave));
        if (celula == m_celulas.cend())
            return false;
        celulas.push_back(celula);
    }
    const size_t estoque = std::size(kColunasCelula) - 1;
    // Second pass writes the cached values into the columns given by valores, in kColunasCelula
    // order.
    for (size_t i = 0; i < linhas.size(); ++i)
        for (size_t k = 0; k < valores.size(); ++k)
            linhas[i][size_t(valores[k])] =
                mostradas && k == estoque ? EstoqueDaCelula((*celulas[i])[k]) : (*celulas[i])[k];
    return true;
}

// Gives no answer when no checks were stored, when the table differs (trailing blanks aside), or
// when the cell was never checked. Its key is built from texts, so a cell stored with a null part
// is never found.
std::optional<ItensLidos::Verificacao> ItensLidos::Verificada(const QString &codigo, const QString &cor,
                                                               const QString &tam, const QString &tabela) const
{
    Conclui();
    if (m_verificadas.isEmpty() || semBrancosFinais(tabela) != semBrancosFinais(m_tabela))
        return std::nullopt;
    const auto v = m_verificadas.constFind(QStringList{parteChave(codigo), parteChave(cor), parteChave(tam)});
    if (v == m_verificadas.cend())
        return std::nullopt;
    return *v;
}

// Drops any earlier stored lines first; nothing is kept unless every kLinhaGravada column exists
// and a number is set.
void ItensLidos::GuardaLinhas(DataSet &linhas, std::uint64_t escritas)
{
    Conclui();
    m_linhas = {};
    m_escritasLinhas.reset();
    const auto colunasLinha = colunas(linhas, kLinhaGravada);
    if (!todas(colunasLinha) || m_numero.isEmpty())
        return;
    // One scale per kept column, in kLinhaGravada order, so the scales line up with each kept
    // row's values.
    for (int c : colunasLinha)
        m_linhas.escalas << linhas.fieldDefs()[size_t(c)].scale;
    m_linhas.porItem.reserve(linhas.recordCount());
    for (int i = 0; i < linhas.recordCount(); ++i) {
        Row v = ValoresDasColunas(linhas.rowAt(i), colunasLinha);
        // Keyed by item number; a repeated item replaces the earlier line.
        m_linhas.porItem.insert(v[0].toInt(), std::move(v));
    }
    m_escritasLinhas = escritas;
}

// nullptr unless the lines were cached for this non-empty number and no commit has happened since.
// The pointer refers to the cache itself, so it holds only until the next change to it.
const ItensLidos::Linhas *ItensLidos::Gravadas(const QString &numero, TXRCustomDatabase *db) const
{
    Conclui();
    const bool valem = m_escritasLinhas && m_numero == numero && !numero.isEmpty() &&
                       LeituraAindaAtual(db, *m_escritasLinhas);
    return valem ? &m_linhas : nullptr;
}

// Resets every cached part, so none of the queries answers until a new Guarda or GuardaLinhas.
void ItensLidos::Esquece()
{
    m_pendente.reset();
    m_linhas = {};
    m_escritasLinhas.reset();
    m_celulas.clear();
    m_verificadas.clear();
    m_tabela.clear();
    m_numero.clear();
    m_escritas.reset();
}

// The item columns are opened before LimpaTela, which empties them and computes the totals.
PedidoControlador::PedidoControlador(TDMRepres *dm)
    : m_dm(dm)
{
    CDSItens.setObjectName(QStringLiteral("CDSItens"));
    AbreItensPedido(CDSItens);
    LimpaTela();
}

// Each case gives the look-up's SQL as a list of lines. The condition list is narrowed to
// FCondPrazoMedio, the client's matching conditions, when BuscaCondicoesCliente found any.
QStringList PedidoControlador::SqlPesquisa(Pesquisa p) const
{
    switch (p) {
    case Pesquisa::Cli:
        return {QStringLiteral(
            "SELECT CLI_NOME, CLI_CODI, CLI_CNPJ, CLI_FANT, CLI_TELE, CLI_MAIL, CLI_UF, CLI_NOMCID FROM CLIENTE")};
    case Pesquisa::Tab:
        return {QStringLiteral("SELECT TABP_REGIAO, TABP_DESCRICAO, TABP_VLRMINIMO FROM TABPRECO")};
    case Pesquisa::Condicao: {
        QStringList l{QStringLiteral("SELECT COND_DESCRICAO, COND_CODCOND"), QStringLiteral("FROM CONDICAO")};
        if (!FCondPrazoMedio.isEmpty())
            l << QStringLiteral("WHERE COND_CODCOND IN (") + FCondPrazoMedio + QLatin1Char(')');
        return l;
    }
    case Pesquisa::Prazo:
        return {QStringLiteral("SELECT TABP_DESCRICAO, TABP_PRAZO FROM TABPRZ")};
    }
    return {};
}

// Without an abrePesquisa hook, the look-up picks nothing and gives an empty text.
QString PedidoControlador::pesquisa(Pesquisa p)
{
    return abrePesquisa ? abrePesquisa(p) : QString();
}

// Validity is reset to now and the order minimum to 0 before the read, so an empty configuration
// leaves those values and the result is 0.
double PedidoControlador::BuscaConfigPedido()
{
    DtValidade = QDateTime::currentDateTime();
    nVlrMinimoPed = 0;
    TXRQuery q;
    q.SetDatabase(m_dm->XRDtRepres);
    q.SQL().SetText(SqlValoresMinimos());
    q.Open();
    if (q.isEmpty())
        return 0;
    q.first();
    DtValidade = q.fieldByName(QStringLiteral("DTVALIDADE"))->asDateTime();
    // Any value but "N" blocks, including an empty or missing one.
    bBloqValidade = texto(q, "IDBLOQPEDDTSUP") != QLatin1String("N");
    nVlrMinimoPed = valorNum(q, "VLMINIMOPED");
    return valorNum(q, "VLMINIMO");
}

double PedidoControlador::BuscaQtdeMaxItem()
{
    TXRQuery q;
    q.SetDatabase(m_dm->XRDtRepres);
    q.SQL().SetText(SqlQtdeMaxItem());
    q.Open();
    if (q.isEmpty())
        return 0;
    q.first();
    return valorNum(q, "QTDEMAXITEM");
}

// When the query returns no row, the configuration number and the flags keep their earlier values.
void PedidoControlador::LeConfigPedido()
{
    TXRQuery *q = m_dm->XRQConfigPed;
    q->Close();
    q->Open();
    if (!q->isEmpty()) {
        q->first();
        NrConfiguracao = int(valorNum(*q, "NRULTCONFIG"));
        precos.digPreco = texto(*q, "IDDIGPRECO") == QLatin1String("S");
        FbDigColecao = texto(*q, "IDDIGCOLECAO") == QLatin1String("S");
    }
    q->Close();
}

bool PedidoControlador::ExisteLinhaProduto()
{
    TXRQuery q;
    q.SetDatabase(m_dm->XRDtRepres);
    // an existence check: it stops at the first such product
    q.SQL().Add(QStringLiteral("SELECT FIRST 1 1 FROM PRODUTO WHERE PROD_LINHA IS NOT NULL"));
    q.Open();
    return !q.isEmpty();
}

// Asked once and then kept; without a data module, false is kept.
bool PedidoControlador::TemLinha()
{
    if (!FbLinha)
        FbLinha = m_dm && ExisteLinhaProduto();
    return *FbLinha;
}

void PedidoControlador::LimpaTela() { limpa(true); }

// With linhas false the item lines survive; buscaPedidos uses that when the shown lines are
// already the stored ones. Totals are recomputed last so they match whatever lines remain.
void PedidoControlador::limpa(bool linhas)
{
    numero.clear();
    m_numeroProposto.clear();
    numeroNovo.clear();
    cliente.clear();
    descCliente.clear();
    infNome.clear();
    infCidade.clear();
    infSituacao.clear();
    infEndereco.clear();
    infNumero.clear();
    infBairro.clear();
    infCEP.clear();
    infCNPJ.clear();
    infInscEst.clear();
    tabela.clear();
    descTabela.clear();
    condicao.clear();
    descCondicao.clear();
    prazo.clear();
    descPrazo.clear();
    obs.clear();
    statusPedido.clear();
    lotePedido.clear();
    sincronizacao = QDate();
    descontos.campos = {};
    descontos.unificado = 0;
    // The three dates go back to 1 January 2000, not to a null date.
    emissao = fatura = entrega = QDate(2000, 1, 1);
    cif = 0;
    if (linhas)
        CDSItens.emptyTable();
    esqueceLeituras();
    oSLCodigos.clear();
    FColecao.clear();
    bData = bFocoCli = bFocoPrz = FbFechado = false;
    NrDias = 0;
    precos.nTaxa = 1;
    precos.nDescMax = 0;
    m_condAceita.clear();
    GeraTotais();
}

// A negative configuration number refuses a new order. A load past its validity date is refused
// when blocked, and otherwise asks first. Only then is the screen cleared and the emission date
// set to today.
bool PedidoControlador::Incluir()
{
    if (NrConfiguracao < 0) {
        aviso(QStringLiteral("A carga de dados está incompleta. Favor baixar a carga novamente para continuar."));
        return false;
    }
    if (hoje() > DtValidade.date()) {
        if (bBloqValidade) {
            aviso(QStringLiteral("Data Atual é superior a Validade da Carga de Pedidos\rOperação Cancelada"));
            return false;
        }
        if (!pergunta(QStringLiteral("Data Atual é superior a Validade da Carga de Pedidos\rDeseja continuar assim mesmo?")))
            return false;
    }
    LimpaTela();
    emissao = hoje();
    return true;
}

bool PedidoControlador::BuscaPedidos() { return buscaPedidos(false); }

// True only when the shown lines are known to be exactly what the save stored. Otherwise it leaves
// either m_mostradas (shown lines renumbered 1..n) or m_gravadas (lines as the read would return
// them) for buscaPedidos.
bool PedidoControlador::GuardaGravadas(bool novo)
{
    DataSet &d = CDSItens;
    // Posts a pending edit so the comparison sees the values just typed.
    d.postIfEditing();
    m_mantidas = false;
    const auto col = [&d](const char *nome) { return d.fieldIndex(QLatin1String(nome)); };
    const int codigo = col("Codigo"), qtde = col("Qtde"), cor = col("Cor"), tam = col("Tam"), preco = col("Preco"),
              tipo = col("Tipo"), descricao = col("Descricao"), dsCor = col("DsCor"), colecao = col("Colecao"),
              precoOrig = col("PrecoOrig"), linha = col("Linha"), descLinha = col("DescLinha"),
              entrega = col("DtEntrega"), bloqueia = col("BloqueiaEst");
    // each line's code read once, not at every comparison of the sorts
    const int n = std::max(0, d.recordCount());
    std::vector<QString> codigos(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        codigos[size_t(i)] = d.valueAt(i, codigo).toString();
    // in the read's order: code, colour description, size, item
    using Chave = std::tuple<QString, QString, QString, int>;
    // Code and size are compared without trailing blanks; the colour is compared by its
    // description, as typed.
    const auto chave = [&](int i, int item) {
        return Chave{semBrancosFinais(codigos[size_t(i)]), d.valueAt(i, dsCor).toString(),
                     semBrancosFinais(d.valueAt(i, tam).toString()), item};
    };
    m_mostradas.reset();
    // Already in that order and numbered by their places (a changed order
    // walked by code keeps lines in code order where they are), none blank:
    // the lines shown are kept, with what the read would change in them.
    bool mesmaOrdem = true;
    Chave anterior;
    // Each line needs a code. For an existing order the raw codes must not decrease, and the keys
    // must strictly increase. Because the item is part of the key, two identical lines A/red/M at
    // places 1 and 2 still pass, since (A,red,M,1) < (A,red,M,2).
    for (int i = 0; i < n && mesmaOrdem; ++i) {
        Chave atual = chave(i, i + 1);
        mesmaOrdem = !codigos[size_t(i)].isEmpty() &&
                     (i == 0 || ((novo || !(codigos[size_t(i)] < codigos[size_t(i - 1)])) && anterior < atual));
        anterior = std::move(atual);
    }
    if (mesmaOrdem) {
        m_gravadas.reset();
        // untouched since shown as stored and numbered by their places: the
        // save stored them as they are shown
        const int item = col("Item");
        // Set only for an existing order whose lines are unchanged since they were last shown as
        // stored, and whose Item column equals each line's place.
        m_mantidas = !novo && m_versaoComoGravadas != 0 && d.versaoLinhas() == m_versaoComoGravadas;
        for (int i = 0; i < n && m_mantidas; ++i)
            m_mantidas = d.valueAt(i, item).toInt() == i + 1;
        if (m_mantidas)
            return true;
        std::vector<int> numeros(static_cast<size_t>(n));
        std::iota(numeros.begin(), numeros.end(), 1);
        m_mostradas = LinhasComoGravadas(d, numeros);
        return false;
    }
    // numbered as the save walked them: a changed order's lines by code
    std::vector<int> ordem(static_cast<size_t>(n));
    std::iota(ordem.begin(), ordem.end(), 0);
    if (!novo)
        std::stable_sort(ordem.begin(), ordem.end(), [&](int a, int b) { return codigos[a] < codigos[b]; });
    std::vector<std::pair<Chave, int>> ordenadas;
    ordenadas.reserve(ordem.size());
    for (size_t k = 0; k < ordem.size(); ++k) {
        const int i = ordem[k];
        // A blank line still uses its place, so the numbers after it skip one. For example, codes
        // B, "", A sort to "", A, B and get numbers 2 and 3.
        if (codigos[size_t(i)].isEmpty())
            continue; // a blank line is not stored
        ordenadas.emplace_back(chave(i, int(k + 1)), i);
    }
    // Then ordered by (code, colour description, size, item), the order in which the read returns
    // stored lines.
    std::sort(ordenadas.begin(), ordenadas.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Row> linhas;
    linhas.reserve(ordenadas.size());
    for (const auto &o : ordenadas) {
        const int i = o.second;
        const auto v = [&d, i](int c) { return d.valueAt(i, c); };
        // prices as stored: to the cent
        linhas.push_back(Row{std::get<3>(o.first), v(codigo), v(qtde), v(cor), v(tam), fmt::round2(v(preco).toDouble()),
                             v(tipo), v(descricao), v(dsCor), v(colecao), fmt::round2(v(precoOrig).toDouble()),
                             v(linha), v(descLinha), v(entrega), v(bloqueia), QVariant()});
    }
    using T = FieldType;
    auto g = std::make_unique<DataSet>();
    g->setFieldDefs({{QStringLiteral("PEDIT_ITEM"), T::Integer},     {QStringLiteral("PEDIT_CODI"), T::String, 15},
                     {QStringLiteral("PEDIT_QTDE"), T::Float},       {QStringLiteral("PEDIT_COR"), T::String, 6},
                     {QStringLiteral("PEDIT_TAM"), T::String, 4},    {QStringLiteral("PEDIT_PREC"), T::Float},
                     {QStringLiteral("PEDIT_TIPO"), T::String, 1},   {QStringLiteral("PROD_DESC"), T::String, 100},
                     {QStringLiteral("PAIT_DSCOR"), T::String, 80},  {QStringLiteral("PROD_COLECAO"), T::String, 4},
                     {QStringLiteral("PEDIT_PREC_ORI"), T::Float},   {QStringLiteral("PROD_LINHA"), T::String, 5},
                     {QStringLiteral("PROD_DESCLINHA"), T::String, 50}, {QStringLiteral("PEDIT_DT_ENTREGA"), T::Date},
                     {QStringLiteral("PAIT_BLOQUEIA_EST"), T::String, 1}, {QStringLiteral("PAIT_QTDE"), T::Float}});
    g->open();
    g->setRows(std::move(linhas));
    m_gravadas = std::move(g);
    return false;
}

bool PedidoControlador::buscaPedidos(bool gravado)
{
    // Each leftover of GuardaGravadas is taken out and cleared, so it serves one load only.
    const std::unique_ptr<DataSet> gravadas = std::exchange(m_gravadas, nullptr);
    std::optional<std::vector<Row>> mostradas = std::exchange(m_mostradas, std::nullopt);
    // The shown lines are kept only right after a save.
    const bool mantidas = std::exchange(m_mantidas, false) && gravado;
    FbFechado = false;
    // taken now: a load that stops early drops it
    std::shared_ptr<TLeituraAdiantada> lidas = std::exchange(linhasAdiantadas, nullptr);
    esqueceLeituras();
    TXRQuery q;
    q.SetDatabase(m_dm->XRDtRepres);
    q.SQL().SetText(SqlPedido());
    q.ParamByName(QStringLiteral("PEDIDO"))->SetAsString(numero.trimmed());
    q.Open();
    // No such order: the header is left as it is, and the lines are emptied only when they were to
    // be kept.
    if (q.isEmpty()) {
        if (mantidas)
            CDSItens.emptyTable();
        return false;
    }
    q.first();

    // Nothing of the order shown before may survive into this one.
    limpa(!mantidas);
    bData = true;
    numero = texto(q, "PED_NUME");
    cliente = texto(q, "PED_CCLI");
    edtCodClienteChange();
    BuscaCondicoesCliente();
    descCliente = texto(q, "NOME");
    tabela = texto(q, "PED_TABPRE");
    descTabela = texto(q, "DESC_TABELA");
    condicao = texto(q, "PED_CONP");
    descCondicao = texto(q, "DESC_COND");
    m_condAceita = condicao;
    // The price factor comes from the stored condition's instalments, interval, first term and
    // rate.
    precos.nTaxa = CalculaTaxa(int(valorNum(q, "NR_PARCELAS")), int(valorNum(q, "NR_DIAS_INTERVALO")),
                               int(valorNum(q, "NR_PRAZO_INICIAL")), valorNum(q, "NR_TAXA"));
    precos.nDescMax = valorNum(q, "NR_DESCMAX");
    emissao = q.fieldByName(QStringLiteral("PED_DTEM"))->asDate();
    entrega = q.fieldByName(QStringLiteral("PED_DTEN"))->asDate();
    fatura = q.fieldByName(QStringLiteral("PED_DTFAT"))->asDate();
    // The stored unified discount goes into the first field, so leaving any
    // discount field recomputes this order's discount and not another's.
    descontos.unificado = valorNum(q, "PED_PDESC");
    descontos.campos = {fmt::formatFloat(QStringLiteral("0.00"), descontos.unificado), QString(), QString(), QString()};
    obs = texto(q, "PED_OBSE");
    // Blanks are trimmed first; a text that is not a number gives 0.
    cif = texto(q, "PED_CIF").trimmed().toInt();
    FbFechado = texto(q, "PED_IDFECHADO") == QLatin1String("S");
    statusPedido = texto(q, "STATUS");
    // Only the exact status "Transmitido" counts as sent.
    FbEnviado = statusPedido == QLatin1String("Transmitido");
    lotePedido = texto(q, "PED_NRLOTE");
    sincronizacao = q.fieldByName(QStringLiteral("PED_DTSINCRONIZACAO"))->asDate();
    prazo = texto(q, "PED_TABPRZ");
    edtCodPrazoChange();

    // The lines were never cleared; the new version marks them as stored, and the stock is read
    // later by AdiantaEstoque or CompletaEstoque.
    if (mantidas) {
        // the lines shown are the stored ones: only their stock is read again
        GeraTotais();
        m_versaoComoGravadas = CDSItens.versaoLinhas();
        m_faixasPorLer = false;
        m_estoquePorLer = true;
        return true;
    }
    if (gravado && (gravadas || mostradas)) {
        // Not read back: what this transaction just wrote is the save's own
        // lines. The stored ones, with their cells' stock, are read on the
        // reader once the window answers. The cells the load read, still
        // true, give the products and the stock meanwhile.
        const bool celulas = itensLidos.Valem(numero.trimmed(), m_dm->XRDtRepres);
        // The shown lines take precedence over the rebuilt read. Without a carregaLinhas hook they
        // go straight into CDSItens.
        if (mostradas) {
            if (celulas)
                itensLidos.CompletaMostradas(*mostradas, CDSItens);
            if (carregaLinhas) {
                carregaLinhas(std::move(*mostradas));
            } else {
                CDSItens.setRows(std::move(*mostradas));
                CDSItens.first();
            }
        } else {
            if (celulas)
                itensLidos.Completa(*gravadas);
            if (carregaItens)
                carregaItens(*gravadas);
        }
        GeraTotais();
        m_versaoComoGravadas = CDSItens.versaoLinhas();
        m_faixasPorLer = false;
        // Both stock and stored lines are still due; CompletaEstoque replaces these lines with the
        // read ones when the grid allows it.
        m_estoquePorLer = m_linhasPorLer = true;
        return true;
    }

    TXRQuery itens;
    itens.SetDatabase(m_dm->XRDtRepres);
    // Taken before the read, so anything committed during it makes LeituraAindaAtual fail below.
    const std::uint64_t escritas = fb::committedWrites();
    // After a save, while the cached cells still hold for this number, the query that leaves
    // products and stock to the cache is used.
    bool relido = gravado && itensLidos.Valem(numero.trimmed(), m_dm->XRDtRepres);
    const auto abre = [&](const QString &sql) {
        itens.Close();
        itens.SQL().SetText(sql);
        itens.ParamByName(QStringLiteral("PEDIDO"))->SetAsString(numero.trimmed());
    };
    // After a save the stock is read apart, once the order is shown: summing
    // every other open order's lines of each cell was a third of the save.
    abre(relido ? SqlItensPedidoRelido() : gravado ? SqlItensPedidoSemEstoque() : SqlItensPedido());
    // Uses the rows read ahead, if linhasAdiantadas held any.
    itens.AbreLida(std::move(lidas));
    if (relido && !itensLidos.Completa(itens)) {
        // a line typed since the order was read: its cell never was
        abre(SqlItensPedidoSemEstoque());
        itens.Open();
        relido = false;
    }
    // True after a save whose lines came without stock, which then is still to be read.
    const bool semEstoque = gravado && !relido;
    // what this connection wrote and has not committed, or anything committed
    // during the read, would make the count a lie
    if (!LeituraAindaAtual(m_dm->XRDtRepres, escritas))
        itensLidos.Esquece();
    else if (relido)
        itensLidos.GuardaLinhas(itens, escritas);
    else if (semEstoque)
        itensLidos.GuardaSoLinhas(itens, numero.trimmed(), escritas);
    else
        itensLidos.GuardaDepois(itens, numero.trimmed(), escritas);
    if (carregaItens)
        carregaItens(itens);
    m_versaoComoGravadas = CDSItens.versaoLinhas();
    GeraTotais();
    // after its own save, a next one is rarer
    m_faixasPorLer = !gravado;
    m_estoquePorLer = semEstoque;
    return true;
}

// Drops every read started ahead and every pending flag, so nothing read for a previous order
// completes into the next.
void PedidoControlador::esqueceLeituras()
{
    faixasLidas.reset();
    celulasLidas.reset();
    m_digitadasPorLer = PorLer::Nada;
    m_faixasPorLer = false;
    m_estoquePorLer = m_linhasPorLer = false;
    m_estoqueLido.reset();
}

namespace {

// Prepares the stored-lines query without opening it; AdiantaEstoque starts it in the background,
// and CompletaEstoque opens it with whatever rows were read.
void abreEstoque(TXRQuery &q, TDMRepres &dm, const QString &numero)
{
    q.SetDatabase(dm.XRDtRepres);
    q.SQL().SetText(SqlItensPedidoGravado());
    q.ParamByName(QStringLiteral("PEDIDO"))->SetAsString(numero);
}

} // namespace

// Starts the stock read only when stock is due and no read is under way. When IniciaLeitura starts
// nothing, the stock is completed at once.
void PedidoControlador::AdiantaEstoque()
{
    if (!m_estoquePorLer || m_estoqueLido)
        return;
    TXRQuery q;
    abreEstoque(q, *m_dm, numero.trimmed());
    m_estoqueLido = q.IniciaLeitura();
    if (!m_estoqueLido) {
        CompletaEstoque();
        return;
    }
    m_estoqueLido->AoConcluir([this] {
        // not from within the read's own call: taking its rows ends it
        QTimer::singleShot(0, &CDSItens, [this] { CompletaEstoque(); });
    });
}

// The flag is cleared first, so the timer's call and any direct call complete only once.
void PedidoControlador::CompletaEstoque()
{
    if (!m_estoquePorLer)
        return;
    m_estoquePorLer = false;
    const bool linhas = std::exchange(m_linhasPorLer, false);
    TXRQuery q;
    abreEstoque(q, *m_dm, numero.trimmed());
    const std::uint64_t escritas = fb::committedWrites();
    // what the load read of the cells, kept through the save, still holds
    const bool celulasValem = itensLidos.Valem(numero.trimmed(), m_dm->XRDtRepres);
    // rows the read got while nothing was written; read here otherwise
    q.AbreLida(std::exchange(m_estoqueLido, nullptr));
    // The cache is updated only if nothing was committed since the count was taken. It keeps its
    // cells when they still hold, and is rebuilt otherwise.
    if (LeituraAindaAtual(m_dm->XRDtRepres, escritas)) {
        if (celulasValem)
            itensLidos.GuardaLinhas(q, escritas);
        else
            itensLidos.Guarda(q, numero.trimmed(), escritas);
    }
    // Replaces the lines only when stored lines were due and the grid is neither inserting nor
    // holding changes; otherwise only the stock column is filled below.
    if (linhas && CDSItens.state() != DataSet::State::Insert && !CDSItens.modified()) {
        // the stored lines for the save's: a line the grid put in edit as it
        // took the focus stays in edit
        const int emEdicao = CDSItens.state() == DataSet::State::Edit ? CDSItens.recNo() : 0;
        if (emEdicao)
            CDSItens.cancel();
        const int linha = CDSItens.recNo();
        if (carregaItens)
            carregaItens(q);
        m_versaoComoGravadas = CDSItens.versaoLinhas();
        GeraTotais();
        // The earlier row is restored, clamped to the new row count, and then put back in edit if
        // it was in edit.
        if (emEdicao || linha > 0)
            CDSItens.setRecNo(std::min(emEdicao ? emEdicao : linha, CDSItens.recordCount()));
        if (emEdicao && !CDSItens.isEmpty())
            CDSItens.edit();
        if (aoCompletarLinhas)
            aoCompletarLinhas();
        return;
    }
    // by cell: a line typed since keeps the stock its typing read
    QHash<QStringList, QVariant> porCelula;
    // Keys are compared without trailing blanks. A repeated cell keeps the last stock read for it.
    for (q.first(); !q.eof(); q.next())
        porCelula.insert({semBrancosFinais(texto(q, "PEDIT_CODI")), semBrancosFinais(texto(q, "PEDIT_COR")),
                          semBrancosFinais(texto(q, "PEDIT_TAM"))},
                         EstoqueDaCelula(q.fieldByName(QStringLiteral("PAIT_QTDE"))->value()));
    const int estoque = CDSItens.fieldIndex(QStringLiteral("QtdeEst")),
              codigo = CDSItens.fieldIndex(QStringLiteral("Codigo")), cor = CDSItens.fieldIndex(QStringLiteral("Cor")),
              tam = CDSItens.fieldIndex(QStringLiteral("Tam"));
    // Read before the column is rewritten, because the rewrite changes the lines' version.
    const bool comoGravadas = CDSItens.versaoLinhas() == m_versaoComoGravadas;
    CDSItens.setColumnValues(estoque, [&](const Row &r) {
        const auto i = porCelula.constFind({semBrancosFinais(r[size_t(codigo)].toString()),
                                            semBrancosFinais(r[size_t(cor)].toString()),
                                            semBrancosFinais(r[size_t(tam)].toString())});
        return i == porCelula.cend() ? r[size_t(estoque)] : *i;
    });
    // the stock is no stored value
    if (comoGravadas)
        m_versaoComoGravadas = CDSItens.versaoLinhas();
}

// The flag is cleared whether or not the tiers are read, so each load reads them at most once.
void PedidoControlador::AdiantaFaixas()
{
    // a closed or sent order is not saved again
    if (std::exchange(m_faixasPorLer, false) && !FbFechado && !FbEnviado)
        faixasLidas = LeFaixasAdiante(*m_dm, CDSItens, tabela.trimmed(), precos.digPreco);
}

// True means more reading remains: either the reader is busy or a tier read has started. Tiers
// come first, then cells; when no tier read starts, the cells follow in the same call. False means
// nothing more is due.
bool PedidoControlador::AdiantaDigitadas(const QString &tabelaDigitada)
{
    if (FbFechado || FbEnviado || m_digitadasPorLer == PorLer::Nada)
        return false;
    // taken, the reader is not there to ask about: only whether it is free
    TXRDatabase *db = m_dm->XRDtRepres;
    if (!db)
        return false;
    if (!db->LeitorLivre())
        return true;
    const QString t = tabelaDigitada.trimmed();
    if (m_digitadasPorLer == PorLer::Faixas) {
        faixasLidas = LeFaixasAdiante(*m_dm, CDSItens, t, precos.digPreco);
        m_digitadasPorLer = PorLer::Celulas;
        if (faixasLidas)
            return true;
    }
    celulasLidas = LeCelulasAdiante(*m_dm, CDSItens, t);
    m_digitadasPorLer = PorLer::Nada;
    return false;
}

// Pending while a step is still due, or while a tier or cell read has not finished.
bool PedidoControlador::DigitadasPendentes() const
{
    return m_digitadasPorLer != PorLer::Nada || (faixasLidas && !faixasLidas->Terminou())
        || (celulasLidas && !celulasLidas->Terminou());
}

// The configured next order number, or an empty text when there is none.
QString PedidoControlador::BuscaNumeroConfig()
{
    TXRQuery q;
    q.SetDatabase(m_dm->XRDtRepres);
    q.SQL().SetText(SqlNumeroConfig());
    q.Open();
    if (q.isEmpty())
        return {};
    q.first();
    return texto(q, "NUMERO");
}

// On refusal, foco names the control that is to take the focus.
bool PedidoControlador::codigoAceito(const CodigoCabecalho &k, const QString &texto)
{
    // only the characters: a code too long is simply not found
    if (TextoAceito(QString::fromUtf8(k.campo), texto, std::numeric_limits<int>::max()))
        return true;
    foco = QString::fromLatin1(k.controle);
    return false;
}

void PedidoControlador::EdtNumeroExit() { saiNumero(false); }

void PedidoControlador::EdtNumeroExitGravado() { saiNumero(true); }

// A free configured number becomes the order number. A blank number gets the next code, remembered
// as proposed. A typed number that is neither the proposed one nor a stored order is refused and
// the screen is cleared.
void PedidoControlador::saiNumero(bool gravado)
{
    foco.clear();
    if (!codigoAceito(kCodNumero, numero.trimmed()))
        return;
    QString n = BuscaNumeroConfig().trimmed();
    // Tested in the form orders are stored in, so a used number is never
    // handed out as a new one.
    if (!n.isEmpty())
        n = n.rightJustified(5, QLatin1Char('0'));
    if (!n.isEmpty() && !ExisteRegistro(QStringLiteral("PEDIDO"), QStringLiteral("PED_NUME"), Aspas(n))) {
        numero = n;
        numeroNovo = n;
    } else if (numero.trimmed().isEmpty()) {
        numero = ProximoCodigo(QStringLiteral("PEDIDO"), QStringLiteral("PED_NUME"), 5);
        m_numeroProposto = numero;
        numeroNovo = numero;
    } else {
        const QString digitado = numero.trimmed();
        if (digitado != m_numeroProposto &&
            !ExisteRegistro(QStringLiteral("PEDIDO"), QStringLiteral("PED_NUME"), Aspas(digitado))) {
            aviso(QStringLiteral("Pedido ") + digitado + QStringLiteral(" Inválido."));
            foco = QStringLiteral("EdtNumero");
            LimpaTela();
        }
    }
    if (!numero.trimmed().isEmpty()) {
        // A number typed as "7" is loaded as order "00007".
        numero = numero.trimmed().rightJustified(5, QLatin1Char('0'));
        buscaPedidos(gravado);
    }
}

// An empty status counts as "S" (Liberado). Otherwise only the first letter matters, B, N or S.
// Any other status keeps its text with an empty description, and edtCodClienteExit then refuses
// the client because FIdStatus is not "S".
QString PedidoControlador::DescreveSituacaoCliente(const QString &status)
{
    QString s = status.trimmed();
    QString t;
    if (s.isEmpty()) {
        s = QStringLiteral("S");
        t = QStringLiteral("Liberado");
    } else if (s.startsWith(QLatin1Char('B'))) {
        t = QStringLiteral("Bloqueado");
    } else if (s.startsWith(QLatin1Char('N'))) {
        t = QStringLiteral("Inativo");
    } else if (s.startsWith(QLatin1Char('S'))) {
        t = QStringLiteral("Liberado");
    }
    FIdStatus = s;
    return t;
}

void PedidoControlador::edtCodClienteChange()
{
    // An unsearchable code clears every client detail and the day count, and marks the client as
    // released.
    if (!TextoPesquisavel(cliente)) {
        descCliente.clear();
        for (QString *s : {&infNome, &infCidade, &infEndereco, &infNumero, &infBairro, &infCEP, &infCNPJ, &infInscEst})
            s->clear();
        NrDias = 0;
        infSituacao = DescreveSituacaoCliente(QString());
        return;
    }
    QString status;
    // The day count comes back from BuscaDadosAdic; dtDt_EmiExit adds it to the emission date to
    // get the delivery date.
    NrDias = m_dm->BuscaDadosAdic(cliente.trimmed(), infNome, infCidade, status, infEndereco, infNumero, infBairro,
                                  infCEP, infCNPJ, infInscEst);
    descCliente = infNome;
    infSituacao = DescreveSituacaoCliente(status);
}

// A blank code is filled by the look-up before the existence check. Dates are derived only when no
// order was loaded, and a client that is not released is refused after that.
bool PedidoControlador::edtCodClienteExit()
{
    foco.clear();
    if (!codigoAceito(kCodCliente, cliente.trimmed()))
        return false;
    if (cliente.trimmed().isEmpty()) {
        cliente = pesquisa(Pesquisa::Cli);
        edtCodClienteChange();
    }
    if (!ExisteRegistro(QStringLiteral("CLIENTE"), QStringLiteral("CLI_CODI"), Aspas(cliente.trimmed()))) {
        aviso(QStringLiteral("Cliente não encontrado."));
        foco = QStringLiteral("edtCodCliente");
        return false;
    }
    edtCodClienteChange();
    if (!bData)
        dtDt_EmiExit();
    if (FIdStatus != QLatin1String("S")) {
        aviso(QStringLiteral("Cliente ") + infSituacao + QLatin1Char('.'));
        foco = QStringLiteral("edtCodCliente");
        return false;
    }
    BuscaCondicoesCliente();
    bFocoCli = false;
    return true;
}

// The client's conditions are those whose average instalment term equals the client's. A client
// with no average term has none and is not restricted.
void PedidoControlador::BuscaCondicoesCliente()
{
    FCliPrazoMedio = 0;
    FCondPrazoMedio.clear();
    FCondicoesSel.clear();

    TXRQuery q;
    q.SetDatabase(m_dm->XRDtRepres);
    q.SQL().Add(QStringLiteral("SELECT CLI_PRZMEDIO"));
    q.SQL().Add(QStringLiteral("FROM CLIENTE"));
    q.SQL().Add(QStringLiteral("WHERE CLI_CODI = ") + Aspas(cliente.trimmed()));
    q.Open();
    if (!q.isEmpty()) {
        q.first();
        FCliPrazoMedio = int(valorNum(q, "CLI_PRZMEDIO"));
    }
    if (FCliPrazoMedio <= 0)
        return;

    TXRQuery c;
    c.SetDatabase(m_dm->XRDtRepres);
    c.SQL().Add(QStringLiteral("SELECT COND_CODCOND, COND_NRPAR, COND_NRDIA, COND_PRAZOINI "));
    c.SQL().Add(QStringLiteral("FROM CONDICAO CD"));
    c.Open();
    QStringList lista;
    for (c.first(); !c.eof(); c.next()) {
        const qint64 parcelas = qint64(valorNum(c, "COND_NRPAR"));
        // Without instalments there is no average term to match.
        if (parcelas <= 0)
            continue;
        const qint64 dias = qint64(valorNum(c, "COND_NRDIA"));
        const qint64 inicio = qint64(valorNum(c, "COND_PRAZOINI"));
        // Instalments fall due at inicio, inicio+dias, and so on. For example, 3 instalments at 30
        // and 30 days sum to 90+90=180, and 180/3 gives 60. The division truncates: 2 at 30 and 15
        // give 75/2, which is 37.
        const qint64 soma = parcelas * inicio + dias * parcelas * (parcelas - 1) / 2;
        if (soma / parcelas == FCliPrazoMedio) {
            const QString codigo = texto(c, "COND_CODCOND");
            FCondicoesSel << codigo;
            lista << Aspas(codigo);
        }
    }
    // A list of quoted codes for the look-up's IN clause; empty when no condition matches.
    FCondPrazoMedio = lista.join(QLatin1Char(','));
}

void PedidoControlador::edtCodTabChange()
{
    descTabela = descricao(QStringLiteral("TABP_DESCRICAO"), QStringLiteral("TABPRECO"), QStringLiteral("TABP_REGIAO"),
                           tabela.trimmed());
}

// A blank table is filled from the look-up first, then must exist in TABPRECO.
bool PedidoControlador::edtCodTabExit()
{
    foco.clear();
    if (!codigoAceito(kCodTabela, tabela.trimmed()))
        return false;
    if (tabela.trimmed().isEmpty()) {
        tabela = pesquisa(Pesquisa::Tab);
        edtCodTabChange();
    }
    if (!ExisteRegistro(QStringLiteral("TABPRECO"), QStringLiteral("TABP_REGIAO"), Aspas(tabela.trimmed()))) {
        aviso(QStringLiteral("Tabela não encontrada."));
        foco = QStringLiteral("edtCodTab");
        return false;
    }
    return true;
}

void PedidoControlador::edtCodCondChange()
{
    descCondicao = descricao(QStringLiteral("COND_DESCRICAO"), QStringLiteral("CONDICAO"),
                             QStringLiteral("COND_CODCOND"), condicao.trimmed());
}

// Steps in order: the characters are checked, a typed code must exist, a blank one is picked from
// the look-up, it must be among the client's conditions, the table is checked, and then the
// condition is applied to the lines' prices.
bool PedidoControlador::edtCodCondExit()
{
    foco.clear();
    const QString campo = QStringLiteral("edtCodCond");
    if (!codigoAceito(kCodCondicao, condicao.trimmed())) {
        bFocoCond = false;
        return false;
    }
    if (!condicao.trimmed().isEmpty() &&
        !ExisteRegistro(QStringLiteral("CONDICAO"), QStringLiteral("COND_CODCOND"), Aspas(condicao.trimmed()))) {
        aviso(QStringLiteral("Condição de Pagamento Inválida."));
        foco = campo;
        bFocoCond = false;
        return false;
    }
    if (condicao.trimmed().isEmpty()) {
        condicao = pesquisa(Pesquisa::Condicao);
        edtCodCondChange();
        if (condicao.trimmed().isEmpty())
            return false;
    }
    const QString codigo = condicao.trimmed();
    // Enforced only when the client has an average term and at least one condition matched it.
    if (!FCondicoesSel.isEmpty() && FCliPrazoMedio >= 1 && !FCondicoesSel.contains(codigo)) {
        aviso(QStringLiteral("Cond. Pagto ") + codigo + QStringLiteral(" não pertence ao cliente. "));
        foco = campo;
        return false;
    }
    // a table refused here takes the focus, as when its own field is left
    edtCodTabExit();

    TXRQuery q;
    q.SetDatabase(m_dm->XRDtRepres);
    q.SQL().Add(QStringLiteral("SELECT COND_CODCOND AS CODIGO,  COND_DESCRICAO AS DESCRICAO, "));
    q.SQL().Add(QStringLiteral("COND_NRPAR AS NR_PARCELAS, COND_NRDIA AS NR_DIAS_INTERVALO, "));
    q.SQL().Add(QStringLiteral("COND_PRAZOINI AS NR_PRAZO_INICIAL, COND_TAXA AS NR_TAXA, "));
    q.SQL().Add(QStringLiteral("COND_DESCMAX AS NR_DESCMAX "));
    q.SQL().Add(QStringLiteral("FROM CONDICAO "));
    q.SQL().Add(QStringLiteral("WHERE COND_CODCOND = ") + Aspas(codigo));
    q.Open();
    if (!q.isEmpty()) {
        q.first();
        CondicaoPreco c;
        c.parcelas = int(valorNum(q, "NR_PARCELAS"));
        c.diasIntervalo = int(valorNum(q, "NR_DIAS_INTERVALO"));
        c.prazoInicial = int(valorNum(q, "NR_PRAZO_INICIAL"));
        c.taxa = valorNum(q, "NR_TAXA");
        c.descMax = valorNum(q, "NR_DESCMAX");
        precos.tabela = tabela.trimmed();
        // When the condition cannot be applied, the last accepted condition is restored and its
        // totals are recomputed.
        if (!AplicaCondicao(precos, descontos, CDSItens, FontePrecosDe(*m_dm), c)) {
            // The lines keep the prices of the condition they were priced with.
            condicao = m_condAceita;
            edtCodCondChange();
            foco = campo;
            GeraTotais();
            return false;
        }
        m_condAceita = codigo;
        GeraTotais();
    }
    bFocoCond = false;
    return true;
}

void PedidoControlador::edtCodPrazoChange()
{
    descPrazo = descricao(QStringLiteral("TABP_DESCRICAO"), QStringLiteral("TABPRZ"), QStringLiteral("TABP_PRAZO"),
                          prazo.trimmed());
}

// When no terms are configured, any term passes, blank included.
bool PedidoControlador::edtCodPrazoExit()
{
    foco.clear();
    if (!codigoAceito(kCodPrazo, prazo.trimmed()))
        return false;
    TXRQuery q;
    q.SetDatabase(m_dm->XRDtRepres);
    q.SQL().SetText(SqlPrazos());
    q.Open();
    if (q.isEmpty())
        return true;
    if (prazo.trimmed().isEmpty()) {
        prazo = pesquisa(Pesquisa::Prazo);
        edtCodPrazoChange();
    }
    if (!ExisteRegistro(QStringLiteral("TABPRZ"), QStringLiteral("TABP_PRAZO"), Aspas(prazo.trimmed()))) {
        aviso(QStringLiteral("Período não encontrado."));
        foco = QStringLiteral("edtCodPrazo");
        return false;
    }
    return true;
}

// Skipped for a loaded order, whose dates come from storage.
void PedidoControlador::dtDt_EmiExit()
{
    if (bData)
        return;
    fatura = emissao;
    entrega = emissao.addDays(NrDias);
}

// A date before today is refused. A date more than 365 days ahead needs confirmation.
bool PedidoControlador::confereData(QDate data, const QString &campo)
{
    const QDate hj = hoje();
    if (data < hj) {
        aviso(QStringLiteral("Data digitada é menor que a atual."));
        foco = campo;
        return false;
    }
    if (data > hj.addDays(365) &&
        !pergunta(QStringLiteral("Data digitada é maior que um ano da atual\r      Confirma a data digitada?"))) {
        foco = campo;
        return false;
    }
    return true;
}

bool PedidoControlador::edtVen_FaturaExit()
{
    foco.clear();
    if (!bData && !confereData(fatura, QStringLiteral("edtVen_Fatura")))
        return false;
    // Delivery never stays before billing; it is raised to the billing date, and the focus goes to
    // it.
    if (entrega < fatura) {
        entrega = fatura;
        foco = QStringLiteral("EdtEntrega");
    }
    return true;
}

bool PedidoControlador::EdtEntregaExit()
{
    foco.clear();
    return bData || confereData(entrega, QStringLiteral("EdtEntrega"));
}

// The field left is remembered in FCampo before the discount is computed, and the totals then
// follow the new discount.
ResultadoDesconto PedidoControlador::SaiDesconto(const QString &campo)
{
    FCampo = campo;
    const ResultadoDesconto r = CalculaDesconto(descontos, condicao.trimmed().isEmpty(), precos.nDescMax, FCampo);
    GeraTotais();
    return r;
}

void PedidoControlador::GeraTotais()
{
    // Calls the free function of the same name, which totals the lines with the unified discount.
    totais = ::GeraTotais(CDSItens, descontos.unificado);
}
