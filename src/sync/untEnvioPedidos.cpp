/*
 * Lists orders, lets the user tick them, and sends them or marks them as sent. The work itself is
 * done by the controller m_c. The form copies its filters into m_c before each listing or send,
 * and m_c reports back through the four callbacks set in the constructor: progress, grid freezing,
 * rejected orders and busy state. Every server task runs through Trabalha. It does nothing while a
 * send runs or while another window holds the server turn; otherwise it locks the inputs, then
 * restores focus and the bar afterwards. A close asked for during a send is put off until Trabalha
 * has finished the task.
 */
#include "sync/untEnvioPedidos.h"

#include "components/BloqueioEntrada.h"
#include "components/DataDigitada.h"
#include "components/XRDBGrid.h"
#include "components/untCpoPesquisa.h"
#include "data/UntFuncoes.h"
#include "data/untDMRepres.h"
#include "platform/DialogService.h"
#include "platform/ServerTurn.h"
#include "sync/untPedRejeitados.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

QPushButton *NovoBotao(const QString &nome, const QString &texto, QWidget *pai)
{
    auto *b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    return b;
}

} // namespace

TfmEnvioPedidos::TfmEnvioPedidos(QWidget *dono)
    : TfmTelaSimples(dono)
    , m_c(QStringLiteral("Envio de Pedido"))
{
    setObjectName(QStringLiteral("fmEnvioPedidos"));
    SetAbreMaximizada(true);
    setWindowTitle(QStringLiteral("Envio de Pedido"));
    CriaControles();
    // The maximum is set before the value because QProgressBar ignores a value outside its current
    // range.
    m_c.Progresso = [this](int posicao, int maximo) {
        pbEnvio->setMaximum(maximo);
        pbEnvio->setValue(posicao);
    };
    m_c.CongelaGrade = [this](bool congelar) { DBGPadrao->setUpdatesEnabled(!congelar); };
    m_c.MostraRejeitados = [this](const QStringList &linhas) { MostraRejeitados(linhas); };
    m_c.Ocupado = [this](bool ocupado) { MostraOcupado(ocupado); };
    FWidthOri = 900;
    FHeigthOri = 560;
    // The first listing uses the default filters that CriaControles has already set.
    FormCreate();
    AtualizaListaPedidos();
}

void TfmEnvioPedidos::CriaControles()
{
    if (!Corpo()->layout())
        new QVBoxLayout(Corpo());
    auto *v = qobject_cast<QVBoxLayout *>(Corpo()->layout());

    auto *filtros = new QGroupBox(Corpo());
    auto *h = new QHBoxLayout(filtros);
    auto *emissao = new QGroupBox(QStringLiteral("Emissão"), filtros);
    auto *he = new QHBoxLayout(emissao);
    EdtEmiIni = NovaDataDigitada(QStringLiteral("EdtEmiIni"), emissao);
    // The wide default range of 2000-01-01 to 2050-12-31 lets the first listing take orders of any
    // emission date in those years.
    EdtEmiIni->setDate(QDate(2000, 1, 1));
    EdtEmiFim = NovaDataDigitada(QStringLiteral("EdtEmiFim"), emissao);
    EdtEmiFim->setDate(QDate(2050, 12, 31));
    he->addWidget(EdtEmiIni);
    he->addWidget(EdtEmiFim);
    h->addWidget(emissao);

    auto *cliente = new QGroupBox(QStringLiteral("Cliente"), filtros);
    auto *hc = new QHBoxLayout(cliente);
    edtCodCli = new QLineEdit(cliente);
    edtCodCli->setObjectName(QStringLiteral("edtCodCli"));
    edtCodCli->setMaxLength(20);
    edtCodCli->setMaximumWidth(90);
    PqCliente = new TPesquisa(cliente);
    PqCliente->setObjectName(QStringLiteral("PqCliente"));
    PqCliente->setText(QStringLiteral("..."));
    PqCliente->BaseDados = DMRepres ? DMRepres->XRDtRepres : nullptr;
    PqCliente->BuscaSQL = {QStringLiteral("SELECT CLI_CODI,  CLI_NOME,  CLI_CNPJ FROM CLIENTE")};
    // Writing the chosen code into edtCodCli fires its textChanged signal, so edtCodCliChange then
    // fills edtNomeCli.
    PqCliente->OnFechaPesquisa = [this](TPesquisa *p) {
        edtCodCli->setText(p->RetornoPesquisa(QStringLiteral("CLI_CODI")).toString());
    };
    edtNomeCli = new QLineEdit(cliente);
    edtNomeCli->setObjectName(QStringLiteral("edtNomeCli"));
    edtNomeCli->setReadOnly(true);
    hc->addWidget(edtCodCli);
    hc->addWidget(PqCliente);
    hc->addWidget(edtNomeCli, 1);
    h->addWidget(cliente, 1);

    BtnConsultar = NovoBotao(QStringLiteral("BtnConsultar"), QStringLiteral("&Consultar"), filtros);
    h->addWidget(BtnConsultar);
    v->addWidget(filtros);

    LbLote = new QLabel(Corpo());
    LbLote->setObjectName(QStringLiteral("LbLote"));
    v->addWidget(LbLote);

    DBGPadrao = new TXRDBGrid(Corpo());
    DBGPadrao->setObjectName(QStringLiteral("DBGPadrao"));
    DBGPadrao->SetDataSet(&m_c.CDSPedidos);
    DBGPadrao->ClearColumns();
    // Checking the tick column writes "S" into IdSelecionado and clearing it writes "N". Every
    // other column is read-only, so the tick is the only thing the grid edits.
    TXRColumn *sel = DBGPadrao->AddColumn(QStringLiteral("IdSelecionado"), QStringLiteral("Sel."));
    sel->CheckBox = true;
    sel->ValueChecked = QStringLiteral("S");
    sel->ValueUnChecked = QStringLiteral("N");
    const struct {
        const char *campo, *titulo;
        int largura;
    } colunas[] = {
        {"PED_NUME", "Pedido", 60},         {"PED_DTCA", "Data", 80},
        {"CLI_NOME", "Cliente", 320},       {"QTDTOTAL", "Qtd. Peças", 80},
        {"VLRTOTAL", "Valor Pedido", 100},  {"VLRLIQ", "Valor Líquido", 100},
    };
    for (const auto &c : colunas) {
        TXRColumn *col = DBGPadrao->AddColumn(QString::fromUtf8(c.campo), QString::fromUtf8(c.titulo));
        col->Width = c.largura;
        col->ReadOnly = true;
    }
    DBGPadrao->LayoutChanged();
    v->addWidget(DBGPadrao, 1);

    pmEnvioPed = new QMenu(DBGPadrao);
    pmEnvioPed->setObjectName(QStringLiteral("pmEnvioPed"));
    ConsiderarEnviado = pmEnvioPed->addAction(QStringLiteral("Considerar Enviado"));
    ConsiderarEnviado->setObjectName(QStringLiteral("ConsiderarEnviado"));
    // the grid adds its own entries after the window's
    DBGPadrao->PopupMenu = pmEnvioPed;
    // The action's state is recomputed each time the menu opens, since CDSPedidos can be refilled
    // or emptied between openings.
    connect(pmEnvioPed, &QMenu::aboutToShow, this, [this] { pmEnvioPedPopup(); });

    pbEnvio = new QProgressBar(Corpo());
    pbEnvio->setObjectName(QStringLiteral("pbEnvio"));
    pbEnvio->setValue(0);
    v->addWidget(pbEnvio);

    PnBotoes->show();
    btnSincronizar = NovoBotao(QStringLiteral("btnSincronizar"), QStringLiteral("&Enviar"), PnBotoes);
    btnSincronizar->setFixedSize(90, 30);
    // With a box layout, the send button goes first in the button panel; otherwise it sits at the
    // panel's top-left corner.
    if (auto *lb = qobject_cast<QBoxLayout *>(PnBotoes->layout()))
        lb->insertWidget(0, btnSincronizar);
    else
        btnSincronizar->move(0, 0);

    connect(BtnConsultar, &QPushButton::clicked, this, [this] { BtnConsultarClick(); });
    connect(btnSincronizar, &QPushButton::clicked, this, [this] { btnSincronizarClick(); });
    connect(ConsiderarEnviado, &QAction::triggered, this, [this] { ConsiderarEnviadoClick(); });
    connect(edtCodCli, &QLineEdit::textChanged, this, [this] { edtCodCliChange(); });
}

void TfmEnvioPedidos::AtualizaListaPedidos()
{
    m_c.DtIni = EdtEmiIni->date();
    m_c.DtFim = EdtEmiFim->date();
    m_c.Cliente = edtCodCli->text();
    m_c.AtualizaListaPedidos();
    // Trabalha shows the lot number again after each task, because a task may change it.
    LbLote->setText(QStringLiteral("Número do Lote de Envio ") + QString::number(m_c.NrLote));
}

void TfmEnvioPedidos::BtnConsultarClick() { AtualizaListaPedidos(); }

void TfmEnvioPedidos::Trabalha(const std::function<void()> &tarefa)
{
    // A click delivered while a send is still on the stack is dropped rather than nested.
    if (m_c.Enviando())
        return;
    // one conversation with the server at a time, and the rest of the
    // program takes no input until it ends
    auto vez = serverturn::tryTake(windowTitle());
    // Without the server turn nothing is locked or changed; the user only sees the busy message.
    if (!vez) {
        dialogs().showMessage(serverturn::busyMessage());
        return;
    }
    BloqueioEntrada bloqueio(this);
    // the grid and filters stay as the send read them until it ends
    const QPointer<QWidget> foco = QApplication::focusWidget();
    Corpo()->setEnabled(false);
    btnSincronizar->setEnabled(false);
    tarefa();
    Corpo()->setEnabled(true);
    btnSincronizar->setEnabled(true);
    // disabled, the window lost the focus: its keys and accelerators need it
    // back, unless the user went to another window meanwhile (a focus given
    // here would bring this one in front of it again)
    if (EmFrente()) {
        // The saved widget gets the focus back only if it still exists, lies inside this window
        // and is enabled; otherwise the send button takes it.
        if (foco && isAncestorOf(foco) && foco->isEnabled())
            foco->setFocus(Qt::OtherFocusReason);
        else
            btnSincronizar->setFocus(Qt::OtherFocusReason);
    }
    // After every task the bar goes back to a 0–100 range at zero, whatever the progress callback
    // left it at.
    pbEnvio->setRange(0, 100);
    pbEnvio->setValue(0);
    LbLote->setText(QStringLiteral("Número do Lote de Envio ") + QString::number(m_c.NrLote));
    // FormCloseQuery sets this flag when the user closes during a send; the close is retried here,
    // once the task has returned.
    if (m_fecharAoTerminar)
        close();
}

void TfmEnvioPedidos::btnSincronizarClick()
{
    Trabalha([this] {
        m_c.DtIni = EdtEmiIni->date();
        m_c.DtFim = EdtEmiFim->date();
        // Filters are copied at send time, so a send uses what the fields hold now even if the
        // list was not refreshed with them.
        m_c.Cliente = edtCodCli->text();
        m_c.Envia();
    });
}

void TfmEnvioPedidos::ConsiderarEnviadoClick()
{
    Trabalha([this] { m_c.ConsiderarEnviado(); });
}

void TfmEnvioPedidos::MostraOcupado(bool ocupado)
{
    if (ocupado) {
        // The range and position are saved so the progress bar can come back after the server
        // call; m_barraAntes starts as {100, 0} for the first call.
        m_barraAntes = {pbEnvio->maximum(), pbEnvio->value()};
        // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a percentage.
        pbEnvio->setRange(0, 0);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        // Busy on and busy off must come in pairs, because restoreOverrideCursor pops one cursor
        // from Qt's override stack.
        pbEnvio->setRange(0, m_barraAntes.first);
        pbEnvio->setValue(m_barraAntes.second);
        QApplication::restoreOverrideCursor();
    }
}

void TfmEnvioPedidos::pmEnvioPedPopup() { ConsiderarEnviado->setEnabled(!m_c.CDSPedidos.isEmpty()); }

void TfmEnvioPedidos::edtCodCliChange()
{
    const QString codigo = edtCodCli->text().trimmed();
    // A blank code skips the lookup, and any invalid result clears the name as well.
    const QVariant nome = codigo.isEmpty() ? QVariant()
                                           : BuscaValorCampo(QStringLiteral("CLI_NOME"), QStringLiteral("CLIENTE"),
                                                             QStringLiteral("CLI_CODI"), codigo);
    edtNomeCli->setText(nome.isValid() ? nome.toString() : QString());
}

void TfmEnvioPedidos::MostraRejeitados(const QStringList &linhas)
{
    // The rejected orders appear one per line in the memo of a window that lives only for this
    // call.
    TfmPedRejeitados janela(this);
    janela.Memo->setPlainText(linhas.join('\n'));
    janela.Exibe();
}

bool TfmEnvioPedidos::EmFrente() const
{
    // Inside an MDI area, the window is in front only while it is the active subwindow; a
    // subwindow with no area counts as in front.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return !sub->mdiArea() || sub->mdiArea()->activeSubWindow() == sub;
    // a focus given to a window of its own does not raise it
    return true;
}

void TfmEnvioPedidos::FormShow()
{
    // In the line below, std::exchange sets m_mostrada and returns its old value, so only the
    // first show maximises the subwindow.
    TfmTelaSimples::FormShow();
    // opened maximised; shown again (restored from minimised), it keeps the
    // size the user chose
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()); sub && !std::exchange(m_mostrada, true))
        sub->showMaximized();
    // typing starts in the first filter, not on a button
    EdtEmiIni->setFocus(Qt::OtherFocusReason);
}

void TfmEnvioPedidos::FormCloseQuery(bool &canClose)
{
    // the send's handler is still on the stack: stop its server call and
    // close once it has ended
    if (m_c.Enviando()) {
        // The flag is set before Cancela so that Trabalha closes the window once the task unwinds;
        // refusing the close now keeps the form alive meanwhile.
        m_fecharAoTerminar = true;
        m_c.Cancela();
        canClose = false;
    }
}

void TfmEnvioPedidos::FormClose(TCloseAction &action)
{
    // The order-configuration query is closed only when the data module exists.
    if (DMRepres)
        DMRepres->XRQConfigPed->Close();
    // Closing the window empties the order list, so its rows are not kept after the window goes.
    m_c.CDSPedidos.emptyTable();
    TfmTelaSimples::FormClose(action);
}
