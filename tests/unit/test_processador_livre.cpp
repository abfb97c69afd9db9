#include "platform/BackgroundCall.h"

#include <gtest/gtest.h>

// The runnable count of /proc/loadavg, the whole machine's, against the
// processors this process may use.
TEST(ProcessadorLivre, RunnableThreadsAgainstTheProcessors)
{
    struct Caso {
        const char *loadavg;
        int processadores, daMaquina;
        bool livre;
    };
    const Caso casos[] = {
        // every processor of the machine ours
        {"0.52 0.58 0.59 1/612 12345\n", 2, 2, true},    // only the caller runs
        {"0.52 0.58 0.59 2/612 12345\n", 2, 2, false},   // the other processor is taken
        {"7.90 6.20 5.10 8/640 12345\n", 2, 2, false},   // six busy processes beside
        {"7.90 6.20 5.10 8/640 12345\n", 16, 16, true},  // but on a larger machine
        // two of eight processors ours
        {"0.52 0.58 0.59 3/612 12345\n", 2, 8, true},    // a quiet machine's few threads elsewhere
        {"0.52 0.58 0.59 4/612 12345\n", 2, 8, true},
        {"0.52 0.58 0.59 5/612 12345\n", 2, 8, false},   // four others: one on ours, as spread
        {"7.90 6.20 5.10 8/640 12345\n", 2, 8, false},   // six busy processes on them
        {"20.1 21.0 20.5 22/640 12345\n", 2, 8, false},  // the whole machine busy
        {"0.52 0.58 0.59 1/612 12345\n", 1, 8, false},   // one processor: nothing beside the caller
        {"0.52 0.58 0.59 3/612 12345\n", 4, 2, true},    // an affinity wider than the machine seen
        // unreadable: as before
        {"0.10 0.10 0.10 x/612 12345\n", 2, 8, true},
        {"0.10 0.10", 2, 8, true},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(background::processadorLivre(c.loadavg, c.processadores, c.daMaquina), c.livre)
            << c.loadavg << c.processadores << "/" << c.daMaquina;
}
