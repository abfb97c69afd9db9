// Statements kept prepared by their transaction, INSERTs of literals sharing
// one prepared form, and the list read on a connection of its own.
#include "TestDb.h"

#include "data/XREstatisticas.h"
#include "data/XRTransaction.h"
#include "platform/fb/FbApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

class PreparadosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = inst.connect();
        for (const char *s : {"INSERT INTO COLECAO (COL_COLECAO, COL_DESCRICAO) VALUES ('A', 'BIA')",
                              "INSERT INTO COLECAO (COL_COLECAO, COL_DESCRICAO) VALUES ('B', 'CAIO')"})
            execSql(*db, s);
        db->Transaction()->Commit();
    }
    int mantidos() { return db->Transaction()->Engine().preparedCount(); }
    // Runs a statement and leaves the transaction open.
    void roda(const QString &sql)
    {
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().Add(sql);
        q.ExecSQL();
    }
    QString descricao(const QString &colecao)
    {
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().Add("SELECT COL_DESCRICAO FROM COLECAO");
        q.SQL().Add("WHERE COL_COLECAO = :C");
        q.ParamByName("C")->SetAsString(colecao);
        q.Open();
        return q.isEmpty() ? QString() : q.fieldByName("COL_DESCRICAO")->asString();
    }
    QStringList linhas(const QString &sql)
    {
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().Add(sql);
        q.Open();
        QStringList out;
        for (q.first(); !q.eof(); q.next()) {
            QStringList l;
            for (int i = 0; i < q.fieldCount(); ++i)
                l << (q.field(i)->isNull() ? QStringLiteral("<null>") : q.field(i)->value().toString());
            out << l.join('|');
        }
        return out;
    }

    ScratchInstall inst;
    std::unique_ptr<TXRDatabase> db;
};

TEST_F(PreparadosTest, AKeptStatementServesEveryRunWithThatRunsValues)
{
    EXPECT_EQ(descricao("A"), "BIA");
    const int depois = mantidos();
    EXPECT_EQ(descricao("B"), "CAIO");
    EXPECT_EQ(descricao("Z"), "");
    EXPECT_EQ(mantidos(), depois); // the same text, prepared once

    // a parameter this run leaves unset is null, not the last run's value
    const QString texto = "SELECT COUNT(*) FROM COLECAO WHERE COL_COLECAO = :C OR :D = 1";
    {
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().Add(texto);
        q.ParamByName("C")->SetAsString("A");
        q.ParamByName("D")->SetAsInteger(1);
        q.Open();
        EXPECT_EQ(q.field(0)->asInteger(), 2);
    }
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add(texto);
    q.ParamByName("C")->SetAsString("A");
    q.Open();
    EXPECT_EQ(q.field(0)->asInteger(), 1);
}

TEST_F(PreparadosTest, ACommitKeepsWhatNobodyHoldsARollbackOrDdlDropsAll)
{
    const struct {
        const char *caso;
        std::function<void(TXRDatabase &)> fim;
        bool mantem;
    } casos[] = {
        {"commit", [](TXRDatabase &d) { d.Transaction()->Commit(); }, true},
        {"commit retaining", [](TXRDatabase &d) { d.Transaction()->CommitRetaining(); }, true},
        {"rollback", [](TXRDatabase &d) { d.Transaction()->Rollback(); }, false},
        {"rollback retaining", [](TXRDatabase &d) { d.Transaction()->RollbackRetaining(); }, false},
        {"ddl", [this](TXRDatabase &) { roda("CREATE TABLE T_DDL_PREP (X INTEGER)"); }, false},
        {"index statistics", [](TXRDatabase &d) { AtualizaEstatisticas(d, {QStringLiteral("COLECAO")}); }, false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(descricao("A"), "BIA");
        const int antes = mantidos();
        ASSERT_GT(antes, 0);
        c.fim(*db);
        EXPECT_EQ(mantidos(), c.mantem ? antes : 0);
        // a kept statement reads in the transaction now running
        roda("UPDATE COLECAO SET COL_DESCRICAO = 'CAIO 2' WHERE COL_COLECAO = 'B'");
        EXPECT_EQ(descricao("B"), "CAIO 2");
        db->Transaction()->Commit();
        EXPECT_EQ(descricao("B"), "CAIO 2");
        roda("UPDATE COLECAO SET COL_DESCRICAO = 'CAIO' WHERE COL_COLECAO = 'B'");
        db->Transaction()->Commit();
    }
}

// DDL run in another transaction of the same connection (the SQL console's)
// finds no kept statement of this one in its way, and what this one keeps
// afterwards sees the changed table.
TEST_F(PreparadosTest, DdlInAnotherTransactionOfTheConnectionDropsWhatWasKept)
{
    EXPECT_EQ(descricao("A"), "BIA");
    EXPECT_EQ(linhas("SELECT * FROM COLECAO WHERE COL_COLECAO = 'A'").value(0).count('|'), 1);
    db->Transaction()->Commit();
    ASSERT_GT(mantidos(), 0);
    {
        fb::Transaction console(db->Attachment());
        console.start();
        fb::executeImmediate(db->Attachment(), console, QStringLiteral("ALTER TABLE COLECAO ADD COL_EXTRA INTEGER"));
        console.commit();
    }
    EXPECT_EQ(mantidos(), 0);
    EXPECT_EQ(descricao("A"), "BIA");
    EXPECT_EQ(linhas("SELECT * FROM COLECAO WHERE COL_COLECAO = 'A'").value(0).count('|'), 2);
}

TEST_F(PreparadosTest, AStatementHeldAcrossACommitIsNotKept)
{
    fb::Transaction &tra = db->Transaction()->Engine();
    const QString texto = QStringLiteral("SELECT COL_COLECAO FROM COLECAO ORDER BY 1");
    std::shared_ptr<fb::Statement> st = tra.prepared(texto);
    st->execute();
    Row r;
    ASSERT_TRUE(st->fetch(r));
    db->Transaction()->Commit();
    // its cursor went with the commit; whoever holds it keeps it to itself
    EXPECT_NE(tra.prepared(texto), st);
    st.reset();
    // one left open by nobody is closed and kept
    std::shared_ptr<fb::Statement> solto = tra.prepared(texto);
    solto->execute();
    const fb::Statement *mantido = solto.get();
    solto.reset();
    db->Transaction()->Commit();
    std::shared_ptr<fb::Statement> denovo = tra.prepared(texto);
    EXPECT_EQ(denovo.get(), mantido);
    denovo->execute();
    EXPECT_EQ(fb::fetchRows(*denovo).size(), 2u);
}

// Each row written once with its literals in the text as the engine reads
// them, once through the query (which binds them): both rows must be equal.
TEST_F(PreparadosTest, InsertedLiteralsStoreWhatTheTextSays)
{
    const char *colunas = "(S VARCHAR(20), C CHAR(3), N NUMERIC(15,2), D DATE, F DOUBLE PRECISION, B BIGINT, "
                          "M BLOB SUB_TYPE TEXT, I INTEGER, K INTEGER)";
    execSql(*db, QStringLiteral("CREATE TABLE T_TEXTO ") + colunas);
    execSql(*db, QStringLiteral("CREATE TABLE T_QUERY ") + colunas);
    db->Transaction()->Commit();
    const char *valores[] = {
        "('O''Brien', '7', 10.345, '03/01/2026', 0.1, 123456789012, 'texto', -3, 1)",
        "('', 7, -0.005, NULL, 1.5, -9, NULL, 0, 2)",
        "('a,b', 'xy', 12, '12/31/2025', 2, 0, 'x''y', 2147483647, 3)",
        "(UPPER('abc'), '1', 0.50, CAST('2026-02-03' AS DATE), -1.25, 1, '', +4, 4)",
        "('(x)', 'z', 99.999, '2026-5-6', 1e2, 12.0, '?', 1, 5)",
    };
    const QString campos = " (S, C, N, D, F, B, M, I, K) VALUES ";
    fb::Transaction bruta(db->Attachment());
    for (const char *v : valores) {
        SCOPED_TRACE(v);
        fb::executeImmediate(db->Attachment(), bruta, QStringLiteral("INSERT INTO T_TEXTO") + campos + v);
        roda(QStringLiteral("INSERT INTO T_QUERY") + campos + v);
    }
    bruta.commit();
    db->Transaction()->Commit();
    const QStringList texto = linhas("SELECT * FROM T_TEXTO ORDER BY K");
    ASSERT_EQ(texto.size(), 5);
    EXPECT_EQ(linhas("SELECT * FROM T_QUERY ORDER BY K"), texto);
    EXPECT_EQ(texto[0].section('|', 0, 2), "O'Brien|7|10.35"); // rounded as written, not as a double

    // rows differing only in their values share one prepared form
    const int antes = mantidos();
    for (int i = 0; i < 40; ++i)
        roda(QStringLiteral("INSERT INTO T_QUERY (S, N, K) VALUES ('%1', %2.25, %1)").arg(i + 10).arg(i));
    EXPECT_EQ(mantidos(), antes + 1);
    EXPECT_EQ(linhas("SELECT SUM(N), COUNT(*) FROM T_QUERY WHERE K >= 10"), QStringList{"790|40"});
}

// Whole and decimal numbers of any scale through one statement, row after
// row, into decimal, integer and floating columns: each stores its exact
// value, and one too large for its column fails rather than wrapping.
TEST_F(PreparadosTest, NumbersOfEveryScaleStoreTheirExactValues)
{
    execSql(*db, "CREATE TABLE T_NUM (K INTEGER, N NUMERIC(15,2), Q NUMERIC(15,3), G NUMERIC(18,2), I INTEGER, "
                 "F DOUBLE PRECISION)");
    db->Transaction()->Commit();
    auto dec = [](qint64 u, int e) { return QVariant::fromValue(fb::Decimal{u, e}); };
    const QVariantList valores[] = {
        {1, qlonglong(12), qlonglong(3), qlonglong(7), qlonglong(5), qlonglong(2)},
        {2, dec(125, 1), dec(15, 1), dec(-1, 2), dec(40, 1), dec(25, 1)},
        {3, dec(1225, 2), dec(1, 3), qlonglong(-922337203685477), qlonglong(-7), dec(1, 4)},
        {4, dec(-1, 2), dec(12345, 4), dec(92233720368547758, 0), dec(0, 2), qlonglong(0)},
        {5, dec(99999999999999, 1), qlonglong(-999999999999), dec(-5, 0), qlonglong(2147483647), dec(-75, 2)},
    };
    fb::Transaction tra(db->Attachment());
    fb::Statement ins(db->Attachment(), tra, "INSERT INTO T_NUM (K, N, Q, G, I, F) VALUES (?, ?, ?, ?, ?, ?)");
    for (const QVariantList &l : valores) {
        for (int i = 0; i < l.size(); ++i)
            ins.setParam(i, l[i]);
        ins.execute();
    }
    tra.commit();
    EXPECT_EQ(linhas("SELECT K, CAST(N AS VARCHAR(30)), CAST(Q AS VARCHAR(30)), CAST(G AS VARCHAR(30)), I, "
                     "CAST(CAST(F AS NUMERIC(18,4)) AS VARCHAR(30)) FROM T_NUM ORDER BY K"),
              (QStringList{"1|12.00|3.000|7.00|5|2.0000", "2|12.50|1.500|-0.01|4|2.5000",
                           "3|12.25|0.001|-922337203685477.00|-7|0.0001", "4|-0.01|1.235|92233720368547758.00|0|0.0000",
                           "5|9999999999999.90|-999999999999.000|-5.00|2147483647|-0.7500"}));
    // too large for the column once at its scale: refused, never wrapped round
    fb::Transaction outra(db->Attachment());
    fb::Statement grande(db->Attachment(), outra, "INSERT INTO T_NUM (K, G) VALUES (?, ?)");
    grande.setParam(0, 6);
    grande.setParam(1, qlonglong(92233720368547759));
    EXPECT_THROW(grande.execute(), fb::Error);
    outra.rollback();
    EXPECT_EQ(linhas("SELECT COUNT(*) FROM T_NUM"), QStringList{"5"});
}

// The list read on a connection of its own while the event loop runs: the
// query below ends only when a timer of this thread has written its row.
TEST_F(PreparadosTest, AListOutlastingAFrameLetsTheEventLoopRun)
{
    execSql(*db, "CREATE TABLE SINAL (X INTEGER)");
    db->Transaction()->Commit();
    bool disparou = false;
    QTimer::singleShot(30, [&] {
        disparou = true;
        execSql(*db, "INSERT INTO SINAL (X) VALUES (1)");
        db->Transaction()->Commit();
    });
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN N = 0;");
    q.SQL().Add("WHILE (NOT EXISTS (SELECT 1 FROM SINAL) AND N < 3000000) DO N = N + 1;");
    q.SQL().Add("SUSPEND; END");
    q.AbreSemTravar();
    EXPECT_TRUE(disparou);
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_LT(q.field(0)->asInteger(), 3000000);
}

TEST_F(PreparadosTest, AListSeesWhatThisConnectionWroteAndReportsAsOpenDoes)
{
    roda("INSERT INTO COLECAO (COL_COLECAO, COL_DESCRICAO) VALUES ('C', 'DANI')");
    const auto lista = [this](const QString &sql, const QVariant &c = {}) {
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().Add(sql);
        if (c.isValid())
            q.ParamByName("C")->Value = c;
        q.AbreSemTravar();
        QStringList l;
        for (q.first(); !q.eof(); q.next())
            l << q.field(0)->asString();
        return l;
    };
    const QString todas = "SELECT COL_DESCRICAO FROM COLECAO ORDER BY 1";
    EXPECT_EQ(lista(todas), (QStringList{"BIA", "CAIO", "DANI"})); // not committed yet
    db->Transaction()->Commit();
    EXPECT_EQ(lista(todas), (QStringList{"BIA", "CAIO", "DANI"}));
    EXPECT_EQ(lista("SELECT COL_DESCRICAO FROM COLECAO WHERE COL_COLECAO = :C", "B"), QStringList{"CAIO"});

    QString aberta, semTravar;
    for (const bool viaLista : {false, true}) {
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().Add("SELECT NADA FROM COLECAO");
        try {
            viaLista ? q.AbreSemTravar() : q.Open();
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError &e) {
            (viaLista ? semTravar : aberta) = e.message();
        }
    }
    EXPECT_TRUE(aberta.startsWith("Erro XRQuery.Open: ")) << aberta.toStdString();
    EXPECT_EQ(semTravar, aberta);
}

// A read started ahead is taken up only while what it read is still what a
// new read would find. The sequence tells the two apart: the ahead read
// takes one number, and a query on this connection (not a write) then moves
// the sequence on by ten.
TEST_F(PreparadosTest, AReadStartedAheadIsTakenUpOnlyWhileCurrent)
{
    execSql(*db, "CREATE SEQUENCE SQ_ADIANTADA");
    db->Transaction()->Commit();
    const QString texto = "SELECT GEN_ID(SQ_ADIANTADA, 1) FROM RDB$DATABASE";
    const auto valor = [this](const QString &sql) { return linhas(sql).value(0).toLongLong(); };
    const struct {
        const char *caso;
        std::function<void()> entre; // what happens between the start and the list
        QString lista;
        bool tomada;
    } casos[] = {
        {"nothing changed", [] {}, texto, true},
        {"a committed write", [this] { roda("UPDATE COLECAO SET COL_DESCRICAO = 'BIA' WHERE COL_COLECAO = 'A'"); db->Transaction()->Commit(); },
         texto, false},
        {"a write not committed", [this] { roda("UPDATE COLECAO SET COL_DESCRICAO = 'BIA' WHERE COL_COLECAO = 'A'"); },
         texto, false},
        {"another text", [] {}, texto + " WHERE 1 = 1", false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        const qint64 antes = valor("SELECT GEN_ID(SQ_ADIANTADA, 0) FROM RDB$DATABASE");
        TXRQuery inicio;
        inicio.SetDatabase(db.get());
        inicio.SQL().Add(texto);
        std::shared_ptr<TLeituraAdiantada> adiantada = inicio.IniciaLeitura();
        ASSERT_NE(adiantada, nullptr);
        // the reader comes back to the connection once the ahead read is over
        QElapsedTimer espera;
        espera.start();
        while (!db->LeitorLivre() && espera.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        ASSERT_TRUE(db->LeitorLivre());
        valor("SELECT GEN_ID(SQ_ADIANTADA, 10) FROM RDB$DATABASE");
        c.entre();
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().Add(c.lista);
        q.AbreSemTravar(std::move(adiantada));
        ASSERT_EQ(q.recordCount(), 1);
        EXPECT_EQ(q.field(0)->value().toLongLong(), c.tomada ? antes + 1 : antes + 12);
        db->Transaction()->Commit();
    }
}

// A write committed by a handler of the event loop while a list waits for
// its read makes those rows old: the list is read again.
TEST_F(PreparadosTest, AWriteCommittedWhileAListWaitsMakesItReadAgain)
{
    execSql(*db, "CREATE SEQUENCE SQ_ESPERA");
    db->Transaction()->Commit();
    const QString lenta = "EXECUTE BLOCK RETURNS (N BIGINT) AS DECLARE I INTEGER = 0; BEGIN "
                          "WHILE (I < 5000000) DO I = I + 1; N = GEN_ID(SQ_ESPERA, 1); SUSPEND; END";
    QTimer escrita;
    escrita.setSingleShot(true);
    bool escreveu = false;
    QObject::connect(&escrita, &QTimer::timeout, [&] {
        roda("UPDATE COLECAO SET COL_DESCRICAO = 'BIA' WHERE COL_COLECAO = 'A'");
        db->Transaction()->Commit();
        escreveu = true;
    });
    escrita.start(20);
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add(lenta);
    q.AbreSemTravar();
    ASSERT_TRUE(escreveu) << "the read was over before the write";
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field(0)->value().toLongLong(), 2) << "the rows read before the write were taken";
    db->Transaction()->Commit();
}

// A list asked while the reader's hand-back still waits in the event queue
// (a warm-up just cancelled) is read on the reader; one asked while the
// reader is held reads on this connection, without waiting for it.
TEST_F(PreparadosTest, AListAskedWhileTheReaderIsOnItsWayBackIsReadOnIt)
{
    const auto conexao = [this](bool semTravar) {
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().Add("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        semTravar ? q.AbreSemTravar() : q.Open();
        return q.field(0)->value().toLongLong();
    };
    const qint64 esta = conexao(false);
    db->DevolveLeitor(db->ConectorLeitor()());
    const qint64 doLeitor = conexao(true);
    ASSERT_NE(doLeitor, esta);
    for (const bool devolvendo : {true, false}) {
        SCOPED_TRACE(devolvendo ? "hand-back queued" : "reader held");
        auto leitor = std::make_shared<std::unique_ptr<fb::Attachment>>(db->TomaLeitor());
        ASSERT_TRUE(*leitor);
        ASSERT_FALSE(db->LeitorLivre());
        if (devolvendo)
            QMetaObject::invokeMethod(
                qApp, [this, leitor] { db->DevolveLeitor(std::move(*leitor)); }, Qt::QueuedConnection);
        EXPECT_EQ(conexao(true), devolvendo ? doLeitor : esta);
        if (!devolvendo)
            db->DevolveLeitor(std::move(*leitor));
        QCoreApplication::processEvents();
        EXPECT_TRUE(db->LeitorLivre());
    }
}

TEST_F(PreparadosTest, AReadStartedAheadAndDroppedStopsAndFreesTheReader)
{
    TXRQuery inicio;
    inicio.SetDatabase(db.get());
    // a read that never ends by itself: only its cancel lets the drop return
    inicio.SQL().Add("EXECUTE BLOCK RETURNS (N BIGINT) AS BEGIN N = 0;");
    inicio.SQL().Add("WHILE (N >= 0) DO N = N + 1;");
    inicio.SQL().Add("SUSPEND; END");
    std::shared_ptr<TLeituraAdiantada> adiantada = inicio.IniciaLeitura();
    ASSERT_NE(adiantada, nullptr);
    EXPECT_FALSE(db->LeitorLivre());
    QThread::msleep(50); // running, not only starting
    adiantada.reset();
    EXPECT_TRUE(db->LeitorLivre());
    // the reader answers the next list, with no cancel left over
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("SELECT COUNT(*) FROM COLECAO");
    std::shared_ptr<TLeituraAdiantada> tomada = q.IniciaLeitura(), outraReferencia = tomada;
    q.AbreSemTravar(std::move(tomada));
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field(0)->asInteger(), 2);
    // a read taken up hands the reader back once: its end, later, does not
    // free it while another read holds it
    std::shared_ptr<TLeituraAdiantada> outra = q.IniciaLeitura();
    ASSERT_NE(outra, nullptr);
    outraReferencia.reset();
    EXPECT_FALSE(db->LeitorLivre());
    outra.reset();
    EXPECT_TRUE(db->LeitorLivre());
}

// First rows read ahead on the reader: each set answered once, by the
// worker or by the caller who asked before the worker took it; none taken
// once something was committed with writes; the reader back at the end.
TEST_F(PreparadosTest, FirstRowsReadAheadGoToWhoeverAsksFirstWhileCurrent)
{
    execSql(*db, "CREATE SEQUENCE SQ_PRIMEIRAS");
    db->Transaction()->Commit();
    // each set takes a while, and the worker reads from the last set back,
    // so the caller can ask for the first before the worker reaches it; the
    // sequence counts the rows the worker fetched
    const QString texto = "SELECT C.COL_DESCRICAO, GEN_ID(SQ_PRIMEIRAS, 1) FROM COLECAO C WHERE C.COL_COLECAO = :C "
                          "AND (SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B) > 0";
    const std::vector<QVariantList> conjuntos = {{"A"}, {"B"}, {"Z"}, {"A"}};
    EXPECT_EQ(TPrimeirasLinhas::Inicia(db.get(), texto, {"C"}, conjuntos), nullptr) << "no reader connected yet";
    db->TomaLeitor();
    db->DevolveLeitor(db->ConectorLeitor()());
    // The caller wins the race for the first set unless this thread is held
    // up for longer than the worker's three other sets (a machine busy with
    // other tests can do that): the round is tried again then.
    bool doChamador = false;
    for (int tentativa = 0; tentativa < 5 && !doChamador; ++tentativa) {
        SCOPED_TRACE(tentativa);
        const int antes = linhas("SELECT GEN_ID(SQ_PRIMEIRAS, 0) FROM RDB$DATABASE").value(0).toInt();
        auto lidas = TPrimeirasLinhas::Inicia(db.get(), texto, {"C"}, conjuntos);
        ASSERT_NE(lidas, nullptr);
        EXPECT_FALSE(db->LeitorLivre());
        EXPECT_EQ(TPrimeirasLinhas::Inicia(db.get(), texto, {"C"}, conjuntos), nullptr) << "the reader is busy";
        const auto primeiro = lidas->Toma(0);
        doChamador = !primeiro.has_value(); // asked before the worker took it: the caller's
        // the worker takes the last sets meanwhile: 3 ("A") and 1 ("B") each
        // fetch a row, 2 ("Z") none; a fixed pause was too short for a
        // machine busy with other tests
        QElapsedTimer espera;
        espera.start();
        while (linhas("SELECT GEN_ID(SQ_PRIMEIRAS, 0) FROM RDB$DATABASE").value(0).toInt() - antes < 2
               && espera.elapsed() < 20000)
            QThread::msleep(5);
        const auto a = lidas->Toma(3), b = lidas->Toma(1), z = lidas->Toma(2);
        ASSERT_TRUE(a && *a && b && *b && z);
        EXPECT_EQ((**a)[0].toString(), "BIA");
        EXPECT_EQ((**b)[0].toString(), "CAIO");
        EXPECT_FALSE(z->has_value()) << "no row is an answer too";
        if (primeiro) {
            ASSERT_TRUE(*primeiro);
            EXPECT_EQ((**primeiro)[0].toString(), "BIA");
        }
        lidas.reset();
        // each set read once: by the worker, and the first by the caller or the worker
        EXPECT_EQ(linhas("SELECT GEN_ID(SQ_PRIMEIRAS, 0) FROM RDB$DATABASE").value(0).toInt() - antes,
                  doChamador ? 2 : 3);
    }
    EXPECT_TRUE(doChamador) << "the worker took the first set in every round";
    EXPECT_TRUE(db->LeitorLivre());
    db->Transaction()->Commit();
    for (const bool comitada : {false, true}) {
        SCOPED_TRACE(comitada ? "committed write" : "write left uncommitted");
        auto lidas = TPrimeirasLinhas::Inicia(db.get(), texto, {"C"}, {{"A"}});
        ASSERT_NE(lidas, nullptr);
        roda("UPDATE COLECAO SET COL_DESCRICAO = 'BEA' WHERE COL_COLECAO = 'A'");
        if (comitada)
            db->Transaction()->Commit();
        EXPECT_FALSE(lidas->Toma(0).has_value()) << "an answer older than the write";
        EXPECT_EQ(TPrimeirasLinhas::Inicia(db.get(), texto, {"C"}, {{"A"}}), nullptr);
        lidas.reset();
        db->Transaction()->Rollback();
    }
    EXPECT_TRUE(db->LeitorLivre());
}

} // namespace

TEST(LiteraisInsert, PlainLiteralsOfAValuesListBecomeParameters)
{
    const struct {
        const char *sql;
        const char *forma; // nullptr: left as it is
        QVariantList valores;
    } casos[] = {
        {"INSERT INTO T (A, B) VALUES ('x,y', F(1, 2))", "INSERT INTO T (A, B) VALUES (?, F(1, 2))", {QString("x,y")}},
        {"insert into T values (1, -2.50, 'it''s') returning A", "insert into T values (?,?,?) returning A",
         {qlonglong(1), QVariant::fromValue(fb::Decimal{-250, 2}), QString("it's")}},
        {"INSERT INTO T (A) VALUES ('?')", "INSERT INTO T (A) VALUES (?)", {QString("?")}},
        {"INSERT INTO T (A, B) VALUES (NULL, 5.)", nullptr, {}},
        {"INSERT INTO T (A) VALUES (1234567890123456789)", nullptr, {}},
        {"INSERT INTO T (A) VALUES (:A)", nullptr, {}},
        {"INSERT INTO T (A) VALUES (?)", nullptr, {}},
        {"INSERT INTO T SELECT 'VALUES (1)' FROM U", nullptr, {}},
        {"UPDATE T SET A = 1", nullptr, {}},
        {"SELECT 1 FROM T", nullptr, {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.sql);
        const auto r = fb::insertLiteralsAsParams(QString::fromUtf8(c.sql));
        if (!c.forma) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->sql, QString::fromUtf8(c.forma));
        ASSERT_EQ(r->values.size(), c.valores.size());
        for (int i = 0; i < c.valores.size(); ++i) {
            if (c.valores[i].metaType() == QMetaType::fromType<fb::Decimal>()) {
                ASSERT_EQ(r->values[i].metaType(), QMetaType::fromType<fb::Decimal>());
                EXPECT_EQ(r->values[i].value<fb::Decimal>().units, c.valores[i].value<fb::Decimal>().units);
                EXPECT_EQ(r->values[i].value<fb::Decimal>().scale, c.valores[i].value<fb::Decimal>().scale);
            } else {
                EXPECT_EQ(r->values[i], c.valores[i]);
            }
        }
    }
}
