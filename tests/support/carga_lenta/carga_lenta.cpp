// A library whose loading lasts until it is let go: its constructor, run
// while the loader holds its lock, says so on the descriptor named in
// XR_CARGA_LENTA_FD and then waits for a byte on XR_CARGA_LENTA_LIBERA (at
// most a minute, so a test that never lets it go still ends).
#include <cstdlib>

#include <poll.h>
#include <unistd.h>

namespace {
struct Lenta {
    Lenta()
    {
        const char *fd = std::getenv("XR_CARGA_LENTA_FD");
        const char *libera = std::getenv("XR_CARGA_LENTA_LIBERA");
        if (!fd || !libera)
            return;
        const char c = 1;
        if (write(std::atoi(fd), &c, 1) != 1)
            return;
        pollfd p{std::atoi(libera), POLLIN, 0};
        if (poll(&p, 1, 60000) == 1) {
            char lido = 0;
            [[maybe_unused]] const auto n = read(p.fd, &lido, 1);
        }
    }
} lenta;
} // namespace
