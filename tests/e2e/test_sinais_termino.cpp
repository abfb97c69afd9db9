// The real program ended by the signals a desktop session or a terminal
// sends: it must leave the way closing the main window does, with exit
// code 0 and its database detached, never running on with a dead connection.
#include "CaminhosTeste.h"
#include "TestDb.h"

#include "platform/fb/FbApi.h"
#include "windows/nucleo/Aplicacao.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

// Whether the process has the file open (the database attached).
bool temAberto(qint64 pid, const QString &arquivo)
{
    const QString alvo = QFileInfo(arquivo).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == alvo)
            return true;
    }
    return false;
}

void *manipulador(int sinal)
{
    struct sigaction atual {};
    ::sigaction(sinal, nullptr, &atual);
    return reinterpret_cast<void *>(atual.sa_handler);
}

// The client library puts in handlers of its own at a process's first
// attach; the start makes that attach on a worker thread. The program's
// handlers must be the ones in place once it returns (each test runs in
// its own process, so the attach here is that first one).
TEST(SinaisTermino, AnAttachOnAnotherThreadLeavesTheProgramsHandlersInPlace)
{
    InstalaSinaisTermino();
    void *const nosso = manipulador(SIGTERM);
    ASSERT_EQ(manipulador(SIGINT), nosso);
    ScratchInstall inst;
    installTemplate(inst, upgradedTemplate());
    fb::ConnectParams p;
    p.database = inst.dbPath();
    bool ligou = false;
    std::thread([&] {
        const auto att = fb::Attachment::connect(p);
        ligou = att->connected();
    }).join();
    ASSERT_TRUE(ligou);
    for (const int sinal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(sinal));
        EXPECT_EQ(manipulador(sinal), nosso);
    }
}

// A signal the client library's own handler catches (no program handler is
// in place here) starts its shutdown of the engine, which the program
// refuses: the attachment goes on working and the process lives.
//
// The library hands a signal to a thread of its own, started at a process's
// first attach. Now and then no shutdown is ever asked for in a process,
// whatever is sent for a minute (about one process in a hundred under
// sixteen parallel runs on busy processors, once under eight parallel
// tests). So each try runs in a process of its own, and a process where
// the library asked for nothing is tried again, up to three.
constexpr char kFilho[] = "ZID_SINAIS_FILHO";
constexpr char kSemPedido[] = "the library asked for no shutdown";

TEST(SinaisTermino, TheClientLibrarysOwnHandlerDoesNotShutTheEngineDown)
{
    if (!qEnvironmentVariableIsSet(kFilho)) {
        const QString teste = QStringLiteral("--gtest_filter=%1.%2")
                                  .arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()),
                                       QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        QString saida;
        for (int tentativa = 0; tentativa < 3; ++tentativa) {
            QProcess filho;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kFilho), QStringLiteral("1"));
            filho.setProcessEnvironment(env);
            filho.setProcessChannelMode(QProcess::MergedChannels);
            filho.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(), {teste});
            ASSERT_TRUE(filho.waitForFinished(60000));
            saida = QString::fromLocal8Bit(filho.readAll());
            if (!saida.contains(QLatin1String(kSemPedido)))
                break;
        }
        // an engine shut down ends the process before the test's end is printed
        EXPECT_TRUE(saida.contains(QLatin1String("[  PASSED  ] 1 test"))) << saida.toStdString();
        return;
    }
    if (manipulador(SIGTERM) != reinterpret_cast<void *>(SIG_DFL))
        GTEST_SKIP() << "needs a process whose signals nobody took yet (the test runner gives it one)";
    ASSERT_TRUE(fb::refuseSignalShutdown());
    ScratchInstall inst;
    installTemplate(inst, upgradedTemplate());
    fb::ConnectParams p;
    p.database = inst.dbPath();
    const auto att = fb::Attachment::connect(p);
    ASSERT_NE(manipulador(SIGTERM), reinterpret_cast<void *>(SIG_DFL)) << "the library put in no handler";
    // raised again until the shutdown is asked for: the library's thread
    // may still be starting when the first one comes
    QElapsedTimer espera;
    espera.start();
    for (qint64 ultimo = -2000; fb::signalShutdownsRefused() == 0 && espera.elapsed() < 15000;) {
        if (espera.elapsed() - ultimo >= 2000) {
            ultimo = espera.elapsed();
            ::raise(SIGTERM);
        }
        QThread::msleep(20);
    }
    ASSERT_GE(fb::signalShutdownsRefused(), 1) << kSemPedido;
    fb::Transaction tra(*att);
    tra.startReadOnly();
    fb::Statement st(*att, tra, QStringLiteral("SELECT COUNT(*) FROM CONFIG"));
    st.execute();
    Row r;
    ASSERT_TRUE(st.fetch(r));
    EXPECT_EQ(r.at(0).toInt(), 1);
}

TEST(SinaisTermino, EachSignalEndsTheProgramCleanlyWithExitCodeZero)
{
    const QString programa = DirBuildTeste() + QStringLiteral("/src/ZIDiradaOffline");
    ASSERT_TRUE(QFileInfo::exists(programa)) << programa.toStdString();
    const QString modelo = upgradedTemplate();
    for (const int sinal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(sinal));
        ScratchInstall inst;
        installTemplate(inst, modelo);
        // the program looks for its settings beside itself
        const QString copia = inst.path(QStringLiteral("ZIDiradaOffline"));
        if (::link(QFile::encodeName(programa).constData(), QFile::encodeName(copia).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(programa, copia));
        }

        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        proc.setProcessEnvironment(env);
        proc.setWorkingDirectory(inst.dir());
        proc.start(copia, {});
        ASSERT_TRUE(proc.waitForStarted(10000));
        QElapsedTimer relogio;
        relogio.start();
        // Seen once is enough: a second look can fall in the moment the
        // engine reopens the file with other flags, or miss a descriptor
        // that changed while the directory was read.
        bool aberto = false;
        while (!(aberto = temAberto(proc.processId(), inst.dbPath())) && relogio.elapsed() < 30000
               && proc.state() == QProcess::Running)
            QThread::msleep(50);
        ASSERT_TRUE(aberto) << "the database was never attached";
        // the program takes the signals back as the attach returns, a moment
        // after the file opens; the signal then may come at any point of the
        // start (the upgrade, the module, the login) and must end it cleanly
        QThread::msleep(500);

        ::kill(pid_t(proc.processId()), sinal);
        const bool terminou = proc.waitForFinished(15000);
        if (!terminou) {
            proc.kill();
            proc.waitForFinished(5000);
        }
        const QString saida = QString::fromUtf8(proc.readAllStandardError());
        ASSERT_TRUE(terminou) << "still running after the signal\n" << saida.toStdString();
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << saida.toStdString();
        EXPECT_EQ(proc.exitCode(), 0) << saida.toStdString();
        EXPECT_TRUE(saida.contains(QStringLiteral("Sinal %1 recebido").arg(sinal))) << saida.toStdString();

        // the normal ending ran: settings written back, database detached
        // and attachable by the next start
        EXPECT_TRUE(inst.readFile(QStringLiteral("XR.ini")).contains("OrdemPedido=0"));
        auto db = inst.connect();
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM CONFIG")).toInt(), 1);
    }
}

} // namespace
