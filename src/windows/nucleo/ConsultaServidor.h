#pragma once

#include "platform/BackgroundCall.h"
#include "platform/DataSet.h"
#include "platform/ServerTurn.h"
#include "windows/nucleo/InterfacesJanelas.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// Shared steps of the windows that query the server directly (first run,
// reports menu, report generator, stock report).

// The shared wait window shows the text, is painted, then the pause runs
// (the window's events keep being painted; typing and clicks wait).
void MostraEspera(const QString &texto, int pausaMs);
void EscondeEspera();

// Hides the wait window when the step ends, however it ends.
class TEsperaVisivel {
public:
    TEsperaVisivel() = default;
    TEsperaVisivel(const TEsperaVisivel &) = delete;
    TEsperaVisivel &operator=(const TEsperaVisivel &) = delete;
    ~TEsperaVisivel() { EscondeEspera(); }
};

// The text of an exception as the user should read it (a transfer failure
// in Portuguese).
QString TextoExcecao(const std::exception &e);

// A transfer failure's own text goes to the error log, never to the user.
void RegistraFalhaTransferencia(const std::exception &e);

// A transfer stopped on purpose.
bool CanceladaPor(const std::exception &e);

// A call not started because its window is closing.
class EChamadaCancelada : public std::runtime_error {
public:
    EChamadaCancelada()
        : std::runtime_error("chamada cancelada")
    {
    }
};

// One window's server calls. A sequence of steps (Sequencia) marks the
// window busy: wait cursor, the buttons that would start another call
// disabled. Each call runs on a thread of its own (Executa) while the
// window keeps painting. Closing the window meanwhile stops the running
// call, starts no other, and closes the window once the sequence has
// unwound, so nothing is left half done and nothing is freed under it.
class BloqueioEntrada;

// A sequence is one conversation with the server: it holds the process's
// turn (serverturn) from its start to its end; while another window holds
// it, the sequence is refused with a message and runs no call.
class TChamadasServidor : public QObject {
    Q_OBJECT
public:
    // botoes: disabled while a sequence runs. Closing janela is watched.
    TChamadasServidor(QWidget *janela, std::vector<QWidget *> botoes);
    ~TChamadasServidor() override;

    // While a sequence runs, the rest of the program takes no input.
    bool BloqueiaEntrada = false;

    class Sequencia {
    public:
        explicit Sequencia(TChamadasServidor &chamadas);
        ~Sequencia();
        Sequencia(const Sequencia &) = delete;
        Sequencia &operator=(const Sequencia &) = delete;

    private:
        TChamadasServidor &m_chamadas;
        std::vector<std::pair<QPointer<QWidget>, bool>> m_estados;
    };

    // fn runs off the main thread: it must take copies and touch no widget
    // and no local database connection. Rethrows its exception; a transfer
    // failure's detail is logged first. Throws EChamadaCancelada without
    // calling when the window is closing.
    template <class F>
    auto Executa(F fn) -> std::invoke_result_t<F &>
    {
        if (m_cancelada)
            throw EChamadaCancelada();
        // a call outside a sequence is a conversation of its own
        std::optional<serverturn::Turn> vez;
        if (!m_vez) {
            vez = serverturn::tryTake(m_janela ? m_janela->windowTitle() : QString());
            if (!vez)
                throw std::runtime_error(serverturn::busyMessage().toStdString());
        }
        ++m_chamadas;
        struct Fim {
            int &n;
            ~Fim() { --n; }
        } fim{m_chamadas};
        try {
            return background::run(std::move(fn), m_cancel);
        } catch (const std::exception &e) {
            // also stopped when the application quits under the call
            if (CanceladaPor(e))
                m_cancelada = true;
            if (!m_cancelada)
                RegistraFalhaTransferencia(e);
            throw;
        }
    }

    bool Ocupada() const { return m_sequencias > 0; }
    // The window asked to close during the sequence: stop, writing nothing.
    bool Cancelada() const { return m_cancelada; }
    // Stops the running call; the window closes when the sequence ends.
    // False when no sequence runs (the caller closes at once).
    bool AdiaFechamento();

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    void Termina();

    QPointer<QWidget> m_janela;
    std::vector<QPointer<QWidget>> m_botoes;
    std::optional<serverturn::Turn> m_vez;
    std::unique_ptr<BloqueioEntrada> m_bloqueio;
    background::CancelSource m_cancel;
    int m_sequencias = 0;
    int m_chamadas = 0;
    bool m_cancelada = false;
    bool m_fechar = false;
};

// The answer of a DataSnap select, read on a worker and handed to the main
// thread.
struct TRespostaSelect {
    NamedDataSets lista;
    QString erroServidor;
    std::exception_ptr erro;
};

// A DataSnap select; runs on the calling thread (a worker). A failure is
// kept in the answer, not thrown, except a cancelled call.
TRespostaSelect ESelectNoWorker(IServidorConsultas &servidor, const QString &sql, bool carregaImagens = false,
                                const QString &tipo = QString(), const QString &chave = QString(),
                                const std::optional<QByteArray> &parametros = std::nullopt);

// A DataSnap select through the window's calls. A failure is shown once
// (the server's own error text when it gave one, else falha + the
// exception's message) and gives none: nothing is read from an answer that
// never came. A cancelled call shows nothing and gives none.
std::optional<NamedDataSets> ESelectComMensagem(TChamadasServidor &chamadas, IServidorConsultas &servidor,
                                                const QString &sql, const QString &falha, const QString &titulo,
                                                bool carregaImagens = false, const QString &tipo = QString(),
                                                const QString &chave = QString(),
                                                const std::optional<QByteArray> &parametros = std::nullopt);

// The dataset of that name in a list; none when missing.
DataSet *MembroLista(const NamedDataSets &lista, const QString &nome);

// Datasets made on a worker, handed to the main thread before the worker
// ends (only the thread an object lives in may give it away).
void EntregaAoPrincipal(DataSet &ds);
void EntregaAoPrincipal(NamedDataSets &lista);

// A copy of a dataset's structure and rows made on a worker, for a call
// that must not touch the window's own table.
std::unique_ptr<DataSet> CopiaNoWorker(const std::vector<FieldDef> &campos, const std::vector<Row> &linhas);
// The stored rows of a dataset, to be copied into a worker.
std::vector<Row> LinhasDe(const DataSet &ds);
