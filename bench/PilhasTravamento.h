#pragma once
// BENCH_PILHAS=1: where the main thread is while it stalls. A watcher thread
// reads the beat a main-thread timer gives every few ms; once the beat is
// late by more than a threshold it interrupts the main thread with a signal
// whose handler records the stack. Printed at the end, the most seen first,
// as module(+offset) for addr2line. For finding a stall, not for timing:
// the signals themselves take time.

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>

namespace pilhas {

inline std::atomic<int> g_profundidade{0};
inline void *g_quadros[64];
inline std::atomic<bool> g_pronta{false};

inline void aoSinal(int)
{
    g_profundidade = backtrace(g_quadros, 64);
    g_pronta = true;
}

class Amostrador {
public:
    explicit Amostrador(int limiarMs = 25)
        : m_limiar(limiarMs)
    {
        if (qEnvironmentVariableIntValue("BENCH_PILHAS") <= 0)
            return;
        void *aquece[4];
        backtrace(aquece, 4); // loads what backtrace needs outside the handler
        struct sigaction sa {};
        sa.sa_handler = aoSinal;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &sa, nullptr);
        m_principal = pthread_self();
        m_batida.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_batida, &QTimer::timeout, [this] { m_ultima = agora(); });
        m_ultima = agora();
        m_batida.start(2);
        m_ativo = true;
        m_vigia = std::thread([this] { vigia(); });
    }
    ~Amostrador()
    {
        if (!m_ativo)
            return;
        m_fim = true;
        m_vigia.join();
        std::vector<std::pair<int, const std::vector<void *> *>> ordem;
        for (const auto &[pilha, n] : m_contagem)
            ordem.emplace_back(n, &pilha);
        std::sort(ordem.begin(), ordem.end(), [](auto &a, auto &b) { return a.first > b.first; });
        std::fprintf(stderr, "stall stacks (>%d ms late): %zu distinct\n", m_limiar, ordem.size());
        for (size_t i = 0; i < ordem.size() && i < 25; ++i) {
            std::fprintf(stderr, "== seen %d times\n", ordem[i].first);
            const auto &q = *ordem[i].second;
            char **nomes = backtrace_symbols(q.data(), int(q.size()));
            for (size_t k = 0; k < q.size(); ++k)
                std::fprintf(stderr, "  %s\n", nomes ? nomes[k] : "?");
            free(nomes);
        }
    }

private:
    static qint64 agora()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void vigia()
    {
        while (!m_fim) {
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            if (agora() - m_ultima.load() < m_limiar * 1000)
                continue;
            g_pronta = false;
            pthread_kill(m_principal, SIGUSR2);
            for (int i = 0; i < 200 && !g_pronta; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (g_pronta) {
                // the handler's own two frames are left out
                const int n = g_profundidade;
                std::vector<void *> q(g_quadros + std::min(n, 2), g_quadros + n);
                ++m_contagem[q];
            }
        }
    }

    int m_limiar;
    bool m_ativo = false;
    pthread_t m_principal{};
    QTimer m_batida;
    std::atomic<qint64> m_ultima{0};
    std::atomic<bool> m_fim{false};
    std::thread m_vigia;
    std::map<std::vector<void *>, int> m_contagem;
};

} // namespace pilhas
