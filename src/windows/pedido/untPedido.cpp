/*
 * The order window: its first page filters stored orders into an in-memory list, and its second
 * page edits one order's header, items and totals. The window keeps no order state of its own. Le
 * copies the widgets into the PedidoControlador, a controller rule or GravacaoPedido acts on that
 * state, and Mostra writes the result back, with m_mostrando muting the field handlers meanwhile.
 * When built ahead as a reserve, construction runs in turns through ContinuaConstrucao, and
 * signals are wired only once both pages exist. Reads of the opening list and of an order's lines
 * are started early on the reader connection and handed to the next code that needs them.
 */
#include "windows/pedido/untPedido.h"

#include "components/DataDigitada.h"
#include "windows/pedido/untGradeItem.h"

#include "components/XRDBGrid.h"
#include "components/untCpoPesquisa.h"
#include "data/UntFuncoes.h"
#include "data/XRQuery.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"
#include "windows/pedido/regras/CamposPedido.h"
#include "windows/pedido/regras/GravacaoPedido.h"
#include "windows/nucleo/ListaPedidos.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/pedido/untCopiaPedido.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QScopeGuard>
#include <QShortcut>
#include <QTimer>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

// The live order window. ConcluiConstrucao sets it for a window built directly, and
// TomadaDaReserva sets it for a reserve when the reserve is taken. The destructor clears it only
// if it still points at the window being destroyed.
TfmPedido *fmPedido = nullptr;

namespace {

// ms between looks at a reader another read holds, for the list read ahead
constexpr int kEsperaLeitorMs = 15;

using Pesquisa = PedidoControlador::Pesquisa;

// Grouped, two-decimal format shared by the list totals on the first page and the order totals on
// the second.
const QString kFormatoTotal = QStringLiteral("#,##0.00");

// Refuses what the local database cannot hold: every code and filter typed
// here goes into a look-up as soon as it changes.
class TextoGravavel : public QValidator {
public:
    using QValidator::QValidator;
    // The whole text is passed with no field name and the largest int as the limit, so length is
    // not judged here (setMaxLength does that). Any refusal text makes the edit reject the
    // keystroke or paste, and the field keeps its previous text.
    State validate(QString &texto, int &) const override
    {
        return pedido::TextoRecusado(QString(), texto, std::numeric_limits<int>::max()).isEmpty() ? Acceptable
                                                                                                  : Invalid;
    }
};

// A maximo of zero or less leaves QLineEdit's default length. Every edit made here gets its own
// validator, parented to the edit so that it is deleted with it.
QLineEdit *novaEdicao(const QString &nome, QWidget *pai, int maximo = 0)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(nome);
    if (maximo > 0)
        e->setMaxLength(maximo);
    e->setValidator(new TextoGravavel(e));
    return e;
}

// Grey, out of the tab order and deaf to keys: only the program writes them.
QLineEdit *novoTotal(const QString &nome, QWidget *pai)
{
    QLineEdit *e = novaEdicao(nome, pai);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(Qt::AlignRight);
    e->setStyleSheet(QStringLiteral("background: #d4d0c8"));
    // Wide enough for a seven-digit grouped amount with two decimals, plus 12 px of padding,
    // measured in the edit's own font.
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("9.999.999,99")) + 12);
    return e;
}

QPushButton *novoBotao(const QString &nome, const QString &texto, QWidget *pai)
{
    auto *b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    return b;
}

TPesquisa *novaPesquisa(const QString &nome, QWidget *pai)
{
    auto *p = new TPesquisa(pai);
    p->setObjectName(nome);
    p->setText(QStringLiteral("..."));
    p->setFocusPolicy(Qt::NoFocus);
    return p;
}

// Writes only on a real difference, so an unchanged value emits no textChanged and leaves the
// cursor where it was.
void poe(QLineEdit *e, const QString &t)
{
    if (e->text() != t)
        e->setText(t);
}

// An invalid date, which is how a blank date comes back from the controller, leaves the edit's
// current date untouched.
void poe(QDateEdit *d, const QDate &v)
{
    if (v.isValid() && d->date() != v)
        d->setDate(v);
}

// A code edit with its search button and its disabled description.
QWidget *linhaCodigo(QLineEdit *codigo, TPesquisa *pq, QLineEdit *descricao, QWidget *pai)
{
    // pq and descricao may be null. The description takes the remaining width (stretch 1), and the
    // code edit is capped at 90 px.
    auto *w = new QWidget(pai);
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2); // F4 finds the button only right beside the edit
    codigo->setMaximumWidth(90);
    l->addWidget(codigo);
    if (pq)
        l->addWidget(pq);
    if (descricao) {
        descricao->setEnabled(false);
        l->addWidget(descricao, 1);
    }
    return w;
}

// A read of a statement started ahead on the reader connection; none when
// it cannot be (whoever asks for it later reads it and reports).
std::shared_ptr<TLeituraAdiantada> IniciaLeituraDe(const QString &sql, const QString &pedido = {})
{
    // No data module, no database or no connection gives a null read, and so does an exception
    // from binding or starting the read.
    if (!DMRepres || !DMRepres->XRDtRepres || !DMRepres->XRDtRepres->Connected())
        return nullptr;
    TXRQuery q;
    q.SetDatabase(DMRepres->XRDtRepres);
    q.SQL().SetText(sql);
    try {
        // PEDIDO is bound only when a number is given, so the list statement runs with no
        // parameter.
        if (!pedido.isEmpty())
            q.ParamByName(QStringLiteral("PEDIDO"))->SetAsString(pedido);
        return q.IniciaLeitura();
    } catch (const std::exception &) {
        return nullptr;
    }
}

// The list as the window opens with it, read while the window is built:
// the first "Consultar" mostly asks for just that.
std::shared_ptr<TLeituraAdiantada> IniciaListaAbertura() { return IniciaLeituraDe(SqlListaPedidosAbertura()); }

} // namespace

// A window built directly starts the opening list's read before its widgets exist, so the read
// overlaps the rest of construction. A reserve starts none here; it reads its list ahead after
// ConcluiConstrucao.
TfmPedido::TfmPedido(QWidget *dono)
    : TfmTelaSimples(dono)
    , m_listaAdiantada(ConstruindoReserva() ? nullptr : IniciaListaAbertura())
    , m_c(std::make_unique<PedidoControlador>(DMRepres))
    , m_itens(std::make_unique<ItensPedido>(*m_c, *DMRepres))
{
    setObjectName(QStringLiteral("fmPedido"));
    SetAbreMaximizada(true);
    setWindowTitle(QStringLiteral("Cadastro de Pedidos"));
    PnBotoes->hide(); // this window has its own button panels

    PControlCliente = new QTabWidget(Corpo());
    PControlCliente->setObjectName(QStringLiteral("PControlCliente"));
    // The layout from the base form is reused if there is one; otherwise a vertical layout is made
    // so the tab widget fills the body.
    if (!Corpo()->layout())
        new QVBoxLayout(Corpo());
    Corpo()->layout()->addWidget(PControlCliente);
    CriaAcesso();
    // Made before the edit page, but inert until then: its handlers test m_construida, which only
    // ConcluiConstrucao sets.
    AdiantaDigitadas();
    // built ahead, the rest comes in turns of its own: the program answers
    // between them
    if (ConstruindoReserva())
        return;
    CriaManutencao();
    ConcluiConstrucao();
}

// Called repeatedly for a reserve window; true means another turn is wanted. First call: builds
// the edit page and returns true. Second call: wires everything and returns false. Any later call
// returns false at once.
bool TfmPedido::ContinuaConstrucao()
{
    if (m_construida)
        return false;
    if (!TabManutencao) {
        CriaManutencao();
        return true;
    }
    ConcluiConstrucao();
    return false;
}

// Runs once both pages exist. Setting m_construida first makes ContinuaConstrucao stop and arms
// the row-change handlers set up in AdiantaDigitadas.
void TfmPedido::ConcluiConstrucao()
{
    m_construida = true;
    Conecta();
    ConectaItens();
    ConectaTeclas();

    // creation steps
    PControlCliente->setCurrentWidget(TabManutencao);
    // Both configuration values are read once per window and kept on the controller for the rules
    // that check the order against them.
    m_c->nVlrMinimo = m_c->BuscaConfigPedido();
    m_c->vQtdeMaxItem = m_c->BuscaQtdeMaxItem();
    // A reserve becomes fmPedido only when TomadaDaReserva hands it out, not while it waits
    // unused.
    if (!ConstruindoReserva())
        fmPedido = this;
    // No order is edited yet, so the item grid starts without the window's menu.
    MenuGradeItens(false);
    // Set here as well as in Conecta; AbreBusca and Mostra refresh the search statements later
    // from the controller's state.
    PqTab->BuscaSQL = m_c->SqlPesquisa(Pesquisa::Tab);
    // Queued to the next event-loop turn, so the check runs after the window can paint rather than
    // during construction.
    QTimer::singleShot(0, this, [this] { PerguntaLinhaCedo(); });
    // The controller reaches the window only through these callbacks: loading item rows, handing
    // over built lines, refreshing the totals and opening a modal search that returns the chosen
    // code.
    m_c->carregaItens = [this](DataSet &q) { CarregaItens(q); };
    m_c->carregaLinhas = [this](std::vector<Row> l) { m_itens->CarregaLinhas(std::move(l)); };
    m_c->aoCompletarLinhas = [this] { MostraTotais(); };
    m_c->abrePesquisa = [this](Pesquisa p) { return AbreBusca(p); };
    setWindowState(Qt::WindowMaximized);
    // built ahead, the window reads its list ahead too, after its own first
    // read above, which would wait on it: those rows serve the first
    // "Consultar" while nothing was committed since
    if (ConstruindoReserva())
        QTimer::singleShot(0, this, [this] {
            // Run from the event loop after this construction turn, so the reserve's own work does
            // not wait on the list read.
            AdiantaListaAbertura();
            PreparaLeituraEGravacao();
        });
}

// The statements an order opened from the list runs, and those its save
// runs whatever the order, prepared on this connection while the program
// is idle: the first order opened in a session paid for the first, 1.3 ms
// on a quiet machine, and its first save for the others, about 2 ms.
void TfmPedido::PreparaLeituraEGravacao()
{
    // Null without a data module; the checks below then return before anything is prepared.
    TXRDatabase *db = DMRepres ? DMRepres->XRDtRepres : nullptr;
    // A write on a worker holds the connection's transaction; on a server a
    // call may wait on the network, which an idle turn must never do.
    if (!db || !db->Connected() || db->EmUso() || db->NoServidor())
        return;
    try {
        // the saved order shown again reads the next number's setting
        for (const QString &sql : {SqlPedido(), SqlItensPedido(), SqlNumeroConfig()}) {
            TXRQuery q;
            q.SetDatabase(db);
            q.SQL().SetText(sql);
            q.PreparaAntes();
        }
        // Any exception from these preparations is dropped; the statement is prepared again, with
        // its error reported, when it actually runs.
        GravacaoPedido::PreparaAntes(*DMRepres);
    } catch (const std::exception &) {
        // prepared when it runs, and reported there
    }
}

// Nothing is started when a read is already held, while a list query runs, or once the user has
// listed, since their filters may then differ from the opening list.
void TfmPedido::AdiantaListaAbertura()
{
    if (m_listaAdiantada || m_consultando || m_listaConsultada)
        return;
    // Null when no connection exists or the reader could not be started.
    m_listaAdiantada = IniciaListaAbertura();
    // The login's warm-up read may hold the reader still: tried again once
    // it is back, or the first list is read on this thread instead
    if (!m_listaAdiantada && DMRepres && DMRepres->XRDtRepres->Connected() && !DMRepres->XRDtRepres->LeitorLivre())
        QTimer::singleShot(kEsperaLeitorMs, this, [this] { AdiantaListaAbertura(); });
}

// The controller and its CDSItens outlive this body's start, so their row signals are cut first;
// the handlers from AdiantaDigitadas would otherwise reach into a window being torn down.
TfmPedido::~TfmPedido()
{
    m_c->CDSItens.disconnect(this);
    if (!XRDBGrid2)
        return; // built ahead and dropped before its grid was made
    // the grid's widgets outlive the order state while the children are deleted
    XRDBGrid2->OnKeyDown = nullptr;
    XRDBGrid2->OnEnter = nullptr;
    XRDBGrid2->OnExit = nullptr;
    XRDBGrid2->OnColExit = nullptr;
    XRDBGrid2->OnColEnter = nullptr;
    if (fmPedido == this)
        fmPedido = nullptr;
}

void TfmPedido::CriaAcesso()
{
    // Made without a parent; addTab reparents it into the tab widget.
    TabAcesso = new QWidget;
    TabAcesso->setObjectName(QStringLiteral("TabAcesso"));
    PControlCliente->addTab(TabAcesso, QStringLiteral("Acesso"));
    auto *v = new QVBoxLayout(TabAcesso);

    auto *filtros = new QGroupBox(TabAcesso);
    auto *g = new QGridLayout(filtros);
    // Maximum lengths: client 5, table 10, number 5, CNPJ 18 with punctuation.
    edtCodCli = novaEdicao(QStringLiteral("edtCodCli"), filtros, 5);
    edtDescCli = novaEdicao(QStringLiteral("edtDescCli"), filtros);
    edtCodTabela = novaEdicao(QStringLiteral("edtCodTabela"), filtros, 10);
    edtDescTabela = novaEdicao(QStringLiteral("edtDescTabela"), filtros);
    EdtNum = novaEdicao(QStringLiteral("EdtNum"), filtros, 5);
    edtCidade = novaEdicao(QStringLiteral("edtCidade"), filtros);
    EdtCnpj = novaEdicao(QStringLiteral("EdtCnpj"), filtros, 18);
    EdtCnpj->setToolTip(QStringLiteral("Favor informar somente os números"));
    EdtEmiIni = NovaDataDigitada(QStringLiteral("EdtEmiIni"), filtros);
    // The default emission range comes from listapedidos, so it matches the list read ahead at
    // opening.
    EdtEmiIni->setDate(listapedidos::kEmissaoDesde);
    EdtEmiFim = NovaDataDigitada(QStringLiteral("EdtEmiFim"), filtros);
    EdtEmiFim->setDate(listapedidos::kEmissaoAte);
    CBStatus = new QCheckBox(QStringLiteral("Não Transmitidos"), filtros);
    CBStatus->setObjectName(QStringLiteral("CBStatus"));
    CBStatus->setChecked(true);
    auto *ordem = new QGroupBox(filtros);
    ordem->setObjectName(QStringLiteral("RGOrdem"));
    auto *lo = new QHBoxLayout(ordem);
    RGOrdemDesc = new QRadioButton(QStringLiteral("Descrescente"), ordem);
    RGOrdemCresc = new QRadioButton(QStringLiteral("Crescente"), ordem);
    RGOrdemDesc->setChecked(true);
    lo->addWidget(RGOrdemDesc);
    lo->addWidget(RGOrdemCresc);
    BtnConsultar = novoBotao(QStringLiteral("BtnConsultar"), QStringLiteral("&Consultar"), filtros);
    btFechar = novoBotao(QStringLiteral("btFechar"), QStringLiteral("&Fechar"), filtros);
    edtDescCli->setEnabled(false);
    edtDescTabela->setEnabled(false);

    // Grid row counter. The r++ on the last widget of a row moves to the next row.
    int r = 0;
    g->addWidget(new QLabel(QStringLiteral("Cliente"), filtros), r, 0);
    PqCliente = novaPesquisa(QStringLiteral("PqCliente"), filtros);
    PqCliente->BuscaSQL = m_c->SqlPesquisa(Pesquisa::Cli);
    // Writing the code fires textChanged, and the handler in Conecta then looks up the
    // description.
    PqCliente->OnFechaPesquisa = [this](TPesquisa *p) {
        edtCodCli->setText(p->RetornoPesquisa(QStringLiteral("CLI_CODI")).toString());
    };
    PqTabela = novaPesquisa(QStringLiteral("PqTabela"), filtros);
    PqTabela->BuscaSQL = {QStringLiteral("SELECT TABP_REGIAO, TABP_DESCRICAO FROM TABPRECO")};
    PqTabela->OnFechaPesquisa = [this](TPesquisa *p) {
        edtCodTabela->setText(p->RetornoPesquisa(QStringLiteral("TABP_REGIAO")).toString());
    };
    // Both searches read the representative database, or have none without a data module.
    for (TPesquisa *p : {PqCliente, PqTabela})
        p->BaseDados = DMRepres ? DMRepres->XRDtRepres : nullptr;
    g->addWidget(linhaCodigo(edtCodCli, PqCliente, edtDescCli, filtros), r, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Pedido"), filtros), r, 4);
    g->addWidget(EdtNum, r++, 5);
    g->addWidget(new QLabel(QStringLiteral("Tabela"), filtros), r, 0);
    g->addWidget(linhaCodigo(edtCodTabela, PqTabela, edtDescTabela, filtros), r, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Cidade"), filtros), r, 4);
    g->addWidget(edtCidade, r++, 5);
    g->addWidget(new QLabel(QStringLiteral("Emissão"), filtros), r, 0);
    g->addWidget(EdtEmiIni, r, 1);
    g->addWidget(EdtEmiFim, r, 2);
    g->addWidget(CBStatus, r, 3);
    g->addWidget(new QLabel(QStringLiteral("CNPJ"), filtros), r, 4);
    g->addWidget(EdtCnpj, r++, 5);
    g->addWidget(ordem, r, 0, 1, 3);
    g->addWidget(BtnConsultar, r, 4);
    g->addWidget(btFechar, r, 5);
    v->addWidget(filtros);

    CriaConsulta();
    v->addWidget(DBGrid2, 1);
    v->addWidget(new QLabel(
        QStringLiteral("Para fechar o pedido selecionado, clique com o botão direito do mouse sobre ele."), TabAcesso));

    auto *tot = new QHBoxLayout;
    edtQtdeTotPed = novoTotal(QStringLiteral("edtQtdeTotPed"), TabAcesso);
    edtValorTotPed = novoTotal(QStringLiteral("edtValorTotPed"), TabAcesso);
    edtValorLiqPed = novoTotal(QStringLiteral("edtValorLiqPed"), TabAcesso);
    tot->addWidget(new QLabel(QStringLiteral("Qtde Peças Total"), TabAcesso));
    tot->addWidget(edtQtdeTotPed);
    tot->addWidget(new QLabel(QStringLiteral("Valor Total"), TabAcesso));
    tot->addWidget(edtValorTotPed);
    tot->addWidget(new QLabel(QStringLiteral("Valor Líquido"), TabAcesso));
    tot->addWidget(edtValorLiqPed);
    v->addLayout(tot);
}

void TfmPedido::CriaConsulta()
{
    // In-memory list with one field per column the list query returns, plus SEL for ticking rows.
    // BtnConsultarClick fills it by matching field names.
    CDSConsulta = new DataSet(this);
    CDSConsulta->setObjectName(QStringLiteral("CDSConsulta"));
    using T = FieldType;
    CDSConsulta->setFieldDefs({
        {QStringLiteral("SEL"), T::String, 1},          {QStringLiteral("NUMERO"), T::String, 5},
        {QStringLiteral("CODIGO_CLI"), T::String, 5},   {QStringLiteral("NOME"), T::String, 80},
        {QStringLiteral("EMISSAO"), T::Date},           {QStringLiteral("ENTREGA"), T::Date},
        {QStringLiteral("FATURAMENTO"), T::Date},       {QStringLiteral("COD_TABELA"), T::String, 5},
        {QStringLiteral("DESC_TABELA"), T::String, 30}, {QStringLiteral("LOTE"), T::Integer},
        {QStringLiteral("SINCRONIZACAO"), T::Date},     {QStringLiteral("STATUS"), T::String, 15},
        {QStringLiteral("QTDTOT"), T::Float},           {QStringLiteral("PDESC"), T::Float},
        {QStringLiteral("VLRLIQ"), T::Float},           {QStringLiteral("NOMECOMPLETO"), T::String, 90},
        {QStringLiteral("VLRTOT"), T::Float},
    });
    CDSConsulta->open();
    CDSConsulta->fieldByName(QStringLiteral("VLRLIQ"))->displayFormat = QStringLiteral("0.00");
    CDSConsulta->fieldByName(QStringLiteral("VLRTOT"))->displayFormat = QStringLiteral("0.00");

    DBGrid2 = new TXRDBGrid(TabAcesso);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->SetDataSet(CDSConsulta);
    DBGrid2->ClearColumns();
    // Tickable column stored as S or N. Whether a tick is allowed is decided by SEL's onValidate
    // in Conecta.
    TXRColumn *sel = DBGrid2->AddColumn(QStringLiteral("SEL"), QStringLiteral("Sel."));
    sel->CheckBox = true;
    sel->ValueChecked = QStringLiteral("S");
    sel->ValueUnChecked = QStringLiteral("N");
    // A width of 0 means "not set"; the loop below then uses the header's default size.
    const struct {
        const char *campo, *titulo;
        int largura;
    } colunas[] = {
        {"NUMERO", "Pedido", 48},       {"NOMECOMPLETO", "Código e Razão Social/Nome do Cliente", 370},
        {"EMISSAO", "Emissão", 71},     {"QTDTOT", "Qtd. Peças", 68},
        {"VLRTOT", "Valor Pedido", 85}, {"VLRLIQ", "Valor Líquido", 0},
        {"STATUS", "Situação", 0},      {"SINCRONIZACAO", "Sincronização", 86},
        {"LOTE", "Lote", 54},
    };
    for (const auto &c : colunas) {
        TXRColumn *col = DBGrid2->AddColumn(QString::fromUtf8(c.campo), QString::fromUtf8(c.titulo));
        col->Width = c.largura;
        col->ReadOnly = true;
    }
    DBGrid2->LayoutChanged();
    // the widths above fit a narrower font: no title is clipped and a date
    // column shows a whole date
    QHeaderView *titulos = DBGrid2->horizontalHeader();
    const int data = DBGrid2->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 8;
    for (int i = 0; i < DBGrid2->ColumnCount(); ++i) {
        TXRColumn *col = DBGrid2->Column(i);
        // The tick column keeps the width the grid gave it.
        if (col->CheckBox)
            continue;
        // Example: a width of 0 with a default of 100 and a title hint of 120 becomes 120; a width
        // of 48 with a hint of 60 becomes 60. A set width is never reduced.
        int largura = std::max(col->Width > 0 ? col->Width : titulos->defaultSectionSize(), titulos->sectionSizeHint(i));
        // The date columns must also fit a whole dd/mm/yyyy sample plus 8 px.
        if (col->FieldName == QLatin1String("EMISSAO") || col->FieldName == QLatin1String("SINCRONIZACAO"))
            largura = std::max(largura, data);
        col->Width = largura;
    }
    DBGrid2->LayoutChanged();

    PMConsulta = new QMenu(DBGrid2);
    PMConsulta->setObjectName(QStringLiteral("PMConsulta"));
    FechamentodePedido1 = PMConsulta->addAction(QStringLiteral("Fechar o Pedido"));
    FechamentodePedido1->setObjectName(QStringLiteral("FechamentodePedido1"));
    FecharTodososPedidos1 = PMConsulta->addAction(QStringLiteral("Fechar Todos os Pedidos"));
    FecharTodososPedidos1->setObjectName(QStringLiteral("FecharTodososPedidos1"));
    // the grid adds its own entries after the window's, filtering among them
    DBGrid2->PopupMenu = PMConsulta;
    DBGrid2->Filtrar = true;
}

QWidget *TfmPedido::CriaCabecalho()
{
    // Made as a child of TabManutencao, and it is the widget that ModoConsulta enables and
    // disables as a whole.
    PnPedidos = new QWidget(TabManutencao);
    PnPedidos->setObjectName(QStringLiteral("PnPedidos"));
    // two columns of fields: the lines the header does not take go to the item grid
    auto *f = new QGridLayout(PnPedidos);
    f->setContentsMargins(0, 0, 0, 0);
    f->setVerticalSpacing(3);
    const auto rotulo = [this](const QString &t) { return new QLabel(t, PnPedidos); };
    // Label at column c and widget at c+1, spanning colunas columns. Two field columns sit at c =
    // 0 and c = 2.
    const auto linha = [&](int r, int c, const QString &t, QWidget *w, int colunas = 1) {
        f->addWidget(rotulo(t), r, c);
        f->addWidget(w, r, c + 1, 1, colunas);
    };

    EdtNumero = novaEdicao(QStringLiteral("EdtNumero"), PnPedidos, 5);
    // Grey like the totals, but still editable: btnNovoClick enables it and btnAltera disables it.
    EdtNumero->setStyleSheet(QStringLiteral("background: #d4d0c8"));
    CBFechado = new QCheckBox(QStringLiteral("Pedido Fechado"), PnPedidos);
    CBFechado->setObjectName(QStringLiteral("CBFechado"));
    // Not reached with Tab; closing is only by click, and the clicked signal in Conecta starts it.
    CBFechado->setFocusPolicy(Qt::ClickFocus);
    auto *num = new QWidget(PnPedidos);
    auto *ln = new QHBoxLayout(num);
    ln->setContentsMargins(0, 0, 0, 0);
    ln->addWidget(EdtNumero);
    ln->addWidget(CBFechado);
    linha(0, 0, QStringLiteral("Número"), num);

    edtCodCliente = novaEdicao(QStringLiteral("edtCodCliente"), PnPedidos, 5);
    edtDescCliente = novaEdicao(QStringLiteral("edtDescCliente"), PnPedidos);
    PqCli = novaPesquisa(QStringLiteral("PqCli"), PnPedidos);
    linha(1, 0, QStringLiteral("Cliente"), linhaCodigo(edtCodCliente, PqCli, edtDescCliente, PnPedidos), 3);
    edtCodTab = novaEdicao(QStringLiteral("edtCodTab"), PnPedidos, 10);
    edtDescTab = novaEdicao(QStringLiteral("edtDescTab"), PnPedidos);
    PqTab = novaPesquisa(QStringLiteral("PqTab"), PnPedidos);
    linha(2, 0, QStringLiteral("Tabela"), linhaCodigo(edtCodTab, PqTab, edtDescTab, PnPedidos));
    dtDt_Emi = NovaDataDigitada(QStringLiteral("dtDt_Emi"), PnPedidos);
    linha(0, 2, QStringLiteral("Data Emissão"), dtDt_Emi);
    edtVen_Fatura = NovaDataDigitada(QStringLiteral("edtVen_Fatura"), PnPedidos);
    linha(2, 2, QStringLiteral("Data Fatura"), edtVen_Fatura);
    EdtEntrega = NovaDataDigitada(QStringLiteral("EdtEntrega"), PnPedidos);
    linha(3, 2, QStringLiteral("Data Entrega"), EdtEntrega);
    CbCif = new QComboBox(PnPedidos);
    CbCif->setObjectName(QStringLiteral("CbCif"));
    CbCif->addItems({QStringLiteral("CIF"), QStringLiteral("FOB")});
    linha(4, 2, QStringLiteral("Modalidade"), CbCif);
    edtCodPrazo = novaEdicao(QStringLiteral("edtCodPrazo"), PnPedidos, 4);
    edtDescPrazo = novaEdicao(QStringLiteral("edtDescPrazo"), PnPedidos);
    PqPrazo = novaPesquisa(QStringLiteral("PqPrazo"), PnPedidos);
    linha(3, 0, QStringLiteral("Período Entrega"), linhaCodigo(edtCodPrazo, PqPrazo, edtDescPrazo, PnPedidos));
    edtCodCond = novaEdicao(QStringLiteral("edtCodCond"), PnPedidos, 10);
    edtDescCond = novaEdicao(QStringLiteral("edtDescCond"), PnPedidos);
    PqCondicao = novaPesquisa(QStringLiteral("PqCondicao"), PnPedidos);
    linha(4, 0, QStringLiteral("Condição de Pagamento"), linhaCodigo(edtCodCond, PqCondicao, edtDescCond, PnPedidos));

    auto *desc = new QWidget(PnPedidos);
    auto *ld = new QHBoxLayout(desc);
    ld->setContentsMargins(0, 0, 0, 0);
    // The first four take the typed discounts. EdtDesc is disabled and only shows the unified
    // discount that Mostra writes.
    QLineEdit **campos[] = {&edtDesc1, &edtDesc2, &edtDesc3, &edtDesc4, &EdtDesc};
    const char *nomes[] = {"edtDesc1", "edtDesc2", "edtDesc3", "edtDesc4", "EdtDesc"};
    for (int i = 0; i < 5; ++i) {
        *campos[i] = novaEdicao(QString::fromLatin1(nomes[i]), desc);
        (*campos[i])->setAlignment(Qt::AlignRight);
        ld->addWidget(*campos[i]);
    }
    EdtDesc->setEnabled(false);
    linha(5, 0, QStringLiteral("Desconto"), desc, 3);
    EdtObs = new QPlainTextEdit(PnPedidos);
    EdtObs->setObjectName(QStringLiteral("EdtObs"));
    EdtObs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    EdtObs->setTabChangesFocus(true);
    EdtObs->setFixedHeight(EdtObs->fontMetrics().lineSpacing() * 3 + 12); // the item grid gets the height
    // no more than the column holds: what goes past it is cut from what was
    // just typed or pasted, before the cursor
    connect(EdtObs, &QPlainTextEdit::textChanged, this, [this] {
        // characterCount includes the document's closing separator, hence the minus one. Example
        // with a limit of 200: 203 characters give an excess of 3, so the 3 characters before the
        // cursor are removed.
        const int excesso = EdtObs->document()->characterCount() - 1 - pedido::kMaxObservacao;
        if (excesso <= 0)
            return;
        QTextCursor cur = EdtObs->textCursor();
        const int fim = cur.position();
        cur.setPosition(std::max(0, fim - excesso));
        cur.setPosition(fim, QTextCursor::KeepAnchor);
        // When fewer characters than the excess stand before the cursor, for example a paste at
        // the very start, everything past the limit is cut from the end instead.
        if (cur.selectedText().size() < excesso) {
            cur.setPosition(pedido::kMaxObservacao);
            cur.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        }
        // The removal fires textChanged again, and that call finds no excess.
        cur.removeSelectedText();
    });
    linha(6, 0, QStringLiteral("Observação"), EdtObs, 3);
    f->setColumnStretch(1, 1);
    return PnPedidos;
}

void TfmPedido::CriaManutencao()
{
    // Added as the second tab; the PControlCliente->currentChanged handlers compare against it by
    // pointer.
    TabManutencao = new QWidget;
    TabManutencao->setObjectName(QStringLiteral("TabManutencao"));
    PControlCliente->addTab(TabManutencao, QStringLiteral("Manutenção"));
    auto *v = new QVBoxLayout(TabManutencao);
    // tight margins: every pixel saved is item lines on a laptop's screen
    v->setContentsMargins(6, 6, 6, 4);
    v->setSpacing(4);

    auto *topo = new QHBoxLayout;
    topo->addWidget(CriaCabecalho(), 1);
    auto *direita = new QTabWidget(TabManutencao);
    direita->setObjectName(QStringLiteral("PageControl1"));
    auto *info = new QWidget;
    auto *fi = new QGridLayout(info);
    const struct {
        QLineEdit **e;
        const char *nome, *rotulo;
    } infos[] = {
        {&edtSincStatus, "edtSincStatus", "Situação do Pedido"},
        {&edtSincLote, "edtSincLote", "Lote"},
        {&edtSincData, "edtSincData", "Sincronização"},
        {&edtinfCliEndereco, "edtinfCliEndereco", "Endereço"},
        {&edtInfCliNumero, "edtInfCliNumero", "Número"},
        {&edtInfCliBairro, "edtInfCliBairro", "Bairro"},
        {&edtInfCliCEP, "edtInfCliCEP", "CEP"},
        {&edtInfCliCidade, "edtInfCliCidade", "Cidade"},
        {&edtInfCliCNPJ, "edtInfCliCNPJ", "CNPJ"},
        {&edtInfCliInscEstadual, "edtInfCliInscEstadual", "Insc. Est."},
        {&edtInfCliSituacao, "edtInfCliSituacao", "Situação"},
    };
    // Two fields per grid row. Example: n = 3 (edtinfCliEndereco) goes to row 1, label in column 2
    // and edit in column 3.
    int n = 0;
    for (const auto &i : infos) {
        *i.e = novaEdicao(QString::fromLatin1(i.nome), info);
        (*i.e)->setEnabled(false);
        // two to a line, like the header beside it
        fi->addWidget(new QLabel(QString::fromUtf8(i.rotulo), info), n / 2, (n % 2) * 2);
        fi->addWidget(*i.e, n / 2, (n % 2) * 2 + 1);
        ++n;
    }
    fi->setVerticalSpacing(3);
    direita->addTab(info, QStringLiteral("Informações"));
    CriaResumo(direita);
    topo->addWidget(direita, 1);
    v->addLayout(topo);

    CriaItens(v);
    // The static_cast takes pnTotaisPed's layout, made in CriaItens, to be horizontal.
    auto *lt = static_cast<QHBoxLayout *>(pnTotaisPed->layout());
    const struct {
        QLineEdit **e;
        const char *nome, *rotulo;
    } totais[] = {
        {&EdtTotQtde, "EdtTotQtde", "Quantidade"},
        {&EdtVAlBruto, "EdtVAlBruto", "Valor Bruto"},
        {&EdtTotDesc, "EdtTotDesc", "Valor Desconto"},
        {&EdtTotVal, "EdtTotVal", "Valor Líquido"},
    };
    for (const auto &t : totais) {
        *t.e = novoTotal(QString::fromLatin1(t.nome), pnTotaisPed);
        lt->addWidget(new QLabel(QString::fromUtf8(t.rotulo), pnTotaisPed));
        lt->addWidget(*t.e);
    }
    v->addWidget(pnTotaisPed);

    pnConf = new QWidget(TabManutencao);
    pnConf->setObjectName(QStringLiteral("pnConf"));
    auto *lc = new QHBoxLayout(pnConf);
    lc->setContentsMargins(0, 0, 0, 0);
    BtnConfirmar = novoBotao(QStringLiteral("BtnConfirmar"), QStringLiteral("Confirmar"), pnConf);
    BtnDesistir = novoBotao(QStringLiteral("BtnDesistir"), QStringLiteral("Desistir"), pnConf);
    lc->addWidget(BtnConfirmar);
    lc->addWidget(BtnDesistir);
    lc->addWidget(new QLabel(QStringLiteral("F3 - Abrir grade para inclusão de itens."), pnConf));
    lc->addStretch();
    v->addWidget(pnConf);

    PnManBotoes = new QWidget(TabManutencao);
    PnManBotoes->setObjectName(QStringLiteral("PnManBotoes"));
    auto *lb = new QHBoxLayout(PnManBotoes);
    lb->setContentsMargins(0, 0, 0, 0);
    btnNovo = novoBotao(QStringLiteral("btnNovo"), QStringLiteral("&Incluir"), PnManBotoes);
    btnAltera = novoBotao(QStringLiteral("btnAltera"), QStringLiteral("&Alterar"), PnManBotoes);
    btnCopia = novoBotao(QStringLiteral("btnCopia"), QStringLiteral("&Duplicar"), PnManBotoes);
    btnExclui = novoBotao(QStringLiteral("btnExclui"), QStringLiteral("&Excluir"), PnManBotoes);
    btnImprime = novoBotao(QStringLiteral("btnImprime"), QStringLiteral("&Imprimir"), PnManBotoes);
    btn_Fechar = novoBotao(QStringLiteral("btn_Fechar"), QStringLiteral("&Fechar"), PnManBotoes);
    for (QPushButton *b : {btnNovo, btnAltera, btnCopia, btnExclui, btnImprime, btn_Fechar})
        lb->addWidget(b);
    lb->addStretch();
    v->addWidget(PnManBotoes);
}

void TfmPedido::ConectaTeclas()
{
    // After the observation come the order's lines, where the next code is
    // typed; the pages beside the header come last, after the buttons.
    QWidget *ordem[] = {EdtObs,     XRDBGrid2, btnExcluiItem, btnGradeGeral, BtnConfirmar, BtnDesistir, btnNovo,
                        btnAltera,  btnCopia,  btnExclui,     btnImprime,    btn_Fechar};
    // Each pair links one widget to the next, so Tab runs through the array in order.
    for (size_t i = 1; i < std::size(ordem); ++i)
        setTabOrder(ordem[i - 1], ordem[i]);
    // Found by object name; if it is missing, the header pages simply keep their default place in
    // the tab order.
    if (auto *paginas = TabManutencao->findChild<QTabWidget *>(QStringLiteral("PageControl1")))
        setTabOrder(btn_Fechar, paginas);

    // Ctrl+PageDown and Ctrl+PageUp turn the pages the focus is on: those
    // beside the header from their tabs, the window's own from anywhere else.
    const auto vira = [this](int passo) {
        QTabWidget *paginas = PControlCliente;
        // Walks up from the focused widget to the nearest tab widget inside this window, and uses
        // PControlCliente when none is found.
        for (QWidget *w = QApplication::focusWidget(); w && w != this; w = w->parentWidget())
            if (auto *t = qobject_cast<QTabWidget *>(w)) {
                paginas = t;
                break;
            }
        const int n = paginas->count();
        if (n > 1)
            paginas->setCurrentIndex((paginas->currentIndex() + passo + n) % n);
    };
    for (const auto &[tecla, passo] : {std::pair{Qt::Key_PageDown, 1}, std::pair{Qt::Key_PageUp, -1}}) {
        auto *atalho = new QShortcut(QKeySequence(Qt::CTRL | tecla), this);
        // Active only while the focus is inside this window.
        atalho->setContext(Qt::WidgetWithChildrenShortcut);
        connect(atalho, &QShortcut::activated, this, [vira, passo = passo] { vira(passo); });
    }

    // "&Incluir" stands on the order's page: from the list Alt+I reaches it
    // too. Off on the order's page, where the button answers for itself.
    auto *incluir = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_I), PControlCliente);
    incluir->setContext(Qt::WidgetWithChildrenShortcut);
    // Enabled only while the list page is current; the currentChanged connection below keeps this
    // in step.
    incluir->setEnabled(PControlCliente->currentWidget() == TabAcesso);
    connect(PControlCliente, &QTabWidget::currentChanged, incluir,
            [this, incluir] { incluir->setEnabled(PControlCliente->currentWidget() == TabAcesso); });
    connect(incluir, &QShortcut::activated, this, [this] {
        // Does nothing while an order is already being edited, or when Incluir is disabled.
        if (EmEdicao() || !btnNovo->isEnabled())
            return;
        PControlCliente->setCurrentWidget(TabManutencao);
        btnNovo->click();
        if (!EmEdicao()) // refused, with its message: back to the list
            PControlCliente->setCurrentWidget(TabAcesso);
    });
}

void TfmPedido::Conecta()
{
    // Each lambda forwards to a member, so the wiring stays in one place and the handlers can also
    // be called directly.
    connect(btnNovo, &QPushButton::clicked, this, [this] { btnNovoClick(); });
    connect(btnAltera, &QPushButton::clicked, this, [this] { btnAlteraClick(); });
    connect(BtnDesistir, &QPushButton::clicked, this, [this] { BtnDesistirClick(); });
    connect(BtnConsultar, &QPushButton::clicked, this, [this] { BtnConsultarClick(); });
    connect(btFechar, &QPushButton::clicked, this, [this] { BtnFecharClick(); });
    connect(btn_Fechar, &QPushButton::clicked, this, [this] { BtnFecharClick(); });
    DBGrid2->OnDblClick = [this](TXRDBGrid *) { DBGrid2DblClick(); };
    connect(BtnConfirmar, &QPushButton::clicked, this, [this] { BtnConfirmarClick(); });
    connect(btnExclui, &QPushButton::clicked, this, [this] { btnExcluiClick(); });
    connect(btnCopia, &QPushButton::clicked, this, [this] { btnCopiaClick(); });
    connect(btnImprime, &QPushButton::clicked, this, [this] { btnImprimeClick(); });
    // clicked, not toggled: ticking the box from code runs no close
    connect(CBFechado, &QCheckBox::clicked, this, [this](bool marcado) { CBFechadoClick(marcado); });
    connect(FechamentodePedido1, &QAction::triggered, this, [this] { FechamentodePedido1Click(); });
    connect(FecharTodososPedidos1, &QAction::triggered, this, [this] { FecharTodososPedidos1Click(); });

    // the page stays on the order while it is being edited
    connect(PControlCliente, &QTabWidget::currentChanged, this, [this](int i) {
        if (EmEdicao() && PControlCliente->widget(i) != TabManutencao)
            PControlCliente->setCurrentWidget(TabManutencao);
        else if (m_listaVelha && PControlCliente->widget(i) == TabAcesso)
            BtnConsultarClick();
    });

    CDSConsulta->afterScroll = [this](DataSet &) { CDSConsultaAfterScroll(); };
    // Ticking SEL on a row whose status is not ABERTO (case ignored) throws EAbort, which the
    // dataset takes as a refused edit. The queued cancel then leaves edit state once the throw has
    // unwound.
    CDSConsulta->fieldByName(QStringLiteral("SEL"))->onValidate = [this](Field &f) {
        if (f.asString() == QLatin1String("S") &&
            CDSConsulta->fieldByName(QStringLiteral("STATUS"))->asString().toUpper() != QLatin1String("ABERTO")) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (CDSConsulta->state() == DataSet::State::Edit)
                        CDSConsulta->cancel();
                },
                Qt::QueuedConnection);
            throw EAbort();
        }
    };

    // One description look-up per keystroke. A blank code clears the description without a query.
    connect(edtCodCli, &QLineEdit::textChanged, this, [this](const QString &t) {
        edtDescCli->setText(
            t.trimmed().isEmpty() ? QString()
                                  : BuscaValorCampo(QStringLiteral("CLI_NOME"), QStringLiteral("CLIENTE"),
                                                    QStringLiteral("CLI_CODI"), t.trimmed())
                                        .toString());
    });
    connect(edtCodTabela, &QLineEdit::textChanged, this, [this](const QString &t) {
        edtDescTabela->setText(
            t.trimmed().isEmpty() ? QString()
                                  : BuscaValorCampo(QStringLiteral("TABP_DESCRICAO"), QStringLiteral("TABPRECO"),
                                                    QStringLiteral("TABP_REGIAO"), t.trimmed())
                                        .toString());
    });
    // textEdited fires only on user input, so the setText here does not call this handler again.
    connect(edtCidade, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (t != t.toUpper())
            edtCidade->setText(t.toUpper());
    });

    // the change handlers of the header codes
    const std::pair<QLineEdit *, void (PedidoControlador::*)()> mudancas[] = {
        {edtCodCliente, &PedidoControlador::edtCodClienteChange},
        {edtCodTab, &PedidoControlador::edtCodTabChange},
        {edtCodCond, &PedidoControlador::edtCodCondChange},
        {edtCodPrazo, &PedidoControlador::edtCodPrazoChange},
    };
    // Each header code rule runs on the controller's state: the widgets are read in, the rule
    // runs, and the result is shown. It is skipped while m_mostrando is set, which covers the
    // writes that Mostra and SaiCampo make.
    for (const auto &[edit, regra] : mudancas) {
        connect(edit, &QLineEdit::textChanged, this, [this, regra = regra] {
            if (m_mostrando)
                return;
            Le();
            ((*m_c).*regra)();
            Mostra();
        });
    }

    // These fields report focus in and out to eventFilter, which runs their exit rules through
    // SaiCampo.
    for (QWidget *w : std::initializer_list<QWidget *>{EdtNumero, edtCodCliente, edtCodTab, edtCodCond, edtCodPrazo,
                                                       dtDt_Emi, edtVen_Fatura, EdtEntrega, edtDesc1, edtDesc2,
                                                       edtDesc3, edtDesc4})
        w->installEventFilter(this);
    // Without a window manager (and with some) a click into another field of an
    // inactive window moves the focus without a focus-out on the old field.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *agora) {
        // Acts only when an exit was recorded and the focus has landed on another widget in this
        // window.
        if (!m_saidaPendente || !agora || agora == m_saidaPendente || agora->window() != window())
            return;
        QObject *campo = m_saidaPendente;
        // Cleared before SaiCampo runs, so a rule's message box cannot make the same exit run
        // twice.
        m_saidaPendente = nullptr;
        if (!m_mostrando && EmEdicao())
            SaiCampo(campo);
    });

    // The four header searches. AbreBusca opens them from a rule, and FechaBusca takes their
    // result.
    const std::pair<TPesquisa *, Pesquisa> buscas[] = {
        {PqCli, Pesquisa::Cli}, {PqTab, Pesquisa::Tab}, {PqCondicao, Pesquisa::Condicao}, {PqPrazo, Pesquisa::Prazo}};
    for (const auto &[pq, tipo] : buscas) {
        pq->BaseDados = DMRepres ? DMRepres->XRDtRepres : nullptr;
        pq->BuscaSQL = m_c->SqlPesquisa(tipo);
        pq->OnFechaPesquisa = [this, tipo = tipo](TPesquisa *p) { FechaBusca(tipo, p); };
    }
}

void TfmPedido::AdiantaDigitadas()
{
    // a pause between two lines is longer; the reads take a few ms
    constexpr int kPausaMs = 200, kDeNovoMs = 50;
    m_adiantaDigitadas = new QTimer(this);
    m_adiantaDigitadas->setSingleShot(true);
    connect(m_adiantaDigitadas, &QTimer::timeout, this, [this] {
        // Ignored until construction is complete and while no order is edited.
        if (!m_construida || !EmEdicao())
            return;
        // a dialog over the window may be a save's: the reads wait for it
        if (QApplication::activeModalWidget() || m_c->AdiantaDigitadas(edtCodTab->text()))
            m_adiantaDigitadas->start(kDeNovoMs);
    });
    const auto mudou = [this] {
        if (!m_construida || !EmEdicao())
            return;
        // Every row change or reset tells the controller, and the reads start only once the
        // changes pause.
        m_c->LinhasMudaram();
        m_adiantaDigitadas->start(kPausaMs);
    };
    connect(&m_c->CDSItens, &DataSet::rowChanged, this, mudou);
    connect(&m_c->CDSItens, &DataSet::rowsReset, this, mudou);
}

// Edit mode is exactly the state that ModoConsulta(false) leaves: header enabled and confirm panel
// visible.
bool TfmPedido::EmEdicao() const { return PnPedidos->isEnabled() && !pnConf->isHidden(); }

void TfmPedido::FormShow()
{
    m_c->LeConfigPedido();
    ColunasItens();
    // A saved order of 1 means ascending; any other value, or no data module, means descending.
    // FormClose writes the choice back.
    const int ordem = DMRepres ? DMRepres->sIdOrdemPedidos.toInt() : 0;
    (ordem == 1 ? RGOrdemCresc : RGOrdemDesc)->setChecked(true);
    dtDt_Emi->setDate(QDate::currentDate());
    // Starts in browse mode with nothing loaded, so change and delete stay off until an order is
    // picked.
    ModoConsulta(true);
    btnAltera->setEnabled(false);
    btnExclui->setEnabled(false);
    btnNovo->setFocus();
}

void TfmPedido::FormClose(TCloseAction &action)
{
    // Closing is refused while a list query runs, because the loop that keeps the window painting
    // can deliver a close request.
    if (m_consultando) {
        action = TCloseAction::None;
        return;
    }
    if (EmEdicao()) {
        dialogs().messageBox(QStringLiteral("Cancele a edição do Pedido antes de sair"), windowTitle(), MsgButtons::Ok,
                             MsgIcon::Information);
        action = TCloseAction::None;
        return;
    }
    if (DMRepres)
        DMRepres->sIdOrdemPedidos = QString::number(RGOrdemCresc->isChecked() ? 1 : 0);
    TfmTelaSimples::FormClose(action);
}

// True means browsing: header, totals and grid menu locked, and the main buttons shown in place of
// Confirmar/Desistir.
void TfmPedido::ModoConsulta(bool Value)
{
    PnPedidos->setEnabled(!Value);
    XRDBGrid2->SetReadOnly(Value);
    pnConf->setVisible(!Value);
    PnManBotoes->setVisible(Value);
    pnTotaisPed->setEnabled(!Value);
    LiberaMenuGrade(!Value);
}

void TfmPedido::LimpaTela(bool mostra)
{
    // Clears the controller's order and the chart. Callers pass false when a Mostra follows
    // anyway.
    m_c->LimpaTela();
    AtualizaGrafico();
    if (mostra)
        Mostra();
    CBFechado->setChecked(false);
    CBFechado->setEnabled(true);
    // The focus goes back to Incluir only when it can take it.
    if (btnNovo->isVisible() && btnNovo->isEnabled())
        btnNovo->setFocus();
}

// "Grade Itens" heads the item grid's menu only while an order is edited;
// the grid's own entries are there either way.
void TfmPedido::MenuGradeItens(bool edicao) { XRDBGrid2->PopupMenu = edicao ? PMGrade : nullptr; }

void TfmPedido::btnNovoClick()
{
    // The controller may refuse a new order (with its own message); the window then stays in
    // browse mode.
    if (!m_c->Incluir())
        return;
    ModoConsulta(false);
    LimpaTela();
    // Set after LimpaTela so the clear does not blank it, and shown at once by Mostra.
    m_c->emissao = QDate::currentDate();
    Mostra();
    EdtNumero->setEnabled(true);
    EdtNumero->setFocus();
    MenuGradeItens(true);
}

void TfmPedido::btnAlteraClick()
{
    // edited from the stored lines, not from what the save showed of them
    TomaGravadas();
    ModoConsulta(false);
    EdtNumero->setEnabled(false);
    MenuGradeItens(true);
    // Recomputes the item totals now that the grid can be edited.
    MontaTotalItem();
}

void TfmPedido::BtnDesistirClick()
{
    if (dialogs().messageBox(QStringLiteral("Deseja realmente cancelar o pedido?"), windowTitle(), MsgButtons::YesNo,
                             MsgIcon::Question, 2) != MsgResult::Yes)
        return;
    LimpaTela();
    btnAltera->setEnabled(false);
    EdtNumero->setEnabled(true);
    ModoConsulta(true);
    MenuGradeItens(false);
}

// Whether any product has a line, asked once the window shows, not while
// the list the user waits for is being read. An existence check: it stops
// at the first such product, where reading them all took 8-28 ms of this
// thread with 20,000 products.
void TfmPedido::PerguntaLinhaCedo()
{
    // Skipped while a list is being read, or once the controller already holds the answer;
    // BtnConsultarClick asks again afterwards if needed.
    if (m_consultando || m_c->FbLinha)
        return; // asked again when the list is in
    try {
        m_c->TemLinha();
    } catch (const std::exception &) {
        // asked again where it is needed, and reported there
    }
}

// The list is re-read now when it is on screen; otherwise it is only marked stale, and the
// currentChanged handler re-reads it when its page is shown.
void TfmPedido::AtualizaListaQuandoVisivel()
{
    if (PControlCliente->currentWidget() == TabAcesso)
        BtnConsultarClick();
    else
        m_listaVelha = true;
}

// Re-entry is refused while a query runs, since the window keeps processing events during
// AbreSemTravar.
void TfmPedido::BtnConsultarClick()
{
    if (m_consultando)
        return;
    m_listaVelha = false;
    // Once set, AdiantaListaAbertura never starts another opening read for this window.
    m_listaConsultada = true;
    m_linhasAdiantadas.reset(); // the reader is this list's
    double qtde = 0, total = 0, liquido = 0;
    CDSConsulta->emptyTable();
    TXRQuery q;
    q.SetDatabase(DMRepres->XRDtRepres);
    q.SQL().SetText(SqlConsultaPedidos(edtCodCli->text().trimmed(), edtCodTabela->text().trimmed(),
                                       EdtNum->text().trimmed(), EdtCnpj->text().trimmed(),
                                       edtCidade->text().trimmed(), CBStatus->isChecked(), EdtEmiIni->date(),
                                       EdtEmiFim->date(), RGOrdemCresc->isChecked()));
    {
        // a long list keeps the window painting; nothing here closes it meanwhile
        m_consultando = true;
        const auto fim = qScopeGuard([this] { m_consultando = false; });
        // The opening read is handed over and consumed. Only the first list can use it, and later
        // lists are read fresh.
        q.AbreSemTravar(std::move(m_listaAdiantada));
    }

    // The SEL validator and the scroll handler are removed while the rows are replaced, so neither
    // runs per row, and they are put back afterwards.
    Field *sel = CDSConsulta->fieldByName(QStringLiteral("SEL"));
    auto validacao = std::move(sel->onValidate);
    auto rolagem = std::move(CDSConsulta->afterScroll);
    sel->onValidate = nullptr;
    CDSConsulta->afterScroll = nullptr;
    CDSConsulta->disableControls();
    // the columns are matched once per query, and the rows built apart and
    // handed over at once: no edit buffer and no placing per row
    const std::vector<FieldDef> &defs = CDSConsulta->fieldDefs();
    // Pairs each list field with the query column of the same name. A field the query lacks, like
    // SEL, is not copied.
    std::vector<std::pair<size_t, int>> copia; // this list's column, the query's
    for (size_t i = 0; i < defs.size(); ++i) {
        const int origem = q.fieldIndex(defs[i].name);
        if (origem >= 0)
            copia.emplace_back(i, origem);
    }
    auto coluna = [this](const char *nome) { return size_t(CDSConsulta->fieldIndex(QLatin1String(nome))); };
    const size_t colSel = coluna("SEL"), colSinc = coluna("SINCRONIZACAO"), colVlrTot = coluna("VLRTOT"),
                 colQtdTot = coluna("QTDTOT"), colVlrLiq = coluna("VLRLIQ");
    // Converted once and then given to every row, so every row starts unticked.
    const QVariant nao = coerceToFieldType(QStringLiteral("N"), defs[colSel].type);
    auto real = [](const QVariant &v) { return v.isNull() ? 0.0 : v.toDouble(); };
    std::vector<Row> linhas;
    linhas.reserve(size_t(q.recordCount()));
    for (int k = 0; k < q.recordCount(); ++k) {
        const Row &origem = q.rowAt(k);
        Row r(defs.size());
        for (const auto &[destino, de] : copia)
            r[destino] = coerceToFieldType(origem[size_t(de)], defs[destino].type);
        r[colSel] = nao;
        // A sync date at or before this cut-off is cleared to null so that the cell shows blank.
        if (!r[colSinc].isNull() && r[colSinc].toDate() <= QDate(1899, 12, 30))
            r[colSinc] = QVariant();
        // A null amount or quantity counts as zero in the totals.
        total += real(r[colVlrTot]);
        qtde += real(r[colQtdTot]);
        liquido += real(r[colVlrLiq]);
        linhas.push_back(std::move(r));
    }
    CDSConsulta->setRows(std::move(linhas));
    CDSConsulta->enableControls();
    sel->onValidate = std::move(validacao);
    CDSConsulta->afterScroll = std::move(rolagem);
    // first() can fire the restored scroll handler, and the direct call below covers a list where
    // it does not. The m_linhasAgendadas flag keeps the lines read scheduled only once.
    CDSConsulta->first();
    edtQtdeTotPed->setText(fmt::formatFloat(kFormatoTotal, qtde));
    edtValorTotPed->setText(fmt::formatFloat(kFormatoTotal, total));
    edtValorLiqPed->setText(fmt::formatFloat(kFormatoTotal, liquido));
    CDSConsultaAfterScroll();
    // Queued, so the line question runs after the list is on screen.
    if (!m_c->FbLinha)
        QTimer::singleShot(0, this, [this] { PerguntaLinhaCedo(); });
}

void TfmPedido::CDSConsultaAfterScroll()
{
    // The close action is offered only on a row whose status is ABERTO, case ignored.
    const bool aberto = !CDSConsulta->isEmpty() &&
                        CDSConsulta->fieldByName(QStringLiteral("STATUS"))->asString().toUpper() == QLatin1String("ABERTO");
    FechamentodePedido1->setVisible(aberto);
    // once the cursor rests, not for each row it passes
    if (!m_linhasAgendadas) {
        m_linhasAgendadas = true;
        // Queued while the flag is set, so a run of scrolls schedules one read, which starts at
        // the row where the cursor ends.
        QTimer::singleShot(0, this, &TfmPedido::LeLinhasAdiantadas);
    }
}

void TfmPedido::LeLinhasAdiantadas()
{
    // dropped by a double click that loaded the row first
    if (!std::exchange(m_linhasAgendadas, false))
        return;
    if (m_consultando || CDSConsulta->isEmpty() || !CDSConsulta->active()) {
        m_linhasAdiantadas.reset();
        return;
    }
    const QString numero = CDSConsulta->fieldByName(QStringLiteral("NUMERO"))->asString().trimmed();
    // The read under way is kept when it is for the same order and Atual reports it still current.
    if (m_linhasAdiantadas && m_pedidoAdiantado == numero && m_linhasAdiantadas->Atual())
        return;
    m_linhasAdiantadas.reset(); // its reader serves the next one
    m_pedidoAdiantado = numero;
    // Null when it cannot start; the order's own load then reads its lines itself.
    m_linhasAdiantadas = IniciaLeituraDe(SqlItensPedido(), numero);
}

void TfmPedido::DBGrid2DblClick()
{
    if (CDSConsulta->isEmpty())
        return;
    EdtNumero->setText(CDSConsulta->fieldByName(QStringLiteral("NUMERO"))->asString());
    // the row's own read, still to start, would only read again what this
    // load reads, holding the reader the order's tiers are read on next
    m_linhasAgendadas = false;
    // The read started for this row is handed to the controller, so the load can use it instead of
    // reading again.
    m_c->linhasAdiantadas = std::move(m_linhasAdiantadas);
    BuscaPedidos(true);
    // Change is allowed only on an order that is not closed, and delete only on one that has not
    // been sent.
    btnAltera->setEnabled(!m_c->FbFechado);
    btnExclui->setEnabled(!m_c->FbEnviado);
}

void TfmPedido::BtnConfirmarClick()
{
    // The widgets are copied in first, because GravacaoPedido works on the controller's state.
    Le();
    GravacaoPedido g(*m_c, *DMRepres);
    g.fechado = CBFechado->isChecked();
    // a number not stored yet: the save inserts the order
    const bool novo = m_c->numero.trimmed().isEmpty()
                      || (!m_c->numeroNovo.trimmed().isEmpty() && m_c->numeroNovo.trimmed() == m_c->numero.trimmed());
    const bool ok = g.Confirmar();
    if (ok) {
        const QString numero = m_c->numero;
        // Returns whether the saved lines stay shown. If they do, the screen is not cleared.
        const bool mantidas = m_c->GuardaGravadas(novo);
        EdtNumero->setEnabled(true);
        // an order shown again is shown below, not blanked first; lines
        // that stay shown are not emptied either
        if (!mantidas)
            LimpaTela(numero.trimmed().isEmpty());
        ModoConsulta(true);
        btnNovo->setFocus();
        // the list of every order is re-read when it is looked at, not on
        // each save of an order
        AtualizaListaQuandoVisivel();
        if (!numero.trimmed().isEmpty()) {
            // The cleared widgets are read back into the controller, and then the saved number is
            // put back so the header can be read again.
            Le();
            m_c->numero = numero;
            // Its header read back here; its lines are the save's, the stored
            // ones read on the reader once the window answers.
            m_c->EdtNumeroExitGravado();
            Mostra();
            MostraCarregado(false);
            btnAltera->setEnabled(!m_c->FbFechado);
            btnExclui->setEnabled(!m_c->FbEnviado);
            AdiantaLeiturasDepois();
        }
    } else {
        // On refusal the order stays in edit mode, and the focus goes to the field the rule named.
        Mostra();
        FocaPedido();
    }
    MenuGradeItens(false);
}

void TfmPedido::CBFechadoClick(bool marcado)
{
    // Only a tick by the user on an order still open starts a close; unticking does nothing.
    if (!marcado || m_c->FbFechado)
        return;
    TomaGravadas(); // closing saves the stored lines
    Le();
    GravacaoPedido g(*m_c, *DMRepres);
    if (!g.FechaPedido()) {
        Mostra();
        // A refused close unticks the box, and the order stays as it was.
        CBFechado->setChecked(false);
        FocaPedido();
        return;
    }
    // no order is loaded any more: nothing to change or delete
    LimpaTela();
    ModoConsulta(true);
    btnAltera->setEnabled(false);
    btnExclui->setEnabled(false);
    EdtNumero->setEnabled(true);
    MenuGradeItens(false);
    btnNovo->setFocus();
    // The list is re-read at once so the closed order shows its new status.
    BtnConsultarClick();
}

void TfmPedido::FechamentodePedido1Click()
{
    // Acts on the list's current row, not on the order on the edit page.
    if (CDSConsulta->isEmpty())
        return;
    Le();
    GravacaoPedido g(*m_c, *DMRepres);
    const QString numero = CDSConsulta->fieldByName(QStringLiteral("NUMERO"))->asString();
    const QString cliente = CDSConsulta->fieldByName(QStringLiteral("CODIGO_CLI"))->asString();
    const bool ok = g.FechaPedidoLista(numero, cliente);
    Mostra();
    CBFechado->setChecked(ok);
    // the order shown is closed now: nothing in it may change
    if (ok) {
        CBFechado->setEnabled(false);
        btnAltera->setEnabled(false);
    }
    if (ok) {
        // The row position is kept across the re-read. If the list has shrunk below it, the cursor
        // stays where the re-read left it.
        const int pos = CDSConsulta->recNo();
        BtnConsultarClick();
        if (pos > 0 && pos <= CDSConsulta->recordCount())
            CDSConsulta->setRecNo(pos);
    }
}

void TfmPedido::FecharTodososPedidos1Click()
{
    Le();
    GravacaoPedido g(*m_c, *DMRepres);
    bool atualiza = false;
    {
        // the handler comes back whatever happens on the way
        auto rolagem = std::move(CDSConsulta->afterScroll);
        CDSConsulta->afterScroll = nullptr;
        // The destructor of Volta puts the scroll handler back when the block ends, even if
        // FechaTodos throws, so row moves inside FechaTodos schedule no line reads.
        struct Volta {
            DataSet *ds;
            std::function<void(DataSet &)> &f;
            ~Volta() { ds->afterScroll = std::move(f); }
        } volta{CDSConsulta, rolagem};
        atualiza = g.FechaTodos(*CDSConsulta);
    }
    Mostra();
    CBFechado->setChecked(false);
    // Change is turned off only when the order loaded in the controller is now closed.
    if (m_c->FbFechado)
        btnAltera->setEnabled(false);
    if (atualiza)
        BtnConsultarClick();
}

void TfmPedido::btnExcluiClick()
{
    Le();
    GravacaoPedido g(*m_c, *DMRepres);
    // A refused or cancelled delete leaves the window as it was.
    if (!g.ExcluiPedido())
        return;
    btnAltera->setEnabled(false);
    btnExclui->setEnabled(false);
    LimpaTela();
    BtnConsultarClick();
}

void TfmPedido::BuscaPedidos(bool pbMostraTela)
{
    // The number typed or picked is read in first; the controller finds the order from it.
    Le();
    const bool achou = m_c->BuscaPedidos();
    Mostra();
    // Only an order actually found updates the closed box and, if asked, switches to the edit
    // page.
    if (achou)
        MostraCarregado(pbMostraTela);
    // Scheduled even when nothing was found, to run after the window has drawn.
    AdiantaLeiturasDepois();
}

void TfmPedido::AdiantaLeiturasDepois()
{
    // once the order is drawn: the tiers are for its save, a while away;
    // the stock of the lines a save shows again is for the eye
    QTimer::singleShot(0, this, [this] {
        m_c->AdiantaFaixas();
        m_c->AdiantaEstoque();
        // the cells kept for the save, sorted out while those reads run
        m_c->itensLidos.Conclui();
    });
}

void TfmPedido::MostraCarregado(bool pbMostraTela)
{
    // A closed order shows ticked and locked, so it cannot be closed again.
    CBFechado->setChecked(m_c->FbFechado);
    CBFechado->setEnabled(!m_c->FbFechado);
    if (!pbMostraTela)
        return;
    PControlCliente->setCurrentWidget(TabManutencao);
    // A closed order is shown read-only with change off, and a sent order cannot be deleted.
    if (m_c->FbFechado) {
        ModoConsulta(true);
        btnAltera->setEnabled(false);
    }
    if (m_c->FbEnviado)
        btnExclui->setEnabled(false);
}

void TfmPedido::CarregaItens(DataSet &query)
{
    m_itens->CarregaItens(query);
}

// Completes stock still pending on the shown lines before any change or close uses them.
void TfmPedido::TomaGravadas()
{
    if (m_c->EstoquePendente())
        m_c->CompletaEstoque();
}

void TfmPedido::Le()
{
    // Only the typed values are copied. Descriptions, totals and the unified discount come from
    // the controller and only go the other way.
    PedidoControlador &c = *m_c;
    c.numero = EdtNumero->text();
    c.cliente = edtCodCliente->text();
    c.tabela = edtCodTab->text();
    c.condicao = edtCodCond->text();
    c.prazo = edtCodPrazo->text();
    c.emissao = dtDt_Emi->date();
    c.fatura = edtVen_Fatura->date();
    c.entrega = EdtEntrega->date();
    c.cif = CbCif->currentIndex();
    c.obs = EdtObs->toPlainText();
    c.descontos.campos = {edtDesc1->text(), edtDesc2->text(), edtDesc3->text(), edtDesc4->text()};
}

void TfmPedido::Mostra()
{
    // The previous value is restored at the end instead of false, so a Mostra nested inside
    // another write keeps the outer muting.
    const bool antes = m_mostrando;
    m_mostrando = true;
    const PedidoControlador &c = *m_c;
    poe(EdtNumero, c.numero);
    poe(edtCodCliente, c.cliente);
    poe(edtDescCliente, c.descCliente);
    poe(edtCodTab, c.tabela);
    poe(edtDescTab, c.descTabela);
    poe(edtCodCond, c.condicao);
    poe(edtDescCond, c.descCondicao);
    poe(edtCodPrazo, c.prazo);
    poe(edtDescPrazo, c.descPrazo);
    poe(dtDt_Emi, c.emissao);
    poe(edtVen_Fatura, c.fatura);
    poe(EdtEntrega, c.entrega);
    // An index outside the combo's items falls back to the first entry.
    CbCif->setCurrentIndex(c.cif >= 0 && c.cif < CbCif->count() ? c.cif : 0);
    if (EdtObs->toPlainText() != c.obs)
        EdtObs->setPlainText(c.obs);
    QLineEdit *desc[] = {edtDesc1, edtDesc2, edtDesc3, edtDesc4};
    for (size_t i = 0; i < 4; ++i)
        poe(desc[i], c.descontos.campos[i]);
    poe(EdtDesc, fmt::formatFloat(QStringLiteral(",0.00"), c.descontos.unificado));
    poe(edtinfCliEndereco, c.infEndereco);
    poe(edtInfCliNumero, c.infNumero);
    poe(edtInfCliBairro, c.infBairro);
    poe(edtInfCliCEP, c.infCEP);
    poe(edtInfCliCidade, c.infCidade);
    poe(edtInfCliCNPJ, c.infCNPJ);
    poe(edtInfCliInscEstadual, c.infInscEst);
    poe(edtInfCliSituacao, c.infSituacao);
    poe(edtSincStatus, c.statusPedido);
    poe(edtSincLote, c.lotePedido);
    poe(edtSincData, c.sincronizacao.isValid() ? fmt::formatDate(c.sincronizacao) : QString());
    // The condition search's statement depends on the order's current state, so it is rebuilt on
    // every show.
    PqCondicao->BuscaSQL = c.SqlPesquisa(Pesquisa::Condicao);
    MostraTotais();
    m_mostrando = antes;
}

void TfmPedido::MostraTotais()
{
    const TotaisPedido &t = m_c->totais;
    EdtTotQtde->setText(fmt::formatFloat(kFormatoTotal, t.qtde));
    EdtVAlBruto->setText(fmt::formatFloat(kFormatoTotal, t.bruto));
    EdtTotDesc->setText(fmt::formatFloat(kFormatoTotal, t.desconto));
    EdtTotVal->setText(fmt::formatFloat(kFormatoTotal, t.liquido));
}

void TfmPedido::FocaPedido()
{
    // The controller names the field to focus by object name; an empty name leaves the focus where
    // it is.
    const QString nome = m_c->foco;
    if (nome.isEmpty())
        return;
    // after the focus change under way has finished
    QMetaObject::invokeMethod(
        this,
        [this, nome] {
            // Queued, so the move happens after the focus change under way; a name with no
            // matching widget is ignored.
            if (QWidget *w = findChild<QWidget *>(nome))
                w->setFocus();
        },
        Qt::QueuedConnection);
}

bool TfmPedido::eventFilter(QObject *obj, QEvent *event)
{
    if (obj == TabSheet2) {
        // The summary page refreshes only when it becomes visible, not on every line change.
        if (event->type() == QEvent::Show)
            m_itens->AtualizaResumoPendente();
        return TfmTelaSimples::eventFilter(obj, event);
    }
    if (event->type() == QEvent::FocusIn) {
        // Returning to the field that a pop-up took the focus from cancels the pending exit.
        if (obj == m_saidaPendente)
            m_saidaPendente = nullptr; // back in the same field: it was never left
        // These flags record that the user has entered the field. FechaBusca reads them to decide
        // whether a search result still needs its exit rule run.
        if (obj == edtCodCliente)
            m_c->bFocoCli = true;
        else if (obj == edtCodCond)
            m_c->bFocoCond = true;
        else if (obj == edtCodPrazo)
            m_c->bFocoPrz = true;
    } else if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason r = static_cast<QFocusEvent *>(event)->reason();
        // a message box or pop-up taking the focus is not leaving the field
        const bool saiJanela = r == Qt::ActiveWindowFocusReason || r == Qt::PopupFocusReason;
        // Example: a message box takes the focus from edtCodTab, so the exit is only recorded; the
        // focusChanged handler runs it once a different field in this window gets the focus.
        m_saidaPendente = saiJanela && !m_mostrando && EmEdicao() ? obj : nullptr;
        if (!saiJanela && !m_mostrando && EmEdicao())
            SaiCampo(obj);
    }
    return TfmTelaSimples::eventFilter(obj, event);
}

void TfmPedido::SaiCampo(QObject *campo)
{
    // With the focus on Desistir the user is cancelling, so the code rules below, which may show
    // messages, are skipped.
    const bool desistindo = QApplication::focusWidget() == BtnDesistir;
    PedidoControlador &c = *m_c;
    Le();
    m_mostrando = true; // no exit runs while a rule shows its messages
    if (campo == EdtNumero) {
        c.EdtNumeroExit();
        // Leaving the number can load an order, so the follow-up reads are scheduled as well.
        AdiantaLeiturasDepois();
    } else if (campo == edtCodCliente) {
        if (!desistindo)
            c.edtCodClienteExit();
    } else if (campo == edtCodTab) {
        if (!desistindo)
            c.edtCodTabExit();
    } else if (campo == edtCodCond) {
        if (!desistindo)
            c.edtCodCondExit();
    } else if (campo == edtCodPrazo) {
        if (!desistindo)
            c.edtCodPrazoExit();
    } else if (campo == dtDt_Emi) {
        // The focus name is cleared first, so only a name set by the date rule moves the focus
        // afterwards.
        c.foco.clear();
        c.dtDt_EmiExit();
    } else if (campo == edtVen_Fatura) {
        c.edtVen_FaturaExit();
    } else if (campo == EdtEntrega) {
        c.EdtEntregaExit();
    } else {
        QLineEdit *desc[] = {edtDesc1, edtDesc2, edtDesc3, edtDesc4};
        for (int i = 0; i < 4; ++i) {
            if (campo != desc[i])
                continue;
            // Discount fields are numbered 1 to 4 for the controller. The result says which field
            // should take the focus next, or none.
            const ResultadoDesconto r = c.SaiDesconto(QString::number(i + 1));
            using Foco = ResultadoDesconto::Foco;
            c.foco = r.foco == Foco::Condicao ? QStringLiteral("edtCodCond")
                     : r.foco == Foco::Campo  ? QStringLiteral("edtDesc%1").arg(r.campo)
                     : r.foco == Foco::Unificado ? QStringLiteral("EdtDesc")
                                                 : QString();
        }
    }
    // Cleared before Mostra, which sets and restores the flag itself.
    m_mostrando = false;
    Mostra();
    // Only when leaving the number has loaded an order are its closed and sent states applied and
    // the edit page shown.
    if (campo == EdtNumero && c.bData)
        MostraCarregado(true);
    FocaPedido();
}

// Opened from a controller rule. While the modal search is open, FechaBusca only stores the
// choice, and an empty string comes back when nothing was chosen.
QString TfmPedido::AbreBusca(Pesquisa p)
{
    TPesquisa *pq = p == Pesquisa::Cli ? PqCli : p == Pesquisa::Tab ? PqTab : p == Pesquisa::Condicao ? PqCondicao : PqPrazo;
    pq->BuscaSQL = m_c->SqlPesquisa(p);
    m_escolha.clear();
    m_buscando = true;
    pq->AbrePesquisa();
    m_buscando = false;
    return m_escolha;
}

void TfmPedido::FechaBusca(Pesquisa p, TPesquisa *pq)
{
    const QString coluna = p == Pesquisa::Cli        ? QStringLiteral("CLI_CODI")
                           : p == Pesquisa::Tab      ? QStringLiteral("TABP_REGIAO")
                           : p == Pesquisa::Condicao ? QStringLiteral("COND_CODCOND")
                                                     : QStringLiteral("TABP_PRAZO");
    const QString valor = pq->RetornoPesquisa(coluna).toString();
    if (m_buscando) {
        // Writing the field here would run its change rule in the middle of the exit rule that
        // opened the search.
        m_escolha = valor; // the exit that opened it goes on with the value
        return;
    }
    QLineEdit *campo = p == Pesquisa::Cli ? edtCodCliente : p == Pesquisa::Tab ? edtCodTab : p == Pesquisa::Condicao ? edtCodCond : edtCodPrazo;
    campo->setText(valor);
    // For client and condition, the exit rule runs only if the field never had the focus, since
    // one that had it runs its exit when left. The table search always counts as focused, and the
    // term search has the same fallback, so neither runs its exit here.
    const bool foco = p == Pesquisa::Cli ? m_c->bFocoCli : p == Pesquisa::Condicao ? m_c->bFocoCond : true;
    if (!foco)
        SaiCampo(campo);
}

void TfmPedido::btnCopiaClick()
{
    // A negative configuration number stops the copy with a warning.
    if (m_c->NrConfiguracao < 0) {
        pedido::aviso(QStringLiteral("A carga de dados está incompleta. Favor baixar a carga novamente para continuar."));
        return;
    }
    if (!DMRepres)
        return;
    // Guarded by a QPointer so the delete below does nothing if the dialog has already been
    // destroyed.
    QPointer<TfmCopiaPedido> copia = new TfmCopiaPedido(this, *DMRepres, EdtNumero->text().trimmed(),
                                                        edtCodCliente->text(), edtDescCliente->text());
    TfmCopiaPedido::ExibeModal(*copia);
    delete copia.data();
}

void TfmPedido::TomadaDaReserva()
{
    fmPedido = this;
    // A list read ahead that is no longer current is dropped, and a fresh one is started.
    if (!m_listaAdiantada || !m_listaAdiantada->Atual()) {
        m_listaAdiantada.reset(); // its reader serves the new one
        AdiantaListaAbertura();
    }
}

void RegistraJanelaPedido()
{
    // Registers two ways to get the window: a factory that builds it in one go, and a reserve
    // built step by step through ContinuaConstrucao. TomadaDaReserva runs when the reserve is
    // handed out.
    RegisterClass(QStringLiteral("TfmPedido"), [](QWidget *dono) { return new TfmPedido(dono); });
    // the window most opened is built while the program is idle
    RegistraReserva(
        QStringLiteral("TfmPedido"), [](QWidget *janela) { static_cast<TfmPedido *>(janela)->TomadaDaReserva(); },
        [](QWidget *janela) { return static_cast<TfmPedido *>(janela)->ContinuaConstrucao(); });
    InstalaGradeItem();
}
