#pragma once
// A real Firebird server for the tests, started on a free loopback port and
// stopped, continued or killed by the test.

#include "PortaLivre.h"
#include "data/XRDatabase.h"
#include "platform/fb/FbApi.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>

inline const QString &programaServidorFirebird()
{
    static const QString p = QStringLiteral("/usr/sbin/firebird");
    return p;
}

// The SYSDBA password the Debian package wrote, or the one given.
inline QString senhaSysdba()
{
    if (qEnvironmentVariableIsSet("ZID_FB_SENHA"))
        return qEnvironmentVariable("ZID_FB_SENHA");
    QFile f(QStringLiteral("/etc/firebird/3.0/SYSDBA.password"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const auto m = QRegularExpression(QStringLiteral("ISC_PASSWORD=\"?([^\"\\n]+)")).match(QString::fromUtf8(f.readAll()));
    return m.hasMatch() ? m.captured(1) : QString();
}

// Why a server test cannot run here, or empty when it can.
inline QString semServidorFirebird()
{
    if (!QFileInfo(programaServidorFirebird()).isExecutable())
        return QStringLiteral("no Firebird server program at ") + programaServidorFirebird();
    if (senhaSysdba().isEmpty())
        return QStringLiteral("no SYSDBA password (/etc/firebird/3.0/SYSDBA.password or ZID_FB_SENHA)");
    return QString();
}

class ServidorFirebird {
public:
    explicit ServidorFirebird(int porta)
        : m_porta(porta)
    {
    }
    ~ServidorFirebird() { mata(); }

    int porta() const { return m_porta; }

    bool inicia()
    {
        if (!tomaVez())
            return false;
        m_proc.setProgram(programaServidorFirebird());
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
    void para() { sinal(SIGSTOP); }
    void continua() { sinal(SIGCONT); }
    void mata()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            sinal(SIGCONT);
            sinal(SIGKILL);
            m_proc.waitForFinished(10000);
        }
        devolveVez();
    }

    // Creates a database file on this server.
    void criaBase(const QString &arquivo) const
    {
        fb::ConnectParams cp;
        cp.host = QStringLiteral("127.0.0.1");
        cp.port = m_porta;
        cp.database = arquivo;
        cp.password = senhaSysdba();
        fb::Attachment::createDatabase(cp, 4096, QStringLiteral("WIN1252"));
    }

    // A program connection to a database of this server, not yet open.
    std::unique_ptr<TXRDatabase> conexao(const QString &arquivo, const QString &senha = senhaSysdba()) const
    {
        auto db = std::make_unique<TXRDatabase>();
        db->DriverName = QStringLiteral("FB");
        db->HostName = QStringLiteral("127.0.0.1");
        db->Port = m_porta;
        db->Database = arquivo;
        db->Password = senha;
        return db;
    }

private:
    // One server at a time on this machine, whichever test program starts
    // it: each holds the shared security database for itself alone, and a
    // second one refuses every login. Waits while another holds the turn.
    bool tomaVez()
    {
        if (m_vez >= 0)
            return true;
        m_vez = ::open("/tmp/zid-servidor-firebird-teste.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (m_vez < 0)
            return false;
        for (int i = 0; i < 12000; ++i) { // 20 minutes
            if (::flock(m_vez, LOCK_EX | LOCK_NB) == 0)
                return true;
            QThread::msleep(100);
        }
        devolveVez();
        return false;
    }
    void devolveVez()
    {
        if (m_vez >= 0)
            ::close(m_vez);
        m_vez = -1;
    }

    int m_porta;
    int m_vez = -1;
    QProcess m_proc;
};
