#include "sync/untDMCRemoto.h"

#include "platform/ServerTurn.h"

#include "platform/BackgroundCall.h"
#include "platform/net/HttpClient.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

using nlohmann::ordered_json;

// Keeps the HTTP status, the raw body and the readable message apart, so callers can show the
// message and still inspect the body; what() gives the message.
EDSRestProtocolError::EDSRestProtocolError(int status, const QString &responseText, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_status(status)
    , m_response(responseText)
    , m_message(message)
{
}

// Each factory sets the kind and only its matching field; the other fields keep their defaults,
// and only the field named by tipo is read later.
TDSParam TDSParam::Str(const QString &v)
{
    TDSParam p;
    p.tipo = Tipo::Texto;
    p.texto = v;
    return p;
}

TDSParam TDSParam::Int(qint64 v)
{
    TDSParam p;
    p.tipo = Tipo::Inteiro;
    p.inteiro = v;
    return p;
}

TDSParam TDSParam::Bool(bool v)
{
    TDSParam p;
    p.tipo = Tipo::Logico;
    p.logico = v;
    return p;
}

TDSParam TDSParam::List(std::optional<QByteArray> v)
{
    TDSParam p;
    p.tipo = Tipo::Lista;
    p.lista = std::move(v);
    return p;
}

namespace {

// Text for a URL path segment; booleans become "true"/"false", and a list gives empty text because
// lists are meant to travel in a POST body.
QString TextoDoCaminho(const TDSParam &p)
{
    switch (p.tipo) {
    case TDSParam::Tipo::Texto: return p.texto;
    case TDSParam::Tipo::Inteiro: return QString::number(p.inteiro);
    case TDSParam::Tipo::Logico: return p.logico ? QStringLiteral("true") : QStringLiteral("false");
    case TDSParam::Tipo::Lista: break;
    }
    return {};
}

// Lists travel as their own text so members that share a name survive.
QByteArray JsonDe(const TDSParam &p)
{
    // Text goes through the JSON library so quotes and backslashes are escaped, e.g. a"b becomes
    // "a\"b"; an absent list is sent as null.
    switch (p.tipo) {
    case TDSParam::Tipo::Texto: return QByteArray::fromStdString(ordered_json(p.texto.toStdString()).dump());
    case TDSParam::Tipo::Inteiro: return QByteArray::number(p.inteiro);
    case TDSParam::Tipo::Logico: return p.logico ? "true" : "false";
    case TDSParam::Tipo::Lista: return p.lista ? *p.lista : QByteArray("null");
    }
    return "null";
}

// Parsing does not throw here, so a body that is not JSON falls through. For {"error":"Falha"} the
// message is Falha, a non-string first value is dumped as JSON, a plain-text body is used as is,
// and an empty body gives e.g. "HTTP 500".
QString MensagemDaResposta(int status, const QByteArray &corpo)
{
    const auto j = ordered_json::parse(corpo.begin(), corpo.end(), nullptr, false);
    if (j.is_object() && !j.empty()) {
        const auto &v = j.begin().value();
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
    }
    if (!corpo.trimmed().isEmpty())
        return QString::fromUtf8(corpo);
    return QStringLiteral("HTTP %1").arg(status);
}

// The session key is matched without regard to case and the value starts after its 10-character
// prefix. For "dssession=ABC, dssessionexpires=600" the result is ABC; the second part does not
// match because "=" must follow the key directly.
QString SessaoDoPragma(const QByteArray &pragma)
{
    for (const QByteArray &parte : pragma.split(',')) {
        const QByteArray t = parte.trimmed();
        if (t.toLower().startsWith("dssession="))
            return QString::fromUtf8(t.mid(10));
    }
    return {};
}

// End of the JSON value starting at pos in text already known to be JSON.
qsizetype FimValor(const QByteArray &t, qsizetype pos)
{
    // Strings are skipped with backslash escapes honoured, and brackets nest. A closing bracket at
    // level 0 ends a value that sits inside that container, and a comma or blank at level 0 ends a
    // scalar. For "[1,[2]]" from 0 the result is 7; for "12,3" it is 2.
    int nivel = 0;
    bool texto = false;
    for (qsizetype i = pos; i < t.size(); ++i) {
        const char c = t[i];
        if (texto) {
            if (c == '\\')
                ++i;
            else if (c == '"') {
                texto = false;
                if (nivel == 0)
                    return i + 1;
            }
            continue;
        }
        if (c == '"')
            texto = true;
        else if (c == '{' || c == '[')
            ++nivel;
        else if (c == '}' || c == ']') {
            if (nivel == 0)
                return i;
            if (--nivel == 0)
                return i + 1;
        } else if (nivel == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'))
            return i;
    }
    return t.size();
}

// Returns the first position that is not JSON whitespace, or the size when only blanks remain.
qsizetype PulaBrancos(const QByteArray &t, qsizetype i)
{
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n'))
        ++i;
    return i;
}

// The elements of the answer's "result" array as their own JSON texts, so a
// dataset list keeps members that share a name.
std::optional<std::vector<QByteArray>> ElementosResult(const QByteArray &corpo)
{
    // The whole body is validated first, so the hand scan below can assume well-formed JSON. Only
    // a top-level object with an array member named result yields elements. Any other shape gives
    // nullopt, while an empty array gives an empty vector.
    if (!ordered_json::accept(corpo.begin(), corpo.end()))
        return std::nullopt;
    qsizetype i = PulaBrancos(corpo, 0);
    if (i >= corpo.size() || corpo[i] != '{')
        return std::nullopt;
    ++i;
    while (true) {
        i = PulaBrancos(corpo, i);
        if (i >= corpo.size() || corpo[i] == '}')
            return std::nullopt;
        const qsizetype fimChave = FimValor(corpo, i);
        // Keys are parsed by the library so escaped names still compare equal to "result".
        const auto chave = ordered_json::parse(corpo.mid(i, fimChave - i).toStdString());
        i = PulaBrancos(corpo, fimChave) + 1; // past ':'
        i = PulaBrancos(corpo, i);
        const qsizetype fim = FimValor(corpo, i);
        if (chave == "result" && corpo[i] == '[') {
            std::vector<QByteArray> elementos;
            qsizetype j = PulaBrancos(corpo, i + 1);
            // fim is just past the array's ']', so fim - 1 is that bracket. For
            // {"result":["a",{"x":1}]} the elements are "a" and {"x":1}.
            while (j < fim - 1 && corpo[j] != ']') {
                const qsizetype f = FimValor(corpo, j);
                elementos.push_back(corpo.mid(j, f - j));
                j = PulaBrancos(corpo, f);
                if (j < corpo.size() && corpo[j] == ',')
                    j = PulaBrancos(corpo, j + 1);
            }
            return elementos;
        }
        i = PulaBrancos(corpo, fim);
        if (i < corpo.size() && corpo[i] == ',')
            ++i;
    }
}

} // namespace

TDSRestConnection::TDSRestConnection(QObject *owner)
    : QObject(owner)
{
    // The object name makes the connection findable among its owner's children.
    setObjectName(QStringLiteral("DSRestConnection"));
}

QString TDSRestConnection::UrlDe(const QString &verbo, const QString &classe, const QString &metodo,
                                 const std::vector<TDSParam> &entradas, QByteArray *corpo) const
{
    // Class and method are percent-encoded, so quoted names such as "ESelect" reach the server
    // with their quotes encoded.
    QString url = QStringLiteral("http://") + Host + ':' + QString::number(Port) + QStringLiteral("/datasnap/rest/")
        + QString::fromLatin1(QUrl::toPercentEncoding(classe)) + '/'
        + QString::fromLatin1(QUrl::toPercentEncoding(metodo));
    const bool post = verbo == QLatin1String("POST");
    QList<QByteArray> doCorpo;
    bool noCorpo = false;
    for (const TDSParam &p : entradas) {
        // On POST the first list and every parameter after it go to the body, while those before
        // it stay in the path. On GET every parameter is a path segment.
        if (post && (noCorpo || p.tipo == TDSParam::Tipo::Lista)) {
            noCorpo = true;
            doCorpo.push_back(JsonDe(p));
            continue;
        }
        url += '/' + QString::fromLatin1(QUrl::toPercentEncoding(TextoDoCaminho(p)));
    }
    if (corpo) {
        corpo->clear();
        // A single body parameter is sent bare, and several are wrapped in an object under
        // _parameters. ESelect's four texts and flags stay in the path, and its list alone becomes
        // the body.
        if (doCorpo.size() == 1)
            *corpo = doCorpo.front();
        else if (doCorpo.size() > 1)
            *corpo = "{\"_parameters\":[" + doCorpo.join(',') + "]}";
    }
    return url;
}

TDSResultado TDSRestConnection::Executa(const QString &verbo, const QString &classe, const QString &metodo,
                                        const std::vector<TDSParam> &entradas)
{
    // one call at a time: the session id and the address are the connection's own
    const serverturn::ExclusiveCall unica(m_noFio);
    // A second call while one is on the wire fails at once with the shared busy message instead of
    // waiting.
    if (!unica)
        throw NetError(serverturn::busyMessage());
    // The hook gets the connection itself before Host, Port, TimeoutMs and SessionId are read, so
    // it can still change them.
    if (AntesDeExecutar)
        AntesDeExecutar(*this);
    HttpRequest req;
    req.method = verbo == QLatin1String("POST") ? HttpMethod::Post : HttpMethod::Get;
    req.url = UrlDe(verbo, classe, metodo, entradas, &req.body);
    req.timeoutMs = TimeoutMs;
    req.headers = {
        {"Accept", "application/JSON"},
        {"Content-Type", "text/plain;charset=UTF-8"},
        {"If-Modified-Since", "Mon, 1 Oct 1990 05:00:00 GMT"},
    };
    if (!SessionId.isEmpty())
        req.headers.emplace_back("Pragma", "dssession=" + SessionId.toUtf8());

    // Only calls made on the main thread with a cancel source set are moved off it, with the
    // request copied into the job. Calls already on another thread run where they are.
    const bool fora = SegundoPlano && QThread::currentThread() == qApp->thread();
    const HttpResponse resp
        = fora ? background::run([req] { return HttpClient().request(req); }, *SegundoPlano) : HttpClient().request(req);
    // A session id in the answer replaces the stored one even when the status below is an error.
    const QString sessao = SessaoDoPragma(resp.header("Pragma"));
    if (!sessao.isEmpty())
        SessionId = sessao;
    if (resp.status < 200 || resp.status >= 300)
        throw EDSRestProtocolError(resp.status, QString::fromUtf8(resp.body), MensagemDaResposta(resp.status, resp.body));

    // A successful answer counts only if it has a result array. An object with error or
    // SessionExpired throws its own message, and anything else throws with the first 200 bytes of
    // the body.
    if (auto elementos = ElementosResult(resp.body))
        return *elementos;
    const auto j = ordered_json::parse(resp.body.begin(), resp.body.end(), nullptr, false);
    if (j.is_object() && (j.contains("error") || j.contains("SessionExpired")))
        throw EDSRestProtocolError(resp.status, QString::fromUtf8(resp.body), MensagemDaResposta(resp.status, resp.body));
    throw EDSRestProtocolError(resp.status, QString::fromUtf8(resp.body),
                               QStringLiteral("Resposta inválida do servidor: %1")
                                   .arg(QString::fromUtf8(resp.body.left(200))));
}

QDateTime DSLeDataHora(const ordered_json &v)
{
    // A number is a day count from 1899-12-30 with the fraction as the time, rounded to the
    // millisecond. For example, 45000.5 gives 45000 days after that date at 12:00.
    if (v.is_number()) {
        const double dias = v.get<double>();
        const qint64 ms = qint64(dias * 86400000.0 + (dias >= 0 ? 0.5 : -0.5));
        const qint64 d = ms / 86400000;
        return QDateTime(QDate(1899, 12, 30).addDays(d), QTime(0, 0).addMSecs(int(ms - d * 86400000)));
    }
    if (!v.is_string())
        return {};
    // A 'T' between date and time is treated as a space, and the formats are tried from the
    // longest. An unmatched text gives an invalid QDateTime.
    QString t = QString::fromStdString(v.get<std::string>()).trimmed();
    t.replace('T', ' ');
    for (const char *f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime d = QDateTime::fromString(t, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    return {};
}

namespace {

// Output parameters and result, by position; a missing one is a broken answer.
ordered_json Saida(const TDSResultado &resultado, size_t i)
{
    // Elements come from a body already validated as JSON, so the parse here only fails on a
    // missing index, which is reported as an incomplete answer.
    if (i >= resultado.size())
        throw EDSRestProtocolError(200, QString(), QStringLiteral("Resposta incompleta do servidor"));
    return ordered_json::parse(resultado[i].toStdString());
}

QString Texto(const ordered_json &v)
{
    // Null reads as empty text, and numbers or objects become their JSON text, e.g. 5 gives "5".
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_null())
        return {};
    return QString::fromStdString(v.dump());
}

bool Logico(const ordered_json &v)
{
    // Anything that is not a JSON boolean is true only when its text is "true" in any case, so the
    // number 1 reads as false.
    if (v.is_boolean())
        return v.get<bool>();
    return Texto(v).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

qint64 Inteiro(const ordered_json &v)
{
    // Numeric text with surrounding blanks, such as " 42 ", is accepted, while any other text
    // throws instead of giving zero.
    if (v.is_number())
        return v.get<qint64>();
    bool ok = false;
    const qint64 n = Texto(v).trimmed().toLongLong(&ok);
    if (!ok)
        throw EDSRestProtocolError(200, QString::fromStdString(v.dump()),
                                   QStringLiteral("Valor inteiro inválido na resposta do servidor"));
    return n;
}

// Decoded from the member's own text: names may repeat.
NamedDataSets Lista(const TDSResultado &resultado, size_t i)
{
    if (i >= resultado.size())
        throw EDSRestProtocolError(200, QString(), QStringLiteral("Resposta incompleta do servidor"));
    // A null element is an empty list rather than a decoding error.
    if (resultado[i].trimmed() == "null")
        return {};
    return decodeDataSetList(resultado[i]);
}

QByteArray ListaDe(const QByteArray &json)
{
    // The list text is checked before any request is made, so a malformed list never reaches the
    // server.
    const QByteArray t = json.trimmed();
    if (!t.startsWith('{') || !ordered_json::accept(t.begin(), t.end()))
        throw DataSetStreamError(QStringLiteral("Dataset list is not a JSON object"));
    return t;
}

} // namespace

TServerMethods1Client::TServerMethods1Client(TDSRestConnection *conexao, QObject *owner)
    : QObject(owner)
    , m_conexao(conexao)
{
}

TDSResultado TServerMethods1Client::Chama(const char *verbo, const char *metodo, const std::vector<TDSParam> &entradas)
{
    // Every method of this client goes to the server class TServerMethods1 over the shared
    // connection.
    return m_conexao->Executa(QString::fromLatin1(verbo), QStringLiteral("TServerMethods1"), QString::fromLatin1(metodo),
                              entradas);
}

QString TServerMethods1Client::GetVersaoServ() { return Texto(Saida(Chama("GET", "GetVersaoServ", {}), 0)); }

bool TServerMethods1Client::TesteConexao() { return Logico(Saida(Chama("GET", "TesteConexao", {}), 0)); }

int TServerMethods1Client::Login(const QString &pUsuario, const QString &pSenha, const QString &pCodRep, int iTipo)
{
    const auto r = Chama("GET", "Login",
                         {TDSParam::Str(pUsuario), TDSParam::Str(pSenha), TDSParam::Str(pCodRep), TDSParam::Int(iTipo)});
    return int(Inteiro(Saida(r, 0)));
}

NamedDataSets TServerMethods1Client::GetCfgDisponivel(int piConfig, const QString &psCodRep)
{
    return Lista(Chama("GET", "GetCfgDisponivel", {TDSParam::Int(piConfig), TDSParam::Str(psCodRep)}), 0);
}

NamedDataSets TServerMethods1Client::CarregaDadosConfig(int piConfig, const QString &psCodRep, bool pbRecargaClientes)
{
    const auto r = Chama("GET", "CarregaDadosConfig",
                         {TDSParam::Int(piConfig), TDSParam::Str(psCodRep), TDSParam::Bool(pbRecargaClientes)});
    // The same test as in Executa: only a call from the main thread with a cancel source decodes
    // elsewhere.
    const background::CancelSource *fora = m_conexao->SegundoPlano;
    if (!fora || QThread::currentThread() != qApp->thread())
        return Lista(r, 0);
    // A whole catalogue decodes on a thread of its own; its tables are
    // handed to the main thread, which uses them from then on.
    return background::run(
        [&r] {
            NamedDataSets lista = Lista(r, 0);
            for (auto &par : lista)
                if (par.second)
                    par.second->moveToThread(qApp->thread());
            return lista;
        },
        *fora);
}

bool TServerMethods1Client::RetornaCodCliRepres(const QByteArray &poCDSCodigos)
{
    // POST with the list as the only body parameter.
    return Logico(Saida(Chama("POST", "\"RetornaCodCliRepres\"", {TDSParam::List(ListaDe(poCDSCodigos))}), 0));
}

QDateTime TServerMethods1Client::DataServidor(const QString &pTipo)
{
    return DSLeDataHora(Saida(Chama("GET", "DataServidor", {TDSParam::Str(pTipo)}), 0));
}

bool TServerMethods1Client::AtualizaConfigRepres(int pConfig, const QString &pRepres)
{
    return Logico(Saida(Chama("GET", "AtualizaConfigRepres", {TDSParam::Int(pConfig), TDSParam::Str(pRepres)}), 0));
}

QString TServerMethods1Client::AtualizaNmRepresentante(const QString &pCodRep)
{
    return Texto(Saida(Chama("GET", "AtualizaNmRepresentante", {TDSParam::Str(pCodRep)}), 0));
}

QString TServerMethods1Client::AtualizaEmailFone(const QString &pCodRep, QString &pNrFone)
{
    const auto r = Chama("GET", "AtualizaEmailFone", {TDSParam::Str(pCodRep)});
    // Outputs come back in parameter order with the return value last: here the phone is element 0
    // and the e-mail, the result, is element 1.
    const QString email = Texto(Saida(r, 1));
    pNrFone = Texto(Saida(r, 0));
    return email;
}

bool TServerMethods1Client::CarregaPedidos(const QString &sCodRep, int iNrLote, const QByteArray &oCDSList,
                                           QString &sLPedRejeitados, NamedDataSets &oCDSCodCliente)
{
    // All three elements are read before either output argument is written, so a short answer
    // leaves the caller's variables unchanged.
    const auto r = Chama("POST", "\"CarregaPedidos\"",
                         {TDSParam::Str(sCodRep), TDSParam::Int(iNrLote), TDSParam::List(ListaDe(oCDSList))});
    const bool ok = Logico(Saida(r, 2));
    NamedDataSets codigos = Lista(r, 1);
    sLPedRejeitados = Texto(Saida(r, 0));
    oCDSCodCliente = std::move(codigos);
    return ok;
}

NamedDataSets TServerMethods1Client::DadosEmpresa(int pNrConfig)
{
    return Lista(Chama("GET", "DadosEmpresa", {TDSParam::Int(pNrConfig)}), 0);
}

bool TServerMethods1Client::ExistePedido(const QString &sCodRep, const QString &sPedido, int &piNrLote,
                                         QDateTime &pDataSinc, QDateTime &pHoraSinc)
{
    const auto r = Chama("GET", "ExistePedido", {TDSParam::Str(sCodRep), TDSParam::Str(sPedido)});
    // The flag, the last element, is checked first. Once it is read, elements 0 to 2 must exist,
    // so the output arguments are only written when nothing more can throw.
    const bool existe = Logico(Saida(r, 3));
    const int lote = int(Inteiro(Saida(r, 0)));
    pDataSinc = DSLeDataHora(Saida(r, 1));
    pHoraSinc = DSLeDataHora(Saida(r, 2));
    piNrLote = lote;
    return existe;
}

void TServerMethods1Client::SetVersaoRepres(const QString &psVersao)
{
    // The answer is ignored; only a failed call matters, and it arrives as an exception.
    Chama("GET", "SetVersaoRepres", {TDSParam::Str(psVersao)});
}

void TServerMethods1Client::GetVersaoRepresen(const QString &psVersao, const QString &psCodRep)
{
    Chama("GET", "GetVersaoRepresen", {TDSParam::Str(psVersao), TDSParam::Str(psCodRep)});
}

TFuncoesGClient::TFuncoesGClient(TDSRestConnection *conexao, QObject *owner)
    : QObject(owner)
    , m_conexao(conexao)
{
}

QString TFuncoesGClient::BuscaTipoItem(int iConfig)
{
    // Goes to the server class TFuncoesG on the same connection, so it shares the
    // one-call-at-a-time rule and the session.
    const auto r = m_conexao->Executa(QStringLiteral("GET"), QStringLiteral("TFuncoesG"), QStringLiteral("BuscaTipoItem"),
                                      {TDSParam::Int(iConfig)});
    return Texto(Saida(r, 0));
}

NamedDataSets TFuncoesGClient::ESelect(const QString &sSQL, QString &sMsgERRO, bool bCarregaImagens, const QString &sTipo,
                                       const QString &sChave, const std::optional<QByteArray> &oCDSParametros)
{
    // Without parameters the list is sent as null. Either way it is the only body parameter, since
    // it comes last.
    std::optional<QByteArray> parametros;
    if (oCDSParametros)
        parametros = ListaDe(*oCDSParametros);
    const auto r = m_conexao->Executa(QStringLiteral("POST"), QStringLiteral("TFuncoesG"), QStringLiteral("\"ESelect\""),
                                      {TDSParam::Str(sSQL), TDSParam::Bool(bCarregaImagens), TDSParam::Str(sTipo),
                                       TDSParam::Str(sChave), TDSParam::List(parametros)});
    // The datasets are element 1 and the server's error text is element 0; an empty sMsgERRO is
    // read from a null or empty element.
    NamedDataSets lista = Lista(r, 1);
    sMsgERRO = Texto(Saida(r, 0));
    return lista;
}
