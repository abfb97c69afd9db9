// Applying a downloaded package and moving a former installation at exit.
#include "data/XRFuncoesDB.h"
#include "platform/AppPaths.h"
#include "platform/ExecutablePackage.h"
#include "platform/IniFile.h"
#include "platform/net/ZlibCodec.h"
#include "windows/principal/regras/AtualizacaoSaida.h"

#include "../e2e/test_atualizacao_pacotes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file compares
// equal to empty content.
QByteArray le(const QString &arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders, then truncates. If the open fails, ASSERT_TRUE returns from grava
// alone, marks the test failed and writes nothing.
void grava(const QString &arquivo, const QByteArray &conteudo)
{
    QDir().mkpath(QFileInfo(arquivo).absolutePath());
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(conteudo);
}

// Two small executables of this machine: the installed and the published one.
const QByteArray &programaVelho()
{
    // Read once and kept. Running /bin/true exits 0 and /bin/false exits non-zero, which is how
    // roda tells which program sits under a name.
    static const QByteArray b = le(QStringLiteral("/bin/true"));
    return b;
}
const QByteArray &programaNovo()
{
    static const QByteArray b = le(QStringLiteral("/bin/false"));
    return b;
}

// Reads and writes the little-endian fields of this machine's ELF files.
quint64 campo(const QByteArray &b, qsizetype em, int tamanho)
{
    // Copies tamanho bytes, at most 8, from offset em into the low bytes of a zeroed value. This
    // matches the field's value only on a little-endian host, and em + tamanho must lie inside b.
    quint64 v = 0;
    std::memcpy(&v, b.constData() + em, size_t(tamanho));
    return v;
}
// The inverse of campo: writes the low tamanho bytes of v at offset em.
void poe(QByteArray &b, qsizetype em, quint64 v, int tamanho) { std::memcpy(b.data() + em, &v, size_t(tamanho)); }

// Offset of the first loadable segment's program header that is (or is not) executable.
qsizetype segmento(const QByteArray &elf, bool executavel)
{
    // In an ELF64 header the program header table offset is the 8 bytes at 32 and the entry count
    // is the 2 bytes at 56. Each entry is 56 bytes long.
    const qsizetype inicio = qsizetype(campo(elf, 32, 8));
    for (quint64 i = 0; i < campo(elf, 56, 2); ++i) {
        const qsizetype ph = inicio + qsizetype(i) * 56;
        // Type 1 is a loadable segment, and bit 0 of the flags word at +4 marks it executable. The
        // first entry matching both is returned.
        if (campo(elf, ph, 4) == 1 && bool(campo(elf, ph + 4, 4) & 1) == executavel)
            return ph;
    }
    // When no entry matches, the test is marked failed and 0 comes back as the offset.
    ADD_FAILURE() << "no such segment";
    return 0;
}

// True only when the program runs and exits with status 0. QProcess::execute returns -2 or -1 when
// the program cannot start or crashes, and those count as false.
bool roda(const QString &programa) { return QProcess::execute(programa, {}) == 0; }

// Each test gets a fresh temporary root with a home, a Desktop and a program folder inside it. The
// executable there holds /bin/true with owner read, write and execute plus group read and execute.
class SaidaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // the log of a failed swap goes beside the "running" program
        apppaths::setExecutableDirOverride(raiz.path());
        // The swap checks tell the programs apart by content, so both must have been read and must
        // differ.
        ASSERT_FALSE(programaVelho().isEmpty());
        ASSERT_NE(programaVelho(), programaNovo());
        local.home = raiz.path() + QStringLiteral("/home");
        local.desktop = local.home + QStringLiteral("/Desktop");
        local.pasta = local.home + QStringLiteral("/ORVAN ZID");
        local.executavel = QStringLiteral("ORVAN ZID");
        // The running test binary is the reference program handed to verifyExecutablePackage.
        local.referencia = runningExecutable();
        grava(exe(), programaVelho());
        QFile::setPermissions(exe(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    }
    // Clears the override so later tests do not log into a removed folder.
    void TearDown() override { apppaths::setExecutableDirOverride(QString()); }
    // Reads this machine's log file from the overridden executable folder.
    QString log() const { return QString::fromUtf8(le(ArquivoLog(NomeMaquina()))); }
    QString exe() const { return local.pasta + '/' + local.executavel; }
    QString pacote() const { return local.pasta + '/' + kPacoteAtualizacao; }
    // A package is the program's bytes, zlib-deflated and stored under kPacoteAtualizacao in the
    // program folder.
    void publica(const QByteArray &programa) { grava(pacote(), zlibDeflate(programa)); }

    QTemporaryDir raiz;
    TLocalPrograma local;
};

TEST_F(SaidaTest, ADownloadedPackageReplacesTheExecutableKeepingItsModeAndTheOldOne)
{
    // The mode is taken before the swap and must survive it.
    const auto modo = QFileInfo(exe()).permissions();
    publica(programaNovo());
    // Either flag alone starts the swap: (false, true) here and (true, false) below. Afterwards
    // the package and ".new" are gone and ".old" holds the previous program.
    AplicaAtualizacaoSaida(false, true, local, {});
    EXPECT_EQ(le(exe()), programaNovo());
    EXPECT_EQ(QFileInfo(exe()).permissions(), modo);
    EXPECT_EQ(le(exe() + QStringLiteral(".old")), programaVelho());
    EXPECT_FALSE(QFile::exists(pacote()));
    EXPECT_FALSE(QFile::exists(exe() + QStringLiteral(".new")));

    // a second update replaces the ".old" of the first
    const QByteArray terceiro = programaVelho() + QByteArray("padding");
    publica(terceiro);
    AplicaAtualizacaoSaida(true, false, local, {});
    EXPECT_EQ(le(exe()), terceiro);
    EXPECT_EQ(le(exe() + QStringLiteral(".old")), programaNovo());
}

TEST_F(SaidaTest, NothingIsSwappedWithoutAFlagOrAPackage)
{
    publica(programaNovo());
    // With both flags false, the package stays where it is.
    AplicaAtualizacaoSaida(false, false, local, {});
    EXPECT_EQ(le(exe()), programaVelho());
    EXPECT_TRUE(QFile::exists(pacote())) << "a package is left alone without a flag";

    // With both flags set but no package, nothing changes and no ".old" appears.
    QFile::remove(pacote());
    AplicaAtualizacaoSaida(true, true, local, {});
    EXPECT_EQ(le(exe()), programaVelho());
    EXPECT_FALSE(QFile::exists(exe() + QStringLiteral(".old")));
}

TEST_F(SaidaTest, AnUnsoundPackageLeavesTheExecutableAsItWas)
{
    // The middle byte of the stream is XORed with 0x55, which changes the content but keeps the
    // length.
    QByteArray corrompido = zlibDeflate(programaNovo());
    corrompido[corrompido.size() / 2] = char(corrompido[corrompido.size() / 2] ^ 0x55);
    const QByteArray completo = zlibDeflate(programaNovo());
    const struct {
        const char *caso;
        QByteArray pacote;
    } casos[] = {
        {"truncated stream", completo.left(completo.size() - 10)},
        {"corrupted byte", corrompido},
        {"bytes after the stream", completo + "xx"},
        {"not an executable", zlibDeflate(QByteArray(4096, 'a'))},
        {"not zlib at all", programaNovo()},
        {"empty", QByteArray()},
        {"first half of a program", zlibDeflate(programaNovo().left(programaNovo().size() / 2))},
        {"program without its section table", zlibDeflate(programaNovo().left(programaNovo().size() - 64))},
    };
    // For each case the swap is tried with both flags. The executable must stay as it was with
    // neither ".old" nor ".new" left, and verifyExecutablePackage must reject the package with a
    // non-empty message.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        grava(pacote(), c.pacote);
        AplicaAtualizacaoSaida(true, true, local, {});
        EXPECT_EQ(le(exe()), programaVelho());
        EXPECT_FALSE(QFile::exists(exe() + QStringLiteral(".old")));
        EXPECT_FALSE(QFile::exists(exe() + QStringLiteral(".new")));
        QString erro;
        EXPECT_FALSE(verifyExecutablePackage(pacote(), local.referencia, &erro));
        EXPECT_FALSE(erro.isEmpty());
    }
    // One "Atualização não aplicada" line per refused package, eight in all.
    EXPECT_EQ(log().count(QStringLiteral("Atualização não aplicada")), int(std::size(casos)));
}

TEST_F(SaidaTest, AFailedRenameOfTheNewProgramLeavesTheOldOneRunnable)
{
    publica(programaNovo());
    SwapFileOps ops;
    // Every rename fails, while the other file operations keep their defaults.
    ops.rename = [](const QString &, const QString &) { return false; };
    AplicaAtualizacaoSaida(true, true, local, {}, ops);
    EXPECT_EQ(le(exe()), programaVelho());
    EXPECT_TRUE(roda(exe()));
    EXPECT_FALSE(QFile::exists(exe() + QStringLiteral(".new")));
    EXPECT_TRUE(QFile::exists(pacote())) << "the package stays for another try";
    EXPECT_TRUE(log().contains(QStringLiteral("Cannot rename"))) << log().toStdString();
}

TEST_F(SaidaTest, ASwapCutShortAtAnyStepLeavesARunnableProgramUnderTheName)
{
    // afterStep returning false at the named step stops the swap right there. Both named stops
    // must leave the old program under the name, and it must still run.
    for (const char *ultimo : {"new written", "old kept"}) {
        SCOPED_TRACE(ultimo);
        publica(programaNovo());
        SwapFileOps ops;
        // stopping dead, with no clean-up, is what a kill or a power loss does
        ops.afterStep = [ultimo](const char *passo) { return std::strcmp(passo, ultimo) != 0; };
        AplicaAtualizacaoSaida(true, true, local, {}, ops);
        EXPECT_EQ(le(exe()), programaVelho());
        EXPECT_TRUE(roda(exe()));
        // the next start takes the stray ".new" away
        EXPECT_TRUE(QFile::exists(exe() + QStringLiteral(".new")));
        // removeStaleFile returns true once it has removed the file.
        EXPECT_TRUE(removeStaleFile(exe() + QStringLiteral(".new")));
        EXPECT_FALSE(QFile::exists(exe() + QStringLiteral(".new")));
    }
    // and the swap done in full then works
    AplicaAtualizacaoSaida(true, true, local, {});
    EXPECT_EQ(le(exe()), programaNovo());
    // /bin/false exits non-zero, so a failed run shows that the new program is in place.
    EXPECT_FALSE(roda(exe())) << "the new program is the one that runs";
    EXPECT_EQ(le(exe() + QStringLiteral(".old")), programaVelho());
    EXPECT_TRUE(roda(exe() + QStringLiteral(".old")));
}

TEST_F(SaidaTest, APackageThatInflatesPastTheLimitIsRefusedWhileInflating)
{
    // the same program padded with 1 MiB of zeros is whole and accepted:
    // what refuses the 3 GiB one is its size
    QString erro;
    // programaComZeros pads the program with the given number of MiB of zeros. At 1 MiB the
    // package verifies.
    grava(pacote(), programaComZeros(programaNovo(), 1));
    EXPECT_TRUE(verifyExecutablePackage(pacote(), local.referencia, &erro)) << erro.toStdString();

    // 3072 MiB of zeros still compress to under 8 MiB (8 << 20 bytes). Only the inflated size,
    // past the 512 MiB named in the error, gets the package refused.
    const QByteArray bomba = programaComZeros(programaNovo(), 3072);
    EXPECT_LT(bomba.size(), 8 << 20);
    grava(pacote(), bomba);
    EXPECT_FALSE(verifyExecutablePackage(pacote(), local.referencia, &erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("512 MiB"))) << erro.toStdString();
    // The swap is refused as well, and neither ".new" nor ".old" is left behind.
    AplicaAtualizacaoSaida(true, true, local, {});
    EXPECT_EQ(le(exe()), programaVelho());
    EXPECT_FALSE(QFile::exists(exe() + QStringLiteral(".new")));
    EXPECT_FALSE(QFile::exists(exe() + QStringLiteral(".old")));
}

TEST_F(SaidaTest, PartialDownloadsGoAtExitUnlessStillBeingWritten)
{
    const QString parcial = pacote() + QStringLiteral(".part");
    grava(parcial, "cut short");
    // Even with neither flag set, a leftover ".part" is removed at exit.
    AplicaAtualizacaoSaida(false, false, local, {});
    EXPECT_FALSE(QFile::exists(parcial));

    grava(parcial, "being written");
    {
        // While the StaleFileLock on parcial is alive, removeStaleFile refuses and leaves the
        // file. Once the lock's scope ends, it removes it.
        const StaleFileLock escritor(parcial);
        EXPECT_FALSE(removeStaleFile(parcial));
        EXPECT_TRUE(QFile::exists(parcial));
    }
    EXPECT_TRUE(removeStaleFile(parcial));
    EXPECT_FALSE(QFile::exists(parcial));
}

TEST(PacoteExecutavel, OnlyAWholeProgramOfThisMachinePasses)
{
    const QByteArray bom = programaNovo();
    // The ELF identification at byte 0 and class 2 at byte 4 are checked first, because the
    // offsets used below are those of 64-bit programs.
    ASSERT_EQ(campo(bom, 0, 4), 0x464c457fu);
    ASSERT_EQ(bom[4], 2) << "the table below is for 64-bit programs";
    // These are the offsets of the first executable and first non-executable loadable program
    // headers, which the cases below edit.
    const qsizetype codigo = segmento(bom, true);
    const qsizetype dados = segmento(bom, false);
    const struct {
        const char *caso;
        std::function<void(QByteArray &)> muda;
        bool aceito;
    } casos[] = {
        {"unchanged", [](QByteArray &) {}, true},
        {"a relocatable object", [](QByteArray &b) { poe(b, 16, 1, 2); }, false},
        {"another machine", [](QByteArray &b) { poe(b, 18, campo(b, 18, 2) + 1, 2); }, false},
        {"header table past the end", [](QByteArray &b) { poe(b, 32, quint64(b.size()) - 100, 8); }, false},
        {"header table offset overflowing", [](QByteArray &b) { poe(b, 32, ~quint64(0) - 8, 8); }, false},
        {"section table past the end", [](QByteArray &b) { poe(b, 40, quint64(b.size()), 8); }, false},
        {"no loadable segment", [](QByteArray &b) {
             // Every loadable entry, type 1, is rewritten to type 4, so no loadable segment
             // remains. The table is taken to start at byte 64.
             for (quint64 i = 0; i < campo(b, 56, 2); ++i)
                 if (campo(b, 64 + qsizetype(i) * 56, 4) == 1)
                     poe(b, 64 + qsizetype(i) * 56, 4, 4);
         }, false},
        {"a segment past the end", [codigo](QByteArray &b) {
             // The code segment's file size at +32 and memory size at +40 are set to the file
             // length, so the segment ends past the file.
             poe(b, codigo + 32, quint64(b.size()), 8);
             poe(b, codigo + 40, quint64(b.size()), 8);
         }, false},
        {"entry point in data", [dados](QByteArray &b) { poe(b, 24, campo(b, dados + 16, 8), 8); }, false},
        {"entry point past its code", [codigo](QByteArray &b) {
             // The entry point is set to the code's address at +16 plus its file size at +32, the
             // first address after the code.
             poe(b, 24, campo(b, codigo + 16, 8) + campo(b, codigo + 32, 8), 8);
         }, false},
    };
    // One package path is overwritten for each case.
    QTemporaryDir pasta;
    const QString pacote = pasta.filePath(QStringLiteral("p"));
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        QByteArray elf = bom;
        c.muda(elf);
        grava(pacote, zlibDeflate(elf));
        QString erro;
        EXPECT_EQ(verifyExecutablePackage(pacote, runningExecutable(), &erro), c.aceito) << erro.toStdString();
    }
}

TEST(MudancaInstalacao, TheTargetFollowsTheFolderNameAndStaysInsideHome)
{
    // "ZIDirada" is matched ignoring case and replaced by "ORVAN ZID", keeping what follows it,
    // such as "2" or "-x". The target goes directly under home even from /opt or a deeper folder,
    // and any folders below it, such as "/bin", come along. An empty entry means no move.
    const struct {
        const char *pasta;
        const char *nova; // empty: no move
    } casos[] = {
        {"/h/u/a/ZIDirada2", "/h/u/ORVAN ZID2"},
        {"/h/u/zidirada", "/h/u/ORVAN ZID"},
        {"/h/u/apps/ZIDIRADA-x/bin", "/h/u/ORVAN ZID-x/bin"},
        {"/h/u/ORVAN ZID", ""},
        {"/opt/ZIDirada7", "/h/u/ORVAN ZID7"},
        {"/h/u/ZIDirada/../../..", ""},
        // the target would hold the source
        {"/h/u/ORVAN ZID/ZIDirada", ""},
    };
    for (const auto &c : casos) {
        TLocalPrograma l;
        l.pasta = QString::fromUtf8(c.pasta);
        l.home = QStringLiteral("/h/u");
        // MudancaInstalacao gives nothing when there is no move, which is compared here as an
        // empty string.
        const auto m = MudancaInstalacao(l);
        EXPECT_EQ(m ? m->pastaNova : QString(), QString::fromUtf8(c.nova)) << c.pasta;
    }
}

TEST(MudancaInstalacao, AFormerInstallationMovesWithItsFilesShortcutAndDatabasePath)
{
    QTemporaryDir raiz;
    QTemporaryDir logs;
    // Logs go to a folder of their own, outside the tree being moved.
    apppaths::setExecutableDirOverride(logs.path());
    TLocalPrograma l;
    l.home = raiz.path() + QStringLiteral("/home");
    l.desktop = l.home + QStringLiteral("/Desktop");
    l.pasta = l.home + QStringLiteral("/a/ZIDirada2");
    l.executavel = QStringLiteral("ZIDirada");
    l.referencia = runningExecutable();
    grava(l.pasta + QStringLiteral("/ZIDirada"), programaVelho());
    grava(l.pasta + QStringLiteral("/REPRESEN.FDB"), "db");
    // XR.ini names the database by a Windows-style path, which the move rewrites to the new
    // folder.
    grava(l.pasta + QStringLiteral("/XR.ini"), "[Banco]\r\nBase=C:\\ZIDirada2\\REPRESEN.FDB\r\n");
    grava(l.pasta + QStringLiteral("/Logs/x.log"), "log");
    grava(l.pasta + QStringLiteral("/preso.txt"), "cannot move");
    grava(l.pasta + '/' + kPacoteAtualizacao, zlibDeflate(programaNovo()));
    grava(l.desktop + QStringLiteral("/ZIDirada.desktop"), "[Desktop Entry]\n");

    // Counts the calls to the callback passed to AplicaAtualizacaoSaida.
    int fechou = 0;
    SwapFileOps ops;
    // Only preso.txt refuses to be renamed, so it has to be copied instead.
    ops.rename = [](const QString &de, const QString &para) {
        return !de.endsWith(QLatin1String("preso.txt")) && QFile::rename(de, para);
    };
    // The package is applied in the moved folder under the new name "ORVAN ZID", while the old
    // "ZIDirada" executable moves along unchanged.
    AplicaAtualizacaoSaida(false, true, l, [&fechou] { ++fechou; }, ops);

    const QString nova = l.home + QStringLiteral("/ORVAN ZID2");
    EXPECT_EQ(fechou, 1);
    EXPECT_EQ(le(nova + QStringLiteral("/ORVAN ZID")), programaNovo()) << "the package became the new program";
    EXPECT_EQ(le(nova + QStringLiteral("/ZIDirada")), programaVelho());
    EXPECT_EQ(le(nova + QStringLiteral("/REPRESEN.FDB")), "db");
    EXPECT_EQ(le(nova + QStringLiteral("/Logs/x.log")), "log");
    EXPECT_FALSE(QFile::exists(l.pasta + QStringLiteral("/REPRESEN.FDB")));
    EXPECT_EQ(le(nova + QStringLiteral("/preso.txt")), "cannot move");
    EXPECT_TRUE(QFile::exists(l.pasta + QStringLiteral("/preso.txt"))) << "a copied file stays behind";
    EXPECT_EQ(IniFile(nova + QStringLiteral("/XR.ini")).readString(QStringLiteral("Banco"), QStringLiteral("Base")),
              nova + QStringLiteral("/REPRESEN.FDB"));

    // The old shortcut is removed. The new one is named after the folder and carries a quoted Exec
    // path and a Path line.
    EXPECT_FALSE(QFile::exists(l.desktop + QStringLiteral("/ZIDirada.desktop")));
    const QString atalho = QString::fromUtf8(le(l.desktop + QStringLiteral("/ORVAN ZID2.desktop")));
    EXPECT_TRUE(atalho.contains(QStringLiteral("Exec=\"") + nova + QStringLiteral("/ORVAN ZID\"\n"))) << atalho.toStdString();
    EXPECT_TRUE(atalho.contains(QStringLiteral("Path=") + nova + '\n')) << atalho.toStdString();
    apppaths::setExecutableDirOverride(QString());
}

TEST(MudancaInstalacao, ShortcutEscapesWhatTheDesktopFormatReserves)
{
    // In the quoted Exec value, "$" and '"' get a backslash, and the desktop format's string
    // escaping doubles that backslash, so the file shows two backslashes before each.
    const QString t = QString::fromUtf8(AtalhoDesktop(QStringLiteral("ORVAN ZID"), QStringLiteral("/h/a$b\"c"),
                                                      QStringLiteral("ORVAN ZID")));
    EXPECT_TRUE(t.contains(QStringLiteral("Exec=\"/h/a\\\\$b\\\\\"c/ORVAN ZID\"\n"))) << t.toStdString();
}

} // namespace
