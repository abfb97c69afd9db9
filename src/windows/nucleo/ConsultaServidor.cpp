/*
 * Runs a window's server calls off the main thread and reports how they end. TChamadasServidor
 * counts nested Sequencia guards: the outermost one resets the cancel state and takes the
 * process's server turn, each one disables the listed buttons and sets the wait cursor, and the
 * last one to end restores them, drops the turn and closes the window if a close was put off. A
 * close of the watched window during a sequence is ignored, the running call is cancelled, and the
 * close is posted again once the sequence ends. ESelectComMensagem runs ESelectNoWorker through
 * Executa and turns a failure into one message box.
 */
#include "windows/nucleo/ConsultaServidor.h"

#include "components/BloqueioEntrada.h"
#include "components/untMensagemSkin.h"
#include "data/UntFuncoes.h"
#include "data/XRFuncoesDB.h"
#include "platform/DialogService.h"
#include "platform/net/HttpClient.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QWidget>

void MostraEspera(const QString &texto, int pausaMs)
{
    TfmMensagem &espera = TfmMensagem::Compartilhada();
    espera.LMensagem->setText(texto);
    espera.show();
    espera.repaint();
    // Pending events other than user input are handled before the caller goes on, so the label
    // change and the show take effect first.
    background::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (pausaMs <= 0)
        return;
    // A local event loop instead of a sleep: paint and timer events keep running during the pause
    // while clicks and keys stay queued. A pausaMs of zero or less returns right after the window
    // is shown.
    QEventLoop pausa;
    QTimer::singleShot(pausaMs, &pausa, &QEventLoop::quit);
    pausa.exec(QEventLoop::ExcludeUserInputEvents);
}

void EscondeEspera() { TfmMensagem::Compartilhada().hide(); }

QString TextoExcecao(const std::exception &e)
{
    // Each of the three known error types gives its own message(); any other exception falls back
    // to what(), read as UTF-8.
    if (const auto *n = dynamic_cast<const NetError *>(&e))
        return n->message();
    if (const auto *d = dynamic_cast<const EDatabaseError *>(&e))
        return d->message();
    if (const auto *s = dynamic_cast<const DataSetStreamError *>(&e))
        return s->message();
    return QString::fromUtf8(e.what());
}

bool CanceladaPor(const std::exception &e)
{
    const auto *n = dynamic_cast<const NetError *>(&e);
    // A NetError counts only when flagged cancelled; an EChamadaCancelada counts in every case, as
    // it means the call never started.
    return (n && n->cancelled()) || dynamic_cast<const EChamadaCancelada *>(&e);
}

void RegistraFalhaTransferencia(const std::exception &e)
{
    const auto *n = dynamic_cast<const NetError *>(&e);
    // Only network failures are logged, and a cancelled transfer is not one.
    if (!n || n->cancelled())
        return;
    try {
        GravaLogArquivo(NomeMaquina(), IPLocal(), QString(),
                        QStringLiteral("Falha de comunicação com o servidor: ") + n->detail());
    } catch (const std::exception &) {
        // an unwritable log must not hide the failure the user is about to read
    }
}

// ---------------------------------------------------------------- calls

TChamadasServidor::TChamadasServidor(QWidget *janela, std::vector<QWidget *> botoes)
    : QObject(janela)
    , m_janela(janela)
{
    // The object is a child of janela, so it is deleted with the window; the filter lets it see
    // the window's Close events.
    setObjectName(QStringLiteral("ChamadasServidor"));
    for (QWidget *b : botoes)
        m_botoes.emplace_back(b);
    if (janela)
        janela->installEventFilter(this);
}

TChamadasServidor::~TChamadasServidor() = default;

TChamadasServidor::Sequencia::Sequencia(TChamadasServidor &chamadas)
    : m_chamadas(chamadas)
{
    // Only the outermost sequence resets the flags and takes the turn. Example: a first sequence
    // moves the count from 0 to 1 and takes the turn; a nested one moves it from 1 to 2 and only
    // disables buttons again.
    if (m_chamadas.m_sequencias++ == 0) {
        m_chamadas.m_cancelada = false;
        m_chamadas.m_fechar = false;
        m_chamadas.m_cancel.reset();
        m_chamadas.m_vez = serverturn::tryTake(m_chamadas.m_janela ? m_chamadas.m_janela->windowTitle() : QString());
        if (!m_chamadas.m_vez) {
            // another window is talking to the server: this one runs no call
            dialogs().showMessage(serverturn::busyMessage());
            // With m_cancelada set, each Executa in this sequence throws EChamadaCancelada without
            // calling the server.
            m_chamadas.m_cancelada = true;
        } else if (m_chamadas.BloqueiaEntrada) {
            m_chamadas.m_bloqueio = std::make_unique<BloqueioEntrada>(m_chamadas.m_janela.data());
        }
    }
    for (const QPointer<QWidget> &b : m_chamadas.m_botoes)
        if (b) {
            // Each sequence keeps the states it found, so a nested one restores the buttons to
            // disabled and only the outermost one enables them again.
            m_estados.emplace_back(b, b->isEnabled());
            b->setEnabled(false);
        }
    CursorEspera(true);
}

TChamadasServidor::Sequencia::~Sequencia()
{
    CursorEspera(false);
    // Restored in reverse order; buttons deleted meanwhile are skipped through their QPointer.
    for (auto it = m_estados.rbegin(); it != m_estados.rend(); ++it)
        if (it->first)
            it->first->setEnabled(it->second);
    // The input lock and the turn are released before Termina, so the window closes holding
    // neither.
    if (--m_chamadas.m_sequencias == 0) {
        m_chamadas.m_bloqueio.reset();
        m_chamadas.m_vez.reset();
        m_chamadas.Termina();
    }
}

void TChamadasServidor::Termina()
{
    if (!m_fechar || !m_janela)
        return;
    // Cleared first, so one close is posted per put-off close; the lambda checks the window again,
    // as it may be gone by then.
    m_fechar = false;
    // after the handler that ran the sequence has returned
    QTimer::singleShot(0, m_janela.data(), [janela = m_janela] {
        if (janela)
            janela->close();
    });
}

bool TChamadasServidor::AdiaFechamento()
{
    if (m_sequencias == 0)
        return false;
    // m_cancelada stops later calls, m_fechar makes the last Sequencia destructor close the
    // window, and cancel() stops the call now running.
    m_cancelada = true;
    m_fechar = true;
    m_cancel.cancel();
    return true;
}

bool TChamadasServidor::eventFilter(QObject *objeto, QEvent *evento)
{
    if (objeto == m_janela && evento->type() == QEvent::Close && AdiaFechamento()) {
        // The close is swallowed here; Termina repeats it once the sequence has ended.
        evento->ignore();
        return true;
    }
    return QObject::eventFilter(objeto, evento);
}

// ---------------------------------------------------------------- selects

TRespostaSelect ESelectNoWorker(IServidorConsultas &servidor, const QString &sql, bool carregaImagens,
                                const QString &tipo, const QString &chave, const std::optional<QByteArray> &parametros)
{
    TRespostaSelect r;
    try {
        r.lista = servidor.ESelect(sql, r.erroServidor, carregaImagens, tipo, chave, parametros);
        // Datasets are moved while still on the worker, the thread that owns them.
        EntregaAoPrincipal(r.lista);
    } catch (const NetError &e) {
        // A cancelled call is rethrown so Executa marks the window cancelled; any other failure is
        // kept in the answer, to be read on the main thread together with erroServidor.
        if (e.cancelled())
            throw;
        r.erro = std::current_exception();
    } catch (...) {
        r.erro = std::current_exception();
    }
    return r;
}

std::optional<NamedDataSets> ESelectComMensagem(TChamadasServidor &chamadas, IServidorConsultas &servidor,
                                                const QString &sql, const QString &falha, const QString &titulo,
                                                bool carregaImagens, const QString &tipo, const QString &chave,
                                                const std::optional<QByteArray> &parametros)
{
    const auto mostra = [&titulo](const QString &texto) {
        dialogs().messageBox(texto, titulo, MsgButtons::Ok, MsgIcon::Information);
    };
    TRespostaSelect r;
    try {
        r = chamadas.Executa([&servidor, sql, carregaImagens, tipo, chave, parametros] {
            return ESelectNoWorker(servidor, sql, carregaImagens, tipo, chave, parametros);
        });
    } catch (const std::exception &e) {
        // Executa itself threw (a refused turn, a cancel, or a failure it rethrew); a cancel shows
        // nothing.
        if (!chamadas.Cancelada())
            mostra(falha + TextoExcecao(e));
        return std::nullopt;
    }
    if (r.erro) {
        try {
            // Rethrown only to reach the exception's type for logging and for TextoExcecao; the
            // server's own text, when given, replaces falha.
            std::rethrow_exception(r.erro);
        } catch (const std::exception &e) {
            RegistraFalhaTransferencia(e);
            mostra(r.erroServidor.isEmpty() ? falha + TextoExcecao(e) : r.erroServidor);
        }
        return std::nullopt;
    }
    // An answer without a SELECT member but with server error text is a failure; when SELECT is
    // present, the error text is ignored.
    if (!MembroLista(r.lista, QStringLiteral("SELECT")) && !r.erroServidor.isEmpty()) {
        mostra(r.erroServidor);
        return std::nullopt;
    }
    return std::move(r.lista);
}

DataSet *MembroLista(const NamedDataSets &lista, const QString &nome)
{
    // Case-insensitive, first match wins: "select" finds a member named "SELECT".
    for (const auto &[n, ds] : lista)
        if (n.compare(nome, Qt::CaseInsensitive) == 0)
            return ds.get();
    return nullptr;
}

void EntregaAoPrincipal(DataSet &ds)
{
    // Nothing is moved when there is no application object or the dataset already lives on its
    // thread.
    if (QCoreApplication *app = QCoreApplication::instance(); app && ds.thread() != app->thread())
        ds.moveToThread(app->thread());
}

void EntregaAoPrincipal(NamedDataSets &lista)
{
    for (auto &[nome, ds] : lista)
        if (ds)
            EntregaAoPrincipal(*ds);
}

std::unique_ptr<DataSet> CopiaNoWorker(const std::vector<FieldDef> &campos, const std::vector<Row> &linhas)
{
    auto ds = std::make_unique<DataSet>();
    // Structure is set before open and rows after it; the cursor is then left on the first row.
    ds->setFieldDefs(campos);
    ds->open();
    ds->setRows(linhas);
    ds->first();
    return ds;
}

std::vector<Row> LinhasDe(const DataSet &ds)
{
    std::vector<Row> linhas;
    // An inactive dataset gives an empty list; otherwise the list is sized once from recordCount.
    if (!ds.active())
        return linhas;
    linhas.reserve(std::size_t(ds.recordCount()));
    for (int i = 0; i < ds.recordCount(); ++i)
        linhas.push_back(ds.rowAt(i));
    return linhas;
}
