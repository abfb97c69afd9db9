/*
 * Writes trace lines to a log file per machine and per day, and supplies the machine name, local
 * IPv4 address and zero-padded numbers used around them. A caller may register a provider of the
 * active form's name. GravaLogArquivo copies that provider under the mutex, calls it outside the
 * lock, builds a pipe-separated line, then locks again to append the line to the file. A failure
 * to open or write the file throws EInOutError.
 */
#include "data/XRFuncoesDB.h"

#include "platform/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSysInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {
// Guards both the form provider and the file appends, so lines written from several threads never
// interleave.
QMutex g_logMutex;
std::function<QString()> g_formAtivo;

QString pastaLog()
{
    const QString base = apppaths::executableDir();
    const QString logs = base + QStringLiteral("Logs/");
    // When the Logs folder cannot be made, logs go straight into the executable's folder.
    if (QDir().mkpath(logs))
        return logs;
    return base;
}
} // namespace

void DefineProvedorFormAtivo(std::function<QString()> provedor)
{
    QMutexLocker lock(&g_logMutex);
    g_formAtivo = std::move(provedor);
}

QString ArquivoLog(const QString &sNmMaquina)
{
    // The date is read at every write, so a line written after midnight starts the next day's
    // file.
    const QString data = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString prefixo = sNmMaquina.isEmpty() ? QStringLiteral("MaqDesconhecida") : sNmMaquina;
    const QString nome = prefixo + '-' + data + QStringLiteral(".log");
    return pastaLog() + nome;
}

QString MontaLinhaLog(const QString &sNrIP, const QString &sNmForm, const QString &sUsuario,
                      const QDateTime &quando, const QString &sMensagem)
{
    QString msg = sMensagem;
    msg.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    // engine messages break lines with LF alone; one failure stays one line
    msg.replace('\n', ' ');
    msg.replace('\r', ' ');
    // A pipe inside the message would split a field of the line, so it is swapped for another
    // character.
    msg.replace('|', QChar(0x00DF));
    msg = msg.trimmed();
    return '|' + sNrIP + '|' + sNmForm + '|' + sUsuario + '|'
        + quando.toString(QStringLiteral("dd/MM/yy HH:mm:ss")) + '|' + msg + '|';
}

void GravaLogArquivo(const QString &sNmMaquina, const QString &sNrIP, const QString &sUsuario,
                     const QString &sMensagem)
{
    std::function<QString()> provedor;
    {
        QMutexLocker lock(&g_logMutex);
        provedor = g_formAtivo;
    }
    const QString form = provedor ? provedor() : QString();
    const QString linha = MontaLinhaLog(sNrIP, form, sUsuario, QDateTime::currentDateTime(), sMensagem);

    QMutexLocker lock(&g_logMutex);
    const QString caminho = ArquivoLog(sNmMaquina);
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EInOutError(QStringLiteral("I/O error writing %1: %2").arg(caminho, f.errorString()));
    // a text file on this system is UTF-8: an editor reads the accents as written
    QByteArray bytes = linha.toUtf8();
    bytes += "\r\n";
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw EInOutError(QStringLiteral("I/O error writing %1: %2").arg(caminho, f.errorString()));
}

QString NomeMaquina()
{
    // The name is cut to its first 15 characters.
    return QSysInfo::machineHostName().left(15);
}

QString IPLocal()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return QStringLiteral("127.0.0.1");
    QString found;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        // Takes the first non-loopback IPv4 address; with none, or when getifaddrs fails, the
        // answer is 127.0.0.1.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        if (a->ifa_flags & IFF_LOOPBACK)
            continue;
        char buf[INET_ADDRSTRLEN] = {};
        const auto *sin = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) {
            found = QString::fromLatin1(buf);
            break;
        }
    }
    freeifaddrs(list);
    return found.isEmpty() ? QStringLiteral("127.0.0.1") : found;
}

QString PreencheZeros(int iNumero, int iTamanho)
{
    QString s = QString::number(iNumero).trimmed();
    // For example, PreencheZeros(42, 5) gives "00042"; a number already longer than iTamanho is
    // never cut.
    while (s.size() < iTamanho)
        s.prepend('0');
    return s;
}
