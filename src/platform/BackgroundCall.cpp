#include "platform/BackgroundCall.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QThread>

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace background {

namespace {
thread_local std::shared_ptr<std::atomic_bool> tCancelFlag;
thread_local std::optional<Origin> tCarriedOrigin;
thread_local int tEventTurns = 0;
std::atomic_int gRunning{0};
} // namespace

bool cancelRequested()
{
    return tCancelFlag && tCancelFlag->load();
}

int running()
{
    return gRunning.load();
}

bool processadorLivre(const QByteArray &loadavg, int processadores, int daMaquina)
{
    if (processadores <= 0) {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        processadores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
        if (processadores <= 0)
            return true;
    }
    if (daMaquina <= 0)
        daMaquina = int(sysconf(_SC_NPROCESSORS_ONLN));
    // an affinity wider than the count seen online: judge by the affinity
    daMaquina = std::max(daMaquina, processadores);
    QByteArray texto = loadavg;
    if (texto.isEmpty()) {
        QFile f(QStringLiteral("/proc/loadavg"));
        if (!f.open(QIODevice::ReadOnly))
            return true;
        texto = f.readLine();
    }
    // "0.52 0.58 0.59 3/612 12345": the fourth field is runnable/total, the
    // calling thread among the runnable ones
    const QList<QByteArray> campos = texto.simplified().split(' ');
    if (campos.size() < 4)
        return true;
    const qsizetype barra = campos[3].indexOf('/');
    bool ok = false;
    const int executaveis = barra > 0 ? campos[3].left(barra).toInt(&ok) : 0;
    if (!ok || executaveis < 1)
        return true;
    // The others' share of this process's processors, others * p / n, must
    // stay under the p - 1 the caller leaves: counted machine-wide against
    // two processors, a quiet machine's few threads elsewhere took them
    const qint64 outros = executaveis - 1;
    return outros * processadores < qint64(processadores - 1) * daMaquina;
}

Origin currentOrigin()
{
    if (tCarriedOrigin)
        return *tCarriedOrigin;
    const QThread *t = QThread::currentThread();
    return Origin{std::this_thread::get_id(), (t ? t->loopLevel() : 0) + tEventTurns};
}

void processEvents(QEventLoop::ProcessEventsFlags flags)
{
    ++tEventTurns;
    struct Fim {
        ~Fim() { --tEventTurns; }
    } fim;
    QCoreApplication::processEvents(flags);
}

namespace detail {
void setCarriedOrigin(std::optional<Origin> origin)
{
    tCarriedOrigin = origin;
}

void setCurrentCancelFlag(std::shared_ptr<std::atomic_bool> flag)
{
    tCancelFlag = std::move(flag);
}

void countRunning(int delta)
{
    gRunning.fetch_add(delta);
}
} // namespace detail

} // namespace background
