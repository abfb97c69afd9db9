#include "platform/BackgroundCall.h"

#include <gtest/gtest.h>

// The runnable count of /proc/loadavg against the processors this process may use.
TEST(ProcessadorLivre, RunnableThreadsAgainstTheProcessors)
{
    struct Caso {
        const char *loadavg;
        int processadores;
        bool livre;
    };
    const Caso casos[] = {
        {"0.52 0.58 0.59 1/612 12345\n", 2, true},   // only the caller runs
        {"0.52 0.58 0.59 2/612 12345\n", 2, false},  // the other processor is taken
        {"7.90 6.20 5.10 8/640 12345\n", 2, false},  // six busy processes beside
        {"7.90 6.20 5.10 8/640 12345\n", 16, true},  // but on a larger machine
        {"0.10 0.10 0.10 x/612 12345\n", 2, true},   // unreadable: as before
        {"0.10 0.10", 2, true},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(background::processadorLivre(c.loadavg, c.processadores), c.livre) << c.loadavg << c.processadores;
}
