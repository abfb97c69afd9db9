/*
 * Exercises the data module TDMRepres against a scratch install. Each test first writes a settings
 * file (XR.ini or Quintel.ini) and usually a CONFIG row. It then builds the module with hook
 * callbacks and checks the connection, the queries' SQL, the dialogs recorded and the files left
 * behind. The hooks from ganchosQueRegistram log which start-up steps ran, so both their order and
 * their absence can be asserted. ScratchInstall and ScopedDialogRecorder are fixture members, so
 * each test gets a fresh directory and an empty dialog log. The module is built only after its
 * files are in place, because constructing it reads them and connects at once.
 */
#include "TestDb.h"

#include "data/untDMRepres.h"
#include "platform/fb/FbApi.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Smallest working settings: a [Banco] section naming the database file, with CRLF line ends like
// every ini these tests write; some tests append further keys to it.
const QByteArray kIniBasico = "[Banco]\r\nBase=REPRESEN.FDB\r\n";

// Gives CONFIG one row and commits it. A database whose CONFIG is empty sends the module through
// its first-run hook instead, as EmptyConfigShowsFirstRunBeforeTheUpgrade shows.
void insereConfig(const ScratchInstall &inst)
{
    auto db = inst.connect();
    execSql(*db, "INSERT INTO CONFIG (CODREP, NMUSUARIO, DSSENHA) VALUES ('001', 'ANA', 'X')");
    // Committed so that the module's own connection, made later, sees the row.
    db->Transaction()->Commit();
}

// Ordered log of the hook calls one module made, compared whole with QStringList literals.
struct Registro {
    QStringList eventos;
};

// Hooks that only record their call. PosInstalacao answers salvaConfig; with false the module
// skips the upgrade and leaves XRQSenha without SQL. The lambdas hold r by reference, so the
// Registro must outlive the module.
TDMRepresGanchos ganchosQueRegistram(Registro &r, bool salvaConfig = true)
{
    TDMRepresGanchos g;
    g.PosInstalacao = [&r, salvaConfig](TDMRepres &) {
        r.eventos << "posinstalacao";
        return salvaConfig;
    };
    g.AtualizaBase = [&r](TDMRepres &) { r.eventos << "atualizabase"; };
    return g;
}

class DMRepresTest : public ::testing::Test {
protected:
    ScratchInstall inst;
    ScopedDialogRecorder rec;
};

TEST_F(DMRepresTest, StartsConnectedAndGivesStandingQueriesTheirSql)
{
    insereConfig(inst);
    inst.writeFile("XR.ini", kIniBasico);
    Registro r;
    TDMRepres dm(ganchosQueRegistram(r));
    // The constructor publishes the module in the global DMRepres.
    EXPECT_EQ(DMRepres, &dm);
    EXPECT_TRUE(dm.XRDtRepres->Connected());
    // With CONFIG already holding a row, only the upgrade hook runs and the first-run hook does
    // not.
    EXPECT_EQ(r.eventos, QStringList{"atualizabase"});
    EXPECT_TRUE(dm.XRQSenha->SQL().Text().contains(":USUARIO"));
    EXPECT_TRUE(dm.XRQConfigPed->SQL().Text().contains("FROM CONFIG"));
    EXPECT_TRUE(rec->texts().isEmpty());
}

// The attach made early, while the login window is built, is the module's
// own connection, not one more attach; unless the settings it was made
// from changed before the module read them.
TEST_F(DMRepresTest, TheEarlyAttachIsTheModulesConnectionOnlyWhileTheIniIsTheSame)
{
    // Committed before the probe attaches, so every case's module start finds CONFIG filled.
    insereConfig(inst);
    struct Caso {
        const char *nome;
        QByteArray iniDepois; // written once the early attach is made; empty: unchanged
        bool tomada;
    };
    const Caso casos[] = {
        {"same settings", {}, true},
        {"another user since", "[Banco]\r\nBase=REPRESEN.FDB\r\nusuario=SYSDBA\r\n", false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        inst.writeFile("XR.ini", kIniBasico);
        // An extra attach used only to watch MON$ATTACHMENTS from outside the module.
        auto sonda = inst.connect();
        // Smallest id of any user attach other than the probe's own; null until the early attach
        // appears.
        const QString outras = QStringLiteral("SELECT MIN(MON$ATTACHMENT_ID) FROM MON$ATTACHMENTS "
                                              "WHERE MON$SYSTEM_FLAG = 0 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        // The loop below polls for the early attach, because it may not exist yet when this call
        // returns.
        TDMRepres::IniciaAquecimentoBanco(apppaths::executableDir());
        QVariant cedo;
        QElapsedTimer t;
        t.start();
        // Polls every 5 ms for up to 20 seconds; the commit in each turn is needed for a new
        // reading.
        while ((cedo = scalar(*sonda, outras)).isNull() && t.elapsed() < 20000) {
            sonda->Transaction()->Commit(); // a new look at the monitoring tables
            QThread::msleep(5);
        }
        ASSERT_FALSE(cedo.isNull()) << "the early attach was never made";
        sonda->Transaction()->Commit();
        // Rewriting the ini after the early attach is made is what makes the module refuse to take
        // that attach over.
        if (!c.iniDepois.isEmpty())
            inst.writeFile("XR.ini", c.iniDepois);

        TDMRepres dm(TDMRepresGanchos{});
        ASSERT_TRUE(dm.XRDtRepres->Connected());
        // The module's own attach id. It equals the early one only when the early attach was taken
        // over.
        const QVariant propria = scalar(*dm.XRDtRepres, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        EXPECT_EQ(propria.toLongLong() == cedo.toLongLong(), c.tomada) << propria.toLongLong() << " " << cedo.toLongLong();
        // either way the early attach is gone once the module is connected
        EXPECT_EQ(scalar(*sonda, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0").toInt(), 2);
        EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" | ").toStdString();
        // Ends the module's open transaction before the module is destroyed and the next case
        // starts.
        dm.XRDtRepres->Transaction()->Commit();
    }
}

// Only a settings file holding the day the main window last opened marks
// an install in use.
TEST_F(DMRepresTest, AnInstallIsInUseOnceItsIniHoldsTheDayOfItsLastStart)
{
    // Three states are checked: no file, a file without Data, and a file with a Data value. Only
    // the last counts as in use.
    EXPECT_FALSE(TDMRepres::InstalacaoEmUso(apppaths::executableDir())) << "no settings file";
    inst.writeFile("XR.ini", kIniBasico);
    EXPECT_FALSE(TDMRepres::InstalacaoEmUso(apppaths::executableDir())) << "never started";
    inst.writeFile("XR.ini", kIniBasico + "Data=11/12/2026\r\n");
    EXPECT_TRUE(TDMRepres::InstalacaoEmUso(apppaths::executableDir()));
}

TEST_F(DMRepresTest, OnlyQuintelIniIsUsedWhenBothExist)
{
    insereConfig(inst);
    // XR.ini points to a file that does not exist, so a working connection proves that Quintel.ini
    // was the one read.
    inst.writeFile("Quintel.ini", "[Banco]\r\nBase=REPRESEN.FDB\r\nGrade=S\r\n");
    inst.writeFile("XR.ini", "[Banco]\r\nBase=NAO_EXISTE.FDB\r\n");
    const QByteArray xrAntes = inst.readFile("XR.ini");
    {
        TDMRepres dm(TDMRepresGanchos{});
        EXPECT_TRUE(dm.XRDtRepres->Connected());
        EXPECT_EQ(dm.sTpGrade, "S");
        // Set on the module and found in Quintel.ini after the scope ends, so the settings are
        // written back when the module is destroyed; CargaCliente appears with N though the file
        // never held it.
        dm.sIdOrdemPedidos = "3";
    }
    IniFile quintel(inst.path("Quintel.ini"));
    EXPECT_EQ(quintel.readString("Banco", "OrdemPedido"), "3");
    EXPECT_EQ(quintel.readString("Banco", "Grade"), "S");
    EXPECT_EQ(quintel.readString("Banco", "CargaCliente"), "N");
    // XR.ini stays byte for byte as it was.
    EXPECT_EQ(inst.readFile("XR.ini"), xrAntes);
}

TEST_F(DMRepresTest, EmptyBaseIsWrittenAndOpenedBesideTheExecutable)
{
    insereConfig(inst);
    // An empty Base is filled with REPRESEN.FDB in the ini, and that relative name is opened
    // beside the executable.
    inst.writeFile("XR.ini", "[Banco]\r\nBase=\r\n");
    TDMRepres dm(TDMRepresGanchos{});
    EXPECT_EQ(IniFile(inst.path("XR.ini")).readString("Banco", "Base"), "REPRESEN.FDB");
    EXPECT_TRUE(dm.XRDtRepres->Connected());
    EXPECT_EQ(dm.XRDtRepres->Database, "REPRESEN.FDB");
}

TEST_F(DMRepresTest, ServerValuesAreSplitAsConfigured)
{
    struct Caso {
        const char *servidor;
        const char *host;
        const char *database;
        const char *databaseName;
    };
    // nothing listens on 127.0.0.1, so each connect fails quickly
    const Caso casos[] = {
        {"127.0.0.1:", "127.0.0.1", "REPRESEN.FDB", "127.0.0.1:REPRESEN.FDB"},
        {"127.0.0.1::", "127.0.0.1", ":REPRESEN.FDB", "127.0.0.1::REPRESEN.FDB"},
        {"127.0.0.1", "127.0.0.1", "REPRESEN.FDB", "127.0.0.1:REPRESEN.FDB"},
    };
    for (const Caso &c : casos) {
        inst.writeFile("XR.ini", "[Banco]\r\nBase=REPRESEN.FDB\r\nServidor=" + QByteArray(c.servidor) + "\r\n");
        rec->clear();
        TDMRepres dm(TDMRepresGanchos{});
        EXPECT_FALSE(dm.XRDtRepres->Connected()) << c.servidor;
        EXPECT_EQ(dm.XRDtRepres->HostName, c.host) << c.servidor;
        EXPECT_EQ(dm.XRDtRepres->Database, c.database) << c.servidor;
        EXPECT_EQ(dm.XRDtRepres->DatabaseName(), c.databaseName) << c.servidor;
        // When a host is given, the first parameter names it as Server=host.
        EXPECT_EQ(dm.XRDtRepres->Params().value(0), QString("Server=") + c.host);
        // Each failed connect shows exactly one dialog, and its text is not empty.
        ASSERT_EQ(rec->texts().size(), 1) << c.servidor;
        EXPECT_FALSE(rec->texts()[0].isEmpty());
    }
}

TEST_F(DMRepresTest, BlankServerMeansLocalFile)
{
    insereConfig(inst);
    // A Servidor of spaces only counts as no server. The absolute Base is opened as a local file,
    // and Params hold only the database and the page size.
    inst.writeFile("XR.ini", "[Banco]\r\nBase=" + inst.dbPath().toUtf8() + "\r\nServidor=   \r\n");
    TDMRepres dm(TDMRepresGanchos{});
    EXPECT_TRUE(dm.XRDtRepres->Connected());
    EXPECT_TRUE(dm.XRDtRepres->HostName.isEmpty());
    EXPECT_EQ(dm.XRDtRepres->Params(), (QStringList{"Database=" + inst.dbPath(), "PageSize=4096"}));
}

TEST_F(DMRepresTest, DriverChoice)
{
    // The match ignores case, a second argument does not change the answer in these cases, and an
    // empty name means Firebird.
    EXPECT_EQ(TDMRepres::TipoDriver("ORACLE", ""), "Ora");
    EXPECT_EQ(TDMRepres::TipoDriver("oracle", "11"), "Ora");
    EXPECT_EQ(TDMRepres::TipoDriver("Oracle", ""), "Ora");
    EXPECT_EQ(TDMRepres::TipoDriver("FIREBIRD", ""), "FB");
    EXPECT_EQ(TDMRepres::TipoDriver("", ""), "FB");
    EXPECT_EQ(TDMRepres::TipoDriver("postgres", ""), "PG");

    // Oracle in mixed case still gets the Ora driver, but the start is refused with one dialog,
    // and no hook runs because nothing connected.
    inst.writeFile("XR.ini", "[Banco]\r\nBase=REPRESEN.FDB\r\nBanco=oRaClE\r\n");
    Registro r;
    TDMRepres dm(ganchosQueRegistram(r));
    EXPECT_EQ(dm.XRDtRepres->DriverName, "Ora");
    EXPECT_FALSE(dm.XRDtRepres->Connected());
    ASSERT_EQ(rec->texts().size(), 1);
    EXPECT_TRUE(rec->texts()[0].contains("não suportado")) << rec->texts()[0].toStdString();
    EXPECT_TRUE(r.eventos.isEmpty());
}

TEST_F(DMRepresTest, EmptyConfigShowsFirstRunBeforeTheUpgrade)
{
    // Without insereConfig CONFIG is empty, so the first-run hook fires before the upgrade.
    inst.writeFile("XR.ini", kIniBasico);
    Registro r;
    {
        // The inner scope destroys this module before the second one is built.
        TDMRepres dm(ganchosQueRegistram(r, true));
        EXPECT_FALSE(dm.XRQSenha->SQL().Text().isEmpty());
    }
    EXPECT_EQ(r.eventos, (QStringList{"posinstalacao", "atualizabase"}));

    Registro semSalvar;
    // When the first-run hook answers false, the upgrade is skipped and the standing queries get
    // no SQL.
    TDMRepres dm(ganchosQueRegistram(semSalvar, false));
    EXPECT_EQ(semSalvar.eventos, QStringList{"posinstalacao"});
    EXPECT_TRUE(dm.XRQSenha->SQL().Text().isEmpty());
}

TEST_F(DMRepresTest, BackEndIsProbedOncePerRun)
{
    insereConfig(inst);
    inst.writeFile("XR.ini", kIniBasico);
    int chamadas = 0;
    TDMRepresGanchos g;
    // bConexaoRest asks the hook once per module and keeps the answer; each module below asks on
    // its own.
    g.RetornaConexaoRest = [&chamadas] {
        ++chamadas;
        return true;
    };
    TDMRepres dm(g);
    EXPECT_TRUE(dm.bConexaoRest());
    EXPECT_TRUE(dm.bConexaoRest());
    EXPECT_EQ(chamadas, 1);

    int falhas = 0;
    TDMRepresGanchos h;
    // A hook that throws is asked once, and its failure is kept as false for later calls.
    h.RetornaConexaoRest = [&falhas]() -> bool {
        ++falhas;
        throw std::runtime_error("servidor fora do ar");
    };
    TDMRepres outro(h);
    EXPECT_FALSE(outro.bConexaoRest());
    EXPECT_FALSE(outro.bConexaoRest());
    EXPECT_EQ(falhas, 1);
}

TEST_F(DMRepresTest, BadInstallationsGetAClearMessageAndLoseNothing)
{
    struct Caso {
        const char *nome;
        std::function<void(ScratchInstall &)> prepara;
        const char *trecho;
    };
    // Three cases: no ini at all, an ini whose database is missing, and 8192 bytes of 'x' in place
    // of the database.
    const Caso casos[] = {
        {"sem ini", [](ScratchInstall &) {}, "Arquivo de configuração de banco (.INI) não encontrado!"},
        {"sem banco",
         [](ScratchInstall &i) {
             QFile::remove(i.dbPath());
             i.writeFile("XR.ini", kIniBasico);
         },
         "REPRESEN.FDB"},
        {"banco corrompido",
         [](ScratchInstall &i) {
             QFile::remove(i.dbPath());
             i.writeFile("REPRESEN.FDB", QByteArray(8192, 'x'));
             i.writeFile("XR.ini", kIniBasico);
         },
         "REPRESEN.FDB"},
    };
    for (const Caso &c : casos) {
        // A fresh install per case, because the cases delete or overwrite the database.
        ScratchInstall local;
        c.prepara(local);
        // Snapshot taken before the start, to prove that a failing start writes nothing to the
        // database file.
        const QByteArray antes = local.readFile("REPRESEN.FDB");
        // A recorder per iteration, so each case counts only its own dialog.
        ScopedDialogRecorder r;
        Registro reg;
        TDMRepres dm(ganchosQueRegistram(reg));
        EXPECT_FALSE(dm.XRDtRepres->Connected()) << c.nome;
        ASSERT_EQ(r->texts().size(), 1) << c.nome;
        EXPECT_TRUE(r->texts()[0].contains(QString::fromUtf8(c.trecho))) << c.nome << ": " << r->texts()[0].toStdString();
        EXPECT_TRUE(reg.eventos.isEmpty()) << c.nome;
        EXPECT_EQ(local.readFile("REPRESEN.FDB"), antes) << c.nome;
    }
}

// A settings file that is there but cannot be read stops the start with a
// message naming it: no database is opened, upgraded or written, and the
// file is not rewritten.
TEST_F(DMRepresTest, UnreadableIniRefusesToStartAndOpensNoDatabase)
{
    struct Caso {
        const char *nome;
        std::function<void(ScratchInstall &)> prepara;
    };
    // A directory under the ini's name, and, when not running as root, a file with owner write but
    // no read permission.
    std::vector<Caso> casos = {
        {"pasta no lugar do arquivo", [](ScratchInstall &i) { QDir(i.dir()).mkdir("XR.ini"); }},
    };
    if (::geteuid() != 0) // permissions do not stop the super-user
        casos.push_back({"sem permissão de leitura", [](ScratchInstall &i) {
                             i.writeFile("XR.ini", kIniBasico);
                             QFile::setPermissions(i.path("XR.ini"), QFileDevice::WriteOwner);
                         }});
    for (const Caso &c : casos) {
        ScratchInstall local;
        insereConfig(local);
        c.prepara(local);
        const QByteArray banco = local.readFile("REPRESEN.FDB");
        ScopedDialogRecorder r;
        Registro reg;
        // The constructor throws std::runtime_error naming the file instead of showing a dialog;
        // reaching ADD_FAILURE means the start went on.
        try {
            TDMRepres dm(ganchosQueRegistram(reg));
            ADD_FAILURE() << c.nome << ": started";
        } catch (const std::runtime_error &e) {
            const QString texto = QString::fromUtf8(e.what());
            EXPECT_TRUE(texto.startsWith("Não foi possível ler o arquivo de configuração")) << texto.toStdString();
            EXPECT_TRUE(texto.contains(local.path("XR.ini"))) << texto.toStdString();
        }
        // After the throw the global DMRepres stays null.
        EXPECT_EQ(DMRepres, nullptr) << c.nome;
        EXPECT_TRUE(reg.eventos.isEmpty()) << c.nome;
        EXPECT_EQ(r->texts(), QStringList()) << c.nome;
        EXPECT_EQ(local.readFile("REPRESEN.FDB"), banco) << c.nome;
        // Read permission is given back so the contents can be checked and the install removed.
        QFile::setPermissions(local.path("XR.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The directory case passes as it is; the file case must hold exactly kIniBasico.
        EXPECT_TRUE(QFileInfo(local.path("XR.ini")).isDir() || local.readFile("XR.ini") == kIniBasico) << c.nome;
    }
}

// Test window that keeps the last state each call set. A picture counts as shown only when its
// bytes start with the two given bytes.
class JanelaFalsa : public IJanelaPrincipalRepres {
public:
    bool padrao = true;
    bool fundo = false;
    bool relatorio = true;
    void MostraImagemPadrao(bool v) override { padrao = v; }
    bool MostraImagemFundo(const QByteArray &jpeg) override
    {
        fundo = jpeg.startsWith("\xFF\xD8");
        return fundo;
    }
    void LimpaImagemFundo() override { fundo = false; }
    void EscondeRelatorio() override { relatorio = false; }
};

TEST_F(DMRepresTest, BackgroundPictureAndReportSwitch)
{
    insereConfig(inst);
    {
        auto db = inst.connect();
        // Creates the picture table and the access columns that BuscaImagemFundo and
        // BuscaConfigAcesso read.
        execSql(*db, "CREATE TABLE CONFIG_IMAGEM (CNFIMG_CONFIG INTEGER NOT NULL, CNFIMG_IMAGEM BLOB SUB_TYPE 0)");
        execSql(*db, "ALTER TABLE CONFIG ADD IDCLIEMAILOBR VARCHAR(1), ADD IDRELESTOQUE VARCHAR(1), ADD IDIMGPRODUTO VARCHAR(1)");
        db->Transaction()->Commit();
    }
    inst.writeFile("XR.ini", kIniBasico);
    TDMRepres dm(TDMRepresGanchos{});
    JanelaFalsa janela;
    dm.SetJanelaPrincipal(&janela);

    // With no picture row, the default image stays on.
    dm.BuscaImagemFundo();
    EXPECT_TRUE(janela.padrao);
    EXPECT_FALSE(janela.fundo);

    // A row whose bytes are not accepted turns the default image off, yet no picture is shown.
    execSql(*dm.XRDtRepres, "INSERT INTO CONFIG_IMAGEM VALUES (1, 'nao e jpeg')");
    dm.BuscaImagemFundo();
    EXPECT_FALSE(janela.padrao);
    EXPECT_FALSE(janela.fundo);

    const struct {
        const char *valor;
        bool visivel;
    } casos[] = {{"S", true}, {"s", false}, {"N", false}, {"", false}};
    for (const auto &c : casos) {
        execSql(*dm.XRDtRepres, QString("UPDATE CONFIG SET IDRELESTOQUE = '%1'").arg(c.valor));
        // Reset before each lookup, so a hide left by the previous case is not mistaken for this
        // one.
        janela.relatorio = true;
        dm.BuscaConfigAcesso();
        EXPECT_EQ(janela.relatorio, c.visivel) << c.valor;
        EXPECT_EQ(dm.sIdRelEstoque, c.valor);
    }
}

} // namespace

// The engine sizes its page cache from the database's header when it opens
// the file. The program's own database carries its size from the build; one
// made by an older version gets it at a start, for the next.
TEST_F(DMRepresTest, TheDatabaseCarriesTheProgramsPageCacheFromTheNextStart)
{
    // A newly made database already carries the build's cache size in its header.
    EXPECT_EQ(inst.connect()->CachePaginas(), fb::kPaginasCacheLocal);

    // Writes 2048 into the header, the size a database from an older version holds.
    inst.connect()->GravaCachePaginas(2048); // as an older version left it
    insereConfig(inst);
    inst.writeFile("XR.ini", kIniBasico);
    {
        TDMRepres dm{TDMRepresGanchos{}};
        ASSERT_TRUE(dm.XRDtRepres->Connected());
        // The start still runs with the header's 2048; the new size applies only to later opens.
        EXPECT_EQ(dm.XRDtRepres->CachePaginas(), 2048);
        // the readers that open meanwhile share the cache the start opened
        EXPECT_EQ(inst.connect()->CachePaginas(), 2048);
    }
    // Once the module is gone, a new open reads the build's size, so the start rewrote the header.
    EXPECT_EQ(inst.connect()->CachePaginas(), fb::kPaginasCacheLocal);
    EXPECT_TRUE(rec->texts().isEmpty());
}
