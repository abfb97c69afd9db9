#include "TestDb.h"

#include "PortaLivre.h"
#include "data/XRFuncoesDB.h"
#include "data/untDMRepres.h"
#include "platform/fb/FbApi.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class ConexaoTest : public ::testing::Test {
protected:
    ScratchInstall inst;
    ScopedDialogRecorder rec;

    // The text of the database error a block throws, empty when none.
    static QString erroDe(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const EDatabaseError &e) {
            return e.message();
        }
        return QString();
    }
};

// A configuration naming any database but Firebird is refused by name,
// and nothing is opened in its place.
TEST_F(ConexaoTest, OnlyFirebirdIsOpenedAndAnyOtherKindIsRefusedByName)
{
    struct Caso {
        const char *banco;
        const char *driver;
        const char *nomeNaMensagem; // empty: opened
    };
    const Caso casos[] = {
        {"", "FB", ""},
        {"FIREBIRD", "FB", ""},
        {"firebird", "FB", ""},
        {"ORACLE", "Ora", "Oracle"},
        {"oracle", "Ora", "Oracle"},
        {"PostgreSQL", "PG", "PostgreSQL"},
        {"postgres", "PG", "PostgreSQL"},
        {"PG", "PG", "PostgreSQL"},
        {"MySQL", "MySQL", "MySQL"},
        {"SQLite", "SQLite", "SQLite"},
    };
    auto db = inst.connect();
    execSql(*db, "INSERT INTO CONFIG (CODREP, NMUSUARIO, DSSENHA) VALUES ('001', 'ANA', 'X')");
    db->Transaction()->Commit();
    db.reset();
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.banco);
        EXPECT_EQ(TDMRepres::TipoDriver(c.banco, ""), c.driver);
        inst.writeFile("XR.ini", "[Banco]\r\nBase=REPRESEN.FDB\r\nBanco=" + QByteArray(c.banco) + "\r\n");
        rec->clear();
        TDMRepres dm(TDMRepresGanchos{});
        if (QByteArray(c.nomeNaMensagem).isEmpty()) {
            EXPECT_TRUE(dm.XRDtRepres->Connected());
            EXPECT_TRUE(rec->texts().isEmpty());
            continue;
        }
        EXPECT_FALSE(dm.XRDtRepres->Connected());
        ASSERT_EQ(rec->texts().size(), 1);
        EXPECT_TRUE(rec->texts()[0].contains("não suportado")) << rec->texts()[0].toStdString();
        EXPECT_TRUE(rec->texts()[0].contains(QString("\"%1\"").arg(c.nomeNaMensagem))) << rec->texts()[0].toStdString();
    }
}

// A database file that is not there and a server port nobody listens on
// are told in Portuguese, naming the file and the host; the engine's
// English goes to the error log.
TEST_F(ConexaoTest, MissingFileAndClosedPortAreToldInPortuguese)
{
    TXRDatabase semArquivo;
    semArquivo.DriverName = "FB";
    semArquivo.Database = inst.path("NAO-EXISTE.FDB");
    const QString m1 = erroDe([&] { semArquivo.Open(); });
    EXPECT_TRUE(m1.contains("não encontrado")) << m1.toStdString();
    EXPECT_TRUE(m1.contains("NAO-EXISTE.FDB")) << m1.toStdString();
    EXPECT_FALSE(m1.contains("I/O error")) << m1.toStdString();

    TXRDatabase semServidor;
    semServidor.DriverName = "FB";
    semServidor.HostName = "127.0.0.1";
    const PortaFechada fechada;
    semServidor.Port = fechada;
    semServidor.Database = "/tmp/REPRESEN.FDB";
    const QString m2 = erroDe([&] { semServidor.Open(); });
    EXPECT_TRUE(m2.contains("Não foi possível conectar ao servidor")) << m2.toStdString();
    EXPECT_TRUE(m2.contains("127.0.0.1")) << m2.toStdString();

    const QString log = QString::fromLocal8Bit(inst.readFile("Logs/" + QFileInfo(ArquivoLog(NomeMaquina())).fileName()));
    EXPECT_TRUE(log.contains("I/O error")) << log.toStdString();
    EXPECT_TRUE(log.contains("Unable to complete network request")) << log.toStdString();
}

// A connection that is lost fails the operation that met it, and every
// later step of that same operation, without a word written; once the
// event loop has turned, the next action connects again and works.
TEST_F(ConexaoTest, ALostConnectionUndoesTheOperationAndTheNextActionConnectsAgain)
{
    auto db = inst.connect();
    execSql(*db, "INSERT INTO CONFIG (CODREP, NMUSUARIO, DSSENHA) VALUES ('001', 'ANA', 'X')");

    TXRQuery grava;
    grava.SetDatabase(db.get());
    grava.SQL().Add("UPDATE CONFIG SET NMUSUARIO = 'BIA'");
    grava.ExecSQL(); // not committed yet
    db->Attachment().abandon(); // as the link to a server breaks

    grava.SQL().SetText("UPDATE CONFIG SET DSSENHA = 'Y'");
    const QString perdida = erroDe([&] { grava.ExecSQL(); });
    EXPECT_TRUE(perdida.contains("foi perdida")) << perdida.toStdString();
    EXPECT_TRUE(perdida.contains("REPRESEN.FDB")) << perdida.toStdString();
    // the rest of that operation: refused, not run on a new connection,
    // and its commit no success
    for (const auto &passo : {std::function<void()>([&] { grava.ExecSQL(); }),
                              std::function<void()>([&] { db->Transaction()->CommitRetaining(); })}) {
        const QString depois = erroDe(passo);
        EXPECT_TRUE(depois.contains("foi perdida")) << depois.toStdString();
        EXPECT_FALSE(db->Connected());
    }

    QCoreApplication::processEvents();
    EXPECT_EQ(scalar(*db, "SELECT NMUSUARIO FROM CONFIG").toString(), "ANA");
    EXPECT_EQ(scalar(*db, "SELECT DSSENHA FROM CONFIG").toString(), "X");
    EXPECT_TRUE(db->Connected());
    execSql(*db, "UPDATE CONFIG SET NMUSUARIO = 'CAIO'");
    EXPECT_EQ(scalar(*db, "SELECT NMUSUARIO FROM CONFIG").toString(), "CAIO");
}

} // namespace
