// The load writer: one received table into the local table of its name.
#include "sync/untDMRemoto.h"

#include "data/XRDatabase.h"
#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "data/untDMRepres.h"
#include "platform/Cp1252.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"
#include "platform/fb/FbApi.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <optional>
#include <vector>

namespace {

const QString kCliente = QStringLiteral("CLIENTE");
const QString kContato = QStringLiteral("CONTATO_CLI");

// Rows deleted per statement when a table is emptied before its load.
constexpr int kFatiaExclusao = 200;

// A received value the local schema cannot hold: the whole load is refused
// with a message that says where.
class ValorRecusado : public std::runtime_error {
public:
    explicit ValorRecusado(const QString &texto)
        : std::runtime_error(texto.toStdString())
        , m_texto(texto)
    {
    }
    QString texto() const { return m_texto; }

private:
    QString m_texto;
};

QString mensagemDe(const std::exception &e)
{
    if (const auto *r = dynamic_cast<const ValorRecusado *>(&e))
        return r->texto();
    if (const auto *f = dynamic_cast<const fb::Error *>(&e))
        return TextoDeGravacao(*f);
    if (const auto *d = dynamic_cast<const EDatabaseError *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// Tax numbers compare without their punctuation; a blank one never matches.
QString cnpjNormalizado(const QVariant &v)
{
    QString s = v.toString();
    s.remove(QLatin1Char('.')).remove(QLatin1Char('-')).remove(QLatin1Char('/')).remove(QLatin1Char(' '));
    return s;
}

// Contact names compare as the engine's TRIM(UPPER(...)) would.
QString nomeNormalizado(const QVariant &v)
{
    QString s = v.toString().toUpper();
    qsizetype ini = 0, fim = s.size();
    while (ini < fim && s[ini] == QLatin1Char(' '))
        ++ini;
    while (fim > ini && s[fim - 1] == QLatin1Char(' '))
        --fim;
    return s.mid(ini, fim - ini);
}

QString chaveContato(const QString &codCli, qint64 item, const QString &nome)
{
    return codCli + QLatin1Char('\x1f') + QString::number(item) + QLatin1Char('\x1f') + nome;
}

// A code made only of digits (outer blanks aside) as its number; codes of
// anything else count as 0, as they do for the next-code rule.
qint64 codigoNumerico(const QString &codigo)
{
    const QString t = codigo.trimmed();
    if (t.isEmpty() || t.size() > 18)
        return 0;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    return t.toLongLong();
}

bool nomeDeTabelaValido(const QString &nome)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    return re.match(nome).hasMatch();
}

// How a received value becomes a value of the local column.
enum class Conversao { Texto, Numero, Data, DataHora, Hora, Binario, Direta };

Conversao conversaoPara(FieldType t)
{
    switch (t) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
    case FieldType::Bcd:
        return Conversao::Numero;
    case FieldType::Date:
        return Conversao::Data;
    case FieldType::DateTime:
        return Conversao::DataHora;
    case FieldType::Time:
        return Conversao::Hora;
    case FieldType::Blob:
        return Conversao::Binario;
    case FieldType::String:
    case FieldType::Memo:
        return Conversao::Texto;
    default:
        return Conversao::Direta;
    }
}

// Numbers arrive as JSON writes them ("12.5") or in the local form
// ("1.234,56"). Text that is neither goes to the engine, whose error then
// names the value.
QVariant numeroDeTexto(const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return {};
    bool ok = false;
    const qint64 inteiro = t.toLongLong(&ok);
    if (ok)
        return inteiro;
    const double v = QLocale::c().toDouble(t, &ok);
    if (ok && std::isfinite(v))
        return v;
    double br = 0;
    if (fmt::tryStrToFloat(t, br))
        return br;
    return texto;
}

QVariant dataHoraDeTexto(const QString &texto, Conversao c)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return {};
    QDateTime dt;
    QDate d;
    if (fmt::tryStrToDate(t, d)) {
        // a date alone needs no date and time in the local zone
        if (c == Conversao::Data)
            return d;
        if (c == Conversao::Hora)
            return QTime(0, 0);
        dt = QDateTime(d, QTime(0, 0));
    } else {
        static const char *const formatos[] = {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "yyyy-MM-dd HH:mm:ss.zzz",
                                               "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss.zzz",
                                               "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"};
        for (const char *f : formatos) {
            dt = QDateTime::fromString(t, QLatin1String(f));
            if (dt.isValid())
                break;
        }
        if (!dt.isValid() && c == Conversao::Hora) {
            for (const char *f : {"H:mm:ss", "H:mm", "H:mm:ss.zzz"}) {
                const QTime h = QTime::fromString(t, QLatin1String(f));
                if (h.isValid())
                    return h;
            }
        }
    }
    if (!dt.isValid())
        return texto;
    if (c == Conversao::Data)
        return dt.date();
    if (c == Conversao::Hora)
        return dt.time();
    return dt;
}

QVariant converte(const QVariant &v, Conversao c, bool recebidoFloat)
{
    if (!v.isValid() || v.isNull())
        return {};
    if (recebidoFloat)
        return v.toDouble();
    const bool texto = v.typeId() == QMetaType::QString;
    switch (c) {
    case Conversao::Numero:
        return texto ? numeroDeTexto(v.toString()) : v;
    case Conversao::Data:
    case Conversao::DataHora:
    case Conversao::Hora:
        // a blank text is no date: null rather than a conversion failure
        return texto ? dataHoraDeTexto(v.toString(), c) : v;
    case Conversao::Binario:
        // text in binary blobs is kept in the program's 8-bit code page
        return texto ? QVariant(toCp1252(v.toString())) : v;
    case Conversao::Texto:
        if (v.typeId() == QMetaType::QDate)
            return fmt::formatDate(v.toDate());
        return v;
    case Conversao::Direta:
        return v;
    }
    return v;
}

// Empties a table before its load, a slice of rows per statement, so a
// large table does not hold the window still. The rows are found by one
// reading of their keys: a statement that looked for rows again would pass
// over every row this transaction already deleted, each slice slower than
// the one before.
void EsvaziaTabela(fb::Attachment &att, fb::Transaction &tra, const QString &nome)
{
    fb::Statement chaves(att, tra, QStringLiteral("SELECT RDB$DB_KEY FROM ") + nome);
    fb::Statement umaLinha(att, tra, QStringLiteral("DELETE FROM ") + nome + QStringLiteral(" WHERE RDB$DB_KEY = ?"));
    std::unique_ptr<fb::Statement> fatia; // prepared once a table fills one
    std::vector<QVariant> pendentes;
    pendentes.reserve(kFatiaExclusao);
    chaves.execute();
    Row chave;
    while (chaves.fetch(chave)) {
        pendentes.push_back(chave[0]);
        if (int(pendentes.size()) < kFatiaExclusao)
            continue;
        if (!fatia) {
            QStringList entrada, corpo;
            for (int i = 0; i < kFatiaExclusao; ++i) {
                entrada << QStringLiteral("K%1 CHAR(8) CHARACTER SET OCTETS = ?").arg(i);
                corpo << QStringLiteral("DELETE FROM %1 WHERE RDB$DB_KEY = :K%2;").arg(nome).arg(i);
            }
            fatia = std::make_unique<fb::Statement>(att, tra,
                                                    QStringLiteral("EXECUTE BLOCK (") + entrada.join(QStringLiteral(", "))
                                                        + QStringLiteral(") AS BEGIN\n") + corpo.join(QLatin1Char('\n'))
                                                        + QStringLiteral("\nEND"));
        }
        for (int i = 0; i < kFatiaExclusao; ++i)
            fatia->setParam(i, pendentes[size_t(i)]);
        fatia->execute();
        pendentes.clear();
    }
    for (const QVariant &k : pendentes) {
        umaLinha.setParam(0, k);
        umaLinha.execute();
    }
}

struct Limite;

struct ColunaLocal {
    QString nome;
    Conversao conversao = Conversao::Direta;
    int origem = -1; // column of the received table, -1 when it lacks it
    bool origemFloat = false;
    const Limite *limite = nullptr; // what the schema lets it hold, if known
};

// Local customers and contacts, read once per table instead of a query
// per received row.
struct MapasClientes {
    QHash<QString, QString> porCnpj;      // tax number without punctuation -> local code
    QHash<QString, QString> porCodigoEmp; // server code -> local code (stored rows)
    QHash<QString, QString> novos;        // server code -> local code (this load)
    QSet<QString> contatos;               // local code, item, normalised name
    qint64 maiorCodigo = 0;               // highest all-digit local code, 0 when none

    // Where a key repeats, the lowest local code wins (read unsorted: the
    // engine need not sort the whole table first).
    static void guardaMenor(QHash<QString, QString> &mapa, const QString &chave, const QString &codigo)
    {
        auto it = mapa.find(chave);
        if (it == mapa.end())
            mapa.insert(chave, codigo);
        else if (codigo < *it)
            *it = codigo;
    }
    void leClientes(fb::Attachment &att, fb::Transaction &tra, bool comCnpj)
    {
        fb::Statement q(att, tra, QStringLiteral("SELECT CLI_CODI, CLI_CODCLIEMP, CLI_CNPJ FROM CLIENTE"));
        q.execute();
        Row r;
        while (q.fetch(r)) {
            const QString codigo = r[0].toString();
            maiorCodigo = std::max(maiorCodigo, codigoNumerico(codigo));
            if (!r[1].isNull())
                guardaMenor(porCodigoEmp, r[1].toString(), codigo);
            if (comCnpj) {
                const QString cnpj = cnpjNormalizado(r[2]);
                if (!cnpj.isEmpty())
                    guardaMenor(porCnpj, cnpj, codigo);
            }
        }
    }
    // The stored customer a received one stands for: by tax number; without
    // one, by the server's code, or every load would add the same customer again.
    QString clienteLocal(const QString &cnpj, const QVariant &codigoServidor) const
    {
        if (!cnpj.isEmpty())
            return porCnpj.value(cnpj);
        if (codigoServidor.isNull() || codigoServidor.toString().trimmed().isEmpty())
            return {};
        return porCodigoEmp.value(codigoServidor.toString());
    }
    void leContatos(fb::Attachment &att, fb::Transaction &tra)
    {
        fb::Statement q(att, tra, QStringLiteral("SELECT CONT_CCLI, CONT_ITEM, CONT_NOME FROM CONTATO_CLI"));
        q.execute();
        Row r;
        while (q.fetch(r)) {
            if (r[2].isNull())
                continue; // a null name equals nothing
            contatos.insert(chaveContato(r[0].toString(), r[1].toLongLong(), nomeNormalizado(r[2])));
        }
    }
    void leNovos(const DataSet &cods)
    {
        const int cLocal = cods.fieldIndex(QStringLiteral("CodCli"));
        const int cEmp = cods.fieldIndex(QStringLiteral("CodCliEmp"));
        if (!cods.active() || cLocal < 0 || cEmp < 0)
            return;
        for (int i = 0; i < cods.recordCount(); ++i) {
            const QString emp = cods.valueAt(i, cEmp).toString();
            if (!novos.contains(emp))
                novos.insert(emp, cods.valueAt(i, cLocal).toString());
        }
    }
    QString codLocal(const QString &codEmp) const
    {
        const auto n = novos.constFind(codEmp);
        if (n != novos.cend())
            return *n;
        return porCodigoEmp.value(codEmp);
    }
    bool existeContato(const QString &codEmp, qint64 item, const QString &nome) const
    {
        const auto c = porCodigoEmp.constFind(codEmp);
        if (c == porCodigoEmp.cend())
            return true; // no local customer: the contact has nowhere to go
        return contatos.contains(chaveContato(*c, item, nomeNormalizado(nome)));
    }
};

// What the local schema lets a column hold, as its catalogue says.
struct Limite {
    int tipo = 0;        // RDB$FIELD_TYPE
    int caracteres = 0;  // of a text column
    int escala = 0;      // 0 or negative, as stored
    int charset = -1;    // RDB$CHARACTER_SET_ID
    bool obrigatoria = false;
};

struct Esquema {
    QHash<QString, Limite> colunas;
    QStringList chave; // primary key columns, in order

    void le(fb::Attachment &att, fb::Transaction &tra, const QString &tabela)
    {
        fb::Statement q(att, tra,
                        QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, F.RDB$CHARACTER_LENGTH, "
                                       "F.RDB$FIELD_SCALE, F.RDB$CHARACTER_SET_ID, "
                                       "COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0) "
                                       "FROM RDB$RELATION_FIELDS RF "
                                       "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                       "WHERE RF.RDB$RELATION_NAME = ?"));
        q.setParam(0, tabela);
        q.execute();
        Row r;
        while (q.fetch(r)) {
            Limite l;
            l.tipo = r[1].toInt();
            l.caracteres = r[2].toInt();
            l.escala = r[3].toInt();
            l.charset = r[4].isNull() ? -1 : r[4].toInt();
            l.obrigatoria = r[5].toInt() != 0;
            colunas.insert(r[0].toString(), l);
        }
        fb::Statement k(att, tra,
                        QStringLiteral("SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS RC "
                                       "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
                                       "WHERE RC.RDB$RELATION_NAME = ? AND RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                                       "ORDER BY S.RDB$FIELD_POSITION"));
        k.setParam(0, tabela);
        k.execute();
        while (k.fetch(r))
            chave << r[0].toString();
    }
};

// The characters of a text, as toUcs4 reads them (a lone surrogate is
// one U+FFFD), each handed to cada; without copying the text,
// as a load checks every value it writes.
template <typename F>
size_t caracteres(const QString &t, F cada)
{
    size_t n = 0;
    const qsizetype tam = t.size();
    for (qsizetype i = 0; i < tam; ++i, ++n) {
        const char16_t u = t[i].unicode();
        char32_t cp = u;
        if (QChar::isSurrogate(u)) {
            if (QChar::isHighSurrogate(u) && i + 1 < tam && QChar::isLowSurrogate(t[i + 1].unicode()))
                cp = QChar::surrogateToUcs4(u, t[++i].unicode());
            else
                cp = 0xFFFD;
        }
        cada(cp);
    }
    return n;
}

// Why a value cannot go into a column; empty when it can. The engine
// would refuse it anyway, in words that name neither column nor row.
QString problemaDoValor(const Limite &l, const QVariant &v, Conversao c)
{
    if (!v.isValid() || v.isNull())
        return l.obrigatoria ? QStringLiteral("a coluna não aceita valor vazio") : QString();
    const bool texto = v.typeId() == QMetaType::QString;
    switch (c) {
    case Conversao::Numero: {
        if (texto)
            return QStringLiteral("não é um número");
        // whole-number storage (also NUMERIC/DECIMAL): the scaled value must fit
        double maximo = 0;
        if (l.tipo == 7)
            maximo = 32767;
        else if (l.tipo == 8)
            maximo = 2147483647.0;
        else if (l.tipo == 16)
            maximo = 9.2e18;
        if (maximo > 0 && std::abs(v.toDouble()) * std::pow(10.0, -l.escala) > maximo)
            return QStringLiteral("passa do maior número que a coluna guarda");
        return {};
    }
    case Conversao::Data:
    case Conversao::DataHora:
        return texto ? QStringLiteral("não é uma data") : QString();
    case Conversao::Hora:
        return texto ? QStringLiteral("não é uma hora") : QString();
    case Conversao::Texto: {
        const QString t = v.toString();
        // NONE and OCTETS columns count bytes; the others characters
        const bool bytes = l.charset == 0 || l.charset == 1;
        const bool win1252 = l.charset == 53;
        // a text of no more UTF-16 units than the column's characters fits;
        // most do, and are then not counted again
        if (l.caracteres > 0 && (bytes || t.size() > l.caracteres)) {
            const qsizetype tamanho = bytes ? t.toUtf8().size() : qsizetype(caracteres(t, [](char32_t) {}));
            if (tamanho > l.caracteres)
                return QStringLiteral("tem %1 %2; a coluna guarda até %3")
                    .arg(tamanho)
                    .arg(bytes ? QStringLiteral("bytes") : QStringLiteral("caracteres"))
                    .arg(l.caracteres);
        }
        if (win1252) {
            bool semLugar = false;
            caracteres(t, [&semLugar](char32_t cp) {
                if (cp != U'?' && toCp1252Char(cp) == '?')
                    semLugar = true;
            });
            if (semLugar)
                return QStringLiteral("tem caracteres que o banco local não guarda");
        }
        return {};
    }
    default:
        return {};
    }
}

QString valorParaMensagem(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("vazio");
    QString t = v.typeId() == QMetaType::QDate ? fmt::formatDate(v.toDate()) : v.toString();
    if (t.size() > 60)
        t = t.left(57) + QStringLiteral("...");
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString textoRecusa(const QString &tabela, const QString &coluna, const QString &registro, const QVariant &valor,
                    const QString &problema)
{
    return QStringLiteral("Valor recebido do servidor que o banco local não comporta.\r"
                          "Tabela: %1\rColuna: %2\rRegistro: %3\rValor: %4 (%5)")
        .arg(tabela, coluna, registro, valorParaMensagem(valor), problema);
}

QString textoInsert(const QString &tabela, const std::vector<ColunaLocal> &colunas)
{
    QStringList l;
    l << QStringLiteral("INSERT INTO ") + tabela + QStringLiteral("(");
    for (size_t i = 0; i < colunas.size(); ++i)
        l << colunas[i].nome + (i + 1 < colunas.size() ? QStringLiteral(",") : QString());
    l << QStringLiteral(") VALUES (");
    for (size_t i = 0; i < colunas.size(); ++i)
        l << QLatin1Char(':') + colunas[i].nome + (i + 1 < colunas.size() ? QStringLiteral(",") : QStringLiteral(")"));
    return l.join(QLatin1Char('\n'));
}

int posicaoDe(const std::vector<ColunaLocal> &colunas, const QString &nome)
{
    for (size_t i = 0; i < colunas.size(); ++i)
        if (colunas[i].nome == nome)
            return int(i);
    return -1;
}

// The stored customer with this server code (the server's text is bound,
// never spliced into the statement).
std::optional<QString> CodigoLocalGravado(const QString &codCliEmp)
{
    TXRQuery q;
    q.SetDatabase(DMRepres->XRDtRepres);
    q.SQL().Add(QStringLiteral("SELECT CLI.CLI_CODI, CLI.CLI_CODCLIEMP"));
    q.SQL().Add(QStringLiteral("FROM CLIENTE CLI"));
    q.SQL().Add(QStringLiteral("WHERE CLI.CLI_CODCLIEMP = :CODCLIEMP"));
    q.ParamByName(QStringLiteral("CODCLIEMP"))->SetAsString(codCliEmp);
    q.Open();
    if (q.isEmpty())
        return std::nullopt;
    return q.fieldByName(QStringLiteral("CLI_CODI"))->asString();
}

} // namespace

void ConfereTextosRecebidos(const QString &tabela, const std::vector<std::pair<QString, QVariant>> &valores,
                            const QString &registro)
{
    TXRDatabase *db = DMRepres->XRDtRepres;
    Esquema esquema;
    esquema.le(db->Attachment(), db->Transaction()->Engine(), tabela);
    for (const auto &[coluna, valor] : valores) {
        const auto lim = esquema.colunas.constFind(coluna);
        if (lim == esquema.colunas.cend() || (lim->tipo != 14 && lim->tipo != 37))
            continue;
        const QString problema = problemaDoValor(*lim, valor, Conversao::Texto);
        if (!problema.isEmpty())
            throw ValorRecusado(textoRecusa(tabela, coluna, registro, valor, problema));
    }
}

bool TClientModule1::LimpaTabela(const QString &pTabela)
{
    try {
        if (!nomeDeTabelaValido(pTabela))
            throw EDatabaseError(QStringLiteral("Nome de tabela inválido: %1").arg(pTabela));
        TXRQuery q;
        q.SetDatabase(DMRepres->XRDtRepres);
        q.SQL().SetText(QStringLiteral("DELETE FROM ") + pTabela);
        q.ExecSQL();
        return true;
    } catch (const std::exception &e) {
        dialogs().showMessage(mensagemDe(e));
        return false;
    }
}

QString TClientModule1::RetornaCodCliLocal(const QString &pCodCliEmp)
{
    MapasClientes m;
    m.leNovos(*CDSCodClientes);
    const QString novo = m.novos.value(pCodCliEmp);
    if (!novo.isEmpty())
        return novo;
    return CodigoLocalGravado(pCodCliEmp).value_or(QString());
}

bool TClientModule1::ExisteContato(const QString &pCodCliEmp, int pItem, const QString &pNome)
{
    const std::optional<QString> codigo = CodigoLocalGravado(pCodCliEmp);
    if (!codigo)
        return true;
    TXRQuery cont;
    cont.SetDatabase(DMRepres->XRDtRepres);
    cont.SQL().Add(QStringLiteral("SELECT 1 FROM CONTATO_CLI CC "));
    cont.SQL().Add(QStringLiteral("WHERE CC.CONT_CCLI = :CODCLI"));
    cont.SQL().Add(QStringLiteral("AND CC.CONT_ITEM = :ITEM"));
    cont.SQL().Add(QStringLiteral("AND TRIM(UPPER(CC.CONT_NOME)) = :NOME"));
    cont.ParamByName(QStringLiteral("CODCLI"))->SetAsString(*codigo);
    cont.ParamByName(QStringLiteral("ITEM"))->SetAsInteger(pItem);
    cont.ParamByName(QStringLiteral("NOME"))->SetAsString(nomeNormalizado(pNome));
    cont.Open();
    return !cont.isEmpty();
}

// Writes the received rows: the table emptied first where asked, matched
// customers updated, the rest inserted. Runs on the load's own thread: it
// reports through posicao and hands the customers it adds back in novos.
// Returns why the load is refused, empty when it went through; engine
// errors are thrown.
static QString EscreveLinhas(fb::Attachment &att, fb::Transaction &tra, const DataSet &recebidos, const QString &nome,
                      bool ehCliente, bool ehContato, bool esvazia, const DataSet &codClientes, std::vector<Row> &novos,
                      std::atomic<int> &posicao)
{
    const int total = recebidos.recordCount();
    int proximo = 0;
    if (esvazia)
        EsvaziaTabela(att, tra, nome);
    std::vector<ColunaLocal> colunas;
    {
        fb::Statement estrutura(att, tra, QStringLiteral("SELECT * FROM ") + nome + QStringLiteral(" where 1 = 2"));
        for (const fb::Column &c : estrutura.columns()) {
            ColunaLocal col;
            col.nome = (c.field.isEmpty() ? c.name : c.field).trimmed();
            col.conversao = conversaoPara(fb::fieldDefFor(c).type);
            col.origem = recebidos.fieldIndex(col.nome);
            col.origemFloat
                = col.origem >= 0 && recebidos.fieldDefs()[size_t(col.origem)].type == FieldType::Float;
            colunas.push_back(col);
        }
    }
    fb::Statement insere(att, tra, textoInsert(nome, colunas));
    Esquema esquema;
    esquema.le(att, tra, nome);
    // Refuses the load where a value does not fit its column.
    for (ColunaLocal &c : colunas) {
        const auto lim = esquema.colunas.constFind(c.nome);
        c.limite = lim == esquema.colunas.cend() ? nullptr : &*lim;
    }
    const auto confere = [&](const ColunaLocal &c, const QVariant &v, const Row &linha, int numero, bool vazioFica) {
        if (!c.limite || (vazioFica && (!v.isValid() || v.isNull())))
            return;
        const QString problema = problemaDoValor(*c.limite, v, c.conversao);
        if (problema.isEmpty())
            return;
        QStringList chave;
        for (const QString &k : esquema.chave) {
            const int o = recebidos.fieldIndex(k);
            if (o >= 0)
                chave << k + QLatin1Char(' ') + valorParaMensagem(linha[size_t(o)]);
        }
        if (chave.isEmpty())
            chave << QStringLiteral("linha %1 da tabela recebida").arg(numero);
        const QVariant recebido = c.origem >= 0 ? linha[size_t(c.origem)] : v;
        throw ValorRecusado(textoRecusa(nome, c.nome, chave.join(QStringLiteral(", ")), recebido, problema));
    };

    const int pCodi = ehCliente ? posicaoDe(colunas, QStringLiteral("CLI_CODI")) : -1;
    const int pCodEmp = ehCliente ? posicaoDe(colunas, QStringLiteral("CLI_CODCLIEMP")) : -1;
    const int pCcli = ehContato ? posicaoDe(colunas, QStringLiteral("CONT_CCLI")) : -1;
    const int pFaixa = nome == QLatin1String("TABPRE_PRODUTO") ? posicaoDe(colunas, QStringLiteral("PREC_FAIXA_TAM")) : -1;
    const int pVlrMin = nome == QLatin1String("TABPRECO") ? posicaoDe(colunas, QStringLiteral("TABP_VLRMINIMO")) : -1;
    const int rCnpj = ehCliente ? recebidos.fieldIndex(QStringLiteral("CLI_CNPJ")) : -1;
    const int rCodi = ehCliente ? recebidos.fieldIndex(QStringLiteral("CLI_CODI")) : -1;
    const int rCcli = ehContato ? recebidos.fieldIndex(QStringLiteral("CONT_CCLI")) : -1;
    const int rItem = ehContato ? recebidos.fieldIndex(QStringLiteral("CONT_ITEM")) : -1;
    const int rNome = ehContato ? recebidos.fieldIndex(QStringLiteral("CONT_NOME")) : -1;

    // A matched customer gets only what the server sent: its local
    // code, tax number, server code and local-only columns stay.
    std::unique_ptr<fb::Statement> atualiza;
    std::vector<int> colunasUpdate;
    MapasClientes mapas;
    if (ehCliente) {
        mapas.leClientes(att, tra, rCnpj >= 0);
        // the next code comes from the same reading of the table
        proximo = mapas.maiorCodigo < std::numeric_limits<int>::max() ? int(mapas.maiorCodigo + 1) : 0;
        if (proximo == 0)
            return QStringLiteral("Erro na Leitura do próximo código do Cliente");
        QStringList l{QStringLiteral("UPDATE CLIENTE SET")};
        for (size_t i = 0; i < colunas.size(); ++i) {
            const QString &n = colunas[i].nome;
            if (colunas[i].origem < 0 || n == QLatin1String("CLI_CODI") || n == QLatin1String("CLI_CNPJ")
                || n == QLatin1String("CLI_CODCLIEMP"))
                continue;
            // a column that may not be empty keeps its value when none came
            const QString valor = esquema.colunas.value(n).obrigatoria
                ? QStringLiteral("COALESCE(:%1, %1)").arg(n)
                : QLatin1Char(':') + n;
            l << (colunasUpdate.empty() ? QString() : QStringLiteral(",")) + n + QStringLiteral(" = ") + valor;
            colunasUpdate.push_back(int(i));
        }
        l << QStringLiteral("WHERE CLI_CODI = :CLI_CODI");
        if (!colunasUpdate.empty())
            atualiza = std::make_unique<fb::Statement>(att, tra, l.join(QLatin1Char('\n')));
    } else if (ehContato) {
        mapas.leClientes(att, tra, false);
        mapas.leContatos(att, tra);
        mapas.leNovos(codClientes);
    }

    std::vector<QVariant> valores;
    for (int r = 0; r < total; ++r) {
        const Row &linha = recebidos.rowAt(r);
        const auto recebido = [&linha](int c) { return c >= 0 ? linha[size_t(c)] : QVariant(); };

        if (ehContato
            && mapas.existeContato(recebido(rCcli).toString(), numeroDeTexto(recebido(rItem).toString()).toLongLong(),
                                   recebido(rNome).toString())) {
            // already stored, or of a customer this representative lacks
        } else if (const QString codLocal = rCnpj >= 0 ? mapas.clienteLocal(cnpjNormalizado(recebido(rCnpj)),
                                                                             rCodi >= 0 ? recebido(rCodi) : QVariant())
                                                       : QString();
                   !codLocal.isEmpty()) {
            if (atualiza) {
                for (size_t k = 0; k < colunasUpdate.size(); ++k) {
                    const ColunaLocal &c = colunas[size_t(colunasUpdate[k])];
                    const QVariant v = converte(linha[size_t(c.origem)], c.conversao, c.origemFloat);
                    confere(c, v, linha, r + 1, true);
                    atualiza->setParam(int(k), v);
                }
                atualiza->setParam(int(colunasUpdate.size()), codLocal);
                atualiza->execute();
            }
        } else {
            valores.assign(colunas.size(), QVariant());
            for (size_t i = 0; i < colunas.size(); ++i) {
                const ColunaLocal &c = colunas[i];
                QVariant &v = valores[i];
                if (c.origem >= 0)
                    v = converte(linha[size_t(c.origem)], c.conversao, c.origemFloat);
                else if (int(i) == pVlrMin)
                    v = 0;
                if (int(i) == pFaixa && (!v.isValid() || v.isNull()))
                    v = QStringLiteral("UU");
            }
            if (ehContato && pCcli >= 0)
                valores[size_t(pCcli)] = mapas.codLocal(recebido(rCcli).toString());
            QString codigo;
            if (ehCliente) {
                codigo = QString::number(proximo).rightJustified(5, QLatin1Char('0'));
                if (pCodi >= 0)
                    valores[size_t(pCodi)] = codigo;
                if (pCodEmp >= 0)
                    valores[size_t(pCodEmp)] = rCodi >= 0 ? recebido(rCodi) : QVariant();
            }
            for (size_t i = 0; i < colunas.size(); ++i) {
                confere(colunas[i], valores[i], linha, r + 1, false);
                insere.setParam(int(i), valores[i]);
            }
            if (ehCliente) {
                novos.push_back({codigo, recebido(rCodi).toString()});
                ++proximo;
            }
            insere.execute();
        }

        posicao = r + 1;
    }
    posicao = total;
    return {};
}

bool TClientModule1::GravaDados(DataSet *pCDSDados, const TProgressoCarga &pBarraProgresso, bool pbCargaNormal)
{
    (void)pbCargaNormal; // the server already chose which customers to send
    const QString nome = pCDSDados->objectName().trimmed().toUpper();
    if (!nomeDeTabelaValido(nome)) {
        dialogs().showMessage(QStringLiteral("Nome de tabela inválido: %1").arg(nome));
        return false;
    }
    const bool ehPrazo = nome == QLatin1String("TABPRZ");
    // An empty price-term list means "no terms": the local ones go too.
    if (ehPrazo && !LimpaTabela(nome))
        return false;
    if (!pCDSDados->active())
        pCDSDados->open();
    const int total = pCDSDados->recordCount();
    if (total == 0)
        return true;

    const bool ehCliente = nome == kCliente;
    const bool ehContato = nome == kContato;
    // The customer codes of a former load are freed, and this load's are
    // built, on the writer's thread: 50 000 of them each way held the bar
    // still for 13 ms of this thread's processor.
    DataSet::PreparedRows codigosAntigos, codigosProntos;
    try {
        if (ehCliente) {
            if (!CDSCodClientes->active())
                CDSCodClientes->open();
            codigosAntigos = CDSCodClientes->adoptRows(DataSet::PreparedRows(CDSCodClientes->fieldDefs(), {}));
        }
    } catch (const std::exception &e) {
        dialogs().showMessage(mensagemDe(e));
        return false;
    }

    // The rows are written off this thread: the window keeps painting its
    // bar while the engine waits on the disk.
    TXRDatabase *db = DMRepres->XRDtRepres;
    fb::Attachment &att = db->Attachment();
    fb::Transaction &tra = db->Transaction()->Engine();
    std::vector<Row> codigosNovos; // the customers this load adds: local code, server code
    const auto mostra = [&](int posicao) {
        if (pBarraProgresso)
            pBarraProgresso(posicao, total);
    };
    mostra(0);
    QString recusa;
    try {
        EscreveEmSegundoPlano(
            *db->Transaction(),
            [&, defs = CDSCodClientes->fieldDefs()](std::atomic<int> &posicao) {
                codigosAntigos = DataSet::PreparedRows();
                recusa = EscreveLinhas(att, tra, *pCDSDados, nome, ehCliente, ehContato,
                                       !ehCliente && !ehContato && !ehPrazo, *CDSCodClientes, codigosNovos, posicao);
                if (ehCliente)
                    codigosProntos = DataSet::PreparedRows(defs, std::move(codigosNovos));
            },
            mostra);
    } catch (const std::exception &e) {
        recusa = mensagemDe(e);
    }
    if (!recusa.isEmpty()) {
        dialogs().showMessage(recusa);
        return false;
    }
    try {
        if (ehCliente)
            CDSCodClientes->adoptRows(std::move(codigosProntos));
        mostra(total);
        db->Transaction()->CommitRetaining();
        return true;
    } catch (const std::exception &e) {
        dialogs().showMessage(mensagemDe(e));
        return false;
    }
}

