/*
 * Asks a yes/no question once and shares the answer, using a mutex-guarded state that goes None,
 * Asking, Done. The first caller of answer marks Asking, runs the question outside the lock, then
 * stores the value, marks Done and wakes every thread waiting on m_done. Other callers return the
 * stored value, or wait while it is being asked. reset turns Done back into None, so the next
 * reader asks again.
 */
#include "platform/AskOnce.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <stdexcept>

bool AskOnce::answer(const std::function<bool()> &ask)
{
    std::unique_lock lock(m_mutex);
    if (m_state == State::Asking) {
        if (m_asker == std::this_thread::get_id())
            throw std::logic_error("question read again while being asked on the same thread");
        const QCoreApplication *app = QCoreApplication::instance();
        // The main thread does not block on the condition variable; it polls answered every 10 ms
        // from a nested loop instead.
        if (app && QThread::currentThread() == app->thread()) {
            // the window keeps painting while another thread asks
            lock.unlock();
            QEventLoop espera;
            QTimer vez;
            QObject::connect(&vez, &QTimer::timeout, &espera, [this, &espera] {
                if (answered())
                    espera.quit();
            });
            vez.start(10);
            if (!answered())
                espera.exec(QEventLoop::ExcludeUserInputEvents);
            lock.lock();
        } else {
            m_done.wait(lock, [this] { return m_state != State::Asking; });
        }
        // asked meanwhile, or given up by reset: either way there is an answer now
        if (m_state == State::Done)
            return m_value;
    }
    if (m_state == State::Done)
        return m_value;
    m_state = State::Asking;
    m_asker = std::this_thread::get_id();
    lock.unlock();
    bool value = false;
    // A question that throws counts as no, so the state still reaches Done and no waiter is left
    // blocked.
    try {
        value = ask();
    } catch (...) {
        value = false;
    }
    lock.lock();
    m_value = value;
    m_state = State::Done;
    m_asker = {};
    m_done.notify_all();
    return value;
}

void AskOnce::reset()
{
    std::lock_guard lock(m_mutex);
    if (m_state == State::Done)
        m_state = State::None;
}

bool AskOnce::answered() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Done;
}
