/*
 * Dialog that enters one product's quantities, by colour and size, into the order. Its rules and
 * state live in GradeItem (m_g), and the widgets only show them. The constructor copies the
 * handed-over data into m_g, builds the widgets, connects them, loads the product when a code came
 * in, and shows the grid. A typed size cell goes through celulaMudou to the rules' validation, and
 * then every cell text is rewritten from them. Confirm hands the lines to the rules and then
 * refreshes the order window's totals, grid and chart. m_mostrando is set while the dialog itself
 * writes to widgets, so the change handlers ignore those writes.
 */
#include "windows/pedido/untGradeItem.h"

#include "components/DataDigitada.h"
#include "components/Enter.h"
#include "components/XRDBGrid.h"
#include "components/untCpoPesquisa.h"
#include "data/UntFuncoes.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"
#include "windows/pedido/regras/CamposPedido.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStyleOption>
#include <QStylePainter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Background of the cells and columns that cannot be typed into.
const QColor kCorBotao(0xd4, 0xd0, 0xc8);
// Size columns start after the tick column and the colour name.
constexpr int kPrimeiroTam = 2; // Sel, colour, then the sizes

QString numero(const QString &mascara, double v) { return fmt::formatFloat(mascara, v); }

// Tab, and Enter as everywhere a grid is typed into, leave the cell.
bool avancaCelula(const QKeyEvent *k)
{
    // Tab with no modifier, or Return or Enter with at most the keypad modifier, which the numeric
    // pad's Enter carries. Shift+Tab does not count.
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    return (k->key() == Qt::Key_Tab && k->modifiers() == Qt::NoModifier)
        || (enter && !(k->modifiers() & ~Qt::KeypadModifier));
}

// Tab in a cell being typed: the value is kept and the window decides where
// the cursor goes; the view would otherwise just step to the next column.
class DelegadoTab : public QStyledItemDelegate {
public:
    DelegadoTab(std::function<bool()> aoTab, QObject *pai)
        : QStyledItemDelegate(pai)
        , m_aoTab(std::move(aoTab))
    {
    }

protected:
    // The editor's value is committed before the editor closes, so cellChanged runs before the
    // cursor moves.
    bool eventFilter(QObject *obj, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(obj);
        if (editor && event->type() == QEvent::KeyPress && avancaCelula(static_cast<QKeyEvent *>(event))) {
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            // m_aoTab reports true when it already placed the cursor, and then nothing more is
            // done.
            if (m_aoTab())
                return true;
            // not the last size column: the ordinary step to the next cell
            if (auto *t = qobject_cast<QTableWidget *>(parent())) {
                const int c = t->currentColumn() + 1;
                // On the last column the cursor stays where it is.
                if (c < t->columnCount())
                    t->setCurrentCell(t->currentRow(), c);
            }
            return true;
        }
        return QStyledItemDelegate::eventFilter(obj, event);
    }

private:
    std::function<bool()> m_aoTab;
};

// A tier line drawn as its size, a rule and its price. The line's text is
// the size and the price as a reader would say them; the parts are roles.
constexpr int kTamanho = Qt::UserRole;
constexpr int kPreco = Qt::UserRole + 1;

// The rule sits 6 px past the size text and at least 23 px from the left. A size 30 px wide puts
// the rule 36 px from the left.
void pintaFaixa(QPainter &p, const QRect &r, const QString &tam, const QString &preco, const QColor &texto)
{
    const QFontMetrics fm(p.font());
    // a long size pushes the rule right instead of running under it
    const int regua = r.left() + std::max(23, fm.horizontalAdvance(tam) + 6);
    p.save();
    p.setPen(texto);
    p.drawText(QRect(r.left() + 2, r.top(), regua - r.left() - 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, tam);
    p.drawLine(regua, r.top(), regua, r.bottom());
    p.drawText(QRect(regua + 4, r.top(), r.right() - regua - 4, r.height()), Qt::AlignLeft | Qt::AlignVCenter, preco);
    p.restore();
}

class DelegadoFaixa : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &opcao, const QModelIndex &i) const override
    {
        QStyleOptionViewItem o = opcao;
        // Background and selection are drawn without text, then the two parts are painted over
        // them in the colour matching the selection state.
        initStyleOption(&o, i);
        o.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const bool marcada = opcao.state & QStyle::State_Selected;
        pintaFaixa(*p, opcao.rect, i.data(kTamanho).toString(), i.data(kPreco).toString(),
                   opcao.palette.color(marcada ? QPalette::HighlightedText : QPalette::Text));
    }
};

class ComboFaixas : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The frame is drawn without its text, and the current tier's two parts are painted in the
        // edit area; with nothing chosen only the frame shows.
        QStylePainter p(this);
        QStyleOptionComboBox o;
        initStyleOption(&o);
        o.currentText.clear();
        p.drawComplexControl(QStyle::CC_ComboBox, o);
        if (currentIndex() < 0)
            return;
        const QRect campo = style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, this);
        pintaFaixa(p, campo, currentData(kTamanho).toString(), currentData(kPreco).toString(),
                   palette().color(QPalette::Text));
    }
};

} // namespace

// cria must run before conecta, which connects the widgets cria builds, and the product must be
// loaded before mostraGrade reads it.
TfmGradeItem::TfmGradeItem(TfmPedido &pedido, const EntregaGradeItem &dados, QWidget *dono)
    : QDialog(dono), m_pedido(pedido), m_g(std::make_unique<GradeItem>(pedido.Pedido(), *DMRepres))
{
    setObjectName(QStringLiteral("fmGradeItem"));
    setWindowTitle(QStringLiteral("Grade Itens"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    m_g->FCodigo = dados.FCodigo;
    m_g->FColecao = dados.FColecao;
    m_g->FNumeroPedido = dados.FNumeroPedido;
    m_g->FTabelaPreco = dados.FTabelaPreco;
    m_g->FDtEntrega = dados.FDtEntrega;
    m_g->dataEntregaMostrada = dados.FDtEntrega; // shown, so an untouched confirm keeps it
    m_g->FQtdeMaxGrade = dados.FQtdeMaxGrade;
    m_entregaPedido = dados.FDtEntregaPedido;
    if (dados.CDSProdutos)
        m_g->CDSProdutos.copyRowsFrom(*dados.CDSProdutos);
    cria();
    conecta();
    if (!m_g->FCodigo.trimmed().isEmpty())
        m_g->CarregaProduto();
    // Unless a product came with a code and focaGrade placed the cursor, the focus goes to the
    // code edit.
    mostraGrade();
    // a product handed over opens in its grid, ready for the quantities
    if (m_g->FCodigo.trimmed().isEmpty() || !focaGrade())
        edtCodigo->setFocus();
}

TfmGradeItem::~TfmGradeItem() = default;

void TfmGradeItem::cria()
{
    auto *v = new QVBoxLayout(this);
    auto *topo = new QHBoxLayout;
    topo->addWidget(new QLabel(QStringLiteral("Código"), this));
    edtCodigo = new QLineEdit(this);
    edtCodigo->setObjectName(QStringLiteral("edtCodigo"));
    edtCodigo->setText(m_g->FCodigo);
    // a look-up button right beside the edit, so F4 in the code finds it
    auto *codigo = new QHBoxLayout;
    codigo->setSpacing(2);
    codigo->addWidget(edtCodigo);
    PqProduto = new TPesquisa(this);
    PqProduto->setText(QStringLiteral("..."));
    PqProduto->setObjectName(QStringLiteral("PqProduto"));
    PqProduto->setFocusPolicy(Qt::NoFocus);
    // Setting the code from the look-up fires textChanged, which fills the description.
    PqProduto->BaseDados = DMRepres->XRDtRepres;
    PqProduto->BuscaSQL = QStringList{SqlProdutoTabela(QString(), m_g->FTabelaPreco)};
    PqProduto->OnFechaPesquisa = [this](TPesquisa *p) {
        edtCodigo->setText(p->RetornoPesquisa(QStringLiteral("PROD_CODI")).toString());
        edtCodigo->setFocus();
    };
    codigo->addWidget(PqProduto);
    topo->addLayout(codigo);
    edtDescricao = new QLineEdit(this);
    edtDescricao->setObjectName(QStringLiteral("edtDescricao"));
    edtDescricao->setEnabled(false);
    topo->addWidget(edtDescricao, 1);
    topo->addWidget(new QLabel(QStringLiteral("Data Entrega"), this));
    EdtEntrega = new QDateEdit(this);
    EdtEntrega->setObjectName(QStringLiteral("EdtEntrega"));
    EdtEntrega->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // The minimum date shows as blank and stands for "no date" wherever the date is read back.
    EdtEntrega->setSpecialValueText(QStringLiteral(" "));
    EdtEntrega->setMinimumDate(QDate(1899, 12, 30));
    DigitacaoSobrescrita(EdtEntrega);
    // Enter in the code and the date goes straight to the quantities (see
    // eventFilter), not through the date and the grid's fixed columns
    for (QWidget *w : {static_cast<QWidget *>(edtCodigo), static_cast<QWidget *>(EdtEntrega)}) {
        TZVEnter::MantemEnter(w);
        w->installEventFilter(this);
    }
    topo->addWidget(EdtEntrega);
    v->addLayout(topo);

    auto *grupo = new QGroupBox(QStringLiteral("Quantidade Cor/Tamanho"), this);
    auto *lg = new QVBoxLayout(grupo);
    DBGrid1CorTam = new QTableWidget(grupo);
    DBGrid1CorTam->setObjectName(QStringLiteral("DBGrid1CorTam"));
    DBGrid1CorTam->verticalHeader()->hide();
    DBGrid1CorTam->setContextMenuPolicy(Qt::ActionsContextMenu);
    DBGrid1CorTam->installEventFilter(this);
    // The delegate's Tab handler is tabNaGrade.
    DBGrid1CorTam->setItemDelegate(new DelegadoTab([this] { return tabNaGrade(); }, DBGrid1CorTam));
    lg->addWidget(DBGrid1CorTam);
    v->addWidget(grupo, 1);
    PMGridCor = new QMenu(DBGrid1CorTam);
    Sortir1 = PMGridCor->addAction(QStringLiteral("Sortir"));
    Sortir1->setObjectName(QStringLiteral("Sortir1"));
    SortirProporcoes = PMGridCor->addAction(QStringLiteral("Sortimento Proporcional"));
    SortirProporcoes->setObjectName(QStringLiteral("SortirProporcoes"));
    // With ActionsContextMenu the menu's actions become the colour grid's context menu.
    DBGrid1CorTam->addActions(PMGridCor->actions());

    spSkinDBGrid1 = new TXRDBGrid(this);
    spSkinDBGrid1->setObjectName(QStringLiteral("spSkinDBGrid1"));
    spSkinDBGrid1->SetDataSet(&m_g->TbItens);
    const struct {
        const char *campo, *titulo;
        int largura;
    } colunas[] = {{"Codigo", "Código", 90}, {"Descricao", "Descrição", 260}, {"Cor", "Cor", 50},
                   {"DsCor", "Desc. Cor", 121}, {"Tam", "Tam.", 32},       {"Qtde", "Qtde", 76},
                   {"Preco", "Preço", 76},      {"Valor", "Valor", 76},     {"QtdeEst", "Qtde Estoque", 76}};
    // Only the Preco column can be typed into, and only when the order takes typed prices; every
    // other column is read-only and grey.
    const bool digPreco = m_pedido.Pedido().precos.digPreco;
    for (const auto &c : colunas) {
        TXRColumn *col = spSkinDBGrid1->AddColumn(QLatin1String(c.campo), QString::fromUtf8(c.titulo));
        col->Width = c.largura;
        const bool livre = QLatin1String(c.campo) == QLatin1String("Preco") && digPreco;
        col->ReadOnly = !livre;
        col->Color = livre ? QColor(Qt::white) : kCorBotao;
    }
    spSkinDBGrid1->LayoutChanged();
    PMGridItens = new QMenu(spSkinDBGrid1);
    AplicarTodos = PMGridItens->addAction(QStringLiteral("Aplicar para todos"));
    AplicarTodos->setObjectName(QStringLiteral("AplicarTodos"));
    spSkinDBGrid1->PopupMenu = PMGridItens; // the grid's own entries follow
    v->addWidget(spSkinDBGrid1, 1);

    auto *base = new QHBoxLayout;
    base->addWidget(new QLabel(QStringLiteral("Valor Unitário"), this));
    cbPrecos = new ComboFaixas(this);
    cbPrecos->setObjectName(QStringLiteral("cbPrecos"));
    cbPrecos->setItemDelegate(new DelegadoFaixa(cbPrecos));
    cbPrecos->setMinimumWidth(130);
    base->addWidget(cbPrecos);
    base->addWidget(new QLabel(QStringLiteral("Quantidade"), this));
    EdtQtdItem = new QLineEdit(this);
    EdtQtdItem->setObjectName(QStringLiteral("EdtQtdItem"));
    EdtQtdItem->setReadOnly(true);
    base->addWidget(EdtQtdItem);
    base->addWidget(new QLabel(QStringLiteral("Valor Total"), this));
    EdtTotValor = new QLineEdit(this);
    EdtTotValor->setObjectName(QStringLiteral("EdtTotValor"));
    EdtTotValor->setReadOnly(true);
    base->addWidget(EdtTotValor);
    base->addStretch();
    btnConfirmar = new QPushButton(QStringLiteral("Confirmar"), this);
    btnConfirmar->setObjectName(QStringLiteral("btnConfirmar"));
    // Not auto-default, so Enter in the fields is not taken as a click on a button.
    btnConfirmar->setAutoDefault(false);
    BtnFechar = new QPushButton(QStringLiteral("&Fechar"), this);
    BtnFechar->setObjectName(QStringLiteral("BtnFechar"));
    BtnFechar->setAutoDefault(false);
    base->addWidget(btnConfirmar);
    base->addWidget(BtnFechar);
    v->addLayout(base);
    resize(820, 560);
}

void TfmGradeItem::conecta()
{
    connect(edtCodigo, &QLineEdit::textChanged, this, [this] { edtCodigoChange(); });
    connect(edtCodigo, &QLineEdit::editingFinished, this, [this] { edtCodigoExit(); });
    connect(EdtEntrega, &QDateEdit::editingFinished, this, [this] { EdtEntregaExit(); });
    connect(btnConfirmar, &QPushButton::clicked, this, [this] { btnConfirmarClick(); });
    connect(BtnFechar, &QPushButton::clicked, this, [this] { BtnFecharClick(); });
    connect(Sortir1, &QAction::triggered, this, [this] { Sortir1Click(); });
    connect(SortirProporcoes, &QAction::triggered, this, [this] { SortirProporcoesClick(); });
    connect(AplicarTodos, &QAction::triggered, this, [this] { AplicarTodosClick(); });
    connect(DBGrid1CorTam, &QTableWidget::cellChanged, this, [this](int l, int c) { celulaMudou(l, c); });
    // Moving into a size column selects that size's price tier. The combo is set under m_mostrando
    // so the handler below does not write it back.
    connect(DBGrid1CorTam, &QTableWidget::currentCellChanged, this, [this](int, int c) {
        if (c >= kPrimeiroTam && c - kPrimeiroTam < m_g->tamanhos.size()) {
            m_g->SelecionaPrecoTamanho(m_g->tamanhos[c - kPrimeiroTam]);
            m_mostrando = true;
            cbPrecos->setCurrentIndex(m_g->faixaAtual);
            m_mostrando = false;
        }
    });
    connect(cbPrecos, &QComboBox::currentIndexChanged, this, [this](int i) {
        // A tier the user picks becomes the rules' current tier.
        if (!m_mostrando)
            m_g->faixaAtual = i;
    });
    spSkinDBGrid1->OnKeyDown = [this](TXRDBGrid *, int &key, Qt::KeyboardModifiers) {
        // Escape and Delete are swallowed in the items grid by zeroing the key.
        if (key == Qt::Key_Escape || key == Qt::Key_Delete) {
            key = 0;
            return;
        }
        const TXRColumn *col = spSkinDBGrid1->ColunaSelecionada();
        // Tab out of a typed price hands it to the rules and refreshes the totals.
        if (col && col->FieldName == QLatin1String("Preco") && key == Qt::Key_Tab) {
            m_g->SaiPreco();
            mostraTotais();
        }
    };
    AplicarTodos->setEnabled(m_g->PodeAplicarTodos());
}

void TfmGradeItem::mostraGrade()
{
    // The grid is rebuilt from scratch. setItem fires cellChanged, which m_mostrando makes
    // celulaMudou ignore.
    m_mostrando = true;
    edtDescricao->setText(m_g->descricao);
    if (m_g->dataEntregaMostrada.isValid())
        EdtEntrega->setDate(m_g->dataEntregaMostrada);
    else
        EdtEntrega->setDate(EdtEntrega->minimumDate());
    QStringList titulos{QString(), QStringLiteral("Cor")};
    titulos << m_g->tamanhos << QStringLiteral("TOTAL");
    DBGrid1CorTam->clear();
    // With no colour lines the grid gets no columns, so focaGrade finds nothing to focus.
    DBGrid1CorTam->setColumnCount(m_g->linhas.empty() ? 0 : int(titulos.size()));
    DBGrid1CorTam->setRowCount(int(m_g->linhas.size()));
    if (!m_g->linhas.empty()) {
        DBGrid1CorTam->setHorizontalHeaderLabels(titulos);
        DBGrid1CorTam->setColumnWidth(0, 22);
        DBGrid1CorTam->setColumnWidth(1, 200);
    }
    for (int r = 0; r < int(m_g->linhas.size()); ++r) {
        const GradeItem::LinhaCor &l = m_g->linhas[size_t(r)];
        // The line whose colour code is "-999" is drawn as the total row: no tick box, no editable
        // cells, grey.
        const bool total = l.cdCor == QLatin1String("-999");
        auto *sel = new QTableWidgetItem;
        sel->setFlags(total ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        if (!total)
            sel->setCheckState(l.sel == QLatin1String("S") ? Qt::Checked : Qt::Unchecked);
        DBGrid1CorTam->setItem(r, 0, sel);
        auto *cor = new QTableWidgetItem(l.dsCor);
        cor->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        DBGrid1CorTam->setItem(r, 1, cor);
        for (int t = 0; t < m_g->tamanhos.size(); ++t) {
            auto *it = new QTableWidgetItem(l.celulas[t]);
            it->setTextAlignment(Qt::AlignCenter);
            // A cell reading "Esgotado" cannot be edited.
            const bool esgotado = l.celulas[t] == QLatin1String("Esgotado");
            it->setFlags(total || esgotado ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                           : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            if (total)
                it->setBackground(kCorBotao);
            DBGrid1CorTam->setItem(r, kPrimeiroTam + t, it);
            DBGrid1CorTam->setColumnWidth(kPrimeiroTam + t, 48);
        }
        auto *tot = new QTableWidgetItem(fmt::floatToStr(l.total));
        tot->setTextAlignment(Qt::AlignCenter);
        tot->setFlags(Qt::ItemIsEnabled);
        tot->setBackground(kCorBotao);
        DBGrid1CorTam->setItem(r, kPrimeiroTam + int(m_g->tamanhos.size()), tot);
    }
    cbPrecos->clear();
    for (int i = 0; i < int(m_g->CDSPrecos.size()); ++i) {
        // The rules' text is split at its first ';' into size and price. The item text joins them
        // with " - ", and the parts are kept in roles for painting.
        const QString linha = m_g->textoCombo(i);
        const qsizetype corte = linha.indexOf(QLatin1Char(';'));
        const QString tam = linha.left(corte), preco = linha.mid(corte + 1);
        cbPrecos->addItem(tam + QStringLiteral(" - ") + preco);
        cbPrecos->setItemData(i, tam, kTamanho);
        cbPrecos->setItemData(i, preco, kPreco);
    }
    // The rules' current tier is shown again after the list is refilled.
    cbPrecos->setCurrentIndex(m_g->faixaAtual);
    m_mostrando = false;
    mostraTotais();
}

void TfmGradeItem::mostraTotais()
{
    EdtQtdItem->setText(numero(QStringLiteral("0.00"), m_g->qtdItem));
    EdtTotValor->setText(numero(QStringLiteral("0.00"), m_g->totValor));
    AplicarTodos->setEnabled(m_g->PodeAplicarTodos());
    spSkinDBGrid1->viewport()->update();
}

void TfmGradeItem::celulaMudou(int linha, int coluna)
{
    // Changes the dialog makes itself are not fed back to the rules.
    if (m_mostrando)
        return;
    if (coluna == 0) {
        // A tick stores "S" or "N" in the rules' line.
        if (QTableWidgetItem *it = DBGrid1CorTam->item(linha, 0); it && linha < int(m_g->linhas.size()))
            m_g->linhas[size_t(linha)].sel = it->checkState() == Qt::Checked ? QStringLiteral("S") : QStringLiteral("N");
        return;
    }
    const int t = coluna - kPrimeiroTam;
    if (t < 0 || t >= m_g->tamanhos.size())
        return;
    // The rules validate the typed text and may change other cells and totals, so every cell is
    // rewritten afterwards.
    m_g->ValidaQuantidadeCelula(linha, t, DBGrid1CorTam->item(linha, coluna)->text());
    atualizaCelulas();
}

// The cells' texts from the rules, the items kept: this runs inside the
// change signal of one of them.
void TfmGradeItem::atualizaCelulas()
{
    m_mostrando = true;
    const int colTotal = kPrimeiroTam + int(m_g->tamanhos.size());
    // Bounded by both the rules' lines and the grid's rows, since the grid is not rebuilt here.
    for (int r = 0; r < int(m_g->linhas.size()) && r < DBGrid1CorTam->rowCount(); ++r) {
        const GradeItem::LinhaCor &l = m_g->linhas[size_t(r)];
        for (int t = 0; t < m_g->tamanhos.size(); ++t)
            if (QTableWidgetItem *it = DBGrid1CorTam->item(r, kPrimeiroTam + t))
                it->setText(l.celulas[t]);
        if (QTableWidgetItem *it = DBGrid1CorTam->item(r, colTotal))
            it->setText(fmt::floatToStr(l.total));
        // The total row has no tick box to set.
        if (QTableWidgetItem *it = DBGrid1CorTam->item(r, 0); it && l.cdCor != QLatin1String("-999"))
            it->setCheckState(l.sel == QLatin1String("S") ? Qt::Checked : Qt::Unchecked);
    }
    m_mostrando = false;
    mostraTotais();
}

bool TfmGradeItem::tabNaGrade()
{
    // Example: with sizes P, M and G the size columns are 2 to 4, so only Tab on column 4 is
    // handled here.
    const int ultimoTam = kPrimeiroTam + int(m_g->tamanhos.size()) - 1;
    if (m_g->tamanhos.isEmpty() || DBGrid1CorTam->currentColumn() != ultimoTam)
        return false;
    // The total row, when present, is the last line and is never a target.
    const int cores = int(m_g->linhas.size()) - (m_g->temTotal() ? 1 : 0);
    // The first editable size cell of a following row gets the cursor. When none is left the focus
    // goes to Confirmar, and true still reports the Tab as handled.
    for (int r = DBGrid1CorTam->currentRow() + 1; r < cores; ++r)
        for (int c = kPrimeiroTam; c <= ultimoTam; ++c)
            if (const QTableWidgetItem *it = DBGrid1CorTam->item(r, c); it && (it->flags() & Qt::ItemIsEditable)) {
                DBGrid1CorTam->setCurrentCell(r, c);
                return true;
            }
    btnConfirmar->setFocus(Qt::TabFocusReason);
    return true;
}

bool TfmGradeItem::focaGrade()
{
    // False when there are no size columns or no rows, so the caller can focus something else.
    if (DBGrid1CorTam->columnCount() <= kPrimeiroTam || DBGrid1CorTam->rowCount() == 0)
        return false;
    DBGrid1CorTam->setFocus(Qt::OtherFocusReason);
    DBGrid1CorTam->setCurrentCell(0, kPrimeiroTam);
    return true;
}

bool TfmGradeItem::enterNoCabecalho(QObject *obj)
{
    if (obj == edtCodigo) {
        const QString codigo = edtCodigo->text().trimmed();
        if (codigo.isEmpty())
            return true; // nothing to load: stays for the code
        // A changed code goes through edtCodigoExit. An unchanged one moves on to the grid, or to
        // Confirmar when the grid has no cell to take it.
        if (edtCodigo->text() != m_g->FCodigo)
            edtCodigoExit(); // loads and focuses the grid, or keeps the code
        else if (!focaGrade())
            btnConfirmar->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // the date is checked as it loses the focus, and takes it back if refused
    if (!focaGrade())
        btnConfirmar->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TfmGradeItem::eventFilter(QObject *obj, QEvent *event)
{
    if ((obj == edtCodigo || obj == EdtEntrega) && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Enter in the code or the date, but not Tab, jumps ahead.
        if (k->key() != Qt::Key_Tab && avancaCelula(k))
            return enterNoCabecalho(obj);
    }
    if (obj == DBGrid1CorTam && event->type() == QEvent::FocusIn) {
        // arriving by keyboard on the tick or the colour name: a digit typed
        // next would vanish there
        const auto razao = static_cast<QFocusEvent *>(event)->reason();
        // Only keyboard arrivals are moved; a mouse click keeps the cell it picked.
        if (razao != Qt::MouseFocusReason && DBGrid1CorTam->columnCount() > kPrimeiroTam
            && DBGrid1CorTam->currentColumn() < kPrimeiroTam)
            DBGrid1CorTam->setCurrentCell(std::max(0, DBGrid1CorTam->currentRow()), kPrimeiroTam);
    }
    if (obj == DBGrid1CorTam && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        QTableWidgetItem *it = DBGrid1CorTam->currentItem();
        // Escape leaves the grid for Confirmar.
        if (k->key() == Qt::Key_Escape) {
            btnConfirmar->setFocus();
            return true;
        }
        if (k->key() == Qt::Key_Delete)
            return true;
        // Enter skips what cannot be typed into: from the tick or the colour
        // name straight to the row's first size
        if (k->key() != Qt::Key_Tab && avancaCelula(k) && DBGrid1CorTam->currentColumn() < kPrimeiroTam
            && DBGrid1CorTam->columnCount() > kPrimeiroTam) {
            DBGrid1CorTam->setCurrentCell(std::max(0, DBGrid1CorTam->currentRow()), kPrimeiroTam);
            return true;
        }
        // Any other Enter is resent as a plain Tab. That Tab comes back through this filter, so
        // the last size column is handled by tabNaGrade and other cells by the view.
        if (k->key() != Qt::Key_Tab && avancaCelula(k)) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(DBGrid1CorTam, &tab);
            return true;
        }
        if (k->key() == Qt::Key_Tab && k->modifiers() == Qt::NoModifier && tabNaGrade())
            return true;
        // Typing printable text on a sold-out cell is refused with a warning and the key is
        // swallowed.
        if (it && it->text() == QLatin1String("Esgotado") && !k->text().isEmpty()) {
            pedido::aviso(QStringLiteral("Item Esgotado, não pode receber quantidades"));
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

void TfmGradeItem::edtCodigoChange()
{
    // The description is looked up on every change of the code text.
    const QVariant d = BuscaValorCampo(QStringLiteral("PROD_DESC"), QStringLiteral("PRODUTO"),
                                       QStringLiteral("PROD_CODI"), edtCodigo->text());
    edtDescricao->setText(d.toString());
}

void TfmGradeItem::edtCodigoExit()
{
    // Nothing happens when the focus is going to Fechar, the code is empty, or the code is the one
    // already loaded.
    if (BtnFechar->hasFocus() || edtCodigo->text().trimmed().isEmpty() || edtCodigo->text() == m_g->FCodigo)
        return;
    // A code the rules refuse keeps the focus in the code edit.
    if (!m_g->SaiCodigo(edtCodigo->text())) {
        edtCodigo->setFocus();
        return;
    }
    // a product without a delivery date of its own is delivered with the order
    if (!m_g->FDtEntrega.isValid() && m_entregaPedido.isValid()) {
        // The product takes the later of the order's delivery date and today.
        m_g->FDtEntrega = std::max(m_entregaPedido, m_pedido.Pedido().hoje());
        m_g->dataEntregaMostrada = m_g->FDtEntrega;
    }
    // The edit shows the code as the rules now hold it.
    edtCodigo->setText(m_g->FCodigo);
    mostraGrade();
    DBGrid1CorTam->setFocus();
    if (DBGrid1CorTam->columnCount() > kPrimeiroTam)
        DBGrid1CorTam->setCurrentCell(0, kPrimeiroTam);
}

void TfmGradeItem::PqProdutoClick() { PqProduto->AbrePesquisa(); }

void TfmGradeItem::EdtEntregaExit()
{
    // The blank minimum date is passed as an invalid date, meaning none.
    const QDate d = EdtEntrega->date() == EdtEntrega->minimumDate() ? QDate() : EdtEntrega->date();
    if (!m_g->EdtEntregaExit(d)) {
        // A refused date is replaced by the last one shown, or the blank, while EdtEntrega keeps
        // the focus.
        m_mostrando = true;
        EdtEntrega->setDate(m_g->dataEntregaMostrada.isValid() ? m_g->dataEntregaMostrada : EdtEntrega->minimumDate());
        m_mostrando = false;
        EdtEntrega->setFocus();
    }
}

void TfmGradeItem::btnConfirmarClick()
{
    const QDate d = EdtEntrega->date() == EdtEntrega->minimumDate() ? QDate() : EdtEntrega->date();
    // The date on screen is stored before confirming, so the rules confirm with it.
    m_g->dataEntregaMostrada = d;
    const bool ok = m_g->Confirmar();
    // On success the order window's totals and grid are refreshed and the code edit is ready for
    // the next product. On failure the grid is rebuilt from the rules.
    if (ok) {
        m_pedido.MontaTotalItem();
        mostraTotaisPedido();
        m_pedido.XRDBGrid2->viewport()->update();
        edtCodigo->setFocus();
    } else {
        mostraGrade();
    }
    // The order window's chart is refreshed whether or not the confirm succeeded.
    m_pedido.AtualizaGrafico();
}

// The order window's totals behind this one, as the confirm left them.
void TfmGradeItem::mostraTotaisPedido()
{
    const QString mascara = QStringLiteral("#,##0.00");
    // Shows the totals the order's rules already hold; nothing is recomputed here.
    const TotaisPedido &t = m_pedido.Pedido().totais;
    m_pedido.EdtTotQtde->setText(numero(mascara, t.qtde));
    m_pedido.EdtVAlBruto->setText(numero(mascara, t.bruto));
    m_pedido.EdtTotDesc->setText(numero(mascara, t.desconto));
    m_pedido.EdtTotVal->setText(numero(mascara, t.liquido));
}

// Closing always ends the dialog as accepted.
void TfmGradeItem::BtnFecharClick() { done(QDialog::Accepted); }

void TfmGradeItem::Sortir1Click()
{
    // The rules fill the cells, and the grid's texts are then rewritten from them.
    m_g->Sortir();
    atualizaCelulas();
}

void TfmGradeItem::SortirProporcoesClick()
{
    m_g->SortirProporcoes();
    atualizaCelulas();
}

void TfmGradeItem::AplicarTodosClick()
{
    // Only the items grid and totals change, so the colour grid is not redrawn.
    m_g->AplicarTodos();
    mostraTotais();
}

void InstalaGradeItem()
{
    // Registers the opener the order window calls: a modal dialog, parented to the order window,
    // that lives for the call.
    TfmPedido::AbreGradeItem = [](TfmPedido &pedido, EntregaGradeItem &dados) {
        TfmGradeItem janela(pedido, dados, &pedido);
        janela.exec();
    };
}
