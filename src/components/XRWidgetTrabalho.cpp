/*
 * Runs the query of a widget tile away from the window thread and returns its rows. The work opens
 * a separate connection, reads under a time limit and copies the rows into a dataset whose fields
 * are all optional, optionally groups them, and then hands the rows over. Each job is controlled
 * through a TControleTrabalho, which binds to the running attachment so that Cancela can stop a
 * statement already in progress. A global registry lists the live jobs. Two lazily created thread
 * pools carry the work, and an exit routine cancels every registered job and waits for both pools.
 */
#include "components/XRWidgetTrabalho.h"

#include "data/XRDatabase.h"
#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "data/XRTraduzSQL.h"
#include "platform/fb/FbApi.h"
#include "platform/fb/FbWatchdog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>
#include <set>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// Takes a copy of the connection settings, so that a worker thread never has to read the live
// database object.
TConexaoWidget TConexaoWidget::De(const TXRCustomDatabase &db)
{
    TConexaoWidget c;
    c.DriverName = db.DriverName;
    c.DatabaseName = db.DatabaseName();
    c.Database = db.Database;
    c.HostName = db.HostName;
    c.User = db.User;
    c.Password = db.Password;
    c.Port = db.Port;
    return c;
}

// ---------------------------------------------------------------- TControleTrabalho

void TControleTrabalho::Liga(fb::Attachment *att)
{
    // The check runs under the same lock that Cancela takes, so a cancel arriving before binding
    // makes this throw and one arriving after finds m_att and interrupts it.
    std::lock_guard lock(m_mutex);
    m_att = att;
    if (m_cancelado)
        throw EAbort();
}

void TControleTrabalho::Desliga()
{
    std::lock_guard lock(m_mutex);
    m_att = nullptr;
}

void TControleTrabalho::Cancela()
{
    std::lock_guard lock(m_mutex);
    m_cancelado = true;
    // Cancelling a running operation is what makes a blocked execute or fetch end early;
    // m_cancelado covers the moments when nothing is bound.
    if (m_att)
        m_att->cancelOperation();
}

bool TControleTrabalho::Cancelado() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelado;
}

// ---------------------------------------------------------------- TTransDataSet

void TTransDataSet::CriaCampos()
{
    if (!TabelaOrigem || !TabelaDestino)
        throw EDatabaseError(QStringLiteral("Tabelas de origem e destino são necessárias."));
    if (!TabelaOrigem->active())
        TabelaOrigem->open();
    TabelaDestino->close();
    TabelaDestino->setIndexFieldNames(QString());
    std::vector<FieldDef> defs;
    // Every source field is copied with required switched off, and a string of size 0 gets size 1,
    // so the destination accepts every row.
    for (FieldDef d : TabelaOrigem->fieldDefs()) {
        if (isTextType(d.type) && d.type == FieldType::String && d.size == 0)
            d.size = 1;
        d.required = false;
        defs.push_back(d);
    }
    TabelaDestino->setFieldDefs(defs);
}

void TTransDataSet::TransfereDados()
{
    if (!TabelaOrigem || !TabelaDestino)
        throw EDatabaseError(QStringLiteral("Tabelas de origem e destino são necessárias."));
    const int n = TabelaOrigem->recordCount();
    const int campos = TabelaDestino->fieldCount();
    std::vector<Row> linhas;
    linhas.reserve(std::size_t(n));
    for (int r = 0; r < n; ++r) {
        const Row &origem = TabelaOrigem->rowAt(r);
        Row destino(static_cast<std::size_t>(campos));
        // Values are coerced to the destination field types. Source columns beyond the destination
        // width are dropped, and destination columns without a source stay as default QVariants.
        for (int c = 0; c < campos && c < int(origem.size()); ++c)
            destino[std::size_t(c)] = coerceToFieldType(origem[std::size_t(c)], TabelaDestino->fieldDefs()[std::size_t(c)].type);
        linhas.push_back(std::move(destino));
    }
    if (!TabelaDestino->active())
        TabelaDestino->open();
    TabelaDestino->setRows(std::move(linhas));
}

// ---------------------------------------------------------------- grouping

namespace {
double comoNumero(const QVariant &v) { return v.isNull() || !v.isValid() ? 0.0 : v.toDouble(); }
} // namespace

// Collapses rows into one row per distinct value of campo. Example: key A with values 1 and 3
// gives S 4, M 2, C 2, I 1 and A 3. Fields that no column names, and columns with unknown codes,
// end up null.
void AgrupaDados(DataSet &cds, const QString &campo, const std::vector<TColunaAgrupamento> &colunas)
{
    const int f = cds.fieldByName(campo)->index();
    struct Coluna {
        int indice;
        QString codigo;
    };
    std::vector<Coluna> cols;
    bool segundaPassada = false;
    for (const TColunaAgrupamento &c : colunas) {
        const int i = cds.fieldByName(c.Campo)->index();
        segundaPassada = segundaPassada || c.Codigo != QLatin1String("S");
        if (i != f)
            cols.push_back({i, c.Codigo});
    }
    const std::vector<FieldDef> defs = cds.fieldDefs();
    std::vector<Row> linhas;
    for (int r = 0; r < cds.recordCount(); ++r)
        linhas.push_back(cds.rowAt(r));
    std::stable_sort(linhas.begin(), linhas.end(), [f](const Row &a, const Row &b) {
        return compareFieldValues(a[std::size_t(f)], b[std::size_t(f)]) < 0;
    });

    std::vector<Row> grupos;
    std::size_t inicio = 0;
    while (inicio < linhas.size()) {
        std::size_t fim = inicio + 1;
        // Rows with equal keys are now adjacent, so each group is a single run running from inicio
        // up to fim.
        while (fim < linhas.size() && compareFieldValues(linhas[fim][std::size_t(f)], linhas[inicio][std::size_t(f)]) == 0)
            ++fim;
        Row g(defs.size());
        g[std::size_t(f)] = linhas[inicio][std::size_t(f)];
        const double qtde = double(fim - inicio);
        for (const Coluna &c : cols) {
            const std::size_t i = std::size_t(c.indice);
            const FieldType tipo = defs[i].type;
            QVariant v;
            if (c.codigo == QLatin1String("S") || c.codigo == QLatin1String("M")) {
                double soma = 0;
                for (std::size_t k = inicio; k < fim; ++k)
                    soma += comoNumero(linhas[k][i]);
                // Null or invalid values count as 0 in both the sum and the average.
                v = (segundaPassada && c.codigo == QLatin1String("M")) ? soma / qtde : soma;
            } else if (segundaPassada && c.codigo == QLatin1String("C")) {
                v = qtde;
            } else if (segundaPassada && (c.codigo == QLatin1String("I") || c.codigo == QLatin1String("A"))) {
                const bool menor = c.codigo == QLatin1String("I");
                v = linhas[inicio][i];
                for (std::size_t k = inicio + 1; k < fim; ++k) {
                    const int cmp = compareFieldValues(linhas[k][i], v);
                    if (menor ? cmp < 0 : cmp >= 0)
                        v = linhas[k][i];
                }
            }
            g[i] = coerceToFieldType(v, tipo);
        }
        grupos.push_back(std::move(g));
        inicio = fim;
    }
    cds.setRows(std::move(grupos));
}

// ---------------------------------------------------------------- the worker

namespace {
void abreConexao(TXRDatabase &db, const TConexaoWidget &c)
{
    TXRDatabase origem;
    origem.DriverName = c.DriverName;
    origem.SetDatabaseName(c.DatabaseName);
    origem.Database = c.Database;
    origem.HostName = c.HostName;
    origem.User = c.User;
    origem.Password = c.Password;
    origem.Port = c.Port;
    db.GetDatabase(&origem);
}

void executa(const TTrabalhoWidget &t, TControleTrabalho &ctl, TResultadoWidget &r)
{
    TXRDatabase db;
    try {
        // A failure on the first attempt is kept in PrimeiroErro and the connection is tried once
        // more; a second failure propagates out of executa.
        abreConexao(db, t.Conexao);
    } catch (const std::exception &e) {
        r.PrimeiroErro = MensagemExcecao(e);
        abreConexao(db, t.Conexao);
    }
    fb::Attachment &att = db.Attachment();
    ctl.Liga(&att);
    struct Solta {
        TControleTrabalho &c;
        ~Solta() { c.Desliga(); }
    } solta{ctl};

    DataSet origem;
    {
        fb::Transaction tra(att);
        tra.startReadOnly();
        fb::Statement st(att, tra, TraduzSQL(t.SQL, t.Conexao.DriverName));
        for (const auto &[nome, valor] : t.Parametros)
            st.setParam(nome, valor);
        // The guard spans execute and fetch. When it fires, the engine error is reported with the
        // timeout text as its prefix, so the caller can tell a timeout apart from a plain error.
        fb::TimeoutGuard guarda(att, t.TempoLimiteMs);
        try {
            st.execute();
            st.fetchAll(origem);
            st.closeCursor();
        } catch (const fb::Error &e) {
            if (guarda.fired())
                throw EDatabaseError(QString::fromLatin1(fb::kTimeoutText) + QStringLiteral(": ") + e.message());
            throw;
        }
        origem.open();
    }
    // A cancel that arrives after the fetch has finished raises no engine error, so it is checked
    // explicitly before the copy starts.
    if (ctl.Cancelado())
        throw EAbort();

    DataSet destino;
    TTransDataSet copia;
    copia.TabelaOrigem = &origem;
    copia.TabelaDestino = &destino;
    copia.CriaCampos();
    copia.TransfereDados();
    origem.adoptRows({}); // the fetched rows go now, not after a second copy is made
    // Grouping applies only to grid and chart tiles that name a grouping field.
    if ((t.Kind == TXRKind::wdGrid || t.Kind == TXRKind::wdChart) && !t.Field.isEmpty())
        AgrupaDados(destino, t.Field, t.Colunas);
    // handed over as they are, never copied
    r.Linhas = destino.adoptRows({});
    r.Ok = true;
}
} // namespace

TResultadoWidget ExecutaTrabalhoWidget(const TTrabalhoWidget &trabalho, const std::shared_ptr<TControleTrabalho> &ctl)
{
    TResultadoWidget r;
    try {
        // AoIniciar runs on the worker thread before connecting, and an exception it throws is
        // reported like any other failure.
        if (trabalho.AoIniciar)
            trabalho.AoIniciar();
        executa(trabalho, *ctl, r);
    } catch (const EAbort &) {
        r.Ok = false;
        r.Erro = QStringLiteral("Operation aborted");
    } catch (const std::exception &e) {
        r.Ok = false;
        r.Erro = MensagemExcecao(e);
    } catch (...) {
        r.Ok = false;
        r.Erro = QStringLiteral("Erro desconhecido.");
    }
    // Any rows already built are dropped on failure, so a result that is not Ok always carries an
    // empty set.
    if (!r.Ok)
        r.Linhas = DataSet::PreparedRows();
    return r;
}

void PreparaConsultaWidget(TXRCustomDatabase &db, const QString &sql)
{
    try {
        // Building the statement prepares the translated SQL, and the statement is then discarded,
        // so errors in the SQL surface without running it. Errors that are not database errors are
        // rewrapped as EDatabaseError.
        fb::Statement st(db.Attachment(), db.Transaction()->Engine(), TraduzSQL(sql, db.DriverName));
    } catch (const EDatabaseError &) {
        throw;
    } catch (const std::exception &e) {
        throw EDatabaseError(MensagemExcecao(e));
    }
}

// ---------------------------------------------------------------- the pool and the exit

namespace {
struct Registro {
    std::mutex mutex;
    std::set<std::shared_ptr<TControleTrabalho>> trabalhos;
};
// Never destroyed: a job may still end while the program exits.
Registro &registro()
{
    static auto *r = new Registro;
    return *r;
}
} // namespace

namespace {
#ifdef Q_OS_LINUX
// a nice-0 thread weighs about ten times a nice-10 one
constexpr int kNiceTile = 10;
#endif

QThreadPool *novoPool()
{
    auto *p = new QThreadPool;
    // No more readers than processors: the window's own thread runs on
    // them too. On two cores, seven readers at once left it about a
    // quarter of a processor while the tiles loaded.
    p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    // Threads left idle for 30 seconds are released.
    p->setExpiryTimeout(30000);
    return p;
}
} // namespace

QThreadPool *PoolWidgets()
{
    static QThreadPool *pool = [] {
        QThreadPool *p = novoPool();
        // whatever exit path the program takes, no job outlives the
        // application object (and the engine behind it)
        qAddPostRoutine([] { EncerraTrabalhosWidgets(10000); });
        return p;
    }();
    return pool;
}

QThreadPool *PoolApoio()
{
    static QThreadPool *pool = [] {
        // Creating the tile pool first registers the exit routine, so the support pool is never
        // without it.
        PoolWidgets(); // its exit routine waits for this one too
        return novoPool();
    }();
    return pool;
}

// Lowers the priority of the calling thread alone, since the id is the thread's own, so it must be
// called from inside the pool thread it is meant to affect. Its result is not checked.
void PrioridadeDeTile()
{
    // Under six busy processes on two cores, the first order list opened
    // while the tiles loaded took 2-6x its statement alone; with the
    // tiles' threads niced, 1.3-1.5x. A thread of this pool runs tiles
    // only, so it stays niced (raising the value back needs privileges).
    // Best effort: where it fails, the tiles run as before.
#ifdef Q_OS_LINUX
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNiceTile);
#endif
}

void RegistraTrabalho(const std::shared_ptr<TControleTrabalho> &ctl)
{
    std::lock_guard lock(registro().mutex);
    registro().trabalhos.insert(ctl);
}

void RemoveTrabalho(const std::shared_ptr<TControleTrabalho> &ctl)
{
    std::lock_guard lock(registro().mutex);
    registro().trabalhos.erase(ctl);
}

bool EncerraTrabalhosWidgets(int esperaMs)
{
    {
        // Jobs are cancelled under the lock, so none can be added or removed mid-way; their
        // threads finish only after the lock is released.
        std::lock_guard lock(registro().mutex);
        for (const auto &t : registro().trabalhos)
            t->Cancela();
    }
    QElapsedTimer t;
    t.start();
    const bool tiles = PoolWidgets()->waitForDone(esperaMs);
    // The support pool gets whatever remains of the budget. Example: 10000 ms with tiles done in
    // 4000 leaves 6000, never less than 0. The result is true only if both pools finished.
    return PoolApoio()->waitForDone(std::max(0, esperaMs - int(t.elapsed()))) && tiles;
}
