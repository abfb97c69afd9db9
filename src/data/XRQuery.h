#pragma once

#include "platform/DataSet.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TXRDatabase;
class TXRCustomDatabase;
class QEventLoop;
namespace fb {
class Attachment;
class Error;
class Statement;
class Transaction;
} // namespace fb

// The text of any failure as the user should see it (database, engine or
// run-time errors alike).
QString MensagemExcecao(const std::exception &e);
// The engine's failure as the user should see it: a Portuguese sentence for
// the common ones, whose English text then goes to the error log; any other
// keeps the engine's text.
QString TextoAoUsuario(const fb::Error &e);
// The same for a write of received data (the load, the stock update): any
// failure the engine gives is told in Portuguese, its own text after it.
QString TextoDeGravacao(const fb::Error &e);

// A named statement parameter.
class TParam {
public:
    explicit TParam(const QString &name)
        : Name(name)
    {
    }
    QString Name;
    QVariant Value;

    void SetAsString(const QString &v) { Value = v; }
    void SetAsInteger(qint64 v) { Value = v; }
    void SetAsFloat(double v) { Value = v; }
    void SetAsDate(const QDate &v) { Value = v; }
    void SetAsTime(const QTime &v) { Value = v; }
    void SetAsDateTime(const QDateTime &v) { Value = v; }
    void SetAsBlob(const QByteArray &v) { Value = v; }
    void Clear() { Value = QVariant(); }
    bool IsNull() const { return !Value.isValid() || Value.isNull(); }
};

// SQL text kept as lines; its text always ends with a line break.
class TSQLStrings {
public:
    explicit TSQLStrings(std::function<void()> changed)
        : m_changed(std::move(changed))
    {
    }
    void Clear();
    void Add(const QString &line);
    void SetText(const QString &text);
    QString Text() const;
    int Count() const { return int(m_lines.size()); }
    const QStringList &Lines() const { return m_lines; }
    // Whether the last change only added lines to the text.
    bool Acrescentou() const { return m_acrescentou; }
    // Changes with every change of the text.
    quint64 Versao() const { return m_versao; }

private:
    QStringList m_lines;
    bool m_acrescentou = false;
    quint64 m_versao = 0;
    std::function<void()> m_changed;
};

// The query every statement of the program goes through.
class TXRCustomQuery : public DataSet {
    Q_OBJECT
public:
    explicit TXRCustomQuery(QObject *owner = nullptr);
    ~TXRCustomQuery() override;

    void SetDatabase(TXRDatabase *db);
    TXRDatabase *Database() const { return FDatabase; }
    // A connection assigned without Database; adopted on activation.
    void SetConnection(TXRDatabase *db) { FConnection = db; }
    TXRDatabase *Connection() const { return FConnection; }

    bool AutoTransacao = true;
    bool TempoLimite = true;
    bool FBloqueiaDelete = true;
    bool FTimeOutOpen = false;
    // Statement time-out in ms; 0 or less means no limit.
    int CommandTimeout = 0;

    TSQLStrings &SQL() { return m_sql; }
    const TSQLStrings &SQL() const { return m_sql; }

    TParam *ParamByName(const QString &name);
    TParam *FindParam(const QString &name);
    const std::vector<std::unique_ptr<TParam>> &Params() const
    {
        ConfereParams();
        return m_params;
    }

    int RowsAffected() const { return m_rowsAffected; }

    void SetActive(bool value);

protected:
    QString Driver() const;
    void RebuildParams();
    TXRDatabase *FDatabase = nullptr;
    TXRDatabase *FConnection = nullptr;
    TSQLStrings m_sql;

private:
    // A text built line by line is parsed once, when its parameters are
    // first asked for, not at every added line.
    void ConfereParams() const;
    void ConstroiParams() const;
    mutable std::vector<std::unique_ptr<TParam>> m_params;
    mutable bool m_paramsPendentes = false;
    mutable QString m_textoNomes; // the last text parsed, and its names
    mutable QStringList m_nomes;

protected:
    // Changes whenever the parameters are built again.
    quint64 VersaoParams() const
    {
        ConfereParams();
        return m_versaoParams;
    }

private:
    mutable quint64 m_versaoParams = 0;

protected:
    int m_rowsAffected = 0;
};

// A read made when `escritas` writes had been committed (fb::committedWrites)
// still answers for db's connection: nothing committed since, and nothing
// this connection wrote and has not committed, which only it can see. Never
// for a database on a server: other copies of the program commit there
// unseen by this process's count.
bool LeituraAindaAtual(TXRCustomDatabase *db, std::uint64_t escritas);

// A query read on the database's reader connection, on a thread of its own,
// started before it is asked for. A query opened later with the same text
// and values takes its rows, unless something was committed with writes
// since it began, or the database is on a server (another copy's commit
// would go unseen). Dropped unused, it stops its read.
class TLeituraAdiantada : public QObject {
public:
    // `prepara`: statements prepared on the reader once the rows are in,
    // so the engine has their tables' metadata loaded when they are run.
    TLeituraAdiantada(TXRCustomDatabase *db, QString texto, QVariantList valores, int limiteMs,
                      QStringList prepara = {});
    ~TLeituraAdiantada() override;
    // The same statement with the same values.
    bool Para(const QString &texto, const QVariantList &valores) const
    {
        return texto == m_texto && valores == m_valores;
    }
    bool Serve(const TXRCustomDatabase *db, const QString &texto, const QVariantList &valores) const;
    // Nothing this process committed with writes since it began, nor wrote
    // uncommitted: for a read waited on as soon as it was started.
    bool Atual() const;
    // Called on this object's thread once the worker's read is over and the
    // reader is back; not when the read is waited for, or dropped, first.
    void AoConcluir(std::function<void()> f) { m_aoConcluir = std::move(f); }

private:
    friend class TXRQuery;
    void Le(const std::function<std::unique_ptr<fb::Attachment>()> &conecta, int limiteMs);
    // Until the rows are in; with the event loop turning (user input held
    // back) when girando.
    void Espera(bool girando = true);
    // On this thread, once the read is over: the reader goes back.
    void Conclui();

    QPointer<TXRCustomDatabase> m_db;
    const QString m_texto;
    const QVariantList m_valores;
    const QStringList m_prepara;
    const std::uint64_t m_escritas;
    std::unique_ptr<fb::Attachment> m_leitor;
    std::thread m_trabalhador;
    std::promise<void> m_fim;
    std::future<void> m_pronto;
    QEventLoop *m_laco = nullptr;
    std::function<void()> m_aoConcluir;
    std::mutex m_mutex;
    fb::Attachment *m_emUso = nullptr;
    bool m_cancelada = false;
    bool m_devolvido = false;
    // written by the worker, read once it is over
    bool m_conectado = false;
    bool m_falhou = false;
    QString m_erro;
    DataSet::PreparedRows m_linhas;
};

// The first row of one query for each of many sets of values, read on the
// reader connection by a worker while this thread goes on. A set goes to
// whoever asks first: a set this thread asks for before the worker took it
// is this thread's to read itself, on its own connection.
class TPrimeirasLinhas {
public:
    // `texto` goes to the engine as it is: already rewritten for the driver.
    // None when the reader is busy or not connected yet, or this connection
    // has writes of its own uncommitted: the worker would not see them; and
    // none for a database on a server, where its answers never stay current.
    // `aoTerminar`, when given, is called on the worker once it stops reading.
    static std::unique_ptr<TPrimeirasLinhas> Inicia(TXRCustomDatabase *db, const QString &texto, QStringList nomes,
                                                    std::vector<QVariantList> conjuntos,
                                                    std::function<void()> aoTerminar = {});
    TPrimeirasLinhas(TXRCustomDatabase *db, QString texto, QStringList nomes, std::vector<QVariantList> conjuntos,
                     std::function<void()> aoTerminar = {});
    ~TPrimeirasLinhas();
    // The worker's answer for set i (its first row, or none), waiting while
    // the worker reads it; nothing when i is this thread's to read, or when
    // the answer is no longer current.
    std::optional<std::optional<Row>> Toma(size_t i);
    // Once the worker stopped, the reader goes back to the connection and
    // the answers stay; false, nothing done, while it still reads.
    bool Libera();
    bool Terminou() const { return m_terminou.load(); }
    // Nothing written since the read began.
    bool Atual() const;

private:
    enum Estado : int { Livre, DoTrabalhador, Lida, DoChamador };
    void Le();

    QPointer<TXRCustomDatabase> m_db;
    const QString m_texto;
    const QStringList m_nomes;
    const std::vector<QVariantList> m_conjuntos;
    const std::uint64_t m_escritas;
    std::unique_ptr<fb::Attachment> m_leitor;
    std::vector<std::atomic<int>> m_estados;
    std::vector<std::optional<Row>> m_linhas; // set i's, written before it is Lida
    std::mutex m_mutex;
    std::condition_variable m_lida;
    bool m_cancelada = false;
    fb::Attachment *m_emUso = nullptr; // the reader, while the worker reads on it
    const std::function<void()> m_aoTerminar;
    std::atomic<bool> m_terminou{false};
    bool m_devolvido = false;
    std::thread m_trabalhador;
};

class TXRQuery : public TXRCustomQuery {
    Q_OBJECT
public:
    explicit TXRQuery(QObject *owner = nullptr);
    ~TXRQuery() override;

    void Open();
    // Open for a list a window shows: a query that outlasts a frame is
    // fetched on a worker on a connection of its own while the event loop
    // keeps painting (user input held back until the rows are in). Rows
    // this connection wrote and has not committed are seen only by it:
    // then, or without a second connection, it is a plain Open. A read
    // started ahead for the same text and values is taken up when still
    // current.
    void AbreSemTravar(std::shared_ptr<TLeituraAdiantada> adiantada = nullptr);
    // Starts that read now, or takes the one the connection keeps for this
    // text and values (TXRCustomDatabase::GuardaLeitura); none when it
    // would be a plain Open. `prepara` as for TLeituraAdiantada.
    std::shared_ptr<TLeituraAdiantada> IniciaLeitura(const QStringList &prepara = {});
    // Open taking the rows of a read started ahead, waited for without
    // turning the event loop; a read that no longer serves, or failed, is
    // a plain Open.
    void AbreLida(std::shared_ptr<TLeituraAdiantada> adiantada);
    void Close() { close(); }
    // Prepares the statement on the connection's transaction, kept there
    // for the next Open of the same text: done while the program is idle.
    void PreparaAntes();
    void ExecSQL();
    void TryExecSQL();

    void open() override;
    void deleteRecord() override;

    // Text starting with UPDATE, INSERT or DELETE is not a query.
    static bool EhConsulta(const QString &text);

    // Limits for tests; production values are 60000, 30000 and 1000 ms.
    static void SetTempoLimiteMs(int fbMs, int outrosMs);
    static void SetIntervaloTentativaMs(int ms);

    // The text last sent to the engine (after rewriting).
    QString TextoTraduzido() const { return FSQLAnterior; }

private:
    void Traduz();
    QVariantList ValoresParametros();
    // The rows of a read that is over, as this query's.
    void TomaLinhas(TLeituraAdiantada &leitura);
    // Time-out of an execution: by driver while TempoLimite is on.
    int TempoLimiteExecucao() const;
    void OpenCursor();
    void Executa(int timeoutMs);
    // The statement for the current text, kept by its transaction, with
    // the values bound; an INSERT of plain literals shares one prepared
    // form whatever its values.
    std::shared_ptr<fb::Statement> Prepara(fb::Transaction &engine, bool literais);
    void RegistraFalha(const QString &mensagem);
    void EnsureDatabase();

    QString FSQLAnterior;
    QString FSQLOriginal;
    bool m_traduzido = false;
    quint64 m_versaoTraduzida = 0; // of the text FSQLOriginal was read from
    // Prepara's parameter of each position of the statement it last bound
    std::weak_ptr<fb::Statement> m_paramsDe;
    quint64 m_versaoParamsDe = 0;
    std::vector<const TParam *> m_paramsDoStatement;
};
