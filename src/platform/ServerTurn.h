#pragma once

#include <QString>

#include <atomic>
#include <optional>

// One conversation with the back office at a time, in the whole process: a
// window takes the turn before its first request and keeps it until its
// last one has ended. A second asker is refused at once and never waits:
// its wait could sit in an event loop nested above the holder's, which then
// could never return to give the turn back.
namespace serverturn {

class Turn {
public:
    Turn(Turn &&other) noexcept;
    Turn &operator=(Turn &&other) noexcept;
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    ~Turn();

private:
    friend std::optional<Turn> tryTake(const QString &what);
    explicit Turn(bool held)
        : m_held(held)
    {
    }
    void release();
    bool m_held = false;
};

// The turn for `what` (a caption the refused ones read), or none while
// another conversation holds it.
std::optional<Turn> tryTake(const QString &what);

// What holds the turn now; empty when it is free.
QString holder();

// The text shown to an asker that was refused.
QString busyMessage();

// One request of one client on the wire: a second at the same time, from
// any thread, is refused (false) and must send nothing.
class ExclusiveCall {
public:
    explicit ExclusiveCall(std::atomic_bool &busy)
        : m_busy(busy)
        , m_ok(!busy.exchange(true))
    {
    }
    ~ExclusiveCall()
    {
        if (m_ok)
            m_busy.store(false);
    }
    ExclusiveCall(const ExclusiveCall &) = delete;
    ExclusiveCall &operator=(const ExclusiveCall &) = delete;
    explicit operator bool() const { return m_ok; }

private:
    std::atomic_bool &m_busy;
    bool m_ok;
};

} // namespace serverturn
