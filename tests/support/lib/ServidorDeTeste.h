#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A server process of a test that binds a free port itself and prints it on
// its first line. Killed when the test ends or on mata().
class ServidorDeTeste {
public:
    // `nome` names the server in the failure; `esperaMs` is how long its
    // first line may take.
    ServidorDeTeste(const QString &programa, const QStringList &args, const char *nome, int esperaMs,
                    const QString &pasta = {})
    {
        if (!pasta.isEmpty())
            m_proc.setWorkingDirectory(pasta);
        m_proc.start(programa, args);
        if (m_proc.waitForStarted(5000) && m_proc.waitForReadyRead(esperaMs))
            porta = m_proc.readLine().trimmed().toInt();
        if (porta == 0)
            ADD_FAILURE() << nome << " did not start: " << m_proc.readAllStandardError().toStdString();
    }
    ~ServidorDeTeste() { mata(); }
    ServidorDeTeste(const ServidorDeTeste &) = delete;
    ServidorDeTeste &operator=(const ServidorDeTeste &) = delete;

    void mata()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }

    int porta = 0;

private:
    QProcess m_proc;
};
