/*
 * Tests HttpClient against a local Python echo peer that one fixture starts once for the whole
 * suite and stops at its end. Each test builds an HttpRequest, sends it through the fixture's
 * client and checks the HttpResponse, or the NetError thrown, for its Portuguese message and its
 * curl text. Most answers are JSON echoes of what the peer received, parsed by echoOf. The
 * background tests run the call off the calling thread while a QTimer proves the caller's event
 * loop keeps turning. The last test reruns the binary without a loadable libcurl to check the
 * failure comes at the call.
 */
#include "CaminhosTeste.h"
#include "platform/net/HttpClient.h"

#include "platform/BackgroundCall.h"

#include "PortaLivre.h"
#include "SemBiblioteca.h"

#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The peer prints its listening port as its first line. If it fails to start or prints
        // nothing within the waits, s_port stays 0 and every test fails in SetUp instead of
        // hanging.
        s_peer = std::make_unique<QProcess>();
        s_peer->start(QStringLiteral("/usr/bin/python3"),
            {DirFontesTeste() + QStringLiteral("/tests/fake/http_echo_peer.py"), QStringLiteral("60")});
        if (s_peer->waitForStarted(5000) && s_peer->waitForReadyRead(10000))
            s_port = s_peer->readLine().trimmed().toInt();
    }

    static void TearDownTestSuite()
    {
        // Kill first, then wait, so the peer process is reaped before the next suite; s_port
        // returns to 0 so a later suite can't reuse a dead port.
        s_peer->kill();
        s_peer->waitForFinished(5000);
        s_peer.reset();
        s_port = 0;
    }

    void SetUp() override { ASSERT_NE(s_port, 0) << "the HTTP test peer did not start"; }

    static QString url(const char *path) { return QStringLiteral("http://127.0.0.1:%1%2").arg(s_port).arg(QLatin1String(path)); }

    // nlohmann::json::parse throws if the body is not JSON, so a non-echo answer fails the test
    // loudly.
    static nlohmann::json echoOf(const HttpResponse &r) { return nlohmann::json::parse(r.body.toStdString()); }

    HttpClient client;
    static inline std::unique_ptr<QProcess> s_peer;
    static inline int s_port = 0;
};

TEST_F(HttpClientTest, EchoesMethodPathHeadersAndBody)
{
    // Two MiB body with a NUL near the start: the whole body must arrive, so a client that stopped
    // at the first zero byte or truncated large uploads would fail.
    QByteArray bigBody(2 * 1024 * 1024, 'x');
    bigBody[10] = '\0';
    const struct {
        HttpMethod method;
        const char *name;
        QByteArray body;
    } cases[] = {
        {HttpMethod::Get, "GET", {}},
        {HttpMethod::Post, "POST", QByteArray("a\0b", 3)},
        {HttpMethod::Post, "POST", bigBody},
        {HttpMethod::Put, "PUT", "{\"k\":1}"},
        {HttpMethod::Delete, "DELETE", "gone"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest req;
        req.method = c.method;
        // The percent-encoded quotes must reach the peer undecoded, as the path check below
        // compares them byte for byte.
        req.url = url("/datasnap/rest/X/%22Y%22/1?q=2");
        // Order is deliberately not alphabetical, and one header has an empty value; both must
        // survive to the peer.
        req.headers = {{"X-Second", "2"}, {"X-First", "one"}, {"X-Empty", ""}};
        req.body = c.body;
        const HttpResponse resp = client.request(req);
        ASSERT_EQ(resp.status, 200);
        const auto echo = echoOf(resp);
        EXPECT_EQ(echo["method"], c.name);
        EXPECT_EQ(echo["path"], "/datasnap/rest/X/%22Y%22/1?q=2");
        // The peer returns the body in base64 because a JSON string can't carry raw bytes such as
        // the embedded NUL.
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(echo["body"].get<std::string>())), c.body);

        std::vector<std::pair<std::string, std::string>> custom;
        for (const auto &h : echo["headers"]) {
            const std::string name = h[0];
            EXPECT_NE(name, "Expect") << "a body must not wait for 100 Continue";
            // rfind with position 0 is a prefix test: only the request's own X- headers are kept,
            // in arrival order, so the comparison ignores headers the client adds itself.
            if (name.rfind("X-", 0) == 0)
                custom.emplace_back(name, h[1]);
        }
        const decltype(custom) expected = {{"X-Second", "2"}, {"X-First", "one"}, {"X-Empty", ""}};
        EXPECT_EQ(custom, expected);
    }
}

// A 404 or 500 still comes back as an HttpResponse carrying status, body and headers; only
// transport failures throw.
TEST_F(HttpClientTest, ErrorStatusIsAnAnswerNotAnException)
{
    for (const int code : {404, 500}) {
        HttpRequest req;
        req.url = url(QStringLiteral("/status/%1").arg(code).toLatin1().constData());
        const HttpResponse resp = client.request(req);
        EXPECT_EQ(resp.status, code);
        EXPECT_EQ(resp.body, QStringLiteral("status %1").arg(code).toLatin1());
        EXPECT_EQ(resp.header("x-peer"), "echo");
    }
}

TEST_F(HttpClientTest, RedirectIsFollowedOnlyWhenAsked)
{
    HttpRequest req;
    req.url = url("/redirect");
    // followRedirects is on by default: the answer is the target's echo, and the 302's Location
    // header must not be merged into it.
    const HttpResponse followed = client.request(req);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(echoOf(followed)["path"], "/echo/after-redirect");
    EXPECT_TRUE(followed.header("Location").isEmpty()) << "headers of the redirect answer leaked";

    // With following off, the 302 itself is returned, its Location header and body included.
    req.followRedirects = false;
    const HttpResponse stopped = client.request(req);
    EXPECT_EQ(stopped.status, 302);
    EXPECT_EQ(stopped.header("location"), "/echo/after-redirect");
    EXPECT_EQ(stopped.body, "moved");
}

TEST_F(HttpClientTest, TransportFailuresSpeakPortugueseAndKeepCurlTextAsDetail)
{
    HttpRequest slow;
    slow.url = url("/slow");
    slow.timeoutMs = 300; // the peer answers after 5 s: the message says which came first
    try {
        client.request(slow);
        FAIL() << "time-out not reported";
    } catch (const NetError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Tempo esgotado aguardando o servidor."));
        EXPECT_TRUE(e.detail().contains(QLatin1String("timed out"), Qt::CaseInsensitive)) << qPrintable(e.detail());
        EXPECT_FALSE(e.cancelled());
    }

    // PortaFechada supplies a port with nothing listening; 0 means none could be found, so the
    // refused case is skipped by the assert.
    const PortaFechada port;
    ASSERT_NE(int(port), 0);
    HttpRequest refused;
    refused.url = QStringLiteral("http://127.0.0.1:%1/").arg(int(port));
    refused.timeoutMs = 5000;
    try {
        client.request(refused);
        FAIL() << "refused connection not reported";
    } catch (const NetError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("O servidor recusou a conexão ou não está no ar."));
        EXPECT_TRUE(e.detail().contains(QLatin1String("connect"), Qt::CaseInsensitive)) << qPrintable(e.detail());
    }

    HttpRequest unknownHost;
    // The .invalid domain is reserved and never resolves, so name lookup fails on any network.
    unknownHost.url = QStringLiteral("http://nao-existe.invalid/");
    unknownHost.timeoutMs = 10000;
    try {
        client.request(unknownHost);
        FAIL() << "unknown host not reported";
    } catch (const NetError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Servidor não encontrado (endereço desconhecido na rede)."));
    }
}

// A request run off the calling thread: the caller's event loop keeps turning,
// the answer or the error comes back as if called directly, and a cancel ends
// a stalled request well before its time-out.
TEST_F(HttpClientTest, BackgroundRunKeepsTheLoopTurningAndCancelsAStalledCall)
{
    // the caller's loop turns during the call: its fifth tick cancels it,
    // before the peer's answer 5 s on
    int ticks = 0;
    // cancel is captured by value in the timer lambda, so the test relies on that copy sharing
    // state with the one passed to background::run.
    background::CancelSource cancel;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&ticks, cancel] {
        if (++ticks == 5)
            cancel.cancel();
    });
    // Ticks every 20 ms, so the fifth tick comes at about 100 ms, long before the peer's 5 s
    // answer or the 20 s time-out.
    timer.start();

    HttpRequest slow;
    slow.url = url("/slow");
    slow.timeoutMs = 20000;
    try {
        // run blocks the test until the call ends, yet the timer's ticks must still fire; the
        // cancel then surfaces as a NetError marked cancelled.
        background::run([this, slow] { return client.request(slow); }, cancel);
        FAIL() << "a cancelled call returned an answer";
    } catch (const NetError &e) {
        EXPECT_TRUE(e.cancelled());
        EXPECT_EQ(e.message(), QStringLiteral("Operação cancelada."));
    }
    EXPECT_GE(ticks, 5) << "the caller's loop stood still during the call";

    HttpRequest echo;
    echo.url = url("/echo");
    const HttpResponse resp = background::run([this, echo] { return client.request(echo); });
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(echoOf(resp)["path"], "/echo");
    // An exception thrown inside the background work is rethrown in the caller with its own type.
    EXPECT_THROW(background::run([]() -> int { throw std::runtime_error("falhou"); }), std::runtime_error);
    // After every call has returned or thrown, no background work may be left counted as running.
    EXPECT_EQ(background::running(), 0);
}

TEST_F(HttpClientTest, HeaderWithLineBreakIsRejected)
{
    HttpRequest req;
    req.url = url("/echo");
    // A CR LF inside a header value would smuggle a second header; the client must throw instead
    // of sending it.
    req.headers = {{"Pragma", "dssession=1\r\nX-Injected: yes"}};
    EXPECT_THROW(client.request(req), NetError);
}

// An answer is never buffered past its limit, whether the server declares
// its length or just keeps sending; up to the limit it arrives whole.
TEST_F(HttpClientTest, AnswerPastItsSizeLimitFailsWithOneClearMessage)
{
    // "/big/N" answers with a declared length of N bytes, "/stream/N" sends N bytes without one;
    // accepted is whether N fits within limit.
    const struct {
        const char *path;
        qint64 limit;
        bool accepted;
    } cases[] = {
        {"/big/1000", 1000, true},
        {"/stream/1000", 1000, true},
        {"/big/1001", 1000, false},
        {"/stream/1001", 1000, false},
        {"/stream/200000000", 100000, false}, // stops long before the whole answer
        {"/big/300000", kMaxHttpResponseBytes, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest req;
        req.url = url(c.path);
        req.timeoutMs = 20000;
        req.maxResponseBytes = c.limit;
        try {
            const HttpResponse resp = client.request(req);
            EXPECT_TRUE(c.accepted);
            EXPECT_EQ(resp.status, 200);
            // The expected size is the last path segment: "/big/1000" gives "1000", so exactly the
            // limit is accepted and one byte more is refused.
            EXPECT_EQ(resp.body.size(), QByteArray(c.path).mid(QByteArray(c.path).lastIndexOf('/') + 1).toLongLong());
        } catch (const NetError &e) {
            EXPECT_FALSE(c.accepted) << e.what();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("A resposta do servidor passa do limite de"))) << e.what();
        }
    }
    // The default limit is 256 shifted left by 20, that is 268435456 bytes.
    EXPECT_EQ(HttpRequest().maxResponseBytes, qint64(256) << 20);
}

// The network library is opened on the first call, not at start: a process
// whose library path finds only a broken libcurl.so.4 still starts, and its
// call fails with one clear message instead of ending the program.
TEST(HttpClientSemBiblioteca, AMissingNetworkLibraryFailsTheCallNotTheStart)
{
    // Only in the rerun where NoProcessoSemBiblioteca holds is the call made; its message and
    // detail are printed on one MENSAGEM line for the parent to match.
    if (NoProcessoSemBiblioteca()) {
        HttpRequest req;
        const PortaFechada fechada;
        req.url = QStringLiteral("http://127.0.0.1:%1/").arg(int(fechada));
        try {
            HttpClient().request(req);
            ADD_FAILURE() << "the call went through";
        } catch (const NetError &e) {
            std::printf("MENSAGEM %s | %s\n", qPrintable(e.message()), qPrintable(e.detail()));
        }
        return;
    }
    // The parent reruns just this test with libcurl.so.4 made unloadable, then expects a clean
    // exit and the exact message and detail in the child's output.
    const SaidaSemBiblioteca r = RodaSemBiblioteca(QStringLiteral("libcurl.so.4"), QStringLiteral("HttpClientSemBiblioteca.*"));
    EXPECT_EQ(r.codigo, 0) << qPrintable(r.saida);
    EXPECT_TRUE(r.saida.contains(QStringLiteral(
        "MENSAGEM A biblioteca de rede do sistema (libcurl) não pôde ser iniciada. | libcurl.so.4 não pôde ser carregada")))
        << qPrintable(r.saida);
}

} // namespace
