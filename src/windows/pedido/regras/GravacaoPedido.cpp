#include "windows/pedido/regras/GravacaoPedido.h"

#include "data/UntFuncoes.h"
#include "data/XRDatabase.h"
#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/BackgroundCall.h"
#include "platform/DataSet.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"
#include "platform/fb/FbApi.h"
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/regras/CamposPedido.h"
#include "windows/pedido/regras/RegrasPedido.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace pedido;

namespace {

QString dataSQL(const QDate &d) { return fmt::formatDateTime(QStringLiteral("mm/dd/yyyy"), d); }

// A missing date goes in as NULL: an empty literal would fail the save.
QString dataQuoted(const QDate &d) { return d.isValid() ? QuotedStr(dataSQL(d)) : QStringLiteral("NULL"); }

// Short date and long time; the time is left out at midnight exactly.
QString momentoCompleto(const QDateTime &dt)
{
    QString s = fmt::formatDateTime(QStringLiteral("dd/mm/yyyy"), dt);
    if (dt.time() != QTime(0, 0))
        s += QLatin1Char(' ') + fmt::formatDateTime(QStringLiteral("hh:nn:ss"), dt);
    return s;
}

QString limpaObs(QString obs)
{
    for (QChar ch : {QChar('"'), QChar('\''), QChar(0x00B4), QChar('`')})
        obs.remove(ch);
    return obs;
}

const QString msgAbreFecha = QStringLiteral("Ao fechar o(s) pedido(s), não será mais permitido alterar. Deseja continuar?");
const QString msgFechado = QStringLiteral("Pedido Fechado e Gravando!");

// Kept by the transaction: the next save asks with the statement prepared.
std::shared_ptr<fb::Statement> preparaSelecao(TDMRepres &dm, const QString &sql)
{
    try {
        return dm.XRTransaction->Engine().prepared(sql);
    } catch (const fb::Error &e) {
        throw EDatabaseError(TextoAoUsuario(e));
    }
}

// The statement's parameter names, each once, in the order they first appear.
QStringList nomesDistintos(const fb::Statement &st)
{
    QStringList nomes;
    for (const QString &n : st.paramNames())
        if (!nomes.contains(n, Qt::CaseInsensitive))
            nomes << n;
    return nomes;
}

// The first row for these values, one per name (a name used twice takes its
// value twice); nullopt when there is none.
std::optional<Row> primeiraLinha(fb::Statement &st, const QStringList &nomes, const QStringList &valores)
{
    try {
        return fb::firstRow(st, nomes, QVariantList(valores.cbegin(), valores.cend()));
    } catch (const fb::Error &e) {
        throw EDatabaseError(TextoAoUsuario(e));
    }
}

// A check the save runs for lines, prepared once and bound per line where
// the free-text check would prepare a statement per call. Lines of one
// product repeat the same keys: each is asked once a save.
template <typename Resposta>
class PerguntaPorChave {
public:
    PerguntaPorChave(TDMRepres &dm, const QString &sql, std::function<Resposta(const std::optional<Row> &)> le)
        : m_st(preparaSelecao(dm, sql))
        , m_nomes(nomesDistintos(*m_st))
        , m_le(std::move(le))
    {
    }
    bool Sabe(const QStringList &valores) const { return m_vistos.contains(valores); }
    const QHash<QStringList, Resposta> &Vistos() const { return m_vistos; }
    // Answers found before, kept as they are while none was asked here.
    void Sabidas(const QHash<QStringList, Resposta> &r)
    {
        if (m_vistos.isEmpty())
            m_vistos = r;
        else
            for (auto i = r.cbegin(); i != r.cend(); ++i)
                m_vistos.insert(i.key(), i.value());
    }
    // An answer found another way, as this check would have given it.
    void Guarda(const QStringList &valores, const Resposta &r) { m_vistos.insert(valores, r); }
    Resposta operator()(const QStringList &valores)
    {
        const auto visto = m_vistos.constFind(valores);
        if (visto != m_vistos.cend())
            return *visto;
        const Resposta r = m_le(primeiraLinha(*m_st, m_nomes, valores));
        m_vistos.insert(valores, r);
        return r;
    }

private:
    std::shared_ptr<fb::Statement> m_st;
    QStringList m_nomes;
    std::function<Resposta(const std::optional<Row> &)> m_le;
    QHash<QStringList, Resposta> m_vistos;
};

// A read ahead is taken while nothing was written since it began, and,
// still reading, only with a processor free to finish it: under six busy
// processes on two processors, a 500-line save through the window took a
// median 306 ms waiting on the worker and 141 without it.
template <typename Chave>
bool Aproveitavel(const LidasPorChave<Chave> &lidas, bool cabe)
{
    return lidas.Atual() && (lidas.Terminou() || cabe);
}

// Whether a row of the table holds these values in these columns.
PerguntaPorChave<bool> existe(TDMRepres &dm, const QString &tabela, const QStringList &campos, const QString &extra)
{
    QString sql = QStringLiteral("SELECT 1 FROM ") + tabela + QStringLiteral(" WHERE 1=1");
    for (int i = 0; i < campos.size(); ++i)
        sql += QStringLiteral(" AND ") + campos[i] + QStringLiteral(" = :P") + QString::number(i);
    return {dm, sql + extra, [](const std::optional<Row> &r) { return r.has_value(); }};
}

// The three checks every line of a save needs (the product, the product in
// the price table, the available cell), asked in one statement per cell:
// each answer is what its check alone would give. Values: the product, the
// price table, the colour and the size.
using RespostaLinha = LidoNaGravacao::Celula;

QString SqlVerificaLinha()
{
    return QStringLiteral(
        "SELECT"
        " CASE WHEN EXISTS (SELECT 1 FROM PRODUTO WHERE PROD_CODI = :PRODUTO) THEN 1 ELSE 0 END,"
        " CASE WHEN EXISTS (SELECT 1 FROM TABPRE_PRODUTO WHERE PREC_PRODUTO = :PRODUTO AND PREC_TABELA = :TABELA)"
        " THEN 1 ELSE 0 END,"
        " CASE WHEN EXISTS (SELECT 1 FROM PA_ITEN WHERE PAIT_CODI = :PRODUTO AND PAIT_COR = :COR AND PAIT_TAM = :TAM"
        " AND PAIT_IDESGOTADO = 'N') THEN 1 ELSE 0 END"
        " FROM RDB$DATABASE");
}

// Its parameters, each once, in the order of a key's values.
QStringList NomesVerificaLinha()
{
    return {QStringLiteral("PRODUTO"), QStringLiteral("TABELA"), QStringLiteral("COR"), QStringLiteral("TAM")};
}

RespostaLinha RespostaVerificacao(const std::optional<Row> &r)
{
    if (!r || r->size() != 3)
        return RespostaLinha{};
    return RespostaLinha{(*r)[0].toInt() == 1, (*r)[1].toInt() == 1, (*r)[2].toInt() == 1};
}

PerguntaPorChave<RespostaLinha> existeLinha(TDMRepres &dm) { return {dm, SqlVerificaLinha(), RespostaVerificacao}; }

// An available cell of the product in the colour, whatever the size.
PerguntaPorChave<bool> comCorDisponivel(TDMRepres &dm)
{
    return existe(dm, QStringLiteral("PA_ITEN"), {QStringLiteral("PAIT_CODI"), QStringLiteral("PAIT_COR")},
                  QStringLiteral(" AND PAIT_IDESGOTADO = 'N'"));
}

QString SqlApagaLinhasAlem()
{
    return QStringLiteral("DELETE FROM PED_ITEN WHERE PEDIT_NUME = :NUME AND PEDIT_ITEM > :ITEM");
}

// A large order's cells are asked kLote at a time: each execution of a
// statement costs more than the three index look-ups it makes. Each cell's
// row holds what existeLinha gives for it. A value wider than the
// statement's columns is left to existeLinha, which takes any width. The
// group is small because a wider statement costs more to prepare (32
// cells: 2 ms, 14-18 ms under six busy processes; 8 cells: half a
// millisecond), paid at its first use and again whenever the connection's
// kept statements are dropped, and saves took the same time either way.
constexpr int kLote = 8;
constexpr int kLargura = 60;

QString SqlLoteLinhas()
{
    QStringList celulas;
    for (int i = 0; i < kLote; ++i)
        celulas << QStringLiteral("SELECT %1 AS I, CAST(:P%1 AS VARCHAR(%2)) AS P, CAST(:C%1 AS VARCHAR(%2)) AS C, "
                                  "CAST(:T%1 AS VARCHAR(%2)) AS T FROM RDB$DATABASE")
                       .arg(i)
                       .arg(kLargura);
    return QStringLiteral(
               "SELECT V.I,"
               " CASE WHEN EXISTS (SELECT 1 FROM PRODUTO WHERE PROD_CODI = V.P) THEN 1 ELSE 0 END,"
               " CASE WHEN EXISTS (SELECT 1 FROM TABPRE_PRODUTO WHERE PREC_PRODUTO = V.P AND PREC_TABELA = :TABELA)"
               " THEN 1 ELSE 0 END,"
               " CASE WHEN EXISTS (SELECT 1 FROM PA_ITEN WHERE PAIT_CODI = V.P AND PAIT_COR = V.C AND PAIT_TAM = V.T"
               " AND PAIT_IDESGOTADO = 'N') THEN 1 ELSE 0 END"
               " FROM (") +
           celulas.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(") V");
}

// Answers the lines' cells ahead, kLote per statement; a key is the
// product, the price table, the colour and the size. Fewer cells than
// one group are left to be asked one by one.
void AdiantaLinhas(TDMRepres &dm, PerguntaPorChave<RespostaLinha> &doItem, const std::vector<QStringList> &chaves)
{
    std::vector<QStringList> faltam;
    QSet<QStringList> postas;
    for (const QStringList &k : chaves) {
        const bool cabe = std::all_of(k.cbegin(), k.cend(), [](const QString &v) { return v.size() <= kLargura; });
        if (cabe && !doItem.Sabe(k) && !postas.contains(k)) {
            postas.insert(k);
            faltam.push_back(k);
        }
    }
    if (faltam.size() < size_t(kLote))
        return;
    const std::shared_ptr<fb::Statement> st = preparaSelecao(dm, SqlLoteLinhas());
    // where each name is bound: its first position
    const auto posicao = [&st](const QString &nome) {
        const std::vector<int> p = st->paramPositions(nome);
        return p.empty() ? -1 : p.front();
    };
    const int tabela = posicao(QStringLiteral("TABELA"));
    std::vector<std::array<int, 3>> celula(kLote);
    for (int i = 0; i < kLote; ++i)
        for (int j = 0; j < 3; ++j)
            celula[size_t(i)][size_t(j)] = posicao(QStringLiteral("PCT").mid(j, 1) + QString::number(i));
    const bool todas = std::all_of(celula.cbegin(), celula.cend(), [](const std::array<int, 3> &c) {
        return std::all_of(c.cbegin(), c.cend(), [](int p) { return p >= 0; });
    });
    if (tabela < 0 || !todas)
        return;
    try {
        for (size_t inicio = 0; inicio < faltam.size(); inicio += kLote) {
            // one table per save; the last group repeats its first cell
            st->setParam(tabela, faltam[inicio][1]);
            for (int i = 0; i < kLote; ++i) {
                const QStringList &k = faltam[inicio + size_t(i) < faltam.size() ? inicio + size_t(i) : inicio];
                st->setParam(celula[size_t(i)][0], k[0]);
                st->setParam(celula[size_t(i)][1], k[2]);
                st->setParam(celula[size_t(i)][2], k[3]);
            }
            st->execute();
            for (const Row &r : fb::fetchRows(*st)) {
                const int n = r.size() == 4 ? r[0].toInt() : -1;
                if (n >= 0 && n < kLote && inicio + size_t(n) < faltam.size())
                    doItem.Guarda(faltam[inicio + size_t(n)], {r[1].toInt() == 1, r[2].toInt() == 1, r[3].toInt() == 1});
            }
        }
    } catch (const fb::Error &e) {
        throw EDatabaseError(TextoAoUsuario(e));
    }
}

const char *const kColunasLinha = "(PEDIT_ITEM, PEDIT_CODI, PEDIT_NUME, PEDIT_QTDE, PEDIT_COR, PEDIT_TAM, PEDIT_PREC,"
                                  "PEDIT_TIPO, PEDIT_PREC_ORI, PEDIT_DT_ENTREGA)";
const char *const kValoresLinha =
    "(:ITEM, :CODI, :NUME, :QTDE, :COR, :TAM, :PREC, :TIPO, :PREC_ORI, :DT_ENTREGA)";

// The lines an order has stored, by number, to tell a line a save would
// write unchanged: such a line is not written at all. Only values that
// are certainly the stored ones count as equal (a number with more
// decimals than its column, or text that differs only by trailing blanks,
// is written, and the statement itself compares it as the column stores it).
class LinhasGravadas {
public:
    LinhasGravadas() = default;
    LinhasGravadas(TDMRepres &dm, const QString &numero)
    {
        TXRQuery q;
        q.SetDatabase(dm.XRDtRepres);
        q.SQL().Add(QStringLiteral("SELECT PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_COR, PEDIT_TAM, PEDIT_PREC, "
                                   "PEDIT_TIPO, PEDIT_PREC_ORI, PEDIT_DT_ENTREGA FROM PED_ITEN WHERE PEDIT_NUME = :NUME"));
        q.ParamByName(QStringLiteral("NUME"))->SetAsString(numero);
        q.Open();
        for (const FieldDef &d : q.fieldDefs())
            m_escalas << d.scale;
        m_linhas.reserve(q.recordCount());
        for (int i = 0; i < q.recordCount(); ++i)
            m_linhas.insert(q.valueAt(i, 0).toInt(), q.rowAt(i));
    }
    // As the read of the order's lines gave them, while nothing was written since.
    explicit LinhasGravadas(const ItensLidos::Linhas &lidas)
        : m_linhas(lidas.porItem)
        , m_escalas(lidas.escalas)
    {
    }
    // As the last save left them: the values it bound, by item. Bound
    // again, the same values store the same line.
    explicit LinhasGravadas(const QHash<int, QVariantList> &ligadas)
        : m_ligadas(ligadas)
    {
    }
    // Whether line `item` is stored with these values, in the order of
    // the columns read (code, quantity, colour, size, price, type, list
    // price, delivery date).
    bool Igual(int item, const QVariantList &valores) const
    {
        if (m_ligadas) {
            const auto linha = m_ligadas->constFind(item);
            return linha != m_ligadas->cend() && linha->size() == valores.size() &&
                   std::equal(valores.cbegin(), valores.cend(), linha->cbegin(), mesmoLigado);
        }
        const auto linha = m_linhas.constFind(item);
        if (linha == m_linhas.cend())
            return false;
        for (qsizetype i = 0; i < valores.size(); ++i)
            if (!mesmo((*linha)[size_t(i + 1)], valores[i], m_escalas.value(i + 1)))
                return false;
        return true;
    }

private:
    // The same value bound the same way; anything else is written.
    static bool mesmoLigado(const QVariant &a, const QVariant &b)
    {
        const bool semA = !a.isValid() || a.isNull(), semB = !b.isValid() || b.isNull();
        if (semA || semB)
            return semA && semB;
        if (a.metaType() != b.metaType())
            return false;
        // most bound values are texts: compared without the generic path
        if (a.metaType() == QMetaType::fromType<QString>())
            return *static_cast<const QString *>(a.constData()) == *static_cast<const QString *>(b.constData());
        if (a.metaType() == QMetaType::fromType<fb::Decimal>()) {
            const fb::Decimal x = a.value<fb::Decimal>(), y = b.value<fb::Decimal>();
            return x.units == y.units && x.scale == y.scale;
        }
        return a == b;
    }

    static bool mesmo(const QVariant &gravado, const QVariant &valor, int escala)
    {
        const bool semGravado = !gravado.isValid() || gravado.isNull(), semValor = !valor.isValid() || valor.isNull();
        if (semGravado || semValor)
            return semGravado && semValor;
        if (valor.metaType() == QMetaType::fromType<QDate>())
            return gravado.metaType() == valor.metaType() && gravado.toDate() == valor.toDate();
        if (valor.metaType() == QMetaType::fromType<QString>())
            return gravado.metaType() == valor.metaType() && gravado.toString() == valor.toString();
        // numbers: the bound digits against the stored units of the column
        fb::Decimal d;
        if (valor.metaType() == QMetaType::fromType<fb::Decimal>())
            d = valor.value<fb::Decimal>();
        else if (valor.typeId() == QMetaType::LongLong || valor.typeId() == QMetaType::Int)
            d = {valor.toLongLong(), 0};
        else
            return false;
        if (d.scale > escala || escala > 9)
            return false;
        qint64 unidades = d.units;
        for (int k = d.scale; k < escala; ++k)
            unidades *= 10;
        bool ok = false;
        const double g = gravado.toDouble(&ok);
        return ok && std::llround(g * std::pow(10.0, escala)) == unidades;
    }

    QHash<int, Row> m_linhas;
    QList<int> m_escalas;
    std::optional<QHash<int, QVariantList>> m_ligadas;
};

QString SqlGravaLinhaNova()
{
    return QStringLiteral("INSERT INTO PED_ITEN ") + QLatin1String(kColunasLinha) + QStringLiteral(" VALUES ") +
           QLatin1String(kValoresLinha);
}

// A line of an order saved before goes over the one stored at its number,
// and only where a value differs: a line left as it was is not written
// again, so a save that changes a few lines of a large order writes those
// lines, and its commit their pages. Each value is compared as the column
// stores it (the engine converts it to the column's type first).
QString SqlGravaLinhaExistente()
{
    static const char *const kColunas[][2] = {
        {"PEDIT_CODI", ":CODI"}, {"PEDIT_QTDE", ":QTDE"}, {"PEDIT_COR", ":COR"},
        {"PEDIT_TAM", ":TAM"},   {"PEDIT_PREC", ":PREC"}, {"PEDIT_TIPO", ":TIPO"},
        {"PEDIT_PREC_ORI", ":PREC_ORI"}, {"PEDIT_DT_ENTREGA", ":DT_ENTREGA"},
    };
    QStringList difere, poe;
    for (const auto &[coluna, valor] : kColunas) {
        difere << QStringLiteral("T.%1 IS DISTINCT FROM %2").arg(QLatin1String(coluna), QLatin1String(valor));
        poe << QStringLiteral("%1 = %2").arg(QLatin1String(coluna), QLatin1String(valor));
    }
    return QStringLiteral("MERGE INTO PED_ITEN T USING RDB$DATABASE ON T.PEDIT_NUME = :NUME AND T.PEDIT_ITEM = :ITEM "
                          "WHEN MATCHED AND (") +
           difere.join(QStringLiteral(" OR ")) + QStringLiteral(") THEN UPDATE SET ") + poe.join(QStringLiteral(", ")) +
           QStringLiteral(" WHEN NOT MATCHED THEN INSERT ") + QLatin1String(kColunasLinha) + QStringLiteral(" VALUES ") +
           QLatin1String(kValoresLinha);
}

struct Consulta {
    explicit Consulta(TDMRepres &dm) { q.SetDatabase(dm.XRDtRepres); }
    TXRQuery q;
};

void executa(TDMRepres &dm, const QStringList &linhas)
{
    TXRQuery q;
    q.SetDatabase(dm.XRDtRepres);
    for (const QString &l : linhas)
        q.SQL().Add(l);
    q.ExecSQL();
}

QString statusCliente(TDMRepres &dm, const QString &cliente)
{
    QString nome, cidade, status, ende, numero, bairro, cep, cnpj, ie;
    dm.BuscaDadosAdic(cliente, nome, cidade, status, ende, numero, bairro, cep, cnpj, ie);
    return status;
}

// What the checks, the re-pricing and the save read of a line (the stock
// aside: it is always looked at again), by column.
std::vector<int> ColunasConferidas(const DataSet &itens)
{
    const CamposLinha f(itens);
    std::vector<int> r;
    for (const Field *c : {f.codigo, f.cor, f.tam, f.qtde, f.preco, f.precoOrig, f.valor, f.desconto, f.descontoValor,
                           f.tipo, f.dtEntrega})
        r.push_back(c->index());
    return r;
}

// In the order they are stored, which a walk by code keeps among equal codes.
std::shared_ptr<const std::vector<Row>> LinhasConferidas(DataSet &itens)
{
    DataSet l;
    l.cloneCursor(itens);
    const std::vector<int> colunas = ColunasConferidas(l);
    auto r = std::make_shared<std::vector<Row>>();
    r->reserve(size_t(l.recordCount()));
    for (int i = 0; i < l.recordCount(); ++i)
        r->push_back(ValoresDasColunas(l.rowAt(i), colunas));
    return r;
}

// The lines walked by code come in the order `numeradas` holds.
bool NumeradasPorCodigo(DataSet &itens, const std::vector<Bookmark> &numeradas)
{
    DataSet porCodigo;
    porCodigo.cloneCursor(itens);
    if (porCodigo.recordCount() != int(numeradas.size()))
        return false;
    porCodigo.setIndexFieldNames(QStringLiteral("Codigo"));
    size_t i = 0;
    for (porCodigo.first(); !porCodigo.eof(); porCodigo.next(), ++i)
        if (porCodigo.bookmark() != numeradas[i])
            return false;
    return true;
}

} // namespace

std::function<bool()> GravacaoPedido::LeituraAdiantadaCabe = [] { return background::processadorLivre(); };

GravacaoPedido::GravacaoPedido(PedidoControlador &ctl, TDMRepres &dm)
    : c(ctl)
    , m_dm(dm)
{
}

bool GravacaoPedido::PedidoEnviado(TDMRepres &dm, const QString &numero)
{
    Consulta k(dm);
    k.q.SQL().Add(QStringLiteral("SELECT PED_NRLOTE, PED_DTSINCRONIZACAO FROM PEDIDO"));
    k.q.SQL().Add(QStringLiteral("WHERE PED_NUME = ") + QuotedStr(numero));
    k.q.Open();
    if (k.q.isEmpty())
        return false;
    k.q.first();
    Field *lote = k.q.fieldByName(QStringLiteral("PED_NRLOTE"));
    return (!lote->isNull() && lote->asInteger() != 0) || !k.q.fieldByName(QStringLiteral("PED_DTSINCRONIZACAO"))->isNull();
}

void GravacaoPedido::PreparaAntes(TDMRepres &dm)
{
    // the checks' own statements, made as the checks make them
    existeLinha(dm);
    comCorDisponivel(dm);
    for (const QString &sql : {SqlPrazos(), SqlPeriodoEntrega(), SqlApagaLinhasAlem()}) {
        Consulta k(dm);
        k.q.SQL().SetText(sql);
        k.q.PreparaAntes();
    }
}

bool NumeroPedidoUsado(TDMRepres &dm, const QString &numero)
{
    TXRQuery q;
    q.SetDatabase(dm.XRDtRepres);
    q.SQL().Add(QStringLiteral("SELECT PED_NUME FROM PEDIDO"));
    q.SQL().Add(QStringLiteral("WHERE PED_NUME = ") + QuotedStr(numero));
    q.Open();
    const bool usado = !q.isEmpty();
    q.Close();
    return usado;
}

qint64 TransacaoAtual(TDMRepres &dm)
{
    Consulta k(dm);
    k.q.SQL().Add(QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"));
    k.q.Open();
    return k.q.isEmpty() ? 0 : k.q.field(0)->value().toLongLong();
}

bool PedidoGravadoPor(TDMRepres &dm, const QString &numero, qint64 transacao)
{
    // each row version carries the number of the transaction that wrote it
    Consulta k(dm);
    k.q.SQL().Add(QStringLiteral("SELECT RDB$RECORD_VERSION FROM PEDIDO WHERE PED_NUME = :NUME"));
    k.q.ParamByName(QStringLiteral("NUME"))->SetAsString(numero);
    k.q.Open();
    return transacao != 0 && !k.q.isEmpty() && k.q.field(0)->value().toLongLong() == transacao;
}

QString InsereComNumeroLivre(TDMRepres &dm, const QString &numero, const std::function<void(const QString &)> &insere)
{
    // each turn finds a higher number: the bound only stops a database that
    // keeps refusing for another reason
    constexpr int kTentativas = 50;
    QString n = numero;
    for (int tentativa = 0;; ++tentativa) {
        if (!NumeroPedidoUsado(dm, n)) {
            try {
                insere(n);
                return n;
            } catch (const EAbort &) {
                throw;
            } catch (const std::exception &) {
                // the key is what settles it: an insert that waited on
                // another's uncommitted order fails once that one is
                // committed. Any other failure is the caller's.
                if (tentativa >= kTentativas || !NumeroPedidoUsado(dm, n))
                    throw;
            }
        } else if (tentativa >= kTentativas) {
            throw EDatabaseError(QStringLiteral("Não foi possível obter um número livre para o pedido."));
        }
        bool ok = false;
        const qint64 atual = n.trimmed().toLongLong(&ok);
        QString proximo = ProximoCodigo(QStringLiteral("PEDIDO"), QStringLiteral("PED_NUME"), 5);
        // the other order may not be seen by the maximum yet
        if (ok && proximo.toLongLong() <= atual)
            proximo = QString::number(atual + 1).rightJustified(5, QLatin1Char('0'));
        n = proximo;
    }
}

bool GravacaoPedido::ValidaItens()
{
    DataSet &itens = c.CDSItens;
    itens.postIfEditing();
    // what is read from here on answers a next save only as of these writes
    m_celulas.clear();
    m_periodo.reset();
    m_escritasValidacao.reset();
    m_linhasComoAntes = false;
    m_linhasValidadas = 0;
    m_conferidas.reset();
    if (!m_dm.XRTransaction->EscritaPendente())
        m_escritasValidacao = fb::committedWrites();
    const LidoNaGravacao *antes = anterior();
    if (antes && m_faixas) {
        if (m_faixas->isEmpty())
            *m_faixas = antes->faixas;
        else
            for (auto i = antes->faixas.cbegin(); i != antes->faixas.cend(); ++i)
                m_faixas->insert(i.key(), i.value());
    }
    if (m_precos)
        m_precos = FonteMemorizada(fonteAdiantada(), m_faixas ? m_faixas : std::make_shared<FaixasVistas>());
    const QString tabela = c.tabela.trimmed();

    DataSet l;
    l.cloneCursor(itens);
    const auto estoqueFalta = [this](const CamposLinha &f, const QString &codigo) {
        const bool bloqueia = f.bloqueiaEst->asString() == QLatin1String("S");
        // the stock of the order just saved may still be being read
        if (bloqueia && f.qtdeEst->isNull())
            c.CompletaEstoque();
        if (bloqueia && std::llround(f.qtdeEst->asFloat()) < std::llround(f.qtde->asFloat())) {
            aviso(QStringLiteral("Item com estoque insuficiente.\r\n\r\nCódigo: ") + codigo +
                  QStringLiteral("\r\nCor: ") + f.cor->asString() + QStringLiteral("\r\nTam: ") + f.tam->asString());
            return true;
        }
        return false;
    };
    if (mesmasLinhas(antes)) {
        // Lines, prices and data as the last save checked and re-priced
        // them: the same checks would answer the same. Only the stock,
        // read since, is looked at again.
        const CamposLinha f(l);
        for (l.first(); !l.eof(); l.next())
            if (const QString codigo = f.codigo->asString(); !codigo.trimmed().isEmpty() && estoqueFalta(f, codigo))
                return false;
        c.precos.tabela = tabela;
        c.GeraTotais();
        if (!periodoAceito(antes))
            return false;
        m_celulas = antes->celulas;
        m_linhasComoAntes = true;
        m_linhasValidadas = itens.versaoLinhas();
        m_conferidas = antes->conferidas;
        return true;
    }
    // the cells of the lines, in their order, for the checks after the stock
    struct Celula {
        QString codigo, cor, tam;
        // product, table, colour and size: the checks' key, built once
        QStringList chave;
    };
    std::vector<Celula> celulas;
    celulas.reserve(size_t(l.recordCount()));
    {
        const CamposLinha f(l);
        // 1. Stock
        for (l.first(); !l.eof(); l.next()) {
            const QString codigo = f.codigo->asString(), cor = f.cor->asString(), tam = f.tam->asString();
            celulas.push_back({codigo, cor, tam, QStringList{codigo, tabela, cor, tam}});
            if (!codigo.trimmed().isEmpty() && estoqueFalta(f, codigo))
                return false;
        }
    }
    // 2. Price table
    auto doItem = existeLinha(m_dm);
    if (antes)
        doItem.Sabidas(antes->celulas);
    {
        // the read of the order's lines checked its cells, and holds while
        // nothing but the order itself was written since
        const bool lidas = c.itensLidos.Valem(c.numero.trimmed(), m_dm.XRDtRepres);
        std::vector<QStringList> chaves;
        chaves.reserve(celulas.size());
        for (const Celula &e : celulas) {
            if (e.codigo.trimmed().isEmpty())
                continue;
            if (const auto v = lidas ? c.itensLidos.Verificada(e.codigo, e.cor, e.tam, tabela) : std::nullopt)
                doItem.Guarda(e.chave, {v->produto, v->naTabela, v->celula});
            chaves.push_back(e.chave);
        }
        // the cells read while the user paused typing
        const std::shared_ptr<CelulasLidas> adiantadas = std::exchange(c.celulasLidas, nullptr);
        if (adiantadas && Aproveitavel(*adiantadas, LeituraCabe()))
            for (const QStringList &k : chaves)
                if (!doItem.Sabe(k))
                    if (const std::optional<std::optional<Row>> r = adiantadas->Toma(k))
                        doItem.Guarda(k, RespostaVerificacao(*r));
        AdiantaLinhas(m_dm, doItem, chaves);
    }
    for (const Celula &e : celulas) {
        if (e.codigo.trimmed().isEmpty())
            continue;
        if (!doItem(e.chave).naTabela) {
            aviso(QStringLiteral("Produto ") + e.codigo + QStringLiteral(" não pertence a Tabela de Preço ") + tabela);
            return false;
        }
    }
    // 3. Same product, colour and size twice: counted in one pass, reported
    // at the first such line (the key's table is the same on every line)
    QHash<QStringList, int> vezes;
    vezes.reserve(qsizetype(celulas.size()));
    for (const Celula &e : celulas)
        ++vezes[e.chave];
    for (const Celula &e : celulas) {
        if (vezes.value(e.chave) > 1) {
            aviso(QStringLiteral("Item com Cor e Tam iguais. Favor corrigir: \r\n\r\nCódigo: ") + e.codigo +
                  QStringLiteral("\r\nCor: ") + e.cor + QStringLiteral("\r\nTam: ") + e.tam);
            return false;
        }
    }
    // 4. Prices and discounts
    c.precos.tabela = tabela;
    if (!RecalculaItensGravacao(c.precos, itens, precos()))
        return false;
    c.GeraTotais();
    // 5. Required fields
    struct Problema {
        QString codigo;
        bool cor = false, tam = false, qtde = false, preco = false;
    };
    std::vector<Problema> problemas;
    QString mensagem;
    l.cloneCursor(itens);
    auto comCor = comCorDisponivel(m_dm);
    const CamposLinha f(l);
    // the re-pricing left the lines' cells and their number as they were
    size_t n = 0;
    for (l.first(); !l.eof() && n < celulas.size(); l.next(), ++n) {
        const Celula &e = celulas[n];
        const QString &codigo = e.codigo, &cor = e.cor;
        if (codigo.trimmed().isEmpty())
            continue;
        const RespostaLinha linha = doItem(e.chave);
        if (!linha.produto) {
            mensagem = QStringLiteral("Produto Inválido. Impossível Continuar.");
            problemas.clear();
            break;
        }
        const bool tamOk = linha.celula;
        // an available cell of the colour is an available colour
        const bool corOk = tamOk || comCor({codigo, cor});
        const bool qtdeOk = f.qtde->asFloat() > 0, precoOk = f.preco->asFloat() > 0;
        if (corOk && tamOk && qtdeOk && precoOk)
            continue;
        auto it = std::find_if(problemas.begin(), problemas.end(), [&](const Problema &p) { return p.codigo == codigo; });
        if (it == problemas.end()) {
            problemas.push_back({codigo});
            it = problemas.end() - 1;
        }
        it->cor |= !corOk;
        it->tam |= !tamOk;
        it->qtde |= !qtdeOk;
        it->preco |= !precoOk;
    }
    if (!problemas.empty()) {
        mensagem = QStringLiteral("Obrigatório passar por todos os campos para atualizar os valores.\r\n"
                                  "Houve inconsistência(s) na gravação do(s) produto(s). Favor corrigir os seguintes campos: "
                                  "\r\n\r\n");
        for (size_t i = 0; i < problemas.size(); ++i) {
            const Problema &p = problemas[i];
            if (i > 0)
                mensagem += QStringLiteral("\r\n");
            mensagem += QStringLiteral("Produto: ") + p.codigo + QStringLiteral(" - ");
            if (p.cor)
                mensagem += QStringLiteral("Cor");
            if (p.tam)
                mensagem += QStringLiteral("|Tam");
            if (p.qtde)
                mensagem += QStringLiteral("|Qtde");
            if (p.preco)
                mensagem += QStringLiteral("|Preco");
        }
    }
    if (!mensagem.isEmpty()) {
        aviso(mensagem);
        return false;
    }
    if (!periodoAceito(antes))
        return false;
    m_celulas = doItem.Vistos();
    m_linhasValidadas = itens.versaoLinhas();
    m_conferidas = LinhasConferidas(itens);
    return true;
}

bool GravacaoPedido::periodoAceito(const LidoNaGravacao *antes)
{
    // Delivery window; a bound CONFIG does not hold is no limit.
    LidoNaGravacao::Periodo periodo;
    if (antes && antes->periodo) {
        periodo = *antes->periodo;
    } else {
        Consulta k(m_dm);
        k.q.SQL().SetText(SqlPeriodoEntrega());
        k.q.Open();
        if (!k.q.isEmpty()) {
            k.q.first();
            for (auto [campo, data] : {std::pair{"DTDEENTREGA", &periodo.de}, std::pair{"DTATEENTREGA", &periodo.ate}})
                if (Field *f = k.q.fieldByName(QLatin1String(campo)); !f->isNull())
                    *data = f->asDate();
        }
    }
    if ((periodo.de.isValid() && c.entrega < periodo.de) || (periodo.ate.isValid() && c.entrega > periodo.ate)) {
        aviso(QStringLiteral("Data de entrega fora do perído definido."));
        c.foco = QStringLiteral("EdtEntrega");
        return false;
    }
    m_periodo = periodo;
    return true;
}

bool GravacaoPedido::mesmasLinhas(const LidoNaGravacao *antes)
{
    DataSet &itens = c.CDSItens;
    if (!antes)
        return false;
    if (!m_mesmasLinhas || m_mesmasLinhas->first != itens.versaoLinhas()) {
        PrecosPedido p = c.precos;
        p.tabela = c.tabela.trimmed();
        m_mesmasLinhas = std::pair{itens.versaoLinhas(), antes->MesmasLinhas(itens, c.numero.trimmed(), p)};
    }
    return m_mesmasLinhas->second;
}

bool LidoNaGravacao::MesmasLinhas(DataSet &itens, const QString &numero, const PrecosPedido &p) const
{
    if (versaoLinhas == 0 || !conferidas || numero != this->numero || p.tabela != precos.tabela ||
        p.nTaxa != precos.nTaxa || p.nDescMax != precos.nDescMax || p.digPreco != precos.digPreco)
        return false;
    if (versaoLinhas == itens.versaoLinhas())
        return true;
    // shown again since: the same values in the same order are the same
    // lines, walked by code in the same order
    DataSet l;
    l.cloneCursor(itens);
    if (size_t(l.recordCount()) != conferidas->size())
        return false;
    const std::vector<int> colunas = ColunasConferidas(l);
    for (int i = 0; i < l.recordCount(); ++i) {
        const Row &linha = l.rowAt(i), &antes = (*conferidas)[size_t(i)];
        for (size_t k = 0; k < colunas.size(); ++k)
            if (linha[size_t(colunas[k])] != antes[k])
                return false;
    }
    return true;
}

bool GravacaoPedido::ValidaValorParcela()
{
    if (c.nVlrMinimo == 0)
        return true;
    Consulta k(m_dm);
    k.q.SQL().SetText(SqlParcelasCondicao());
    // the code is text: as a number '003' would match no condition
    k.q.ParamByName(QStringLiteral("CONDICAO"))->SetAsString(c.condicao.trimmed());
    k.q.Open();
    int n = 0;
    if (!k.q.isEmpty()) {
        k.q.first();
        n = k.q.fieldByName(QStringLiteral("COND_NRPAR"))->asInteger();
    }
    if (n == 0)
        n = 1;
    if (c.totais.liquido / n < c.nVlrMinimo) {
        aviso(QStringLiteral("Valor da Parcela menor que o Valor Mínimo."));
        return false;
    }
    return true;
}

bool GravacaoPedido::ValidaValorMinimoPedido()
{
    if (c.totais.liquido < c.nVlrMinimoPed) {
        aviso(QStringLiteral("Valor Total do Pedido menor que o Valor Mínimo Permitido."));
        return false;
    }
    return true;
}

bool GravacaoPedido::ValidaCnpjCliente(const QString &cliente)
{
    Consulta k(m_dm);
    k.q.SQL().SetText(SqlTipoCliente());
    k.q.ParamByName(QStringLiteral("CODIGO"))->SetAsString(cliente);
    k.q.Open();
    bool ok = false;
    if (!k.q.isEmpty()) {
        k.q.first();
        const QString tipo = txt(k.q, "CLI_TIPO").trimmed(), doc = txt(k.q, "CLI_CNPJ");
        ok = (tipo == QLatin1String("2") && ValidaCNPJ(doc)) || (tipo == QLatin1String("1") && ValidaCPF(doc));
    }
    if (!ok)
        aviso(QStringLiteral("CNPJ/CPF do cliente do pedido inválido."));
    return ok;
}

bool GravacaoPedido::ValidaValorMinimoTabela()
{
    Consulta k(m_dm);
    k.q.SQL().SetText(SqlValorMinimoRegiao());
    k.q.ParamByName(QStringLiteral("REGIAO"))->SetAsString(c.tabela.trimmed());
    k.q.Open();
    if (k.q.isEmpty())
        return true;
    k.q.first();
    const double minimo = fmt::round2(num(k.q, "TABP_VLRMINIMO"));
    if (c.totais.liquido < minimo) {
        aviso(QStringLiteral("Valor do Pedido não atende o valor mínimo.\r\n\r\nTabela de Preço: ") +
              txt(k.q, "TABP_REGIAO") + QStringLiteral("\r\nValor Mínimo: ") + fmt::floatToStr(minimo));
        return false;
    }
    return true;
}

bool GravacaoPedido::ValidaPedido(bool pbFoco, bool pbValores)
{
    if (pbValores && !(ValidaValorParcela() && ValidaValorMinimoPedido() && ValidaCnpjCliente(c.cliente.trimmed()) &&
                       ValidaValorMinimoTabela()))
        return false;
    if (c.condicao.trimmed().isEmpty()) {
        aviso(QStringLiteral("Favor informar a Condição de Pagamento."));
        if (pbFoco)
            c.foco = QStringLiteral("edtCodCond");
        return false;
    }
    if (c.cliente.trimmed().isEmpty()) {
        aviso(QStringLiteral("Favor informar o Cliente."));
        if (pbFoco)
            c.foco = QStringLiteral("edtCodCliente");
        return false;
    }
    return true;
}

QString GravacaoPedido::Impressao(const QString &momento) const
{
    return GeraMD5(c.numero + c.cliente + momento + dataSQL(c.emissao) + dataSQL(c.fatura) + dataSQL(c.entrega) +
                   c.tabela + QString::number(c.NrConfiguracao));
}

bool GravacaoPedido::textosGravaveis()
{
    const std::pair<CodigoCabecalho, QString> cabecalho[] = {
        {kCodNumero, c.numero},
        {kCodCliente, c.cliente},
        {kCodTabela, c.tabela},
        {kCodCondicao, c.condicao},
        {kCodPrazo, c.prazo},
        // what the save will store: the quotes it drops do not count
        {{"Observação", "EdtObs", kMaxObservacao}, limpaObs(c.obs)},
    };
    for (const auto &[k, texto] : cabecalho) {
        if (!TextoAceito(QString::fromUtf8(k.campo), texto, k.maximo)) {
            c.foco = QString::fromLatin1(k.controle);
            return false;
        }
    }
    // lines as the last save stored them: their texts were storable then
    if (c.CDSItens.state() == DataSet::State::Browse && mesmasLinhas(anterior()))
        return true;
    DataSet l;
    l.cloneCursor(c.CDSItens);
    const CamposLinha f(l);
    for (l.first(); !l.eof(); l.next()) {
        const QString codigo = f.codigo->asString();
        if (codigo.isEmpty())
            continue; // not saved
        const QString cor = f.cor->asString(), tam = f.tam->asString();
        // the message names the field: made only for a text refused
        if (TextoRecusado({}, codigo, 15).isEmpty() && TextoRecusado({}, cor, 6).isEmpty() &&
            TextoRecusado({}, tam, 4).isEmpty())
            continue;
        const QString produto = QStringLiteral(" do produto ") + codigo;
        if (!TextoAceito(QStringLiteral("Produto"), codigo, 15) ||
            !TextoAceito(QStringLiteral("Cor") + produto, cor, 6) ||
            !TextoAceito(QStringLiteral("Tam") + produto, tam, 4))
            return false;
    }
    return true;
}

bool GravacaoPedido::GravaPedido()
{
    if (!std::exchange(m_textosOk, false) && !textosGravaveis())
        return false;
    // a number handed out for a new order and stored since by someone else
    // belongs to that order: this one goes in under the next free number
    bool novo = !c.numeroNovo.trimmed().isEmpty() && c.numeroNovo.trimmed() == c.numero.trimmed();
    // A save whose commit went unanswered may have stored the order all the
    // same: found as that save wrote it, it is this order, saved, and not
    // another copy's that took the number.
    const bool retomado = novo && c.transacaoNovo != 0 && PedidoGravadoPor(m_dm, c.numero, c.transacaoNovo);
    if (retomado) {
        novo = false;
        c.numeroNovo.clear();
        c.transacaoNovo = 0;
    }
    // the last save stored this order unsent, and nothing was written since
    const LidoNaGravacao *antes = !novo ? anterior() : nullptr;
    if (antes && antes->numero != c.numero.trimmed())
        antes = nullptr;
    if (!novo && !antes && PedidoEnviado(m_dm, c.numero)) {
        aviso(QStringLiteral("Não pode alterar pedido já enviado."));
        return false;
    }
    const bool atualiza = !novo && (antes || NumeroPedidoUsado(m_dm, c.numero));
    const QString numeroPedido = c.numero;

    c.obs = limpaObs(c.obs);
    const QDateTime agoraEm = agora();
    const QString hoje = QuotedStr(dataSQL(agoraEm.date()));
    const QString idFechado = QuotedStr(fechado ? QStringLiteral("S") : QStringLiteral("N"));
    DataSet &itens = c.CDSItens;
    itens.postIfEditing();
    // as the last save left them: nothing of the lines to compare or write
    const bool comoAntes = atualiza && antes && m_linhasComoAntes && m_linhasValidadas == itens.versaoLinhas();

    TXRCustomTransaction &tra = *m_dm.XRTransaction;
    // writes of others, committed with this save, could change what was read of the cells
    const bool semOutras = !tra.EscritaPendente();
    const std::uint64_t escritasAntes = fb::committedWrites();
    // asked before this save writes anything
    const ItensLidos::Linhas *lidas = atualiza ? c.itensLidos.Gravadas(c.numero.trimmed(), m_dm.XRDtRepres) : nullptr;
    const LinhasGravadas gravadas = !atualiza ? LinhasGravadas()
                                    : antes   ? LinhasGravadas(antes->linhas)
                                    : lidas   ? LinhasGravadas(*lidas)
                                              : LinhasGravadas(m_dm, c.numero);
    QHash<int, QVariantList> ligadas; // every line as this save leaves it stored
    if (comoAntes)
        ligadas = antes->linhas;
    else
        ligadas.reserve(itens.recordCount());
    SavepointGuard guarda(tra, QStringLiteral("GRAVA_PEDIDO"));
    DataSet linhas;
    linhas.cloneCursor(itens);
    if (atualiza) {
        QStringList s{
            QStringLiteral("UPDATE PEDIDO SET "),
            QStringLiteral("PED_CCLI       = ") + QuotedStr(c.cliente),
            QStringLiteral(",PED_DTCA      = ") + hoje,
            QStringLiteral(",PED_DTEM      = ") + dataQuoted(c.emissao),
            QStringLiteral(",PED_DTEN      = ") + dataQuoted(c.entrega),
            QStringLiteral(",PED_DTFAT     = ") + dataQuoted(c.fatura),
            QStringLiteral(",PED_CONP      = ") + QuotedStr(c.condicao),
            QStringLiteral(",PED_PDESC     = ") + FloatParaSQL(c.descontos.unificado),
            QStringLiteral(",PED_CIF       = ") + QString::number(c.cif),
            QStringLiteral(",PED_OBSE      = ") + QuotedStr(c.obs),
            QStringLiteral(",PED_TABPRE    = ") + QuotedStr(c.tabela),
            QStringLiteral(",PED_CONFIG    = ") + QString::number(c.NrConfiguracao),
            QStringLiteral(",PED_IDFECHADO = ") + idFechado,
            QStringLiteral(",PED_TABPRZ    = ") + QuotedStr(c.prazo),
        };
        // an order first stored by this same save keeps the form of a new one's
        if (fechado)
            s << QStringLiteral(",PED_MD5    = ") +
                     QuotedStr(Impressao(retomado ? dataSQL(agoraEm.date()) : momentoCompleto(agoraEm)));
        s << QStringLiteral("WHERE PED_NUME = ") + QuotedStr(c.numero);
        executa(m_dm, s);
        linhas.setIndexFieldNames(QStringLiteral("Codigo"));
    } else {
        c.numero = InsereComNumeroLivre(m_dm, c.numero, [&](const QString &n) {
            c.numero = n;
            if (novo)
                c.numeroNovo = n; // still new should this save fail
            executa(m_dm, {
                          QStringLiteral("INSERT INTO PEDIDO "),
                          QStringLiteral("(PED_NUME, PED_CCLI, PED_DTCA, PED_DTEM, PED_DTEN, PED_DTFAT, "),
                          QStringLiteral("PED_CONP, PED_PDESC, PED_CIF, PED_OBSE, PED_TABPRE, "),
                          QStringLiteral("PED_CONFIG, PED_IDFECHADO, PED_TABPRZ, PED_MD5) VALUES ("),
                          QuotedStr(n),
                          QStringLiteral(",") + QuotedStr(c.cliente),
                          QStringLiteral(",") + hoje,
                          QStringLiteral(",") + dataQuoted(c.emissao),
                          QStringLiteral(",") + dataQuoted(c.entrega),
                          QStringLiteral(",") + dataQuoted(c.fatura),
                          QStringLiteral(",") + QuotedStr(c.condicao),
                          QStringLiteral(",") + FloatParaSQL(c.descontos.unificado),
                          QStringLiteral(",") + QuotedStr(QString::number(c.cif)),
                          QStringLiteral(",") + QuotedStr(c.obs),
                          QStringLiteral(",") + QuotedStr(c.tabela),
                          QStringLiteral(",") + QString::number(c.NrConfiguracao),
                          QStringLiteral(",") + idFechado,
                          QStringLiteral(",") + QuotedStr(c.prazo),
                          QStringLiteral(",") + QuotedStr(fechado ? Impressao(dataSQL(agoraEm.date())) : QString()),
                          QStringLiteral(")"),
                      });
        });
        // should the commit's answer be lost, the next save knows the order by it
        if (novo)
            c.transacaoNovo = TransacaoAtual(m_dm);
    }
    // The stored list price is the one of the tier that priced the line,
    // chosen as its price was: by the product's total in the order.
    const FontePrecos fonte = precos();
    const QHash<QString, double> totais = TotaisPorProduto(linhas);
    // one statement for every line, its values bound as the literals would
    // have been written
    TXRQuery insere;
    insere.SetDatabase(m_dm.XRDtRepres);
    insere.SQL().Add(atualiza ? SqlGravaLinhaExistente() : SqlGravaLinhaNova());
    TParam *pItem = insere.ParamByName(QStringLiteral("ITEM")), *pCodi = insere.ParamByName(QStringLiteral("CODI")),
           *pQtde = insere.ParamByName(QStringLiteral("QTDE")), *pCor = insere.ParamByName(QStringLiteral("COR")),
           *pTam = insere.ParamByName(QStringLiteral("TAM")), *pPrec = insere.ParamByName(QStringLiteral("PREC")),
           *pTipo = insere.ParamByName(QStringLiteral("TIPO")), *pPrecOri = insere.ParamByName(QStringLiteral("PREC_ORI")),
           *pEntrega = insere.ParamByName(QStringLiteral("DT_ENTREGA"));
    insere.ParamByName(QStringLiteral("NUME"))->SetAsString(c.numero);
    int item = 0;
    QList<int> semLinha; // numbers of blank lines: nothing of theirs may stay
    QDate ultimaEntrega;
    QString ultimaEntregaSQL;
    // a new order's lines in the order this save numbers them
    std::vector<Bookmark> numeradas;
    if (!atualiza)
        numeradas.reserve(size_t(linhas.recordCount()));
    const CamposLinha f(linhas);
    for (linhas.first(); !linhas.eof() && !comoAntes; linhas.next()) {
        ++item;
        if (!atualiza)
            numeradas.push_back(linhas.bookmark());
        const QString codigo = f.codigo->asString();
        if (codigo.isEmpty()) {
            semLinha << item;
            continue;
        }
        const double qtde = f.qtde->asFloat(), preco = f.preco->asFloat();
        const QString tam = f.tam->asString();
        const PrecosLinha faixa = PrecosDaFaixa(fonte, codigo, c.tabela, tam, totais.value(codigo), c.precos.nTaxa);
        // no tier: the line's own price (typed) is all there is
        const double precoOri = faixa.preco > 0 ? faixa.precoOrig : fmt::round2(preco);
        // a date before the calendar's start is no date
        QDate entrega = f.dtEntrega->asDate();
        if (entrega.isValid() && entrega <= QDate(1899, 12, 30))
            entrega = QDate();
        // the values as bound; a line stored with them is not bound again
        QVariantList valores{codigo,
                             ValorSQL(qtde),
                             f.cor->asString(),
                             tam,
                             ValorSQL(fmt::round2(preco)),
                             f.tipo->asString(),
                             ValorSQL(precoOri),
                             entrega.isValid() ? QVariant(entrega) : QVariant()};
        if (!atualiza || !gravadas.Igual(item, valores)) {
            pItem->SetAsInteger(item);
            for (auto [p, v] : {std::pair{pCodi, 0}, {pQtde, 1}, {pCor, 2}, {pTam, 3}, {pPrec, 4}, {pTipo, 5}, {pPrecOri, 6}})
                p->Value = valores[v];
            if (entrega.isValid()) {
                // most lines share the order's date: written out once
                if (entrega != ultimaEntrega)
                    ultimaEntregaSQL = dataSQL(entrega);
                ultimaEntrega = entrega;
                pEntrega->SetAsString(ultimaEntregaSQL);
            } else {
                pEntrega->Clear();
            }
            insere.ExecSQL();
        }
        ligadas.insert(item, std::move(valores));
    }
    // the lines the order had beyond the ones just written, unless the last
    // save left none
    const bool alemDessas =
        !comoAntes && (!antes || !antes->soEssas || !semLinha.isEmpty() ||
                       std::any_of(antes->linhas.keyBegin(), antes->linhas.keyEnd(), [item](int n) { return n > item; }));
    if (atualiza && alemDessas) {
        TXRQuery apaga;
        apaga.SetDatabase(m_dm.XRDtRepres);
        apaga.SQL().SetText(SqlApagaLinhasAlem());
        apaga.ParamByName(QStringLiteral("NUME"))->SetAsString(c.numero);
        apaga.ParamByName(QStringLiteral("ITEM"))->SetAsInteger(item);
        apaga.ExecSQL();
        if (!semLinha.isEmpty()) {
            apaga.SQL().SetText(QStringLiteral("DELETE FROM PED_ITEN WHERE PEDIT_NUME = :NUME AND PEDIT_ITEM = :ITEM"));
            apaga.ParamByName(QStringLiteral("NUME"))->SetAsString(c.numero);
            for (int n : semLinha) {
                apaga.ParamByName(QStringLiteral("ITEM"))->SetAsInteger(n);
                apaga.ExecSQL();
            }
        }
    }
    guarda.Release();
    if (antesDoCommit)
        antesDoCommit();
    tra.CommitRetaining();
    const std::uint64_t escritasDepois = fb::committedWrites();
    if (semOutras)
        c.itensLidos.Segue(escritasAntes, escritasDepois);
    else
        c.itensLidos.Esquece();
    // what this step read holds after its own commit alone
    if (semOutras && m_faixas && m_escritasValidacao == escritasAntes && escritasDepois == escritasAntes + 1) {
        auto lido = std::make_shared<LidoNaGravacao>();
        lido->celulas = std::move(m_celulas);
        lido->faixas = *m_faixas;
        lido->periodo = m_periodo;
        lido->numero = c.numero.trimmed();
        lido->linhas = std::move(ligadas);
        lido->soEssas = atualiza;
        // A next save walks the lines by code: what it would number as this
        // one did, and nothing changed since, needs no compare nor write.
        if (m_linhasValidadas != 0 && m_linhasValidadas == itens.versaoLinhas() &&
            (atualiza || NumeradasPorCodigo(itens, numeradas))) {
            lido->versaoLinhas = m_linhasValidadas;
            lido->conferidas = m_conferidas;
            lido->precos = c.precos;
            lido->precos.tabela = c.tabela.trimmed();
        }
        lido->db = m_dm.XRDtRepres;
        lido->escritas = escritasDepois;
        c.lidoNaGravacao = std::move(lido);
    } else {
        c.lidoNaGravacao.reset();
    }
    m_escritasValidacao.reset();
    // stored: from now on a save changes this order
    c.numeroNovo.clear();
    c.transacaoNovo = 0;
    if (c.numero != numeroPedido)
        aviso(QStringLiteral("O número ") + numeroPedido.trimmed() +
              QStringLiteral(" já estava em uso por outro pedido; este pedido foi gravado com o número ") + c.numero +
              QLatin1Char('.'));
    return true;
}

bool GravacaoPedido::protegido(const std::function<bool()> &passo)
{
    // the save walks every line: grids showing them refresh once, at the end
    c.CDSItens.disableControls();
    // tiers read in one step are not trusted in the next: the data may have
    // been loaded again in between
    m_faixas = std::make_shared<FaixasVistas>();
    m_celulas.clear();
    m_periodo.reset();
    m_escritasValidacao.reset();
    m_textosOk = false;
    m_linhasComoAntes = false;
    m_mesmasLinhas.reset();
    m_linhasValidadas = 0;
    m_conferidas.reset();
    m_precos = FonteMemorizada(FontePrecosDe(m_dm), m_faixas);
    const auto religa = qScopeGuard([this] {
        m_precos.reset();
        m_faixas.reset();
        m_textosOk = false;
        c.CDSItens.enableControls();
    });
    try {
        return passo();
    } catch (const EAbort &) {
        return false;
    } catch (const EDatabaseError &e) {
        dialogs().messageBox(e.message(), TituloPedido, MsgButtons::Ok, MsgIcon::Error);
    } catch (const std::exception &e) {
        dialogs().messageBox(QString::fromLocal8Bit(e.what()), TituloPedido, MsgButtons::Ok, MsgIcon::Error);
    }
    return false;
}

template <typename Chave>
std::shared_ptr<LidasPorChave<Chave>> LidasPorChave<Chave>::Inicia(TDMRepres &dm, const QString &sql,
                                                                   const QStringList &nomes,
                                                                   std::vector<std::pair<Chave, QVariantList>> pedidos,
                                                                   size_t minimo)
{
    std::shared_ptr<LidasPorChave> f(new LidasPorChave);
    std::vector<QVariantList> conjuntos;
    conjuntos.reserve(pedidos.size());
    for (auto &[chave, valores] : pedidos) {
        if (f->m_indices.contains(chave))
            continue;
        f->m_indices.insert(chave, conjuntos.size());
        conjuntos.push_back(std::move(valores));
    }
    if (conjuntos.size() < minimo)
        return nullptr;
    // the worker hands the reader back through the event loop: the
    // connection is this thread's
    std::weak_ptr<LidasPorChave> fraca = f;
    f->m_leitura = TPrimeirasLinhas::Inicia(dm.XRDtRepres, sql, nomes, std::move(conjuntos), [fraca] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [fraca] {
                    if (const auto f = fraca.lock())
                        f->m_leitura->Libera();
                },
                Qt::QueuedConnection);
    });
    return f->m_leitura ? f : nullptr;
}

template <typename Chave>
LidasPorChave<Chave>::~LidasPorChave() = default;

template <typename Chave>
std::optional<std::optional<Row>> LidasPorChave<Chave>::Toma(const Chave &k)
{
    const auto i = m_indices.constFind(k);
    if (i == m_indices.cend())
        return std::nullopt;
    return m_leitura->Toma(*i);
}

template <typename Chave>
bool LidasPorChave<Chave>::Terminou() const
{
    return m_leitura->Terminou();
}

template <typename Chave>
bool LidasPorChave<Chave>::Atual() const
{
    return m_leitura->Atual();
}

template class LidasPorChave<ChaveFaixa>;
template class LidasPorChave<QStringList>;

namespace {
// below this many keys the worker's start costs more than it spares
constexpr size_t kMinimoAdiantado = 16;

// Each line's key and values as `pedido` gives them (none skips the line),
// read ahead on the reader.
template <typename Chave, typename Pedido>
std::shared_ptr<LidasPorChave<Chave>> LeLinhasAdiante(TDMRepres &dm, DataSet &itens, const QString &sql,
                                                      const QStringList &nomes, Pedido pedido)
{
    if (!itens.active() || size_t(itens.recordCount()) < kMinimoAdiantado)
        return nullptr;
    std::vector<std::pair<Chave, QVariantList>> pedidos;
    pedidos.reserve(size_t(itens.recordCount()));
    DataSet l;
    l.cloneCursor(itens);
    const CamposLinha f(l);
    for (l.first(); !l.eof(); l.next())
        if (std::optional<std::pair<Chave, QVariantList>> p = pedido(f))
            pedidos.push_back(std::move(*p));
    return LidasPorChave<Chave>::Inicia(dm, sql, nomes, std::move(pedidos), kMinimoAdiantado);
}
} // namespace

std::shared_ptr<FaixasLidas> LeFaixasAdiante(TDMRepres &dm, DataSet &itens, const QString &tabela, bool digPreco)
{
    if (digPreco || !itens.active())
        return nullptr;
    // asked as the re-pricing will ask: in the order's table, by the
    // product's total in the order
    const QHash<QString, double> totais = TotaisPorProduto(itens);
    return LeLinhasAdiante<ChaveFaixa>(
        dm, itens, dm.SqlFaixaPreco(), TDMRepres::ParametrosFaixaPreco(), [&](const CamposLinha &f) {
            const QString codigo = f.codigo->asString(), tam = f.tam->asString();
            const double total = totais.value(codigo);
            return std::optional(std::pair(ChaveFaixa(codigo, tabela, tam, total),
                                           TDMRepres::ValoresFaixaPreco(codigo, tabela, tam, total)));
        });
}

std::optional<FaixaPreco> FaixaLida(FaixasLidas &lidas, const ChaveFaixa &k)
{
    const std::optional<std::optional<Row>> linha = lidas.Toma(k);
    if (!linha)
        return std::nullopt;
    const TDMRepres::FaixaPreco r = TDMRepres::FaixaDaLinha(*linha);
    return FaixaPreco{r.preco, r.precoOri};
}

std::shared_ptr<CelulasLidas> LeCelulasAdiante(TDMRepres &dm, DataSet &itens, const QString &tabela)
{
    if (tabela.isEmpty())
        return nullptr;
    return LeLinhasAdiante<QStringList>(
        dm, itens, SqlVerificaLinha(), NomesVerificaLinha(),
        [&](const CamposLinha &f) -> std::optional<std::pair<QStringList, QVariantList>> {
            const QString codigo = f.codigo->asString();
            if (codigo.trimmed().isEmpty())
                return std::nullopt;
            // the key and values as the save's check takes them
            QStringList k{codigo, tabela, f.cor->asString(), f.tam->asString()};
            QVariantList valores(k.cbegin(), k.cend());
            return std::pair(std::move(k), std::move(valores));
        });
}

FontePrecos GravacaoPedido::fonteAdiantada()
{
    const FontePrecos direta = FontePrecosDe(m_dm);
    const QString tabela = c.tabela.trimmed();
    std::shared_ptr<FaixasLidas> lidas = std::exchange(c.faixasLidas, nullptr);
    // the last save's tiers answer what the lines did not change
    const bool daAnterior = !lidas && anterior();
    // none is started without a processor free (asked only when it matters:
    // the answer costs a read of the machine's load)
    const bool cabe = !daAnterior && LeituraCabe();
    if (lidas && !Aproveitavel(*lidas, cabe))
        lidas.reset();
    if (!lidas && cabe && !anterior())
        lidas = LeFaixasAdiante(m_dm, c.CDSItens, tabela, c.precos.digPreco);
    if (!lidas)
        return direta;
    FontePrecos f;
    f.faixa = [direta, lidas](const QString &codigo, const QString &tabela, const QString &tam, double q) {
        if (const std::optional<FaixaPreco> r = FaixaLida(*lidas, ChaveFaixa(codigo, tabela, tam, q)))
            return *r;
        return direta.faixa(codigo, tabela, tam, q);
    };
    f.lote = [direta, lidas](const std::vector<ChaveFaixa> &chaves) {
        // what the worker has read is taken, the rest asked here together
        std::vector<FaixaPreco> faixas(chaves.size());
        std::vector<size_t> resto;
        std::vector<ChaveFaixa> pedir;
        for (size_t i = 0; i < chaves.size(); ++i) {
            if (const std::optional<FaixaPreco> r = FaixaLida(*lidas, chaves[i])) {
                faixas[i] = *r;
            } else {
                resto.push_back(i);
                pedir.push_back(chaves[i]);
            }
        }
        if (!pedir.empty()) {
            const std::vector<FaixaPreco> r = direta.lote(pedir);
            for (size_t j = 0; j < resto.size() && j < r.size(); ++j)
                faixas[resto[j]] = r[j];
        }
        return faixas;
    };
    return f;
}

bool LidoNaGravacao::Vale() const { return LeituraAindaAtual(db, escritas); }

const LidoNaGravacao *GravacaoPedido::anterior() const
{
    const LidoNaGravacao *l = c.lidoNaGravacao.get();
    return l && l->db == m_dm.XRDtRepres && l->Vale() ? l : nullptr;
}

FontePrecos GravacaoPedido::precos()
{
    return m_precos ? *m_precos : FonteMemorizada(FontePrecosDe(m_dm));
}

bool GravacaoPedido::periodoOk()
{
    if (c.numero.trimmed().isEmpty()) {
        c.numero = ProximoCodigo(QStringLiteral("PEDIDO"), QStringLiteral("PED_NUME"), 5);
        c.numeroNovo = c.numero;
    }
    if (!c.prazo.trimmed().isEmpty())
        return true;
    Consulta k(m_dm);
    k.q.SQL().SetText(SqlPrazos());
    k.q.Open();
    if (k.q.isEmpty())
        return true;
    aviso(QStringLiteral("Período Inválido."));
    return false;
}

bool GravacaoPedido::Confirmar()
{
    return protegido([this] {
        DataSet &itens = c.CDSItens;
        itens.postIfEditing();
        if (c.vQtdeMaxItem > 0) {
            bool acima = false;
            for (int i = 0; i < itens.recordCount() && !acima; ++i)
                acima = itens.valueAt(i, itens.fieldIndex(QStringLiteral("Qtde"))).toDouble() > c.vQtdeMaxItem;
            if (acima && !pergunta(QStringLiteral("Existem quantidades superiores a ") + fmt::floatToStr(c.vQtdeMaxItem) +
                                   QStringLiteral(".\r\n\r\nDeseja Continuar?")))
                return false;
        }
        if (c.numero.trimmed().isEmpty()) {
            c.numero = ProximoCodigo(QStringLiteral("PEDIDO"), QStringLiteral("PED_NUME"), 5);
            c.numeroNovo = c.numero;
        }
        if (c.FIdStatus != QLatin1String("S")) {
            aviso(QStringLiteral("Cliente não está Liberado!\rGravação Cancelada!"));
            return false;
        }
        if (itens.isEmpty()) {
            aviso(QStringLiteral("Pedido sem Itens. Impossível Continuar."));
            return false;
        }
        if (!textosGravaveis())
            return false;
        // what follows changes no text the save stores but the number, handed out above
        m_textosOk = true;
        if (c.entrega < c.fatura)
            aviso(QStringLiteral("Data de faturamento maior que a data de entrega."));
        if (!periodoOk() || !ValidaItens())
            return false;
        return ValidaPedido(true, false) && GravaPedido();
    });
}

bool GravacaoPedido::fechaCarregado(bool pbFoco)
{
    fechado = true;
    // closing asks neither the number nor the period that "Confirmar" does
    const bool ok = protegido([&] { return ValidaItens() && ValidaPedido(pbFoco, true) && GravaPedido(); });
    if (ok)
        c.FbFechado = true; // the loaded order is closed from now on
    else
        fechado = false;
    return ok;
}

bool GravacaoPedido::FechaPedido()
{
    if (c.CDSItens.isEmpty()) {
        aviso(QStringLiteral("Pedido sem item, impossível fechar."));
        return false;
    }
    if (c.FIdStatus != QLatin1String("S")) {
        aviso(QStringLiteral("Cliente não está Liberado!\rFechamento Cancelado!"));
        return false;
    }
    if (!protegido([this] { return textosGravaveis() && ValidaItens(); }))
        return false;
    if (!pergunta(QStringLiteral("Ao fechar o pedido, ele não poderá ser mais alterado.\rDeseja fechar o pedido?")))
        return false;
    c.FbFechado = true;
    if (!fechaCarregado(true)) {
        c.FbFechado = false;
        return false;
    }
    aviso(msgFechado);
    return true;
}

bool GravacaoPedido::FechaPedidoLista(const QString &numero, const QString &codCliente)
{
    if (!protegido([&] {
            if (statusCliente(m_dm, codCliente) != QLatin1String("S")) {
                aviso(QStringLiteral("Cliente não está Liberado!"));
                return false;
            }
            c.numero = numero;
            return c.BuscaPedidos();
        }))
        return false;
    if (!pergunta(msgAbreFecha))
        return false;
    if (!fechaCarregado(false))
        return false;
    aviso(msgFechado);
    return true;
}

bool GravacaoPedido::FechaTodos(DataSet &lista)
{
    if (lista.isEmpty()) {
        aviso(QStringLiteral("Nenhum pedido para fechar."));
        return false;
    }
    const int sel = lista.fieldIndex(QStringLiteral("SEL"));
    bool algum = false;
    for (int i = 0; i < lista.recordCount() && !algum; ++i)
        algum = lista.valueAt(i, sel).toString() == QLatin1String("S");
    if (!algum) {
        aviso(QStringLiteral("Favor selecionar pelo menos um ou mais pedidos para fechar. Impossível Continuar."));
        return false;
    }
    if (!pergunta(msgAbreFecha))
        return false;
    bool marca = false;
    for (lista.first(); !lista.eof(); lista.next()) {
        if (txt(lista, "SEL") != QLatin1String("S") || txt(lista, "STATUS").toUpper() != QLatin1String("ABERTO"))
            continue;
        fechado = false;
        // the customer's status is not asked here, unlike a single closing
        const bool carregado = protegido([&] {
            c.numero = txt(lista, "NUMERO");
            return c.BuscaPedidos();
        });
        marca = carregado && fechaCarregado(false);
        if (marca) {
            lista.edit();
            lista.fieldByName(QStringLiteral("SEL"))->setAsString(QStringLiteral("N"));
            lista.fieldByName(QStringLiteral("STATUS"))->setAsString(QStringLiteral("Fechado"));
            lista.post();
        }
    }
    return marca;
}

bool GravacaoPedido::ExcluiPedido()
{
    return protegido([this] {
        if (PedidoEnviado(m_dm, c.numero)) {
            aviso(QStringLiteral("Não pode excluir pedido já enviado."));
            return false;
        }
        if (!pergunta(QStringLiteral("Deseja Excluir o Pedido?")))
            return false;
        TXRCustomTransaction &tra = *m_dm.XRTransaction;
        SavepointGuard guarda(tra, QStringLiteral("EXCLUI_PEDIDO"));
        const QString numero = QuotedStr(c.numero);
        executa(m_dm, {QStringLiteral("DELETE FROM PED_ITEN"), QStringLiteral("WHERE PEDIT_NUME = ") + numero});
        executa(m_dm, {QStringLiteral("DELETE FROM PEDIDO"), QStringLiteral("WHERE PED_NUME = ") + numero});
        guarda.Release();
        tra.CommitRetaining();
        return true;
    });
}
