#pragma once
// Figures every bench prints: medians, minimums, the processors it may run
// on and the machine's load, so a ratio can be read against its conditions;
// and the start every bench program shares: offscreen, and under the load
// BENCH_CARGA asks for.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

namespace medidas {

template <typename T>
double mediana(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2;
}

inline double minimo(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// What nproc prints: the CPUs this process may run on.
inline int processadores()
{
    cpu_set_t s;
    return sched_getaffinity(0, sizeof s, &s) == 0 ? CPU_COUNT(&s) : -1;
}

// The one-minute load average, -1 when unknown.
inline double cargaMaquina()
{
    double l = -1;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1)
            l = -1;
        std::fclose(f);
    }
    return l;
}

// BENCH_CARGA=n: n busy processes on the CPUs the bench may use, ended with
// it. A load started beside the bench spreads over all the machine's CPUs:
// little of it lands on the bench's own, and on a virtual machine whose
// every CPU is then busy the host can stop them all for up to 100 ms.
inline int cargaArtificial()
{
    static int n = -1;
    if (n >= 0)
        return n;
    n = std::max(0, qEnvironmentVariableIntValue("BENCH_CARGA"));
    const pid_t pai = getpid();
    for (int i = 0; i < n; ++i) {
        if (fork() == 0) {
            // the affinity came with the fork; the loop dies with the bench
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != pai)
                _exit(0);
            volatile unsigned long x = 0;
            for (;;)
                x = x + 1;
        }
    }
    if (n > 0)
        std::printf("load: %d busy processes on the bench's %d CPUs\n", n, processadores());
    return n;
}

// Every bench draws offscreen unless the caller chose a platform: a machine
// without a display must not end a bench before it starts.
inline void plataformaPadrao()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    cargaArtificial();
}

// Answers events until the condition holds; false once limiteMs has passed.
// Sleeps until an event comes, as the program's own event loop does: the
// time-limited overload spins, and a spinning main thread takes a core from
// the program's workers. A timer of batidaMs bounds each wait.
inline bool esperaEventos(const std::function<bool()> &pronto, int limiteMs, int batidaMs)
{
    QElapsedTimer t;
    t.start();
    QTimer despertador;
    despertador.start(batidaMs);
    while (!pronto()) {
        if (t.elapsed() > limiteMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The event loop left to run for ms, sleeping between events, as it does
// while a user's hand moves.
inline void esperaOcioso(int ms)
{
    QEventLoop laco;
    QTimer::singleShot(ms, &laco, &QEventLoop::quit);
    laco.exec();
}

// The goal a bench checks, printed before its figures.
inline void imprimeMeta(const char *meta)
{
    std::printf("goal: %s\n", meta);
    std::fflush(stdout);
}

// Every round of a step against its floor of the same round, and whether
// each ratio stays within the goal; true when all did.
inline bool imprimeRodadas(const char *passo, const std::vector<double> &programa, const std::vector<double> &piso,
                           double razaoMaxima)
{
    bool ok = true;
    std::printf("%s (goal <= %.2fx every round)\n", passo, razaoMaxima);
    for (size_t r = 0; r < programa.size() && r < piso.size(); ++r) {
        const double razao = piso[r] > 0 ? programa[r] / piso[r] : 0;
        const bool dentro = razao <= razaoMaxima;
        ok = ok && dentro;
        std::printf("  round %zu: program %9.1f ms  floor %9.1f ms  ratio %5.2f%s\n", r + 1, programa[r], piso[r], razao,
                    dentro ? "" : "  OVER");
    }
    std::fflush(stdout);
    return ok;
}

// The same for a goal in milliseconds; the floor (the machine's own noise or
// an empty run) is printed beside each round when given.
inline bool imprimeRodadasMs(const char *passo, const std::vector<double> &programa, double msMaximo,
                             const std::vector<double> &piso = {})
{
    bool ok = true;
    std::printf("%s (goal < %.0f ms every round)\n", passo, msMaximo);
    for (size_t r = 0; r < programa.size(); ++r) {
        const bool dentro = programa[r] < msMaximo;
        ok = ok && dentro;
        if (r < piso.size())
            std::printf("  round %zu: %9.1f ms  floor %9.1f ms  ratio %5.2f%s\n", r + 1, programa[r], piso[r],
                        piso[r] > 0 ? programa[r] / piso[r] : 0.0, dentro ? "" : "  OVER");
        else
            std::printf("  round %zu: %9.1f ms%s\n", r + 1, programa[r], dentro ? "" : "  OVER");
    }
    std::fflush(stdout);
    return ok;
}

// The closing line: which goals failed, with the machine's load then.
inline int resultadoMetas(bool ok)
{
    std::printf("%s (load average %.2f, nproc %d, busy processes added %d)\n", ok ? "all goals met" : "GOALS NOT MET",
                cargaMaquina(), processadores(), cargaArtificial());
    return ok ? 0 : 2;
}

// Runs a bench offscreen (unless a platform is set); a failure it throws is
// printed and ends the program with 1.
inline int executaOffscreen(int argc, char **argv, int (*executa)())
{
    plataformaPadrao();
    QApplication app(argc, argv);
    try {
        return executa();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "FAILED: %s\n", e.what());
        return 1;
    }
}

} // namespace medidas
