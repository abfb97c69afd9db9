#pragma once

#include "platform/DataSet.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace fb {
class Attachment;
}
class TXRCustomTransaction;
class TLeituraAdiantada;

// Machine data for trace lines.
class TXRGravaLog {
public:
    QString NmMaquina;
    QString NrIP;
};

// The connection, described completely by its properties; the engine
// parameters are rebuilt from them at every connect.
class TXRCustomDatabase : public QObject {
    Q_OBJECT
public:
    explicit TXRCustomDatabase(QObject *owner = nullptr);
    ~TXRCustomDatabase() override;

    // server-colon-path or a plain path; splitting sets HostName and Database
    void SetDatabaseName(const QString &text);
    QString DatabaseName() const { return FDatabaseName; }

    QString DriverName; // "FB", "Ora", "PG"
    QString HostName;
    QString Database;
    QString User;
    QString Password;
    QString NmUsuario;
    bool GravaLog = false;
    // On a server the database is shared with other copies of the program,
    // whose commits this process never counts; an embedded one is opened by
    // this process alone.
    bool NoServidor() const { return !HostName.trimmed().isEmpty(); }
    int Port = 0;
    bool LoginPrompt = false;
    // Through a server: the wait for a connect; how long a call runs before
    // the server is asked whether it is still there (and again at that
    // interval), which is also how long a record another user holds is
    // waited for; and how long that question waits for an answer before the
    // link is cut. A call on a server that answers runs to its own limit.
    int EsperaConexaoS = 15;
    int EsperaServidorMs = 20000;
    int GraceServidorMs = 5000;

    TXRGravaLog *DadosGravaLog() const { return FDadosGravaLog.get(); }
    void SetGravaLog(bool value);

    bool Connected() const;
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // Connects anew, taking an attachment already made from these same
    // properties in place of a connect of its own when one is given.
    void AdotaConexao(std::unique_ptr<fb::Attachment> conexao);

    // Makes this connection a connected clone of the source.
    void GetDatabase(TXRCustomDatabase *source);

    // Parameters built by the last connect, in order ("Database=...", ...).
    const QStringList &Params() const { return FParams; }

    // The default transaction; one is made on demand when none was set.
    void SetTransaction(TXRCustomTransaction *tra);
    TXRCustomTransaction *Transaction();

    // Throws when not connected. After a lost connection (the server went
    // away or stopped answering) the first use throws that the connection
    // was lost; once control has been back in the event loop with no
    // operation holding the connection, the next use connects again, so no
    // half of an operation runs on a new connection.
    fb::Attachment &Attachment();
    fb::Attachment &Attachment() const;
    void VerificaConexao();
    bool ConexaoPerdida() const;
    // Told by whoever caught an engine failure: a loss is taken note of
    // there, while the operation that met it is still running.
    void NotaFalha();
    // The sentence for this connection lost.
    QString MensagemPerdida() const;

    // Held (on this object's thread) by an operation that keeps using the
    // attachment and its transaction across calls, such as writes on a
    // worker while this thread turns its event loop: a loss found meanwhile
    // is only noted, and the attachment and transaction are let go, and
    // connected anew, only once no operation holds them.
    void ComecaUso();
    void TerminaUso();
    bool EmUso() const { return FEmUso > 0; }
    // Whether the lost connection took writes not yet committed with it;
    // told once, to the commit that then fails instead of passing.
    bool TomaEscritaPerdida() { return std::exchange(FEscritaPerdida, false); }

    // A second connection to the same database, for a reader on a worker
    // thread: taken (null when none is open yet; the connector makes one
    // on the worker) and given back; one reader at a time.
    bool LeitorLivre() const { return Connected() && !FLeitorEmUso; }
    // The reader's connection is made already: taking it costs no attach.
    bool TemLeitor() const { return FLeitor != nullptr; }
    std::unique_ptr<fb::Attachment> TomaLeitor();
    std::function<std::unique_ptr<fb::Attachment>()> ConectorLeitor() const;
    void DevolveLeitor(std::unique_ptr<fb::Attachment> leitor);
    // A read started before anyone asked for it (the order list read while
    // the login window is up), kept until the first query of the same
    // statement and values takes it, or this connection closes. Taken, it
    // leaves here, and comes back null where it no longer serves.
    void GuardaLeitura(std::shared_ptr<TLeituraAdiantada> leitura);
    std::shared_ptr<TLeituraAdiantada> TomaLeituraGuardada(const QString &texto, const QVariantList &valores);
    void DescartaLeituraGuardada() { FLeituraGuardada.reset(); }

    // The pages the engine caches for this database, and, for a local file
    // only, the number written into its header for the next time the file
    // is opened (a server's database is its administrator's to size).
    int CachePaginas() const;
    void GravaCachePaginas(int paginas) const;

private:
    void BuildParams();
    void MarcaPerdida();
    void AoPerder();
    void LiberaReligacao();
    void Adota(std::unique_ptr<fb::Attachment> conexao);
    void ExigeDriverSuportado() const;
    std::unique_ptr<fb::Attachment> Conecta() const;

    QString FDatabaseName;
    QStringList FParams;
    std::unique_ptr<TXRGravaLog> FDadosGravaLog;
    std::unique_ptr<fb::Attachment> FAttachment;
    std::unique_ptr<fb::Attachment> FLeitor;
    bool FLeitorEmUso = false;
    std::shared_ptr<TLeituraAdiantada> FLeituraGuardada;
    bool FPerdida = false;                    // lost, not connected again yet
    int FEmUso = 0;
    bool FReligaPendente = false; // the event loop turned while in use
    bool FEscritaPerdida = false;
    std::atomic<bool> FReligaLiberado{false}; // the event loop turned since
    TXRCustomTransaction *FTransaction = nullptr;
    TXRCustomTransaction *FOwnTransaction = nullptr;
};

// Holds a connection in use for the life of the object.
class UsoDaConexao {
public:
    explicit UsoDaConexao(TXRCustomDatabase *db)
        : m_db(db)
    {
        if (m_db)
            m_db->ComecaUso();
    }
    ~UsoDaConexao()
    {
        if (m_db)
            m_db->TerminaUso();
    }
    UsoDaConexao(const UsoDaConexao &) = delete;
    UsoDaConexao &operator=(const UsoDaConexao &) = delete;

private:
    TXRCustomDatabase *m_db;
};

class TXRDatabase : public TXRCustomDatabase {
    Q_OBJECT
public:
    using TXRCustomDatabase::TXRCustomDatabase;
};
