#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

// Runs a blocking call (a server request, decoding its answer) on a thread of
// its own while the calling thread keeps its event loop turning, so windows
// keep painting. The caller's code stays in the same order: run() returns the
// call's result or rethrows its exception.
//
// The call must not touch objects of the calling thread (widgets, the local
// database connection) unless that thread keeps off them until it ends; give
// it copies and take its result back.
namespace background {

// Set to stop a running call: network transfers made inside it end with a
// cancelled NetError at their next progress tick (about a second at most).
class CancelSource {
public:
    CancelSource()
        : m_flag(std::make_shared<std::atomic_bool>(false))
    {
    }
    void cancel() const { m_flag->store(true); }
    bool cancelled() const { return m_flag->load(); }
    // A fresh flag for the next call, the old one stays set for its call.
    void reset() { m_flag = std::make_shared<std::atomic_bool>(false); }
    std::shared_ptr<std::atomic_bool> flag() const { return m_flag; }

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};

// True inside a call run() runs whose source was cancelled.
bool cancelRequested();

// How many run() calls are turning an event loop right now, on any thread.
// Windows use it to refuse closing while a call of theirs is running.
int running();

// Whether a processor this process may run on is free right now, so that a
// second thread would run beside the calling one. The runnable count of
// `loadavg` (the text of /proc/loadavg, read when none is given) is the
// whole machine's: the threads besides the caller are taken as spread over
// its `daMaquina` processors (those online when 0), and the share that
// falls on the `processadores` this process may use (its affinity when 0)
// must leave one of them free. Unknown counts answer true. On a busy machine
// the two threads take turns, and what the worker costs is added to the
// caller's time, not hidden by it.
bool processadorLivre(const QByteArray &loadavg = {}, int processadores = 0, int daMaquina = 0);

// Where code runs, to tell a caller's own work from work that ran while it
// waited: its thread and how deep in nested event loops (and counted event
// turns) that thread is. A worker of run() carries its caller's origin, as
// its work is the caller's.
struct Origin {
    std::thread::id thread;
    int depth = 0;
    bool operator==(const Origin &) const = default;
};
Origin currentOrigin();

// Turns the calling thread's pending events once; what runs meanwhile
// counts as running one level deeper than the caller.
void processEvents(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

namespace detail {
void setCurrentCancelFlag(std::shared_ptr<std::atomic_bool> flag);
void countRunning(int delta);
void setCarriedOrigin(std::optional<Origin> origin);
} // namespace detail

// How the calling thread waits: the events it serves meanwhile, and work of
// its own done every tickMs (a progress bar read from the call's state).
struct Waiting {
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
    int tickMs = 0;
    std::function<void()> tick;
};

template <class F>
auto run(F fn, const CancelSource &cancel = CancelSource(), const Waiting &waiting = Waiting())
    -> std::invoke_result_t<F &>
{
    using R = std::invoke_result_t<F &>;
    using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;

    QEventLoop loop;
    std::atomic_bool done{false};
    std::optional<Stored> result;
    std::exception_ptr error;
    const auto flag = cancel.flag();
    const Origin origin = currentOrigin();

    detail::countRunning(1);
    std::thread worker([&, flag, origin] {
        detail::setCurrentCancelFlag(flag);
        detail::setCarriedOrigin(origin);
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                result.emplace(true);
            } else {
                result.emplace(fn());
            }
        } catch (...) {
            error = std::current_exception();
        }
        detail::setCurrentCancelFlag(nullptr);
        detail::setCarriedOrigin(std::nullopt);
        done.store(true);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer ticker;
    bool ticking = false; // a tick that turns the event loop is not entered again
    if (waiting.tick && waiting.tickMs > 0) {
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            if (ticking || done.load())
                return;
            ticking = true;
            waiting.tick();
            ticking = false;
        });
        ticker.start(waiting.tickMs);
    }
    if (!done.load())
        loop.exec(waiting.flags);
    ticker.stop();
    // Only the worker quits this loop; ending otherwise means the application
    // is quitting (it ends every loop): stop the call and wait for it.
    if (!done.load())
        cancel.cancel();
    worker.join();
    detail::countRunning(-1);

    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<R>)
        return std::move(*result);
}

} // namespace background
