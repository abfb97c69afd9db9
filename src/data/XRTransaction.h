#pragma once

#include <QObject>
#include <QString>

#include "platform/BackgroundCall.h"
#include "platform/DataSet.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace fb {
class Transaction;
}
class TXRCustomDatabase;

// The transaction of a connection: starts by itself with the first
// statement, ends only by an explicit commit or rollback, and is rolled
// back when the connection goes away.
class TXRCustomTransaction : public QObject {
    Q_OBJECT
public:
    explicit TXRCustomTransaction(QObject *owner = nullptr);
    ~TXRCustomTransaction() override;

    void SetConnection(TXRCustomDatabase *db);
    TXRCustomDatabase *Connection() const { return m_db; }

    bool Active() const;
    // Something written since the last commit or rollback: other
    // connections do not see it yet.
    bool EscritaPendente() const;
    void StartTransaction();
    void Commit();
    void CommitRetaining();
    // The engine's part run by elsewhere (see fb::Transaction).
    void CommitRetaining(const std::function<void(const std::function<void()> &)> &elsewhere);
    void Rollback();
    void RollbackRetaining();

    // Savepoints keep a multi-statement write all-or-nothing inside the
    // long-running transaction.
    void Savepoint(const QString &name);
    void ReleaseSavepoint(const QString &name);
    void RollbackToSavepoint(const QString &name);

    // While held (holds nest), Commit and CommitRetaining do nothing: a
    // write made of several services' steps commits once at its end, and
    // a rollback then undoes all of it. The hold belongs to the code that
    // took it (its thread and event-loop depth, see background::Origin):
    // other code that runs while the holder waits (a window's handler, a
    // timer) would have its work undone by that rollback, so its writes,
    // savepoints and commits are refused with kEscritaRecusada instead.
    void RetemCommits() { m_retencoes.push_back(background::currentOrigin()); }
    void LiberaCommits()
    {
        if (!m_retencoes.empty())
            m_retencoes.pop_back();
    }
    bool CommitsRetidos() const { return !m_retencoes.empty(); }
    // Throws EDatabaseError(kEscritaRecusada) when the commits are held by
    // code other than the caller's.
    void ConfereEscrita() const;
    static const QString kEscritaRecusada;

    // The engine transaction, started when needed. Throws when unconnected.
    fb::Transaction &Engine();

    // Called by the connection when it connects or disconnects.
    void ConnectionChanged(bool connected);

private:
    void ExigeConexaoViva();
    void EsqueceEscritaPerdida();
    TXRCustomDatabase *m_db = nullptr;
    std::unique_ptr<fb::Transaction> m_tra;
    std::vector<background::Origin> m_retencoes;
};

// A commit whose link broke, or was cut, while it was on its way: the
// server may have applied it or not, so a caller that would repeat it
// looks first for what it meant to store.
class ECommitIncerto : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

class TXRTransaction : public TXRCustomTransaction {
    Q_OBJECT
public:
    using TXRCustomTransaction::TXRCustomTransaction;
};

// Holds the commits of a transaction for the life of the object.
class RetencaoCommits {
public:
    explicit RetencaoCommits(TXRCustomTransaction &tra)
        : m_tra(tra)
    {
        m_tra.RetemCommits();
    }
    ~RetencaoCommits() { m_tra.LiberaCommits(); }
    RetencaoCommits(const RetencaoCommits &) = delete;
    RetencaoCommits &operator=(const RetencaoCommits &) = delete;

private:
    TXRCustomTransaction &m_tra;
};

// Runs writes on a thread of their own, in this transaction and on its
// connection, while this thread turns its event loop without user input and
// shows where they stand every 25 ms: a single engine write can wait seconds
// on the disk, and the window keeps painting meanwhile. The commits are held
// until the writes end; a timer here that still reads waits its turn, as the
// engine serialises the calls on one connection. The writes report their
// position through the counter they are given; their errors are thrown here.
void EscreveEmSegundoPlano(TXRCustomTransaction &tra, const std::function<void(std::atomic<int> &posicao)> &escrita,
                           const std::function<void(int posicao)> &mostra);

// Runs a block of writes all-or-nothing: rolled back to the savepoint
// unless Release() is called.
class SavepointGuard {
public:
    SavepointGuard(TXRCustomTransaction &tra, const QString &name);
    ~SavepointGuard();
    void Release();

private:
    TXRCustomTransaction &m_tra;
    QString m_name;
    bool m_done = false;
};
