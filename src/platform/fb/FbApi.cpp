/*
 * Wraps the Firebird object interface in a small client layer. Attachments connect, detach and can
 * be cancelled from another thread. Transactions start, commit and roll back, and they keep a
 * bounded cache of prepared statements. Statements prepare SQL written with named parameters,
 * build their input message from QVariant values and read result rows back into QVariants. Each
 * engine call goes through call(), which turns a failed status into fb::Error. Calls made on an
 * attachment also go through onAttachment(), which adds the database name and marks the attachment
 * lost when the link broke. Further helpers rewrite named parameters, turn literal INSERT values
 * into parameters, split scripts and map columns to field definitions.
 */
#include "platform/fb/FbApi.h"

#include "platform/Cp1252.h"
#include "platform/fb/FbWatchdog.h"

#include <atomic>
#include <firebird/Interface.h>
#include <ibase.h>

#include <QDate>
#include <QDateTime>
#include <QScopeGuard>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Firebird;

namespace fb {
namespace {

// Fetched once, on first use, and shared by every call in the process. The function-local static
// makes that first fetch happen once even with several threads.
IMaster *master()
{
    static IMaster *m = fb_get_master_interface();
    return m;
}

IUtil *util() { return master()->getUtilInterface(); }

// Status holder per call; converts engine failures into fb::Error.
class Status {
public:
    // Each Status owns a fresh status object from the master and disposes of it when destroyed.
    // The wrapper is what engine calls write into, so one Status serves one call, or one group of
    // calls that are checked together.
    Status()
        : m_status(master()->getStatus())
        , m_wrapper(m_status)
    {
    }
    ~Status() { m_status->dispose(); }
    // Taking the address yields the wrapper, so &st fits where the engine wants a
    // CheckStatusWrapper*.
    CheckStatusWrapper *operator&() { return &m_wrapper; }
    CheckStatusWrapper *get() { return &m_wrapper; }

    // Only errors throw; a status that holds warnings alone passes.
    void check()
    {
        if (!(m_wrapper.getState() & IStatus::STATE_ERRORS))
            return;
        raise(&m_wrapper);
    }

    // Builds an fb::Error from a status vector: the engine's formatted text, every gds code in
    // order, and a few arguments picked out by position. The vector is a run of (kind, value)
    // pairs ended by isc_arg_end, and a counted string takes three slots. For example, gds
    // isc_io_error, string "open", string "/db.fdb" and unix 2 give ioOperation "open", ioFile
    // "/db.fdb" and osError 2.
    [[noreturn]] static void raise(IStatus *st)
    {
        char buf[4096] = {};
        // One byte is held back, so the zeroed buffer always ends in a terminator.
        util()->formatStatus(buf, sizeof(buf) - 1, st);
        std::vector<intptr_t> codes;
        Error::Detail detail;
        intptr_t last = 0; // the code the arguments that follow belong to
        int argument = 0;
        const intptr_t *v = st->getErrors();
        while (v && *v != isc_arg_end) {
            const intptr_t kind = v[0];
            if (kind == isc_arg_gds) {
                codes.push_back(v[1]);
                last = v[1];
                // Arguments are counted afresh after each code, so argument 0 is the first string
                // that follows it.
                argument = 0;
            } else if (kind == isc_arg_string || kind == isc_arg_cstring) {
                const char *text = reinterpret_cast<const char *>(kind == isc_arg_cstring ? v[2] : v[1]);
                const QString arg = kind == isc_arg_cstring ? QString::fromUtf8(text, int(v[1])) : QString::fromUtf8(text);
                // Only the first value of each detail is kept; a later code of the same kind does
                // not overwrite it.
                if (last == isc_io_error && argument == 0 && detail.ioOperation.isEmpty())
                    detail.ioOperation = arg;
                else if (last == isc_io_error && argument == 1 && detail.ioFile.isEmpty())
                    detail.ioFile = arg;
                else if (last == isc_network_error && argument == 0 && detail.host.isEmpty())
                    detail.host = arg;
                ++argument;
            } else if (kind == isc_arg_unix && detail.osError == 0) {
                detail.osError = int(v[1]);
            }
            if (kind == isc_arg_cstring)
                v += 3;
            else
                v += 2;
        }
        // The SQL code is derived from the same vector by the client library, independently of the
        // codes gathered above.
        const int sqlCode = int(isc_sqlcode(reinterpret_cast<const ISC_STATUS *>(st->getErrors())));
        QString text = QString::fromUtf8(buf).trimmed();
        Error e(text, std::move(codes), sqlCode);
        e.setDetail(std::move(detail));
        throw e;
    }

private:
    IStatus *m_status;
    CheckStatusWrapper m_wrapper;
};

// Runs f with a status; engine exceptions become fb::Error.
template <typename F>
auto call(F &&f)
{
    // One Status serves the whole call. A callable returning void is checked and nothing is
    // returned; otherwise its result is returned only after the check passes, so an error never
    // lets a half-made handle out.
    Status st;
    if constexpr (std::is_void_v<decltype(f(st.get()))>) {
        f(st.get());
        st.check();
    } else {
        auto r = f(st.get());
        st.check();
        return r;
    }
}

constexpr unsigned kCharsetNone = 0;
// Text columns and parameters in this set are binary: they are read and written as QByteArray,
// never decoded.
constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetUtf8 = 4;

// Bytes of a value of a fixed-size type in a message.
unsigned fixedSize(unsigned type)
{
    // The length set on the input message for each non-text type. Text types return 0 because
    // their length comes from the value itself.
    switch (type) {
    case SQL_BLOB:
        return sizeof(ISC_QUAD);
    case SQL_BOOLEAN:
        return sizeof(FB_BOOLEAN);
    case SQL_INT64:
        return sizeof(ISC_INT64);
    case SQL_DOUBLE:
        return sizeof(double);
    case SQL_TYPE_DATE:
        return sizeof(ISC_DATE);
    case SQL_TYPE_TIME:
        return sizeof(ISC_TIME);
    case SQL_TIMESTAMP:
        return sizeof(ISC_TIMESTAMP);
    default:
        return 0;
    }
}

unsigned bytesPerChar(unsigned charSet)
{
    // Declared text lengths are in bytes; this gives the most bytes one character may take. A UTF8
    // VARCHAR(10) reported as 40 bytes therefore becomes a field of 10 characters. Only the low
    // byte is the character set; the high byte carries the collation.
    switch (charSet & 0xFF) {
    case kCharsetUtf8: return 4;
    case 3: return 3;   // UNICODE_FSS
    case 5: case 6: case 44: case 56: case 57: case 67: case 68: return 2; // multi-byte Asian sets
    default: return 1;
    }
}

QString decodeText(const char *p, unsigned len, unsigned charSet)
{
    (void)charSet; // the attachment speaks UTF8; NONE columns hold what was written
    const QByteArrayView bytes(p, qsizetype(len));
    // plain ASCII, most of what is read, is the same in every encoding
    if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return (static_cast<unsigned char>(b) & 0x80) == 0; }))
        return QString::fromLatin1(bytes);
    QString s = QString::fromUtf8(bytes);
    // not UTF-8: bytes of the Windows code page (older data, binary text blobs)
    if (s.contains(QChar::ReplacementCharacter))
        s = fromCp1252(bytes.toByteArray());
    return s;
}

// Day 0 of the engine's date count: decodeDate(0) gives this date, and encodeDate(QDate(1858, 11,
// 18)) is 1.
const QDate kFbEpoch(1858, 11, 17);

ISC_DATE encodeDate(const QDate &d) { return ISC_DATE(kFbEpoch.daysTo(d)); }
QDate decodeDate(ISC_DATE d) { return kFbEpoch.addDays(d); }
// Times are counted in tenths of a millisecond: 00:00:01 is 1000 ms and is sent as 10000. Reading
// divides by 10 and drops the finest digit.
ISC_TIME encodeTime(const QTime &t) { return ISC_TIME(t.msecsSinceStartOfDay()) * 10; }
QTime decodeTime(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(int(t / 10)); }

// Used to read scaled integers. pow10(2) is 100, so a stored 12345 at scale -2 reads as 123.45.
double pow10(int n)
{
    double r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

// Any code not listed becomes Other, which keepsPrepared never caches.
StatementType mapType(unsigned t)
{
    switch (t) {
    case isc_info_sql_stmt_select: return StatementType::Select;
    case isc_info_sql_stmt_select_for_upd: return StatementType::SelectForUpdate;
    case isc_info_sql_stmt_insert: return StatementType::Insert;
    case isc_info_sql_stmt_update: return StatementType::Update;
    case isc_info_sql_stmt_delete: return StatementType::Delete;
    case isc_info_sql_stmt_ddl: return StatementType::Ddl;
    case isc_info_sql_stmt_exec_procedure: return StatementType::ExecProcedure;
    case isc_info_sql_stmt_start_trans: return StatementType::StartTransaction;
    case isc_info_sql_stmt_commit: return StatementType::Commit;
    case isc_info_sql_stmt_rollback: return StatementType::Rollback;
    case isc_info_sql_stmt_set_generator: return StatementType::SetGenerator;
    case isc_info_sql_stmt_savepoint: return StatementType::Savepoint;
    default: return StatementType::Other;
    }
}

// Leading keyword, skipping blanks and comments.
QString firstKeyword(const QString &sql)
{
    int i = 0;
    const int n = sql.size();
    for (;;) {
        while (i < n && sql[i].isSpace())
            ++i;
        if (i + 1 < n && sql[i] == '-' && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n')
                ++i;
            continue;
        }
        if (i + 1 < n && sql[i] == '/' && sql[i + 1] == '*') {
            const int e = sql.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
            continue;
        }
        break;
    }
    int j = i;
    while (j < n && (sql[j].isLetter() || sql[j] == '_'))
        ++j;
    return sql.mid(i, j - i).toUpper();
}

} // namespace

// ---------------------------------------------------------------- Error

Error::Error(const QString &message, std::vector<intptr_t> codes, int sqlCode)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_codes(std::move(codes))
    , m_sqlCode(sqlCode)
{
}

// The first code is the primary error; 0 when the vector held no code at all.
intptr_t Error::gdsCode() const { return m_codes.empty() ? 0 : m_codes.front(); }

bool Error::hasCode(intptr_t code) const
{
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

bool Error::connectionLost() const
{
    // Any of these codes means the link is gone, whatever else the vector says.
    for (const intptr_t c : {intptr_t(isc_net_read_err), intptr_t(isc_net_write_err), intptr_t(isc_conn_lost),
                             intptr_t(isc_lost_db_connection), intptr_t(isc_att_shutdown), intptr_t(isc_shutdown),
                             intptr_t(isc_net_server_shutdown)})
        if (hasCode(c))
            return true;
    // the link broke under a call, not at a connect
    return hasCode(isc_network_error) && !hasCode(isc_net_connect_err) && !hasCode(isc_net_lookup_err);
}

namespace {
// Runs one call into the engine on an attachment: through a server, bounded
// by its wait; a failure names the database, and one that broke the link
// leaves the attachment marked lost.
template <typename F>
auto onAttachment(Attachment &att, F &&f) -> decltype(f())
{
    // The ServerWait lives for the whole call. Its abandoned() and silentMs() are read only in the
    // catch, to stamp the error and decide whether the attachment is lost.
    ServerWait wait(att);
    try {
        return f();
    } catch (Error &e) {
        // Only fills in the name when an inner call has not already set one.
        if (e.database().isEmpty())
            e.setDatabase(att.name());
        if (wait.abandoned() && e.serverSilentMs() == 0)
            e.setServerSilentMs(std::max(1, wait.silentMs()));
        if (wait.abandoned() || e.connectionLost())
            att.markLost();
        // A bare throw rethrows the caught object itself, so the fields set here reach the caller.
        throw;
    }
}
} // namespace

// ---------------------------------------------------------------- Attachment

QString connectionString(const ConnectParams &p)
{
    // For example, host "srv", port 3051 and database "/dados/x.fdb" give "srv/3051:/dados/x.fdb".
    // A blank host gives the database path alone, which is a local attach; port 0 drops the
    // "/port" part.
    const QString host = p.host.trimmed();
    const QString db = p.database.trimmed();
    if (host.isEmpty())
        return db;
    if (p.port > 0)
        return host + '/' + QString::number(p.port) + ':' + db;
    return host + ':' + db;
}

namespace {
IXpbBuilder *makeDpb(CheckStatusWrapper *st, const ConnectParams &p)
{
    // Failures while filling the builder are left in st for the caller to check; the builder is
    // returned either way.
    IXpbBuilder *dpb = util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
    // A blank user name is sent as SYSDBA. The password is sent only when one is given, and the
    // character set is always sent.
    const QByteArray user = p.user.trimmed().isEmpty() ? QByteArray("SYSDBA") : p.user.trimmed().toUtf8();
    dpb->insertString(st, isc_dpb_user_name, user.constData());
    if (!p.password.isEmpty())
        dpb->insertString(st, isc_dpb_password, p.password.toUtf8().constData());
    dpb->insertString(st, isc_dpb_lc_ctype, p.charset.toUtf8().constData());
    if (p.pageBuffers > 0)
        dpb->insertInt(st, isc_dpb_set_page_buffers, p.pageBuffers);
    // a server that accepts the link and then says nothing is given up
    if (!p.host.trimmed().isEmpty() && p.connectTimeoutS > 0)
        dpb->insertInt(st, isc_dpb_connect_timeout, p.connectTimeoutS);
    return dpb;
}
} // namespace

// Whether the link goes through a server is decided once here, from the host.
Attachment::Attachment(IAttachment *att, ConnectParams params)
    : m_att(att)
    , m_params(std::move(params))
    , m_remote(!m_params.host.trimmed().isEmpty())
{
}

void Attachment::markLost()
{
    // exchange lets only the first markLost run the callback, even when two threads mark the
    // attachment at once.
    if (!m_lost.exchange(true) && m_onLost)
        m_onLost();
}

Attachment::~Attachment()
{
    try {
        detach();
    } catch (...) {
        // a broken connection is gone either way
    }
}

namespace {
// Atomic, so the hook may be set on one thread while an attach runs on another.
std::atomic<void (*)()> g_afterAttach{nullptr};

// Runs the hook when the attach returns, whether it worked or threw.
struct AfterAttach {
    // A destructor runs on a normal return and while an exception unwinds alike, so the hook sees
    // every attach attempt.
    ~AfterAttach()
    {
        if (auto hook = g_afterAttach.load())
            hook();
    }
};

std::atomic<int> g_signalShutdownsRefused{0};
} // namespace

void setAfterAttach(void (*hook)()) { g_afterAttach = hook; }

int signalShutdownsRefused() { return g_signalShutdownsRefused; }

bool refuseSignalShutdown()
{
    // Registered once per process; every later call returns the result of that first registration.
    // The callback counts, and returns 1, only for shutdowns whose reason is a signal; every other
    // reason gets 0.
    static const bool set = [] {
        ISC_STATUS_ARRAY status{};
        const auto refuse = [](const int reason, const int, void *) {
            if (reason != fb_shutrsn_signal)
                return 0;
            ++g_signalShutdownsRefused;
            return 1;
        };
        return fb_shutdown_callback(status, refuse, fb_shut_confirmation, nullptr) == 0;
    }();
    return set;
}

std::unique_ptr<Attachment> Attachment::connect(const ConnectParams &p)
{
    const QByteArray cs = connectionString(p).toUtf8();
    IAttachment *att = nullptr;
    // Declared before the try, so the hook also runs after the catch has rethrown.
    const AfterAttach after;
    try {
        att = call([&](CheckStatusWrapper *st) {
            IXpbBuilder *dpb = makeDpb(st, p);
            // A builder that failed is not used to attach. Returning null leaves the error in st,
            // and call() throws it.
            if (st->getState() & IStatus::STATE_ERRORS)
                return static_cast<IAttachment *>(nullptr);
            IProvider *prov = master()->getDispatcher();
            IAttachment *a = prov->attachDatabase(st, cs.constData(), dpb->getBufferLength(st), dpb->getBuffer(st));
            // The provider is released and the builder disposed of once the attach was tried,
            // whether it worked or not.
            prov->release();
            dpb->dispose();
            return a;
        });
    } catch (Error &e) {
        // No Attachment exists yet, so the error is named by its connection string.
        e.setDatabase(connectionString(p));
        throw;
    }
    return std::unique_ptr<Attachment>(new Attachment(att, p));
}

void Attachment::createDatabase(const ConnectParams &p, int pageSize, const QString &defaultCharset)
{
    const QByteArray cs = connectionString(p).toUtf8();
    const AfterAttach after;
    // The new database gets the given page size, default character set and SQL dialect 3.
    IAttachment *att = call([&](CheckStatusWrapper *st) {
        IXpbBuilder *dpb = makeDpb(st, p);
        dpb->insertInt(st, isc_dpb_page_size, pageSize);
        dpb->insertString(st, isc_dpb_set_db_charset, defaultCharset.toUtf8().constData());
        dpb->insertInt(st, isc_dpb_sql_dialect, 3);
        IProvider *prov = master()->getDispatcher();
        IAttachment *a = prov->createDatabase(st, cs.constData(), dpb->getBufferLength(st), dpb->getBuffer(st));
        prov->release();
        dpb->dispose();
        return a;
    });
    // The Attachment is made only to detach at once, so the new database is left closed.
    Attachment holder(att, p);
    holder.detach();
}

void Attachment::detach()
{
    // The handle is taken from m_att under the mutex, so a second detach, or the destructor after
    // one, returns at once. The detach itself runs without the mutex, so cancelOperation or
    // abandon on another thread can still reach it through m_detaching.
    IAttachment *att = nullptr;
    {
        std::lock_guard lock(m_cancelMutex);
        if (!m_att)
            return;
        att = m_att;
        m_att = nullptr;
        // kept alive by this reference while a cancel may still reach it:
        // a detach from a silent server is cut like any call
        att->addRef();
        m_detaching = att;
    }
    // This status is never checked, so a failed detach does not throw; it only decides the extra
    // release below.
    Status st;
    {
        ServerWait wait(*this);
        att->detach(st.get());
    }
    std::lock_guard lock(m_cancelMutex);
    m_detaching = nullptr;
    // detach failed (work still pending, or the link is gone): force it away
    if (st.get()->getState() & IStatus::STATE_ERRORS)
        att->release();
    att->release();
}

int Attachment::pageBuffers()
{
    if (!m_att)
        throw Error(QStringLiteral("Sem conexão com o banco de dados."));
    // Only the number of page buffers is asked for, into a 16-byte reply.
    const unsigned char item = isc_info_num_buffers;
    unsigned char buf[16] = {};
    onAttachment(*this, [&] { call([&](CheckStatusWrapper *st) { m_att->getInfo(st, 1, &item, sizeof buf, buf); }); });
    // item, a two-byte length, then the value: all least significant byte first
    const unsigned tamanho = unsigned(buf[1]) | unsigned(buf[2]) << 8;
    // For example, the reply bytes [item, 2, 0, 0x00, 0x08] give a length of 2 and n = 0x0800 =
    // 2048. A reply for another item, or a length outside 1 to 4, is refused.
    if (buf[0] != isc_info_num_buffers || tamanho < 1 || tamanho > 4)
        throw Error(QStringLiteral("O banco de dados não informou o tamanho do seu cache."));
    quint32 n = 0;
    for (unsigned i = 0; i < tamanho; ++i)
        n |= quint32(buf[3 + i]) << (8 * i);
    return int(n);
}

void Attachment::cancelOperation()
{
    // Holding the mutex keeps detach from releasing the handle while the cancel reaches it. During
    // a detach, m_detaching is the target.
    std::lock_guard lock(m_cancelMutex);
    IAttachment *att = m_att ? m_att : m_detaching;
    if (!att)
        return;
    Status st;
    // fb_cancel_raise makes the call running on the attachment fail with a cancel error. Any
    // failure of the request itself is dropped along with its Status.
    att->cancelOperation(st.get(), fb_cancel_raise);
}

void Attachment::abandon()
{
    std::lock_guard lock(m_cancelMutex);
    IAttachment *att = m_att ? m_att : m_detaching;
    if (!att)
        return;
    Status st;
    // Same reach as cancelOperation, but with fb_cancel_abort, which breaks the attachment instead
    // of just the running call.
    att->cancelOperation(st.get(), fb_cancel_abort);
}

void Attachment::resetCancel()
{
    std::lock_guard lock(m_cancelMutex);
    // Does nothing once detached; m_detaching is not touched here.
    if (!m_att)
        return;
    Status st;
    // Cancelling is turned off and back on, each with its own Status, so a failure of the first
    // does not show in the second.
    m_att->cancelOperation(st.get(), fb_cancel_disable);
    Status st2;
    m_att->cancelOperation(st2.get(), fb_cancel_enable);
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Attachment &att)
    : m_att(att)
    , m_ddlSeen(att.ddlRuns())
{
}

Transaction::~Transaction()
{
    // Kept statements are dropped before the rollback; a statement a caller still holds stays
    // alive through its own copy.
    m_prepared.clear();
    if (m_tra) {
        try {
            rollback();
        } catch (...) {
            // nothing to keep from a transaction being thrown away
        }
    }
}

void Transaction::start()
{
    // Calling start again leaves the running transaction as it is.
    if (m_tra)
        return;
    // read committed, record versions, waiting on locks: on a local file the
    // statement watchdog bounds the wait; through a server a record another
    // user holds is waited for as long as a silent server, then the engine
    // says it is locked
    std::vector<unsigned char> tpb{isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                   isc_tpb_wait};
    if (const int waitMs = m_att.serverWaitMs(); waitMs > 0) {
        // Whole seconds, rounded up: 1500 ms becomes 2. The value follows a length byte of 4,
        // least significant byte first.
        const quint32 s = quint32((waitMs + 999) / 1000);
        tpb.insert(tpb.end(), {isc_tpb_lock_timeout, 4, (unsigned char)(s & 0xFF), (unsigned char)((s >> 8) & 0xFF),
                               (unsigned char)((s >> 16) & 0xFF), (unsigned char)(s >> 24)});
    }
    m_tra = onAttachment(m_att, [&] {
        return call([&](CheckStatusWrapper *st) {
            return m_att.handle()->startTransaction(st, unsigned(tpb.size()), tpb.data());
        });
    });
}

void Transaction::startReadOnly()
{
    if (m_tra)
        return;
    // Read-only, with the same isolation as start, but with no lock timeout added.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_wait};
    m_tra = onAttachment(m_att, [&] {
        return call([&](CheckStatusWrapper *st) { return m_att.handle()->startTransaction(st, sizeof(tpb), tpb); });
    });
}

namespace {
// Counts commits of transactions that ran at least one non-query statement, as flagged by
// markWrite.
std::atomic<std::uint64_t> g_committedWrites{0};
}

std::uint64_t committedWrites() { return g_committedWrites.load(); }

// Clears the write flag, so the next commit counts only writes made after this point.
void Transaction::ended() { m_wrote = false; }

void Transaction::keepIdlePrepared()
{
    // A statement runs in any transaction of its attachment, so one nobody
    // holds outlives the commit; one a caller still holds may have a cursor
    // the commit closes under it, and is left to that caller.
    for (auto it = m_prepared.begin(); it != m_prepared.end();) {
        // A use count above 1 means a caller holds a copy. The entry leaves the cache, while the
        // caller's copy stays valid.
        if (it->st.use_count() > 1) {
            it = m_prepared.erase(it);
            continue;
        }
        it->st->closeCursor();
        ++it;
    }
}

namespace {
// A commit on a link already found lost never reaches the server, which
// rolls the transaction back; one whose link breaks on the way may have
// been applied or not.
template <typename F>
void commitCall(Attachment &att, F &&f)
{
    // A link already known to be lost is not called at all. The error is thrown before anything is
    // sent, so its outcome is not marked unknown.
    if (att.lost()) {
        Error e(QStringLiteral("Connection lost to database"), {intptr_t(isc_conn_lost)});
        e.setDatabase(att.name());
        throw e;
    }
    try {
        onAttachment(att, f);
    } catch (Error &e) {
        // The link broke during or before this commit, so whether the server applied it cannot be
        // told from here.
        if (att.lost() || e.connectionLost())
            e.setOutcomeUnknown(true);
        throw;
    }
}
} // namespace

void Transaction::commit()
{
    // The cache is tidied before the check, even when there is no transaction to commit.
    keepIdlePrepared();
    if (!m_tra)
        return;
    commitCall(m_att, [&] { call([&](CheckStatusWrapper *st) { m_tra->commit(st); }); });
    // Cleared only after a successful commit. A commit that throws keeps m_tra, so the
    // destructor's rollback still reaches it.
    m_tra = nullptr;
    if (m_wrote)
        ++g_committedWrites;
    ended();
}

void Transaction::commitRetaining() { commitRetaining(EngineCall()); }

void Transaction::commitRetaining(const EngineCall &elsewhere)
{
    keepIdlePrepared();
    if (!m_tra)
        return;
    ITransaction *t = m_tra;
    Attachment &att = m_att;
    // Captures the handle and the attachment, not this, so elsewhere can run it apart from this
    // object. The transaction stays open after a retaining commit.
    const auto engine = [t, &att] {
        commitCall(att, [&] { call([&](CheckStatusWrapper *st) { t->commitRetaining(st); }); });
    };
    if (elsewhere)
        elsewhere(engine);
    else
        engine();
    if (m_wrote)
        ++g_committedWrites;
    ended();
}

void Transaction::rollback()
{
    // after a failure nothing kept is trusted
    m_prepared.clear();
    // The write flag is cleared before the check, so it resets even when there is no transaction.
    ended();
    if (!m_tra)
        return;
    ITransaction *t = m_tra;
    // Cleared before the call, so a throwing rollback leaves no handle for the destructor to roll
    // back a second time.
    m_tra = nullptr;
    onAttachment(m_att, [&] {
        Status st;
        t->rollback(st.get());
        if (st.get()->getState() & IStatus::STATE_ERRORS) {
            // On failure the handle is released here before the error is raised, since m_tra no
            // longer holds it.
            t->release();
            Status::raise(st.get());
        }
    });
}

void Transaction::rollbackRetaining()
{
    m_prepared.clear();
    if (!m_tra)
        return;
    // The transaction stays open; the write flag is cleared only when the rollback succeeded.
    onAttachment(m_att, [&] { call([&](CheckStatusWrapper *st) { m_tra->rollbackRetaining(st); }); });
    ended();
}

namespace {
// Enough for the look-ups of a window and of a save; texts built with
// values in them would otherwise pile up for the life of a transaction.
constexpr int kMaxPrepared = 64;

bool keepsPrepared(StatementType t)
{
    // Only these statement types are cached. DDL, transaction control and the rest are prepared
    // afresh on every request.
    switch (t) {
    case StatementType::Select:
    case StatementType::SelectForUpdate:
    case StatementType::Insert:
    case StatementType::Update:
    case StatementType::Delete:
    case StatementType::ExecProcedure:
        return true;
    default:
        return false;
    }
}
} // namespace

std::shared_ptr<Statement> Transaction::prepared(const QString &sql)
{
    // ddlRuns counts DDL run on the attachment. A change since the last look means any kept
    // statement may name an object that changed, so all of them are dropped.
    if (m_ddlSeen != m_att.ddlRuns()) {
        m_prepared.clear();
        m_ddlSeen = m_att.ddlRuns();
    }
    auto it = m_prepared.find(sql);
    if (it != m_prepared.end()) {
        // m_uses is a clock for this transaction: each hit or insert stamps the entry with the
        // next tick.
        it->used = ++m_uses;
        return it->st;
    }
    auto st = std::make_shared<Statement>(m_att, *this, sql);
    // Statements of types that are not cached are handed back without entering the cache.
    if (!keepsPrepared(st->type()))
        return st;
    // At 64 entries the least recently used one goes: with stamps 3 and 40 in the cache, the entry
    // stamped 3 is erased first.
    if (m_prepared.size() >= kMaxPrepared) {
        auto oldest = m_prepared.begin();
        for (auto k = m_prepared.begin(); k != m_prepared.end(); ++k)
            if (k->used < oldest->used)
                oldest = k;
        m_prepared.erase(oldest);
    }
    m_prepared.insert(sql, Kept{st, ++m_uses});
    return st;
}

void Transaction::dropPrepared() { m_prepared.clear(); }

void Transaction::execImmediate(const QString &sql)
{
    start();
    const QByteArray text = sql.toUtf8();
    onAttachment(m_att, [&] {
        call([&](CheckStatusWrapper *st) {
            // Runs the text directly, with no parameters and no output message, and prepares
            // nothing.
            m_att.handle()->execute(st, m_tra, 0, text.constData(), SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
        });
    });
}

// Names are pasted into the SQL as given, with no quoting.
void Transaction::savepoint(const QString &name) { execImmediate("SAVEPOINT " + name); }
void Transaction::releaseSavepoint(const QString &name) { execImmediate("RELEASE SAVEPOINT " + name); }
void Transaction::rollbackToSavepoint(const QString &name) { execImmediate("ROLLBACK TO SAVEPOINT " + name); }

// ---------------------------------------------------------------- parameters

ParsedSql parseNamedParams(const QString &sql)
{
    ParsedSql out;
    // Procedural bodies use ":variable" themselves.
    const QString kw = firstKeyword(sql);
    // Any CREATE, ALTER, RECREATE or EXECUTE text that mentions TRIGGER, PROCEDURE, BLOCK or
    // FUNCTION anywhere, even inside a string, is passed through untouched and gets no names.
    if (kw == QLatin1String("CREATE") || kw == QLatin1String("ALTER") || kw == QLatin1String("RECREATE")
        || kw == QLatin1String("EXECUTE")) {
        const QString upper = sql.toUpper();
        if (upper.contains(QLatin1String("TRIGGER")) || upper.contains(QLatin1String("PROCEDURE"))
            || upper.contains(QLatin1String("BLOCK")) || upper.contains(QLatin1String("FUNCTION"))) {
            out.sql = sql;
            return out;
        }
    }
    const int n = sql.size();
    out.sql.reserve(n);
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        // Quoted strings and identifiers are copied whole, and a doubled quote stays inside them.
        // An unclosed quote runs to the end of the text.
        if (c == '\'' || c == '"') {
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out.sql += sql.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            int j = sql.indexOf('\n', i);
            if (j < 0)
                j = n;
            out.sql += sql.mid(i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            int j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out.sql += sql.mid(i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == '_')) {
            int j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == '_' || sql[j] == '$'))
                ++j;
            // Names are kept in order of appearance, so a name used twice fills two positions.
            out.names << sql.mid(i + 1, j - i - 1);
            out.sql += '?';
            i = j;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}

namespace {
// Index just past a quoted text starting at i, or -1 when it never closes.
int endOfQuoted(const QString &sql, int i)
{
    // For example, from index 0 of "'it''s' x" the result is 7, just past the closing quote; the
    // doubled quote is skipped as one character.
    const QChar q = sql[i];
    const int n = sql.size();
    int j = i + 1;
    while (j < n) {
        if (sql[j] == q) {
            if (j + 1 < n && sql[j + 1] == q) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return -1;
}

bool plainText(const QString &t, QVariant &value)
{
    // The whole trimmed token must be a single quoted text: "'a' || 'b'" ends its first text at
    // index 3, not at its size, so it is refused.
    if (t.size() < 2 || t[0] != '\'' || endOfQuoted(t, 0) != t.size())
        return false;
    QString inner = t.mid(1, t.size() - 2);
    inner.replace(QLatin1String("''"), QLatin1String("'"));
    // beyond what a parameter of text may carry: stays a literal
    if (inner.toUtf8().size() > 32000)
        return false;
    value = inner;
    return true;
}
} // namespace

// For example "-12.50" gives Decimal{-1250, 2} and "42" gives qlonglong 42. "5.", ".5", "1e3" and
// anything over 18 digits are refused.
bool plainNumber(const QString &t, QVariant &value)
{
    int i = 0;
    const int n = t.size();
    const bool negative = n > 0 && t[0] == '-';
    if (n > 0 && (t[0] == '-' || t[0] == '+'))
        ++i;
    int digits = 0, scale = 0;
    bool point = false;
    qint64 units = 0;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        // At most 18 digits, so units never overflows a qint64.
        if (++digits > 18)
            return false;
        units = units * 10 + (c.unicode() - '0');
        if (point)
            ++scale;
    }
    // "5." or ".5" are valid SQL but never written by us: left in the text
    if (digits == 0 || (point && (scale == 0 || t[negative || t[0] == '+' ? 1 : 0] == '.')))
        return false;
    if (negative)
        units = -units;
    if (point)
        value = QVariant::fromValue(Decimal{units, scale});
    else
        value = QVariant::fromValue(qlonglong(units));
    return true;
}

// For example "INSERT INTO T (A,B,C) VALUES ('x''y', 12.5, GEN_ID(G,1))" becomes "... VALUES (?,?,
// GEN_ID(G,1))" with the values "x'y" and Decimal{125, 1}. Text that is not an INSERT, has no
// VALUES list, carries parameters of its own or has an unclosed quote gives nullopt.
std::optional<LiteralParams> insertLiteralsAsParams(const QString &sql)
{
    if (firstKeyword(sql) != QLatin1String("INSERT"))
        return std::nullopt;
    const int n = sql.size();
    // The first pass only finds the word VALUES at parenthesis depth 0, skipping quotes and
    // comments; the column list's parentheses are closed again by then.
    int values = -1, depth = 0;
    for (int i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == '\'' || c == '"') {
            const int e = endOfQuoted(sql, i);
            if (e < 0)
                return std::nullopt;
            i = e;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const int e = sql.indexOf('\n', i);
            i = e < 0 ? n : e;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const int e = sql.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
        } else if (c == '?' || (c == ':' && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == '_'))) {
            return std::nullopt; // parameters of its own
        } else if (c == '(') {
            ++depth;
            ++i;
        } else if (c == ')') {
            --depth;
            ++i;
        } else if (c.isLetter() || c == '_') {
            int j = i;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == '_' || sql[j] == '$'))
                ++j;
            if (values < 0 && depth == 0 && sql.mid(i, j - i).compare(QLatin1String("VALUES"), Qt::CaseInsensitive) == 0)
                values = j;
            i = j;
        } else {
            ++i;
        }
    }
    if (values < 0)
        return std::nullopt;
    int open = values;
    while (open < n && sql[open].isSpace())
        ++open;
    if (open >= n || sql[open] != '(')
        return std::nullopt;
    LiteralParams out;
    // Everything up to and including the "(" after VALUES is copied unchanged.
    out.sql = sql.left(open + 1);
    int start = open + 1;
    depth = 0;
    int i = start;
    // A literal item becomes a bare "?" and loses its surrounding blanks; any other item is copied
    // with its spacing.
    auto item = [&](int from, int to) {
        const QString raw = sql.mid(from, to - from);
        const QString t = raw.trimmed();
        QVariant v;
        if (plainText(t, v) || plainNumber(t, v)) {
            out.values << v;
            out.sql += QLatin1Char('?');
        } else {
            out.sql += raw;
        }
    };
    // The second pass splits the list at commas at depth 0. The ")" that closes the list ends the
    // loop; running out of text gives nullopt.
    for (;;) {
        if (i >= n)
            return std::nullopt;
        const QChar c = sql[i];
        if (c == '\'' || c == '"') {
            i = endOfQuoted(sql, i);
            if (i < 0)
                return std::nullopt;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ')')) {
            item(start, i);
            out.sql += c;
            start = i + 1;
            if (c == ')')
                break;
        }
        ++i;
    }
    // When no item was a plain literal there is nothing to gain, so nothing is returned.
    if (out.values.isEmpty())
        return std::nullopt;
    // Whatever follows the list, such as RETURNING, is copied unchanged.
    out.sql += sql.mid(start);
    return out;
}

// ---------------------------------------------------------------- columns

FieldDef fieldDefFor(const Column &c)
{
    FieldDef d;
    d.name = c.name;
    d.required = !c.nullable;
    // The low bit of a SQL type is the nullable flag, masked off before comparing.
    const unsigned t = c.sqlType & ~1u;
    switch (t) {
    case SQL_TEXT:
    case SQL_VARYING:
        // Binary text is treated as Blob, with its length in bytes.
        if ((c.charSet & 0xFF) == kCharsetOctets) {
            d.type = FieldType::Blob;
            d.size = int(c.length);
        } else {
            d.type = FieldType::String;
            d.size = int(c.length / bytesPerChar(c.charSet));
        }
        break;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (c.scale < 0) {
            // For example, NUMERIC(15,2) has scale -2 and reads as Float. Scale -1, or a scale
            // past 15 places, gives Bcd.
            d.scale = -c.scale;
            // two to fifteen decimals read as plain doubles
            d.type = (d.scale >= 2 && d.scale <= 15) ? FieldType::Float : FieldType::Bcd;
        } else if (t == SQL_SHORT) {
            d.type = FieldType::SmallInt;
        } else if (t == SQL_LONG) {
            d.type = FieldType::Integer;
        } else {
            d.type = FieldType::LargeInt;
        }
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        d.type = FieldType::Float;
        break;
    case SQL_TIMESTAMP:
        d.type = FieldType::DateTime;
        break;
    case SQL_TYPE_DATE:
        d.type = FieldType::Date;
        break;
    case SQL_TYPE_TIME:
        d.type = FieldType::Time;
        break;
    case SQL_BOOLEAN:
        d.type = FieldType::Boolean;
        break;
    case SQL_BLOB:
        // Sub-type 1 is a text blob, which becomes Memo; every other sub-type is Blob.
        d.type = c.subType == 1 ? FieldType::Memo : FieldType::Blob;
        break;
    default:
        d.type = FieldType::Unknown;
        break;
    }
    return d;
}

// ---------------------------------------------------------------- Statement

namespace {
// A blob being written or read: closed when done, cancelled (a new one is
// then discarded) on any way out before that.
class OpenBlob {
public:
    explicit OpenBlob(IBlob *b)
        : m_b(b)
    {
    }
    ~OpenBlob()
    {
        if (!m_b)
            return;
        // Cancelling lets the engine drop the blob. Only when the cancel itself fails does the
        // holder release its reference.
        Status st;
        m_b->cancel(st.get());
        if (st.get()->getState() & IStatus::STATE_ERRORS)
            m_b.reset();
        else
            m_b.take();
    }
    OpenBlob(const OpenBlob &) = delete;
    OpenBlob &operator=(const OpenBlob &) = delete;
    IBlob *operator->() const { return m_b.get(); }
    void close()
    {
        call([&](CheckStatusWrapper *s) { m_b->close(s); });
        // After a successful close the engine has let go, so the holder drops the pointer without
        // releasing it.
        m_b.take(); // closed: the engine let go of it
    }

private:
    Ref<IBlob> m_b;
};
} // namespace

Statement::Statement(Attachment &att, Transaction &tra, const QString &sql)
    : m_att(att)
    , m_tra(tra)
    , m_parsed(parseNamedParams(sql))
{
    // Checked before anything is prepared, so a closed attachment throws without starting a
    // transaction.
    if (!att.handle())
        throw Error(QStringLiteral("Database is not connected"));
    // Preparing needs a transaction, so one is started here if none is running.
    tra.start();
    const QByteArray text = m_parsed.sql.toUtf8();
    // what is taken here goes back by the members' holders if a step throws
    onAttachment(att, [&] {
        m_stmt.reset(call([&](CheckStatusWrapper *st) {
            return att.handle()->prepare(st, tra.handle(), 0, text.constData(), SQL_DIALECT_V6,
                                         IStatement::PREPARE_PREFETCH_METADATA);
        }));
        m_type = mapType(call([&](CheckStatusWrapper *st) { return m_stmt->getType(st); }));
        m_inMeta.reset(call([&](CheckStatusWrapper *st) { return m_stmt->getInputMetadata(st); }));
        m_outMeta.reset(call([&](CheckStatusWrapper *st) { return m_stmt->getOutputMetadata(st); }));
    });
    const unsigned inCount = call([&](CheckStatusWrapper *st) { return m_inMeta->getCount(st); });
    // Positional "?" written by callers count as unnamed parameters.
    while (unsigned(m_parsed.names.size()) < inCount)
        m_parsed.names << QString();
    for (unsigned i = 0; i < inCount; ++i) {
        m_params << QVariant();
        Status st;
        // Two entries per parameter, type then length; buildInput reads them at index 2*i and
        // 2*i+1.
        m_inDeclared.push_back(m_inMeta->getType(st.get(), i) & ~1u);
        m_inDeclared.push_back(m_inMeta->getLength(st.get(), i));
        m_inScale.push_back(m_inMeta->getScale(st.get(), i));
        // One check after all the getters, since any of them may have left an error in the shared
        // status.
        st.check();
    }

    const unsigned outCount = call([&](CheckStatusWrapper *st) { return m_outMeta->getCount(st); });
    for (unsigned i = 0; i < outCount; ++i) {
        Column c;
        Status st;
        c.name = QString::fromUtf8(m_outMeta->getAlias(st.get(), i));
        c.field = QString::fromUtf8(m_outMeta->getField(st.get(), i));
        c.relation = QString::fromUtf8(m_outMeta->getRelation(st.get(), i));
        c.sqlType = m_outMeta->getType(st.get(), i);
        c.subType = m_outMeta->getSubType(st.get(), i);
        c.length = m_outMeta->getLength(st.get(), i);
        c.scale = m_outMeta->getScale(st.get(), i);
        c.charSet = m_outMeta->getCharSet(st.get(), i);
        c.nullable = m_outMeta->isNullable(st.get(), i);
        const unsigned off = m_outMeta->getOffset(st.get(), i);
        const unsigned nullOff = m_outMeta->getNullOffset(st.get(), i);
        st.check();
        // An expression with no alias falls back to its field name.
        if (c.name.isEmpty())
            c.name = c.field;
        m_columns.push_back(c);
        m_outOffsets.emplace_back(off, nullOff);
    }
    if (outCount > 0)
        m_outBuf.assign(call([&](CheckStatusWrapper *st) { return m_outMeta->getMessageLength(st); }), 0);
}

Statement::~Statement()
{
    // The cursor is closed before the statement is freed.
    closeCursor();
    if (!m_stmt)
        return;
    Status st;
    {
        ServerWait wait(m_att);
        m_stmt->free(st.get());
    }
    // freed: the engine let go of it; otherwise the holder releases it
    if (!(st.get()->getState() & IStatus::STATE_ERRORS))
        m_stmt.take();
}

bool Statement::isQuery() const
{
    return m_type == StatementType::Select || m_type == StatementType::SelectForUpdate;
}

void Statement::setParam(int index, const QVariant &value)
{
    // Index-based setting throws when out of range, while setting by name only reports a miss.
    if (index < 0 || index >= m_params.size())
        throw Error(QStringLiteral("Parameter index %1 out of range").arg(index));
    m_params[index] = value;
}

// Case-insensitive, and returns every position the name fills.
std::vector<int> Statement::paramPositions(const QString &name) const
{
    std::vector<int> positions;
    for (int i = 0; i < m_parsed.names.size(); ++i)
        if (m_parsed.names[i].compare(name, Qt::CaseInsensitive) == 0)
            positions.push_back(i);
    return positions;
}

bool Statement::setParam(const QString &name, const QVariant &value)
{
    const std::vector<int> positions = paramPositions(name);
    for (int i : positions)
        m_params[i] = value;
    return !positions.empty();
}

namespace {
// The scale a whole or decimal number is sent at. A decimal parameter
// (declaredScale below 0) takes its own scale whenever the value's digits
// reach it exactly: the same value, and rows of one statement whose
// numbers have fewer places (12, 12.5, 12.25) keep one message layout
// instead of a layout built again for each.
int escalaDeEnvio(unsigned declaredType, int declaredScale, int scale, qint64 units)
{
    const bool decimal = declaredType == SQL_SHORT || declaredType == SQL_LONG || declaredType == SQL_INT64;
    // The declared scale is kept only for a whole or scaled integer parameter, with a scale at
    // most 18 that is larger than the value's own; otherwise the value's scale is used.
    if (!decimal || declaredScale >= 0 || -declaredScale <= scale || -declaredScale > 18)
        return scale;
    quint64 limite = quint64(std::numeric_limits<qint64>::max());
    // limite is the largest magnitude that can take the missing decimal places without overflowing
    // qint64.
    for (int k = scale; k < -declaredScale; ++k)
        limite /= 10;
    const quint64 magnitude = units < 0 ? quint64(0) - quint64(units) : quint64(units);
    return magnitude <= limite ? -declaredScale : scale;
}
} // namespace

Ref<IMessageMetadata> Statement::buildInput(std::vector<unsigned char> &buf)
{
    const unsigned count = unsigned(m_params.size());
    // No parameters means no input message and an empty Ref.
    if (count == 0)
        return {};
    // Each value travels in its own natural type; the engine converts to
    // the parameter's declared type. Texts take at least the declared
    // length, so a statement run row after row with values of the same
    // kinds reuses one message layout instead of building it per row.
    std::vector<QByteArray> texts(count);
    // Three numbers per parameter: type+1 (the nullable type), then scale or character set, then
    // text length. Equal signatures mean the message layout can be reused.
    std::vector<unsigned> sig(size_t(count) * 3);
    for (unsigned i = 0; i < count; ++i) {
        const QVariant &v = m_params[int(i)];
        unsigned *d = &sig[size_t(i) * 3];
        const unsigned declared = m_inDeclared[size_t(i) * 2];
        if (!v.isValid() || v.isNull()) {
            // 0 leaves the parameter at its declared type in the builder; only the null flag is
            // set later.
            d[0] = 0; // keep the declared type, flagged null
        } else if (declared == SQL_BLOB) {
            d[0] = SQL_BLOB + 1;
        } else if (v.metaType() == QMetaType::fromType<Decimal>()) {
            d[0] = SQL_INT64 + 1;
            const Decimal x = v.value<Decimal>();
            d[1] = unsigned(escalaDeEnvio(declared, m_inScale[i], x.scale, x.units));
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
                d[0] = SQL_BOOLEAN + 1;
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                d[0] = SQL_INT64 + 1;
                // a whole number for a decimal parameter goes at its scale
                if (v.typeId() != QMetaType::ULongLong)
                    d[1] = unsigned(escalaDeEnvio(declared, m_inScale[i], 0, v.toLongLong()));
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                d[0] = SQL_DOUBLE + 1;
                break;
            case QMetaType::QDate:
                d[0] = SQL_TYPE_DATE + 1;
                break;
            case QMetaType::QTime:
                d[0] = SQL_TYPE_TIME + 1;
                break;
            case QMetaType::QDateTime:
                d[0] = SQL_TIMESTAMP + 1;
                break;
            case QMetaType::QByteArray:
                texts[i] = v.toByteArray();
                d[0] = SQL_VARYING + 1;
                d[1] = kCharsetOctets;
                break;
            default:
                texts[i] = v.toString().toUtf8();
                d[0] = SQL_VARYING + 1;
                d[1] = kCharsetUtf8;
                break;
            }
            if (d[0] == SQL_VARYING + 1) {
                // For example, a VARCHAR(20) parameter given "abc" and then "abcdef" reserves 20
                // bytes both times, so both rows share one signature. Longer texts widen it.
                const unsigned atLeast = declared == SQL_VARYING || declared == SQL_TEXT
                    ? m_inDeclared[size_t(i) * 2 + 1]
                    : 1u;
                d[2] = std::max(atLeast, unsigned(texts[i].size()));
            }
        }
    }
    // The layout is built again only when this row's signature differs from the cached one.
    if (!m_inCache || sig != m_inSig) {
        Ref<IMetadataBuilder> b(call([&](CheckStatusWrapper *st) { return m_inMeta->getBuilder(st); }));
        for (unsigned i = 0; i < count; ++i) {
            const unsigned *d = &sig[size_t(i) * 3];
            Status st;
            if (d[0] != 0) {
                b->setType(st.get(), i, d[0]);
                if (d[0] == SQL_VARYING + 1) {
                    b->setCharSet(st.get(), i, d[1]);
                    b->setLength(st.get(), i, d[2]);
                } else {
                    // Non-text types take their fixed size; whole and decimal numbers also carry
                    // their scale, negated as the engine expects.
                    b->setLength(st.get(), i, fixedSize(d[0] & ~1u));
                    if (d[0] == SQL_INT64 + 1 || d[0] == SQL_DOUBLE + 1)
                        b->setScale(st.get(), i, d[0] == SQL_INT64 + 1 ? -int(d[1]) : 0);
                }
            }
            st.check();
        }
        Ref<IMessageMetadata> built(call([&](CheckStatusWrapper *st) { return b->getMetadata(st); }));
        // the layout is kept only whole: a step that throws leaves the last one
        std::vector<unsigned> layout(size_t(count) * 3, 0);
        for (unsigned i = 0; i < count; ++i) {
            Status st;
            layout[size_t(i) * 3] = built->getType(st.get(), i) & ~1u;
            layout[size_t(i) * 3 + 1] = built->getOffset(st.get(), i);
            layout[size_t(i) * 3 + 2] = built->getNullOffset(st.get(), i);
            st.check();
        }
        m_inLength = call([&](CheckStatusWrapper *st) { return built->getMessageLength(st); });
        m_inCache = std::move(built);
        m_inSig = std::move(sig);
        m_inLayout = std::move(layout);
    }
    // The extra reference lets the returned Ref and m_inCache each hold one of their own.
    m_inCache->addRef();
    Ref<IMessageMetadata> meta(m_inCache.get());
    // The buffer is zeroed, so unused padding and text tails are deterministic.
    buf.assign(m_inLength, 0);
    for (unsigned i = 0; i < count; ++i) {
        const QVariant &v = m_params[int(i)];
        const unsigned type = m_inLayout[size_t(i) * 3];
        const unsigned off = m_inLayout[size_t(i) * 3 + 1];
        const unsigned nullOff = m_inLayout[size_t(i) * 3 + 2];
        // A null flag is a short at its own offset: -1 means null and 0 means a value is present.
        auto *nullFlag = reinterpret_cast<short *>(&buf[nullOff]);
        unsigned char *p = &buf[off];
        if (!v.isValid() || v.isNull()) {
            *nullFlag = -1;
            continue;
        }
        *nullFlag = 0;
        switch (type) {
        case SQL_BOOLEAN:
            *p = v.toBool() ? FB_TRUE : FB_FALSE;
            break;
        case SQL_INT64: {
            const bool decimal = v.metaType() == QMetaType::fromType<Decimal>();
            // The digits are scaled up to the layout's scale: Decimal{125, 1} sent at scale 2 is
            // written as 1250, and a whole 7 sent at scale 2 as 700.
            ISC_INT64 x = decimal ? v.value<Decimal>().units : v.toLongLong();
            // the digits at the scale the layout was built with
            for (int k = decimal ? v.value<Decimal>().scale : 0; k < int(m_inSig[size_t(i) * 3 + 1]); ++k)
                x *= 10;
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_DOUBLE: {
            const double x = v.toDouble();
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_TYPE_DATE: {
            const ISC_DATE x = encodeDate(v.toDate());
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_TYPE_TIME: {
            const ISC_TIME x = encodeTime(v.toTime());
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP x;
            const QDateTime dt = v.toDateTime();
            x.timestamp_date = encodeDate(dt.date());
            x.timestamp_time = encodeTime(dt.time());
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_VARYING: {
            const QByteArray &t = texts[i];
            // Varying text is a 16-bit length followed by the bytes; the layout was sized to hold
            // at least the text.
            const ISC_USHORT len = ISC_USHORT(t.size());
            std::memcpy(p, &len, sizeof len);
            std::memcpy(p + sizeof len, t.constData(), size_t(t.size()));
            break;
        }
        // The blob is created in the statement's transaction, written in segments of up to 32 KB,
        // closed, and only then is its id put in the message.
        case SQL_BLOB: {
            const QByteArray data = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
            ISC_QUAD id{};
            OpenBlob blob(call([&](CheckStatusWrapper *s) {
                return m_att.handle()->createBlob(s, m_tra.handle(), &id, 0, nullptr);
            }));
            for (qsizetype pos = 0; pos < data.size(); pos += 32768) {
                const unsigned chunk = unsigned(std::min<qsizetype>(32768, data.size() - pos));
                call([&](CheckStatusWrapper *s) { blob->putSegment(s, chunk, data.constData() + pos); });
            }
            blob.close();
            std::memcpy(p, &id, sizeof id);
            break;
        }
        default: {
            // declared numeric of another width reached here only when null
            *nullFlag = -1;
            break;
        }
        }
    }
    return meta;
}

void Statement::execute()
{
    // Running again first closes the cursor of a previous run.
    closeCursor();
    m_tra.start();
    onAttachment(m_att, [&] { run(); });
}

void Statement::run()
{
    std::vector<unsigned char> inBuf;
    const Ref<IMessageMetadata> in = buildInput(inBuf);
    IMessageMetadata *inMeta = in.get();
    void *inPtr = inBuf.empty() ? nullptr : inBuf.data();
    if (m_type == StatementType::Ddl) {
        // what is kept, in any transaction here, may name what this changes
        m_att.markDdl();
        m_tra.dropPrepared();
    }
    if (!isQuery())
        m_tra.markWrite();
    if (isQuery()) {
        // A query only opens its cursor here; rows come from fetch().
        m_cursor = call([&](CheckStatusWrapper *st) {
            return m_stmt->openCursor(st, m_tra.handle(), inMeta, inPtr, m_outMeta.get(), 0);
        });
        return;
    }
    // A non-query is given an output message only when it returns columns, as an EXECUTE PROCEDURE
    // with outputs does.
    void *outPtr = m_outBuf.empty() ? nullptr : m_outBuf.data();
    call([&](CheckStatusWrapper *st) {
        m_stmt->execute(st, m_tra.handle(), inMeta, inPtr, m_outBuf.empty() ? nullptr : m_outMeta.get(), outPtr);
    });
}

unsigned Statement::executeCounting()
{
    execute();
    // Only INSERT, UPDATE and DELETE report a count; every other type returns 0.
    if (m_type == StatementType::Insert || m_type == StatementType::Update || m_type == StatementType::Delete)
        return unsigned(onAttachment(m_att, [&] {
            return call([&](CheckStatusWrapper *st) { return m_stmt->getAffectedRecords(st); });
        }));
    return 0;
}

QVariant Statement::readValue(const unsigned char *buf, unsigned index)
{
    const auto [off, nullOff] = m_outOffsets[index];
    const Column &c = m_columns[index];
    // Null flags are checked before anything is decoded, so a null of any type gives an invalid
    // QVariant.
    if (*reinterpret_cast<const short *>(buf + nullOff))
        return QVariant();
    const unsigned char *p = buf + off;
    const unsigned type = c.sqlType & ~1u;
    switch (type) {
    case SQL_TEXT: {
        if ((c.charSet & 0xFF) == kCharsetOctets)
            return QByteArray(reinterpret_cast<const char *>(p), int(c.length));
        // fixed-width text arrives padded; a blank is one byte in either
        // encoding the text may be in
        unsigned len = c.length;
        while (len > 0 && p[len - 1] == ' ')
            --len;
        return decodeText(reinterpret_cast<const char *>(p), len, c.charSet);
    }
    case SQL_VARYING: {
        ISC_USHORT len;
        std::memcpy(&len, p, sizeof len);
        if ((c.charSet & 0xFF) == kCharsetOctets)
            return QByteArray(reinterpret_cast<const char *>(p + sizeof len), len);
        return decodeText(reinterpret_cast<const char *>(p + sizeof len), len, c.charSet);
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        qint64 v = 0;
        if (type == SQL_SHORT) {
            ISC_SHORT x;
            std::memcpy(&x, p, sizeof x);
            v = x;
        } else if (type == SQL_LONG) {
            ISC_LONG x;
            std::memcpy(&x, p, sizeof x);
            v = x;
        } else {
            ISC_INT64 x;
            std::memcpy(&x, p, sizeof x);
            v = x;
        }
        // Scaled integers read as double: 12345 stored at scale -2 gives 123.45.
        if (c.scale < 0)
            return double(v) / pow10(-c.scale);
        if (type == SQL_INT64)
            return v;
        // SMALLINT and INTEGER read as int, BIGINT as qint64.
        return int(v);
    }
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, p, sizeof x);
        return double(x);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, p, sizeof x);
        return x;
    }
    case SQL_TYPE_DATE: {
        ISC_DATE x;
        std::memcpy(&x, p, sizeof x);
        return decodeDate(x);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME x;
        std::memcpy(&x, p, sizeof x);
        return decodeTime(x);
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP x;
        std::memcpy(&x, p, sizeof x);
        return QDateTime(decodeDate(x.timestamp_date), decodeTime(x.timestamp_time));
    }
    case SQL_BOOLEAN:
        return *p != FB_FALSE;
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        OpenBlob blob(call([&](CheckStatusWrapper *s) {
            return m_att.handle()->openBlob(s, m_tra.handle(), &id, 0, nullptr);
        }));
        QByteArray data;
        char chunk[32768];
        for (;;) {
            Status s;
            unsigned got = 0;
            const int r = blob->getSegment(s.get(), sizeof chunk, chunk, &got);
            // A full or partial segment is appended, and reading goes on until the engine reports
            // no more data.
            if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT) {
                data.append(chunk, int(got));
                continue;
            }
            if (r == IStatus::RESULT_NO_DATA)
                break;
            // Any other result throws when the status holds an error, and otherwise just ends the
            // read.
            s.check();
            break;
        }
        blob.close();
        // Text blobs are decoded like text columns; other sub-types come back as raw bytes.
        if (c.subType == 1)
            return decodeText(data.constData(), unsigned(data.size()), c.charSet);
        return data;
    }
    default:
        return QVariant();
    }
}

bool Statement::fetch(Row &row)
{
    // Without an open cursor, fetch reports no row instead of throwing.
    if (!m_cursor)
        return false;
    return onAttachment(m_att, [&] {
        const int r = call([&](CheckStatusWrapper *st) { return m_cursor->fetchNext(st, m_outBuf.data()); });
        // At the end, or on any result other than a row, the cursor is closed, so a later fetch
        // returns false at once.
        if (r != IStatus::RESULT_OK) {
            closeCursor();
            return false;
        }
        // The caller's row is reused and resized to the column count on every fetch.
        row.resize(m_columns.size());
        for (unsigned i = 0; i < m_columns.size(); ++i)
            row[i] = readValue(m_outBuf.data(), i);
        return true;
    });
}

void Statement::closeCursor()
{
    if (!m_cursor)
        return;
    IResultSet *c = m_cursor;
    m_cursor = nullptr;
    Status st;
    {
        ServerWait wait(m_att);
        c->close(st.get());
    }
    // Only a failed close leaves the pointer to be released here; after a successful close the
    // engine has let go.
    if (st.get()->getState() & IStatus::STATE_ERRORS)
        c->release();
}

std::vector<FieldDef> fieldDefs(const Statement &st)
{
    std::vector<FieldDef> defs;
    defs.reserve(st.columns().size());
    for (const Column &c : st.columns())
        defs.push_back(fieldDefFor(c));
    return defs;
}

std::vector<Row> fetchRows(Statement &st)
{
    std::vector<Row> rows;
    Row row;
    // Each fetched row is moved out, and fetch resizes the emptied row again on the next pass.
    while (st.fetch(row))
        rows.push_back(std::move(row));
    return rows;
}

std::optional<Row> firstRow(Statement &st, const QStringList &names, const QVariantList &values)
{
    // Names and values are paired up to the shorter list; a name the statement does not use is
    // ignored.
    for (qsizetype k = 0; k < names.size() && k < values.size(); ++k)
        st.setParam(names[k], values[k]);
    st.execute();
    // The guard closes the cursor after the first row, and also when fetch throws, so the
    // statement can be run again.
    const auto fecha = qScopeGuard([&st] { st.closeCursor(); });
    Row r;
    return st.fetch(r) ? std::optional<Row>(std::move(r)) : std::nullopt;
}

void Statement::fetchAll(DataSet &into)
{
    into.setFieldDefs(fieldDefs(*this));
    into.setRows(fetchRows(*this));
}

void executeImmediate(Attachment &att, Transaction &tra, const QString &sql)
{
    // The statement is prepared, run and freed within this call, and any output is discarded.
    Statement st(att, tra, sql);
    st.execute();
}

// Splits on ";" outside quotes and drops comments and empty pieces. For example "a; -- x\n'b;c';
// ;" gives ["a", "'b;c'"].
QStringList splitScript(const QString &script)
{
    QStringList out;
    QString cur;
    const int n = script.size();
    int i = 0;
    while (i < n) {
        const QChar c = script[i];
        if (c == '\'' || c == '"') {
            int j = i + 1;
            while (j < n && script[j] != c)
                ++j;
            cur += script.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
            int j = script.indexOf('\n', i);
            i = j < 0 ? n : j;
        } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
            int j = script.indexOf(QLatin1String("*/"), i + 2);
            i = j < 0 ? n : j + 2;
        } else if (c == ';') {
            if (!cur.trimmed().isEmpty())
                out << cur.trimmed();
            cur.clear();
            ++i;
        } else {
            cur += c;
            ++i;
        }
    }
    if (!cur.trimmed().isEmpty())
        out << cur.trimmed();
    return out;
}

QStringList userTables(Attachment &att, Transaction &tra)
{
    // User tables only: rows flagged as system and views, which have a view BLR, are skipped. The
    // names come back trimmed of CHAR padding, in name order.
    Statement st(att, tra,
                 QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL "
                                "ORDER BY RDB$RELATION_NAME"));
    st.execute();
    QStringList names;
    Row row;
    while (st.fetch(row))
        names << row[0].toString();
    return names;
}

} // namespace fb
