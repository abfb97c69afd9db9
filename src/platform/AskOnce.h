#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A yes/no question asked once by whoever needs it first; every other
// reader, on any thread, gets that same answer, waiting for it while it is
// being asked (the main thread keeps painting meanwhile, without input).
// Nobody gets a default in the meantime.
class AskOnce {
public:
    // The answer, asking it when nobody has. Throws std::logic_error when
    // the thread that is asking reads again from inside its own question
    // (it cannot wait for itself).
    bool answer(const std::function<bool()> &ask);
    // The next reader asks again.
    void reset();
    bool answered() const;

private:
    enum class State { None, Asking, Done };
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    State m_state = State::None;
    bool m_value = false;
    std::thread::id m_asker;
};
