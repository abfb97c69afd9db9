/*
 * Runs a client register with three tabs: a search page, a maintenance form, and a contacts grid
 * backed by an in-memory data set that this window owns. ModoConsulta switches between browse and
 * edit mode. The m_edicao flag it sets is read by the tab switch, the event filter, the contact
 * key handler and the memo handler. LeTela gathers the form into a TDadosCliente for ValidaCliente
 * and GravaCliente, and CarregaCliente fills one, plus the contacts, for MostraDados to write
 * back. The constructor must create the pages and bars before Liga connects them, and CDSContato
 * must be set before the grid is bound to it.
 */
#include "windows/clientes/untCliente.h"

#include "components/DataDigitada.h"
#include "components/ConsultaSegundoPlano.h"
#include "components/XRDBGrid.h"
#include "components/untCpoPesquisa.h"
#include "data/UntFuncoes.h"
#include "data/XRQuery.h"
#include "data/untDMRepres.h"
#include "platform/DataSet.h"
#include "platform/DialogService.h"
#include "windows/nucleo/WindowRegistry.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>

namespace {

class Maiusculas : public QValidator {
public:
    using QValidator::QValidator;
    // Accepts any input after upper-casing it, so an edit with this validator holds only capitals,
    // e.g. "rua b" is stored as "RUA B".
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// In Qt input-mask syntax, 9 is a digit and the part after ';' makes '_' the blank shown in
// unfilled places.
const char *const kMascaraCpf = "999.999.999-99;_";
const char *const kMascaraCnpj = "99.999.999/9999-99;_";
const char *const kMascaraFone = "(999)99999-9999;_";
// Each item starts with the digit stored in CONT_TIPO. DelegadoTipo matches on that prefix and
// writes back only that first character.
const QStringList kTiposContato{QStringLiteral("1 - Diretoria"), QStringLiteral("2 - Comercial"),
                                QStringLiteral("3 - Financeiro"), QStringLiteral("4 - NFe"),
                                QStringLiteral("5 - Outro")};

// A maximo of zero or less leaves Qt's default length limit. The upper-case validator is parented
// to the edit, so it is freed along with it.
QLineEdit *edicao(const char *nome, QWidget *pai, int maximo, bool maiusculas)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(QString::fromLatin1(nome));
    if (maximo > 0)
        e->setMaxLength(maximo);
    if (maiusculas)
        e->setValidator(new Maiusculas(e));
    return e;
}

QPushButton *botao(const char *nome, const QString &texto, QWidget *pai)
{
    auto *b = new QPushButton(texto, pai);
    b->setObjectName(QString::fromLatin1(nome));
    // Turned off so the button does not become a default button when it takes focus.
    b->setAutoDefault(false);
    return b;
}

QComboBox *listaUf(const char *nome, QWidget *pai)
{
    auto *c = new QComboBox(pai);
    c->setObjectName(QString::fromLatin1(nome));
    // The empty first item stands for "no state": LimpaTela resets to index 0, and
    // BtnConsultarBuscaClick sends no UF filter when it is selected.
    c->addItem(QString());
    c->addItems(EstadosCliente());
    return c;
}

// Text of a mask edit as stored: what the user sees without the blanks.
void poeMascarado(QLineEdit *e, const QString &texto)
{
    // The mask is dropped first so the stored text goes in as it is, not laid into the mask. The
    // mask comes back later through TipoClick or the phone handlers.
    e->setInputMask(QString());
    e->setText(texto);
}

// The contact kind picked from its list; the field keeps the digit.
class DelegadoTipo : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *pai, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *c = new QComboBox(pai);
        c->setObjectName(QStringLiteral("CbTipoContato"));
        c->addItems(kTiposContato);
        return c;
    }
    void setEditorData(QWidget *editor, const QModelIndex &i) const override
    {
        auto *c = static_cast<QComboBox *>(editor);
        const QString v = i.data(Qt::EditRole).toString();
        // Selects the item whose text starts with the stored value, e.g. "3" picks "3 -
        // Financeiro". An empty value leaves the combo on the item it was created with, the first
        // one.
        for (int n = 0; n < c->count(); ++n)
            if (!v.isEmpty() && c->itemText(n).startsWith(v))
                c->setCurrentIndex(n);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *m, const QModelIndex &i) const override
    {
        // Only the leading character is written, so picking "4 - NFe" stores "4".
        m->setData(i, static_cast<QComboBox *>(editor)->currentText().left(1), Qt::EditRole);
    }
};

// The contact's phone typed into its mask; the literals are kept.
class DelegadoFone : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *pai, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *e = new QLineEdit(pai);
        e->setObjectName(QStringLiteral("EdtFoneContato"));
        // Unlike kMascaraFone, the digits after the area code use 0, which Qt treats as optional,
        // so a shorter number can still be accepted.
        e->setInputMask(QStringLiteral("(999)00000-0000;_"));
        return e;
    }
    void setEditorData(QWidget *editor, const QModelIndex &i) const override
    {
        static_cast<QLineEdit *>(editor)->setText(i.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *m, const QModelIndex &i) const override
    {
        m->setData(i, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
    }
};

} // namespace

TfmCliente::TfmCliente(QWidget *dono)
    : TfmTelaSimples(dono)
    , m_contatos(std::make_unique<DataSet>())
    , m_resultado(std::make_unique<DataSet>())
{
    setObjectName(QStringLiteral("fmCliente"));
    SetAbreMaximizada(true);
    setWindowTitle(QStringLiteral("Cadastro do Clientes"));
    PnBotoes->hide(); // this window has its own bars
    // CDSContato is a plain pointer into m_contatos, which the window owns. CriaContatos binds the
    // grid to it and Liga connects its signals, so it must be set here first.
    CDSContato = m_contatos.get();
    CDSContato->setObjectName(QStringLiteral("CDSContato"));
    PreparaContatos(*CDSContato);

    auto *corpo = new QVBoxLayout(Corpo());
    corpo->setContentsMargins(4, 4, 4, 4);
    PgCliente = new QTabWidget(Corpo());
    PgCliente->setObjectName(QStringLiteral("PgCliente"));
    TsAcesso = new QWidget;
    TsAcesso->setObjectName(QStringLiteral("TsAcesso"));
    TsManutencao = new QWidget;
    TsManutencao->setObjectName(QStringLiteral("TsManutencao"));
    TsContatos = new QWidget;
    TsContatos->setObjectName(QStringLiteral("TsContatos"));
    PgCliente->addTab(TsAcesso, QStringLiteral("Acesso"));
    PgCliente->addTab(TsManutencao, QStringLiteral("Manutenção"));
    PgCliente->addTab(TsContatos, QStringLiteral("Contatos"));
    corpo->addWidget(PgCliente, 1);
    // The order matters: CriaAcesso creates the grids and search buttons, and CriaBarras creates
    // the two bars added just below. Liga then connects all of them, and ModoConsulta needs every
    // panel to exist.
    CriaAcesso(TsAcesso);
    CriaManutencao(TsManutencao);
    CriaContatos(TsContatos);
    CriaBarras();
    corpo->addWidget(PnNavegacao);
    corpo->addWidget(PnConfirma);
    // Selected before Liga connects currentChanged, so TrocaPagina does not run here. ModoConsulta
    // then shows the navigation bar because this is not the search page.
    PgCliente->setCurrentWidget(TsManutencao);
    Liga();
    ModoConsulta(true);
}

TfmCliente::~TfmCliente()
{
    // The data sets are members, so C++ destroys them before the QWidget base deletes the child
    // grids. Detaching first keeps the grids from holding pointers to freed data sets.
    GridContato->SetDataSet(nullptr);
    GridConsulta->SetDataSet(nullptr);
}

void TfmCliente::CriaManutencao(QWidget *pagina)
{
    auto *l = new QVBoxLayout(pagina);
    PnManutencao = new QWidget(pagina);
    PnManutencao->setObjectName(QStringLiteral("PnManutencao"));
    l->addWidget(PnManutencao, 1);
    auto *g = new QGridLayout(PnManutencao);
    QWidget *p = PnManutencao;

    // The code is filled only by BtnIncluirClick or by a load, never typed. So it takes no focus
    // and is left out of the tab chain below.
    DBCodigo = edicao("DBCodigo", p, 5, false);
    DBCodigo->setReadOnly(true);
    DBCodigo->setFocusPolicy(Qt::NoFocus);
    DBCodigo->setStyleSheet(QStringLiteral("background: #d4d0c8"));
    DBCadastro = NovaDataDigitada(QStringLiteral("DBCadastro"), p);
    auto *tipo = new QGroupBox(QStringLiteral("Tipo"), p);
    tipo->setObjectName(QStringLiteral("RgTipo"));
    RbFisica = new QRadioButton(QStringLiteral("Física"), tipo);
    RbFisica->setObjectName(QStringLiteral("RbFisica"));
    RbJuridica = new QRadioButton(QStringLiteral("Júridica"), tipo);
    RbJuridica->setObjectName(QStringLiteral("RbJuridica"));
    auto *lt = new QHBoxLayout(tipo);
    lt->addWidget(RbFisica);
    lt->addWidget(RbJuridica);

    DBNome = edicao("DBNome", p, 80, true);
    DBFantasia = edicao("DBFantasia", p, 70, true);
    DBCnpj = edicao("DBCnpj", p, 18, false);
    DBInscricao = edicao("DBInscricao", p, 18, true);
    DBTelefone = edicao("DBTelefone", p, 30, false);
    DBEMail = edicao("DBEMail", p, 100, false);
    DBCep = edicao("DBCep", p, 8, false);
    DBCidade = edicao("DBCidade", p, 50, true);
    CBUf = listaUf("CBUf", p);
    DBEndereco = edicao("DBEndereco", p, 50, true);
    DBNumero = edicao("DBNumero", p, 15, false);
    DBComplemento = edicao("DBComplemento", p, 50, true);
    DBBairro = edicao("DBBairro", p, 35, true);
    DBObservacao = new QPlainTextEdit(p);
    DBObservacao->setObjectName(QStringLiteral("DBObservacao"));
    DBObservacao->setMaximumHeight(70);
    DBDias = edicao("DBDias", p, 9, false);
    // The range 0 to 999999999 fits the nine characters allowed by the length limit.
    DBDias->setValidator(new QIntValidator(0, 999999999, DBDias));
    DBPrzMedio = edicao("DBPrzMedio", p, 9, false);
    // Only filled by MostraDados. LeTela never reads it back.
    DBPrzMedio->setEnabled(false);
    auto *status = new QGroupBox(QStringLiteral("Status de Sincronização"), p);
    status->setObjectName(QStringLiteral("RgStatus"));
    RbNaoTransmitido = new QRadioButton(QStringLiteral("Não Transmitido"), status);
    RbNaoTransmitido->setObjectName(QStringLiteral("RbNaoTransmitido"));
    RbTransmitido = new QRadioButton(QStringLiteral("Transmitido"), status);
    RbTransmitido->setObjectName(QStringLiteral("RbTransmitido"));
    RbNaoTransmitir = new QRadioButton(QStringLiteral("Não Transmitir"), status);
    RbNaoTransmitir->setObjectName(QStringLiteral("RbNaoTransmitir"));
    auto *ls = new QHBoxLayout(status);
    ls->addWidget(RbNaoTransmitido);
    ls->addWidget(RbTransmitido);
    ls->addWidget(RbNaoTransmitir);

    int linha = 0;
    // Each logical column uses two grid columns. For example, coluna 0 with largura 3 puts the
    // label in grid column 0 and the widget in columns 1 to 5 (span 3*2-1). poe never advances
    // linha, so callers increment it after each row.
    auto poe = [&](const QString &rotulo, QWidget *w, int coluna, int largura = 1) {
        auto *r = new QLabel(rotulo, p);
        r->setBuddy(w);
        g->addWidget(r, linha, coluna * 2);
        g->addWidget(w, linha, coluna * 2 + 1, 1, largura * 2 - 1);
    };
    poe(QStringLiteral("Cliente"), DBCodigo, 0);
    poe(QStringLiteral("Cadastro"), DBCadastro, 1);
    // The Tipo group takes grid columns 4 and 5 of the first row, beside code and date, and closes
    // that row.
    g->addWidget(tipo, linha++, 4, 1, 2);
    poe(QStringLiteral("Razão Social"), DBNome, 0, 3);
    ++linha;
    poe(QStringLiteral("Fantasia"), DBFantasia, 0, 3);
    ++linha;
    poe(QStringLiteral("CNPJ/CPF"), DBCnpj, 0);
    poe(QStringLiteral("Inscrição"), DBInscricao, 1);
    poe(QStringLiteral("Telefone"), DBTelefone, 2);
    ++linha;
    poe(QStringLiteral("E-Mail"), DBEMail, 0, 2);
    poe(QStringLiteral("CEP"), DBCep, 2);
    ++linha;
    poe(QStringLiteral("Cidade"), DBCidade, 0, 2);
    poe(QStringLiteral("UF"), CBUf, 2);
    ++linha;
    poe(QStringLiteral("Endereço"), DBEndereco, 0, 2);
    poe(QStringLiteral("Nr."), DBNumero, 2);
    ++linha;
    poe(QStringLiteral("Complemento"), DBComplemento, 0, 2);
    poe(QStringLiteral("Bairro"), DBBairro, 2);
    ++linha;
    poe(QStringLiteral("Observação"), DBObservacao, 0, 3);
    ++linha;
    poe(QStringLiteral("Dias P/ Entrega"), DBDias, 0);
    poe(QStringLiteral("Prazo Médio"), DBPrzMedio, 1);
    ++linha;
    g->addWidget(status, linha++, 0, 1, 6);
    // The stretch on the empty row below keeps the fields packed at the top of the page.
    g->setRowStretch(linha, 1);

    QWidget *ordem[] = {DBCadastro, RbFisica, RbJuridica, DBNome, DBFantasia, DBCnpj, DBInscricao, DBTelefone,
                        DBEMail, DBCep, DBCidade, CBUf, DBEndereco, DBNumero, DBComplemento, DBBairro,
                        DBObservacao, DBDias};
    // Chains each widget to the next, giving Tab the order of the ordem array.
    for (size_t i = 1; i < std::size(ordem); ++i)
        setTabOrder(ordem[i - 1], ordem[i]);
}

void TfmCliente::CriaContatos(QWidget *pagina)
{
    auto *l = new QVBoxLayout(pagina);
    GridContato = new TXRDBGrid(pagina);
    GridContato->setObjectName(QStringLiteral("GridContato"));
    GridContato->SetDataSet(CDSContato);
    // widths in characters: a name, a phone with its area code, an address read whole
    const struct {
        const char *campo, *titulo;
        int letras;
    } colunas[] = {
        {"CONT_NOME", "Nome", 30},       {"CONT_FONE", "Telefone", 17}, {"CONT_MAIL", "E-Mail", 30},
        {"CONT_NASC", "Data Nasc.", 11}, {"CONT_OBS", "Observação", 26}, {"CONT_TIPO", "Tipo", 14},
    };
    // Each width is letters times the font's average character width plus 8 pixels, e.g. 30
    // letters at 7 px give 218 px.
    const int letra = GridContato->fontMetrics().averageCharWidth();
    for (const auto &c : colunas)
        GridContato->AddColumn(QString::fromLatin1(c.campo), QString::fromUtf8(c.titulo))->Width = c.letras * letra + 8;
    GridContato->LayoutChanged();
    // Indexes 1 and 5 are positions in colunas (CONT_FONE and CONT_TIPO). Reordering that array
    // means changing these indexes too.
    GridContato->setItemDelegateForColumn(1, new DelegadoFone(GridContato));
    GridContato->setItemDelegateForColumn(5, new DelegadoTipo(GridContato));
    // Shows the CONT_TEXT field of the current contact. The handlers in Liga keep it and the row
    // in step.
    MemoContato = new QPlainTextEdit(pagina);
    MemoContato->setObjectName(QStringLiteral("MemoContato"));
    MemoContato->setMaximumHeight(90);
    l->addWidget(GridContato, 1);
    l->addWidget(MemoContato);
}

void TfmCliente::CriaAcesso(QWidget *pagina)
{
    auto *l = new QVBoxLayout(pagina);
    auto *filtros = new QWidget(pagina);
    filtros->setObjectName(QStringLiteral("PnFiltros"));
    auto *g = new QGridLayout(filtros);
    auto *periodo = new QGroupBox(QStringLiteral("Cadastro"), filtros);
    periodo->setObjectName(QStringLiteral("GbPeriodo"));
    EdtDe = NovaDataDigitada(QStringLiteral("EdtDe"), periodo);
    EdtAte = NovaDataDigitada(QStringLiteral("EdtAte"), periodo);
    EdtDe->setDate(QDate(2000, 1, 1));
    EdtAte->setDate(QDate(2050, 12, 31));
    auto *lp = new QHBoxLayout(periodo);
    lp->addWidget(new QLabel(QStringLiteral("De"), periodo));
    lp->addWidget(EdtDe);
    lp->addWidget(new QLabel(QStringLiteral("Até"), periodo));
    lp->addWidget(EdtAte);
    g->addWidget(periodo, 0, 0, 1, 4);

    auto *linhaCodigo = new QWidget(filtros);
    auto *lc = new QHBoxLayout(linhaCodigo);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(2); // F4 finds the button only right beside the edit
    EdtCodCli = edicao("EdtCodCli", linhaCodigo, 5, false);
    EdtCodCli->setMaximumWidth(90);
    // PqCliente fills EdtCodCli with the chosen code (see Liga). Its textChanged handler then
    // shows the client's name in LblNomeCli.
    PqCliente = new TPesquisa(linhaCodigo);
    PqCliente->setObjectName(QStringLiteral("PqCliente"));
    PqCliente->setText(QStringLiteral("..."));
    PqCliente->setFocusPolicy(Qt::NoFocus);
    LblNomeCli = new QLabel(linhaCodigo);
    LblNomeCli->setObjectName(QStringLiteral("LblNomeCli"));
    lc->addWidget(EdtCodCli);
    lc->addWidget(PqCliente);
    lc->addWidget(LblNomeCli, 1);
    g->addWidget(new QLabel(QStringLiteral("Cliente"), filtros), 1, 0);
    g->addWidget(linhaCodigo, 1, 1, 1, 3);

    EdtCnpjBusca = edicao("EdtCnpjBusca", filtros, 18, false);
    EdtFantasiaBusca = edicao("EdtFantasiaBusca", filtros, 70, true);
    EdtTelefoneBusca = edicao("EdtTelefoneBusca", filtros, 30, false);
    EdtEmailBusca = edicao("EdtEmailBusca", filtros, 100, false);
    EdtCidadeBusca = edicao("EdtCidadeBusca", filtros, 50, true);
    CBUfBusca = listaUf("CBUfBusca", filtros);
    const std::pair<const char *, QWidget *> campos[] = {
        {"CNPJ", EdtCnpjBusca},   {"Fantasia", EdtFantasiaBusca}, {"Telefone", EdtTelefoneBusca},
        {"E-Mail", EdtEmailBusca}, {"Cidade", EdtCidadeBusca},    {"UF", CBUfBusca},
    };
    int n = 0;
    for (const auto &[rotulo, w] : campos) {
        // Lays the six filters out two per row from grid row 2, e.g. n=0 goes to row 2, columns
        // 0-1, and n=5 (UF) to row 4, columns 2-3. The buttons go on row 6.
        g->addWidget(new QLabel(QString::fromUtf8(rotulo), filtros), 2 + n / 2, (n % 2) * 2);
        g->addWidget(w, 2 + n / 2, (n % 2) * 2 + 1);
        ++n;
    }
    BtnConsultarBusca = botao("BtnConsultarBusca", QStringLiteral("&Consultar"), filtros);
    BtnFecharBusca = botao("BtnFecharBusca", QStringLiteral("&Fechar"), filtros);
    auto *lb = new QHBoxLayout;
    lb->addStretch(1);
    lb->addWidget(BtnConsultarBusca);
    lb->addWidget(BtnFecharBusca);
    g->addLayout(lb, 6, 0, 1, 4);
    l->addWidget(filtros);

    QConsulta = m_resultado.get();
    QConsulta->setObjectName(QStringLiteral("QConsulta"));
    Consulta = new TConsultaSegundoPlano(this);
    Consulta->EntregaPreparada = true;
    // Runs when the background query finishes. The wait cursor set in BtnConsultarBuscaClick is
    // restored first, so it is cleared on both the error and the success path.
    Consulta->Pronto = [this](TConsultaSegundoPlano::Resultado &r) {
        CursorEspera(false);
        if (!r.erro.isEmpty()) {
            dialogs().showMessage(r.erro);
            return;
        }
        // the worker built the rows and frees the old ones: the window only swaps them
        QConsulta->close();
        Consulta->Descarta(QConsulta->adoptRows(std::move(r.preparadas)));
        QConsulta->open();
        // The reopened result is positioned on its first row for the grid.
        QConsulta->first();
    };
    connect(Consulta, &TConsultaSegundoPlano::Concluida, this, &TfmCliente::ConsultaConcluida);
    GridConsulta = new TXRDBGrid(pagina);
    GridConsulta->setObjectName(QStringLiteral("GridConsulta"));
    GridConsulta->SetExporta(true);
    GridConsulta->SetOrdenacao(false);
    GridConsulta->SetReadOnly(true);
    GridConsulta->SetRowSelect(true);
    GridConsulta->SetDataSet(QConsulta);
    const std::pair<const char *, const char *> colunas[] = {
        {"CLI_CODI", "Cliente"},   {"CLI_NOME", "Razão Social/Nome do Cliente"}, {"CLI_CNPJ", "CNPJ / CPF"},
        {"CLI_DSSTATUS", "Situação"}, {"CLI_FANT", "Fantasia"},    {"CLI_TELE", "Telefone"},
        {"CLI_MAIL", "E-Mail"},    {"CLI_UF", "UF"},                          {"CLI_NOMCID", "Cidade"},
    };
    for (const auto &[campo, titulo] : colunas)
        GridConsulta->AddColumn(QString::fromLatin1(campo), QString::fromUtf8(titulo));
    GridConsulta->LayoutChanged();
    l->addWidget(GridConsulta, 1);

    // Hidden and opened only from BtnConsultar. A code picked in it loads that client into the
    // form.
    PqConsulta = new TPesquisa(this);
    PqConsulta->setObjectName(QStringLiteral("PqConsulta"));
    PqConsulta->hide();
    for (TPesquisa *p : {PqCliente, PqConsulta}) {
        // Both search buttons share the client search SQL and the key field. With no DMRepres,
        // their database is left null.
        p->BaseDados = DMRepres ? DMRepres->XRDtRepres : nullptr;
        p->BuscaSQL = SqlPesquisaClientes();
        p->BuscaCampo = QStringLiteral("CLI_CODI");
    }
}

void TfmCliente::CriaBarras()
{
    // Both bars are parented to Corpo and added to its layout by the constructor under the tabs.
    // ModoConsulta shows PnNavegacao in browse mode and PnConfirma in edit mode.
    PnNavegacao = new QWidget(Corpo());
    PnNavegacao->setObjectName(QStringLiteral("PnNavegacao"));
    auto *ln = new QHBoxLayout(PnNavegacao);
    ln->setContentsMargins(0, 0, 0, 0);
    BtnIncluir = botao("BtnIncluir", QStringLiteral("Incluir"), PnNavegacao);
    BtnAlterar = botao("BtnAlterar", QStringLiteral("&Alterar"), PnNavegacao);
    BtnExcluir = botao("BtnExcluir", QStringLiteral("&Excluir"), PnNavegacao);
    BtnConsultar = botao("BtnConsultar", QStringLiteral("C&onsultar"), PnNavegacao);
    BtnSair = botao("BtnSair", QStringLiteral("&Fechar"), PnNavegacao);
    ln->addStretch(1);
    for (QPushButton *b : {BtnIncluir, BtnAlterar, BtnExcluir, BtnConsultar, BtnSair})
        ln->addWidget(b);

    PnConfirma = new QWidget(Corpo());
    PnConfirma->setObjectName(QStringLiteral("PnConfirma"));
    auto *lc = new QHBoxLayout(PnConfirma);
    lc->setContentsMargins(0, 0, 0, 0);
    BtnConfirmar = botao("BtnConfirmar", QStringLiteral("&Confirmar"), PnConfirma);
    BtnDesistir = botao("BtnDesistir", QStringLiteral("&Desistir"), PnConfirma);
    lc->addStretch(1);
    lc->addWidget(BtnConfirmar);
    lc->addWidget(BtnDesistir);
}

void TfmCliente::Liga()
{
    connect(BtnIncluir, &QPushButton::clicked, this, &TfmCliente::BtnIncluirClick);
    connect(BtnAlterar, &QPushButton::clicked, this, &TfmCliente::BtnAlterarClick);
    connect(BtnExcluir, &QPushButton::clicked, this, &TfmCliente::BtnExcluirClick);
    connect(BtnDesistir, &QPushButton::clicked, this, &TfmCliente::BtnDesistirClick);
    connect(BtnConfirmar, &QPushButton::clicked, this, &TfmCliente::BtnConfirmarClick);
    // Both Fechar buttons, on the bar and on the search page, close the whole window.
    connect(BtnSair, &QPushButton::clicked, this, &QWidget::close);
    connect(BtnFecharBusca, &QPushButton::clicked, this, &QWidget::close);
    connect(BtnConsultarBusca, &QPushButton::clicked, this, &TfmCliente::BtnConsultarBuscaClick);
    connect(BtnConsultar, &QPushButton::clicked, this, [this] { PqConsulta->AbrePesquisa(); });
    connect(RbFisica, &QRadioButton::clicked, this, &TfmCliente::TipoClick);
    connect(RbJuridica, &QRadioButton::clicked, this, &TfmCliente::TipoClick);
    connect(PgCliente, &QTabWidget::currentChanged, this, &TfmCliente::TrocaPagina);
    PqConsulta->OnFechaPesquisa = [this](TPesquisa *p) {
        const QString codigo = p->RetornoPesquisa(QStringLiteral("CLI_CODI")).toString();
        // An empty returned code leaves the form as it was.
        if (!codigo.isEmpty())
            CarregaCliente(codigo);
    };
    PqCliente->OnFechaPesquisa = [this](TPesquisa *p) {
        EdtCodCli->setText(p->RetornoPesquisa(QStringLiteral("CLI_CODI")).toString());
    };
    connect(EdtCodCli, &QLineEdit::textChanged, this, [this](const QString &codigo) {
        // Runs on every change, typed or set by PqCliente, looking up the name for the text as it
        // stands. A blank code clears the label without a query.
        const QVariant nome = codigo.trimmed().isEmpty()
            ? QVariant()
            : BuscaValorCampo(QStringLiteral("CLI_NOME"), QStringLiteral("CLIENTE"), QStringLiteral("CLI_CODI"), codigo);
        LblNomeCli->setText(nome.toString());
    });
    GridConsulta->OnDblClick = [this](TXRDBGrid *) { GridConsultaDblClick(); };
    // TeclaContato takes the key by reference and can set it to 0, so the grid ignores the Tab.
    GridContato->OnKeyDown = [this](TXRDBGrid *, int &tecla, Qt::KeyboardModifiers) { TeclaContato(tecla); };
    GridContato->OnKeyPress = [this](TXRDBGrid *g, QString &texto) {
        const TXRColumn *c = g->ColunaSelecionada();
        // Only name, mail and note columns are upper-cased while typing. Other columns keep the
        // case as typed.
        if (c && (c->FieldName == QLatin1String("CONT_NOME") || c->FieldName == QLatin1String("CONT_MAIL")
                  || c->FieldName == QLatin1String("CONT_OBS")))
            texto = texto.toUpper();
    };
    // The memo follows both moves to another contact and a full reload of the rows.
    connect(CDSContato, &DataSet::currentChanged, this, [this](int) { MostraTextoContato(); });
    connect(CDSContato, &DataSet::rowsReset, this, [this] { MostraTextoContato(); });
    connect(MemoContato, &QPlainTextEdit::textChanged, this, [this] {
        // The focus check keeps MostraTextoContato's own setPlainText from being written back to
        // the row. The equality check avoids putting an unchanged row into edit.
        if (!m_edicao || CDSContato->isEmpty() || !MemoContato->hasFocus())
            return;
        const QString texto = MemoContato->toPlainText();
        Field *f = CDSContato->fieldByName(QStringLiteral("CONT_TEXT"));
        if (f->asString() == texto)
            return;
        if (CDSContato->state() == DataSet::State::Browse)
            CDSContato->edit();
        f->setValue(texto);
        // Posted on every keystroke, so the row never stays in edit while the user types in the
        // memo.
        PostaContato(*CDSContato);
    });
    // eventFilter handles focus and clicks for these three fields: masks and cursor for CNPJ and
    // phone, and checks on leaving e-mail or CNPJ.
    for (QWidget *w : {static_cast<QWidget *>(DBEMail), static_cast<QWidget *>(DBCnpj),
                       static_cast<QWidget *>(DBTelefone)})
        w->installEventFilter(this);
    connect(DBTelefone, &QLineEdit::textEdited, this, [this](const QString &t) {
        // A phone loaded or cleared without a mask gets kMascaraFone when the typed text is down
        // to one character or none. The same happens on focus-in when the field is empty.
        if (DBTelefone->inputMask().isEmpty() && t.size() <= 1)
            DBTelefone->setInputMask(QString::fromLatin1(kMascaraFone));
    });
}

void TfmCliente::MostraTextoContato()
{
    // Skipped while the memo has focus, so the user's typing is not replaced mid-edit.
    if (MemoContato->hasFocus())
        return;
    // An empty data set or recNo 0 counts as no current contact and shows an empty memo.
    // setPlainText is called only on a difference, which keeps the cursor in place.
    const QString texto = CDSContato->isEmpty() || CDSContato->recNo() == 0
        ? QString()
        : CDSContato->fieldByName(QStringLiteral("CONT_TEXT"))->asString();
    if (MemoContato->toPlainText() != texto)
        MemoContato->setPlainText(texto);
}

void TfmCliente::FormShow()
{
    // not the base window's handler: the caption stays without the version
    ModoConsulta(true);
    // Every showing starts in browse mode with focus on Incluir.
    BtnIncluir->setFocus();
}

void TfmCliente::FormClose(TCloseAction &action)
{
    TfmTelaSimples::FormClose(action);
    // A contact row still in edit is posted before the window goes. Free makes the close delete
    // the window.
    PostaContato(*CDSContato);
    action = TCloseAction::Free;
}

void TfmCliente::ModoConsulta(bool consulta)
{
    // m_edicao is the edit-mode flag the other handlers test. Everything else here follows from
    // consulta.
    m_edicao = !consulta;
    PnManutencao->setEnabled(!consulta);
    PnConfirma->setVisible(!consulta);
    // Even in browse mode the navigation bar stays hidden while the search page is shown.
    PnNavegacao->setVisible(consulta && PgCliente->currentWidget() != TsAcesso);
    GridContato->SetReadOnly(consulta);
    MemoContato->setReadOnly(consulta);
}

void TfmCliente::TrocaPagina(int)
{
    // Guards against the reentrant currentChanged raised by the setCurrentWidget call below.
    if (m_trocandoPagina)
        return;
    if (m_edicao) {
        // While editing, the search page cannot be reached: picking it bounces straight back to
        // the maintenance page.
        if (PgCliente->currentWidget() == TsAcesso) {
            m_trocandoPagina = true;
            PgCliente->setCurrentWidget(TsManutencao);
            m_trocandoPagina = false;
        }
        return;
    }
    PnNavegacao->setVisible(PgCliente->currentWidget() != TsAcesso);
}

void TfmCliente::Aviso(const QString &texto)
{
    dialogs().messageBox(texto, windowTitle(), MsgButtons::Ok, MsgIcon::Information);
}

QWidget *TfmCliente::CampoPorNome(const QString &nome) const
{
    // findChild with an empty name would match any child widget, so an empty name yields null
    // instead.
    return nome.isEmpty() ? nullptr : findChild<QWidget *>(nome);
}

void TfmCliente::LimpaTela()
{
    // A pending contact edit is posted before the rows are emptied. The Tipo radios and the date
    // are not reset here.
    PostaContato(*CDSContato);
    CDSContato->emptyTable();
    for (QLineEdit *e : {DBCodigo, DBNome, DBFantasia, DBInscricao, DBEMail, DBCep, DBCidade, DBEndereco, DBNumero,
                         DBComplemento, DBBairro, DBDias, DBPrzMedio})
        e->clear();
    // CNPJ and phone are cleared with their masks removed. TipoClick or the phone handlers apply a
    // mask again.
    poeMascarado(DBCnpj, QString());
    poeMascarado(DBTelefone, QString());
    DBObservacao->clear();
    MemoContato->clear();
    CBUf->setCurrentIndex(0);
    RbNaoTransmitido->setChecked(true);
}

void TfmCliente::BtnIncluirClick()
{
    // Edit mode is set before clearing, so m_edicao is already true when LimpaTela's changes fire
    // the memo and data-set handlers.
    ModoConsulta(false);
    LimpaTela();
    DBCodigo->setText(ProximoCodigo(QStringLiteral("CLIENTE"), QStringLiteral("CLI_CODI"), 5));
    PgCliente->setCurrentWidget(TsManutencao);
    DBNome->setFocus();
    DBCadastro->setDate(QDate::currentDate());
    // Jurídica is checked before TipoClick, so DBCnpj gets the CNPJ mask.
    RbJuridica->setChecked(true);
    TipoClick();
}

void TfmCliente::BtnAlterarClick()
{
    const QString codigo = DBCodigo->text().trimmed();
    // A code is valid only if looking up CLI_CODI for it in CLIENTE returns a non-null value, i.e.
    // a stored client exists.
    if (codigo.isEmpty()
        || BuscaValorCampo(QStringLiteral("CLI_CODI"), QStringLiteral("CLIENTE"), QStringLiteral("CLI_CODI"), codigo)
               .isNull()) {
        Aviso(QStringLiteral("Cliente Inválido. Impossível Alterar."));
        return;
    }
    ModoConsulta(false);
    // typing starts in the page shown, not on its tab
    if (PgCliente->currentWidget() == TsManutencao)
        DBNome->setFocus(Qt::OtherFocusReason);
    else if (PgCliente->currentWidget()->isAncestorOf(GridContato))
        GridContato->setFocus(Qt::OtherFocusReason);
}

void TfmCliente::BtnDesistirClick()
{
    // Only a pending contact edit is posted. The form fields keep what was typed until the next
    // load or clear.
    PostaContato(*CDSContato);
    ModoConsulta(true);
}

void TfmCliente::BtnExcluirClick()
{
    if (dialogs().messageBox(QStringLiteral("Excluir o cliente?"), windowTitle(), MsgButtons::YesNo, MsgIcon::Question,
                             2)
        != MsgResult::Yes)
        return;
    // The form is cleared only when the client was actually deleted. The other two results just
    // warn.
    switch (ExcluiCliente(*DMRepres, DBCodigo->text())) {
    case TExclusaoCliente::Excluido: LimpaTela(); break;
    case TExclusaoCliente::ComPedidos: Aviso(QStringLiteral("Cliente possui pedidos. Impossível Excluir.")); break;
    case TExclusaoCliente::Falhou: Aviso(QStringLiteral("Problema na exclusão do cliente.")); break;
    }
}

TDadosCliente TfmCliente::LeTela() const
{
    TDadosCliente c;
    c.codigo = DBCodigo->text();
    c.cadastro = DBCadastro->date();
    // Fisica maps to "1", Juridica to "2", and neither checked to an empty tipo.
    c.tipo = RbFisica->isChecked() ? QStringLiteral("1") : RbJuridica->isChecked() ? QStringLiteral("2") : QString();
    c.nome = DBNome->text();
    c.fantasia = DBFantasia->text();
    c.cnpj = DBCnpj->text();
    c.inscricao = DBInscricao->text();
    c.telefone = DBTelefone->text();
    c.email = DBEMail->text();
    c.cep = DBCep->text();
    c.cidade = DBCidade->text();
    c.uf = CBUf->currentText();
    c.endereco = DBEndereco->text();
    c.numero = DBNumero->text();
    c.complemento = DBComplemento->text();
    c.bairro = DBBairro->text();
    c.observacao = DBObservacao->toPlainText();
    // Plain-text line breaks are stored as CRLF. MostraDados converts them back.
    c.observacao.replace('\n', QStringLiteral("\r\n"));
    // An empty field becomes a null QVariant rather than 0. The validator keeps any non-empty text
    // numeric.
    c.dias = DBDias->text().trimmed().isEmpty() ? QVariant() : QVariant(DBDias->text().toInt());
    // Transmitido maps to "S" and Não Transmitir to "T". Anything else, including no selection,
    // maps to "N".
    c.enviado = RbTransmitido->isChecked() ? QStringLiteral("S")
        : RbNaoTransmitir->isChecked()     ? QStringLiteral("T")
                                           : QStringLiteral("N");
    return c;
}

void TfmCliente::MostraDados(const TDadosCliente &c)
{
    DBCodigo->setText(c.codigo);
    // An invalid date leaves the date already on screen.
    if (c.cadastro.isValid())
        DBCadastro->setDate(c.cadastro);
    DBNome->setText(c.nome);
    DBFantasia->setText(c.fantasia);
    poeMascarado(DBCnpj, c.cnpj);
    DBInscricao->setText(c.inscricao);
    poeMascarado(DBTelefone, c.telefone);
    DBEMail->setText(c.email);
    DBCep->setText(c.cep);
    DBCidade->setText(c.cidade);
    // An empty or unknown UF gives index -1, which shows no selection, not the empty first item.
    CBUf->setCurrentIndex(c.uf.isEmpty() ? -1 : CBUf->findText(c.uf));
    DBEndereco->setText(c.endereco);
    DBNumero->setText(c.numero);
    DBComplemento->setText(c.complemento);
    DBBairro->setText(c.bairro);
    QString obs = c.observacao;
    obs.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    DBObservacao->setPlainText(obs);
    DBDias->setText(c.dias.isNull() ? QString() : QString::number(c.dias.toInt()));
    DBPrzMedio->setText(c.przMedio.isNull() ? QString() : QString::number(c.przMedio.toInt()));
    // Radios change only for known letters. Any other value leaves the previous choice.
    if (c.tipo == QLatin1String("1"))
        RbFisica->setChecked(true);
    else if (c.tipo == QLatin1String("2"))
        RbJuridica->setChecked(true);
    if (c.enviado == QLatin1String("N"))
        RbNaoTransmitido->setChecked(true);
    else if (c.enviado == QLatin1String("S"))
        RbTransmitido->setChecked(true);
    else if (c.enviado == QLatin1String("T"))
        RbNaoTransmitir->setChecked(true);
}

void TfmCliente::CarregaCliente(const QString &codigo)
{
    CursorEspera(true);
    // what the radios show now stays where the row has no such letter
    TDadosCliente c = LeTela();
    c.tipo.clear();
    c.enviado.clear();
    // The contacts are loaded into CDSContato by the same call. The form fields are rewritten only
    // when the client was found.
    const bool achou = ::CarregaCliente(*DMRepres, codigo, c, *CDSContato);
    if (achou)
        MostraDados(c);
    // Runs whether or not the client was found, so the memo matches whatever rows CDSContato now
    // holds.
    MostraTextoContato();
    CursorEspera(false);
}

void TfmCliente::BtnConfirmarClick()
{
    TDadosCliente c = LeTela();
    if (const auto falha = ValidaCliente(*DMRepres, c, *CDSContato, DMRepres->sIdCliEmailObr)) {
        // For check 13, the status radio is set to Não Transmitido before the warning.
        if (falha->verificacao == 13)
            RbNaoTransmitido->setChecked(true);
        Aviso(falha->mensagem);
        // The failure names a field by objectName. The tab holding it is selected first, since a
        // widget on a hidden page cannot take focus.
        if (QWidget *w = CampoPorNome(falha->campo)) {
            PgCliente->setCurrentWidget(w == GridContato ? TsContatos : TsManutencao);
            w->setFocus();
        }
        return;
    }
    QString mensagem;
    if (!GravaCliente(*DMRepres, c, *CDSContato, mensagem)) {
        Aviso(mensagem);
        return;
    }
    ModoConsulta(true);
    BtnIncluir->setFocus();
    // Reloads the saved client so the form shows the stored values.
    if (!c.codigo.trimmed().isEmpty())
        CarregaCliente(c.codigo);
}

void TfmCliente::BtnConsultarBuscaClick()
{
    TFiltroCliente f;
    f.de = EdtDe->date();
    f.ate = EdtAte->date();
    f.codigo = EdtCodCli->text();
    f.cnpj = EdtCnpjBusca->text();
    f.fantasia = EdtFantasiaBusca->text();
    f.telefone = EdtTelefoneBusca->text();
    f.email = EdtEmailBusca->text();
    f.cidade = EdtCidadeBusca->text();
    // Index 0 is the empty UF item, so no UF filter is sent.
    f.uf = CBUfBusca->currentIndex() > 0 ? CBUfBusca->currentText() : QString();
    if (!DMRepres)
        return;
    QStringList sql;
    TConsultaSegundoPlano::Parametros valores;
    SqlConsultaClientes(f, sql, valores);
    // The wait cursor stays until Pronto runs with the result.
    CursorEspera(true);
    Consulta->Executa(*DMRepres->XRDtRepres, sql, valores);
}

bool TfmCliente::Consultando() const { return Consulta->Ocupada(); }

void TfmCliente::GridConsultaDblClick()
{
    // Nothing happens when the result is closed or has no rows.
    if (!QConsulta->active() || QConsulta->isEmpty())
        return;
    const QString codigo = QConsulta->fieldByName(QStringLiteral("CLI_CODI"))->asString();
    CarregaCliente(codigo);
    PgCliente->setCurrentWidget(TsManutencao);
    ModoConsulta(true);
}

void TfmCliente::TipoClick()
{
    // The text is read before the mask changes, because setInputMask rewrites the field's
    // contents.
    const QString texto = DBCnpj->text();
    DBCnpj->setInputMask(QString::fromLatin1(RbFisica->isChecked() ? kMascaraCpf : kMascaraCnpj));
    // The text with its mask removed is typed back into the new mask. When that is empty, the
    // field stays as the mask change left it.
    if (!RemoveMascara(texto).isEmpty())
        DBCnpj->setText(RemoveMascara(texto));
}

bool TfmCliente::eventFilter(QObject *obj, QEvent *event)
{
    // An empty phone field gets its mask as soon as it takes focus.
    if (event->type() == QEvent::FocusIn && obj == DBTelefone && DBTelefone->text().isEmpty())
        DBTelefone->setInputMask(QString::fromLatin1(kMascaraFone));
    // a click anywhere in an empty masked field starts the typing at its first
    // place, as the digits fill the mask from the left
    if (event->type() == QEvent::MouseButtonRelease && (obj == DBCnpj || obj == DBTelefone)) {
        auto *e = static_cast<QLineEdit *>(obj);
        static const QRegularExpression digito(QStringLiteral("\\d"));
        if (!e->inputMask().isEmpty() && !e->text().contains(digito) && !e->hasSelectedText())
            QMetaObject::invokeMethod(
                e, [e] { e->setCursorPosition(0); }, Qt::QueuedConnection);
    }
    if (event->type() == QEvent::FocusOut && m_edicao) {
        const auto razao = static_cast<QFocusEvent *>(event)->reason();
        // Focus lost to a popup or to another window does not trigger the checks, e.g. when a
        // message box opens or the user switches windows.
        if (razao != Qt::PopupFocusReason && razao != Qt::ActiveWindowFocusReason) {
            // checked once the focus has arrived where it was going
            QPointer<TfmCliente> eu(this);
            if (obj == DBEMail)
                QTimer::singleShot(0, this, [eu] {
                    // Edit mode is checked again because Desistir or a save may have ended it
                    // before the deferred call ran.
                    if (eu && eu->m_edicao)
                        eu->SaiEmail();
                });
            else if (obj == DBCnpj)
                QTimer::singleShot(0, this, [eu] {
                    if (eu && eu->m_edicao)
                        eu->SaiCnpj();
                });
        }
    }
    return TfmTelaSimples::eventFilter(obj, event);
}

bool TfmCliente::SaiEmail()
{
    const QString email = DBEMail->text();
    // Empty e-mail is refused only when DMRepres requires it (sIdCliEmailObr "S"). Otherwise an
    // empty value goes to ValidaEmail.
    if (email.isEmpty() && DMRepres && DMRepres->sIdCliEmailObr == QLatin1String("S")) {
        Aviso(QStringLiteral("Favor informar o Email"));
        DBEMail->setFocus();
        return false;
    }
    if (ValidaEmail(email)) {
        // A valid address leaves the focus alone if it stayed on the e-mail field or left this
        // window. If it moved elsewhere inside the window, it goes to DBCep.
        if (QApplication::focusWidget() == DBEMail || !isAncestorOf(QApplication::focusWidget()))
            return true;
        DBCep->setFocus();
        return true;
    }
    Aviso(QStringLiteral("Email Inválido. Impossível Continuar."));
    DBEMail->setFocus();
    return false;
}

bool TfmCliente::SaiCnpj()
{
    const QString texto = DBCnpj->text();
    // nothing typed: the save's own check refuses it
    if (RemoveMascara(texto).isEmpty())
        return true;
    // A non-empty result is the code of the other client holding this document. The field is then
    // cleared and refocused.
    const QString outro = BuscaCnpjDuplicado(*DMRepres, DBCodigo->text(), texto);
    if (!outro.isEmpty()) {
        Aviso(QStringLiteral("CNPJ/CPF já cadastrado no cliente código ") + outro);
        DBCnpj->clear();
        DBCnpj->setFocus();
        return false;
    }
    const QString tipo = RbFisica->isChecked() ? QStringLiteral("1") : RbJuridica->isChecked() ? QStringLiteral("2") : QString();
    // A document that fails ValidaDocumento is let through without asking when focus went to
    // Confirmar. Otherwise the user chooses whether to keep it.
    if (ValidaDocumento(tipo, texto) || QApplication::focusWidget() == BtnConfirmar)
        return true;
    if (dialogs().messageBox(QStringLiteral("CNPJ/CPF Inválido. Deseja continuar."), windowTitle(), MsgButtons::YesNo,
                             MsgIcon::Question, 2)
        == MsgResult::Yes)
        return true;
    DBCnpj->setFocus();
    return false;
}

void TfmCliente::TeclaContato(int &tecla)
{
    // Acts only on Tab in edit mode, and only in the name and mail columns.
    if (tecla != Qt::Key_Tab || !m_edicao)
        return;
    const TXRColumn *c = GridContato->ColunaSelecionada();
    if (!c)
        return;
    if (c->FieldName != QLatin1String("CONT_NOME") && c->FieldName != QLatin1String("CONT_MAIL"))
        return;
    // The row is posted so the typed value reaches its field before the mail check. It is then put
    // back in edit to keep the row open.
    const bool editando = CDSContato->state() == DataSet::State::Edit || CDSContato->state() == DataSet::State::Insert;
    if (editando) {
        PostaContato(*CDSContato);
        if (!CDSContato->isEmpty())
            CDSContato->edit();
    }
    if (c->FieldName == QLatin1String("CONT_MAIL") && !CDSContato->isEmpty()
        && !ValidaEmail(CDSContato->fieldByName(QStringLiteral("CONT_MAIL"))->asString())) {
        Aviso(QStringLiteral("E-Mail Inválido. Impossível Continuar."));
        if (CDSContato->state() == DataSet::State::Browse)
            CDSContato->edit();
        CDSContato->fieldByName(QStringLiteral("CONT_MAIL"))->setValue(QString());
        // Clearing the key keeps the Tab from leaving the mail cell after the invalid address has
        // been blanked.
        tecla = 0;
    }
}

void RegistraJanelaCliente()
{
    // Registers a factory under the class name. Each window it builds opens maximized.
    RegisterClass(QStringLiteral("TfmCliente"), [](QWidget *dono) {
        auto *j = new TfmCliente(dono);
        j->setWindowState(Qt::WindowMaximized);
        return j;
    });
}
