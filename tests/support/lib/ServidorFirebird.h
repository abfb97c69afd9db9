#pragma once
// A real Firebird server for the tests, started on a free loopback port and
// stopped, continued or killed by the test.

#include "PortaLivre.h"
#include "data/XRDatabase.h"
#include "platform/fb/FbApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>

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

// The message of the database error the call ends with, or empty.
inline QString erroDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EDatabaseError &e) {
        return e.message();
    }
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
        if (!preparaRaiz())
            return false;
        auto amb = QProcessEnvironment::systemEnvironment();
        amb.insert(QStringLiteral("FIREBIRD"), m_raiz.path());
        amb.insert(QStringLiteral("FIREBIRD_LOCK"), m_raiz.filePath(QStringLiteral("lock")));
        m_proc.setProcessEnvironment(amb);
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
        if (m_proc.state() == QProcess::NotRunning)
            return;
        sinal(SIGCONT);
        sinal(SIGKILL);
        m_proc.waitForFinished(10000);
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
    // A root folder of its own: the installed server keeps its security
    // database open exclusively, so two servers sharing it (tests run in
    // parallel) would refuse each other's logins.
    bool preparaRaiz()
    {
        if (!m_raiz.isValid())
            return false;
        const QString instalada = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
        const QString base = QFileInfo(QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb")).exists()
            ? QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb")
            : QString();
        for (const char *nome : {"plugins", "lib", "UDF", "firebird.msg", "plugins.conf", "fbtrace.conf"})
            QFile::link(instalada + QLatin1Char('/') + QLatin1String(nome), m_raiz.filePath(QLatin1String(nome)));
        // the character sets are found only from a real folder of the root
        QDir().mkpath(m_raiz.filePath(QStringLiteral("intl")));
        for (const char *nome : {"intl/libfbintl.so", "intl/fbintl.conf"})
            QFile::copy(instalada + QLatin1Char('/') + QLatin1String(nome), m_raiz.filePath(QLatin1String(nome)));
        const QString seguranca = m_raiz.filePath(QStringLiteral("security3.fdb"));
        if (base.isEmpty() || !QFile::copy(base, seguranca))
            return false;
        QFile::setPermissions(seguranca, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile conf(m_raiz.filePath(QStringLiteral("firebird.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("RemoteBindAddress = localhost\nSecurityDatabase = %1\n").arg(seguranca).toUtf8());
        conf.close();
        QFile bases(m_raiz.filePath(QStringLiteral("databases.conf")));
        if (!bases.open(QIODevice::WriteOnly))
            return false;
        bases.write(QStringLiteral("security.db = %1\n{\n\tRemoteAccess = false\n}\n").arg(seguranca).toUtf8());
        return true;
    }

    int m_porta;
    QTemporaryDir m_raiz;
    QProcess m_proc;
};
