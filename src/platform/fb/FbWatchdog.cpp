#include "platform/fb/FbWatchdog.h"

#include "platform/fb/FbApi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace fb {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {
// One question to a server whether it is there, on a thread of its own:
// a stopped server holds it for its whole bound.
struct Probe {
    QString host;
    int port = 0;
    Clock::time_point started;
    std::atomic<int> state{0}; // 0 asking, 1 answered, 2 no answer
    std::thread thread;
};
} // namespace

struct TimeoutGuard::Entry {
    Attachment *att = nullptr;
    Clock::time_point deadline;
    bool watch = false; // a ServerWait: ask the server; else cancel
    milliseconds interval{0};
    milliseconds grace{0};
    Clock::time_point answered; // when the server last showed it was there
    std::shared_ptr<Probe> probe;
    std::atomic<bool> fired{false};
    std::atomic<bool> abandoned{false};
    std::atomic<int> silentMs{0};
    bool done = false; // guarded by the watchdog mutex
};

namespace {

int remainingMs(Clock::time_point until)
{
    return int(std::max<Clock::rep>(0, std::chrono::duration_cast<milliseconds>(until - Clock::now()).count()));
}

// One thread serves every guard of the process.
class Watchdog {
public:
    static Watchdog &instance()
    {
        static Watchdog w;
        return w;
    }

    void add(const std::shared_ptr<TimeoutGuard::Entry> &e)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_entries.emplace(e->deadline, e);
        // the thread already wakes by then: no wake-up per statement
        if (e->deadline < m_sleepUntil)
            m_cv.notify_all();
    }

    // Returns once the entry can no longer fire.
    void remove(const std::shared_ptr<TimeoutGuard::Entry> &e)
    {
        std::lock_guard lock(m_mutex);
        e->done = true;
        e->probe.reset();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second == e) {
                m_entries.erase(it);
                break;
            }
        }
    }

    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_cv.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
        // each is bounded by its own time-out
        for (auto &p : m_probes)
            if (p->thread.joinable())
                p->thread.join();
    }

private:
    // A question in flight to the same server is shared.
    std::shared_ptr<Probe> ask(const QString &host, int port, milliseconds bound)
    {
        for (auto it = m_probes.begin(); it != m_probes.end();) {
            if ((*it)->state.load() != 0 && it->use_count() == 1) {
                (*it)->thread.join();
                it = m_probes.erase(it);
                continue;
            }
            if ((*it)->state.load() == 0 && (*it)->host == host && (*it)->port == port)
                return *it;
            ++it;
        }
        auto p = std::make_shared<Probe>();
        p->host = host;
        p->port = port;
        p->started = Clock::now();
        Probe *raw = p.get();
        const int ms = int(bound.count());
        p->thread = std::thread([raw, ms] { raw->state = serverAnswers(raw->host, raw->port, ms) ? 1 : 2; });
        m_probes.push_back(p);
        return p;
    }

    void watch(const std::shared_ptr<TimeoutGuard::Entry> &e)
    {
        const Clock::time_point now = Clock::now();
        if (!e->probe) {
            const ConnectParams &p = e->att->params();
            e->probe = ask(p.host, p.port, e->grace);
            e->deadline = e->probe->started + e->grace;
            m_entries.emplace(e->deadline, e);
            return;
        }
        if (e->probe->state.load() == 1) {
            // there, and busy with this call: ask again later
            e->answered = e->probe->started;
            e->probe.reset();
            e->deadline = std::max(now, e->answered + e->interval);
            m_entries.emplace(e->deadline, e);
            return;
        }
        e->probe.reset();
        e->silentMs = int(std::chrono::duration_cast<milliseconds>(now - e->answered).count());
        e->abandoned = true;
        e->fired = true;
        e->att->markLost();
        e->att->abandon();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_entries.empty()) {
                m_sleepUntil = Clock::time_point::max();
                m_cv.wait(lock);
                continue;
            }
            auto it = m_entries.begin();
            // a copy: the entry may be erased while the lock is released
            const Clock::time_point deadline = it->first;
            if (Clock::now() < deadline) {
                m_sleepUntil = deadline;
                m_cv.wait_until(lock, deadline);
                continue;
            }
            auto e = it->second;
            m_entries.erase(it);
            if (e->done)
                continue;
            // under the lock so the guard's owner cannot detach the
            // attachment in between
            if (e->watch) {
                watch(e);
            } else if (!e->fired) {
                e->fired = true;
                e->att->cancelOperation();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::multimap<Clock::time_point, std::shared_ptr<TimeoutGuard::Entry>> m_entries;
    std::vector<std::shared_ptr<Probe>> m_probes; // guarded by m_mutex
    std::thread m_thread;
    bool m_stop = false;
    // when the thread next wakes by itself; guarded by m_mutex
    Clock::time_point m_sleepUntil = Clock::time_point::max();
};

// "host/port" as a connection string may write it.
void splitHost(const QString &text, int port, QByteArray &host, QByteArray &service)
{
    QString h = text.trimmed();
    const int slash = h.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        if (port <= 0)
            port = h.mid(slash + 1).toInt();
        h = h.left(slash);
    }
    host = h.toUtf8();
    service = QByteArray::number(port > 0 ? port : 3050);
}

bool waitFor(int fd, short events, Clock::time_point until)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remainingMs(until));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

bool serverAnswers(const QString &hostText, int port, int timeoutMs)
{
    const Clock::time_point until = Clock::now() + milliseconds(timeoutMs);
    QByteArray host, service;
    splitHost(hostText, port, host, service);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), service.constData(), &hints, &found) != 0 || !found)
        return false;
    // The opening packet of a connection, offering one old protocol and no
    // user: the server answers it (accepts or refuses) from its listener,
    // whatever its attachments are busy with. Big-endian 32-bit words.
    const quint32 words[] = {1 /* connect */, 19 /* attach */, 3 /* version */, 1 /* generic */,
                             0 /* no file */, 1 /* protocols */, 0 /* no user */,
                             10, 1, 0, 5, 2 /* protocol 10, generic, lazy send, weight */};
    char packet[sizeof words];
    for (size_t i = 0; i < std::size(words); ++i) {
        const quint32 w = htonl(words[i]);
        std::memcpy(packet + i * 4, &w, 4);
    }
    bool answered = false;
    for (addrinfo *a = found; a && !answered && Clock::now() < until; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        bool linked = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!linked && errno == EINPROGRESS && waitFor(fd, POLLOUT, until)) {
            int err = 0;
            socklen_t len = sizeof err;
            linked = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        // a stopped server's system still takes the link and the packet;
        // only the server itself answers
        if (linked && ::send(fd, packet, sizeof packet, MSG_NOSIGNAL) == ssize_t(sizeof packet)
            && waitFor(fd, POLLIN, until)) {
            char reply[16];
            const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
            // a refusal by reset is an answer too
            answered = got >= 0 || errno == ECONNRESET;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return answered;
}

TimeoutGuard::TimeoutGuard(Attachment &att, int timeoutMs)
{
    if (timeoutMs <= 0)
        return;
    m_entry = std::make_shared<Entry>();
    m_entry->att = &att;
    m_entry->deadline = Clock::now() + milliseconds(timeoutMs);
    Watchdog::instance().add(m_entry);
}

ServerWait::ServerWait(Attachment &att)
{
    const int waitMs = att.serverWaitMs();
    if (waitMs <= 0)
        return;
    m_entry = std::make_shared<Entry>();
    m_entry->att = &att;
    m_entry->watch = true;
    m_entry->interval = milliseconds(waitMs);
    m_entry->grace = milliseconds(std::max(1, att.serverGraceMs()));
    m_entry->answered = Clock::now();
    m_entry->deadline = m_entry->answered + m_entry->interval;
    Watchdog::instance().add(m_entry);
}

TimeoutGuard::~TimeoutGuard()
{
    if (!m_entry)
        return;
    Watchdog::instance().remove(m_entry);
    // A cancel that arrived after the statement ended must not hit the next
    // one; a link cut is past mending.
    if (m_entry->fired && !m_entry->abandoned)
        m_entry->att->resetCancel();
}

bool TimeoutGuard::fired() const { return m_entry && m_entry->fired; }

bool TimeoutGuard::abandoned() const { return m_entry && m_entry->abandoned; }

int TimeoutGuard::silentMs() const { return m_entry ? m_entry->silentMs.load() : 0; }

} // namespace fb
