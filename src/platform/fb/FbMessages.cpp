/*
 * Maps an fb::Error to a user-facing sentence by testing, in a fixed order, the watchdog's flags
 * (server silence, unknown outcome), the engine codes and the I/O detail; the first case that
 * matches wins. The helpers name what failed: the file the engine reported, else the connection's
 * name, quoted and shown with native path separators. lostMessage is also the text userMessage
 * gives for a lost connection.
 */
#include "platform/fb/FbApi.h"

#include <firebird/Interface.h>

#include <QDir>

#include <cerrno>

namespace fb {
namespace {
// True as soon as one listed code is among the error's codes; an empty list gives false.
bool anyOf(const Error &e, std::initializer_list<intptr_t> codes)
{
    for (const intptr_t c : codes)
        if (e.hasCode(c))
            return true;
    return false;
}

QString quoted(const QString &s) { return QLatin1Char('"') + QDir::toNativeSeparators(s) + QLatin1Char('"'); }

// The database a failure concerns: the file the engine named, else the
// connection's own name.
QString databaseOf(const Error &e)
{
    if (!e.detail().ioFile.isEmpty())
        return quoted(e.detail().ioFile);
    return e.database().isEmpty() ? QStringLiteral("(sem nome)") : quoted(e.database());
}

// Rounds to the nearest whole second: 1499 ms gives "1", 1500 ms gives "2".
QString seconds(int ms) { return QString::number((ms + 500) / 1000); }
} // namespace

QString lostMessage(const QString &database)
{
    return QStringLiteral("A conexão com o banco de dados %1 foi perdida. "
                          "A operação foi cancelada e nada dela foi gravado; "
                          "a próxima operação conecta de novo.")
        .arg(database.isEmpty() ? QStringLiteral("(sem nome)") : quoted(database));
}

QString userMessage(const Error &e)
{
    const Error::Detail &d = e.detail();
    // a commit cut on its way may have been applied: saying nothing was
    // saved would have the user store it twice
    const QString incerto = QStringLiteral("Não se sabe se a operação foi gravada; "
                                           "confira os dados gravados antes de repeti-la.");
    // Checked first so a link the watchdog cut, or a call it cancelled after waiting, reports the
    // silence and its length rather than the generic lost or unreachable texts below.
    if (e.serverSilentMs() > 0 && (e.connectionLost() || e.hasCode(isc_cancelled))) {
        const QString calado = QStringLiteral("O servidor do banco de dados %1 não respondeu em %2 segundos. ")
                                   .arg(databaseOf(e), seconds(e.serverSilentMs()));
        if (e.outcomeUnknown())
            return calado + incerto;
        return calado + QStringLiteral("A operação foi cancelada e nada dela foi gravado.");
    }
    // Without a recorded silence, a commit that broke on its way still gets the uncertain ending
    // instead of lostMessage's claim that nothing was saved.
    if (e.outcomeUnknown() && e.connectionLost())
        return QStringLiteral("A conexão com o banco de dados %1 foi perdida durante a gravação. ").arg(databaseOf(e))
            + incerto;
    if (e.hasCode(isc_login))
        return QStringLiteral("O banco de dados %1 recusou o usuário ou a senha. "
                              "Confira \"usuario\" e \"senha\" no arquivo de configuração.")
            .arg(databaseOf(e));
    // Tested before the open and write cases, so a write that fails with ENOSPC reads as a full
    // disk, not as a write error.
    if (e.hasCode(isc_io_error) && (d.osError == ENOSPC || e.hasCode(isc_io_32bit_exceeded_err)))
        return QStringLiteral("Disco cheio: não há espaço para gravar no banco de dados %1. "
                              "A operação foi cancelada e nada dela foi gravado.")
            .arg(databaseOf(e));
    // Either the detail's operation or the engine's open code qualifies; only EACCES or EPERM
    // means permission, and any other errno, 0 included, reads as a missing file.
    if (e.hasCode(isc_io_error) && (d.ioOperation == QLatin1String("open") || e.hasCode(isc_io_open_err))) {
        if (d.osError == EACCES || d.osError == EPERM)
            return QStringLiteral("Sem permissão para abrir o arquivo do banco de dados %1.").arg(databaseOf(e));
        return QStringLiteral("Arquivo do banco de dados %1 não encontrado.").arg(databaseOf(e));
    }
    if (e.hasCode(isc_io_error) && (d.ioOperation == QLatin1String("write") || e.hasCode(isc_io_write_err)))
        return QStringLiteral("Erro ao gravar no arquivo do banco de dados %1. "
                              "A operação foi cancelada e nada dela foi gravado.")
            .arg(databaseOf(e));
    // After the I/O cases but before the network codes, so a link that broke mid-session reads as
    // lost rather than as a server never reached.
    if (e.connectionLost())
        return lostMessage(e.database());
    if (anyOf(e, {isc_network_error, isc_net_connect_err, isc_net_lookup_err, isc_connect_reject, isc_unavailable})) {
        // The host the engine named is preferred; without one the database name stands in.
        const QString onde = d.host.isEmpty() ? databaseOf(e) : quoted(d.host);
        return QStringLiteral("Não foi possível conectar ao servidor do banco de dados %1: "
                              "o servidor não está acessível ou não respondeu.")
            .arg(onde);
    }
    if (anyOf(e, {isc_lock_conflict, isc_deadlock, isc_update_conflict, isc_lock_timeout}))
        return QStringLiteral("Registro em uso por outro usuário do banco de dados %1. "
                              "A operação foi cancelada; tente de novo em instantes.")
            .arg(databaseOf(e));
    return QString();
}

} // namespace fb
