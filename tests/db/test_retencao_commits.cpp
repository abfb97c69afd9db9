// Commits held for an all-or-nothing unit (a data load) belong to the code
// that holds them: work of other code that runs while the holder waits is
// refused, never taken into the unit and undone with it.
#include "TestDb.h"

#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "platform/BackgroundCall.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

int colecoes(TXRDatabase &db, const QString &codigo)
{
    return scalar(db, "SELECT COUNT(*) FROM COLECAO WHERE COL_COLECAO = '" + codigo + "'").toInt();
}

// One statement, left uncommitted.
void executa(TXRDatabase &db, const QString &sql)
{
    TXRQuery q;
    q.SetDatabase(&db);
    q.SQL().Add(sql);
    q.ExecSQL();
}

} // namespace

TEST(RetencaoCommits, OtherCodeRunningWhileTheHolderWaitsIsRefusedAndTheHoldersOwnWorkersAreNot)
{
    ScratchInstall inst;
    auto db = inst.connect();
    TXRCustomTransaction &tra = *db->Transaction();

    struct Alheio {
        const char *caso;
        std::function<void()> escrita;
    };
    const std::vector<Alheio> alheios{
        {"statement and commit", [&] { execSql(*db, "INSERT INTO COLECAO (COL_COLECAO) VALUES ('PED1')"); }},
        {"savepoint-guarded save",
         [&] {
             SavepointGuard g(tra, QStringLiteral("SP_ALHEIO"));
             executa(*db, "INSERT INTO COLECAO (COL_COLECAO) VALUES ('PED2')");
             g.Release();
             tra.CommitRetaining();
         }},
        {"rollback", [&] { tra.RollbackRetaining(); }},
    };

    QStringList recusas;
    bool trabalhadorRecusado = false;
    {
        RetencaoCommits retencao(tra);
        execSql(*db, "INSERT INTO COLECAO (COL_COLECAO) VALUES ('CARG')"); // the holder's own, held
        // the holder waits (a server answer); a timer's handler writes meanwhile
        QTimer::singleShot(0, [&] {
            for (const Alheio &a : alheios) {
                try {
                    a.escrita();
                    recusas << QStringLiteral("accepted: ") + a.caso;
                } catch (const EDatabaseError &e) {
                    recusas << e.message();
                }
            }
        });
        background::run([&] {
            // a worker of the holder's own commits as the holder
            try {
                tra.CommitRetaining();
            } catch (const EDatabaseError &) {
                trabalhadorRecusado = true;
            }
            QThread::msleep(100);
        });
        EXPECT_EQ(colecoes(*db, "CARG"), 1) << "a rollback by other code undid the holder's work";
        // the unit fails and is undone
        tra.RollbackRetaining();
    }
    EXPECT_FALSE(trabalhadorRecusado);
    ASSERT_EQ(recusas.size(), 3);
    for (const QString &r : recusas)
        EXPECT_EQ(r, TXRCustomTransaction::kEscritaRecusada);
    auto outra = inst.connect();
    EXPECT_EQ(colecoes(*outra, "CARG"), 0);
    EXPECT_EQ(colecoes(*outra, "PED1") + colecoes(*outra, "PED2"), 0);

    // once the hold ends, the same save goes through
    alheios[1].escrita();
    auto depois = inst.connect();
    EXPECT_EQ(colecoes(*depois, "PED2"), 1);
}
