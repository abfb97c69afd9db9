// The grid's own cell editors: the date edit on date fields and the memo on
// MemoEditor columns, opened, filled and written through the item delegate.
#include "components/XRDBGridEditores.h"

#include "components/XRDBGrid.h"
#include "data/XRQuery.h"
#include "platform/Formats.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

// Draws a bold blue "+" two points larger than the memo's font on a transparent 18x20 pixmap, the
// same size as the memo's button icon and the right margin kept free for it.
QIcon glifoMais(const QFont &base)
{
    QPixmap pm(18, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f = base;
    f.setBold(true);
    f.setPointSizeF(base.pointSizeF() + 2);
    p.setFont(f);
    p.setPen(QColor(0, 0, 0xFF));
    p.drawText(QRect(5, 1, 13, 19), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("+"));
    return QIcon(pm);
}

} // namespace

// ---------------------------------------------------------------- numbers

TValidadorNumero::TValidadorNumero(bool inteiro, QObject *parent)
    : QValidator(parent)
    , m_inteiro(inteiro)
{
}

// The regular expression checks the shape and the digit test decides completeness. An empty text
// is Acceptable, so a cleared cell can be committed. With the integer expression, "-" is
// Intermediate, "12" is Acceptable and "1,5" is Invalid. With the decimal one, "," is Intermediate
// and "1," is Acceptable.
QValidator::State TValidadorNumero::validate(QString &input, int &) const
{
    // Both expressions are built once and shared by every validator. A comma is the only decimal
    // separator, and neither a dot nor a thousands separator matches.
    static const QRegularExpression inteiro(QStringLiteral("^-?\\d*$"));
    static const QRegularExpression decimal(QStringLiteral("^-?\\d*(,\\d*)?$"));
    if (!(m_inteiro ? inteiro : decimal).match(input).hasMatch())
        return Invalid;
    // a sign or a comma alone is on its way to a number
    const bool digito = std::any_of(input.cbegin(), input.cend(), [](QChar c) { return c.isDigit(); });
    return digito || input.isEmpty() ? Acceptable : Intermediate;
}

// ---------------------------------------------------------------- date editor

TXREdtDate::TXREdtDate(QWidget *parent)
    : TXRDateEdit(parent)
{
    setObjectName(QStringLiteral("oData"));
    setFrame(false);
}

// Each focus gain clears the selection and puts the caret at the start. A return from the calendar
// pop-up keeps the caret where the user left it.
void TXREdtDate::focusInEvent(QFocusEvent *e)
{
    TXRDateEdit::focusInEvent(e);
    if (e->reason() == Qt::PopupFocusReason)
        return; // back from the calendar: the caret stays
    deselect();
    setCursorPosition(0);
    m_caretNoInicio = false;
}

// While m_caretNoInicio is set, the next key first drops any selection and moves the caret to the
// start, then clears the flag, so only one key is redirected.
void TXREdtDate::keyPressEvent(QKeyEvent *e)
{
    if (m_caretNoInicio) {
        m_caretNoInicio = false;
        deselect();
        setCursorPosition(0);
    }
    TXRDateEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------- memo editor

TXRMemo::TXRMemo(TXRDBGrid *grid, int row, QWidget *parent)
    : QPlainTextEdit(parent)
    , oBtn(new QToolButton(this))
    , FXRGrid(grid)
    , FNrRow(row)
{
    // Tab moves focus instead of inserting a tab. With both scroll bars off and an 18 px right
    // viewport margin, the text never runs under the "+" button.
    setObjectName(QStringLiteral("oMemo"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    oBtn->setObjectName(QStringLiteral("oBtn"));
    oBtn->setAutoRaise(true);
    oBtn->setFocusPolicy(Qt::NoFocus);
    oBtn->setCursor(Qt::ArrowCursor);
    oBtn->setIcon(glifoMais(font()));
    oBtn->setIconSize(QSize(18, 20));
    setViewportMargins(0, 0, 18, 0);
    connect(oBtn, &QToolButton::clicked, this, &TXRMemo::Expande);
}

// Only the first expansion stores the row's height, so FechaEditorFlutuante can put back the real
// height even after several clicks. The row and the editor both grow to AlturaExpandida. The
// button and its margin then go away and a vertical scroll bar appears.
void TXRMemo::Expande()
{
    QHeaderView *linhas = FXRGrid->verticalHeader();
    if (m_alturaOriginal == 0)
        m_alturaOriginal = linhas->sectionSize(FNrRow);
    linhas->resizeSection(FNrRow, AlturaExpandida);
    resize(width(), AlturaExpandida);
    oBtn->hide();
    setViewportMargins(0, 0, 0, 0);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (isEnabled())
        setFocus(Qt::OtherFocusReason);
}

// A return from a pop-up or from another window keeps the caret. Any other focus gain starts at
// the top of the text.
void TXRMemo::focusInEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusInEvent(e);
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason)
        return;
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::Start);
    setTextCursor(c);
}

// Keeps the button pinned to the top right corner, at most 20 px tall even when the row is taller.
void TXRMemo::resizeEvent(QResizeEvent *e)
{
    QPlainTextEdit::resizeEvent(e);
    oBtn->setGeometry(width() - 18, 0, 18, std::min(height(), 20));
}

// ---------------------------------------------------------------- the grid's side

bool TXRDBGrid::ColunaData(int column) const
{
    // False without a dataset or when the column is bound to no field, as fieldIndexOfColumn
    // answers below 0.
    if (!m_ds)
        return false;
    const int f = m_model->fieldIndexOfColumn(column);
    return f >= 0 && isDateType(m_ds->field(f)->dataType());
}

bool TXRDBGrid::ColunaNumerica(int column) const
{
    if (!m_ds)
        return false;
    const int f = m_model->fieldIndexOfColumn(column);
    return f >= 0 && isNumericType(m_ds->field(f)->dataType());
}

// SmallInt, Integer and LargeInt fields get the integer rules. Every other numeric type gets the
// decimal ones. The caller owns the result, through the parent or, as TeclaColunaNumero does, a
// unique_ptr.
TValidadorNumero *TXRDBGrid::ValidadorNumero(int column, QObject *parent) const
{
    if (!ColunaNumerica(column))
        return nullptr;
    const FieldType t = m_ds->field(m_model->fieldIndexOfColumn(column))->dataType();
    return new TValidadorNumero(t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::LargeInt,
                                parent);
}

// Only plain line editors get a validator. It is parented to the editor, so it goes away with it.
void TXRDBGrid::PreparaEditorTexto(QWidget *editor, const QModelIndex &index) const
{
    if (auto *linha = qobject_cast<QLineEdit *>(editor))
        if (TValidadorNumero *v = ValidadorNumero(index.column(), linha))
            linha->setValidator(v);
}

// Only text values bound for numeric columns are checked, and an empty text passes so the field
// can be cleared. Text the validator let through but tryStrToFloat cannot read, such as a lone
// sign, is reported and refused.
bool TXRDBGrid::NumeroAceito(const QModelIndex &index, const QVariant &value) const
{
    if (!ColunaNumerica(index.column()) || value.typeId() != QMetaType::QString)
        return true;
    const QString texto = value.toString();
    double numero = 0;
    if (texto.isEmpty() || fmt::tryStrToFloat(texto, numero))
        return true;
    ShowError(EDatabaseError(QStringLiteral("'%1' não é um valor numérico válido.").arg(texto)));
    return false;
}

// A date field wins over MemoEditor on the same column. The memo opens only on a column bound to a
// field and records its row in NumeroRow. nullptr leaves the cell to an editor the grid does not
// make itself.
QWidget *TXRDBGrid::CriaEditorFlutuante(QWidget *parent, const QModelIndex &index)
{
    if (ColunaData(index.column()))
        return new TXREdtDate(parent);
    const TXRColumn *c = Column(index.column());
    if (c && c->MemoEditor && m_model->fieldIndexOfColumn(index.column()) >= 0) {
        NumeroRow = index.row();
        return new TXRMemo(this, index.row(), parent);
    }
    return nullptr;
}

// aparencia gives the editor the column's own background and text colours, each only when valid.
bool TXRDBGrid::CarregaEditorFlutuante(QWidget *editor, const QModelIndex &index)
{
    const TXRColumn *c = Column(index.column());
    auto aparencia = [&](QWidget *w) {
        if (c && c->Color.isValid()) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::Base, c->Color);
            w->setPalette(pal);
        }
        if (c && c->FontColor.isValid()) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::Text, c->FontColor);
            w->setPalette(pal);
        }
    };
    // The Carregado flag makes every later call a no-op that still answers true.
    if (auto *data = qobject_cast<TXREdtDate *>(editor)) {
        // loaded once: a repaint of the cell must not undo the typing
        if (data->Carregado)
            return true;
        data->Carregado = true;
        aparencia(data);
        // A null, invalid or unreadable value shows the empty mask. For a date-time, only its date
        // is shown.
        const QVariant v = m_model->rawValue(index.row(), index.column());
        QString texto = TXRDateEdit::MascaraVazia();
        if (!v.isNull() && v.isValid()) {
            const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
            if (d.isValid())
                texto = fmt::formatDate(d);
        }
        data->setText(texto);
        data->TextoInicial = texto;
        data->setCursorPosition(0);
        return true;
    }
    if (auto *memo = qobject_cast<TXRMemo *>(editor)) {
        if (memo->Carregado)
            return true;
        memo->Carregado = true;
        aparencia(memo);
        memo->setPlainText(m_model->data(index, Qt::EditRole).toString());
        memo->TextoInicial = memo->toPlainText();
        return true;
    }
    return false;
}

// std::nullopt means the editor is not one of the grid's own, so the caller handles it. true means
// nothing needed writing.
std::optional<bool> TXRDBGrid::GravaEditorFlutuante(QWidget *editor, const QModelIndex &index)
{
    if (auto *data = qobject_cast<TXREdtDate *>(editor)) {
        // A query's rows are never written from here, and a text left as it
        // opened writes nothing: passing through keeps a stored time and
        // leaves the record in browse.
        if (data->isReadOnly() || qobject_cast<TXRCustomQuery *>(m_ds.data()) || data->text() == data->TextoInicial)
            return true;
        const QString texto = data->text();
        QDate d;
        // A blank text or the untouched mask writes a null to the field.
        if (texto.trimmed().isEmpty() || texto == TXRDateEdit::MascaraVazia())
            return m_model->setData(index, QVariant(), Qt::EditRole);
        if (!fmt::tryStrToDate(texto, d))
            return true; // not a date: the field keeps its value
        const int f = m_model->fieldIndexOfColumn(index.column());
        // A DateTime field gets midnight of the typed date, so a changed date drops any stored
        // time.
        const bool comHora = f >= 0 && m_ds->field(f)->dataType() == FieldType::DateTime;
        return m_model->setData(index, comHora ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant(d), Qt::EditRole);
    }
    if (auto *memo = qobject_cast<TXRMemo *>(editor)) {
        if (memo->isReadOnly() || memo->toPlainText() == memo->TextoInicial)
            return true;
        return m_model->setData(index, memo->toPlainText(), Qt::EditRole);
    }
    return std::nullopt;
}

// The height is put back only when Expande stored one and the row still exists, since the row
// count may have shrunk while the memo was open.
void TXRDBGrid::FechaEditorFlutuante(QWidget *editor)
{
    auto *memo = qobject_cast<TXRMemo *>(editor);
    if (!memo)
        return;
    if (memo->AlturaOriginal() > 0 && memo->NrRow() < verticalHeader()->count())
        verticalHeader()->resizeSection(memo->NrRow(), memo->AlturaOriginal());
    NumeroRow = 0;
}

// This only applies outside editing, on an editable current cell, with neither Ctrl nor Alt held.
// The single printable character is tested as if it were the whole text. On an integer column, "a"
// or "," is Invalid and swallowed, while "-" is Intermediate and goes on to open the editor.
bool TXRDBGrid::TeclaColunaNumero(QKeyEvent *e)
{
    const QModelIndex atual = currentIndex();
    if (state() == QAbstractItemView::EditingState || !atual.isValid()
        || !(m_model->flags(atual) & Qt::ItemIsEditable) || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    QString t = e->text();
    const std::unique_ptr<TValidadorNumero> validador(ValidadorNumero(atual.column(), nullptr));
    if (!validador || t.size() != 1 || !t.at(0).isPrint())
        return false;
    // what the cell's editor would refuse does not open it either
    int pos = 0;
    if (validador->validate(t, pos) != QValidator::Invalid)
        return false;
    e->accept();
    return true;
}

// Backspace opens the editor through edit() without typing into it. Non-printable keys such as
// arrows return false and keep their usual handling. Any other printable non-digit is accepted
// here so it never reaches the cell.
bool TXRDBGrid::TeclaColunaData(QKeyEvent *e)
{
    if (state() == QAbstractItemView::EditingState || !currentIndex().isValid()
        || !ColunaData(currentIndex().column()) || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    if (e->key() == Qt::Key_Backspace) {
        edit(currentIndex());
        e->accept();
        return true;
    }
    const QString t = e->text();
    if (t.size() != 1 || !t.at(0).isPrint() || t.at(0).isDigit())
        return false; // a digit opens the editor and lands in it
    e->accept();
    return true;
}
