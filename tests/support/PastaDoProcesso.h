#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A temporary folder of this test process, set as TMPDIR for it and for the
// programs it starts, and removed with everything in it when the process
// ends: what the program writes to "the temp folder" (reports to print or
// mail) stays inside the test.
class PastaDoProcesso {
public:
    PastaDoProcesso()
        : m_pasta(QDir::temp().filePath(QStringLiteral("xr-teste-XXXXXX")))
    {
        if (m_pasta.isValid())
            qputenv("TMPDIR", QFile::encodeName(m_pasta.path()));
    }

private:
    QTemporaryDir m_pasta;
};
