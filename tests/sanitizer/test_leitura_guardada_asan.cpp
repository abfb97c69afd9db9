// A read kept by the connection for whoever asks first (the order list read
// during the login) under AddressSanitizer: its worker still reading when
// the read is taken, found stale, or its connection closed or destroyed.
#include "TestDb.h"

#include "data/XRQuery.h"
#include "data/XRTransaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// long enough to be still running when asked for, and stopped by a cancel
const char *const kLenta = "SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C";

std::shared_ptr<TLeituraAdiantada> guarda(TXRDatabase &db, const QString &sql)
{
    TXRQuery q;
    q.SetDatabase(&db);
    q.SQL().SetText(sql);
    std::shared_ptr<TLeituraAdiantada> l = q.IniciaLeitura();
    if (l)
        db.GuardaLeitura(l);
    return l;
}

bool leitorDeVolta(TXRDatabase &db)
{
    QElapsedTimer t;
    t.start();
    while (!db.LeitorLivre() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return db.LeitorLivre();
}

} // namespace

TEST(LeituraGuardadaAsan, AKeptReadStillRunningIsTakenDroppedOrClosedCleanly)
{
    ScratchInstall inst;
    auto db = inst.connect();
    execSql(*db, "CREATE TABLE T_LIN (N INTEGER)");
    execSql(*db, "INSERT INTO T_LIN VALUES (1)");
    execSql(*db, "INSERT INTO T_LIN VALUES (2)");
    db->Transaction()->Commit();

    {
        SCOPED_TRACE("taken while it reads, and waited for");
        ASSERT_NE(guarda(*db, QStringLiteral("SELECT N FROM T_LIN ORDER BY N")), nullptr);
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().SetText(QStringLiteral("SELECT N FROM T_LIN ORDER BY N"));
        q.AbreSemTravar();
        ASSERT_EQ(q.recordCount(), 2);
        EXPECT_EQ(q.field(0)->asInteger(), 1);
        EXPECT_TRUE(leitorDeVolta(*db));
    }
    {
        SCOPED_TRACE("stale while it reads: stopped, and the next read answers");
        ASSERT_NE(guarda(*db, QString::fromLatin1(kLenta)), nullptr);
        execSql(*db, "INSERT INTO T_LIN VALUES (3)");
        db->Transaction()->Commit();
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().SetText(QString::fromLatin1(kLenta));
        // the stale one stopped and gave the reader back: a new read starts
        std::shared_ptr<TLeituraAdiantada> nova = q.IniciaLeitura();
        EXPECT_NE(nova, nullptr);
        nova.reset(); // stopped in turn
        EXPECT_TRUE(leitorDeVolta(*db));
    }
    {
        SCOPED_TRACE("the connection closed while it reads");
        ASSERT_TRUE(leitorDeVolta(*db));
        ASSERT_NE(guarda(*db, QString::fromLatin1(kLenta)), nullptr);
        db->SetConnected(false);
        EXPECT_FALSE(db->LeitorLivre());
        db->SetConnected(true);
        EXPECT_TRUE(db->LeitorLivre());
    }
    {
        SCOPED_TRACE("the connection destroyed while it reads");
        ASSERT_NE(guarda(*db, QString::fromLatin1(kLenta)), nullptr);
        db.reset();
        QCoreApplication::processEvents(); // a hand-back posted by its worker finds nothing
    }
}
