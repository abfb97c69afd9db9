/*
 * Wraps a connection's engine transaction. Engine creates it lazily on the connection's
 * attachment, and every engine call goes through guarded, which turns engine failures into
 * EDatabaseError (ECommitIncerto when a commit's outcome is unknown) and notes the failure on the
 * connection. Commits and rollbacks first refuse callers other than the holder of a commit hold,
 * and commits also fail when writes went with a lost connection. SavepointGuard makes a block of
 * writes all-or-nothing, and EscreveEmSegundoPlano runs writes on a worker with commits held.
 */
#include "data/XRTransaction.h"

#include "data/XRDatabase.h"
#include "data/XRQuery.h"
#include "platform/BackgroundCall.h"
#include "platform/fb/FbApi.h"

namespace {
// Engine failures leave as the database error callers catch.
template <typename F>
void guarded(TXRCustomDatabase *db, F &&f)
{
    try {
        f();
    } catch (const EDatabaseError &) {
        throw;
    } catch (const fb::Error &e) {
        if (db)
            db->NotaFalha();
        // ECommitIncerto derives from EDatabaseError, so callers that catch only EDatabaseError
        // still catch it.
        if (e.outcomeUnknown())
            throw ECommitIncerto(TextoAoUsuario(e));
        throw EDatabaseError(TextoAoUsuario(e));
    } catch (const std::exception &e) {
        throw EDatabaseError(QString::fromUtf8(e.what()));
    }
}
} // namespace

TXRCustomTransaction::TXRCustomTransaction(QObject *owner)
    : QObject(owner)
{
}

TXRCustomTransaction::~TXRCustomTransaction()
{
    // Cleared only while the connection still points here, so a transaction set on it later is
    // left alone.
    if (m_db && m_db->Transaction() == this)
        m_db->SetTransaction(nullptr);
}

void TXRCustomTransaction::SetConnection(TXRCustomDatabase *db)
{
    if (m_db == db)
        return;
    // Runs before m_db changes: the engine transaction was made on the old connection's attachment
    // and is rolled back and dropped.
    ConnectionChanged(false);
    m_db = db;
}

bool TXRCustomTransaction::Active() const { return m_tra && m_tra->active(); }

bool TXRCustomTransaction::EscritaPendente() const { return Active() && m_tra->hasWrites(); }

fb::Transaction &TXRCustomTransaction::Engine()
{
    if (m_db)
        m_db->VerificaConexao();
    if (!m_db || !m_db->Connected())
        throw EDatabaseError(QStringLiteral("Conexão com o banco de dados não está aberta."));
    if (!m_tra)
        m_tra = std::make_unique<fb::Transaction>(m_db->Attachment());
    guarded(m_db, [this] { m_tra->start(); });
    return *m_tra;
}

void TXRCustomTransaction::StartTransaction() { Engine(); }

const QString TXRCustomTransaction::kEscritaRecusada = QStringLiteral(
    "Uma gravação de dados está em andamento (carga ou atualização). Nada foi gravado: aguarde o término e tente "
    "novamente.");

void TXRCustomTransaction::ConfereEscrita() const
{
    // Compared with the first, outermost hold's origin; with no hold, any caller may write.
    if (!m_retencoes.empty() && background::currentOrigin() != m_retencoes.front())
        throw EDatabaseError(kEscritaRecusada);
}

void TXRCustomTransaction::Commit()
{
    ConfereEscrita();
    ExigeConexaoViva();
    // While held, this returns without committing and the writes stay pending.
    if (!Active() || CommitsRetidos())
        return;
    guarded(m_db, [this] { m_tra->commit(); });
}

void TXRCustomTransaction::CommitRetaining() { CommitRetaining({}); }

void TXRCustomTransaction::CommitRetaining(const std::function<void(const std::function<void()> &)> &elsewhere)
{
    ConfereEscrita();
    ExigeConexaoViva();
    if (!Active() || CommitsRetidos())
        return;
    // the engine's part may run on a worker while this thread turns its loop
    UsoDaConexao uso(elsewhere ? m_db : nullptr);
    guarded(m_db, [&] { m_tra->commitRetaining(elsewhere); });
}

void TXRCustomTransaction::Rollback()
{
    ConfereEscrita();
    // Runs even when inactive, so a lost write given up here cannot fail a later commit on a new
    // connection.
    EsqueceEscritaPerdida();
    if (!Active())
        return;
    guarded(m_db, [this] { m_tra->rollback(); });
}

void TXRCustomTransaction::RollbackRetaining()
{
    ConfereEscrita();
    EsqueceEscritaPerdida();
    if (!Active())
        return;
    guarded(m_db, [this] { m_tra->rollbackRetaining(); });
}

void TXRCustomTransaction::Savepoint(const QString &name)
{
    ConfereEscrita();
    guarded(m_db, [this, &name] { Engine().savepoint(name); });
}

void TXRCustomTransaction::ReleaseSavepoint(const QString &name)
{
    guarded(m_db, [this, &name] { Engine().releaseSavepoint(name); });
}

void TXRCustomTransaction::RollbackToSavepoint(const QString &name)
{
    guarded(m_db, [this, &name] { Engine().rollbackToSavepoint(name); });
}

void TXRCustomTransaction::ExigeConexaoViva()
{
    if (!m_db || !m_db->ConexaoPerdida())
        return;
    // what was written went with a lost connection: a commit must fail, not
    // pass for a save on the next connection
    m_db->NotaFalha();
    // Fails when writes were lost with the connection or this transaction still has pending ones;
    // otherwise it reconnects.
    if (m_db->TomaEscritaPerdida() || EscritaPendente())
        throw EDatabaseError(m_db->MensagemPerdida());
    m_db->VerificaConexao();
}

void TXRCustomTransaction::EsqueceEscritaPerdida()
{
    // given up by its owner: nothing left for a commit to miss
    if (m_db)
        m_db->TomaEscritaPerdida();
}

void TXRCustomTransaction::ConnectionChanged(bool connected)
{
    if (connected || !m_tra)
        return;
    // Rollback errors are ignored so that m_tra is always reset.
    try {
        m_tra->rollback();
    } catch (...) {
        // the connection is going away; nothing of this transaction survives
    }
    m_tra.reset();
}

SavepointGuard::SavepointGuard(TXRCustomTransaction &tra, const QString &name)
    : m_tra(tra)
    , m_name(name)
{
    m_tra.Savepoint(m_name);
}

SavepointGuard::~SavepointGuard()
{
    if (m_done)
        return;
    try {
        // Rolled back before released, so the block's writes are undone.
        m_tra.RollbackToSavepoint(m_name);
        m_tra.ReleaseSavepoint(m_name);
    } catch (...) {
        // the caller's exception is already on its way
    }
}

void SavepointGuard::Release()
{
    if (m_done)
        return;
    m_tra.ReleaseSavepoint(m_name);
    // Set only after a successful release; if the release throws, the destructor still rolls back.
    m_done = true;
}

void EscreveEmSegundoPlano(TXRCustomTransaction &tra, const std::function<void(std::atomic<int> &posicao)> &escrita,
                           const std::function<void(int posicao)> &mostra)
{
    // Declared before uso and so destroyed after it: the commits stay held until the worker's use
    // of the connection has ended.
    RetencaoCommits retencao(tra);
    // the worker uses the attachment and the transaction until it returns
    UsoDaConexao uso(tra.Connection());
    std::atomic<int> posicao{0};
    background::Waiting espera;
    espera.flags = QEventLoop::ExcludeUserInputEvents;
    espera.tickMs = 25;
    // Called every 25 ms on this thread with the position the worker last stored.
    espera.tick = [&] {
        if (mostra)
            mostra(posicao.load());
    };
    background::run([&] { escrita(posicao); }, background::CancelSource(), espera);
}
