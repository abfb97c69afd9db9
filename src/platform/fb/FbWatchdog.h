#pragma once

#include <QString>

#include <atomic>
#include <memory>

namespace fb {

class Attachment;

// Bounds the run time of one statement: when the deadline passes before
// the guard is destroyed, the attachment's running operation is cancelled.
// Firebird 3 has no statement time-out of its own. Whether the server still
// answers at all is ServerWait's to find out, not this guard's.
class TimeoutGuard {
public:
    // timeoutMs <= 0: no limit, the guard does nothing.
    TimeoutGuard(Attachment &att, int timeoutMs);
    ~TimeoutGuard();
    TimeoutGuard(const TimeoutGuard &) = delete;
    TimeoutGuard &operator=(const TimeoutGuard &) = delete;

    // Whether the deadline passed and a cancel was sent.
    bool fired() const;
    // Whether the link had to be cut (ServerWait only).
    bool abandoned() const;
    // How long the server had been silent when the link was cut.
    int silentMs() const;

    struct Entry;

protected:
    TimeoutGuard() = default;
    std::shared_ptr<Entry> m_entry;
};

// Watches one call into the engine through a server. A call may run as
// long as its statement needs while the server answers: once it has run
// the attachment's server wait, the server is asked, on a socket of its
// own, whether it is there, and asked again every server wait after that.
// A server that gives no answer within the attachment's grace is taken as
// gone: the link is cut and the call returns with the connection lost.
// Nothing for a local file.
class ServerWait : public TimeoutGuard {
public:
    explicit ServerWait(Attachment &att);
};

// Whether a Firebird server listens and answers at host:port (0: the
// default port) within timeoutMs: it is sent the opening packet of a
// connection and any reply, or an orderly close, counts.
bool serverAnswers(const QString &host, int port, int timeoutMs);

} // namespace fb
