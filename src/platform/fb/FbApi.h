#pragma once

#include <cstdint>

#include "platform/DataSet.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <QHash>

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

// Thin C++ layer over the Firebird 3 OO API: attachments, transactions,
// prepared statements, cursors and value conversion to and from QVariant.
namespace fb {

// Every engine failure. message() is the engine's formatted text.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message, std::vector<intptr_t> codes = {}, int sqlCode = 0);
    const QString &message() const { return m_message; }
    const std::vector<intptr_t> &codes() const { return m_codes; }
    int sqlCode() const { return m_sqlCode; }
    intptr_t gdsCode() const; // first engine error code, 0 when none
    bool hasCode(intptr_t code) const;

    // What the engine named with its codes: the file and the operation of
    // an I/O error ("open", "write"), the host of a network error, and the
    // system's error number (ENOSPC, ENOENT), 0 when it gave none.
    struct Detail {
        QString ioOperation;
        QString ioFile;
        QString host;
        int osError = 0;
    };
    const Detail &detail() const { return m_detail; }
    void setDetail(Detail d) { m_detail = std::move(d); }

    // Set on the way out of a call on an attachment: the database it was
    // made to, and how long a server that stopped answering was waited for.
    const QString &database() const { return m_database; }
    void setDatabase(const QString &db) { m_database = db; }
    int serverSilentMs() const { return m_silentMs; }
    void setServerSilentMs(int ms) { m_silentMs = ms; }
    // A commit whose link broke, or was cut, while it was on its way: the
    // server may have applied it or not.
    bool outcomeUnknown() const { return m_outcomeUnknown; }
    void setOutcomeUnknown(bool v) { m_outcomeUnknown = v; }

    // The attachment is gone for good: the server went away, the link
    // broke, or the attachment was shut down.
    bool connectionLost() const;

private:
    QString m_message;
    std::vector<intptr_t> m_codes;
    int m_sqlCode = 0;
    Detail m_detail;
    QString m_database;
    int m_silentMs = 0;
    bool m_outcomeUnknown = false;
};

// The Portuguese sentence for the engine's common failures (login refused,
// database file missing, server out of reach or silent, connection lost,
// disk full, record locked), naming what failed; empty for any other.
QString userMessage(const Error &e);
// The sentence for a connection found lost before a call was tried.
QString lostMessage(const QString &database);

// Text of a statement cut by our watchdog; callers test for it.
inline constexpr const char *kTimeoutText = "Timeout expired";

struct ConnectParams {
    QString host;     // blank: embedded access to a local file
    QString database; // file path (on the host when one is given)
    QString user;     // blank: SYSDBA
    QString password;
    int port = 0;
    QString charset = QStringLiteral("UTF8");
    // Above 0: written into the database's header as the pages the engine
    // caches for it, which it reads the next time it opens the file.
    int pageBuffers = 0;
    // Through a server only: how long a connect waits for an answer; how
    // long a call runs before the server is asked whether it is still there
    // (and then again at that interval), and how long that question waits
    // for its answer before the link is cut and the attachment counts as
    // lost. A lock held by another user is waited for serverWaitMs.
    int connectTimeoutS = 0;
    int serverWaitMs = 0;
    int serverGraceMs = 5000;
};

// The page cache the program's own database files carry in their header.
// The engine's default of 2 048 pages (8 MB at our 4 KB pages) is outgrown
// by a year of orders: every scan of the order lines read the file again,
// and two readers at once fought over the cache. A larger cache costs the
// load: a table's pages then all reach the disk at its commit.
constexpr int kPaginasCacheLocal = 8192;

// Connection string as the client library expects it.
QString connectionString(const ConnectParams &p);

// Run after every attach or create, on the thread that made it: the client
// library puts in its own signal handlers on its first attachment, and a
// program that owns those signals takes them back here.
void setAfterAttach(void (*hook)());
// A termination signal caught by the client library's own handler (it runs
// beside the program's in the moment of its first attach) would shut the
// engine down under a program that is still ending its run: refused. The
// program's own handler ends the run. False when it could not be set.
bool refuseSignalShutdown();
// How many such shutdowns were refused.
int signalShutdownsRefused();

class Attachment {
public:
    static std::unique_ptr<Attachment> connect(const ConnectParams &p);
    // Creates a new database file (page size, default character set) and
    // leaves it detached.
    static void createDatabase(const ConnectParams &p, int pageSize, const QString &defaultCharset);

    ~Attachment();
    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;

    Firebird::IAttachment *handle() const { return m_att; }
    void detach();
    bool connected() const { return m_att != nullptr; }
    // The pages the engine caches for this database now.
    int pageBuffers();

    // Interrupts whatever runs on this attachment (any thread may call it).
    void cancelOperation();
    // Cuts the link to a server that does not answer a cancel (on a local
    // file: shuts the attachment down); every later call fails at once.
    void abandon();
    // Clears a cancel request that arrived after the statement had ended.
    void resetCancel();

    // Made through a server, and the waits its calls get (0: none).
    bool remote() const { return m_remote; }
    int serverWaitMs() const { return m_remote ? m_params.serverWaitMs : 0; }
    int serverGraceMs() const { return m_params.serverGraceMs; }
    const ConnectParams &params() const { return m_params; }
    // The database, as the connection names it.
    QString name() const { return connectionString(m_params); }
    // Lost once a call saw the link break or the attachment shut down: it
    // stays unusable, and its owner connects anew.
    bool lost() const { return m_lost.load(); }
    void markLost();
    // Called once, on the thread that finds the loss (any thread).
    void setOnLost(std::function<void()> f) { m_onLost = std::move(f); }

    std::mutex &cancelMutex() { return m_cancelMutex; }

    // Counts the DDL run here, in any transaction: statements prepared
    // before may describe tables as they were.
    std::uint64_t ddlRuns() const { return m_ddl.load(); }
    void markDdl() { ++m_ddl; }

private:
    Attachment(Firebird::IAttachment *att, ConnectParams params);
    Firebird::IAttachment *m_att = nullptr;
    // while a detach runs outside the mutex, a cancel still reaches it
    Firebird::IAttachment *m_detaching = nullptr;
    ConnectParams m_params;
    bool m_remote = false;
    std::function<void()> m_onLost;
    std::mutex m_cancelMutex;
    std::atomic<std::uint64_t> m_ddl{0};
    std::atomic<bool> m_lost{false};
};

class Statement;

// Counts the commits that carried writes, on any connection of this process:
// a result read before a change shows it stale.
std::uint64_t committedWrites();

class Transaction {
public:
    explicit Transaction(Attachment &att);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void start();
    // Read committed and read-only: for readers on a connection of their own.
    void startReadOnly();
    bool active() const { return m_tra != nullptr; }
    void commit();
    void commitRetaining();
    // The same, with the engine's part (the page writes, a long wait on a
    // large load) run by elsewhere, which returns once it has run it; what
    // this object keeps is done on the caller's thread.
    using EngineCall = std::function<void(const std::function<void()> &)>;
    void commitRetaining(const EngineCall &elsewhere);
    void rollback();
    void rollbackRetaining();
    void savepoint(const QString &name);
    void releaseSavepoint(const QString &name);
    void rollbackToSavepoint(const QString &name);

    Firebird::ITransaction *handle() const { return m_tra; }
    Attachment &attachment() const { return m_att; }

    // The statement kept for this text, prepared on first use. Queries and
    // DML stay kept across commits, unless a caller still holds them then;
    // a rollback or DDL run here drops them all. Other statements come back
    // unkept.
    std::shared_ptr<Statement> prepared(const QString &sql);
    void dropPrepared();
    int preparedCount() const { return m_ddlSeen == m_att.ddlRuns() ? int(m_prepared.size()) : 0; }

    // Whether a statement other than a query ran since the last commit or
    // rollback: a reader on another connection would not see its rows.
    bool hasWrites() const { return m_wrote; }
    void markWrite() { m_wrote = true; }

private:
    void execImmediate(const QString &sql);
    void keepIdlePrepared();
    void ended();
    Attachment &m_att;
    Firebird::ITransaction *m_tra = nullptr;
    struct Kept {
        std::shared_ptr<Statement> st;
        quint64 used = 0;
    };
    QHash<QString, Kept> m_prepared;
    std::uint64_t m_ddlSeen = 0; // the attachment's DDL count the kept ones know
    quint64 m_uses = 0;
    std::atomic<bool> m_wrote{false}; // a load writes on another thread
};

enum class StatementType {
    Select,
    SelectForUpdate,
    Insert,
    Update,
    Delete,
    Ddl,
    ExecProcedure,
    StartTransaction,
    Commit,
    Rollback,
    SetGenerator,
    Savepoint,
    Other,
};

struct Column {
    QString name;  // alias as the select list gives it
    QString field; // underlying column name
    QString relation;
    unsigned sqlType = 0;
    int subType = 0;
    unsigned length = 0; // bytes
    int scale = 0;
    unsigned charSet = 0;
    bool nullable = true;
};

// The field definition a column is read into.
FieldDef fieldDefFor(const Column &c);

// ":NAME" parameters turned into positional "?" marks. Quoted text,
// quoted identifiers and comments are left alone; a repeated name binds
// to every position where it occurs.
struct ParsedSql {
    QString sql;
    QStringList names; // one entry per "?" in order
};
ParsedSql parseNamedParams(const QString &sql);

// An exact decimal, units x 10^-scale: a number written in SQL text bound
// with the same digits the text had.
struct Decimal {
    qint64 units = 0;
    int scale = 0;
};

// A number as SQL text writes it ("12", "-3.50"): a qlonglong or the
// Decimal of the same digits. False for anything else, exponent forms and
// more than 18 digits included.
bool plainNumber(const QString &t, QVariant &value);

// The values of an INSERT ... VALUES list of plain literals ('text', 12,
// -3.50) moved into "?" marks, so statements differing only in their
// values share one prepared form. Items that are not a plain literal stay
// in the text. Nothing when the text is no such INSERT, has parameters of
// its own, or has no literal to move.
struct LiteralParams {
    QString sql;
    QVariantList values;
};
std::optional<LiteralParams> insertLiteralsAsParams(const QString &sql);

// Owns one reference to an engine interface and gives it back on every
// way out, a throw included.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T *p)
        : m_p(p)
    {
    }
    ~Ref() { reset(); }
    Ref(Ref &&o) noexcept
        : m_p(o.take())
    {
    }
    Ref &operator=(Ref &&o) noexcept
    {
        if (this != &o) {
            reset();
            m_p = o.take();
        }
        return *this;
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // The engine took the reference back itself (free, close, detach).
    T *take()
    {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset(T *p = nullptr)
    {
        if (m_p)
            m_p->release();
        m_p = p;
    }

private:
    T *m_p = nullptr;
};

class Statement {
public:
    Statement(Attachment &att, Transaction &tra, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    StatementType type() const { return m_type; }
    bool isQuery() const;
    const QStringList &paramNames() const { return m_parsed.names; }
    int paramCount() const { return int(m_parsed.names.size()); }
    void setParam(int index, const QVariant &value);
    // Sets every position bound to the name (case-insensitive); false when unknown.
    bool setParam(const QString &name, const QVariant &value);
    // Every position bound to the name (case-insensitive), in order: a
    // statement run many times finds them once.
    std::vector<int> paramPositions(const QString &name) const;

    const std::vector<Column> &columns() const { return m_columns; }

    // Runs the statement. For a query, opens the cursor; fetch with fetch().
    void execute();
    // The same, and returns the number of rows changed (0 for queries and
    // DDL): one more call into the engine, which a row-by-row write skips.
    unsigned executeCounting();
    bool fetch(Row &row);
    void closeCursor();
    // Reads the remaining rows into the dataset (field defs from columns).
    void fetchAll(DataSet &into);

private:
    // The message layout the buffer was filled for, one reference held.
    Ref<Firebird::IMessageMetadata> buildInput(std::vector<unsigned char> &buf);
    void run();
    QVariant readValue(const unsigned char *buf, unsigned index);

    Attachment &m_att;
    Transaction &m_tra;
    ParsedSql m_parsed;
    Ref<Firebird::IStatement> m_stmt;
    Firebird::IResultSet *m_cursor = nullptr;
    Ref<Firebird::IMessageMetadata> m_outMeta;
    Ref<Firebird::IMessageMetadata> m_inMeta;
    std::vector<unsigned char> m_outBuf;
    std::vector<Column> m_columns;
    // where each column's value and null flag sit in m_outBuf: asked once,
    // not for each value fetched
    std::vector<std::pair<unsigned, unsigned>> m_outOffsets;
    QVariantList m_params;
    // The input layout of the last execution, reused while the kinds of
    // the values stay the same: (type, length, charset) per parameter, and
    // the layout's (type, offset, null offset) per parameter.
    Ref<Firebird::IMessageMetadata> m_inCache;
    std::vector<unsigned> m_inDeclared; // (type, length) per parameter, as prepared
    std::vector<int> m_inScale;         // and its scale (below 0 for a decimal)
    std::vector<unsigned> m_inSig;
    std::vector<unsigned> m_inLayout;
    unsigned m_inLength = 0;
    StatementType m_type = StatementType::Other;
};

// Rows of an executed query, read to the end.
std::vector<Row> fetchRows(Statement &st);
// Binds each name its value, runs the query and reads its first row, if
// any; the cursor is closed whatever happens.
std::optional<Row> firstRow(Statement &st, const QStringList &names, const QVariantList &values);
std::vector<FieldDef> fieldDefs(const Statement &st);

// Runs DDL or any statement without result in one call.
void executeImmediate(Attachment &att, Transaction &tra, const QString &sql);

// Splits a script into statements at ";" outside quotes and comments.
QStringList splitScript(const QString &script);

// Names of the user tables (no views, no system tables), trimmed.
QStringList userTables(Attachment &att, Transaction &tra);

} // namespace fb

Q_DECLARE_METATYPE(fb::Decimal)
