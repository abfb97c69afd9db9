/*
 * Loads a representative's working data from the back-office server into the local database and
 * shows which loads are on offer. The first show queues Abre, which connects, checks the login and
 * server version, and reads the last local load and the server's offers into datasets shown in the
 * fields and grid. The sync button receives the tables and writes them, with the configuration, as
 * one unit: commits are held, closes are deferred, a failure rolls back and restores DMRepres's
 * properties, and success commits on a background thread. The stock button runs a stock-only
 * update. ComServidor wraps each top-level server conversation, taking the server turn, blocking
 * input and wiring m_cancela, which FormCloseQuery uses to stop requests unless writing has begun.
 */
#include "sync/untCargas.h"

#include "components/BloqueioEntrada.h"
#include "components/XRDBGrid.h"
#include "data/UntFuncoes.h"
#include "data/XRDatabase.h"
#include "data/XREstatisticas.h"
#include "data/XRFuncoesDB.h"
#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "data/untDMRepres.h"
#include "platform/DialogService.h"
#include "platform/ServerTurn.h"
#include "platform/Formats.h"
#include "platform/net/HttpClient.h"
#include "sync/EscolhaRetaguarda.h"
#include "sync/untDMComunicacao.h"
#include "sync/untDMRemoto.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>
#include <vector>

namespace {

const QString kCaption = QStringLiteral("Verificação de Cargas");
const QString kConcluida = QStringLiteral("Sincronização Concluída");
const QString kPedidoAberto = QStringLiteral("Favor fechar o cadastro de pedido para fazer a sincronização.");

// Turns an exception into the text the user sees. NetError, EDatabaseError and
// EDSRestProtocolError give their own message; anything else gives what() read as UTF-8.
QString mensagemDe(const std::exception &e)
{
    if (const auto *n = dynamic_cast<const NetError *>(&e)) {
        // the user reads the short text; the transfer library's goes to the log
        if (n->detail() != n->message()) {
            // A failing log write is swallowed, so the user still gets the error that was being
            // reported rather than the log's.
            try {
                GravaLogArquivo(NomeMaquina(), QString(), DMRepres ? DMRepres->sCodRep : QString(),
                                n->message() + QStringLiteral(" (") + n->detail() + QLatin1Char(')'));
            } catch (...) {
            }
        }
        return n->message();
    }
    if (const auto *d = dynamic_cast<const EDatabaseError *>(&e))
        return d->message();
    if (const auto *p = dynamic_cast<const EDSRestProtocolError *>(&e))
        return p->message();
    return QString::fromUtf8(e.what());
}

// Whole number of a server text, as the run-time library reads it.
int inteiroEstrito(const QString &texto)
{
    bool ok = false;
    // Blanks around the number are allowed, so " 3 " gives 3. "3a" or an empty text throws, and
    // callers show it through mensagemDe as an EDatabaseError message.
    const int v = texto.trimmed().toInt(&ok);
    if (!ok)
        throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(texto));
    return v;
}

// Null or invalid gives 0, and non-text values convert directly. Text is tried in the C locale
// first, so "12.5" gives 12.5. Failing that it goes through fmt::tryStrToFloat, and text neither
// accepts gives 0.
double numeroDe(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.typeId() != QMetaType::QString)
        return v.toDouble();
    const QString t = v.toString().trimmed();
    bool ok = false;
    const double c = QLocale::c().toDouble(t, &ok);
    if (ok)
        return c;
    double br = 0;
    return fmt::tryStrToFloat(t, br) ? br : 0;
}

// Dates come back at midnight, and date-times pass unchanged. Text is tried with fmt::tryStrToDate
// first, then as ISO on its first ten characters, so a time after the date part is dropped.
// Anything else gives an invalid QDateTime, which callers check with isValid.
QDateTime dataDe(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    const QString t = v.toString().trimmed();
    QDate d;
    if (fmt::tryStrToDate(t, d))
        return QDateTime(d, QTime(0, 0));
    d = QDate::fromString(t.left(10), Qt::ISODate);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

// A null, closed or empty dataset, or a missing field, gives an invalid QVariant. textoDe then
// yields an empty text and toInt yields 0. Otherwise the value comes from the current row.
QVariant valorDe(const DataSet *ds, const QString &campo)
{
    const Field *f = ds && ds->active() && !ds->isEmpty() ? ds->findField(campo) : nullptr;
    return f ? f->value() : QVariant();
}

QString textoDe(const DataSet *ds, const QString &campo) { return valorDe(ds, campo).toString(); }

// The configuration properties of the local-database module, kept so a
// failed load leaves them as they were.
struct PropriedadesConfig {
    QString sCodRep, sNmRep, sIdBloq, sDsEmail, sNrFone, sIdDigPreco, sIdCliEmailObr, sIdRelEstoque, sIdImgProduto,
        sObservacao, sIdDigColecao;
    int iConfig = 0, iNrRefer = 0;
    QDateTime dData, hHora, dDtValidade, dDtDeEntrega, dDtAteEntrega;
    double eVlrMinimo = 0, eVlrMinimoPed = 0, eQtdeMaxItem = 0;

    // A template so the same member list copies TDMRepres into a snapshot and back again. A
    // property missing from this list is not restored when GravaCarga rolls back.
    template <typename A, typename B>
    static void copia(A &de, B &para)
    {
        para.sCodRep = de.sCodRep;
        para.sNmRep = de.sNmRep;
        para.sIdBloq = de.sIdBloq;
        para.sDsEmail = de.sDsEmail;
        para.sNrFone = de.sNrFone;
        para.sIdDigPreco = de.sIdDigPreco;
        para.sIdCliEmailObr = de.sIdCliEmailObr;
        para.sIdRelEstoque = de.sIdRelEstoque;
        para.sIdImgProduto = de.sIdImgProduto;
        para.sObservacao = de.sObservacao;
        para.sIdDigColecao = de.sIdDigColecao;
        para.iConfig = de.iConfig;
        para.iNrRefer = de.iNrRefer;
        para.dData = de.dData;
        para.hHora = de.hHora;
        para.dDtValidade = de.dDtValidade;
        para.dDtDeEntrega = de.dDtDeEntrega;
        para.dDtAteEntrega = de.dDtAteEntrega;
        para.eVlrMinimo = de.eVlrMinimo;
        para.eVlrMinimoPed = de.eVlrMinimoPed;
        para.eQtdeMaxItem = de.eQtdeMaxItem;
    }
};

// While a load writes, closing a window or ending the program waits for
// its end: the request is held back and repeated afterwards. Dialogs
// close as usual, so an error box shown meanwhile can be dismissed.
class AdiaFechamentos : public QObject {
public:
    // Installed on the application object, so it sees events sent to every object.
    AdiaFechamentos() { qApp->installEventFilter(this); }
    // Closes and quits held back while the filter was active are replayed as queued calls. They
    // run after the current handler has unwound, and QPointer skips windows deleted in the
    // meantime.
    ~AdiaFechamentos() override
    {
        qApp->removeEventFilter(this);
        for (const QPointer<QWidget> &w : m_janelas)
            if (w)
                QMetaObject::invokeMethod(w.data(), &QWidget::close, Qt::QueuedConnection);
        if (m_sair)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject *alvo, QEvent *evento) override
    {
        // A quit request is remembered and swallowed here; the destructor sends it again.
        if (evento->type() == QEvent::Quit && alvo == qApp) {
            m_sair = true;
            return true;
        }
        if (evento->type() != QEvent::Close)
            return false;
        auto *w = qobject_cast<QWidget *>(alvo);
        // Dialogs, child widgets and non-widgets pass through untouched.
        if (!w || qobject_cast<QDialog *>(w) || !w->isWindow())
            return false;
        // A window asked to close twice is recorded once, so it is closed once.
        if (!m_janelas.contains(w))
            m_janelas << w;
        evento->ignore();
        return true;
    }

private:
    QList<QPointer<QWidget>> m_janelas;
    bool m_sair = false;
};

// A small "Aguarde..." box while the window talks to the server.
class Aguarde {
public:
    // The label has no parent and is owned by m_rotulo, so it disappears when this object is
    // destroyed. repaint paints it at once, before the event loop next runs.
    Aguarde()
        : m_rotulo(std::make_unique<QLabel>(QStringLiteral("Aguarde...")))
    {
        m_rotulo->setObjectName(QStringLiteral("fmAguarde"));
        m_rotulo->setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint);
        m_rotulo->setAlignment(Qt::AlignCenter);
        m_rotulo->setMargin(20);
        m_rotulo->show();
        m_rotulo->repaint();
        CursorEspera(true);
    }
    // Only the cursor needs restoring here; the label goes with m_rotulo.
    ~Aguarde() { CursorEspera(false); }

private:
    std::unique_ptr<QLabel> m_rotulo;
};

} // namespace

// The three datasets are children of the window and are deleted with it. m_versao, filled by
// GetVersao, is later sent with InformaVersao and turned into a number in GravaConfiguracao.
// CriaControles must run before FormCreate, which touches the buttons.
TfmCargas::TfmCargas(QWidget *dono)
    : TfmTelaSimples(dono)
    , CDSUltimo(new DataSet(this))
    , CDSUltSincr(new DataSet(this))
    , CDSCfgDisponivel(new DataSet(this))
{
    setObjectName(QStringLiteral("fmCargas"));
    SetAbreMaximizada(true);
    setWindowTitle(kCaption);
    CDSUltimo->setObjectName(QStringLiteral("CDSUltimo"));
    CDSUltSincr->setObjectName(QStringLiteral("CDSUltSincr"));
    CDSCfgDisponivel->setObjectName(QStringLiteral("CDSCfgDisponivel"));
    GetVersao(m_versao);
    CriaControles();
    FormCreate();
}

TfmCargas::~TfmCargas() = default;

QWidget *CriaJanelaCargas(QWidget *dono) { return new TfmCargas(dono); }

void TfmCargas::CriaControles()
{
    auto *layout = new QVBoxLayout(Corpo());
    gbUltimaSincronizacao = new QGroupBox(QStringLiteral("Última Sincronização"), Corpo());
    gbUltimaSincronizacao->setObjectName(QStringLiteral("gbUltimaSincronizacao"));
    auto *grade = new QGridLayout(gbUltimaSincronizacao);
    // Each field takes two grid columns, the label at coluna*2 and the edit at coluna*2+1. For
    // example, edtHora (coluna 2) puts its label in column 4 and its edit in column 5.
    auto campo = [this, grade](const char *nome, const QString &rotulo, int linha, int coluna) {
        auto *e = new QLineEdit(gbUltimaSincronizacao);
        e->setObjectName(QString::fromLatin1(nome));
        e->setReadOnly(true);
        grade->addWidget(new QLabel(rotulo, gbUltimaSincronizacao), linha, coluna * 2);
        grade->addWidget(e, linha, coluna * 2 + 1);
        return e;
    };
    edtCarga = campo("edtCarga", QStringLiteral("Carga"), 0, 0);
    edtSincronizacao = campo("edtSincronizacao", QStringLiteral("Sincronização"), 0, 1);
    edtHora = campo("edtHora", QStringLiteral("Hora"), 0, 2);
    edtDescricao = new QLineEdit(gbUltimaSincronizacao);
    edtDescricao->setObjectName(QStringLiteral("edtDescricao"));
    edtDescricao->setReadOnly(true);
    // The description spans columns 0–1 of row 1, which is why Liberação and Validade start at
    // coluna 1.
    grade->addWidget(edtDescricao, 1, 0, 1, 2);
    // a load's description reads whole, not only its tail
    edtDescricao->setMinimumWidth(edtDescricao->fontMetrics().averageCharWidth() * 40);
    // Only the edit columns stretch; the label columns keep their natural width.
    for (int c : {1, 3, 5})
        grade->setColumnStretch(c, 1);
    edtLiberacao = campo("edtLiberacao", QStringLiteral("Liberação"), 1, 1);
    edtValidade = campo("edtValidade", QStringLiteral("Validade"), 1, 2);
    layout->addWidget(gbUltimaSincronizacao);

    grdCfgDisponivel = new TXRDBGrid(Corpo());
    grdCfgDisponivel->setObjectName(QStringLiteral("grdCfgDisponivel"));
    grdCfgDisponivel->SetReadOnly(true);
    layout->addWidget(grdCfgDisponivel, 1);

    chkRecarregarClientes = new QCheckBox(QStringLiteral("Recarregar Clientes"), Corpo());
    chkRecarregarClientes->setObjectName(QStringLiteral("chkRecarregarClientes"));
    layout->addWidget(chkRecarregarClientes);

    auto *botoes = new QHBoxLayout;
    btnSincronizar = new QPushButton(QStringLiteral("&Sincronizar"), Corpo());
    btnSincronizar->setObjectName(QStringLiteral("btnSincronizar"));
    BtnEstoque = new QPushButton(QStringLiteral("Estoque"), Corpo());
    BtnEstoque->setObjectName(QStringLiteral("BtnEstoque"));
    BtFechar = new QPushButton(QStringLiteral("Fechar"), Corpo());
    BtFechar->setObjectName(QStringLiteral("BtFechar"));
    ProgressBar1 = new QProgressBar(Corpo());
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Range 0..1 at value 0 shows an empty bar. ComServidor switches to 0..0 for the busy
    // animation and sets this back afterwards.
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    botoes->addWidget(btnSincronizar);
    botoes->addWidget(BtnEstoque);
    botoes->addWidget(ProgressBar1, 1);
    botoes->addWidget(BtFechar);
    layout->addLayout(botoes);

    connect(btnSincronizar, &QPushButton::clicked, this, &TfmCargas::btnSincronizarClick);
    connect(BtnEstoque, &QPushButton::clicked, this, &TfmCargas::BtnEstoqueClick);
    connect(BtFechar, &QPushButton::clicked, this, &TfmCargas::BtFecharClick);
}

void TfmCargas::FormCreate()
{
    // The original size is set before the base FormCreate runs, so that call sees it in place.
    FWidthOri = 562;
    FHeigthOri = 381;
    resize(FWidthOri, FHeigthOri);
    TfmTelaSimples::FormCreate();
    // nothing to load or update until the opening requests have answered
    btnSincronizar->setEnabled(false);
    BtnEstoque->setEnabled(false);
    // The checkbox starts from DMRepres's flag, where "S" means checked. FormClose writes it back
    // as "S" or "N".
    chkRecarregarClientes->setChecked(DMRepres && DMRepres->sIdCargaCliente == QLatin1String("S"));
}

// Runs once, queued from the first FormShow. m_aberta is set on every path, so later shows re-read
// the offers instead of queueing Abre again, and the button handlers stop refusing.
void TfmCargas::Abre()
{
    // closed before its turn came: nothing is asked
    if (m_fechada) {
        m_aberta = true;
        return;
    }
    // If the server turn is held elsewhere, ComServidor says so and Conecta does not run. The
    // result shown then depends on bConexao as it already stands.
    ComServidor([this] { Conecta(); });
    m_aberta = true;
    // closed meanwhile: the requests were stopped and nothing more is said
    if (Cancelada())
        return;
    MostraResultadoAbertura();
}

void TfmCargas::Conecta()
{
    Aguarde aguarde;
    if (ClientModule1)
        ClientModule1->oLstCDS = std::make_unique<TListaCDS>();
    IRetaguarda &ret = Retaguarda();
    try {
        // A connection that answers after the window was cancelled counts as no connection.
        bConexao = ret.RetornaConexao() && !Cancelada();
    } catch (const std::exception &e) {
        if (!Cancelada())
            dialogs().showMessage(QStringLiteral("Erro de Comunicação:\r") + mensagemDe(e));
        bConexao = false;
    }
    if (bConexao) {
        try {
            DMRepres->XRQUltSincr->Close();
            DMRepres->XRQUltSincr->Open();
            // the local values are read here; the requests get copies
            const QString usuario = textoDe(DMRepres->XRQUltSincr, QStringLiteral("NMUSUARIO"));
            const QString senha = textoDe(DMRepres->XRQUltSincr, QStringLiteral("DSSENHA"));
            const QString codRep = DMRepres->BuscaCodRep();
            // A non-zero code is a refused login; TDMRepres::MensErroLogin turns it into the text
            // shown.
            const int erro = ret.ConfereSenha(usuario, senha, codRep);
            if (Cancelada()) {
                bConexao = false;
            } else if (erro != 0) {
                dialogs().showMessage(TDMRepres::MensErroLogin(erro));
                bConexao = false;
            } else {
                TDesfecho desfecho;
                const QString versao = ret.GetVersaoServ(&desfecho);
                // a request that failed was reported already: nothing to convert
                if (Cancelada() || desfecho.semResposta) {
                    bConexao = false;
                } else {
                    // The server's version must be a whole number, or the catch below ends the
                    // connection. Servers above version 1 are told the client version; offers are
                    // read only while the window is still open.
                    iVersaoServ = inteiroEstrito(versao);
                    if (iVersaoServ > 1)
                        ret.InformaVersao(m_versao, codRep);
                    if (!Cancelada())
                        LeCfgDisponivel();
                }
            }
        } catch (const std::exception &e) {
            // a version that is no number or a refused call: nothing to load from
            if (!Cancelada())
                dialogs().showMessage(mensagemDe(e));
            bConexao = false;
        }
    }
    // The grid and the last-load fields are refreshed even when connecting failed, so they show
    // whatever the datasets hold.
    if (Cancelada())
        bConexao = false;
    MostraCfgDisponivel();
}

// Not connected: the window goes; nothing offered: it says so.
void TfmCargas::MostraResultadoAbertura()
{
    if (!bConexao) {
        // The close is queued so it runs after Abre or FormShow has returned, not inside them.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    if (!TemOferta()) {
        dialogs().showMessage(QStringLiteral("Sem sincronizações disponíveis."));
        btnSincronizar->setEnabled(false);
    }
}

// CDSCfgDisponivel is opened only when it has fields defined but is closed. The columns are
// rebuilt on every call, so repeated calls do not duplicate them.
void TfmCargas::MostraCfgDisponivel()
{
    if (CDSCfgDisponivel->fieldCount() > 0 && !CDSCfgDisponivel->active())
        CDSCfgDisponivel->open();
    grdCfgDisponivel->SetDataSet(CDSCfgDisponivel);
    grdCfgDisponivel->ClearColumns();
    grdCfgDisponivel->AddColumn(QStringLiteral("CONF_CODIGO"), QStringLiteral("Configuração"));
    grdCfgDisponivel->AddColumn(QStringLiteral("CONF_DESCRICAO"), QStringLiteral("Descrição"));
    grdCfgDisponivel->AddColumn(QStringLiteral("CONF_DTLIBERACAO"), QStringLiteral("Liberação"));
    grdCfgDisponivel->AddColumn(QStringLiteral("CONF_DTVALIDADE"), QStringLiteral("Validação"));
    grdCfgDisponivel->LayoutChanged();
    MostraUltimaSincronizacao();
}

// An offer exists only when the dataset is open and has at least one row. This decides whether the
// sync button is enabled.
bool TfmCargas::TemOferta() const { return CDSCfgDisponivel->active() && !CDSCfgDisponivel->isEmpty(); }

// The local last load is re-read first, because the request sends its NRULTCONFIG and CODREP. An
// empty CDSUltimo sends 0 and an empty code. The server fills CDSUltSincr and CDSCfgDisponivel,
// and exceptions reach the caller.
void TfmCargas::LeCfgDisponivel()
{
    CarregaUltimaSincronizacao();
    Retaguarda().GetCfgDisponivel(valorDe(CDSUltimo, QStringLiteral("NRULTCONFIG")).toInt(),
                                  textoDe(CDSUltimo, QStringLiteral("CODREP")), CDSUltSincr, CDSCfgDisponivel);
    MostraCfgDisponivel();
}

// What is offered now, read again; an error is shown, never raised.
void TfmCargas::RelerCfgDisponivel()
{
    try {
        LeCfgDisponivel();
    } catch (const std::exception &e) {
        if (!Cancelada())
            dialogs().showMessage(mensagemDe(e));
    }
    btnSincronizar->setEnabled(TemOferta());
}

// Returns false without running trabalho when the server turn is taken. Otherwise it runs trabalho
// synchronously and returns true. Fim's destructor runs on both normal return and exception, so
// the buttons, cursor, bar and background wiring are always restored.
template <class F>
bool TfmCargas::ComServidor(F &&trabalho)
{
    // one conversation with the server at a time, and the rest of the
    // program takes no input until it ends
    auto vez = serverturn::tryTake(windowTitle());
    if (!vez) {
        Informa(serverturn::busyMessage());
        return false;
    }
    BloqueioEntrada bloqueio(this);
    // A cancellation left over from an earlier conversation must not stop this one. m_gravando
    // stays false until Sincroniza begins writing.
    m_cancela.reset();
    m_gravando = false;
    ++m_ocupada;
    btnSincronizar->setEnabled(false);
    BtnEstoque->setEnabled(false);
    // the bar runs to and fro while the server is being waited for
    ProgressBar1->setRange(0, 0);
    CursorEspera(true);
    // The comm modules get m_cancela, so a cancel from FormCloseQuery reaches the request in
    // flight. Fim clears the pointers again before the window can go.
    if (DMComunicacao)
        DMComunicacao->DefineSegundoPlano(&m_cancela);
    if (ClientModule1)
        ClientModule1->DSRestConnection->SegundoPlano = &m_cancela;
    struct Fim {
        TfmCargas *w;
        ~Fim()
        {
            if (DMComunicacao)
                DMComunicacao->DefineSegundoPlano(nullptr);
            if (ClientModule1)
                ClientModule1->DSRestConnection->SegundoPlano = nullptr;
            CursorEspera(false);
            --w->m_ocupada;
            w->ProgressBar1->setRange(0, 1);
            w->ProgressBar1->setValue(0);
            // Stock is re-enabled unconditionally, but sync only when something is on offer.
            w->btnSincronizar->setEnabled(w->TemOferta());
            w->BtnEstoque->setEnabled(true);
            // The close FormCloseQuery refused is queued now. When it arrives the window is no
            // longer busy, so it goes through.
            if (w->m_fecharAoTerminar) {
                w->m_fecharAoTerminar = false;
                QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
            }
        }
    } fim{this};
    trabalho();
    return true;
}

void TfmCargas::FormCloseQuery(bool &canClose)
{
    // A server call is being waited for: it is stopped, nothing is written,
    // and the window closes once the handler has unwound.
    if (Ocupada()) {
        // once the load began writing, its last exchanges run to the end
        if (!m_gravando)
            m_cancela.cancel();
        m_fecharAoTerminar = true;
        canClose = false;
    }
}

void TfmCargas::FormShow()
{
    TfmTelaSimples::FormShow();
    // opened maximised; shown again (restored from minimised), it keeps the
    // size the user chose
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()); sub && !m_aberturaPedida)
        sub->showMaximized();
    // The first show queues Abre; std::exchange ensures that happens once even if FormShow runs
    // again before Abre does.
    if (!m_aberta) {
        // after this show has painted, not inside it
        if (!std::exchange(m_aberturaPedida, true))
            QMetaObject::invokeMethod(this, &TfmCargas::Abre, Qt::QueuedConnection);
        return;
    }
    // shown again: the server may offer something else by now
    if (bConexao && !Ocupada() && !m_carregando)
        ComServidor([this] { RelerCfgDisponivel(); });
    MostraResultadoAbertura();
}

void TfmCargas::FormClose(TCloseAction &action)
{
    // A queued Abre that has not run yet sees m_fechada and asks the server nothing.
    m_fechada = true;
    DMRepres->XRQUltSincr->Close();
    CDSUltimo->close();
    CDSCfgDisponivel->close();
    if (ClientModule1)
        ClientModule1->LimpaLista();
    DMRepres->sIdCargaCliente = chkRecarregarClientes->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
    TfmTelaSimples::FormClose(action);
}

void TfmCargas::BtFecharClick() { close(); }

// Reads an offer's column with a fallback by kind. A missing column gives 0 for 'I' or 'N', "N"
// for 'S', and 1 otherwise. An empty dataset gives an invalid value: 0 for the numeric kinds and
// an empty text for 'S'. 'I' truncates, so "2.7" gives 2.
QVariant TfmCargas::ValorConfig(const QString &nome, char tipo) const
{
    const Field *f = CDSCfgDisponivel->active() ? CDSCfgDisponivel->findField(nome) : nullptr;
    if (!f) {
        if (tipo == 'I' || tipo == 'N')
            return 0;
        if (tipo == 'S')
            return QStringLiteral("N");
        return 1;
    }
    const QVariant v = CDSCfgDisponivel->isEmpty() ? QVariant() : f->value();
    switch (tipo) {
    case 'I':
        return int(numeroDe(v));
    case 'N':
        return numeroDe(v);
    case 'S':
        return v.toString();
    default:
        return v;
    }
}

void TfmCargas::CarregaUltimaSincronizacao()
{
    // Reopened so it reflects what a load just wrote before it is copied into CDSUltimo.
    DMRepres->XRQUltSincr->Close();
    DMRepres->XRQUltSincr->Open();
    CopiaDataSet(*DMRepres->XRQUltSincr, *CDSUltimo, false);
    MostraUltimaSincronizacao();
}

void TfmCargas::MostraUltimaSincronizacao()
{
    // Readable dates are formatted with fmt::formatDate; anything else is shown as raw text. The
    // hour is formatted only when it arrives as a QTime.
    auto data = [](const QVariant &v) {
        const QDateTime d = dataDe(v);
        return d.isValid() ? fmt::formatDate(d.date()) : v.toString();
    };
    edtCarga->setText(textoDe(CDSUltimo, QStringLiteral("NRULTCONFIG")));
    edtSincronizacao->setText(data(valorDe(CDSUltimo, QStringLiteral("DTULTSINCRONIZACAO"))));
    const QVariant hora = valorDe(CDSUltimo, QStringLiteral("HRULTSINCRONIZACAO"));
    edtHora->setText(hora.typeId() == QMetaType::QTime ? fmt::formatTime(hora.toTime()) : hora.toString());
    edtDescricao->setText(textoDe(CDSUltSincr, QStringLiteral("CONF_DESCRICAO")));
    edtLiberacao->setText(data(valorDe(CDSUltSincr, QStringLiteral("CONF_DTLIBERACAO"))));
    edtValidade->setText(data(valorDe(CDSUltSincr, QStringLiteral("CONF_DTVALIDADE"))));
}

void TfmCargas::Informa(const QString &texto)
{
    dialogs().messageBox(texto, windowTitle(), MsgButtons::Ok, MsgIcon::Information);
}

bool TfmCargas::Confirma()
{
    // True only when the user answers Yes.
    return dialogs().messageBox(QStringLiteral("Confirma a Sincronização?"), windowTitle(), MsgButtons::YesNo,
                                MsgIcon::Question, 2)
        == MsgResult::Yes;
}

bool TfmCargas::PedidoAberto()
{
    // The order window is found by its class name; the user is told why nothing happens.
    if (!FormAberto(QStringLiteral("TfmPedido")))
        return false;
    Informa(kPedidoAberto);
    return true;
}

// The maximum is kept at least 1, because a 0..0 range would show the busy animation. The position
// is clamped to it, so (5, 0) shows 1 of 1. Events are processed without user input, so the bar
// paints but no clicks get in.
void TfmCargas::Progresso(int posicao, int maximo)
{
    ProgressBar1->setMaximum(std::max(1, maximo));
    ProgressBar1->setValue(std::min(posicao, std::max(1, maximo)));
    ProgressBar1->repaint();
    background::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool TfmCargas::GravaTabelasCarga()
{
    // No list or an empty list counts as failure, and GravaUnidadeCarga reports it as a write
    // error.
    if (!ClientModule1 || !ClientModule1->oLstCDS || ClientModule1->oLstCDS->empty())
        return false;
    // The client-code dataset is opened before the tables are written; GravaUnidadeCarga later
    // hands it to RetornaCodCliRepres.
    if (!ClientModule1->CDSCodClientes->active())
        ClientModule1->CDSCodClientes->open();
    const bool normal = chkRecarregarClientes->isChecked();
    // Writing stops at the first table whose GravaDados fails.
    for (const auto &tabela : *ClientModule1->oLstCDS) {
        if (!ClientModule1->GravaDados(
                tabela.get(), [this](int p, int m) { Progresso(p, m); }, normal))
            return false;
    }
    return true;
}

void TfmCargas::btnSincronizarClick()
{
    // The guards keep a second load out while one is reading or writing, and keep any load out
    // while an order window is open.
    if (!m_aberta || m_carregando || Ocupada() || PedidoAberto())
        return;
    const QString codigo = textoDe(CDSCfgDisponivel, QStringLiteral("CONF_CODIGO")).trimmed();
    // Unsent orders block the load only when the chosen configuration differs from the one last
    // loaded. Reloading the same configuration skips this check.
    if (textoDe(CDSUltimo, QStringLiteral("NRULTCONFIG")).trimmed() != codigo) {
        TXRQuery q;
        q.SetDatabase(DMRepres->XRDtRepres);
        q.SQL().Add(QStringLiteral("SELECT COUNT(*)"));
        q.SQL().Add(QStringLiteral("FROM PEDIDO P"));
        q.SQL().Add(QStringLiteral("WHERE (P.PED_NRLOTE IS NULL) OR (P.PED_NRLOTE = 0)"));
        q.Open();
        if (q.field(0)->asInteger() > 0) {
            Informa(QStringLiteral("Existem pedidos não enviados. Impossível continuar."));
            return;
        }
    }
    if (!Confirma())
        return;

    ProgressBar1->setMaximum(1);
    ProgressBar1->setValue(0);
    // codigo is captured by reference; this is sound because ComServidor runs the lambda before
    // returning.
    ComServidor([this, &codigo] { Sincroniza(codigo); });
}

// Reads the server version again, receives the tables for the chosen configuration, writes them,
// then confirms with the server. Each failure is reported, and the offers are re-read where the
// server may still hold a usable state.
void TfmCargas::Sincroniza(const QString &codigo)
{
    const QString codRep = textoDe(CDSUltimo, QStringLiteral("CODREP"));
    IRetaguarda &ret = Retaguarda();
    QString versao;
    TDesfecho desfecho;
    try {
        versao = ret.GetVersaoServ(&desfecho);
    } catch (const std::exception &e) {
        if (!Cancelada())
            dialogs().showMessage(mensagemDe(e));
        return;
    }
    // A request that failed was reported already: nothing to convert.
    if (Cancelada() || desfecho.semResposta)
        return;
    try {
        iVersaoServ = inteiroEstrito(versao);
    } catch (const std::exception &e) {
        // no version to gate on: nothing is received or written
        dialogs().showMessage(mensagemDe(e));
        return;
    }
    bool recebidas = false;
    int config = 0;
    try {
        // A configuration code that is not a number is caught below and leaves recebidas false.
        config = inteiroEstrito(codigo);
        recebidas = ret.CarregaTabelas(config, codRep, chkRecarregarClientes->isChecked());
    } catch (const std::exception &e) {
        if (!Cancelada())
            dialogs().showMessage(mensagemDe(e));
    }
    // On cancel the received tables are dropped and nothing is written.
    if (Cancelada()) {
        if (ClientModule1)
            ClientModule1->LimpaLista();
        return;
    }
    if (!recebidas) {
        Informa(QStringLiteral("Erro na Leitura das Informações do Servidor para Carga"));
        RelerCfgDisponivel();
        return;
    }

    // an order window opened while the tables came is not written under
    if (PedidoAberto()) {
        if (ClientModule1)
            ClientModule1->LimpaLista();
        return;
    }
    // From here on FormCloseQuery no longer cancels; it only defers the close.
    m_gravando = true;
    if (!GravaCarga(codRep, config)) {
        RelerCfgDisponivel();
        return;
    }
    bool confirmada = false;
    try {
        // The local data is already committed here, so a refused confirmation leaves the load
        // written and the user is told the final step failed.
        confirmada = ret.AtualizaConfigRepres(config, codRep);
    } catch (const std::exception &e) {
        dialogs().showMessage(mensagemDe(e));
    }
    if (confirmada) {
        CarregaUltimaSincronizacao();
        DMRepres->BuscaImagemFundo();
        Informa(kConcluida);
    } else {
        Informa(QStringLiteral("Erro na Gravação Final da Carga"));
        RelerCfgDisponivel();
    }
}

// The server's date or time; without an answer the local clock, and a
// log line saying so, rather than the zero date.
static QDateTime DataHoraServidorOuLocal(const QString &tipo)
{
    const auto dt = DataHoraServidor(tipo);
    if (dt && dt->isValid() && (tipo != QLatin1String("D") || dt->date() != QDate(1899, 12, 30)))
        return *dt;
    const QDateTime agora = QDateTime::currentDateTime();
    const QString linha = QStringLiteral("Data do servidor sem resposta (%1); usada a local %2")
                              .arg(tipo, agora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    qWarning("%s", qPrintable(linha));
    try {
        GravaLogArquivo(NomeMaquina(), QString(), DMRepres->sCodRep, linha);
    } catch (...) {
        // the log is a courtesy; the load goes on
    }
    // "D" gives today's date at midnight; "H" gives the current moment.
    return tipo == QLatin1String("D") ? QDateTime(agora.date(), QTime(0, 0)) : agora;
}

// Fills DMRepres's configuration properties from the chosen offer and the server, then writes them
// with AtualizaConfig. Any exception reaches GravaUnidadeCarga.
bool TfmCargas::GravaConfiguracao(const QString &codRep, int config)
{
    IRetaguarda &ret = Retaguarda();
    const QString nome = ret.AtualizaNmRepresentante(codRep);
    QString email, fone;
    // E-mail and phone are asked for only while the local phone is blank. A failed request leaves
    // both empty.
    if (textoDe(CDSUltimo, QStringLiteral("NRFONE")).trimmed().isEmpty()) {
        try {
            email = ret.AtualizaEmailFone(codRep, fone);
        } catch (const std::exception &) {
            email.clear();
            fone.clear();
        }
    }
    TDMRepres &dm = *DMRepres;
    dm.sCodRep = codRep;
    dm.sNmRep = nome;
    dm.sIdBloq = textoDe(CDSCfgDisponivel, QStringLiteral("CONF_IDBLOQPEDDTSUP"));
    dm.iConfig = config;
    dm.iNrRefer = ValorConfig(QStringLiteral("CONF_NRREFER"), 'I').toInt();
    dm.dData = DataHoraServidorOuLocal(QStringLiteral("D"));
    dm.hHora = DataHoraServidorOuLocal(QStringLiteral("H"));
    dm.dDtValidade = dataDe(valorDe(CDSCfgDisponivel, QStringLiteral("CONF_DTVALIDADE")));
    dm.eVlrMinimo = numeroDe(valorDe(CDSCfgDisponivel, QStringLiteral("CONF_VLRMINIMO")));
    dm.eVlrMinimoPed = ValorConfig(QStringLiteral("CONF_VLRMINIMOPED"), 'N').toDouble();
    dm.sDsEmail = email;
    dm.sNrFone = fone;
    dm.sIdDigPreco = ValorConfig(QStringLiteral("CONF_IDDIGPRECO"), 'S').toString();
    dm.sIdCliEmailObr = ValorConfig(QStringLiteral("CONF_IDCLIEMAILOBR"), 'S').toString();
    dm.sIdRelEstoque = ValorConfig(QStringLiteral("CONF_IDRELESTOQUE"), 'S').toString();
    dm.sIdImgProduto = ValorConfig(QStringLiteral("CONF_IDIMGPRODUTO"), 'S').toString();
    dm.sObservacao = textoDe(CDSCfgDisponivel, QStringLiteral("CONF_OBSERVACAO"));
    if (iVersaoServ >= 2) {
        // Both columns are NOT NULL: a window the server leaves out or
        // sends empty keeps the local one instead of breaking the load.
        const auto entrega = [this](const char *servidor, const char *local) {
            const QDateTime d = dataDe(valorDe(CDSCfgDisponivel, QLatin1String(servidor)));
            return d.isValid() ? d : dataDe(valorDe(CDSUltimo, QLatin1String(local)));
        };
        dm.dDtDeEntrega = entrega("CONF_DTDEENTREGA", "DTDEENTREGA");
        dm.dDtAteEntrega = entrega("CONF_DTATEENTREGA", "DTATEENTREGA");
    }
    QString digitos = m_versao;
    digitos.remove(QLatin1Char('.'));
    const int versaoRepres = digitos.toInt();
    if (versaoRepres >= 2033)
        dm.sIdDigColecao = ValorConfig(QStringLiteral("CONF_IDDIGCOLECAO"), 'S').toString();
    // Servers before version 4 send no maximum; the value stays 0.
    dm.eQtdeMaxItem = iVersaoServ < 4 ? 0 : numeroDe(valorDe(CDSCfgDisponivel, QStringLiteral("CONF_QTDEMAXITEM")));
    // the server's texts checked against CONFIG's columns before the update
    std::vector<std::pair<QString, QVariant>> textos{
        {QStringLiteral("NMREPRESENTANTE"), dm.sNmRep},        {QStringLiteral("IDBLOQPEDDTSUP"), dm.sIdBloq},
        {QStringLiteral("IDDIGPRECO"), dm.sIdDigPreco},        {QStringLiteral("IDCLIEMAILOBR"), dm.sIdCliEmailObr},
        {QStringLiteral("IDRELESTOQUE"), dm.sIdRelEstoque},    {QStringLiteral("IDIMGPRODUTO"), dm.sIdImgProduto},
        {QStringLiteral("DSEMAIL"), dm.sDsEmail},              {QStringLiteral("NRFONE"), dm.sNrFone}};
    if (versaoRepres > 2032)
        textos.emplace_back(QStringLiteral("IDDIGCOLECAO"), dm.sIdDigColecao);
    ConfereTextosRecebidos(QStringLiteral("CONFIG"), textos, QStringLiteral("CODREP \"%1\"").arg(codRep));
    return dm.AtualizaConfig(iVersaoServ, versaoRepres);
}

// Returns an empty text on success, or the message of the step that failed. Request errors are
// shown here as well, and nothing is thrown to the caller.
QString TfmCargas::GravaUnidadeCarga(const QString &codRep, int config)
{
    IRetaguarda &ret = Retaguarda();
    // the message of the step an unexpected error interrupts
    QString etapa = QStringLiteral("Erro na Gravação das Informações da Carga");
    try {
        // Runs first, inside the unit GravaCarga holds open for rollback.
        DMRepres->SetCargaInvalida(codRep);
        if (!GravaTabelasCarga())
            return etapa;
        bool ok = false;
        try {
            ok = ret.RetornaCodCliRepres(ClientModule1->CDSCodClientes) && ret.GravaDadosEmpresa(config);
        } catch (const std::exception &e) {
            dialogs().showMessage(mensagemDe(e));
        }
        if (!ok)
            return QStringLiteral("Erro no Retorno dos Códigos dos Cliente no Representante");
        // Past the client codes, any failure is reported as the final write.
        etapa = QStringLiteral("Erro na Gravação Final da Carga");
        return GravaConfiguracao(codRep, config) ? QString() : etapa;
    } catch (const std::exception &e) {
        dialogs().showMessage(mensagemDe(e));
        return etapa;
    }
}

// The engine's commit on a thread of its own: the window keeps painting,
// and takes no input until it is done.
static void CommitEmSegundoPlano(TXRCustomTransaction &tra)
{
    // CommitRetaining hands over the engine's work as motor. It runs on background::run with a
    // fresh CancelSource that is not tied to m_cancela, so closing the window does not cut it
    // short.
    tra.CommitRetaining([](const std::function<void()> &motor) {
        background::Waiting espera;
        espera.flags = QEventLoop::ExcludeUserInputEvents;
        background::run(motor, background::CancelSource(), espera);
    });
}

// Plans follow the new rows. Every index of the loaded tables is read, a
// quarter of a second and more of a large catalogue on a busy machine:
// off this thread, so the window keeps painting. A failure here costs
// speed, not data.
static void AtualizaEstatisticasCarga(const QStringList &tabelas)
{
    // Uses the representative database's shared transaction, committed at the end. Errors only
    // reach qWarning.
    TXRCustomTransaction &tra = *DMRepres->XRTransaction;
    try {
        EscreveEmSegundoPlano(
            tra, [&tabelas](std::atomic<int> &) { AtualizaEstatisticas(*DMRepres->XRDtRepres, tabelas); }, {});
        CommitEmSegundoPlano(tra);
    } catch (const std::exception &e) {
        qWarning("%s", qPrintable(mensagemDe(e)));
    }
}

bool TfmCargas::GravaCarga(const QString &codRep, int config)
{
    TXRCustomTransaction &tra = *DMRepres->XRTransaction;
    // Work of other windows is not part of the load's unit.
    tra.CommitRetaining();
    // A snapshot taken before writing, restored if the unit fails.
    PropriedadesConfig anteriores;
    PropriedadesConfig::copia(*DMRepres, anteriores);
    QStringList tabelas;
    // The table names are captured now for the statistics pass after the commit.
    if (ClientModule1 && ClientModule1->oLstCDS)
        for (const auto &t : *ClientModule1->oLstCDS)
            tabelas << t->objectName();

    QString falha;
    {
        // The block limits AdiaFechamentos and RetencaoCommits to the write and its rollback. The
        // rollback runs before retencao is destroyed. adia is destroyed last, so deferred closes
        // replay only once the load has ended.
        m_carregando = true;
        AdiaFechamentos adia;
        RetencaoCommits retencao(tra);
        falha = GravaUnidadeCarga(codRep, config);
        m_carregando = false;
        if (!falha.isEmpty()) {
            try {
                tra.RollbackRetaining();
            } catch (const std::exception &e) {
                dialogs().showMessage(mensagemDe(e));
            }
            // The failed load's values in DMRepres give way to the snapshot.
            PropriedadesConfig::copia(anteriores, *DMRepres);
        }
    }
    if (!falha.isEmpty()) {
        Informa(falha);
        return false;
    }
    try {
        // the engine writes the load's pages now, a wait of its own: the
        // window keeps painting, and takes no input until it is done
        CommitEmSegundoPlano(tra);
    } catch (const std::exception &e) {
        dialogs().showMessage(mensagemDe(e));
        Informa(QStringLiteral("Erro na Gravação Final da Carga"));
        return false;
    }
    // Runs only after a successful commit; its own failure is only logged.
    AtualizaEstatisticasCarga(tabelas);
    return true;
}

void TfmCargas::BtnEstoqueClick()
{
    if (!m_aberta || m_carregando || Ocupada() || PedidoAberto())
        return;
    // The stock update uses the last load's number, not the offer selected in the grid.
    const QString carga = textoDe(CDSUltimo, QStringLiteral("NRULTCONFIG")).trimmed();
    if (carga.isEmpty()) {
        Informa(QStringLiteral("Carga de dados inválida."));
        return;
    }
    if (!Confirma())
        return;
    // Without the communication module, nothing happens after the confirmation.
    if (!DMComunicacao)
        return;
    ComServidor([this, &carga] { AtualizaSoEstoque(carga.toInt()); });
}

void TfmCargas::AtualizaSoEstoque(int carga)
{
    bool escrito = false;
    {
        m_carregando = true;
        AdiaFechamentos adia;
        QElapsedTimer relogio;
        relogio.start();
        try {
            DMComunicacao->AtualizaEstoque(carga, [this, &relogio](int p, int m) {
                // Progress is throttled to once per 50 ms, except the first and last calls. With a
                // callback every 10 ms, about one in five repaints.
                if (p == 0 || p >= m || relogio.elapsed() >= 50) {
                    relogio.restart();
                    Progresso(p, m);
                }
            });
            escrito = true;
        } catch (const EAbort &) {
            // its error was shown
        } catch (const std::exception &e) {
            dialogs().showMessage(mensagemDe(e));
        }
        m_carregando = false;
    }
    if (!escrito)
        return;
    // Only the stock table changed, so only its statistics are refreshed.
    AtualizaEstatisticasCarga({QStringLiteral("PA_ITEN")});
    Informa(kConcluida);
    ProgressBar1->setValue(0);
}
