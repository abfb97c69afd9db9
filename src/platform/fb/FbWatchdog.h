#pragma once

#include <atomic>
#include <memory>

namespace fb {

class Attachment;

// Bounds the run time of one statement: when the deadline passes before
// the guard is destroyed, the attachment's running operation is cancelled.
// Firebird 3 has no statement time-out of its own. Through a server that
// does not answer the cancel either, the link is cut the attachment's
// grace later, and the call returns with the connection lost.
class TimeoutGuard {
public:
    // timeoutMs <= 0: no limit, the guard does nothing.
    TimeoutGuard(Attachment &att, int timeoutMs);
    ~TimeoutGuard();
    TimeoutGuard(const TimeoutGuard &) = delete;
    TimeoutGuard &operator=(const TimeoutGuard &) = delete;

    // Whether the deadline passed and a cancel was sent.
    bool fired() const;
    // Whether the link had to be cut as well.
    bool abandoned() const;

    struct Entry;

private:
    std::shared_ptr<Entry> m_entry;
};

// The same bound, at the attachment's own server wait, around any one call
// into the engine: a server that stops answering holds no call longer than
// that wait and its grace. Nothing for a local file.
class ServerWait : public TimeoutGuard {
public:
    explicit ServerWait(Attachment &att);
};

} // namespace fb
