// The back-end a run talks to is asked once; a reader while it is being
// asked waits for that answer instead of taking a default.
#include "TestDb.h"

#include "data/untDMRepres.h"

#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

TEST(EscolhaRetaguarda, AReaderWhileAWorkerAsksGetsTheWorkersAnswerAndTheWindowKeepsTurning)
{
    ScratchInstall inst;
    inst.writeFile("XR.ini", "[Banco]\r\nBase=REPRESEN.FDB\r\n");
    {
        auto db = inst.connect();
        execSql(*db, "INSERT INTO CONFIG (CODREP, NMUSUARIO, DSSENHA) VALUES ('001', 'ANA', 'X')");
    }
    std::atomic_int perguntas{0};
    std::atomic_bool perguntando{false};
    std::atomic_bool liberar{false};
    TDMRepresGanchos g;
    g.PosInstalacao = [](TDMRepres &) { return true; };
    g.AtualizaBase = [](TDMRepres &) {};
    g.RetornaConexaoRest = [&] {
        ++perguntas;
        perguntando = true;
        while (!liberar)
            QThread::msleep(5);
        return true; // the server speaks JSON
    };
    TDMRepres dm(g);

    bool doTrabalhador = false;
    std::thread trabalhador([&] { doTrabalhador = dm.bConexaoRest(); });
    while (!perguntando)
        QThread::msleep(1);
    // the main thread keeps serving its timers while it waits; the answer
    // is let through only after some of them have run
    int batidas = 0;
    QTimer batida;
    QObject::connect(&batida, &QTimer::timeout, [&] {
        if (++batidas == 5)
            liberar = true;
    });
    batida.start(5);
    const bool doPrincipal = dm.bConexaoRest();
    batida.stop();
    liberar = true;
    trabalhador.join();

    EXPECT_TRUE(doTrabalhador);
    EXPECT_TRUE(doPrincipal) << "the main thread took a default while the question was asked";
    EXPECT_GE(batidas, 5);
    EXPECT_EQ(perguntas.load(), 1);
    EXPECT_TRUE(dm.bConexaoRest());
    EXPECT_EQ(perguntas.load(), 1);
}
