#pragma once
// Runs this test program again, in a process whose library path finds only a
// broken copy of one shared library, for the tests a filter names: what the
// program opens on first use must fail there, and only there.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

struct SaidaSemBiblioteca {
    int codigo = -1;
    QString saida;
};

// True in the process RodaSemBiblioteca started.
inline bool NoProcessoSemBiblioteca() { return qEnvironmentVariableIsSet("XR_TESTE_SEM_BIBLIOTECA"); }

inline SaidaSemBiblioteca RodaSemBiblioteca(const QString &biblioteca, const QString &filtro)
{
    SaidaSemBiblioteca r;
    QTemporaryDir dir;
    QFile falsa(dir.filePath(biblioteca));
    if (!dir.isValid() || !falsa.open(QIODevice::WriteOnly))
        return r;
    falsa.write("not a library");
    falsa.close();
    QProcess filho;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), dir.path());
    env.insert(QStringLiteral("XR_TESTE_SEM_BIBLIOTECA"), QStringLiteral("1"));
    filho.setProcessEnvironment(env);
    filho.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(), {QStringLiteral("--gtest_filter=") + filtro});
    if (!filho.waitForFinished(60000))
        return r;
    r.codigo = filho.exitStatus() == QProcess::NormalExit ? filho.exitCode() : -1;
    r.saida = QString::fromUtf8(filho.readAllStandardOutput()) + QString::fromUtf8(filho.readAllStandardError());
    return r;
}
