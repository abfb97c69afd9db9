/*
 * Keeps one libcurl handle as a logged-in FTP session: prepare() creates and configures it on
 * first use, and it lasts across commands until an error that loses the session, an abort or
 * quit() drops it. Each command calls prepare() to set the URL and reset per-command state, sets
 * its own options, then calls perform(), which runs the transfer and turns any failure into a
 * NetError. Impl's callbacks send received bytes to the command's file, report progress and watch
 * the abort flag. The socket callbacks record every open socket, so abort() can shut them down
 * from another thread while a command is running.
 */
#include "platform/net/FtpClient.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>
#include <set>

#include <sys/socket.h>
#include <unistd.h>

namespace {

void ensureCurlGlobalInit()
{
    // The result is cached in a static, so initialisation runs once; after a failure, each later
    // call throws again without retrying.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        throw NetError::fromCurl(rc, QString::fromUtf8(curl_easy_strerror(rc)));
}

void check(CURLcode rc)
{
    if (rc != CURLE_OK)
        throw NetError::fromCurl(rc, QString::fromUtf8(curl_easy_strerror(rc)));
}

// Uses the callback-abort code, so fromCurl marks it cancelled only when
// background::cancelRequested() also holds; otherwise the user sees the interrupted-transfer text.
NetError abortedError() { return NetError::fromCurl(CURLE_ABORTED_BY_CALLBACK, QStringLiteral("Operation aborted")); }

// A local failure, not the server's: said as it is.
NetError cannotWrite(const QString &file, const QString &why)
{
    return NetError(QStringLiteral("Não foi possível gravar %1: %2").arg(file, why));
}

// Errors after which the control connection cannot be trusted any more.
bool losesSession(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_ACCEPT_FAILED:
        return true;
    default:
        return false;
    }
}

} // namespace

struct FtpClient::Impl {
    // Null while there is no session; prepare() creates it, drop() frees it.
    CURL *handle = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};

    // Sockets of the session, so abort() can break a blocked command.
    std::mutex socketsMutex;
    std::set<curl_socket_t> sockets;
    // Points at the owning client's m_aborted, set in its constructor.
    const std::atomic<bool> *aborted = nullptr;

    // What the running command does with the bytes it receives.
    QFile *target = nullptr;
    // Set by onData when the file refuses bytes, so download() can tell a local write failure from
    // the server's.
    bool writeFailed = false;
    const std::function<void(qint64)> *progress = nullptr;
    // Starts at -1 so the first tick, even at 0 bytes, is reported; after that a tick is passed on
    // only when the count changed.
    qint64 lastReported = -1;

    static curl_socket_t openSocket(void *user, curlsocktype, curl_sockaddr *address)
    {
        auto *self = static_cast<Impl *>(user);
        // SOCK_CLOEXEC keeps the socket out of child processes started while it is open.
        const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd == CURL_SOCKET_BAD)
            return fd;
        std::lock_guard lock(self->socketsMutex);
        self->sockets.insert(fd);
        return fd;
    }

    static int closeSocket(void *user, curl_socket_t fd)
    {
        auto *self = static_cast<Impl *>(user);
        {
            // removed before closing: abort() never touches a reused number
            std::lock_guard lock(self->socketsMutex);
            self->sockets.erase(fd);
        }
        return ::close(fd);
    }

    static size_t onData(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<Impl *>(user);
        const size_t n = size * count;
        // without a target (SIZE) curl passes its made-up headers: dropped
        if (self->target && self->target->write(data, qint64(n)) != qint64(n)) {
            // Returning fewer bytes than given makes curl stop with a write error; writeFailed
            // records that the file was the cause.
            self->writeFailed = true;
            return 0;
        }
        return n;
    }

    static int onProgress(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t)
    {
        auto *self = static_cast<Impl *>(user);
        // A non-zero return makes curl end the command with CURLE_ABORTED_BY_CALLBACK.
        if (self->aborted && *self->aborted)
            return 1;
        if (self->progress && *self->progress && dlnow != self->lastReported) {
            self->lastReported = dlnow;
            (*self->progress)(qint64(dlnow));
        }
        return 0;
    }

    void shutdownSockets()
    {
        std::lock_guard lock(socketsMutex);
        // shutdown, not close: a blocked read returns at once, but the descriptor still belongs to
        // curl, which closes it through closeSocket.
        for (curl_socket_t fd : sockets)
            ::shutdown(fd, SHUT_RDWR);
    }

    void drop()
    {
        // After this, the next prepare() builds a fresh handle and logs in again.
        if (handle)
            curl_easy_cleanup(handle);
        handle = nullptr;
    }
};

FtpClient::FtpClient(FtpSettings settings)
    : m_settings(std::move(settings))
    , m_impl(std::make_unique<Impl>())
{
    m_impl->aborted = &m_aborted;
}

FtpClient::~FtpClient() { m_impl->drop(); }

void FtpClient::prepare(const QString &remotePath)
{
    // An abort lasts until clearAbort(): every command fails here before it touches the network.
    if (m_aborted)
        throw abortedError();
    ensureCurlGlobalInit();
    Impl &d = *m_impl;
    if (!d.handle) {
        d.handle = curl_easy_init();
        if (!d.handle)
            throw NetError::fromCurl(CURLE_FAILED_INIT, QStringLiteral("Cannot create an FTP session"));
        CURL *h = d.handle;
        // libcurl copies string options, so these locals may end with the block.
        const QByteArray user = m_settings.user.toUtf8();
        const QByteArray password = m_settings.password.toUtf8();
        check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, d.errorText));
        check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp"));
        check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
        // an aborted session never waits for a name look-up still running
        check(curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L));
        check(curl_easy_setopt(h, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4)));
        check(curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 0L));
        check(curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L));
        // An empty proxy string turns off any proxy taken from the environment.
        check(curl_easy_setopt(h, CURLOPT_PROXY, ""));
        check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(m_settings.connectTimeoutMs)));
        // NOCWD sends the whole path in one command instead of a CWD per directory, so a path does
        // not depend on where the previous command left the session.
        check(curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD)));
        check(curl_easy_setopt(h, CURLOPT_USERNAME, user.constData()));
        check(curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData()));
        check(curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Impl::openSocket));
        check(curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &d));
        check(curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &Impl::closeSocket));
        check(curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &d));
        check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::onData));
        check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &d));
        check(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
        check(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress));
        check(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &d));
    }
    // An absolute path is sent as it is (%2F keeps the leading slash).
    QByteArray url = "ftp://" + QUrl::toPercentEncoding(m_settings.host, ".-") + ':'
        + QByteArray::number(m_settings.port) + '/';
    QString path = remotePath;
    if (path.startsWith('/')) {
        url += "%2F";
        path.remove(0, 1);
    }
    url += QUrl::toPercentEncoding(path, "/");
    check(curl_easy_setopt(d.handle, CURLOPT_URL, url.constData()));
    // This state is reset on every call, whether the handle is new or reused, so a command never
    // sees the previous one's file, callback or error text.
    d.target = nullptr;
    d.writeFailed = false;
    d.progress = nullptr;
    d.lastReported = -1;
    d.errorText[0] = '\0';
}

void FtpClient::perform()
{
    Impl &d = *m_impl;
    const CURLcode rc = curl_easy_perform(d.handle);
    // target and progress point at download()'s locals; clearing them here keeps later callbacks
    // from reaching those locals after download() returns.
    d.target = nullptr;
    d.progress = nullptr;
    if (rc == CURLE_OK) {
        m_connected = true;
        return;
    }
    const QString detail = QString::fromUtf8(d.errorText[0] ? d.errorText : curl_easy_strerror(rc));
    // An abort from another thread often shows up as a socket error caused by the shutdown;
    // checking m_aborted reports it as an abort anyway.
    const bool aborted = m_aborted || rc == CURLE_ABORTED_BY_CALLBACK;
    if (aborted || losesSession(rc)) {
        m_connected = false;
        d.drop();
    }
    throw aborted ? abortedError() : NetError::fromCurl(rc, detail);
}

void FtpClient::connect()
{
    prepare(QStringLiteral("/"));
    // With NOBODY set on the root path, curl only logs in (or reuses the live login) and transfers
    // nothing.
    check(curl_easy_setopt(m_impl->handle, CURLOPT_NOBODY, 1L));
    try {
        perform();
    } catch (...) {
        m_connected = false;
        m_impl->drop();
        throw;
    }
}

qint64 FtpClient::size(const QString &remotePath)
{
    prepare(remotePath);
    check(curl_easy_setopt(m_impl->handle, CURLOPT_NOBODY, 1L));
    perform();
    curl_off_t length = -1;
    check(curl_easy_getinfo(m_impl->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length));
    // -1 means the server gave no size, which is thrown rather than returned.
    if (length < 0)
        throw NetError::fromCurl(CURLE_WEIRD_SERVER_REPLY, QStringLiteral("The server gave no size for %1").arg(remotePath));
    return qint64(length);
}

void FtpClient::download(const QString &remotePath, const QString &localFile,
                         const std::function<void(qint64)> &progress)
{
    prepare(remotePath);
    // The file is opened before any network traffic, so an unwritable local path fails at once.
    QFile file(localFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw cannotWrite(localFile, file.errorString());
    Impl &d = *m_impl;
    // Turning NOBODY off and HTTPGET on puts a handle left over from size() or connect() back into
    // download mode.
    check(curl_easy_setopt(d.handle, CURLOPT_NOBODY, 0L));
    check(curl_easy_setopt(d.handle, CURLOPT_HTTPGET, 1L));
    // the caller checks what arrived against size(); no SIZE of our own
    check(curl_easy_setopt(d.handle, CURLOPT_IGNORE_CONTENT_LENGTH, 1L));
    d.target = &file;
    d.progress = &progress;
    try {
        perform();
    } catch (const NetError &e) {
        // writeFailed means onData's short return caused the error, so the file's own message
        // replaces curl's write error.
        if (d.writeFailed)
            throw cannotWrite(localFile, file.errorString());
        throw;
    }
    // QFile buffers its writes; the flush catches a failure on the last bytes before the file
    // closes at the end of scope.
    if (!file.flush())
        throw cannotWrite(localFile, file.errorString());
}

void FtpClient::quit()
{
    // closing the handle sends QUIT on a live connection
    m_impl->drop();
    m_connected = false;
}

void FtpClient::abort()
{
    // The flag is set before the shutdown, so perform(), woken by the broken socket, already sees
    // it and reports an abort.
    m_aborted = true;
    m_impl->shutdownSockets();
}

void FtpClient::clearAbort() { m_aborted = false; }
