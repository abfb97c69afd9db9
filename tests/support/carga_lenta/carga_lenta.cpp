// A library whose loading takes a while: its constructor, run while the
// loader holds its lock, says so on the descriptor named in
// XR_CARGA_LENTA_FD and then sleeps.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace {
struct Lenta {
    Lenta()
    {
        if (const char *fd = std::getenv("XR_CARGA_LENTA_FD")) {
            const char c = 1;
            if (write(std::atoi(fd), &c, 1) != 1)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
} lenta;
} // namespace
