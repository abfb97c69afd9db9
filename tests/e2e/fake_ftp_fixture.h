/*
 * Runs the fake FTP server script from the test sources as a child process over two temporary
 * folders: one served as the server's root and one holding its command log. A test can publish a
 * version file and a package under that root, read back the commands the server logged, and kill
 * the server mid-test. esperaAte spins the event loop in 10 ms slices until a condition holds or
 * the limit passes.
 */
#pragma once

// The fake FTP server of the update tests and a few helpers around it.
#include "CaminhosTeste.h"
#include "PortaLivre.h"
#include "ServidorDeTeste.h"
#include "platform/net/ZlibCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace ftpteste {

inline const QString kPacote = QStringLiteral("ORVAN ZID.zipVO");

inline QByteArray le(const QString &arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the event loop (deferred deletes included) until cond holds.
inline bool esperaAte(const std::function<bool()> &cond, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        // Flushing deferred deletes on each pass makes objects released with deleteLater disappear
        // before cond is checked again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A package the worker accepts: a small executable of this machine.
inline QByteArray pacoteValido() { return zlibDeflate(le(QStringLiteral("/bin/false"))); }

class FakeFtp {
public:
    explicit FakeFtp(const QStringList &extra = {})
    {
        // m_log must be set before the server starts, since its command line passes the path. The
        // script also gets a 90-second lifetime, with any extra arguments placed last.
        m_log = m_logs.path() + QStringLiteral("/comandos.txt");
        m_servidor.emplace(QStringLiteral("/usr/bin/python3"),
                           QStringList{DirFontesTeste() + QStringLiteral("/tests/fake/fake_ftp.py"), m_raiz.path(),
                                       QStringLiteral("--log"), m_log, QStringLiteral("--lifetime"),
                                       QStringLiteral("90")}
                               + extra,
                           "fake ftp", 20000);
        porta = m_servidor->porta;
    }
    void publica(const QByteArray &versao, const std::optional<QByteArray> &pacote = std::nullopt) const
    {
        const QString pasta = m_raiz.path() + QStringLiteral("/Atualizacao/Versao/ZEVIVEDE/");
        QDir().mkpath(pasta);
        QFile v(pasta + QStringLiteral("VersaoVO.Txt"));
        v.open(QIODevice::WriteOnly | QIODevice::Truncate);
        v.write(versao);
        // The old package is always removed first, so publishing without one leaves only the
        // version file.
        QFile::remove(pasta + kPacote);
        if (pacote) {
            QFile p(pasta + kPacote);
            p.open(QIODevice::WriteOnly);
            p.write(*pacote);
        }
    }
    QStringList comandos() const { return QString::fromUtf8(le(m_log)).split('\n', Qt::SkipEmptyParts); }
    // Counts logged commands that start with the prefix; a missing log counts 0.
    int conta(const QString &prefixo) const
    {
        int n = 0;
        for (const QString &c : comandos())
            n += c.startsWith(prefixo) ? 1 : 0;
        return n;
    }
    void limpaLog() const { QFile::remove(m_log); }
    // The server dies, as a dropped network would look to the client.
    void mata() { m_servidor->mata(); }

    int porta = 0;

private:
    QTemporaryDir m_raiz;
    QTemporaryDir m_logs;
    QString m_log;
    // started once its folders are made
    std::optional<ServidorDeTeste> m_servidor;
};

} // namespace ftpteste
