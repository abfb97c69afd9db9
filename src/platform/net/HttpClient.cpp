/*
 * Runs one HTTP or HTTPS request per call on a fresh libcurl handle and turns every failure into a
 * NetError whose Portuguese message comes from textoFalhaTransferencia(). request() checks the
 * caller's headers and builds the header list, sets limits and callbacks, then calls perform().
 * perform() drives the transfer through a multi handle so that a background cancel is seen within
 * about 100 ms. onHeader keeps the last response's headers and onBody fills the body up to the
 * caller's limit. The status code is returned, never checked, and curl's one-time global
 * initialisation is the only state shared between calls.
 */
#include "platform/net/HttpClient.h"

#include "platform/BackgroundCall.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

// what() holds the text as UTF-8 for code that only sees std::exception; m_message keeps the
// QString.
NetError::NetError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

NetError NetError::fromCurl(int curlCode, const QString &detail)
{
    // A callback abort counts as cancelled only while a background cancel is pending; any other
    // abort keeps the mapped text.
    const bool cancelled = curlCode == CURLE_ABORTED_BY_CALLBACK && background::cancelRequested();
    NetError e(cancelled ? QStringLiteral("Operação cancelada.") : textoFalhaTransferencia(curlCode));
    e.m_detail = detail;
    e.m_curlCode = curlCode;
    e.m_cancelled = cancelled;
    return e;
}

// CURLE_OK gives an empty string; any code not listed gives the generic text with the number
// filled in.
QString textoFalhaTransferencia(int curlCode)
{
    switch (CURLcode(curlCode)) {
    case CURLE_OK: return {};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return QStringLiteral("Endereço do servidor inválido.");
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return QStringLiteral("Servidor não encontrado (endereço desconhecido na rede).");
    case CURLE_COULDNT_CONNECT: return QStringLiteral("O servidor recusou a conexão ou não está no ar.");
    case CURLE_OPERATION_TIMEDOUT: return QStringLiteral("Tempo esgotado aguardando o servidor.");
    case CURLE_GOT_NOTHING: return QStringLiteral("O servidor fechou a conexão sem responder.");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return QStringLiteral("A conexão com o servidor foi interrompida.");
    case CURLE_PARTIAL_FILE: return QStringLiteral("A transferência terminou incompleta.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PEER_FAILED_VERIFICATION: return QStringLiteral("Falha na conexão segura (TLS) com o servidor.");
    case CURLE_FILESIZE_EXCEEDED:
    // onBody's zero return at the size limit shows up as CURLE_WRITE_ERROR, so it shares the limit
    // text.
    case CURLE_WRITE_ERROR: return QStringLiteral("A resposta do servidor passa do limite aceito.");
    case CURLE_LOGIN_DENIED: return QStringLiteral("Usuário ou senha recusados pelo servidor.");
    case CURLE_REMOTE_ACCESS_DENIED: return QStringLiteral("Acesso negado pelo servidor.");
    case CURLE_REMOTE_FILE_NOT_FOUND: return QStringLiteral("Arquivo não encontrado no servidor.");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_BAD_CONTENT_ENCODING: return QStringLiteral("Resposta inesperada do servidor.");
    case CURLE_TOO_MANY_REDIRECTS: return QStringLiteral("O servidor redirecionou a chamada vezes demais.");
    case CURLE_OUT_OF_MEMORY: return QStringLiteral("Memória insuficiente para a transferência.");
    case CURLE_ABORTED_BY_CALLBACK: return QStringLiteral("Transferência interrompida.");
    case CURLE_FAILED_INIT: return QStringLiteral("A biblioteca de rede do sistema (libcurl) não pôde ser iniciada.");
    default: break;
    }
    return QStringLiteral("Falha de comunicação com o servidor (código %1).").arg(curlCode);
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    // Returns the first match, compared without case; a missing header and one with an empty value
    // both give an empty array.
    for (const auto &[n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

namespace {

void ensureCurlGlobalInit()
{
    // A function-local static runs exactly once even with concurrent callers.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    // rc is cached, so a failed init throws on every call and is never retried.
    if (rc != CURLE_OK)
        throw NetError::fromCurl(rc, QString::fromUtf8(curl_easy_strerror(rc)));
}

struct CurlDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// max is the caller's byte limit; exceeded lets request() tell a write error caused by the limit
// from any other.
struct BodySink {
    QByteArray *body;
    qint64 max;
    bool exceeded = false;
};

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<BodySink *>(user);
    const qint64 n = qint64(size * count);
    // Example: with max 1000 and 900 bytes kept, a 200-byte chunk gives 1100 > 1000 and ends the
    // transfer, while a chunk that lands exactly on 1000 is kept.
    if (qint64(sink->body->size()) + n > sink->max) {
        sink->exceeded = true;
        return 0; // curl ends the transfer with a write error
    }
    sink->body->append(data, qsizetype(n));
    return size * count;
}

NetError tooLarge(qint64 max)
{
    // Example: max 5242880 gives "5" and 1572864 gives "1.5"; format 'g' with 6 digits drops
    // trailing zeros.
    return NetError(QStringLiteral("A resposta do servidor passa do limite de %1 MiB")
                        .arg(QString::number(double(max) / double(qint64(1) << 20), 'g', 6)));
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *headers = static_cast<HttpHeaders *>(user);
    // trimmed() strips the CRLF; the blank line that ends the headers has no colon and is dropped.
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // Every answer (redirects, 100 Continue) starts with its status line;
    // only the last answer's headers are kept.
    if (line.startsWith("HTTP/")) {
        headers->clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        // colon > 0 skips lines with no name; repeated headers all stay, in order, and header()
        // returns the first.
        headers->emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return size * count;
}

const char *methodName(HttpMethod m)
{
    switch (m) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
    }
    // Reached only for a value outside the enum.
    return "GET";
}

void check(CURLcode rc)
{
    if (rc != CURLE_OK)
        throw NetError::fromCurl(rc, QString::fromUtf8(curl_easy_strerror(rc)));
}

// Lets a call running through background::run stop when it is cancelled.
int onProgress(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return background::cancelRequested() ? 1 : 0;
}

struct MultiDeleter {
    void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};

// The transfer, woken every 100 ms so a cancel is seen at once even while
// the server sends nothing (curl's own progress tick is about a second).
CURLcode perform(CURL *h)
{
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    // If the multi handle cannot be made or will not take h, the blocking call runs instead; it
    // still stops on a cancel, but only at curl's own progress tick.
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        return curl_easy_perform(h);
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (!running)
            break;
        if (background::cancelRequested()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Returns on socket activity or after 100 ms, whichever comes first; its result is ignored
        // because the next pass of the loop checks everything again.
        curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    // After a cancel or a multi failure, running is non-zero and the code set above stands; only a
    // finished transfer reads its own result from the done message.
    if (running == 0) {
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi.get(), &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h)
                result = msg->data.result;
    }
    // h must leave the multi handle before MultiDeleter cleans it up on return, because request()
    // goes on using h and frees it itself.
    curl_multi_remove_handle(multi.get(), h);
    return result;
}

} // namespace

HttpResponse HttpClient::request(const HttpRequest &req) const
{
    ensureCurlGlobalInit();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        throw NetError(QStringLiteral("Cannot create an HTTP transfer"));
    CURL *h = handle.get();

    HttpResponse resp;
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = req.url.toUtf8();

    bool callerSetExpect = false;
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    // curl_slist_append may return the same head it was given; releasing first keeps reset() from
    // freeing the list that grown still starts with. On failure, the old list stays owned and is
    // freed during unwinding.
    auto addHeader = [&headerList](const QByteArray &line) {
        curl_slist *grown = curl_slist_append(headerList.get(), line.constData());
        if (!grown)
            throw NetError(QStringLiteral("Out of memory building request headers"));
        headerList.release();
        headerList.reset(grown);
    };
    for (const auto &[name, value] : req.headers) {
        // Values may come from a server (a session id): no smuggled lines.
        const auto hasLineBreak = [](const QByteArray &b) { return b.contains('\r') || b.contains('\n'); };
        // An empty name or a colon in the name would change which header is sent, so these are
        // rejected too.
        if (name.isEmpty() || name.contains(':') || hasLineBreak(name) || hasLineBreak(value))
            throw NetError(QStringLiteral("Invalid HTTP header \"%1\"").arg(QString::fromUtf8(name)));
        callerSetExpect = callerSetExpect || name.compare("Expect", Qt::CaseInsensitive) == 0;
        // "Name;" is curl's way to send a header with an empty value.
        addHeader(value.isEmpty() ? QByteArray(name + ';') : QByteArray(name + ": " + value));
    }
    // Servers that do not answer "100 Continue" would stall every larger body.
    if (!callerSetExpect)
        addHeader("Expect:");

    check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText));
    check(curl_easy_setopt(h, CURLOPT_URL, url.constData()));
    check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    check(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    // Time-outs must not rely on signals in a threaded program.
    check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    // A negative time-out is clamped to 0, which curl takes as no limit.
    check(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(std::max(req.timeoutMs, 0))));
    check(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, req.followRedirects ? 1L : 0L));
    // Following an eleventh redirect fails with CURLE_TOO_MANY_REDIRECTS.
    check(curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L));
    check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get()));
    check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody));
    // A negative limit is clamped to 0, so any body byte at all exceeds it.
    BodySink sink{&resp.body, std::max<qint64>(req.maxResponseBytes, 0)};
    check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink));
    // a declared length past the limit fails before any byte is kept
    check(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sink.max)));
    check(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader));
    check(curl_easy_setopt(h, CURLOPT_HEADERDATA, &resp.headers));
    check(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress));
    check(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));

    // POST and PUT always send a body, even an empty one; DELETE sends one only when given one.
    const bool sendsBody = req.method == HttpMethod::Post || req.method == HttpMethod::Put
        || (req.method == HttpMethod::Delete && !req.body.isEmpty());
    if (sendsBody) {
        // The size is set first so a body containing zero bytes is sent whole rather than cut at
        // the first zero. curl does not copy POSTFIELDS here, and req.body lives until perform()
        // returns.
        check(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size())));
        check(curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.constData()));
    } else {
        check(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    }
    // POSTFIELDS alone would make a POST, so PUT and DELETE name their verb; GET and POST use
    // curl's own.
    if (req.method != HttpMethod::Get && req.method != HttpMethod::Post)
        check(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, methodName(req.method)));

    const CURLcode rc = perform(h);
    // Checked before rc, so an over-limit answer reports the limit rather than a generic write
    // error.
    if (sink.exceeded || rc == CURLE_FILESIZE_EXCEEDED)
        throw tooLarge(sink.max);
    if (rc != CURLE_OK)
        throw NetError::fromCurl(rc, QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc)));

    long status = 0;
    check(curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status));
    // The status of the last response after redirects; a 404 or 500 comes back in resp and is not
    // thrown.
    resp.status = int(status);
    return resp;
}
