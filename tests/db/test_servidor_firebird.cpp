// Against a real Firebird server, started here on a free loopback port.
// Skipped where no server program, or no password for it, is at hand.
#include "TestDb.h"

#include "ServidorFirebird.h"
#include "data/XRQuery.h"
#include "data/XRTransaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <iostream>

#include <gtest/gtest.h>

namespace {

double segundos(const QElapsedTimer &t) { return double(t.elapsed()) / 1000.0; }

// ZID_FB_ESPERA_PADRAO=1 keeps the program's own waits (15 s to connect;
// a call's server asked after 20 s whether it is there and given 5 s to
// answer; a held record waited for 20 s), for measuring them. Otherwise a call is
// left sooner, and a connect to a server that runs is given all the time
// a loaded machine may need.
void esperasDeTeste(TXRDatabase &db, int conexaoS = 60)
{
    if (qEnvironmentVariableIsSet("ZID_FB_ESPERA_PADRAO"))
        return;
    db.EsperaConexaoS = conexaoS;
    db.EsperaServidorMs = 4000;
    db.GraceServidorMs = 1000;
}

} // namespace

TEST(ServidorFirebird, ASilentServerIsLeftInTimeAndAKilledOneIsReachedAgain)
{
    if (const QString falta = semServidorFirebird(); !falta.isEmpty())
        GTEST_SKIP() << falta.toStdString();
    const QString senha = senhaSysdba();
    const int porta = portaLivre();
    ServidorFirebird srv(porta);
    if (!srv.inicia())
        GTEST_SKIP() << "the Firebird server did not start on port " << porta;
    ScratchInstall inst(false);
    const QString arquivo = inst.path("SERVIDOR.FDB");
    srv.criaBase(arquivo);

    auto conexao = [&](const QString &senhaUsada, const QString &base, int conexaoS = 60) {
        auto db = srv.conexao(base, senhaUsada);
        esperasDeTeste(*db, conexaoS);
        return db;
    };
    auto db = conexao(senha, arquivo);
    db->Open();
    execSql(*db, "CREATE TABLE PEDIDO_T (NR INTEGER, OBS VARCHAR(20))");
    db->Transaction()->Commit();

    // refused login and a file the server does not have: told in Portuguese
    const QString senhaErrada = erroDe([&] { conexao("errada", arquivo)->Open(); });
    EXPECT_TRUE(senhaErrada.contains("recusou o usuário ou a senha")) << senhaErrada.toStdString();
    const QString semArquivo = erroDe([&] { conexao(senha, inst.path("NAO-HA.FDB"))->Open(); });
    EXPECT_TRUE(semArquivo.contains("não encontrado")) << semArquivo.toStdString();
    EXPECT_TRUE(semArquivo.contains("NAO-HA.FDB")) << semArquivo.toStdString();

    // a save of two rows, the server stopped between them
    TXRQuery grava;
    grava.SetDatabase(db.get());
    grava.SQL().SetText("INSERT INTO PEDIDO_T (NR, OBS) VALUES (1, 'primeira')");
    grava.ExecSQL();
    srv.sinal(SIGSTOP);
    QElapsedTimer t;
    t.start();
    grava.SQL().SetText("INSERT INTO PEDIDO_T (NR, OBS) VALUES (2, 'segunda')");
    const QString calado = erroDe([&] { grava.ExecSQL(); });
    const double esperaSave = segundos(t);
    EXPECT_TRUE(calado.contains("não respondeu em")) << calado.toStdString();
    EXPECT_TRUE(calado.contains("nada dela foi gravado")) << calado.toStdString();
    // a new connection to the stopped server is given up as well
    t.restart();
    const QString conecta = erroDe([&] { conexao(senha, arquivo, 3)->Open(); });
    const double esperaConexao = segundos(t);
    EXPECT_TRUE(conecta.contains("Não foi possível conectar")) << conecta.toStdString();
    srv.sinal(SIGCONT);

    // the next action connects again and finds nothing of the save
    QCoreApplication::processEvents();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM PEDIDO_T").toInt(), 0);

    // killed and started again: the action that meets it fails, the next works
    srv.mata();
    ServidorFirebird srv2(porta);
    ASSERT_TRUE(srv2.inicia());
    t.restart();
    const QString perdida = erroDe([&] { scalar(*db, "SELECT COUNT(*) FROM PEDIDO_T"); });
    const double esperaPerda = segundos(t);
    EXPECT_TRUE(perdida.contains("foi perdida")) << perdida.toStdString();
    QCoreApplication::processEvents();
    t.restart();
    execSql(*db, "INSERT INTO PEDIDO_T (NR, OBS) VALUES (3, 'depois')");
    const double religa = segundos(t);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM PEDIDO_T").toInt(), 1);
    db->Close();

    std::cout << "[ figures  ] connect wait " << conexao(senha, arquivo, 3)->EsperaConexaoS << " s, call wait " << db->EsperaServidorMs << " ms + " << db->GraceServidorMs
              << " ms; save on a stopped server failed after " << esperaSave << " s; connect to it after "
              << esperaConexao << " s; first action after a kill failed after " << esperaPerda
              << " s; the next connected and wrote in " << religa << " s\n"
              << "[ messages ] " << calado.toStdString() << "\n[ messages ] " << conecta.toStdString()
              << "\n[ messages ] " << perdida.toStdString() << "\n[ messages ] " << senhaErrada.toStdString() << "\n";
}

TEST(ServidorFirebird, AnAnsweringServerIsNotCutALockedRowIsToldAndAnUnansweredCommitIsUncertain)
{
    if (const QString falta = semServidorFirebird(); !falta.isEmpty())
        GTEST_SKIP() << falta.toStdString();
    ServidorFirebird srv(portaLivre());
    ASSERT_TRUE(srv.inicia());
    ScratchInstall inst(false);
    const QString arquivo = inst.path("OCUPADO.FDB");
    srv.criaBase(arquivo);
    auto db = srv.conexao(arquivo);
    esperasDeTeste(*db);
    db->Open();
    execSql(*db, "CREATE TABLE PEDIDO_T (NR INTEGER, OBS VARCHAR(20))");
    execSql(*db, "INSERT INTO PEDIDO_T (NR, OBS) VALUES (1, 'livre')");

    // busy on the server for twice the wait, then a row written at its end
    const int ocupadoMs = 2 * db->EsperaServidorMs;
    TXRQuery longa;
    longa.SetDatabase(db.get());
    longa.SQL().SetText(QStringLiteral("EXECUTE BLOCK AS DECLARE FIM TIMESTAMP; BEGIN "
                                       "FIM = DATEADD(%1 MILLISECOND TO CAST('NOW' AS TIMESTAMP)); "
                                       "WHILE (CAST('NOW' AS TIMESTAMP) < FIM) DO BEGIN END "
                                       "INSERT INTO PEDIDO_T (NR, OBS) VALUES (2, 'longa'); END")
                            .arg(ocupadoMs));
    QElapsedTimer t;
    t.start();
    const QString ocupado = erroDe([&] { longa.ExecSQL(); });
    const double esperaLonga = segundos(t);
    EXPECT_EQ(ocupado, QString());
    db->Transaction()->Commit();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM PEDIDO_T WHERE NR = 2").toInt(), 1);

    // a row another connection holds is waited for, then told as held
    auto outra = srv.conexao(arquivo);
    esperasDeTeste(*outra);
    outra->Open();
    TXRQuery prende;
    prende.SetDatabase(outra.get());
    prende.SQL().SetText("UPDATE PEDIDO_T SET OBS = 'presa' WHERE NR = 1");
    prende.ExecSQL();
    TXRQuery muda;
    muda.SetDatabase(db.get());
    muda.SQL().SetText("UPDATE PEDIDO_T SET OBS = 'mudada' WHERE NR = 1");
    t.restart();
    const QString presa = erroDe([&] { muda.ExecSQL(); });
    const double esperaTrava = segundos(t);
    EXPECT_TRUE(presa.contains("Registro em uso por outro usuário")) << presa.toStdString();
    EXPECT_FALSE(presa.contains("não respondeu")) << presa.toStdString();
    outra->Transaction()->Rollback();
    // let go, the same change goes through
    EXPECT_EQ(erroDe([&] { muda.ExecSQL(); }), QString());
    db->Transaction()->Commit();
    EXPECT_EQ(scalar(*db, "SELECT OBS FROM PEDIDO_T WHERE NR = 1").toString(), QStringLiteral("mudada"));

    // a commit the stopped server never answered may or may not have been applied
    TXRQuery grava;
    grava.SetDatabase(db.get());
    grava.SQL().SetText("INSERT INTO PEDIDO_T (NR, OBS) VALUES (3, 'incerta')");
    grava.ExecSQL();
    srv.para();
    bool incerto = false;
    t.restart();
    const QString commit = erroDe([&] {
        try {
            db->Transaction()->Commit();
        } catch (const ECommitIncerto &) {
            incerto = true;
            throw;
        }
    });
    const double esperaCommit = segundos(t);
    srv.continua();
    EXPECT_TRUE(incerto) << commit.toStdString();
    EXPECT_TRUE(commit.contains("não respondeu em")) << commit.toStdString();
    EXPECT_TRUE(commit.contains("Não se sabe se a operação foi gravada")) << commit.toStdString();
    EXPECT_FALSE(commit.contains("nada dela foi gravado")) << commit.toStdString();
    // the next action connects again
    QCoreApplication::processEvents();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM PEDIDO_T WHERE NR = 1").toInt(), 1);

    std::cout << "[ figures  ] call wait " << db->EsperaServidorMs << " ms, answer wait " << db->GraceServidorMs
              << " ms; a statement busy " << ocupadoMs / 1000.0 << " s ended after " << esperaLonga
              << " s; a held row was told after " << esperaTrava << " s; a commit on a stopped server failed after "
              << esperaCommit << " s\n"
              << "[ messages ] " << presa.toStdString() << "\n[ messages ] " << commit.toStdString() << "\n";
}
