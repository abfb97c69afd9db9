/*
 * Talks to the sales server's JSON REST resources and moves their answers into local memory tables
 * and into the representative's database. Every plain call goes through MontaRequisicao (URL,
 * query string, headers, JSON body), then Transfere (one request on the wire at a time across
 * windows; the answer must be a JSON array whose first element is an object), then Reporta
 * (outcome recorded, failure logged and shown). When a cancel source is set and the caller is on
 * the main thread, the transfer runs on a worker thread. Answer values are read as text through
 * LeChave and TrataCampo, and the Converte helpers turn that text into numbers, dates and times,
 * falling back to zero or to now instead of failing. The catalogue load and the order upload have
 * their own paths: the load decodes everything off-thread before building tables, and the upload
 * sorts the server's answer into accepted, refused or uncertain.
 */
#include "sync/untDMComunicacao.h"

#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"
#include "platform/net/Base64.h"
#include "data/XRFuncoesDB.h"
#include "platform/BackgroundCall.h"
#include "platform/ServerTurn.h"
#include "platform/net/HttpClient.h"
#include "platform/fb/FbApi.h"
#include "sync/untDMRemoto.h"

#include <QCoreApplication>
#include <QThread>

#include <QRegularExpression>
#include <QUrl>

#include <atomic>
#include <cmath>

using nlohmann::ordered_json;

// Global handle to the live instance: the constructor sets it and the destructor clears it.
TDMComunicacao *DMComunicacao = nullptr;

namespace {

// The JSON client's request on the wire, whichever window made it.
std::atomic_bool gRestNoFio{false};

// Zero date of the server's day-count dates. Time-only values are placed on it, and DataServidor
// returns it at midnight when there is no answer.
const QDate kDataZero(1899, 12, 30);

// Percent-encodes every byte outside the unreserved set, so the result is pure ASCII and Latin-1
// conversion loses nothing. Used for each query name and value, so "&" or "=" inside a value
// cannot split a pair.
QString Pct(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

// Prefers the database error's own message over what(), so the user sees that text rather than the
// generic exception text.
QString Mensagem(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const EDatabaseError *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// Local date-time texts: "dd/MM/yyyy[ HH:mm[:ss]]" or a time alone.
bool LeDataHora(const QString &texto, QDateTime &out)
{
    // Three forms are tried in order: a date alone, then a date plus a space and a time, then a
    // time alone. The first form that parses decides the result.
    const QString t = texto.trimmed();
    QDate d;
    // A date alone becomes that day at midnight.
    if (fmt::tryStrToDate(t, d)) {
        out = QDateTime(d, QTime(0, 0));
        return true;
    }
    // The date part must have at least one character before the space; an empty date part goes on
    // to the time-only attempt.
    const int espaco = t.indexOf(' ');
    QTime h;
    // For example, "15/03/2024 14:05" fails as a date alone, then splits at the space into
    // "15/03/2024" and "14:05". "H:mm:ss" fails on the remainder and "H:mm" gives 14:05.
    if (espaco > 0 && fmt::tryStrToDate(t.left(espaco), d)) {
        const QString resto = t.mid(espaco + 1).trimmed();
        h = QTime::fromString(resto, QStringLiteral("H:mm:ss"));
        if (!h.isValid())
            h = QTime::fromString(resto, QStringLiteral("H:mm"));
        if (h.isValid()) {
            out = QDateTime(d, h);
            return true;
        }
        // A valid date followed by an unreadable time fails outright rather than falling back to
        // the time-only attempt.
        return false;
    }
    h = QTime::fromString(t, QStringLiteral("H:mm:ss"));
    if (!h.isValid())
        h = QTime::fromString(t, QStringLiteral("H:mm"));
    if (h.isValid()) {
        // A time alone, such as "9:30", is anchored to the zero date so callers can keep only its
        // time part.
        out = QDateTime(kDataZero, h);
        return true;
    }
    return false;
}

// The current time with milliseconds dropped, so that it matches times read back at whole-second
// precision.
QTime AgoraAoSegundo()
{
    const QTime t = QTime::currentTime();
    return QTime(t.hour(), t.minute(), t.second());
}

// Value of a local column in the order-upload body.
ordered_json ValorJson(const Field &f)
{
    // A null column becomes JSON null, not an empty string, so the server can tell the two apart.
    if (f.isNull())
        return nullptr;
    switch (f.dataType()) {
    // Integers are sent through asFloat too, so every numeric column reaches the body as a JSON
    // number of the same kind.
    case FieldType::Integer:
    case FieldType::Float:
    case FieldType::Bcd:
        return f.asFloat();
    case FieldType::Date:
    // Dates go as text in the local format produced by fmt::formatDate, not as a day count.
    case FieldType::DateTime:
        return fmt::formatDate(f.asDate()).toStdString();
    default:
        return f.asString().toStdString();
    }
}

// The text before the first underscore, for example "ped_nume" gives "ped". A name without an
// underscore is returned whole, so it never matches a prefix.
QString Prefixo(const QString &nomeMinusculo) { return nomeMinusculo.section('_', 0, 0); }

// Server dates such as "31-12-2024" shown in the local form.
void ConverteDatasLinha(DataSet &t)
{
    // Works on the current record only: a single edit and post. Callers position the table on its
    // first row beforehand.
    if (!t.active() || t.isEmpty())
        return;
    t.edit();
    for (int i = 0; i < t.fieldCount(); ++i) {
        Field *f = t.field(i);
        const QString s = f->asString();
        // Cheap shape check first, with dashes at positions 2 and 5. For example, "31-12-2024
        // 08:00" passes, and its first ten characters parse as 31 December 2024.
        if (s.size() < 10 || s[2] != '-' || s[5] != '-')
            continue;
        const QDate d = QDate::fromString(s.left(10), QStringLiteral("dd-MM-yyyy"));
        if (!d.isValid())
            continue;
        // Text columns keep text but in the local format. Columns of other types receive a
        // date-time at midnight.
        if (f->dataType() == FieldType::String || f->dataType() == FieldType::Memo)
            f->setValue(fmt::formatDate(d));
        else
            f->setValue(QDateTime(d, QTime(0, 0)));
    }
    t.post();
}

} // namespace

TDMComunicacao::TDMComunicacao(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DMComunicacao"));
    // The most recently constructed instance becomes the global one.
    DMComunicacao = this;
}

TDMComunicacao::~TDMComunicacao()
{
    // The global is cleared only if no later instance has replaced it.
    if (DMComunicacao == this)
        DMComunicacao = nullptr;
}

// ---------------------------------------------------------------- values

QString TDMComunicacao::TextoValor(const ordered_json &v)
{
    // Strings arrive as their own characters between quotes, nothing escaped.
    if (v.is_string())
        return '"' + QString::fromStdString(v.get<std::string>()) + '"';
    // Numbers, booleans, null and nested values use their JSON text. For example, null gives
    // "null" and 12.5 gives "12.5".
    return QString::fromStdString(v.dump());
}

QString TDMComunicacao::TrataCampo(const QString &psCampo, bool bMaiuscula)
{
    // Strips at most one quote at each end. This undoes the quoting that TextoValor adds to
    // strings.
    QString s = psCampo;
    if (s.startsWith('"'))
        s.remove(0, 1);
    if (s.endsWith('"'))
        s.chop(1);
    // Tested on the unstripped text. JSON null arrives as the bare word null and becomes empty,
    // while a string whose content is "NULL" arrives quoted and is kept as text.
    if (psCampo.toUpper() == QLatin1String("NULL"))
        return {};
    return bMaiuscula ? s.toUpper() : s;
}

// A non-object, a missing key and a JSON null all give an empty string, so callers cannot tell
// them apart.
QString TDMComunicacao::LeChave(const ordered_json &obj, const char *chave, bool bMaiuscula)
{
    if (!obj.is_object())
        return {};
    const auto it = obj.find(chave);
    if (it == obj.end())
        return {};
    return TrataCampo(TextoValor(*it), bMaiuscula);
}

// Accepts either decimal mark. Only the first dot becomes a comma, then the regex checks the
// shape. For example, "12.50" becomes "12,50", matches, and gives 12.5. "1.234,5" becomes
// "1,234,5", fails the regex, and gives 0.
double TDMComunicacao::ConverteNumero(const QString &texto)
{
    QString s = texto;
    const int ponto = s.indexOf('.');
    if (ponto >= 0)
        s[ponto] = ',';
    // A trailing decimal mark is dropped, so "12." is read as 12.
    if (s.endsWith(','))
        s.chop(1);
    s = s.trimmed();
    static const QRegularExpression numero(QStringLiteral("^[+-]?(\\d+(,\\d*)?|,\\d+)([eE][+-]?\\d+)?$"));
    // Empty, malformed, infinite or NaN input all give 0 instead of an error.
    if (s.isEmpty() || !numero.match(s).hasMatch())
        return 0;
    s.replace(',', '.');
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

// Reads a "yyyy-MM-dd"-shaped text by position (characters 0 to 3, 5 to 6 and 8 to 9). Any
// unreadable part takes today's year, month or day, and an impossible combination such as
// 2024-02-30 gives today.
QDate TDMComunicacao::ConverteData(const QString &texto)
{
    const QDate hoje = QDate::currentDate();
    auto parte = [&texto](int inicio, int tamanho, int padrao) {
        bool ok = false;
        const int n = texto.mid(inicio, tamanho).toInt(&ok);
        return ok ? n : padrao;
    };
    const QDate d(parte(0, 4, hoje.year()), parte(5, 2, hoje.month()), parte(8, 2, hoje.day()));
    return d.isValid() ? d : hoje;
}

QVariant TDMComunicacao::ConverteValorCampo(FieldType tipo, const QString &texto)
{
    // Quotes are stripped and JSON null becomes empty before conversion. An empty number therefore
    // becomes 0, and an empty date becomes today.
    const QString t = TrataCampo(texto, false);
    switch (tipo) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
        // Integer columns truncate toward zero: "7.9" gives 7 and "-7.9" gives -7.
        return qint64(std::trunc(ConverteNumero(t)));
    case FieldType::Float:
    case FieldType::Bcd:
        return ConverteNumero(t);
    case FieldType::Date:
    case FieldType::DateTime: {
        QDate d;
        // An unreadable date becomes today rather than null.
        if (!fmt::tryStrToDate(t.trimmed(), d))
            d = QDate::currentDate();
        if (tipo == FieldType::Date)
            return d;
        return QDateTime(d, QTime(0, 0));
    }
    case FieldType::Time: {
        QDateTime dt;
        // Time columns accept any form LeDataHora reads and keep only the time. When nothing
        // parses they take the current time.
        if (!LeDataHora(t, dt))
            return QTime::currentTime();
        return dt.time();
    }
    default:
        return t;
    }
}

// Builds columns from every key that appears in any object, in the order the keys are first seen.
// All columns are strings, and each one's size grows to its longest value. Non-object elements are
// skipped. For example, [{"a":"x"},{"b":12345}] gives column a of size 1 and column b of size 5,
// with each row's other cell left unset.
TDMComunicacao::TabelaMontada TDMComunicacao::MontaAdaptador(const ordered_json &linhas)
{
    TabelaMontada t;
    if (!linhas.is_array())
        return t;
    std::vector<std::string> chaves;
    for (const auto &o : linhas) {
        if (!o.is_object())
            continue;
        for (auto it = o.begin(); it != o.end(); ++it) {
            // A linear search per key keeps the first-seen order; the key count per table is small
            // next to the row count.
            if (std::find(chaves.begin(), chaves.end(), it.key()) == chaves.end()) {
                chaves.push_back(it.key());
                t.defs.push_back({QString::fromStdString(it.key()), FieldType::String, 1, 0, false});
            }
        }
    }
    t.linhas.reserve(linhas.size());
    for (const auto &o : linhas) {
        if (!o.is_object())
            continue;
        Row r(chaves.size());
        for (size_t c = 0; c < chaves.size(); ++c) {
            const auto it = o.find(chaves[c]);
            // Missing and null values leave the cell in its default state rather than storing an
            // empty string.
            if (it == o.end() || it->is_null())
                continue;
            // Strings are stored without quotes. Other values are stored as their JSON text, so 12
            // is stored as "12".
            const QString s = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                              : QString::fromStdString(it->dump());
            t.defs[c].size = std::max(t.defs[c].size, int(s.size()));
            r[c] = s;
        }
        t.linhas.push_back(std::move(r));
    }
    return t;
}

// Replaces whatever structure and rows the table had and leaves it open on its first row. A
// non-array answer leaves it open with no columns.
void TDMComunicacao::PreencheAdaptador(const ordered_json &linhas, DataSet &tabela)
{
    tabela.close();
    TabelaMontada t = MontaAdaptador(linhas);
    tabela.setFieldDefs(t.defs);
    tabela.setRows(std::move(t.linhas));
    tabela.open();
    tabela.first();
}

// Unlike PreencheAdaptador, this appends to the table's existing rows and keeps existing columns.
// Columns are invented from the first object only when the table has none.
void TDMComunicacao::PreencheChaves(const ordered_json &linhas, DataSet &tabela, bool nomesMaiusculos)
{
    if (!linhas.is_array())
        return;
    if (tabela.fieldCount() == 0 && !linhas.empty() && linhas[0].is_object()) {
        tabela.close();
        std::vector<FieldDef> defs;
        const auto &primeiro = linhas[0];
        for (auto it = primeiro.begin(); it != primeiro.end(); ++it) {
            const QString nome = QString::fromStdString(it.key());
            const QString valor = TrataCampo(TextoValor(it.value()), false);
            FieldDef d;
            d.name = nomesMaiusculos ? nome.toUpper() : nome;
            // The first row's text length picks the column type: up to 250 characters gives a
            // 255-wide string, and anything longer gives a memo. A later row with a longer value
            // in a string column is therefore limited by that column's 255 width.
            if (valor.size() <= 250) {
                d.type = FieldType::String;
                d.size = 255;
            } else {
                d.type = FieldType::Memo;
            }
            defs.push_back(d);
        }
        tabela.setFieldDefs(defs);
    }
    if (!tabela.active())
        tabela.open();
    for (const auto &o : linhas) {
        if (!o.is_object())
            continue;
        tabela.append();
        for (int i = 0; i < tabela.fieldCount(); ++i) {
            Field *f = tabela.field(i);
            // Values are looked up under the field name in lower case, whatever case the column
            // was created with. Fields without a matching key stay empty in the appended row.
            const auto it = o.find(f->fieldName().toLower().toStdString());
            if (it != o.end())
                f->setValue(ConverteValorCampo(f->dataType(), TextoValor(*it)));
        }
        tabela.post();
    }
}

// ---------------------------------------------------------------- request core

QString TDMComunicacao::UrlBase(const QString &recurso) const
{
    QString url = DsHost + ':' + QString::number(NrPorta) + '/' + recurso;
    if (!url.contains(QLatin1String("://")))
        url.prepend(QStringLiteral("http://"));
    // Trailing slashes are removed so that an empty resource does not end the URL with "/".
    while (url.endsWith('/'))
        url.chop(1);
    return url;
}

// Tells a host that was never reached apart from a failure after sending. Only these texts count
// as "no connection"; any other transport error is treated as uncertain.
bool TDMComunicacao::FalhaDeConexao(const QString &mensagem)
{
    // curl's texts for a host that could not be reached at all
    static const char *const kTextos[] = {"Couldn't connect", "Could not connect", "Failed to connect",
                                          "Connection refused", "Could not resolve", "Couldn't resolve"};
    for (const char *t : kTextos)
        if (mensagem.contains(QLatin1String(t), Qt::CaseInsensitive))
            return true;
    return false;
}

HttpRequest TDMComunicacao::MontaRequisicao(const QString &recurso, Verbo verbo, const Parametros &parametros,
                                            const std::optional<ordered_json> &corpo) const
{
    HttpRequest req;
    switch (verbo) {
    case Verbo::Get:
    // Get1 is sent exactly like Get; it differs only in Reporta, where it suppresses the error
    // dialog.
    case Verbo::Get1: req.method = HttpMethod::Get; break;
    case Verbo::Post: req.method = HttpMethod::Post; break;
    case Verbo::Put: req.method = HttpMethod::Put; break;
    }
    QString url = UrlBase(recurso);
    QStringList pares;
    for (const auto &[nome, valor] : parametros)
        pares << Pct(nome) + '=' + Pct(valor);
    if (!pares.isEmpty())
        url += (url.contains('?') ? '&' : '?') + pares.join('&');
    req.url = url;
    req.timeoutMs = TimeoutMs;
    req.headers = {
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"token", kToken},
    };
    // Only POST and PUT carry a body and its headers. With no body given, they send an empty JSON
    // array.
    if (req.method == HttpMethod::Post || req.method == HttpMethod::Put) {
        req.headers.emplace_back("Access-Control-Allow-Origin", "*");
        req.headers.emplace_back("Access-Control-Allow-Methods", "PUT, POST, GET, DELETE");
        req.headers.emplace_back("Access-Control-Allow-headers", "accept, authorization, origin");
        req.headers.emplace_back("Content-Type", "application/json");
        req.body = QByteArray::fromStdString(corpo ? corpo->dump() : std::string("[]"));
    }
    return req;
}

// Uses only the request and static helpers, so it can run on a worker thread. Never throws: every
// failure ends up in erro with a classification in falha.
TDMComunicacao::Recebido TDMComunicacao::Transfere(const HttpRequest &req)
{
    Recebido r;
    // Only one JSON request may be on the wire at a time, across all windows. The guard holds that
    // turn until this function returns.
    const serverturn::ExclusiveCall unica(gRestNoFio);
    if (!unica) {
        // another window's call is on the wire: nothing was sent
        r.erro = serverturn::busyMessage();
        // The request was refused before sending, so it is classed like an unreachable host: the
        // server certainly did nothing.
        r.falha = TFalha::SemConexao;
        return r;
    }
    try {
        const HttpResponse resp = HttpClient().request(req);
        // A non-2xx status is turned into an exception so that it takes the same "uncertain" path
        // below, with at most 300 bytes of the body quoted.
        if (resp.status < 200 || resp.status >= 300)
            throw std::runtime_error(QStringLiteral("Erro HTTP %1 do servidor: %2")
                                         .arg(resp.status)
                                         .arg(QString::fromUtf8(resp.body.left(300)).trimmed())
                                         .toStdString());
        // An empty body is not an error: the result has neither json nor erro, and Reporta then
        // returns false without a message.
        if (resp.body.trimmed().isEmpty())
            return r;
        // Parsed without exceptions, so malformed JSON is caught by is_discarded and reported in
        // the code's own words.
        auto j = ordered_json::parse(resp.body.begin(), resp.body.end(), nullptr, false);
        if (j.is_discarded())
            throw std::runtime_error("Resposta do servidor inválida (não é JSON).");
        if (!j.is_array())
            throw std::runtime_error("Resposta do servidor inválida (não é uma lista JSON).");
        if (!j.empty() && !j[0].is_object())
            throw std::runtime_error("Resposta do servidor inválida (sem objeto).");
        r.json = std::move(j);
    } catch (const NetError &e) {
        r.erro = e.message();
        r.detalhe = e.detail();
        r.cancelada = e.cancelled();
        // The classification relies on the library's detail text, not on the message shown to the
        // user.
        r.falha = FalhaDeConexao(e.detail()) ? TFalha::SemConexao : TFalha::Incerta;
    } catch (const std::exception &e) {
        r.erro = Mensagem(e);
        r.falha = TFalha::Incerta;
    }
    return r;
}

bool TDMComunicacao::Reporta(const Recebido &r, Verbo verbo, TDesfecho *desfecho)
{
    // The outcome is recorded before any early return, so the caller sees semResposta even on
    // success with an empty body.
    if (desfecho) {
        desfecho->falha = r.falha;
        desfecho->cancelada = r.cancelada;
        desfecho->semResposta = !r.json.has_value();
    }
    if (r.erro.isEmpty())
        return r.json.has_value();
    // The log entry is written only when the detail adds something beyond the message. A failure
    // while logging is swallowed so it cannot hide the original error.
    if (!r.detalhe.isEmpty() && r.detalhe != r.erro) {
        // the transfer library's own words are for whoever reads the log
        try {
            GravaLogArquivo(NomeMaquina(), QString(), DMRepres ? DMRepres->sCodRep : QString(),
                            r.erro + QStringLiteral(" (") + r.detalhe + QLatin1Char(')'));
        } catch (...) {
        }
    }
    // Cancelled calls and Get1 calls fail silently; every other failure shows its message. The
    // dialog is raised here on the calling thread, never inside the worker.
    if (verbo != Verbo::Get1 && !r.cancelada)
        dialogs().showMessage(r.erro);
    return false;
}

bool TDMComunicacao::SegundoPlano() const
{
    // Background mode applies only to calls from the main thread. A call already on a worker
    // thread transfers inline, so background work is never nested.
    return m_segundoPlano && QThread::currentThread() == qApp->thread();
}

std::optional<ordered_json> TDMComunicacao::ExecutaRequisicao(const QString &recurso, Verbo verbo,
                                                              const Parametros &parametros,
                                                              const std::optional<ordered_json> &corpo,
                                                              TDesfecho *desfecho)
{
    const HttpRequest req = MontaRequisicao(recurso, verbo, parametros, corpo);
    // The request is built on the calling thread and copied into the worker. Only the transfer
    // itself crosses threads.
    Recebido r = SegundoPlano() ? background::run([req] { return Transfere(req); }, *m_segundoPlano) : Transfere(req);
    Reporta(r, verbo, desfecho);
    // Reporta's verdict is not used here: on failure r.json is already empty, so callers check the
    // optional or Objeto's result.
    return std::move(r.json);
}

const ordered_json *TDMComunicacao::Objeto(const std::optional<ordered_json> &resposta)
{
    // The returned pointer points into the caller's optional, which must outlive it. Each caller
    // keeps the answer in a local for this reason.
    if (!resposta || !resposta->is_array() || resposta->empty() || !(*resposta)[0].is_object())
        return nullptr;
    return &(*resposta)[0];
}

// ---------------------------------------------------------------- operations

bool TDMComunicacao::RetornaConexao(bool pbInicio)
{
    // At start-up (pbInicio) the check uses Get1, so an unreachable server gives false without a
    // dialog.
    const auto r = ExecutaRequisicao(QStringLiteral("TesteConexao"), pbInicio ? Verbo::Get1 : Verbo::Get);
    const ordered_json *o = Objeto(r);
    // The comparison is case-insensitive through the upper-case read: "true", "True" and "TRUE"
    // all pass.
    return o && LeChave(*o, "resultado", true) == QLatin1String("TRUE");
}

QString TDMComunicacao::GetVersaoServ(TDesfecho *desfecho)
{
    const auto r = ExecutaRequisicao(QStringLiteral("GetVersaoServ"), Verbo::Get, {}, std::nullopt, desfecho);
    const ordered_json *o = Objeto(r);
    return o ? LeChave(*o, "resultado") : QString();
}

int TDMComunicacao::ConfereSenha(const QString &psUsuario, const QString &psSenha, const QString &psCodRep)
{
    const auto r = ExecutaRequisicao(QStringLiteral("UpdateLogin"), Verbo::Get,
                                     {{QStringLiteral("usuario"), psUsuario},
                                      {QStringLiteral("senha"), psSenha},
                                      {QStringLiteral("codrep"), psCodRep}});
    const ordered_json *o = Objeto(r);
    // Code 4 stands for both "no answer" and "unreadable result". Any integer the server sends is
    // returned as it is.
    if (!o)
        return 4;
    bool ok = false;
    const int codigo = LeChave(*o, "resultado").trimmed().toInt(&ok);
    return ok ? codigo : 4;
}

QDateTime TDMComunicacao::DataServidor(const QString &psTipo)
{
    // With no usable answer the result is the zero date at midnight, never an empty date-time.
    return RespostaDataServidor(psTipo).value_or(QDateTime(kDataZero, QTime(0, 0)));
}

std::optional<QDateTime> TDMComunicacao::RespostaDataServidor(const QString &psTipo)
{
    // The type code travels in the "usuario" query parameter.
    const auto r = ExecutaRequisicao(QStringLiteral("UpdateDataServidor"), Verbo::Get,
                                     {{QStringLiteral("usuario"), psTipo}});
    const ordered_json *o = Objeto(r);
    if (!o)
        return std::nullopt;
    const QString texto = LeChave(*o, "data");
    // "D" asks for a date only and gives midnight of that day. Any other type reads a full
    // date-time. In both cases unreadable text falls back to now, so nullopt means only that no
    // answer object arrived.
    if (psTipo == QLatin1String("D")) {
        QDate d;
        if (!fmt::tryStrToDate(texto.trimmed(), d))
            d = QDate::currentDate();
        return QDateTime(d, QTime(0, 0));
    }
    QDateTime dt;
    if (!LeDataHora(texto, dt))
        dt = QDateTime::currentDateTime();
    return dt;
}

void TDMComunicacao::GetCfgDisponivel(int piConfig, const QString &psCodRep, DataSet *poCDSUltSinc,
                                      DataSet *poCDSCfgDisp)
{
    const auto r = ExecutaRequisicao(
        QStringLiteral("GetCfgDisponivel"), Verbo::Get,
        {{QStringLiteral("codrep"), psCodRep}, {QStringLiteral("config"), QString::number(piConfig)}});
    const ordered_json *o = Objeto(r);
    if (!o)
        return;
    // "carga" becomes all-string columns. The date rewrite then touches only the first row, where
    // PreencheAdaptador left the cursor.
    if (poCDSUltSinc && o->contains("carga")) {
        PreencheAdaptador((*o)["carga"], *poCDSUltSinc);
        poCDSUltSinc->open();
        ConverteDatasLinha(*poCDSUltSinc);
    }
    if (poCDSCfgDisp && o->contains("configuracao") && (*o)["configuracao"].is_object()) {
        // Columns are cleared so that PreencheChaves rebuilds them from this answer's keys instead
        // of appending to stale ones.
        poCDSCfgDisp->close();
        poCDSCfgDisp->setFieldDefs({});
        // an empty object offers nothing: no row without columns
        if (!(*o)["configuracao"].empty()) {
            // The object is wrapped in a one-element array, which gives a single row whose columns
            // are the object's keys.
            PreencheChaves(ordered_json::array({(*o)["configuracao"]}), *poCDSCfgDisp, false);
            ConverteDatasLinha(*poCDSCfgDisp);
        }
    }
}

namespace {

// One received load table, decoded but not yet a memory table.
struct TabelaRecebida {
    QString nome;
    TDMComunicacao::TabelaMontada dados;
};

// The load answer's tables in load order (PRODUTO_ORDEM only from servers
// above version 8); CONFIG_IMAGEM is read by hand from its first object.
std::vector<TabelaRecebida> DecodificaCarga(const ordered_json &o, int versao)
{
    // Tables are taken by index in load order. Absent or non-array entries are skipped, so the
    // result may have fewer tables than the total.
    std::vector<TabelaRecebida> tabelas;
    // Version 8 or below stops one table earlier. For example, a server answering 8 yields 11
    // tables and one answering 9 yields 12.
    const int total = versao > 8 ? 12 : 11;
    for (int i = 0; i < total; ++i) {
        const QString nome = TClientModule1::NomeTabelaCarga(i);
        const auto it = o.find(nome.toStdString());
        if (it == o.end() || !it->is_array())
            continue;
        TabelaRecebida t{nome, {}};
        if (nome == QLatin1String("CONFIG_IMAGEM")) {
            // Fixed two-column layout, an integer and a blob, instead of the all-string columns of
            // the other tables.
            t.dados.defs = {{QStringLiteral("CNFIMG_CONFIG"), FieldType::Integer, 0, 0, false},
                            {QStringLiteral("CNFIMG_IMAGEM"), FieldType::Blob, 0, 0, false}};
            // Only the first image object is kept. An empty array gives the table with no rows.
            if (!it->empty() && (*it)[0].is_object()) {
                const auto &img = (*it)[0];
                t.dados.linhas.push_back(
                    {TDMComunicacao::ConverteValorCampo(FieldType::Integer,
                                                        TDMComunicacao::LeChave(img, "cnfimg_config")),
                     base64Decode(TDMComunicacao::LeChave(img, "cnfimg_imagem").toLatin1())});
            }
        } else {
            t.dados = TDMComunicacao::MontaAdaptador(*it);
        }
        tabelas.push_back(std::move(t));
    }
    return tabelas;
}

} // namespace

bool TDMComunicacao::CarregaTabelas(int piCodigo, const QString &psCodRep, bool pbRecarregaClientes)
{
    try {
        if (!ClientModule1)
            throw std::runtime_error("Módulo de carga não criado.");
        // The old tables are discarded before the request, so on any failure the module is left
        // with an empty list rather than stale data.
        ClientModule1->LimpaLista();
        ClientModule1->oLstCDS = std::make_unique<TListaCDS>();

        const HttpRequest carga = MontaRequisicao(
            QStringLiteral("CarregaDados"), Verbo::Get,
            {{QStringLiteral("recarga_cliente"), pbRecarregaClientes ? QStringLiteral("TRUE") : QStringLiteral("FALSE")},
             {QStringLiteral("config"), QString::number(piCodigo)},
             {QStringLiteral("codrep"), psCodRep}});
        const HttpRequest versao = MontaRequisicao(QStringLiteral("GetVersaoServ"), Verbo::Get);

        // Both requests, the parsing and the decoding of a catalogue that
        // may be tens of megabytes; the parsed answer is freed there too.
        struct Resultado {
            Recebido dados, versao;
            bool comObjeto = false;
            std::vector<TabelaRecebida> tabelas;
        };
        // The lambda captures request copies and no member state, so it can run on the worker
        // thread.
        const auto trabalho = [carga, versao] {
            Resultado res;
            res.dados = Transfere(carga);
            const ordered_json *o = Objeto(res.dados.json);
            // The version is asked only when the data answer carried an object. Without one,
            // res.versao stays empty and nothing more is sent.
            if (!o)
                return res;
            res.comObjeto = true;
            res.versao = Transfere(versao);
            if (const ordered_json *ov = Objeto(res.versao.json)) {
                bool ok = false;
                const QString texto = LeChave(*ov, "resultado");
                const int n = texto.trimmed().toInt(&ok);
                // A non-integer version clears its json and sets an error. Reporta then shows that
                // text and CarregaTabelas stops without building any tables.
                if (!ok) {
                    res.versao.json.reset();
                    res.versao.erro = QStringLiteral("'%1' is not a valid integer value").arg(texto);
                } else {
                    res.tabelas = DecodificaCarga(*o, n);
                }
            }
            // The parsed catalogue is released on the worker thread once decoded; only the decoded
            // rows travel back.
            res.dados.json.reset();
            return res;
        };
        // Whichever thread ran the work, the reports and the table construction below happen on
        // the calling thread.
        Resultado res = SegundoPlano() ? background::run(trabalho, *m_segundoPlano) : trabalho();
        Reporta(res.dados, Verbo::Get, nullptr);
        if (!res.comObjeto)
            return false; // already reported, or an answer without an object
        // The version request reports its own failure; one message is enough.
        if (!Reporta(res.versao, Verbo::Get, nullptr))
            return false;
        // Each table is named after its load key, opened on its first row and appended in decode
        // order.
        for (TabelaRecebida &t : res.tabelas) {
            auto tabela = std::make_unique<DataSet>();
            tabela->setObjectName(t.nome);
            tabela->setFieldDefs(t.dados.defs);
            tabela->setRows(std::move(t.dados.linhas));
            tabela->open();
            tabela->first();
            ClientModule1->oLstCDS->push_back(std::move(tabela));
        }
        return true;
    } catch (const std::exception &e) {
        dialogs().showMessage(Mensagem(e));
        return false;
    }
}

bool TDMComunicacao::GravaDadosEmpresa(int piCodigo)
{
    const auto r = ExecutaRequisicao(QStringLiteral("DadosEmpresa"), Verbo::Get,
                                     {{QStringLiteral("config"), QString::number(piCodigo)}});
    // With no answer object nothing is written. The failure has already been shown by Reporta.
    const ordered_json *o = Objeto(r);
    if (!o)
        return false;
    try {
        // Decoded before any statement runs, so a bad logo writes nothing.
        const QByteArray logo = base64Decode(LeChave(*o, "emp_logo").toLatin1());
        // The row is keyed by emp_pat. Its existence decides whether the statement returned by
        // SqlGravaEmpresa updates the row or inserts it.
        TXRDatabase *db = DMRepres->XRDtRepres;
        TXRQuery existe;
        existe.SetDatabase(db);
        existe.SQL().SetText(SqlEmpresaExiste());
        existe.ParamByName(QStringLiteral("EMPRESA"))->SetAsString(LeChave(*o, "emp_pat"));
        existe.Open();
        const bool atualiza = !existe.isEmpty();
        existe.Close();

        TXRQuery grava;
        grava.SetDatabase(db);
        grava.SQL().SetText(SqlGravaEmpresa(atualiza));
        std::vector<std::pair<QString, QVariant>> textos;
        // Every statement parameter except the logo is filled from the answer key of the same name
        // in lower case. A missing key gives an empty string.
        for (const auto &p : grava.Params())
            if (p->Name.toLower() != QLatin1String("emp_logo"))
                textos.emplace_back(p->Name.toUpper(), LeChave(*o, p->Name.toLower().toLatin1().constData()));
        // ConfereTextosRecebidos is given all these texts under upper-case names, labelled with
        // the company key, before any parameter is set or the statement runs.
        ConfereTextosRecebidos(QStringLiteral("EMPRESA"), textos,
                               QStringLiteral("EMP_PAT \"%1\"").arg(LeChave(*o, "emp_pat")));
        for (const auto &p : grava.Params()) {
            const QString chave = p->Name.toLower();
            if (chave == QLatin1String("emp_logo")) {
                // An empty or absent logo stores NULL instead of a zero-length blob.
                if (logo.isEmpty())
                    p->Clear();
                else
                    p->SetAsBlob(logo);
            } else {
                p->SetAsString(LeChave(*o, chave.toLatin1().constData()));
            }
        }
        grava.ExecSQL();
        // The commit keeps the transaction open for the rest of the session's work.
        db->Transaction()->CommitRetaining();
        return true;
    } catch (const std::exception &e) {
        dialogs().showMessage(Mensagem(e));
        return false;
    }
}

QString TDMComunicacao::AtualizaNmRepresentante(const QString &psCodRep)
{
    const auto r = ExecutaRequisicao(QStringLiteral("UpdateNomeRepresentante"), Verbo::Get,
                                     {{QStringLiteral("codrep"), psCodRep}});
    const ordered_json *o = Objeto(r);
    // Both of these lookups return an empty string when there is no answer, the same result as a
    // server that sent no name.
    return o ? LeChave(*o, "nome") : QString();
}

QString TDMComunicacao::AtualizaEmailFone(const QString &psCodRep, QString &psNrFone)
{
    const auto r = ExecutaRequisicao(QStringLiteral("AtualizaEmailFone"), Verbo::Get,
                                     {{QStringLiteral("codrep"), psCodRep}});
    const ordered_json *o = Objeto(r);
    if (!o)
        return {};
    // The phone is written to the out-parameter only when an answer object arrived; otherwise the
    // caller's value stays as it was.
    psNrFone = LeChave(*o, "fone");
    return LeChave(*o, "email");
}

bool TDMComunicacao::AtualizaConfigRepres(int psConfig, const QString &psRepres)
{
    const auto r = ExecutaRequisicao(
        QStringLiteral("UpdateAtualizaConfigRepres"), Verbo::Get,
        {{QStringLiteral("codrep"), psRepres}, {QStringLiteral("config"), QString::number(psConfig)}});
    const ordered_json *o = Objeto(r);
    // True only for a case-insensitive "TRUE" result.
    return o && LeChave(*o, "resultado", true) == QLatin1String("TRUE");
}

void TDMComunicacao::PostVersaoRepresen(const QString &psVersao, const QString &psCodRep)
{
    // Sent as a GET with the version in the query. The answer is discarded, but a failure still
    // shows its message.
    ExecutaRequisicao(QStringLiteral("PostVersaoRepresen"), Verbo::Get,
                      {{QStringLiteral("codrep"), psCodRep}, {QStringLiteral("versao"), psVersao}});
}

// Failures are signalled by throwing EAbort after the message has been shown, never by a return
// value.
void TDMComunicacao::AtualizaEstoque(int piCodigo, const std::function<void(int, int)> &pBarraProgresso)
{
    const auto r = ExecutaRequisicao(QStringLiteral("ProdutoEstoqueZID"), Verbo::Get,
                                     {{QStringLiteral("config"), QString::number(piCodigo)}});
    // The failure was shown; the caller must not go on to report success.
    if (!r)
        throw EAbort();
    try {
        DataSet estoque;
        // The whole answer is loaded into a string table first, so a malformed row is found only
        // while writing, inside the savepoint.
        PreencheAdaptador(*r, estoque);
        const int total = estoque.recordCount();
        if (pBarraProgresso)
            pBarraProgresso(0, total);
        // With no rows the database is not touched and no commit happens. The progress callback
        // has already been told 0 of 0.
        if (total == 0)
            return;

        // written off this thread, as the load writes its rows
        TXRDatabase *db = DMRepres->XRDtRepres;
        fb::Attachment &att = db->Attachment();
        fb::Transaction &tra = db->Transaction()->Engine();
        // Release is reached only after every row has been written, so an exception leaves the
        // savepoint to the guard.
        SavepointGuard guarda(*db->Transaction(), QStringLiteral("ATUALIZA_ESTOQUE"));
        // The first lambda writes on another thread. The second receives the count it publishes,
        // to drive the progress bar.
        EscreveEmSegundoPlano(
            *db->Transaction(),
            [&](std::atomic<int> &feitas) {
                try {
                    fb::Statement q(att, tra, SqlAtualizaEstoque());
                    const auto texto = [&estoque](const char *campo) {
                        return estoque.fieldByName(QLatin1String(campo))->asString();
                    };
                    int n = 0;
                    for (estoque.first(); !estoque.eof(); estoque.next()) {
                        const QString qtde = texto("QTDE").trimmed();
                        bool ok = false;
                        // Whole numbers are read directly. Otherwise a C-locale decimal is
                        // truncated, so "12.7" gives 12. Text such as "abc" fails the batch with
                        // an integer-value error.
                        qint64 inteiro = qtde.toLongLong(&ok);
                        if (!ok) {
                            const double v = QLocale::c().toDouble(qtde, &ok);
                            if (!ok || !std::isfinite(v))
                                throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(qtde));
                            inteiro = qint64(std::trunc(v));
                        }
                        q.setParam(QStringLiteral("QTDE"), inteiro);
                        q.setParam(QStringLiteral("CODIGO"), texto("CODIGO"));
                        q.setParam(QStringLiteral("COR"), texto("COR"));
                        q.setParam(QStringLiteral("TAM"), texto("TAM"));
                        q.execute();
                        // Stored in the atomic so the progress callback can read the count while
                        // the writer keeps going.
                        feitas = ++n;
                    }
                } catch (const fb::Error &e) {
                    // Engine errors are rephrased through TextoDeGravacao and surface as database
                    // errors in the message below.
                    throw EDatabaseError(TextoDeGravacao(e));
                }
            },
            [&](int feitas) {
                if (pBarraProgresso)
                    pBarraProgresso(feitas, total);
            });
        if (pBarraProgresso)
            pBarraProgresso(total, total);
        guarda.Release();
        db->Transaction()->CommitRetaining();
    } catch (const std::exception &e) {
        dialogs().showMessage(Mensagem(e));
        throw EAbort();
    }
}

bool TDMComunicacao::ExistePedido(const QString &psCodRep, const QString &psPedido, int &piNrLote,
                                  QDateTime &pDataSinc, QDateTime &pHoraSinc, TDesfecho *desfecho)
{
    const auto r = ExecutaRequisicao(QStringLiteral("ExistePedido"), Verbo::Get,
                                     {{QStringLiteral("codrep"), psCodRep}, {QStringLiteral("pedido"), psPedido}},
                                     std::nullopt, desfecho);
    const ordered_json *o = Objeto(r);
    // With no answer the out-parameters are left untouched and the order counts as not found.
    if (!o)
        return false;
    const bool existe = LeChave(*o, "resultado", true) == QLatin1String("TRUE");
    // A missing "lote" gives 0. A decimal text such as "12.0" is truncated to 12.
    piNrLote = o->contains("lote") ? int(std::trunc(ConverteNumero(LeChave(*o, "lote")))) : 0;
    QDate d;
    // An unreadable sync date becomes today at midnight.
    pDataSinc = QDateTime(fmt::tryStrToDate(LeChave(*o, "datasinc").trimmed(), d) ? d : QDate::currentDate(),
                          QTime(0, 0));
    QDateTime h;
    // The sync time is kept on the zero date. An unreadable time becomes now to the second.
    pHoraSinc = LeDataHora(LeChave(*o, "horasinc"), h) ? QDateTime(kDataZero, h.time())
                                                       : QDateTime(kDataZero, AgoraAoSegundo());
    return existe;
}

bool TDMComunicacao::RetornaCodCliRepres(DataSet *poCodClientes)
{
    try {
        if (!poCodClientes->active())
            poCodClientes->open();
        // An empty table needs no call and counts as success.
        if (poCodClientes->recordCount() == 0)
            return true;
        ordered_json corpo = ordered_json::array();
        for (int i = 0; i < poCodClientes->recordCount(); ++i) {
            ordered_json o = ordered_json::object();
            // Both codes are sent as strings, read by row index, so the table cursor is not moved.
            o["CodCliEmp"] = poCodClientes->valueAt(i, poCodClientes->fieldIndex(QStringLiteral("CodCliEmp"))).toString().toStdString();
            o["CodCli"] = poCodClientes->valueAt(i, poCodClientes->fieldIndex(QStringLiteral("CodCli"))).toString().toStdString();
            corpo.push_back(o);
        }
        const auto r = ExecutaRequisicao(QStringLiteral("UpdateRetornaCodCliRep"), Verbo::Post, {}, corpo);
        const ordered_json *o = Objeto(r);
        return o && LeChave(*o, "resultado", true) == QLatin1String("TRUE");
    } catch (...) {
        return false;
    }
}

// Builds one JSON object per order. "ped_" columns go on the order, "cli_" columns on a nested
// "cliente" with its "contatos" list, and "pedit_" columns form one entry of "itens" per row.
// Columns with any other prefix are not sent.
ordered_json TDMComunicacao::MontaCorpoPedidos(const QString &psPedidos)
{
    TXRDatabase *db = DMRepres->XRDtRepres;
    TXRQuery q;
    q.SetDatabase(db);
    // Ordered, so the items of one order are never split across two objects.
    q.SQL().SetText(SqlPedidosCarga(psPedidos) + QStringLiteral(" ORDER BY PED_NUME, PEDIT_ITEM"));
    q.Open();
    TXRQuery contatos;
    contatos.SetDatabase(db);
    contatos.SQL().SetText(SqlContatosCliente());

    std::vector<QString> nomes;
    for (int i = 0; i < q.fieldCount(); ++i)
        nomes.push_back(q.field(i)->fieldName().toLower());

    ordered_json corpo = ordered_json::array();
    std::optional<ordered_json> pedido;
    ordered_json itens = ordered_json::array();
    QString anterior;
    for (q.first(); !q.eof(); q.next()) {
        const QString numero = q.fieldByName(QStringLiteral("PED_NUME"))->asString();
        // A new order number closes the previous object. For example, rows (1, item 1), (1, item
        // 2), (2, item 1) give two objects, the first with two items.
        if (!pedido || numero != anterior) {
            if (pedido) {
                (*pedido)["itens"] = itens;
                corpo.push_back(std::move(*pedido));
            }
            pedido = ordered_json::object();
            ordered_json cliente = ordered_json::object();
            for (int i = 0; i < q.fieldCount(); ++i) {
                const QString p = Prefixo(nomes[size_t(i)]);
                // Order and client fields are taken from the first row of each group. The sort
                // keeps that row the group's first item.
                if (p == QLatin1String("ped"))
                    (*pedido)[nomes[size_t(i)].toStdString()] = ValorJson(*q.field(i));
                else if (p == QLatin1String("cli"))
                    cliente[nomes[size_t(i)].toStdString()] = ValorJson(*q.field(i));
            }
            ordered_json listaContatos = ordered_json::array();
            // The contacts query is reused for each order and closed before each change of
            // parameter.
            contatos.Close();
            contatos.ParamByName(QStringLiteral("CODCLI"))->SetAsString(q.fieldByName(QStringLiteral("CLI_CODI"))->asString());
            contatos.Open();
            for (contatos.first(); !contatos.eof(); contatos.next()) {
                ordered_json c = ordered_json::object();
                for (int i = 0; i < contatos.fieldCount(); ++i)
                    c[contatos.field(i)->fieldName().toLower().toStdString()] = ValorJson(*contatos.field(i));
                listaContatos.push_back(std::move(c));
            }
            contatos.Close();
            cliente["contatos"] = std::move(listaContatos);
            (*pedido)["cliente"] = std::move(cliente);
            itens = ordered_json::array();
        }
        ordered_json item = ordered_json::object();
        for (int i = 0; i < q.fieldCount(); ++i)
            if (Prefixo(nomes[size_t(i)]) == QLatin1String("pedit"))
                item[nomes[size_t(i)].toStdString()] = ValorJson(*q.field(i));
        itens.push_back(std::move(item));
        anterior = numero;
    }
    // The last group is not closed by a change of number inside the loop, so it is closed here.
    if (pedido) {
        (*pedido)["itens"] = itens;
        corpo.push_back(std::move(*pedido));
    }
    q.Close();
    return corpo;
}

bool TDMComunicacao::CarregaPedidos(const QString &psCodRep, const QString &psPedidos, int piNrLote,
                                    QString &psLPedRejeitados, DataSet *poCDSCodCliente)
{
    // Collapses the three outcomes: both refused and uncertain count as false.
    return EnviaPedidos(psCodRep, psPedidos, piNrLote, psLPedRejeitados, poCDSCodCliente) == TResultadoEnvio::Aceito;
}

TResultadoEnvio TDMComunicacao::EnviaPedidos(const QString &psCodRep, const QString &psPedidos, int piNrLote,
                                             QString &psLPedRejeitados, DataSet *poCDSCodCliente)
{
    // The body is built on the calling thread, because it reads the local database. Only the
    // transfer goes to the worker.
    const HttpRequest req = MontaEnvioPedidos(psCodRep, psPedidos, piNrLote);
    const TRespostaLote r = SegundoPlano()
        ? background::run([req] { return TransfereEnvioPedidos(req); }, *m_segundoPlano)
        : TransfereEnvioPedidos(req);
    // A non-empty cause marks failure. The message is shown unless the user cancelled, and the
    // outcome reached so far (refused or uncertain) is returned.
    if (!r.sCausa.isEmpty()) {
        if (!m_segundoPlano || !m_segundoPlano->cancelled())
            ReportaFalhaEnvio(r);
        return r.resultado;
    }
    // Rejected orders and client codes are handed back only when the server's answer was read in
    // full.
    psLPedRejeitados = r.sRejeitados;
    // The client-code table is replaced only when the answer brought a column list. Otherwise it
    // is left as it was.
    if (poCDSCodCliente && !r.camposClientes.empty()) {
        poCDSCodCliente->close();
        poCDSCodCliente->setFieldDefs(r.camposClientes);
        poCDSCodCliente->setRows(std::vector<Row>(r.clientes));
        poCDSCodCliente->open();
        poCDSCodCliente->first();
    }
    return r.resultado;
}

HttpRequest TDMComunicacao::MontaEnvioPedidos(const QString &psCodRep, const QString &psPedidos, int piNrLote)
{
    // Batch and representative travel in the resource's own query, with the code trimmed and
    // encoded. MontaRequisicao then has no extra pairs to add.
    const QString recurso = QStringLiteral("UpdateEnviaInformacoes?lote=") + QString::number(piNrLote)
        + QStringLiteral("&codrep=") + Pct(psCodRep.trimmed());
    return MontaRequisicao(recurso, Verbo::Post, {}, MontaCorpoPedidos(psPedidos));
}

TRespostaLote TDMComunicacao::TransfereEnvioPedidos(const HttpRequest &req)
{
    // Shares the single wire turn with Transfere, so an upload and a plain call never overlap.
    const serverturn::ExclusiveCall unica(gRestNoFio);
    if (!unica) {
        TRespostaLote r;
        r.sCausa = serverturn::busyMessage();
        // Nothing was sent, so the outcome keeps the value TRespostaLote starts with rather than
        // being marked uncertain.
        return r; // refused: nothing reached the server
    }
    return ExecutaEnvio(
        [&req](TRespostaLote &r) {
            const HttpResponse resp = HttpClient().request(req);
            // from here on the server has read the batch: any doubt is "uncertain"
            r.resultado = TResultadoEnvio::Incerto;
            // An error status after the batch was read leaves the outcome uncertain, with up to
            // 300 bytes of the body kept as detail.
            if (resp.status < 200 || resp.status >= 300) {
                r.sCausa = QStringLiteral("O servidor respondeu com erro (HTTP %1).").arg(resp.status);
                r.sDetalhe = QString::fromUtf8(resp.body.left(300)).trimmed();
                return;
            }
            const auto j = ordered_json::parse(resp.body.begin(), resp.body.end(), nullptr, false);
            // Any answer that is not a JSON array starting with an object is uncertain too,
            // because the server may have stored the orders anyway.
            if (resp.body.trimmed().isEmpty() || j.is_discarded() || !j.is_array() || j.empty() || !j[0].is_object()) {
                r.sCausa = QStringLiteral("Resposta do servidor inválida.");
                r.sDetalhe = QString::fromUtf8(resp.body.left(300));
                return;
            }
            const ordered_json &o = j[0];
            r.sRejeitados = LeChave(o, "pedrejeitados");
            const auto it = o.find("CodClientes");
            if (it != o.end() && it->is_array()) {
                TabelaMontada t = MontaAdaptador(*it);
                r.camposClientes = std::move(t.defs);
                r.clientes = std::move(t.linhas);
            }
            // Only a well-formed answer can be decisive: a case-insensitive "TRUE" means accepted,
            // and anything else means refused.
            r.resultado = LeChave(o, "resultado", true) == QLatin1String("TRUE") ? TResultadoEnvio::Aceito
                                                                                  : TResultadoEnvio::Recusado;
        },
        true);
}

// Turns parameter rows (CAMPO, VALOR, TIPO) into a query string. For example, " DtIni " with
// "15/03/2024" and type ftDate gives "dtini=2024-03-15".
QString TDMComunicacao::MontaParametrosSQL(DataSet *poParametros)
{
    if (!poParametros)
        return {};
    if (!poParametros->active())
        poParametros->open();
    QStringList pares;
    for (poParametros->first(); !poParametros->eof(); poParametros->next()) {
        QString valor = poParametros->fieldByName(QStringLiteral("VALOR"))->asString();
        if (poParametros->fieldByName(QStringLiteral("TIPO"))->asString() == QLatin1String("ftDate")) {
            QDate d;
            // An unreadable date becomes empty, and empty values are skipped, so that parameter is
            // simply not sent.
            valor = fmt::tryStrToDate(valor.trimmed(), d) ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
        }
        if (!valor.isEmpty())
            pares << Pct(poParametros->fieldByName(QStringLiteral("CAMPO"))->asString().trimmed().toLower()) + '='
                    + Pct(valor);
    }
    return pares.join('&');
}

void TDMComunicacao::BuscaDadosSQL(const QString &psSQL, DataSet *poResultado, DataSet *poParametros,
                                   TDesfecho *desfecho)
{
    // Previous rows are cleared but the columns kept, so PreencheChaves appends into the existing
    // layout. A table with no columns gets upper-case ones built from the answer.
    if (poResultado->active())
        poResultado->emptyTable();
    QString sql = psSQL;
    // CRLF is replaced first so that each line break becomes a single space, not two.
    sql.replace(QLatin1String("\r\n"), QLatin1String(" "));
    sql.replace('\r', ' ');
    sql.replace('\n', ' ');
    const QString consulta = MontaParametrosSQL(poParametros);

    const QString recurso = QStringLiteral("UpdateCarregaDados") + (consulta.isEmpty() ? QString() : '?' + consulta);
    const auto r = ExecutaRequisicao(recurso, Verbo::Post, {},
                                     ordered_json::array({ordered_json{{"sql", sql.toStdString()}}}), desfecho);
    // With no answer the result table is left emptied. The failure has already been reported.
    if (!r)
        return;
    PreencheChaves(*r, *poResultado, true);
}

std::optional<ordered_json> TDMComunicacao::ExecutaSqlSelect(const QString &sBaseDados, const QString &sSQL,
                                                             TDesfecho *desfecho)
{
    // The database name and the SQL go in a one-element array body, like the other POSTs.
    ordered_json o = ordered_json::object();
    o["baseDados"] = sBaseDados.toStdString();
    o["sql"] = sSQL.toStdString();
    const auto r = ExecutaRequisicao(QStringLiteral("executaSQLSelect"), Verbo::Post, {}, ordered_json::array({o}),
                                     desfecho);
    const ordered_json *obj = Objeto(r);
    if (!obj)
        return std::nullopt;
    // A copy of the first answer object is returned, so the caller does not depend on the answer's
    // lifetime.
    return *obj;
}
