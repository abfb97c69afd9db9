#include "data/XRQuery.h"

#include "data/XRDatabase.h"
#include "data/XRFuncoesDB.h"
#include "data/XRTransaction.h"
#include "data/XRTraduzSQL.h"
#include "platform/fb/FbApi.h"
#include "platform/fb/FbWatchdog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {
std::atomic<int> g_tempoLimiteFB{60000};
std::atomic<int> g_tempoLimiteOutros{30000};
std::atomic<int> g_intervaloTentativa{1000};


// "COMMIT" / "ROLLBACK" typed as statements belong to the transaction.
enum class Controle { Nenhum, Commit, CommitRetain, Rollback, RollbackRetain };

Controle controleTransacao(const QString &texto)
{
    // most statements are none: told by their first letter, without
    // reworking a long text
    const auto primeira = std::find_if(texto.cbegin(), texto.cend(), [](QChar c) { return !c.isSpace(); });
    if (primeira == texto.cend() || !QStringView(u"CcRr").contains(*primeira))
        return Controle::Nenhum;
    QString t = texto.simplified().toUpper();
    if (t.endsWith(';'))
        t.chop(1);
    t = t.trimmed();
    t.replace(QLatin1String(" WORK"), QString());
    if (t == QLatin1String("COMMIT"))
        return Controle::Commit;
    if (t == QLatin1String("COMMIT RETAIN"))
        return Controle::CommitRetain;
    if (t == QLatin1String("ROLLBACK"))
        return Controle::Rollback;
    if (t == QLatin1String("ROLLBACK RETAIN"))
        return Controle::RollbackRetain;
    return Controle::Nenhum;
}
} // namespace

QString MensagemExcecao(const std::exception &e)
{
    if (auto *db = dynamic_cast<const EDatabaseError *>(&e))
        return db->message();
    if (auto *f = dynamic_cast<const fb::Error *>(&e)) {
        const QString pt = fb::userMessage(*f);
        return pt.isEmpty() ? f->message() : pt;
    }
    return QString::fromUtf8(e.what());
}

namespace {
// The engine's own text, which the error log keeps.
QString TextoDoMotor(const std::exception &e)
{
    if (auto *f = dynamic_cast<const fb::Error *>(&e))
        return f->message();
    return MensagemExcecao(e);
}
} // namespace

QString TextoAoUsuario(const fb::Error &e)
{
    const QString pt = fb::userMessage(e);
    if (pt.isEmpty())
        return e.message();
    try {
        GravaLogArquivo(NomeMaquina(), IPLocal(), QString(), pt + QStringLiteral(" (") + e.message() + ')');
    } catch (const std::exception &falha) {
        // the user's message matters more than the log
        qWarning("Falha ao gravar o log de erros: %s", falha.what());
    }
    return pt;
}

QString TextoDeGravacao(const fb::Error &e)
{
    if (!fb::userMessage(e).isEmpty())
        return TextoAoUsuario(e);
    return QStringLiteral("O banco de dados recusou a gravação; nada dela foi gravado. Resposta do banco de dados: ")
        + e.message();
}

// ---------------------------------------------------------------- TSQLStrings

void TSQLStrings::Clear()
{
    ++m_versao;
    m_lines.clear();
    m_acrescentou = false;
    m_changed();
}

void TSQLStrings::Add(const QString &line)
{
    ++m_versao;
    // a line with breaks counts as several lines, as in a string list
    if (!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')))
        m_lines << line; // the usual case: one line, no copies
    else {
        QString t = line;
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        m_lines << t.split('\n');
    }
    m_acrescentou = true;
    m_changed();
}

void TSQLStrings::SetText(const QString &text)
{
    ++m_versao;
    m_lines.clear();
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (t.endsWith('\n'))
        t.chop(1);
    if (!text.isEmpty())
        m_lines = t.split('\n');
    m_acrescentou = false;
    m_changed();
}

QString TSQLStrings::Text() const
{
    qsizetype tamanho = 0;
    for (const QString &l : m_lines)
        tamanho += l.size() + 2;
    QString s;
    s.reserve(tamanho);
    for (const QString &l : m_lines) {
        s += l;
        s += QLatin1String("\r\n");
    }
    return s;
}

// ---------------------------------------------------------------- TXRCustomQuery

TXRCustomQuery::TXRCustomQuery(QObject *owner)
    : DataSet(owner)
    , m_sql([this] { RebuildParams(); })
{
}

TXRCustomQuery::~TXRCustomQuery() = default;

void TXRCustomQuery::SetDatabase(TXRDatabase *db)
{
    FDatabase = db;
    if (db)
        FConnection = db;
}

QString TXRCustomQuery::Driver() const { return FDatabase ? FDatabase->DriverName : QString(); }

void TXRCustomQuery::RebuildParams()
{
    if (m_sql.Acrescentou()) {
        // a parameter of the text so far stays in the longer text
        m_paramsPendentes = true;
        return;
    }
    ConstroiParams();
}

void TXRCustomQuery::ConfereParams() const
{
    if (m_paramsPendentes)
        ConstroiParams();
}

void TXRCustomQuery::ConstroiParams() const
{
    m_paramsPendentes = false;
    ++m_versaoParams;
    const QString texto = m_sql.Text();
    // a text built again the same way (a look-up run per line) is parsed once
    if (!texto.isEmpty() && texto != m_textoNomes) {
        m_nomes = fb::parseNamedParams(texto).names;
        m_textoNomes = texto;
    }
    const QStringList nomes = texto.isEmpty() ? QStringList() : m_nomes;
    std::vector<std::unique_ptr<TParam>> params;
    for (const QString &name : nomes) {
        bool exists = false;
        for (const auto &p : params)
            exists = exists || p->Name.compare(name, Qt::CaseInsensitive) == 0;
        if (exists || name.isEmpty())
            continue;
        auto p = std::make_unique<TParam>(name);
        for (const auto &old : m_params)
            if (old->Name.compare(name, Qt::CaseInsensitive) == 0)
                p->Value = old->Value;
        params.push_back(std::move(p));
    }
    m_params = std::move(params);
}

TParam *TXRCustomQuery::FindParam(const QString &name)
{
    ConfereParams();
    for (const auto &p : m_params)
        if (p->Name.compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

TParam *TXRCustomQuery::ParamByName(const QString &name)
{
    TParam *p = FindParam(name);
    if (!p)
        throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
    return p;
}

// A program may publish its connection as the component "IBDatabase" of a
// component "Tabela" owned by the application; a query without a
// connection of its own then uses that one.
static TXRDatabase *conexaoDaAplicacao()
{
    QObject *app = QCoreApplication::instance();
    QObject *tabela = app ? app->findChild<QObject *>(QStringLiteral("Tabela"), Qt::FindDirectChildrenOnly) : nullptr;
    return tabela ? tabela->findChild<TXRDatabase *>(QStringLiteral("IBDatabase"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void TXRCustomQuery::SetActive(bool value)
{
    if (!FDatabase)
        FDatabase = FConnection ? FConnection : conexaoDaAplicacao();
    if (value)
        open();
    else
        close();
}

// ---------------------------------------------------------------- TXRQuery

TXRQuery::TXRQuery(QObject *owner)
    : TXRCustomQuery(owner)
{
}

TXRQuery::~TXRQuery()
{
    if (active())
        close();
}

void TXRQuery::SetTempoLimiteMs(int fbMs, int outrosMs)
{
    g_tempoLimiteFB = fbMs;
    g_tempoLimiteOutros = outrosMs;
}

void TXRQuery::SetIntervaloTentativaMs(int ms) { g_intervaloTentativa = ms; }

bool TXRQuery::EhConsulta(const QString &text)
{
    const QString inicio = text.left(6).toUpper();
    return inicio != QLatin1String("UPDATE") && inicio != QLatin1String("INSERT")
        && inicio != QLatin1String("DELETE");
}

void TXRQuery::EnsureDatabase()
{
    if (!FDatabase)
        FDatabase = FConnection ? FConnection : conexaoDaAplicacao();
    if (!FDatabase)
        throw EDatabaseError(QStringLiteral("Consulta sem conexão com o banco de dados."));
}

void TXRQuery::Traduz()
{
    // a statement run line after line is not joined and compared each time
    if (m_traduzido && m_sql.Versao() == m_versaoTraduzida)
        return;
    const QString texto = m_sql.Text();
    m_versaoTraduzida = m_sql.Versao();
    // the cache key is compared exactly: a text that differs only in case
    // may mean something else (quoted values)
    if (m_traduzido && texto == FSQLOriginal)
        return;
    FSQLAnterior = TraduzSQL(texto, Driver());
    FSQLOriginal = texto;
    m_traduzido = true;
}

void TXRQuery::Executa(int timeoutMs)
{
    EnsureDatabase();
    TXRCustomTransaction *tra = FDatabase->Transaction();
    switch (controleTransacao(FSQLAnterior)) {
    case Controle::Commit: tra->Commit(); return;
    case Controle::CommitRetain: tra->CommitRetaining(); return;
    case Controle::Rollback: tra->Rollback(); return;
    case Controle::RollbackRetain: tra->RollbackRetaining(); return;
    case Controle::Nenhum: break;
    }
    fb::Attachment &att = FDatabase->Attachment();
    const std::shared_ptr<fb::Statement> st = Prepara(tra->Engine(), true);
    fb::TimeoutGuard guard(att, timeoutMs);
    try {
        m_rowsAffected = int(st->executeCounting());
        if (st->isQuery())
            st->closeCursor();
    } catch (const fb::Error &e) {
        if (guard.fired() && !guard.abandoned())
            throw EDatabaseError(QString::fromLatin1(fb::kTimeoutText) + QStringLiteral(": ") + e.message());
        throw;
    }
}

std::shared_ptr<fb::Statement> TXRQuery::Prepara(fb::Transaction &engine, bool literais)
{
    // a text with parameters of its own has no literals to move
    if (literais && Params().empty()) {
        if (const auto l = fb::insertLiteralsAsParams(FSQLAnterior)) {
            std::shared_ptr<fb::Statement> st = engine.prepared(l->sql);
            if (st->paramCount() == l->values.size()) {
                for (int i = 0; i < st->paramCount(); ++i)
                    st->setParam(i, l->values[i]);
                return st;
            }
        }
    }
    std::shared_ptr<fb::Statement> st = engine.prepared(FSQLAnterior);
    // each of the statement's parameters, found by name once while neither
    // the statement nor this query's parameters change
    if (m_paramsDe.lock() != st || m_versaoParamsDe != VersaoParams()) {
        m_paramsDoStatement.clear();
        for (int i = 0; i < st->paramCount(); ++i)
            m_paramsDoStatement.push_back(FindParam(st->paramNames()[i]));
        m_paramsDe = st;
        m_versaoParamsDe = VersaoParams();
    }
    // a kept statement still holds the values of its last run
    for (int i = 0; i < st->paramCount(); ++i) {
        const TParam *p = m_paramsDoStatement[size_t(i)];
        st->setParam(i, p ? p->Value : QVariant());
    }
    return st;
}

void TXRQuery::PreparaAntes()
{
    EnsureDatabase();
    Traduz();
    Prepara(FDatabase->Transaction()->Engine(), false);
}

void TXRQuery::RegistraFalha(const QString &mensagem)
{
    try {
        GravaLogArquivo(NomeMaquina(), IPLocal(), FDatabase ? FDatabase->NmUsuario : QString(), mensagem);
    } catch (const std::exception &e) {
        // the database error matters more than the log
        qWarning("Falha ao gravar o log de erros: %s", e.what());
    }
}

void TXRQuery::OpenCursor()
{
    EnsureDatabase();
    Traduz();
    if (active())
        return;
    fb::Attachment &att = FDatabase->Attachment();
    const std::shared_ptr<fb::Statement> st = Prepara(FDatabase->Transaction()->Engine(), false);
    if (!st->isQuery())
        throw EDatabaseError(QStringLiteral("O comando não retorna um conjunto de dados."));
    fb::TimeoutGuard guard(att, CommandTimeout);
    try {
        st->execute();
        st->fetchAll(*this);
    } catch (const fb::Error &e) {
        if (guard.fired() && !guard.abandoned())
            throw EDatabaseError(QString::fromLatin1(fb::kTimeoutText) + QStringLiteral(": ") + e.message());
        throw;
    }
    DataSet::open();
    first();
}

void TXRQuery::open()
{
    // the generic dataset path: no time-out handling, no statement-kind test
    try {
        OpenCursor();
    } catch (const EDatabaseError &) {
        throw;
    } catch (const std::exception &e) {
        if (FDatabase)
            FDatabase->NotaFalha();
        throw EDatabaseError(MensagemExcecao(e));
    }
}

void TXRQuery::Open()
{
    if (!FTimeOutOpen || Driver() == QLatin1String("PG"))
        CommandTimeout = 0;
    try {
        if (EhConsulta(m_sql.Text()))
            OpenCursor();
        else
            ExecSQL();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        if (FDatabase)
            FDatabase->NotaFalha();
        if (Driver() == QLatin1String("PG") && FDatabase && FDatabase->Transaction()->Active()) {
            try {
                FDatabase->Transaction()->RollbackRetaining();
            } catch (...) {
                try {
                    FDatabase->Transaction()->RollbackRetaining();
                } catch (...) {
                }
            }
        }
        const auto *motor = dynamic_cast<const fb::Error *>(&e);
        throw EDatabaseError(QStringLiteral("Erro XRQuery.Open: ") + (motor ? TextoAoUsuario(*motor) : MensagemExcecao(e)));
    }
}

TLeituraAdiantada::TLeituraAdiantada(TXRCustomDatabase *db, QString texto, QVariantList valores, int limiteMs,
                                     QStringList prepara)
    : m_db(db)
    , m_texto(std::move(texto))
    , m_valores(std::move(valores))
    , m_prepara(std::move(prepara))
    , m_escritas(fb::committedWrites())
{
    m_leitor = db->TomaLeitor();
    m_pronto = m_fim.get_future();
    m_trabalhador = std::thread([this, conecta = db->ConectorLeitor(), limiteMs] { Le(conecta, limiteMs); });
}

namespace {
// Ends a worker reading on the reader: flags it cancelled, cancels the
// statement it runs on `emUso` if any, and joins it. True when a statement
// was cancelled: the reader's cancel is then to be reset.
bool CancelaEJunta(std::thread &trabalhador, std::mutex &mutex, bool &cancelada, fb::Attachment *const &emUso)
{
    if (!trabalhador.joinable())
        return false;
    bool cancelou = false;
    {
        std::lock_guard trava(mutex);
        cancelada = true;
        if (emUso) {
            emUso->cancelOperation();
            cancelou = true;
        }
    }
    trabalhador.join();
    return cancelou;
}
} // namespace

TLeituraAdiantada::~TLeituraAdiantada()
{
    if (CancelaEJunta(m_trabalhador, m_mutex, m_cancelada, m_emUso) && m_leitor)
        m_leitor->resetCancel();
    Conclui();
}

void TLeituraAdiantada::Le(const std::function<std::unique_ptr<fb::Attachment>()> &conecta, int limiteMs)
{
    try {
        if (!m_leitor)
            m_leitor = conecta();
        {
            std::lock_guard trava(m_mutex);
            if (m_cancelada)
                throw EAbort();
            m_emUso = m_leitor.get();
        }
        m_conectado = true;
        fb::Transaction tra(*m_leitor);
        tra.startReadOnly();
        {
            fb::Statement st(*m_leitor, tra, m_texto);
            if (!st.isQuery())
                throw EDatabaseError(QStringLiteral("O comando não retorna um conjunto de dados."));
            for (int i = 0; i < st.paramCount() && i < m_valores.size(); ++i)
                st.setParam(i, m_valores[i]);
            fb::TimeoutGuard guard(*m_leitor, limiteMs);
            try {
                st.execute();
                std::vector<FieldDef> campos = fb::fieldDefs(st);
                m_linhas = DataSet::PreparedRows(std::move(campos), fb::fetchRows(st));
            } catch (const fb::Error &e) {
                if (guard.fired())
                    throw EDatabaseError(QString::fromLatin1(fb::kTimeoutText) + QStringLiteral(": ") + e.message());
                throw;
            }
        }
        for (const QString &texto : m_prepara) {
            {
                std::lock_guard trava(m_mutex);
                if (m_cancelada)
                    break;
            }
            try {
                fb::Statement(*m_leitor, tra, texto);
            } catch (...) {
                // only a cache left cold: the rows stand
            }
        }
        tra.commit();
    } catch (const std::exception &e) {
        m_falhou = true;
        m_erro = MensagemExcecao(e);
    } catch (...) {
        m_falhou = true;
        m_erro = QStringLiteral("Erro desconhecido");
    }
    {
        std::lock_guard trava(m_mutex);
        m_emUso = nullptr;
    }
    m_fim.set_value();
    // the reader goes back to its connection as soon as the rows are in
    QMetaObject::invokeMethod(
        this,
        [this] {
            Conclui();
            if (const std::function<void()> f = std::exchange(m_aoConcluir, nullptr))
                f();
        },
        Qt::QueuedConnection);
}

void TLeituraAdiantada::Conclui()
{
    if (m_trabalhador.joinable()) {
        if (m_pronto.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return; // still reading: the worker's own call comes later
        m_trabalhador.join();
    }
    // once: a second hand-back would free the reader while another read holds it
    if (!m_devolvido) {
        m_devolvido = true;
        if (m_db)
            m_db->DevolveLeitor(std::move(m_leitor));
        m_leitor.reset();
    }
    if (m_laco)
        m_laco->quit();
}

namespace {
bool NoServidor(const TXRCustomDatabase *db) { return db && db->NoServidor(); }

// Nothing this process committed since, nor wrote uncommitted on db's connection.
bool NadaEscritoAqui(TXRCustomDatabase *db, std::uint64_t escritas)
{
    return db && fb::committedWrites() == escritas && !db->Transaction()->EscritaPendente();
}
} // namespace

bool TLeituraAdiantada::Serve(const TXRCustomDatabase *db, const QString &texto, const QVariantList &valores) const
{
    // a read begun before it was asked for may miss another copy's commit
    return db == m_db && texto == m_texto && valores == m_valores && !NoServidor(m_db) && Atual();
}

bool LeituraAindaAtual(TXRCustomDatabase *db, std::uint64_t escritas)
{
    return !NoServidor(db) && NadaEscritoAqui(db, escritas);
}

std::unique_ptr<TPrimeirasLinhas> TPrimeirasLinhas::Inicia(TXRCustomDatabase *db, const QString &texto,
                                                          QStringList nomes, std::vector<QVariantList> conjuntos,
                                                          std::function<void()> aoTerminar)
{
    // on a server its answers would never be current: not worth the read
    if (!db || db->DriverName != QLatin1String("FB") || NoServidor(db) || !db->LeitorLivre() || !db->TemLeitor()
        || db->Transaction()->EscritaPendente() || conjuntos.empty())
        return nullptr;
    return std::make_unique<TPrimeirasLinhas>(db, texto, std::move(nomes), std::move(conjuntos), std::move(aoTerminar));
}

TPrimeirasLinhas::TPrimeirasLinhas(TXRCustomDatabase *db, QString texto, QStringList nomes,
                                   std::vector<QVariantList> conjuntos, std::function<void()> aoTerminar)
    : m_db(db)
    , m_texto(std::move(texto))
    , m_nomes(std::move(nomes))
    , m_conjuntos(std::move(conjuntos))
    , m_escritas(fb::committedWrites())
    , m_leitor(db->TomaLeitor())
    , m_estados(m_conjuntos.size())
    , m_linhas(m_conjuntos.size())
    , m_aoTerminar(std::move(aoTerminar))
{
    for (auto &e : m_estados)
        e.store(Livre);
    if (m_leitor)
        m_trabalhador = std::thread([this] { Le(); });
    else
        m_terminou = true;
}

TPrimeirasLinhas::~TPrimeirasLinhas()
{
    if (CancelaEJunta(m_trabalhador, m_mutex, m_cancelada, m_emUso))
        m_leitor->resetCancel();
    if (m_db && !m_devolvido)
        m_db->DevolveLeitor(std::move(m_leitor));
}

bool TPrimeirasLinhas::Libera()
{
    if (!m_terminou.load())
        return false;
    if (m_trabalhador.joinable())
        m_trabalhador.join();
    if (m_db && !m_devolvido)
        m_db->DevolveLeitor(std::move(m_leitor));
    m_devolvido = true;
    return true;
}

void TPrimeirasLinhas::Le()
{
    size_t i = m_conjuntos.size();
    try {
        fb::Transaction tra(*m_leitor);
        tra.startReadOnly();
        fb::Statement st(*m_leitor, tra, m_texto);
        {
            std::lock_guard trava(m_mutex);
            if (m_cancelada)
                throw EAbort();
            m_emUso = m_leitor.get();
        }
        // from the last set back: the caller asks from the first one on,
        // and what is left when it catches up is split between the two
        while (i-- > 0) {
            int livre = Livre;
            if (!m_estados[i].compare_exchange_strong(livre, DoTrabalhador))
                continue; // the caller reads it
            m_linhas[i] = fb::firstRow(st, m_nomes, m_conjuntos[i]);
            {
                std::lock_guard trava(m_mutex);
                m_estados[i].store(Lida);
                if (m_cancelada)
                    break;
            }
            m_lida.notify_all();
        }
        {
            std::lock_guard trava(m_mutex);
            m_emUso = nullptr;
        }
        tra.commit();
    } catch (...) {
        // what the worker did not read, the caller reads itself
        std::lock_guard trava(m_mutex);
        m_emUso = nullptr;
        if (i < m_estados.size() && m_estados[i].load() == DoTrabalhador)
            m_estados[i].store(DoChamador);
    }
    m_terminou = true;
    m_lida.notify_all();
    if (m_aoTerminar)
        m_aoTerminar();
}

std::optional<std::optional<Row>> TPrimeirasLinhas::Toma(size_t i)
{
    if (i >= m_estados.size() || !Atual())
        return std::nullopt;
    int livre = Livre;
    if (m_estados[i].compare_exchange_strong(livre, DoChamador))
        return std::nullopt;
    std::unique_lock trava(m_mutex);
    m_lida.wait(trava, [&] { return m_estados[i].load() != DoTrabalhador; });
    if (m_estados[i].load() != Lida)
        return std::nullopt;
    return m_linhas[i];
}

bool TPrimeirasLinhas::Atual() const { return LeituraAindaAtual(m_db, m_escritas); }

bool TLeituraAdiantada::Atual() const { return NadaEscritoAqui(m_db, m_escritas); }

void TLeituraAdiantada::Espera(bool girando)
{
    m_aoConcluir = nullptr; // its caller takes the rows
    if (m_trabalhador.joinable()) {
        if (!girando) {
            m_pronto.wait();
        } else if (m_pronto.wait_for(std::chrono::milliseconds(16)) != std::future_status::ready) {
            // a query done within a frame needs no turn of the event loop
            QEventLoop laco;
            m_laco = &laco;
            laco.exec(QEventLoop::ExcludeUserInputEvents);
            m_laco = nullptr;
        }
    }
    Conclui();
}

QVariantList TXRQuery::ValoresParametros()
{
    QVariantList valores;
    for (const QString &nome : fb::parseNamedParams(FSQLAnterior).names) {
        const TParam *p = FindParam(nome);
        valores << (p ? p->Value : QVariant());
    }
    return valores;
}

std::shared_ptr<TLeituraAdiantada> TXRQuery::IniciaLeitura(const QStringList &prepara)
{
    EnsureDatabase();
    Traduz();
    TXRCustomDatabase *db = FDatabase;
    if (!EhConsulta(m_sql.Text()) || Driver() != QLatin1String("FB"))
        return nullptr;
    const QVariantList valores = ValoresParametros();
    if (std::shared_ptr<TLeituraAdiantada> guardada = db->TomaLeituraGuardada(FSQLAnterior, valores))
        return guardada;
    if (!db->LeitorLivre() || db->Transaction()->EscritaPendente())
        return nullptr;
    if (!FTimeOutOpen)
        CommandTimeout = 0;
    return std::make_shared<TLeituraAdiantada>(db, FSQLAnterior, valores, CommandTimeout, prepara);
}

void TXRQuery::AbreSemTravar(std::shared_ptr<TLeituraAdiantada> adiantada)
{
    EnsureDatabase();
    Traduz();
    if (active())
        return;
    std::shared_ptr<TLeituraAdiantada> leitura;
    if (adiantada && adiantada->Serve(FDatabase, FSQLAnterior, ValoresParametros()))
        leitura = std::move(adiantada);
    else {
        adiantada.reset(); // its reader is free again for this one
        leitura = IniciaLeitura();
        // The login's warm-up, cancelled or over, hands the reader back
        // through the application's queue: taken in first, it answers this
        // one instead of this thread. Only those calls: the rest of the
        // queue (a tile's load) is not this list's to run.
        QCoreApplication *app = QCoreApplication::instance();
        if (!leitura && app && QThread::currentThread() == app->thread() && FDatabase->Connected()
            && !FDatabase->LeitorLivre()) {
            QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
            leitura = IniciaLeitura();
        }
    }
    if (!leitura) {
        Open();
        return;
    }
    leitura->Espera();
    if (!leitura->m_conectado) {
        // no second connection to be had: this one answers
        Open();
        return;
    }
    if (leitura->m_falhou)
        throw EDatabaseError(QStringLiteral("Erro XRQuery.Open: ") + leitura->m_erro);
    if (active())
        return; // opened meanwhile by a handler of the event loop
    if (!leitura->Atual()) {
        // a handler of the event loop wrote meanwhile: the rows may be older
        leitura.reset();
        Open();
        return;
    }
    TomaLinhas(*leitura);
}

void TXRQuery::AbreLida(std::shared_ptr<TLeituraAdiantada> adiantada)
{
    EnsureDatabase();
    Traduz();
    if (active())
        return;
    if (adiantada && adiantada->Serve(FDatabase, FSQLAnterior, ValoresParametros())) {
        adiantada->Espera(false);
        if (adiantada->m_conectado && !adiantada->m_falhou) {
            TomaLinhas(*adiantada);
            return;
        }
    }
    adiantada.reset(); // the reader is free again
    // read here, which reports a failure its own way
    Open();
}

void TXRQuery::TomaLinhas(TLeituraAdiantada &leitura)
{
    adoptRows(std::move(leitura.m_linhas));
    DataSet::open();
    first();
}

int TXRQuery::TempoLimiteExecucao() const
{
    if (!TempoLimite)
        return 0;
    return Driver() == QLatin1String("FB") ? g_tempoLimiteFB.load() : g_tempoLimiteOutros.load();
}

void TXRQuery::ExecSQL()
{
    EnsureDatabase();
    // a write of its own while another unit holds the commits would be undone with it
    FDatabase->Transaction()->ConfereEscrita();
    Traduz();
    CommandTimeout = TempoLimiteExecucao();
    try {
        if (Driver() == QLatin1String("PG"))
            FDatabase->Transaction()->StartTransaction();
        Executa(CommandTimeout);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        FDatabase->NotaFalha();
        if (Driver() == QLatin1String("PG")) {
            try {
                FDatabase->Transaction()->RollbackRetaining();
            } catch (...) {
            }
        }
        QString mensagem = MensagemExcecao(e);
        RegistraFalha(QStringLiteral("ExecSQL (") + TextoDoMotor(e) + QStringLiteral("): ") + FSQLAnterior);
        if (mensagem.toUpper().contains(QLatin1String("TIMEOUT EXPIRED")))
            mensagem = QStringLiteral("ERRO PROVÁVEL DE DEADLOCK :") + QStringLiteral("\r\r") + FSQLAnterior;
        throw EDatabaseError(mensagem);
    }
}

void TXRQuery::TryExecSQL()
{
    EnsureDatabase();
    // a write of its own while another unit holds the commits would be undone with it
    FDatabase->Transaction()->ConfereEscrita();
    Traduz();
    CommandTimeout = TempoLimiteExecucao();
    const int limite = 3;
    int n = 0;
    for (;;) {
        if (n > 0)
            QThread::msleep(ulong(g_intervaloTentativa.load()));
        try {
            if (Driver() == QLatin1String("PG"))
                FDatabase->Transaction()->StartTransaction();
            Executa(CommandTimeout);
            return;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            FDatabase->NotaFalha();
            ++n;
            const QString mensagem = MensagemExcecao(e);
            const QString upper = TextoDoMotor(e).toUpper();
            const bool repete = upper.contains(QLatin1String("TIMEOUT EXPIRED"))
                || upper.contains(QLatin1String("DEADLOCK"));
            if (!repete || n > limite) {
                RegistraFalha(QStringLiteral("TryExecSQL (Tentativa: ") + QString::number(n) + QStringLiteral(") (")
                              + TextoDoMotor(e) + QStringLiteral("): ") + FSQLAnterior);
                throw EDatabaseError(mensagem);
            }
        }
    }
}

void TXRQuery::deleteRecord()
{
    if (FBloqueiaDelete)
        throw EAbort();
    DataSet::deleteRecord();
}
