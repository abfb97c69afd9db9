/*
 * Shows a DataSet through DataSetModel as a table with its own column list, a delegate that paints
 * and edits cells, and a header that draws sort, check-all and filter marks. The grid decides the
 * cell colours: column colour, selection, alternating rows, hovered row and a colour scale ranked
 * over a cloned cursor (ogCDS). Keys pass through the OnKeyDown hook exactly once, whether they
 * reach an open editor or the grid; m_keyHookRan keeps that count. Line-entry keys commit the
 * editor and are sent on to the grid, where LineKey adds or cancels blank lines and SaiDaGrade
 * leaves the grid. Every change to the column list ends in LayoutChanged, which hands field names
 * and titles to the model. Hook exceptions are caught: EAbort is silent, any other std::exception
 * goes to ShowError.
 */
#include "components/XRDBGrid.h"

#include "components/XRDBFilterDialog.h"
#include "components/XRDBGridEditores.h"
#include "data/XRQuery.h"
#include "data/XRTable.h"
#include "platform/DialogService.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMetaProperty>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

const QColor kSelecionada(0xA6, 0xCA, 0xF0); // the platform's sky blue

// Keys seen going down and not yet up, for TeclaPressionada: Qt keeps no
// key state of its own beyond the modifiers.
class TeclasPressionadas : public QObject {
public:
    using QObject::QObject;
    // Qt key codes currently down; auto-repeats are ignored so a held key is inserted once.
    QSet<int> teclas;

protected:
    // Watches every event of the application and never consumes one, since the base filter is
    // returned.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            const auto *k = static_cast<QKeyEvent *>(e);
            if (!k->isAutoRepeat()) {
                if (e->type() == QEvent::KeyPress)
                    teclas.insert(k->key());
                else
                    teclas.remove(k->key());
            }
        } else if (e->type() == QEvent::ApplicationDeactivate) {
            teclas.clear(); // releases while another program has the keyboard never arrive
        }
        return QObject::eventFilter(o, e);
    }
};

// Created on first use, parented to the application and installed as its event filter. The
// QPointer goes null if the filter is destroyed, so a later call creates a new one. Returns null
// when no application exists yet.
TeclasPressionadas *teclasPressionadas()
{
    static QPointer<TeclasPressionadas> filtro;
    if (!filtro && QCoreApplication::instance()) {
        filtro = new TeclasPressionadas(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filtro);
    }
    return filtro;
}

// Case-insensitive match against trimmed list items, so " Nome" in a split index list still
// matches "NOME".
bool operator_contains(const QStringList &list, const QString &name)
{
    for (const QString &s : list)
        if (s.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Keys that the delegate takes from an open editor to commit it and move on: Tab, Shift+Tab, the
// up and down arrows, F3 and F4.
bool isLineEntryKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_F3:
    case Qt::Key_F4:
        return true;
    default:
        return false;
    }
}

} // namespace

// Draws cells with the colours the grid computes and lets the grid supply special editors. Its key
// filter decides what an open editor keeps and what goes to the grid.
class TXRDBGridDelegate : public QStyledItemDelegate {
public:
    explicit TXRDBGridDelegate(TXRDBGrid *grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const TXRColumn *col = m_grid->Column(index.column());
        // The selection colour is used only while the grid has the focus; otherwise a selected
        // cell keeps its normal colour.
        const bool selFocused = (option.state & QStyle::State_Selected) && m_grid->hasFocus();
        const QColor bg = m_grid->CorFundoCelula(index.row(), index.column(), selFocused);
        p->save();
        // An invalid colour from the grid falls back to the palette's base colour.
        p->fillRect(option.rect, bg.isValid() ? bg : option.palette.base().color());
        if (col && col->CheckBox) {
            QStyleOptionButton box;
            box.rect = option.rect.adjusted(2, 2, -2, -2);
            const int side = std::min(box.rect.width(), box.rect.height());
            // The check box is a square centred in the cell, its side the smaller of the cell's
            // width and height less 2 px on each side.
            box.rect = QRect(box.rect.center().x() - side / 2, box.rect.center().y() - side / 2, side, side);
            box.state = QStyle::State_Enabled
                | (m_grid->CelulaMarcada(index.row(), index.column()) ? QStyle::State_On : QStyle::State_Off);
            m_grid->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, m_grid);
            p->restore();
            return;
        }
        QString text = index.data(Qt::DisplayRole).toString();
        const QColor fg = m_grid->CorFonteCelula(index.row(), index.column());
        p->setPen(fg.isValid() ? fg : option.palette.text().color());
        // The model column's field index; -1 means the column has no field in the dataset, so it
        // is not treated as a blob.
        const int f = m_grid->Model()->fieldIndexOfColumn(index.column());
        DataSet *ds = m_grid->GetDataSet();
        const bool blob = ds && f >= 0 && ds->field(f)->isBlob();
        // Blob fields are drawn top-left, clipped and shortened by TextoBlob. Blob text holding
        // either marker string is drawn like any other cell.
        if (blob && !text.contains(QStringLiteral("BMB®")) && !text.contains(QLatin1String("JFIF"))) {
            const QRect r = option.rect.adjusted(2, 2, 0, -2);
            text = m_grid->TextoBlob(text.trimmed(), r.width(), option.fontMetrics);
            p->setClipRect(r);
            p->drawText(r, Qt::AlignLeft | Qt::AlignTop, text);
        } else {
            // Non-blob text uses the column's alignment, or left and vertically centred when no
            // column exists.
            const Qt::Alignment a = col ? col->Alignment : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
            p->drawText(option.rect.adjusted(2, 0, -2, 0), int(a), text);
        }
        p->restore();
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Returning null means no editor opens: the whole grid is read-only, or the column is
        // read-only or a check box.
        const TXRColumn *col = m_grid->Column(index.column());
        // check-box cells are never edited as text
        if (m_grid->ReadOnly() || (col && (col->CheckBox || col->ReadOnly)))
            return nullptr;
        // The grid's own editor for the cell, when it has one, replaces the standard one.
        if (QWidget *w = m_grid->CriaEditorFlutuante(parent, index))
            return w;
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        // The standard editor is given to the grid to prepare before use.
        m_grid->PreparaEditorTexto(w, index);
        return w;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // A grid editor loads itself. Only standard editors get their value from the model.
        if (!m_grid->CarregaEditorFlutuante(editor, index))
            QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // A grid editor writes its own value. A standard editor's user property must pass
        // NumeroAceito, or the model is left unchanged.
        if (m_grid->GravaEditorFlutuante(editor, index))
            return;
        const QByteArray prop = editor->metaObject()->userProperty().name();
        if (!prop.isEmpty() && !m_grid->NumeroAceito(index, editor->property(prop.constData())))
            return;
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        // The grid tidies up its own editor before the standard destruction.
        m_grid->FechaEditorFlutuante(editor);
        QStyledItemDelegate::destroyEditor(editor, index);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Only events of editor widgets are handled here; anything else goes to the base filter.
        auto *editor = qobject_cast<QWidget *>(object);
        if (!editor)
            return QStyledItemDelegate::eventFilter(object, event);
        // a key already seen by the hook, handed back to the editor below
        if (m_grid->m_keyHookRan)
            return false;
        // the grid takes the focus back while a reset drops the editor: nothing to commit
        if (event->type() == QEvent::FocusOut && (m_grid->m_resetting || m_grid->m_mostrandoErro))
            return false;
        // A number not yet whole, left for another field, is dropped by the
        // view without a word: it is tried, so the user is told
        auto *linha = qobject_cast<QLineEdit *>(editor);
        // A line edit whose validator does not yet accept its text.
        const bool incompleto = linha && !linha->hasAcceptableInput();
        QWidget *agora = QApplication::focusWidget();
        // Leaving an incomplete number for another widget, one that is not a child of the editor,
        // tries a commit. The refusal then shows instead of the value vanishing.
        if (event->type() == QEvent::FocusOut && incompleto && agora && agora != editor && !editor->isAncestorOf(agora))
            m_grid->CommitEditor(editor);
        if (event->type() != QEvent::KeyPress)
            return QStyledItemDelegate::eventFilter(object, event);
        auto *e = static_cast<QKeyEvent *>(event);
        // Up and Down move between the memo's lines
        const bool linhaDoMemo = (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && qobject_cast<TXRMemo *>(editor);
        // Line-entry keys go to EditorKey, except the up and down arrows inside a memo, which move
        // between its lines.
        if (isLineEntryKey(e->key()) && !linhaDoMemo) {
            m_grid->EditorKey(editor, e);
            e->accept();
            return true;
        }
        int key = e->key();
        // The OnKeyDown hook runs here for keys typed into an editor. A hook that clears the key
        // swallows it.
        if (!m_grid->RunKeyDown(key, e->modifiers())) {
            e->accept();
            return true;
        }
        // Enter on it: the view would swallow the key, and nothing said
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && incompleto) {
            m_grid->CommitEditor(editor);
            e->accept();
            return true;
        }
        // The base filter keeps its Escape, Enter and Tab handling for everything not taken above.
        if (QStyledItemDelegate::eventFilter(object, event))
            return true;
        // The editor gets the key now; one it ignores travels up to the grid,
        // whose hook must not run a second time for it.
        const QScopedValueRollback guard(m_grid->m_keyHookRan, true);
        // Sent by hand with m_keyHookRan set. If the editor ignores the key it climbs to the grid,
        // whose keyPressEvent then skips the hook.
        QCoreApplication::sendEvent(editor, e);
        e->accept();
        return true;
    }

private:
    TXRDBGrid *m_grid;
};

// ---------------------------------------------------------------- grid

TXRDBGrid::TXRDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new DataSetModel(this))
    , m_filterDialog(new TXRDBFilterDialog(this))
{
    // The filter dialog reads and changes the grid through this back-pointer.
    m_filterDialog->DBGrid = this;
    // Installs the key tracker early, so TeclaPressionada knows keys pressed before its first
    // call.
    teclasPressionadas();
    setHorizontalHeader(new TXRDBGridHeader(this));
    setItemDelegate(new TXRDBGridDelegate(this));
    setModel(m_model);
    // The model moves the dataset's current record as the selection changes, and the
    // currentChanged handler below runs after that move.
    m_model->bindSelection(selectionModel());
    // An inserted blank row is cancelled by the model rather than posted.
    m_model->cancelsBlankInsert = true;
    // after the model has moved the dataset to the new row
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ColumnChanged(); });
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        m_focusConn = connect(app, &QApplication::focusChanged, this,
                              [this](QWidget *, QWidget *now) { FocusChanged(now); });
    // Row height is the font height plus 6 px.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    connect(m_model, &DataSetModel::errorRaised, this,
            [this](const QString &m) { ShowError(EDatabaseError(m)); });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &i) {
        try {
            CellClick(i.column());
        } catch (const EAbort &) {
        } catch (const std::exception &e) {
            ShowError(e);
        }
    });
    // Dragging a title moves the section in the header. The handler moves it back with signals
    // blocked and reorders m_columns instead, so logical and visual order stay equal. The new
    // order is then saved with GravaColunas.
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        // Tells the header's release handler that the press was a drag, not a title click.
        bMoveuColuna = true;
        if (from >= 0 && from < int(m_columns.size()) && to >= 0 && to < int(m_columns.size())) {
            // the view's visual order becomes the column order
            QSignalBlocker block(horizontalHeader());
            horizontalHeader()->moveSection(to, from);
            MoveColumn(from, to);
            try {
                GravaColunas();
            } catch (const std::exception &e) {
                ShowError(e);
            }
        }
    });
    InstalaMenu();
}

TXRDBGrid::~TXRDBGrid()
{
    // children losing the focus while this grid is half destroyed must not reach it
    disconnect(m_focusConn);
    LiberaMenu();
}

// The flag is set while the message box is up. The focus-out that the box causes then does not
// make the delegate commit the editor again.
void TXRDBGrid::ShowError(const std::exception &e) const
{
    const auto *db = dynamic_cast<const EDatabaseError *>(&e);
    // a refused value's editor stays as it is under the message
    const QScopedValueRollback mostrando(m_mostrandoErro, true);
    dialogs().messageBox(db ? db->message() : QString::fromUtf8(e.what()), QCoreApplication::applicationName(),
                         MsgButtons::Ok, MsgIcon::Error);
}

void TXRDBGrid::SetDataSet(DataSet *ds)
{
    // Every connection from the previous dataset to this grid is cut, not only the ones made
    // below.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = ds;
    // The colour scale's cloned cursor belongs to the previous dataset, so it is dropped and every
    // column's scale is switched off.
    ogCDS.reset();
    for (auto &c : m_columns)
        c->FEscalaCor = false;
    m_model->setDataSet(ds);
    if (ds) {
        // When the structure changes, default columns are rebuilt from the new field definitions.
        connect(ds, &DataSet::structureChanged, this, [this] {
            if (m_defaultColumns)
                RebuildDefaultColumns();
            OnDataChanged();
        });
        connect(ds, &DataSet::rowsReset, this, &TXRDBGrid::OnDataChanged);
        // Any row change can alter the scale's ranks, so they are marked for recount.
        connect(ds, &DataSet::rowChanged, this, [this] { m_ranksDirty = true; });
        connect(ds, &DataSet::stateChanged, this, &TXRDBGrid::OnDataChanged);
    }
    if (m_defaultColumns)
        RebuildDefaultColumns();
    else
        LayoutChanged();
    OnDataChanged();
}

// The common refresh after data, state or structure changes. Ranks are invalidated before anything
// else.
void TXRDBGrid::OnDataChanged()
{
    m_ranksDirty = true;
    if (!m_ds)
        return;
    // empty grid: a cancelled first insert into a dialog-filtered table drops the filter
    if (m_ds->active() && m_ds->isEmpty() && !qobject_cast<TXRCustomQuery *>(m_ds)
        && !qobject_cast<TXRCustomTable *>(m_ds)) {
        if (m_ds->state() == DataSet::State::Insert)
            FbEmptyGrid = true;
        else if (FbEmptyGrid && m_ds->state() == DataSet::State::Browse)
            VerificaGradeVazia(FbEmptyGrid);
    }
    // Automatic titles are applied only while the dataset is on its first record, or has none.
    if (m_ds->active() && m_ds->recNo() <= 1 && TituloAutomatico)
        ApplyTituloAutomatico();
    AplicaLargurasPadrao();
    viewport()->update();
    horizontalHeader()->viewport()->update();
}

// One column per field definition, titled by the field's display label or else its name. Hidden
// fields stay hidden, and numeric types align right.
void TXRDBGrid::RebuildDefaultColumns()
{
    m_columns.clear();
    if (m_ds)
        for (const FieldDef &d : m_ds->fieldDefs()) {
            auto c = std::make_unique<TXRColumn>();
            c->FieldName = d.name;
            const Field *f = m_ds->findField(d.name);
            c->Title = f && !f->displayLabel.isEmpty() ? f->displayLabel : d.name;
            c->Visible = !f || f->visible;
            if (isNumericType(d.type))
                c->Alignment = Qt::AlignRight | Qt::AlignVCenter;
            m_columns.push_back(std::move(c));
        }
    LayoutChanged();
}

TXRColumn *TXRDBGrid::AddColumn(const QString &fieldName, const QString &title)
{
    // The first column added by hand drops the automatic ones, and from then on the list is kept
    // as given.
    if (m_defaultColumns) {
        m_columns.clear();
        m_defaultColumns = false;
    }
    auto c = std::make_unique<TXRColumn>();
    c->FieldName = fieldName;
    // An empty title takes the field name.
    c->Title = title.isEmpty() ? fieldName : title;
    if (m_ds)
        if (const Field *f = m_ds->findField(fieldName); f && isNumericType(f->dataType()))
            c->Alignment = Qt::AlignRight | Qt::AlignVCenter;
    m_columns.push_back(std::move(c));
    LayoutChanged();
    return m_columns.back().get();
}

// Back to automatic columns, one per field of the dataset.
void TXRDBGrid::ClearColumns()
{
    m_columns.clear();
    m_defaultColumns = true;
    RebuildDefaultColumns();
}

// Null for any index out of range, which callers rely on instead of checking bounds.
TXRColumn *TXRDBGrid::Column(int index) const
{
    return index >= 0 && index < int(m_columns.size()) ? m_columns[size_t(index)].get() : nullptr;
}

int TXRDBGrid::IndexOfColumn(const TXRColumn *c) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].get() == c)
            return int(i);
    return -1;
}

// Does nothing when from equals to or either index is out of range. A moved list is no longer the
// default one.
void TXRDBGrid::MoveColumn(int from, int to)
{
    if (from == to || !Column(from) || !Column(to))
        return;
    auto c = std::move(m_columns[size_t(from)]);
    m_columns.erase(m_columns.begin() + from);
    m_columns.insert(m_columns.begin() + to, std::move(c));
    m_defaultColumns = false;
    LayoutChanged();
}

// Hands the column list to the model and then puts back each column's hidden state and width; only
// widths above 0 are set.
void TXRDBGrid::LayoutChanged()
{
    QStringList fields, titles;
    for (const auto &c : m_columns) {
        fields << c->FieldName;
        titles << c->Title;
    }
    const QModelIndex cur = currentIndex();
    m_model->setColumns(fields, titles);
    for (int i = 0; i < int(m_columns.size()); ++i) {
        setColumnHidden(i, !m_columns[size_t(i)]->Visible);
        if (m_columns[size_t(i)]->Width > 0)
            setColumnWidth(i, m_columns[size_t(i)]->Width);
    }
    AplicaLargurasPadrao();
    m_ranks.clear();
    m_ranksDirty = true;
    // The cursor goes back to the dataset's current record, in the same column when one was
    // current, clamped to the last column.
    if (m_ds && m_ds->recNo() > 0)
        setCurrentIndex(m_model->index(m_ds->recNo() - 1, cur.isValid() ? std::min(cur.column(), ColumnCount() - 1) : 0));
    viewport()->update();
    horizontalHeader()->viewport()->update();
}

namespace {

// Characters a field shows at most by default: a text field its size, the
// others what their widest usual value takes.
int larguraExibicao(const FieldDef &d)
{
    // Used as a character count. Text fields use their declared size, or 20 when none is given.
    switch (d.type) {
    case FieldType::String: return d.size > 0 ? d.size : 20;
    case FieldType::SmallInt: return 6;
    case FieldType::Integer: return 11;
    case FieldType::LargeInt: return 15;
    case FieldType::Boolean: return 5;
    case FieldType::DateTime: return 18;
    default: return 10;
    }
}

// Rows looked at for a column's default width: enough for what first shows.
constexpr int kLinhasMedidas = 100;

} // namespace

// A column's default width in pixels: at least its title width plus indent, and at most the
// field's display width in digit widths. For example, an Integer field with digits 7 px wide is
// capped at 11 × 7 = 77 px. If its widest value in the first 100 rows is 40 px, the result is the
// larger of 46 and the title width.
int TXRDBGrid::LarguraPadrao(int column) const
{
    const TXRColumn *c = Column(column);
    if (!c)
        return 0;
    QHeaderView *h = horizontalHeader();
    // The title indent beyond the usual 2 px, which is 10 extra in the first title of a sortable
    // grid.
    const int recuo = RecuoTitulo(column) - 2;
    const int titulo = std::max(h->fontMetrics().horizontalAdvance(c->Title) + 4, h->sectionSizeHint(column)) + recuo;
    // Without an open dataset or a matching field, the title decides alone.
    const int f = m_ds && m_ds->active() ? m_ds->fieldIndex(c->FieldName) : -1;
    if (f < 0)
        return titulo;
    // the widest of the first values, never past the field's display width
    // (servers send every text as 255 characters)
    const QFontMetrics fm = fontMetrics();
    const int limite = larguraExibicao(m_ds->fieldDefs()[size_t(f)]) * fm.horizontalAdvance(QLatin1Char('0'));
    // a value repeated down the column (a size, a colour, a date) is shaped once
    int dados = 0;
    QSet<QString> medidos;
    // Stops early once a value reaches the cap, since nothing wider can count.
    for (int r = 0, n = std::min(m_model->rowCount(), kLinhasMedidas); r < n && dados < limite; ++r) {
        QString texto = m_model->index(r, column).data().toString();
        if (!medidos.contains(texto)) {
            dados = std::max(dados, fm.horizontalAdvance(texto));
            medidos.insert(std::move(texto));
        }
    }
    return std::max(std::min(dados, limite) + 6, titulo);
}

int TXRDBGrid::RecuoTitulo(int column) const
{
    // the first title leaves room for the sortable-grid sign
    return Ordenavel() && horizontalHeader()->visualIndex(column) == 0 ? 12 : 2;
}

// Sets default widths for columns still pending. A column without a width stays pending while the
// grid has no rows or no matching field, so it is measured again when data arrives.
void TXRDBGrid::AplicaLargurasPadrao()
{
    const bool comDados = m_ds && m_ds->active() && m_model->rowCount() > 0;
    for (int i = 0; i < ColumnCount() && i < m_model->columnCount(); ++i) {
        TXRColumn *c = m_columns[size_t(i)].get();
        if (!c->FLarguraPadraoPendente)
            continue;
        if (c->Width <= 0)
            setColumnWidth(i, LarguraPadrao(i));
        // the title alone until the first rows of the field are there
        c->FLarguraPadraoPendente = c->Width <= 0 && (!comDados || m_ds->fieldIndex(c->FieldName) < 0);
    }
}

// First column bound to the field, with names compared case-insensitively.
TXRColumn *TXRDBGrid::GetColumn(const QString &aFieldName) const
{
    for (const auto &c : m_columns)
        if (c->FieldName.compare(aFieldName, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

int TXRDBGrid::SelectedIndex() const
{
    const QModelIndex i = currentIndex();
    // Column 0 when no cell is current.
    return i.isValid() ? i.column() : 0;
}

void TXRDBGrid::SetSelectedIndex(int column)
{
    if (!Column(column))
        return;
    // Keeps the current row; without one it uses the dataset's record (1-based, hence -1), and row
    // 0 without a dataset.
    const int row = currentIndex().isValid() ? currentIndex().row() : (m_ds ? m_ds->recNo() - 1 : 0);
    setCurrentIndex(m_model->index(std::max(0, row), column));
}

TXRColumn *TXRDBGrid::ColunaSelecionada() const
{
    TXRColumn *c = Column(SelectedIndex());
    // Null unless the selected column is bound to an existing field of the dataset.
    return c && m_ds && m_ds->findField(c->FieldName) ? c : nullptr;
}

void TXRDBGrid::SetZebrado(bool v)
{
    FZebrado = v;
    viewport()->update();
}
void TXRDBGrid::SetExporta(bool v) { FExporta = v; }
void TXRDBGrid::SetOrdenacao(bool v)
{
    FOrdenacao = v;
    horizontalHeader()->viewport()->update();
}
void TXRDBGrid::SetDestacarLinha(bool v)
{
    FDestacarLinha = v;
    // Mouse tracking is needed for the hover row to follow the mouse without a button held.
    setMouseTracking(v);
    viewport()->update();
}
void TXRDBGrid::SetReadOnly(bool v)
{
    m_readOnly = v;
    // The model also refuses edits while the grid is read-only.
    m_model->readOnly = v;
}
void TXRDBGrid::SetRowSelect(bool v)
{
    m_rowSelect = v;
    // Row selection also disables check-box toggling and line keys elsewhere in the grid.
    setSelectionBehavior(v ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

// ---------------------------------------------------------------- painting rules

bool TXRDBGrid::Ordenavel() const
{
    // Sorting by title is offered only when enabled and the dataset is neither a query nor a table
    // type.
    return FOrdenacao && m_ds && !qobject_cast<TXRCustomQuery *>(m_ds) && !qobject_cast<TXRCustomTable *>(m_ds);
}

// Maps a 1-based rank among count records from pale yellow through yellow and orange to red. With
// count = 10 the step is 51: rank 1 gives v = 204, colour (255,255,204); rank 5 gives 0, pure
// yellow; rank 6 gives -51, colour (255,204,0); rank 10 gives -255, red. A count of 0 uses a step
// of 1.
QColor TXRDBGrid::CorEscala(int rank, int count, bool *fonteClara)
{
    const double step = count == 0 ? 1.0 : 510.0 / count;
    const int v = int(std::nearbyint(255.0 - rank * step)); // half to even
    if (fonteClara)
        *fonteClara = v < -255;
    if (v >= 0)
        return QColor(255, 255, std::min(v, 255));
    if (v >= -255)
        return QColor(255, 255 + v, 0);
    return QColor(255, 0, 0);
}

// A value's rank in the column over the cloned cursor's records, or 0 when the value does not
// occur there or there is no open clone.
int TXRDBGrid::RankOf(int column, const QVariant &v) const
{
    if (!ogCDS || !ogCDS->active())
        return 0;
    // A dirty cache drops every column's ranks and recounts the records. Each column is then
    // rebuilt lazily on its next lookup.
    if (m_ranksDirty) {
        m_ranks.assign(m_columns.size(), {});
        m_rankCount = ogCDS->recordCount();
        m_ranksDirty = false;
    }
    if (column >= int(m_ranks.size()))
        m_ranks.resize(m_columns.size());
    auto &ranks = m_ranks[size_t(column)];
    if (ranks.empty() && m_rankCount > 0) {
        const int f = ogCDS->fieldIndex(m_columns[size_t(column)]->FieldName);
        if (f < 0)
            return 0;
        std::vector<QVariant> values;
        values.reserve(size_t(m_rankCount));
        for (int i = 0; i < m_rankCount; ++i)
            values.push_back(ogCDS->valueAt(i, f));
        // Sorted with the field comparison. For values 3, 1, 3, 2 the sorted order is 1, 2, 3, 3,
        // giving the pairs (1,1), (2,2), (3,3): both 3s share rank 3.
        std::stable_sort(values.begin(), values.end(),
                         [](const QVariant &a, const QVariant &b) { return compareFieldValues(a, b) < 0; });
        // a value's rank is the record number of its first holder in that order
        for (size_t i = 0; i < values.size(); ++i)
            if (i == 0 || compareFieldValues(values[i - 1], values[i]) != 0)
                ranks.emplace_back(values[i], int(i) + 1);
    }
    // Binary search over the distinct sorted values; lower_bound finds the first not less than v,
    // and only an equal one counts.
    auto it = std::lower_bound(ranks.begin(), ranks.end(), v,
                               [](const std::pair<QVariant, int> &p, const QVariant &x) {
                                   return compareFieldValues(p.first, x) < 0;
                               });
    if (it == ranks.end() || compareFieldValues(it->first, v) != 0)
        return 0;
    return it->second;
}

// Later rules override earlier ones: column colour or base, then focused selection, then
// alternating rows (except on table datasets), then the hovered row, then the colour scale. A
// ranked value colours even a selected cell.
QColor TXRDBGrid::CorFundoCelula(int row, int column, bool selectedFocused) const
{
    QColor brush = Column(column) && Column(column)->Color.isValid() ? Column(column)->Color : palette().base().color();
    if (selectedFocused)
        brush = kSelecionada;
    if (FZebrado && !qobject_cast<TXRCustomTable *>(m_ds))
        brush = selectedFocused ? kSelecionada : ((row + 1) % 2 == 1 ? Zeb_Cor1 : Zeb_Cor2);
    // fMouseOverRow is 1-based, matching row + 1.
    if (FDestacarLinha && !selectedFocused && row + 1 == fMouseOverRow)
        brush = DestL_Cor;
    const TXRColumn *c = Column(column);
    if (c && c->FEscalaCor && m_ds && ogCDS && !ogCDS->isEmpty()) {
        const int f = m_model->fieldIndexOfColumn(column);
        if (f >= 0) {
            const int r = RankOf(column, m_model->rawValue(row, column));
            if (r > 0)
                brush = CorEscala(r, m_rankCount);
        }
    }
    return brush;
}

QColor TXRDBGrid::CorFonteCelula(int row, int column) const
{
    // With the colour scale on, a ranked cell whose scale colour asks for light text is drawn in
    // the base colour. Otherwise the column's font colour applies, and an invalid colour leaves
    // the delegate's default.
    const TXRColumn *c = Column(column);
    if (c && c->FEscalaCor && ogCDS && !ogCDS->isEmpty()) {
        const int r = RankOf(column, m_model->rawValue(row, column));
        bool clara = false;
        if (r > 0) {
            CorEscala(r, m_rankCount, &clara);
            if (clara)
                return palette().base().color();
        }
    }
    return c && c->FontColor.isValid() ? c->FontColor : QColor();
}

bool TXRDBGrid::CelulaMarcada(int row, int column) const
{
    const TXRColumn *c = Column(column);
    if (!c || !m_ds)
        return false;
    const int f = m_ds->fieldIndex(c->FieldName);
    if (f < 0)
        return false;
    const QVariant v = m_model->rawValue(row, column);
    // Checked when the value's display text equals ValueChecked exactly; any other value shows
    // unchecked.
    return Field::displayTextOf(v, m_ds->fieldDefs()[size_t(f)].type, {}) == c->ValueChecked;
}

// Shortens blob text to fit width when the width is above 20 px. It first cuts to width over the
// first character's width plus 5 characters and adds "...". Each pass then removes the dots and
// one more character and adds them back. With width 100 and an 8 px first character, the text
// starts at 17 characters plus dots and shrinks until it fits or only "..." is left.
QString TXRDBGrid::TextoBlob(const QString &text, int width, const QFontMetrics &fm) const
{
    QString t = text;
    if (width > 20 && fm.horizontalAdvance(t) > width && !t.isEmpty()) {
        const int first = fm.horizontalAdvance(t.left(1));
        const int n = first > 0 ? width / first : 0;
        if (n > 0)
            t = t.left(n + 5) + QStringLiteral("...");
        while (fm.horizontalAdvance(t) > width && t.size() > 3) {
            t.chop(std::min<qsizetype>(4, t.size()));
            t += QStringLiteral("...");
            if (t == QLatin1String("..."))
                break;
        }
    }
    return t;
}

TTituloOrdem TXRDBGrid::TituloOrdem(int column) const
{
    TTituloOrdem out;
    const TXRColumn *c = Column(column);
    // Check-all columns show their box instead of a sort mark, so they report no order.
    if (!c || !Ordenavel() || (c->CheckAll && c->CheckBox))
        return out;
    // The current index is read from the dataset; its field and descending lists are
    // semicolon-separated.
    const IndexDef *idx = m_ds->indexName().trimmed().isEmpty() ? nullptr : m_ds->findIndex(m_ds->indexName());
    if (!idx)
        return out;
    const QStringList fields = idx->fields.split(';', Qt::SkipEmptyParts);
    const QStringList desc = idx->descFields.split(';', Qt::SkipEmptyParts);
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].trimmed().compare(c->FieldName, Qt::CaseInsensitive) == 0) {
            out.Ordenada = true;
            out.Descendente = operator_contains(desc, c->FieldName);
            // Posicao is the 0-based place of the field in the index's field list, drawn next to
            // the arrow.
            out.Posicao = QString::number(i);
            break;
        }
    }
    return out;
}

bool TXRDBGrid::TituloFiltrado(int column) const
{
    const TXRColumn *c = Column(column);
    if (!c || !Filtrar || !m_ds || !m_ds->filtered() || m_filterDialog->Colunas.isEmpty())
        return false;
    // Marked as filtered only when the dataset's filter text contains the dialog's column text,
    // that text names this field, and the dialog's field list holds it wrapped in asterisks.
    return m_ds->filter().contains(m_filterDialog->Colunas) && m_filterDialog->Colunas.contains(c->FieldName)
        && m_filterDialog->Campos.contains(QLatin1Char('*') + c->FieldName + QLatin1Char('*'));
}

// ---------------------------------------------------------------- titles

QString TXRDBGrid::AjustaTitulo(const QString &pTitulo)
{
    // Titles that are blank or already hold a space are kept as they are. "codigo" becomes
    // "Codigo", and "NOME_CLIENTE" becomes "Nome Cliente".
    if (pTitulo.trimmed().isEmpty() || pTitulo.contains(QLatin1Char(' ')))
        return pTitulo;
    auto palavra = [](const QString &s) -> QString { return s.left(1).toUpper() + s.mid(1).toLower(); };
    if (!pTitulo.contains(QLatin1Char('_')))
        return palavra(pTitulo);
    QStringList partes;
    for (const QString &p : pTitulo.split(QLatin1Char('_')))
        partes << palavra(p);
    return partes.join(QLatin1Char(' '));
}

void TXRDBGrid::CursorEspera(bool espera)
{
    // Waiting pushes one override cursor; ending pops every override cursor, including any pushed
    // elsewhere.
    if (espera)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
}

bool TXRDBGrid::TeclaPressionada(int key)
{
    // The four modifier keys are read from the live keyboard state. Every other key comes from the
    // tracker's set.
    Qt::KeyboardModifier modificador = Qt::NoModifier;
    switch (key) {
    case Qt::Key_Control: modificador = Qt::ControlModifier; break;
    case Qt::Key_Shift: modificador = Qt::ShiftModifier; break;
    case Qt::Key_Alt: modificador = Qt::AltModifier; break;
    case Qt::Key_Meta: modificador = Qt::MetaModifier; break;
    default: break;
    }
    if (modificador != Qt::NoModifier && QGuiApplication::queryKeyboardModifiers().testFlag(modificador))
        return true;
    const TeclasPressionadas *t = teclasPressionadas();
    return t && t->teclas.contains(key);
}

// Widens the column by 20 px at a time until its title, measured in the header font, leaves room
// for the marks. That room is 30 px on the first pass when comMarcaExtra asks for it, and 15 px
// after. Each new width is also kept in the column. Returns the column's right edge in header
// viewport coordinates, where the marks are placed.
int TXRDBGrid::CalculaPosicaoTitulo(int column, bool comMarcaExtra)
{
    QHeaderView *h = horizontalHeader();
    const QString titulo = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // A title of a single space is never widened for.
    if (titulo != QLatin1String(" ")) {
        // measured in the font the title is drawn with
        const int larguraTitulo = h->fontMetrics().horizontalAdvance(titulo);
        int folga = comMarcaExtra ? 30 : 15;
        while (larguraTitulo >= h->sectionSize(column) - folga) {
            const int nova = h->sectionSize(column) + 20;
            if (TXRColumn *c = Column(column))
                c->Width = nova;
            setColumnWidth(column, nova);
            folga = 15;
        }
    }
    return h->sectionViewportPosition(column) + h->sectionSize(column);
}

// Titles are rewritten in place, and the model is told only when at least one changed.
void TXRDBGrid::ApplyTituloAutomatico()
{
    bool mudou = false;
    for (auto &c : m_columns) {
        const QString t = AjustaTitulo(c->Title);
        mudou = mudou || t != c->Title;
        c->Title = t;
    }
    if (mudou) {
        QStringList fields, titles;
        for (const auto &c : m_columns) {
            fields << c->FieldName;
            titles << c->Title;
        }
        m_model->setColumns(fields, titles);
    }
}

// ---------------------------------------------------------------- clicks and keys

void TXRDBGrid::CellClick(int column)
{
    TXRColumn *c = Column(column);
    // The hook runs on every click, even when no column exists for it.
    if (OnCellClick)
        OnCellClick(this, c);
    // Only check-box columns of an active, editable grid without row selection toggle, and only
    // when the selected column is not read-only.
    if (!m_ds || !m_ds->active() || !c || !c->CheckBox || m_rowSelect || m_readOnly)
        return;
    TXRColumn *sel = ColunaSelecionada();
    if (sel && sel->ReadOnly)
        return;
    ToggleCheck(c);
}

void TXRDBGrid::ToggleCheck(TXRColumn *c)
{
    // fieldByName is used without a null check, so the column must name an existing field.
    Field *f = m_ds->fieldByName(c->FieldName);
    if (f->readOnly)
        return;
    m_ds->edit();
    // A checked value becomes ValueUnChecked; any other value, empty included, becomes
    // ValueChecked.
    f->setValue(f->asString() == c->ValueChecked ? c->ValueUnChecked : c->ValueChecked);
    // Posted only when edit really left the dataset in Edit or Insert.
    if (m_ds->state() == DataSet::State::Edit || m_ds->state() == DataSet::State::Insert)
        m_ds->post();
}

void TXRDBGrid::TitleClick(int column, bool ctrl)
{
    TXRColumn *c = Column(column);
    if (OnTitleClick)
        OnTitleClick(this, c);
    if (!c || !m_ds)
        return;
    // A check-all title toggles every record, unless this press was a column drag or rows are
    // selected whole.
    if (m_ds->active() && !c->ReadOnly && c->CheckBox && c->CheckAll && !bMoveuColuna && !m_rowSelect) {
        CheckAllClick(c);
        return;
    }
    const Field *f = m_ds->findField(c->FieldName);
    // Sorting needs a sortable grid, a non-blob field and an open dataset, and is skipped after a
    // column drag.
    if (!Ordenavel() || bMoveuColuna || !f || f->isBlob() || !m_ds->active())
        return;
    CursorEspera(true);
    try {
        // The wait cursor is taken down before the exception goes on to the caller.
        p_Ordena(m_ds, c, ctrl);
    } catch (...) {
        CursorEspera(false);
        throw;
    }
    CursorEspera(false);
    horizontalHeader()->viewport()->update();
}

void TXRDBGrid::CheckAllClick(TXRColumn *c)
{
    // a query has no way to write rows back
    if (qobject_cast<TXRCustomQuery *>(m_ds))
        return;
    // The current record is kept and restored afterwards, if it still exists, since the loop walks
    // every record.
    const int recNo = m_ds->recNo();
    // The title box's state is flipped first, and its new state decides the value written to every
    // record.
    c->FCheckTodos = !c->FCheckTodos;
    const QString valor = c->FCheckTodos ? c->ValueChecked : c->ValueUnChecked;
    CursorEspera(true);
    // Controls stop following the dataset while it is walked, and restaura turns them back on on
    // every exit path.
    m_ds->disableControls();
    auto restaura = [&] {
        CursorEspera(false);
        m_ds->enableControls();
        if (recNo > 0 && recNo <= m_ds->recordCount())
            m_ds->setRecNo(recNo);
        horizontalHeader()->viewport()->update();
    };
    try {
        if (BeforeCheckAllClick)
            BeforeCheckAllClick(this);
        Field *f = m_ds->fieldByName(c->FieldName);
        for (m_ds->first(); !m_ds->eof(); m_ds->next()) {
            try {
                m_ds->edit();
                f->setValue(valor);
                if (m_ds->state() == DataSet::State::Edit || m_ds->state() == DataSet::State::Insert)
                    m_ds->post();
            } catch (const EAbort &) {
                m_ds->cancel(); // a record the program refuses is skipped
            }
        }
        if (AfterCheckAllClick)
            AfterCheckAllClick(this);
    } catch (...) {
        restaura();
        throw;
    }
    restaura();
}

// Rebuilds the dataset's index under a new name made from the current seconds and milliseconds.
// Without Ctrl, a click on the field that alone forms the index flips between ascending and
// descending; a click on any other field sorts by it alone, ascending. With Ctrl, the field is
// added ascending, then made descending, then returned to ascending.
void TXRDBGrid::p_Ordena(DataSet *ds, const TXRColumn *column, bool ctrl)
{
    if (!ds || !ds->active())
        return;
    const QString campo = column->FieldName;
    const QString nome = QStringLiteral("INDICE") + QTime::currentTime().toString(QStringLiteral("ss_zzz"));
    QString F, D;
    if (!ds->indexName().isEmpty() && !ds->indexDefs().empty()) {
        if (const IndexDef *atual = ds->findIndex(ds->indexName())) {
            F = atual->fields;
            D = atual->descFields;
        }
    }
    // The old index is dropped once its field lists are copied.
    ds->setIndexName(QString());
    ds->deleteIndexes();
    const QString item = campo + QLatin1Char(';');
    if (ctrl) {
        const QStringList fl = F.split(';', Qt::SkipEmptyParts);
        const QStringList dl = D.split(';', Qt::SkipEmptyParts);
        if (!operator_contains(fl, campo)) {
            F += item;
        } else if (!operator_contains(dl, campo)) {
            D += item;
        } else if (D.startsWith(item, Qt::CaseInsensitive)) {
            // The descending list starts with this field, so its first item is cut.
            D = D.mid(D.indexOf(QLatin1Char(';')) + 1);
        } else {
            // Removes the field from inside the list. With D "A;B;", removing B replaces ";B;" by
            // ";", leaving "A;".
            D.replace(QLatin1Char(';') + item, QStringLiteral(";"), Qt::CaseInsensitive);
        }
    } else if (F.compare(item, Qt::CaseInsensitive) != 0) {
        F = item;
        D.clear();
    } else {
        // "NOME;" clicked again becomes descending; a third click clears D back to ascending.
        D = D.isEmpty() ? item : QString();
    }
    ds->addIndex(nome, F, D);
    ds->setIndexName(nome);
    // The dataset is moved to its first record in the new order.
    ds->first();
}

void TXRDBGrid::LimparOrdenacao()
{
    if (!m_ds || !m_ds->active())
        return;
    m_ds->setIndexName(QString());
    m_ds->deleteIndexes();
    LayoutChanged();
}

void TXRDBGrid::EscalaCor(int column)
{
    TXRColumn *c = Column(column);
    if (!c || !m_ds || !m_ds->active() || c->CheckBox)
        return;
    const Field *f = m_ds->findField(c->FieldName);
    if (!f || f->isBlob())
        return;
    // The clone is taken each time the scale is toggled, so ranks follow the dataset's current
    // records.
    if (!ogCDS)
        ogCDS = std::make_unique<DataSet>();
    ogCDS->cloneCursor(*m_ds, false);
    c->FEscalaCor = !c->FEscalaCor;
    m_ranksDirty = true;
    LayoutChanged();
}

void TXRDBGrid::VerificaGradeVazia(bool &flag)
{
    // Clears the dialog's filter only when the flag is set, title filtering is on, the dataset is
    // filtered and the dialog has columns. The flag is cleared either way.
    if (flag && Filtrar && m_ds && m_ds->filtered() && !m_filterDialog->Colunas.trimmed().isEmpty())
        m_filterDialog->EmptyFilter();
    flag = false;
}

void TXRDBGrid::RestoreOptions(bool clear)
{
    if (!oOpcoes)
        return;
    // Puts back the edit triggers saved before a check-box column's key. clear also forgets the
    // saved set, so the next key saves again.
    setEditTriggers(*oOpcoes);
    if (clear)
        oOpcoes.reset();
}

// Runs the OnKeyDown hook, which may set key to 0 to swallow it. EAbort swallows it silently; any
// other exception is shown, then swallows it. Returns false when the key was swallowed.
bool TXRDBGrid::RunKeyDown(int &key, Qt::KeyboardModifiers mods)
{
    if (!OnKeyDown)
        return true;
    try {
        OnKeyDown(this, key, mods);
    } catch (const EAbort &) {
        key = 0;
    } catch (const std::exception &ex) {
        ShowError(ex);
        key = 0;
    }
    return key != 0;
}

void TXRDBGrid::keyPressEvent(QKeyEvent *e)
{
    int key = e->key();
    // Skipped when the delegate already ran the hook for this key.
    if (!m_keyHookRan && !RunKeyDown(key, e->modifiers()))
        return;
    // OnKeyPress may clear the text to swallow a typed character.
    if (OnKeyPress && !e->text().isEmpty()) {
        QString text = e->text();
        OnKeyPress(this, text);
        if (text.isEmpty())
            return;
    }
    TXRColumn *c = Column(SelectedIndex());
    // On a check-box column typing must not open a text editor. The triggers are saved once and
    // turned off until release, and Space toggles the box.
    if (c && c->CheckBox && m_ds && m_ds->active() && !m_readOnly && !m_rowSelect) {
        if (!oOpcoes)
            oOpcoes = editTriggers();
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        if (key == Qt::Key_Space) {
            try {
                CellClick(SelectedIndex());
            } catch (const EAbort &) {
            } catch (const std::exception &ex) {
                ShowError(ex);
            }
            return;
        }
    }
    if (TeclaColunaData(e) || TeclaColunaNumero(e))
        return;
    if (LineKey(key, e->modifiers())) {
        e->accept();
        return;
    }
    if (SaiDaGrade(key, e->modifiers())) {
        e->accept();
        return;
    }
    // a key that opens a cell editor is handed to it: the hook has seen it
    const QScopedValueRollback guard(m_keyHookRan, true);
    QTableView::keyPressEvent(e);
}

void TXRDBGrid::EditorKey(QWidget *editor, QKeyEvent *e)
{
    // a value the field refuses keeps the editor open with the typed text
    if (!CommitEditor(editor))
        return;
    // A copy of the key is taken before the editor closes and is sent to the grid with the focus
    // back. The grid then moves, adds or leaves as if the key had reached it.
    QKeyEvent key(QEvent::KeyPress, e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), e->count());
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    QCoreApplication::sendEvent(this, &key);
}

bool TXRDBGrid::CommitEditor(QWidget *editor)
{
    // The cell under the editor's centre, or the current cell when that misses.
    QModelIndex index = indexAt(editor->geometry().center());
    if (!index.isValid())
        index = currentIndex();
    if (const std::optional<bool> gravou = GravaEditorFlutuante(editor, index))
        return *gravou;
    const QByteArray prop = editor->metaObject()->userProperty().name();
    if (!index.isValid() || prop.isEmpty()) {
        // Without a cell or a user property, the view's own commit is used and counted as written.
        commitData(editor);
        return true;
    }
    const QVariant value = editor->property(prop.constData());
    // an editor opened and left untouched does not start an edit
    if (value == m_model->data(index, Qt::EditRole))
        return true;
    // False when NumeroAceito or the model refuses the value; the editor then stays open.
    return NumeroAceito(index, value) && m_model->setData(index, value, Qt::EditRole);
}

bool TXRDBGrid::CanAddLine() const
{
    if (m_readOnly || !m_ds || !m_ds->active())
        return false;
    // a new line only where something could be typed into it: a list of
    // read-only and check-box columns never grows blank rows
    for (int column = 0; column < ColumnCount(); ++column) {
        const TXRColumn *c = Column(column);
        const int f = m_model->fieldIndexOfColumn(column);
        if (c && c->Visible && !isColumnHidden(column) && !c->ReadOnly && !c->CheckBox && f >= 0
            && !m_ds->field(f)->readOnly)
            return true;
    }
    return false;
}

bool TXRDBGrid::LineKey(int key, Qt::KeyboardModifiers mods)
{
    // Modified line keys, a read-only grid or a closed dataset leave the key to the view.
    if (m_readOnly || !m_ds || !m_ds->active()
        || (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // A row inserted and not yet typed into.
    const bool blank = m_ds->state() == DataSet::State::Insert && !m_ds->modified();
    const bool lastRow = m_ds->recNo() >= m_model->rowCount();
    try {
        switch (key) {
        // Up on a blank row cancels it and returns to the record above, in the same column.
        case Qt::Key_Up: {
            if (!blank)
                return false;
            const int column = SelectedIndex();
            const int previous = m_ds->recNo() - 1;
            m_ds->cancel();
            if (previous >= 1 && previous <= m_ds->recordCount())
                m_ds->setRecNo(previous);
            if (m_ds->recNo() > 0)
                setCurrentIndex(m_model->index(m_ds->recNo() - 1, column));
            return true;
        }
        case Qt::Key_Down:
            // Down on a blank row is eaten, so blank rows do not stack.
            if (blank)
                return true;
            if (!lastRow || !CanAddLine())
                return false;
            // an empty grid has no current cell but remembers its column
            AddLine(currentIndex().isValid() ? SelectedIndex() : m_model->lastColumn());
            return true;
        case Qt::Key_Tab:
            // no line follows a blank one: from its end Tab leaves the grid
            if (m_model->rowCount() == 0 || !lastRow || ProximaParada(SelectedIndex(), true) >= 0 || blank
                || !CanAddLine())
                return false;
            // Tab past the last stop of the last row adds a line at its first stop, or column 0
            // when there is none.
            AddLine(std::max(0, ProximaParada(-1, true)));
            return true;
        default:
            return false;
        }
    } catch (const EAbort &) {
    } catch (const std::exception &ex) {
        ShowError(ex);
    }
    // Reached after a caught exception: the key counts as handled.
    return true;
}

void TXRDBGrid::AddLine(int column)
{
    // append posts the current row first, as the comment says, so an error in that row surfaces
    // from here.
    m_ds->append(); // posts the line being typed first
    setCurrentIndex(m_model->index(m_ds->recNo() - 1, column));
}

void TXRDBGrid::CancelBlankLine()
{
    // Cancels only an untouched insert; a typed row is left as it is.
    if (!m_readOnly && m_ds && m_ds->state() == DataSet::State::Insert && !m_ds->modified())
        m_ds->cancel();
}

bool TXRDBGrid::ColunaEditavel(int column) const
{
    const TXRColumn *c = Column(column);
    if (!c || !c->Visible || isColumnHidden(column) || m_readOnly)
        return false;
    // The hook's answer replaces the grid's own rule for visible columns of an editable grid.
    if (OnColunaEditavel)
        return OnColunaEditavel(const_cast<TXRDBGrid *>(this), column);
    const int f = m_model->fieldIndexOfColumn(column);
    return !c->ReadOnly && !c->CheckBox && f >= 0 && m_ds && !m_ds->field(f)->readOnly;
}

bool TXRDBGrid::TemColunaEditavel() const
{
    for (int column = 0; column < ColumnCount(); ++column)
        if (ColunaEditavel(column))
            return true;
    return false;
}

// The next column in visual order from column, forward or back. The stops are the editable columns
// when any exist, otherwise the visible ones. A negative column starts from the edge, and -1 means
// there is none.
int TXRDBGrid::ProximaParada(int column, bool frente) const
{
    const QHeaderView *h = horizontalHeader();
    const bool editavel = TemColunaEditavel();
    int v = column < 0 ? (frente ? -1 : h->count()) : h->visualIndex(column);
    for (v += frente ? 1 : -1; v >= 0 && v < h->count(); v += frente ? 1 : -1) {
        const int logical = h->logicalIndex(v);
        if (editavel ? ColunaEditavel(logical) : !isColumnHidden(logical))
            return logical;
    }
    return -1;
}

QModelIndex TXRDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers mods)
{
    const QModelIndex atual = currentIndex();
    // Only Tab and Shift+Tab steps on a current cell of a grid with editable columns are changed;
    // all other moves are the view's.
    if ((action != MoveNext && action != MovePrevious) || !atual.isValid() || !TemColunaEditavel())
        return QTableView::moveCursor(action, mods);
    const bool frente = action == MoveNext;
    int row = atual.row();
    int column = ProximaParada(atual.column(), frente);
    // past the line's last stop: the next line's first one (or the reverse);
    // past the last line nothing, never round to the other end
    if (column < 0) {
        row += frente ? 1 : -1;
        column = ProximaParada(-1, frente);
    }
    return m_model->index(row, column);
}

// Leaves the grid along the window's focus chain. Ctrl+Tab always leaves. Plain Tab leaves only
// from the last stop of the last row (Shift+Tab from the first stop of the first row) or from an
// empty grid.
bool TXRDBGrid::SaiDaGrade(int key, Qt::KeyboardModifiers mods)
{
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
        return false;
    const bool frente = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
    if (!(mods & Qt::ControlModifier)) {
        const QModelIndex atual = currentIndex();
        const int linhas = m_model->rowCount();
        if (linhas > 0 && !atual.isValid())
            return false; // the view puts the cursor on the first cell
        const bool naPonta = linhas == 0
            || (ProximaParada(atual.column(), frente) < 0 && (frente ? atual.row() >= linhas - 1 : atual.row() <= 0));
        if (!naPonta)
            return false;
    }
    // the window's own chain, not the view's step to the next cell
    QWidget::focusNextPrevChild(frente);
    return true;
}

void TXRDBGrid::FocusChanged(QWidget *now)
{
    // no focus widget: the window itself lost the focus
    if (!now)
        return;
    // OnEnter fires once when the focus first reaches the grid or one of its children; moves
    // inside do not fire it again.
    if (now == this || isAncestorOf(now)) {
        if (m_focusInside)
            return;
        m_focusInside = true;
        try {
            if (OnEnter)
                OnEnter(this);
        } catch (const EAbort &) {
        } catch (const std::exception &ex) {
            ShowError(ex);
        }
        return;
    }
    // a dialog, pop-up or another window holds the focus for a while; the grid is not left
    if (!m_focusInside || now->window() != window())
        return;
    // The focus went to another widget of the same window: an untouched blank row is cancelled,
    // then OnExit fires.
    m_focusInside = false;
    try {
        CancelBlankLine();
        if (OnExit)
            OnExit(this);
    } catch (const EAbort &) {
    } catch (const std::exception &ex) {
        ShowError(ex);
    }
}

// Runs after the model moved the record. It fires OnColExit with the previous column and
// OnColEnter only when the column really changed.
void TXRDBGrid::ColumnChanged()
{
    const QModelIndex cur = currentIndex();
    if (!cur.isValid() || cur.column() == m_currentColumn)
        return;
    const int previous = m_currentColumn;
    // set first: a hook that resets the model comes back here with nothing new
    m_currentColumn = cur.column();
    try {
        if (OnColExit)
            OnColExit(this, previous);
        if (OnColEnter)
            OnColEnter(this);
    } catch (const EAbort &) {
    } catch (const std::exception &ex) {
        ShowError(ex);
    }
}

void TXRDBGrid::reset()
{
    // The reset drops any cell editor; taking the focus back first keeps it
    // from wandering to the next widget of the window when the editor hides.
    QWidget *fw = QApplication::focusWidget();
    if (fw && fw != this && isAncestorOf(fw)) {
        // With the flag set, the delegate does not commit on the focus-out this causes.
        const QScopedValueRollback guard(m_resetting, true);
        setFocus(Qt::OtherFocusReason);
    }
    QTableView::reset();
}

void TXRDBGrid::keyReleaseEvent(QKeyEvent *e)
{
    int key = e->key();
    // OnKeyUp may set key to 0, which stops the release here, before the triggers are restored.
    if (OnKeyUp) {
        OnKeyUp(this, key, e->modifiers());
        if (key == 0)
            return;
    }
    TXRColumn *c = Column(SelectedIndex());
    // Ends the check-box key started in keyPressEvent; the saved triggers are restored and
    // forgotten.
    if (c && c->CheckBox && m_ds && m_ds->active() && !m_readOnly && !m_rowSelect)
        RestoreOptions(true);
    QTableView::keyReleaseEvent(e);
}

void TXRDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Moving to another column restores the triggers but keeps the saved set.
    if (previous.isValid() && current.column() != previous.column())
        RestoreOptions(false);
    QTableView::currentChanged(current, previous);
}

void TXRDBGrid::focusOutEvent(QFocusEvent *e)
{
    // Losing the focus mid-key also restores the triggers.
    RestoreOptions(false);
    QTableView::focusOutEvent(e);
}

void TXRDBGrid::mouseMoveEvent(QMouseEvent *e)
{
    QTableView::mouseMoveEvent(e);
    if (!FDestacarLinha)
        return;
    // Stored 1-based, with -1 outside any row, and repainted only when it changes.
    const int row = rowAt(int(e->position().y()));
    const int novo = row < 0 ? -1 : row + 1;
    if (novo != fMouseOverRow) {
        fMouseOverRow = novo;
        viewport()->update();
    }
}

void TXRDBGrid::leaveEvent(QEvent *e)
{
    QTableView::leaveEvent(e);
    // The hover mark clears when the mouse leaves the grid.
    if (FDestacarLinha && fMouseOverRow != -1) {
        fMouseOverRow = -1;
        viewport()->update();
    }
}

void TXRDBGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    // A set hook replaces the default double-click, so editing does not open on it.
    if (OnDblClick) {
        OnDblClick(this);
        return;
    }
    QTableView::mouseDoubleClickEvent(e);
}

// ---------------------------------------------------------------- header

TXRDBGridHeader::TXRDBGridHeader(TXRDBGrid *grid)
    : QHeaderView(Qt::Horizontal, grid)
    , m_grid(grid)
{
    setSectionsClickable(true);
}

void TXRDBGridHeader::mousePressEvent(QMouseEvent *e)
{
    // Records the press and its modifiers, so Ctrl is read as it was when the title was pressed. A
    // drag starting here sets bMoveuColuna.
    m_grid->bMouseDown = true;
    m_grid->bMoveuColuna = false;
    m_grid->m_titleModifiers = e->modifiers();
    QHeaderView::mousePressEvent(e);
}

void TXRDBGridHeader::mouseReleaseEvent(QMouseEvent *e)
{
    // A release with no press on this header is left to the base class alone.
    if (!m_grid->bMouseDown) {
        QHeaderView::mouseReleaseEvent(e);
        return;
    }
    m_grid->bMouseDown = false;
    const int section = logicalIndexAt(e->position().toPoint());
    const bool moved = m_grid->bMoveuColuna;
    QHeaderView::mouseReleaseEvent(e);
    // A drag, a release off any section or a button other than left is not a title click.
    if (section < 0 || moved || e->button() != Qt::LeftButton)
        return;
    try {
        m_grid->TitleClick(section, m_grid->m_titleModifiers.testFlag(Qt::ControlModifier));
    } catch (const EAbort &) {
    } catch (const std::exception &ex) {
        m_grid->ShowError(ex);
    }
}

void TXRDBGridHeader::paintSection(QPainter *p, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    // The style draws the title cell without its caption; the caption goes
    // 2 px in from the left and is clipped to the cell, which is the room the
    // title measure leaves the marks on the right. The style puts back the
    // clip it found as a region, an empty one when there was none, which
    // would hide all that follows: hence the save and restore around it.
    QStyleOptionHeader opt;
    // Filled like the header's own sections, then the caption is taken out for drawing by hand
    // below.
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    const QString legenda = opt.text;
    opt.text.clear();
    p->save();
    style()->drawControl(QStyle::CE_Header, &opt, p, this);
    p->restore();
    p->save();
    p->setClipRect(rect);
    p->setPen(opt.palette.color(QPalette::ButtonText));
    // The caption starts after RecuoTitulo, which is 12 px in the first title of a sortable grid
    // so the sortable-grid sign fits.
    p->drawText(rect.adjusted(m_grid->RecuoTitulo(logicalIndex), 0, 0, 0),
                int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), legenda);
    p->restore();
    const int h = height();
    const QColor sombra = palette().color(QPalette::Dark);
    const QColor janela = palette().color(QPalette::Base);
    p->save();
    // The sign is drawn from shaded and light lines over the cell's whole height.
    if (m_grid->Ordenavel() && visualIndex(logicalIndex) == 0) {
        // sortable-grid sign in the first title cell
        const int x0 = rect.left();
        p->setPen(sombra);
        p->drawLine(x0 + 6, 0, x0 + 2, h / 2 - 1);
        p->drawLine(x0 + 2, h / 2 - 1, x0 + 9, h / 2 - 1);
        p->setPen(janela);
        p->drawLine(x0 + 9, h / 2 - 1, x0 + 6, 0);
        p->setPen(sombra);
        p->drawLine(x0 + 2, h / 2 + 1, x0 + 6, h - 1);
        p->setPen(janela);
        p->drawLine(x0 + 6, h - 1, x0 + 9, h / 2 + 1);
        p->setPen(sombra);
        p->drawLine(x0 + 9, h / 2 + 1, x0 + 2, h / 2 + 1);
    }
    const TXRColumn *c = m_grid->Column(logicalIndex);
    bool seta = false;
    if (c && c->CheckAll && c->CheckBox) {
        // CalculaPosicaoTitulo may widen the column before giving the right edge. The 13 px box
        // sits 14 px in from that edge.
        const int R = m_grid->CalculaPosicaoTitulo(logicalIndex);
        QStyleOptionButton box;
        box.rect = QRect(R - 14, 1, 13, std::min(13, h - 1));
        box.state = QStyle::State_Enabled | (c->CheckTodos() ? QStyle::State_On : QStyle::State_Off);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, this);
    } else {
        const TTituloOrdem o = m_grid->TituloOrdem(logicalIndex);
        if (o.Ordenada) {
            seta = true;
            // The arrow sits 17 px in from the right edge, pointing up for ascending and down for
            // descending.
            const int x = m_grid->CalculaPosicaoTitulo(logicalIndex) - 17, y = 4;
            if (!o.Descendente) {
                p->setPen(janela);
                p->drawLine(x + 4, y + 1, x + 8, y + 8);
                p->setPen(sombra);
                p->drawLine(x + 8, y + 8, x, y + 8);
                p->drawLine(x, y + 8, x + 4, y);
            } else {
                p->setPen(sombra);
                p->drawLine(x + 4, y + 8, x, y);
                p->drawLine(x, y, x + 8, y);
                p->setPen(janela);
                p->drawLine(x + 8, y, x + 4, y + 8);
            }
            p->setPen(palette().color(QPalette::ButtonText));
            // A one-digit position sits further right than a longer one.
            const int tx = o.Posicao.size() == 1 ? x + 10 : x + 6;
            p->drawText(QPoint(tx, y - 5 + fontMetrics().ascent()), o.Posicao);
        }
    }
    if (m_grid->TituloFiltrado(logicalIndex)) {
        // With a sort arrow present, the filter mark moves 28 px in from an edge that leaves 30 px
        // of room, clear of the arrow.
        const int d = seta ? m_grid->CalculaPosicaoTitulo(logicalIndex, true) - 28
                           : m_grid->CalculaPosicaoTitulo(logicalIndex) - 17;
        // A funnel of seven points, the last repeating the first to close it.
        const QPoint pts[] = {{d + 3, 11}, {d + 3, 8}, {d, 4}, {d + 8, 4}, {d + 5, 8}, {d + 5, 11}, {d + 3, 11}};
        p->setPen(sombra);
        p->setBrush(sombra);
        p->drawPolygon(pts, 7);
    }
    p->restore();
}
