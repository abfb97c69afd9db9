// Against a real Firebird server, started here on a free loopback port.
// Skipped where no server program, or no password for it, is at hand.
#include "TestDb.h"

#include "ServidorFirebird.h"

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

QString erroDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EDatabaseError &e) {
        return e.message();
    }
    return QString();
}

double segundos(const QElapsedTimer &t) { return double(t.elapsed()) / 1000.0; }

// ZID_FB_ESPERA_PADRAO=1 keeps the program's own waits (15 s to connect,
// 20 s and then 5 s for a call), for measuring them. Otherwise a call is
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
