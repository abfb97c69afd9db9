// Against a real Firebird server, started here on a free loopback port.
// Skipped where no server program, or no password for it, is at hand.
#include "TestDb.h"

#include "PortaLivre.h"
#include "platform/fb/FbApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <iostream>

#include <gtest/gtest.h>

namespace {

const QString kServidor = QStringLiteral("/usr/sbin/firebird");

// The SYSDBA password the Debian package wrote, or the one given.
QString senhaSysdba()
{
    if (qEnvironmentVariableIsSet("ZID_FB_SENHA"))
        return qEnvironmentVariable("ZID_FB_SENHA");
    QFile f(QStringLiteral("/etc/firebird/3.0/SYSDBA.password"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const auto m = QRegularExpression(QStringLiteral("ISC_PASSWORD=\"?([^\"\\n]+)")).match(QString::fromUtf8(f.readAll()));
    return m.hasMatch() ? m.captured(1) : QString();
}

class Servidor {
public:
    explicit Servidor(int porta)
        : m_porta(porta)
    {
    }
    ~Servidor() { mata(); }

    bool inicia()
    {
        m_proc.setProgram(kServidor);
        m_proc.setArguments({QStringLiteral("-p"), QString::number(m_porta)});
        m_proc.setProcessChannelMode(QProcess::ForwardedChannels);
        m_proc.start();
        if (!m_proc.waitForStarted(10000))
            return false;
        for (int i = 0; i < 100; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(m_porta));
            const bool ouve = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            ::close(fd);
            if (ouve)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    void sinal(int s) { ::kill(pid_t(m_proc.processId()), s); }
    void mata()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        sinal(SIGCONT);
        sinal(SIGKILL);
        m_proc.waitForFinished(10000);
    }

private:
    int m_porta;
    QProcess m_proc;
};

QString erroDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EDatabaseError &e) {
        return e.message();
    }
    return QString();
}

double segundos(const QElapsedTimer &t) { return double(t.elapsed()) / 1000.0; }

// ZID_FB_ESPERA_PADRAO=1 keeps the program's own waits (15 s to connect,
// 20 s and then 5 s for a call), for measuring them. Otherwise a call is
// left sooner, and a connect to a server that runs is given all the time
// a loaded machine may need.
void esperasDeTeste(TXRDatabase &db, int conexaoS = 60)
{
    if (qEnvironmentVariableIsSet("ZID_FB_ESPERA_PADRAO"))
        return;
    db.EsperaConexaoS = conexaoS;
    db.EsperaServidorMs = 4000;
    db.GraceServidorMs = 1000;
}

} // namespace

TEST(ServidorFirebird, ASilentServerIsLeftInTimeAndAKilledOneIsReachedAgain)
{
    if (!QFileInfo(kServidor).isExecutable())
        GTEST_SKIP() << "no Firebird server program at " << kServidor.toStdString();
    const QString senha = senhaSysdba();
    if (senha.isEmpty())
        GTEST_SKIP() << "no SYSDBA password (/etc/firebird/3.0/SYSDBA.password or ZID_FB_SENHA)";
    const int porta = portaLivre();
    Servidor srv(porta);
    if (!srv.inicia())
        GTEST_SKIP() << "the Firebird server did not start on port " << porta;
    ScratchInstall inst(false);
    const QString arquivo = inst.path("SERVIDOR.FDB");
    fb::ConnectParams cp;
    cp.host = QStringLiteral("127.0.0.1");
    cp.port = porta;
    cp.database = arquivo;
    cp.password = senha;
    fb::Attachment::createDatabase(cp, 4096, QStringLiteral("WIN1252"));

    auto conexao = [&](const QString &senhaUsada, const QString &base, int conexaoS = 60) {
        auto db = std::make_unique<TXRDatabase>();
        db->DriverName = QStringLiteral("FB");
        db->HostName = QStringLiteral("127.0.0.1");
        db->Port = porta;
        db->Database = base;
        db->Password = senhaUsada;
        esperasDeTeste(*db, conexaoS);
        return db;
    };
    auto db = conexao(senha, arquivo);
    db->Open();
    execSql(*db, "CREATE TABLE PEDIDO_T (NR INTEGER, OBS VARCHAR(20))");
    db->Transaction()->Commit();

    // refused login and a file the server does not have: told in Portuguese
    const QString senhaErrada = erroDe([&] { conexao("errada", arquivo)->Open(); });
    EXPECT_TRUE(senhaErrada.contains("recusou o usuário ou a senha")) << senhaErrada.toStdString();
    const QString semArquivo = erroDe([&] { conexao(senha, inst.path("NAO-HA.FDB"))->Open(); });
    EXPECT_TRUE(semArquivo.contains("não encontrado")) << semArquivo.toStdString();
    EXPECT_TRUE(semArquivo.contains("NAO-HA.FDB")) << semArquivo.toStdString();

    // a save of two rows, the server stopped between them
    TXRQuery grava;
    grava.SetDatabase(db.get());
    grava.SQL().SetText("INSERT INTO PEDIDO_T (NR, OBS) VALUES (1, 'primeira')");
    grava.ExecSQL();
    srv.sinal(SIGSTOP);
    QElapsedTimer t;
    t.start();
    grava.SQL().SetText("INSERT INTO PEDIDO_T (NR, OBS) VALUES (2, 'segunda')");
    const QString calado = erroDe([&] { grava.ExecSQL(); });
    const double esperaSave = segundos(t);
    EXPECT_TRUE(calado.contains("não respondeu em")) << calado.toStdString();
    EXPECT_TRUE(calado.contains("nada dela foi gravado")) << calado.toStdString();
    // a new connection to the stopped server is given up as well
    t.restart();
    const QString conecta = erroDe([&] { conexao(senha, arquivo, 3)->Open(); });
    const double esperaConexao = segundos(t);
    EXPECT_TRUE(conecta.contains("Não foi possível conectar")) << conecta.toStdString();
    srv.sinal(SIGCONT);

    // the next action connects again and finds nothing of the save
    QCoreApplication::processEvents();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM PEDIDO_T").toInt(), 0);

    // killed and started again: the action that meets it fails, the next works
    srv.mata();
    Servidor srv2(porta);
    ASSERT_TRUE(srv2.inicia());
    t.restart();
    const QString perdida = erroDe([&] { scalar(*db, "SELECT COUNT(*) FROM PEDIDO_T"); });
    const double esperaPerda = segundos(t);
    EXPECT_TRUE(perdida.contains("foi perdida")) << perdida.toStdString();
    QCoreApplication::processEvents();
    t.restart();
    execSql(*db, "INSERT INTO PEDIDO_T (NR, OBS) VALUES (3, 'depois')");
    const double religa = segundos(t);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM PEDIDO_T").toInt(), 1);
    db->Close();

    std::cout << "[ figures  ] connect wait " << conexao(senha, arquivo, 3)->EsperaConexaoS << " s, call wait " << db->EsperaServidorMs << " ms + " << db->GraceServidorMs
              << " ms; save on a stopped server failed after " << esperaSave << " s; connect to it after "
              << esperaConexao << " s; first action after a kill failed after " << esperaPerda
              << " s; the next connected and wrote in " << religa << " s\n"
              << "[ messages ] " << calado.toStdString() << "\n[ messages ] " << conecta.toStdString()
              << "\n[ messages ] " << perdida.toStdString() << "\n[ messages ] " << senhaErrada.toStdString() << "\n";
}
