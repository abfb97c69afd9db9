/*
 * Carries out the program's exit steps on disk. LocalProgramaAtual gathers the running copy's
 * folder, executable name, home and desktop. AplicaAtualizacaoSaida always drops a leftover
 * partial download. Only when an update was asked for or downloaded does it swap in a packaged
 * executable and, for a former-product folder that MudancaInstalacao accepts, move that folder
 * under home with MovePasta. That move also writes a new desktop entry and points the ini's
 * database path at the moved copy. The package is applied before the move, so the new executable
 * travels with the rest, and every failure only goes to the log.
 */
#include "windows/principal/regras/AtualizacaoSaida.h"

#include "data/XRFuncoesDB.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

const QString kPacoteAtualizacao = QStringLiteral("ORVAN ZID.zipVO");

namespace {

const QString kNomePrograma = QStringLiteral("ORVAN ZID");

// The path is made absolute and cleaned so that paths can be compared as plain text; cleanPath
// works on the text alone and follows no symbolic link.
QString limpa(const QString &caminho) { return QDir::cleanPath(QFileInfo(caminho).absoluteFilePath()); }

// The added '/' keeps out a sibling with a longer name: "/home/ab" is not inside "/home/a".
bool dentroDe(const QString &caminho, const QString &pasta)
{
    return caminho == pasta || caminho.startsWith(pasta + '/');
}

// Each line is logged with the machine name and local IP; any exception from the log itself is
// swallowed.
void registra(const QString &texto)
{
    try {
        GravaLogArquivo(NomeMaquina(), IPLocal(), QString(), texto);
    } catch (...) {
        // the program is ending: nowhere else to tell
    }
}

// A value of a desktop entry's Exec key: quoted, with the characters the
// format reserves escaped, then escaped again as a string value.
QString argumentoExec(const QString &caminho)
{
    // For a path holding one double quote, the loop puts one backslash before it and the wrapping
    // adds quotes at both ends. The final replace then doubles that backslash, which a
    // desktop-entry reader first turns back into one and then, as Exec quoting, into the quote.
    QString q;
    for (const QChar c : caminho) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            q += '\\';
        q += c;
    }
    q = '"' + q + '"';
    return q.replace('\\', QStringLiteral("\\\\"));
}

QString valorDesktop(QString v)
{
    // Backslashes are doubled first. Done after the newline replace, the backslash of each
    // inserted \n would be doubled too.
    return v.replace('\\', QStringLiteral("\\\\")).replace('\n', QStringLiteral("\\n"));
}

} // namespace

TLocalPrograma LocalProgramaAtual()
{
    TLocalPrograma l;
    l.pasta = QDir::cleanPath(apppaths::executableDir());
    l.executavel = QFileInfo(apppaths::executablePath()).fileName();
    l.home = QDir::homePath();
    l.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    l.referencia = runningExecutable();
    return l;
}

std::optional<TMudancaInstalacao> MudancaInstalacao(const TLocalPrograma &local)
{
    const QString pasta = limpa(local.pasta);
    // Upper-casing makes the search ignore letter case. indexOf takes the first match anywhere in
    // the path, so the text after it may hold further folder names and slashes.
    const qsizetype pos = pasta.toUpper().indexOf(QLatin1String("ZIDIRADA"));
    if (pos < 0 || local.home.isEmpty())
        return std::nullopt;
    TMudancaInstalacao m;
    // "ZIDIRADA" has 8 letters. For a folder ending in "ZIDirada 2", the suffix is " 2" and the
    // new folder is "ORVAN ZID 2" under home.
    m.sufixo = pasta.mid(pos + 8);
    const QString home = limpa(local.home);
    // cleanPath resolves any ".." the suffix carries before the checks below compare the result
    // with home.
    m.pastaNova = QDir::cleanPath(home + '/' + kNomePrograma + m.sufixo);
    // the suffix comes from a folder name: it must not lead out of home,
    // and neither folder may hold the other
    if (!dentroDe(m.pastaNova, home) || m.pastaNova == home || dentroDe(m.pastaNova, pasta)
        || dentroDe(pasta, m.pastaNova))
        return std::nullopt;
    return m;
}

void MovePasta(const QString &origem, const QString &destino, const SwapFileOps &ops)
{
    // The destination tree is created level by level as the recursion goes; emptied source folders
    // are left in place.
    QDir().mkpath(destino);
    const QFileInfoList itens = QDir(origem).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &item : itens) {
        const QString alvo = destino + '/' + item.fileName();
        // A symbolic link to a folder is moved as a link, not followed.
        if (item.isDir() && !item.isSymLink()) {
            MovePasta(item.absoluteFilePath(), alvo, ops);
            continue;
        }
        // QFile::rename refuses an existing target, so the target is removed first. QFile::exists
        // follows links, and the isSymLink test catches a link whose target is gone.
        if (QFile::exists(alvo) || QFileInfo(alvo).isSymLink())
            QFile::remove(alvo);
        // When ops.rename is set, it takes the place of QFile::rename.
        const bool movido = ops.rename ? ops.rename(item.absoluteFilePath(), alvo)
                                       : QFile::rename(item.absoluteFilePath(), alvo);
        if (movido)
            continue;
        // When a rename fails, the copy leaves the file in both folders; only a failed copy is
        // logged.
        if (!QFile::copy(item.absoluteFilePath(), alvo))
            registra(QStringLiteral("Não foi possível mover %1 para %2").arg(item.absoluteFilePath(), alvo));
    }
}

QByteArray AtalhoDesktop(const QString &nome, const QString &pasta, const QString &executavel)
{
    QString t = QStringLiteral("[Desktop Entry]\nType=Application\n");
    t += QStringLiteral("Name=") + valorDesktop(nome) + '\n';
    // Exec gets the quoted form, while Name and Path get the plainly escaped value; the text is
    // returned as UTF-8.
    t += QStringLiteral("Exec=") + argumentoExec(pasta + '/' + executavel) + '\n';
    t += QStringLiteral("Path=") + valorDesktop(pasta) + '\n';
    t += QStringLiteral("Terminal=false\n");
    return t.toUtf8();
}

namespace {

void AplicaPacote(const TLocalPrograma &local, const QString &nome, const SwapFileOps &ops)
{
    const QString pacote = local.pasta + '/' + kPacoteAtualizacao;
    // With no package in the program folder there is nothing to apply and nothing is logged.
    if (!QFileInfo(pacote).isFile())
        return;
    QString erro;
    if (!replaceExecutable(local.pasta + '/' + nome, pacote, local.referencia, &erro, ops))
        registra(QStringLiteral("Atualização não aplicada: ") + erro);
}

void MoveInstalacao(const TLocalPrograma &local, const TMudancaInstalacao &m, const std::function<void()> &fechaBanco,
                    const SwapFileOps &ops)
{
    // If the new folder cannot be made, the database stays open and nothing moves.
    if (!QDir().mkpath(m.pastaNova)) {
        registra(QStringLiteral("Não foi possível criar ") + m.pastaNova);
        return;
    }
    // The database is closed before the move, so its file moves while no connection holds it.
    if (fechaBanco)
        fechaBanco();
    MovePasta(limpa(local.pasta), m.pastaNova, ops);

    const QString home = limpa(local.home);
    const QString desktop = local.desktop.isEmpty() ? QString() : limpa(local.desktop);
    // The desktop entry is handled only when the desktop folder lies inside home; an unknown
    // (empty) desktop skips it.
    if (!desktop.isEmpty() && dentroDe(desktop, home)) {
        QFile::remove(desktop + QStringLiteral("/ZIDirada.desktop"));
        QString sufixo = m.sufixo;
        // The suffix may hold '/' (see MudancaInstalacao). In the file name each '/' becomes '-',
        // while the entry's Name keeps the slashes.
        sufixo.replace('/', '-');
        QDir().mkpath(desktop);
        // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
        // write leaves no half-written entry.
        QSaveFile atalho(desktop + '/' + kNomePrograma + sufixo + QStringLiteral(".desktop"));
        if (atalho.open(QIODevice::WriteOnly)) {
            atalho.write(AtalhoDesktop(kNomePrograma + m.sufixo, m.pastaNova, kNomePrograma));
            atalho.setPermissions(atalho.permissions() | QFileDevice::ExeOwner);
            if (!atalho.commit())
                registra(QStringLiteral("Não foi possível criar o atalho ") + atalho.fileName());
        }
    }
    try {
        // The moved copy's ini now names the database inside the new folder.
        IniFile(m.pastaNova + QStringLiteral("/XR.ini"))
            .writeString(QStringLiteral("Banco"), QStringLiteral("Base"), m.pastaNova + QStringLiteral("/REPRESEN.FDB"));
    } catch (const std::exception &e) {
        registra(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

void AplicaAtualizacaoSaida(bool atualizar, bool baixou, const TLocalPrograma &local,
                            const std::function<void()> &fechaBanco, const SwapFileOps &ops)
{
    // a download cut short in this run leaves nothing behind
    removeStaleFile(local.pasta + '/' + kPacoteAtualizacao + QStringLiteral(".part"));
    // With neither flag set, the run only drops the partial download.
    if (!atualizar && !baixou)
        return;
    const auto mudanca = MudancaInstalacao(local);
    // a former installation's program has another name: the new one takes ours
    AplicaPacote(local, mudanca ? kNomePrograma : local.executavel, ops);
    // The move comes after the package, so the replaced executable goes along with the folder.
    if (mudanca)
        MoveInstalacao(local, *mudanca, fechaBanco, ops);
}
