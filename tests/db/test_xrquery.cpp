/*
 * Tests TXRQuery and TXRDatabase against a scratch database that is made fresh for each test. The
 * fixture connects and seeds one CONFIG row. Each test then drives a query through SetDatabase,
 * the SQL() text, parameters and Open or ExecSQL, and checks three things: the rows, the thrown
 * EDatabaseError message, and the lines the query appended to this machine's log file. The
 * time-out and retry tests lower TXRQuery's static limits, which every query shares, and TearDown
 * puts them back. The lock tests open a second connection with inst.connect() that holds a row, so
 * the query under test has to wait for it.
 */
#include "TestDb.h"

#include "data/XRFuncoesDB.h"

#include <QCoreApplication>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Reads the log file named after this machine and splits it on CRLF, dropping empty lines. A
// missing or unreadable file gives an empty list, which the tests take as nothing logged.
QStringList logLines(const ScratchInstall &inst)
{
    QFile f(ArquivoLog(NomeMaquina()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    (void)inst;
    return lines;
}

// Message field of a log line: "|ip|form|user|when|message|".
QString logMessage(const QString &line)
{
    const QStringList parts = line.split('|');
    // A line shaped like the example splits into 7 parts, with the first and last empty because of
    // the leading and trailing bars, so the message sits at index 5. A line with fewer parts gives
    // an empty string.
    return parts.size() >= 7 ? parts[5] : QString();
}

// Members are destroyed in reverse order, so db closes before inst, which it was opened from.
class XRQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = inst.connect();
        // Exactly one CONFIG row: code '001', user 'ANA', NRLOTE 0. The counting, update and lock
        // tests below rely on it.
        execSql(*db, "INSERT INTO CONFIG (CODREP, NMUSUARIO, DSSENHA, NRLOTE) VALUES ('001', 'ANA', 'X', 0)");
    }
    // The time-out and retry interval are static and shared by every TXRQuery, so without this
    // reset a short limit set by one test would leak into the next.
    void TearDown() override { TXRQuery::SetTempoLimiteMs(60000, 30000); TXRQuery::SetIntervaloTentativaMs(1000); }

    ScratchInstall inst;
    std::unique_ptr<TXRDatabase> db;
};

TEST_F(XRQueryTest, OpenOfLowerCaseUpdateExecutesIt)
{
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("update CONFIG set NRLOTE = 7");
    // Open on a statement that is not a SELECT, even in lower case, runs it instead. No cursor
    // results, so the query stays inactive, and the new value 7 is read back on the same
    // connection.
    q.Open();
    EXPECT_FALSE(q.active());
    EXPECT_EQ(scalar(*db, "SELECT NRLOTE FROM CONFIG").toInt(), 7);
}

TEST_F(XRQueryTest, OpenOfFailingDeleteLogsOnceAndWrapsTheMessage)
{
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("DELETE FROM TABELA_QUE_NAO_EXISTE");
    try {
        q.Open();
        FAIL() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().startsWith("Erro XRQuery.Open: ")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("TABELA_QUE_NAO_EXISTE"));
    }
    // Only the execution failure is logged, once, as "ExecSQL (" followed by the statement. Open's
    // rewrapping of the message as "Erro XRQuery.Open: " adds no second line.
    const QStringList lines = logLines(inst);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(logMessage(lines[0]).startsWith("ExecSQL (")) << lines[0].toStdString();
    EXPECT_TRUE(logMessage(lines[0]).endsWith("DELETE FROM TABELA_QUE_NAO_EXISTE"));
}

TEST_F(XRQueryTest, FailedCursorOpenIsNotLogged)
{
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("SELECT NADA FROM CONFIG");
    // An unknown column fails when the cursor opens, and unlike the DELETE above this failure
    // writes nothing to the log.
    EXPECT_THROW(q.Open(), EDatabaseError);
    EXPECT_TRUE(logLines(inst).isEmpty());
}

TEST_F(XRQueryTest, TimeoutBecomesProbableDeadlockAndTransactionStaysUsable)
{
    // a second attachment holds the row, so our update waits on its lock
    auto other = inst.connect();
    execSql(*other, "SELECT 1 FROM RDB$DATABASE"); // start its transaction
    {
        TXRQuery lock;
        lock.SetDatabase(other.get());
        lock.SQL().Add("UPDATE CONFIG SET NRLOTE = 1");
        lock.ExecSQL();
    }

    // Work done before the failure, so the test can show afterwards that the time-out left the
    // transaction and this insert intact.
    execSql(*db, "INSERT INTO COLECAO (COL_COLECAO, COL_DESCRICAO) VALUES ('A', 'BIA')"); // work before the failure
    // Both limits drop to 300 ms so the wait on the held row ends quickly; TearDown restores them.
    TXRQuery::SetTempoLimiteMs(300, 300);
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("UPDATE CONFIG SET NRLOTE = 2");
    // The expected text ends with the CRLF that the SQL list appends to each line it holds.
    const QString sql = "UPDATE CONFIG SET NRLOTE = 2\r\n";
    // the lock is never let go: only the time-out ends the wait
    try {
        q.ExecSQL();
        FAIL() << "no time-out";
    } catch (const EDatabaseError &e) {
        // The caller gets the deadlock wording followed by two CRs and the statement. The log line
        // instead keeps the driver's "Timeout expired" and not that wording.
        EXPECT_EQ(e.message(), QStringLiteral("ERRO PROVÁVEL DE DEADLOCK :\r\r") + sql);
    }
    const QStringList lines = logLines(inst);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(logMessage(lines[0]).contains("Timeout expired"));
    EXPECT_FALSE(logMessage(lines[0]).contains("DEADLOCK :"));

    // Releasing the other connection's lock and committing the timed-out transaction must both
    // work, and the insert made before the failure must then read back.
    other->Transaction()->Rollback();
    db->Transaction()->Commit();
    // the next statement must not be hit by the old cancel request
    EXPECT_EQ(scalar(*db, "SELECT COL_DESCRICAO FROM COLECAO").toString(), "BIA");
}

TEST_F(XRQueryTest, TryExecSQLRetriesLockConflictsFourTimes)
{
    auto other = inst.connect();
    {
        TXRQuery lock;
        lock.SetDatabase(other.get());
        lock.SQL().Add("UPDATE CONFIG SET NRLOTE = 1");
        lock.ExecSQL();
    }
    // With a 200 ms limit and a 10 ms pause between tries, each attempt waits out its full limit
    // on the row held by the other connection.
    TXRQuery::SetTempoLimiteMs(200, 200);
    TXRQuery::SetIntervaloTentativaMs(10);
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("UPDATE CONFIG SET NRLOTE = 2");
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(q.TryExecSQL(), EDatabaseError);
    // The lower bound is 4 * 200 - 50 = 750 ms: four lock waits of 200 ms each, less 50 ms of
    // slack for timer grain. Three attempts could reach at most about 620 ms, so passing shows
    // four attempts were made.
    EXPECT_GE(t.elapsed(), 4 * 200 - 50);
    const QStringList lines = logLines(inst);
    ASSERT_EQ(lines.size(), 1);
    // Only the final attempt is logged, numbered 4.
    EXPECT_TRUE(logMessage(lines[0]).startsWith("TryExecSQL (Tentativa: 4) (")) << lines[0].toStdString();
    other->Transaction()->Rollback();
}

TEST_F(XRQueryTest, TryExecSQLDoesNotRetryOtherErrors)
{
    TXRQuery::SetIntervaloTentativaMs(10);
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("UPDATE TABELA_QUE_NAO_EXISTE SET X = 1");
    // A missing table is not a lock conflict, so TryExecSQL gives up after the first attempt and
    // logs it as "Tentativa: 1".
    EXPECT_THROW(q.TryExecSQL(), EDatabaseError);
    const QStringList lines = logLines(inst);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(logMessage(lines[0]).startsWith("TryExecSQL (Tentativa: 1) ("));
}

TEST_F(XRQueryTest, CloneSeesCommittedRowsOnly)
{
    TXRDatabase clone;
    db->Transaction()->Commit();
    clone.GetDatabase(db.get());
    ASSERT_TRUE(clone.Connected());
    // This insert, made by execSql after the clone connected, is visible to the clone. The ExecSQL
    // insert below is left uncommitted and stays invisible, so exactly one row comes back.
    execSql(*db, "INSERT INTO COLECAO (COL_COLECAO, COL_DESCRICAO) VALUES ('A', 'Verão')");
    {
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().Add("INSERT INTO COLECAO (COL_COLECAO, COL_DESCRICAO) VALUES ('B', 'Inverno')");
        q.ExecSQL(); // not committed
    }
    TXRQuery q;
    q.SetDatabase(&clone);
    q.SQL().Add("SELECT COL_COLECAO, COL_DESCRICAO FROM COLECAO ORDER BY 1");
    q.Open();
    ASSERT_EQ(q.recordCount(), 1);
    // fieldByName ignores case: 'col_colecao' finds COL_COLECAO.
    EXPECT_EQ(q.fieldByName("col_colecao")->asString(), "A");
    EXPECT_EQ(q.fieldByName("COL_DESCRICAO")->asString(), QString::fromUtf8("Verão"));
}

TEST_F(XRQueryTest, CloneErrors)
{
    TXRDatabase clone;
    try {
        // A null parent is refused with a fixed message.
        clone.GetDatabase(nullptr);
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), "Conexão pai não existe.");
    }
    TXRDatabase broken;
    broken.DriverName = "FB";
    broken.SetDatabaseName("127.0.0.1:/nao/existe.fdb");
    // With nothing listening on port 1 the open fails. The message must start with the fixed
    // prefix and a CR and carry more text after it.
    broken.Port = 1; // nothing listens there
    try {
        clone.GetDatabase(&broken);
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().startsWith("Erro ao abrir a base \r")) << e.message().toStdString();
        EXPECT_GT(e.message().size(), QString("Erro ao abrir a base \r").size());
    }
}

TEST_F(XRQueryTest, ValueTypesRoundTrip)
{
    execSql(*db, "CREATE TABLE T_TIPOS (N152 NUMERIC(15,2), N90 NUMERIC(9,0), N183 NUMERIC(18,3), "
                 "D DATE, H TIME, TS TIMESTAMP, B BLOB SUB_TYPE 0, M BLOB SUB_TYPE 1, V VARCHAR(10), C CHAR(4), "
                 "W BLOB SUB_TYPE 1 CHARACTER SET NONE)");
    QByteArray bytes;
    // 70000 bytes cycling through every byte value 0 to 255, which is more than 65535 bytes in
    // all.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i % 256));
    TXRQuery ins;
    ins.SetDatabase(db.get());
    ins.SQL().Add("INSERT INTO T_TIPOS VALUES (:N152, :N90, :N183, :D, :H, :TS, :B, :M, :V, :C, :W)");
    // NUMERIC(15,2) reads back as Float holding a double and NUMERIC(9,0) as Integer holding an
    // int. The scale-3 column takes its value as the string "-12.345".
    ins.ParamByName("N152")->SetAsFloat(1234567.89);
    ins.ParamByName("N90")->SetAsInteger(123456789);
    ins.ParamByName("N183")->SetAsString("-12.345");
    ins.ParamByName("D")->SetAsDate(QDate(2050, 12, 31));
    ins.ParamByName("H")->SetAsTime(QTime(23, 59, 58));
    ins.ParamByName("TS")->SetAsDateTime(QDateTime(QDate(2026, 2, 28), QTime(1, 2, 3)));
    ins.ParamByName("B")->SetAsBlob(bytes);
    ins.ParamByName("M")->SetAsString(QString::fromUtf8("Observação ç"));
    ins.ParamByName("V")->SetAsString("O'Neil");
    // Clear leaves C null, which isNull confirms below.
    ins.ParamByName("C")->Clear();
    // The column has no character set, so these bytes are read in the Windows code page and come
    // back as "pre€o ç", as checked at the end.
    ins.ParamByName("W")->SetAsBlob(QByteArray("pre\x80o \xe7", 7)); // Windows-1252 bytes
    ins.ExecSQL();

    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("SELECT * FROM T_TIPOS");
    q.Open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("N152")->dataType(), FieldType::Float);
    EXPECT_EQ(q.fieldByName("N152")->value().typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(q.fieldByName("N152")->asFloat(), 1234567.89);
    EXPECT_EQ(q.fieldByName("N90")->dataType(), FieldType::Integer);
    EXPECT_EQ(q.fieldByName("N90")->value().typeId(), QMetaType::Int);
    EXPECT_EQ(q.fieldByName("N90")->asInteger(), 123456789);
    EXPECT_DOUBLE_EQ(q.fieldByName("N183")->asFloat(), -12.345);
    EXPECT_EQ(q.fieldByName("D")->asDate(), QDate(2050, 12, 31));
    EXPECT_EQ(q.fieldByName("H")->asTime(), QTime(23, 59, 58));
    EXPECT_EQ(q.fieldByName("TS")->asDateTime(), QDateTime(QDate(2026, 2, 28), QTime(1, 2, 3)));
    EXPECT_EQ(q.fieldByName("B")->asBytes(), bytes);
    EXPECT_EQ(q.fieldByName("M")->asString(), QString::fromUtf8("Observação ç"));
    EXPECT_EQ(q.fieldByName("V")->asString(), "O'Neil");
    EXPECT_TRUE(q.fieldByName("C")->isNull());
    EXPECT_EQ(q.fieldByName("W")->asString(), QString::fromUtf8("pre€o ç"));
}

// Fixed-width text comes padded with blanks, in UTF-8 or, in a column of
// no character set, in the Windows code page: the blanks go, the letters stay.
TEST_F(XRQueryTest, TextColumnsReadInEitherEncodingWithoutTheirPadding)
{
    execSql(*db, "CREATE TABLE T_TEXTOS (K INTEGER, C CHAR(8), V VARCHAR(10), N CHAR(8) CHARACTER SET NONE)");
    // x'...' writes raw bytes into the column with no character set: the same code-page bytes as
    // in the test above.
    execSql(*db, "INSERT INTO T_TEXTOS VALUES (1, 'ação', ' ação ', x'707265806F20E7')");
    execSql(*db, "INSERT INTO T_TEXTOS VALUES (2, 'AB', 'AB  ', 'AB')");
    // Row 3 checks that stripping the padding off empty CHAR values gives an empty string.
    execSql(*db, "INSERT INTO T_TEXTOS VALUES (3, '', '', '')");
    const struct {
        int k;
        const char *c, *v, *n;
    } casos[] = {
        {1, "ação", " ação ", "pre€o ç"},
        {2, "AB", "AB  ", "AB"},
        {3, "", "", ""},
    };
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("SELECT K, C, V, N FROM T_TEXTOS ORDER BY K");
    q.Open();
    ASSERT_EQ(q.recordCount(), 3);
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.k);
        // locate moves to the row whose K matches, so each case is checked on its own row whatever
        // the cursor order.
        ASSERT_TRUE(q.locate({"K"}, {caso.k}));
        EXPECT_EQ(q.fieldByName("C")->asString(), QString::fromUtf8(caso.c));
        // Only CHAR padding is stripped. V keeps the blanks that belong to its value, as " ação "
        // and "AB  " show.
        EXPECT_EQ(q.fieldByName("V")->asString(), QString::fromUtf8(caso.v));
        EXPECT_EQ(q.fieldByName("N")->asString(), QString::fromUtf8(caso.n));
    }
}

TEST_F(XRQueryTest, RepeatedParameterBindsEveryPosition)
{
    TXRQuery q;
    q.SetDatabase(db.get());
    // :C appears three times, but the quoted ':C' is plain text. One Params entry feeds both real
    // positions: CODREP = '001' matches and NMUSUARIO = '001' does not, so the count is 1.
    q.SQL().Add("SELECT COUNT(*) FROM CONFIG WHERE CODREP = :C OR NMUSUARIO = :C OR ':C' = 'x'");
    q.ParamByName("C")->SetAsString("001");
    q.Open();
    EXPECT_EQ(q.field(0)->asInteger(), 1);
    EXPECT_EQ(q.Params().size(), 1u);
}

TEST_F(XRQueryTest, ParametersFollowTheTextAsItIsBuiltAndReplaced)
{
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("SELECT COUNT(*) FROM CONFIG");
    q.SQL().Add("WHERE CODREP = :C");
    q.ParamByName("C")->SetAsString("001");
    q.SQL().Add("AND NMUSUARIO <> :U");
    // ':X' is inside quotes and :Y follows --, so neither becomes a parameter.
    q.SQL().Add("AND ':X' <> NMUSUARIO -- :Y");
    q.ParamByName("U")->SetAsString("ZE");
    ASSERT_EQ(q.Params().size(), 2u); // none inside quotes or comments
    // Each added line re-parses the text, yet C keeps the value it was given before U existed.
    EXPECT_EQ(q.ParamByName("C")->Value.toString(), "001"); // kept while lines are added
    q.Open();
    EXPECT_EQ(q.field(0)->asInteger(), 1);
    q.Close();

    // SetText keeps the values of names the new text still has and drops the rest. After Clear,
    // the list starts empty, so C comes back null and asking for U throws.
    q.SQL().SetText("SELECT COUNT(*) FROM CONFIG WHERE CODREP = :C");
    EXPECT_EQ(q.ParamByName("C")->Value.toString(), "001"); // a name the new text keeps keeps its value
    EXPECT_EQ(q.FindParam("U"), nullptr);
    q.SQL().Clear();
    q.SQL().Add("SELECT COUNT(*) FROM CONFIG WHERE CODREP = :C");
    EXPECT_TRUE(q.ParamByName("C")->IsNull()); // a cleared text forgets it
    EXPECT_THROW(q.ParamByName("U"), EDatabaseError);
}

TEST_F(XRQueryTest, AStatementRunAgainBindsEachRunsValuesByName)
{
    TXRQuery q;
    q.SetDatabase(db.get());
    auto usuario = [&] {
        return scalar(*db, "SELECT NMUSUARIO FROM CONFIG WHERE CODREP = '001'").toString();
    };
    q.SQL().Add("UPDATE CONFIG SET NMUSUARIO = :U WHERE CODREP = :C");
    q.ParamByName("C")->SetAsString("001");
    // C is set once and U on each pass; each ExecSQL binds the values current at that moment.
    for (const char *nome : {"BIA", "CAU"}) {
        q.ParamByName("U")->SetAsString(nome);
        q.ExecSQL();
        EXPECT_EQ(usuario(), nome);
    }
    // the same names in the other order: each still goes to its own place
    q.SQL().SetText("UPDATE CONFIG SET NMUSUARIO = :U || '' WHERE :C = CODREP");
    q.ParamByName("U")->SetAsString("DUDA");
    q.ExecSQL();
    EXPECT_EQ(usuario(), "DUDA");
    // U now sits in the WHERE clause and must bind '001' there, not a user name.
    q.SQL().SetText("UPDATE CONFIG SET NMUSUARIO = :V WHERE CODREP = :U");
    q.ParamByName("V")->SetAsString("EVA");
    q.ParamByName("U")->SetAsString("001");
    q.ExecSQL();
    EXPECT_EQ(usuario(), "EVA");
}

TEST_F(XRQueryTest, DeleteThroughTheDatasetIsRefusedSilently)
{
    DialogRecorder *rec = new DialogRecorder;
    // rec becomes owned by the service slot, and previous holds the former service so it can be
    // put back at the end.
    auto previous = setDialogService(std::unique_ptr<DialogService>(rec));
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("SELECT CODREP FROM CONFIG");
    q.Open();
    // deleteRecord aborts with EAbort, shows no dialog and removes nothing.
    EXPECT_THROW(q.deleteRecord(), EAbort);
    EXPECT_EQ(q.recordCount(), 1);
    EXPECT_TRUE(rec->entries().empty());
    setDialogService(std::move(previous));
}

TEST_F(XRQueryTest, QueryAdoptsItsConnectionOnActivation)
{
    TXRQuery q;
    q.SetConnection(db.get());
    q.SQL().Add("SELECT CODREP FROM CONFIG");
    // SetConnection only records the connection; activation makes it the query's Database before
    // opening.
    q.SetActive(true);
    EXPECT_EQ(q.Database(), db.get());
    EXPECT_EQ(q.fieldByName("CODREP")->asString(), "001");
}

TEST_F(XRQueryTest, StatementsEndingInSemicolonAndTypedCommit)
{
    execSql(*db, "CREATE INDEX IDX_TESTE ON CONFIG(NMUSUARIO);");
    execSql(*db, "UPDATE CONFIG SET NRLOTE = 5 ;");
    auto other = inst.connect();
    // The other connection already sees 5, so execSql committed the statement even with its
    // trailing semicolon.
    EXPECT_EQ(scalar(*other, "SELECT NRLOTE FROM CONFIG").toInt(), 5);

    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("UPDATE CONFIG SET NRLOTE = 6");
    q.ExecSQL();
    TXRQuery c;
    c.SetDatabase(db.get());
    c.SQL().Add("COMMIT");
    // A COMMIT typed as SQL ends the connection's transaction. The other connection commits its
    // own transaction so its next read starts afresh and sees 6.
    c.ExecSQL();
    EXPECT_FALSE(db->Transaction()->Active());
    other->Transaction()->Commit();
    EXPECT_EQ(scalar(*other, "SELECT NRLOTE FROM CONFIG").toInt(), 6);
}

} // namespace

namespace {
TEST(XRQueryLog, AnUnwritableLogNeverHidesTheDatabaseError)
{
    ScratchInstall inst;
    auto db = inst.connect();
    // A folder at the log file's path keeps the log from being written. The database error must
    // still reach the caller with the table name.
    QDir().mkpath(ArquivoLog(NomeMaquina())); // a folder where the log file should go
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().Add("DELETE FROM TABELA_QUE_NAO_EXISTE");
    try {
        q.ExecSQL();
        FAIL() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains("TABELA_QUE_NAO_EXISTE")) << e.message().toStdString();
    }
}
} // namespace

// Without a connection of its own a query takes the one it was assigned,
// else the application's "Tabela"/"IBDatabase" component, else it fails.
TEST_F(XRQueryTest, AQueryWithoutConnectionUsesTheApplicationsTabelaIBDatabase)
{
    {
        TXRQuery q;
        q.SQL().Add("SELECT CODREP FROM CONFIG");
        // No connection is assigned and no Tabela component exists yet, so Open throws.
        EXPECT_THROW(q.Open(), EDatabaseError);
    }
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    // The lookup finds IBDatabase under a Tabela child of the application object. db.release hands
    // the connection to that object tree, so deleting tabela would also destroy it.
    auto *tabela = new QObject(QCoreApplication::instance());
    tabela->setObjectName("Tabela");
    TXRDatabase *publicada = db.release();
    publicada->setParent(tabela);
    publicada->setObjectName("IBDatabase");

    TXRQuery q;
    q.SQL().Add("SELECT CODREP FROM CONFIG");
    q.SetActive(true);
    EXPECT_EQ(q.Database(), publicada);
    ASSERT_TRUE(q.active());
    EXPECT_EQ(q.field(0)->asString(), "001");
    q.Close();

    // an assigned connection comes first
    TXRDatabase outra;
    TXRQuery comConexao;
    comConexao.SetConnection(&outra);
    // The assigned connection is adopted even on SetActive(false), with no open, so outra needs no
    // database behind it.
    comConexao.SetActive(false);
    EXPECT_EQ(comConexao.Database(), &outra);

    // a component of that name somewhere else is not looked for
    publicada->setParent(nullptr);
    auto dona = std::unique_ptr<TXRDatabase>(publicada);
    delete tabela;
    auto *solta = new QObject;
    solta->setObjectName("Tabela");
    dona->setParent(solta);
    TXRQuery semNada;
    semNada.SQL().Add("SELECT CODREP FROM CONFIG");
    EXPECT_THROW(semNada.Open(), EDatabaseError);
    // Detached again before solta is deleted and handed back to db, so the fixture's unique_ptr
    // frees it exactly once.
    dona->setParent(nullptr);
    delete solta;
    db = std::move(dona);
}
