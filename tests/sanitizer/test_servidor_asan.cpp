// The link to a database server lost while a worker writes rows on the
// program's connection and this thread turns a nested event loop: nothing
// the worker still uses is freed under it.
#include "TestDb.h"

#include "ServidorFirebird.h"
#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "platform/fb/FbApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

} // namespace

TEST(ServidorFirebirdAsan, LinkLostUnderAWorkerFailsCleanlyAndTheNextActionConnectsAgain)
{
    if (const QString falta = semServidorFirebird(); !falta.isEmpty())
        GTEST_SKIP() << falta.toStdString();
    ServidorFirebird srv(portaLivre());
    ASSERT_TRUE(srv.inicia());
    ScratchInstall inst(false);
    const QString arquivo = inst.path("CARGA.FDB");
    srv.criaBase(arquivo);
    auto db = srv.conexao(arquivo);
    db->EsperaConexaoS = 60;
    db->EsperaServidorMs = 2000;
    db->GraceServidorMs = 3000;
    db->Open();
    execSql(*db, "CREATE TABLE CARGA_T (NR INTEGER, OBS VARCHAR(40))");

    fb::Attachment &att = db->Attachment();
    fb::Transaction &tra = db->Transaction()->Engine();
    std::atomic<bool> lidoNaPerda{false};
    QStringList leituras; // what reads on the connection met meanwhile
    int escritas = 0;
    QString falha;
    try {
        EscreveEmSegundoPlano(
            *db->Transaction(),
            [&](std::atomic<int> &posicao) {
                fb::Statement insere(att, tra, QStringLiteral("INSERT INTO CARGA_T (NR, OBS) VALUES (?, ?)"));
                try {
                    for (int i = 1;; ++i) {
                        insere.setParam(0, i);
                        insere.setParam(1, QStringLiteral("linha %1").arg(i));
                        insere.execute();
                        posicao = i;
                        if (i == 50)
                            srv.para();
                    }
                } catch (const fb::Error &e) {
                    // the statement is still held: this thread's loop reads
                    // on the connection before it goes
                    for (int n = 0; n < 3000 && !lidoNaPerda; ++n)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    throw EDatabaseError(TextoDeGravacao(e));
                }
            },
            [&](int posicao) {
                escritas = posicao;
                // a window's timer reading while the worker is cut off
                if (db->ConexaoPerdida() && !lidoNaPerda) {
                    leituras << erroDe([&] { scalar(*db, "SELECT COUNT(*) FROM CARGA_T"); });
                    lidoNaPerda = true;
                }
            });
    } catch (const EDatabaseError &e) {
        falha = e.message();
    }
    srv.continua();

    EXPECT_GE(escritas, 50);
    EXPECT_TRUE(falha.contains(QStringLiteral("não respondeu em"))) << falha.toStdString();
    EXPECT_TRUE(falha.contains(QStringLiteral("nada dela foi gravado"))) << falha.toStdString();
    EXPECT_FALSE(falha.contains(QStringLiteral("Error"))) << falha.toStdString();
    ASSERT_EQ(leituras.size(), 1);
    EXPECT_TRUE(leituras.front().contains(QStringLiteral("foi perdida"))) << leituras.front().toStdString();

    // the rows went with the connection: their commit fails, it does not pass
    const QString commit = erroDe([&] { db->Transaction()->CommitRetaining(); });
    EXPECT_TRUE(commit.contains(QStringLiteral("foi perdida"))) << commit.toStdString();

    // the next action, from the event loop, connects again and finds none of them
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM CARGA_T").toInt(), 0);
    execSql(*db, "INSERT INTO CARGA_T (NR, OBS) VALUES (1, 'depois')");
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM CARGA_T").toInt(), 1);
}
