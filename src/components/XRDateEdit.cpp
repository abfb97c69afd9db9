/*
 * A date editor: a QLineEdit holding the date as text, with a calendar button laid over its right
 * edge and a QCalendarWidget opened as a pop-up below it. Each key is first offered to TrataTecla,
 * which asks teclas_data::TrataTeclaData for the new text and cursor; keys it declines fall
 * through to QLineEdit. The button toggles the calendar, and activating a day writes that day back
 * as text. Leaving the edit with FValidaData set checks the text with fmt::tryStrToDate and
 * reports a bad date in a dialog.
 */
#include "components/XRDateEdit.h"

#include "components/DataDigitada.h"

#include "platform/DialogService.h"
#include "platform/Formats.h"
#include "platform/TeclasData.h"

#include <QCalendarWidget>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>

namespace {

// Width in pixels of the calendar button; resizeEvent uses it for the button's geometry and the
// constructor uses it, plus 2, for the right text margin.
constexpr int kLarguraBotao = 18;

// Draws an 18x20 icon: a sheet outline with "31" in bold Courier New and a two-pixel band in the
// given colour along its top.
QIcon glifoCalendario(const QFont &base, const QColor &faixa)
{
    QPixmap pm(18, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f(QStringLiteral("Courier New"));
    f.setBold(true);
    // One point smaller than the edit's font, never below 1: a 9-point font gives 8, and a
    // 1.5-point font gives 1.
    f.setPointSizeF(std::max(1.0, base.pointSizeF() - 1));
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(4, 4, 14, 12), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("31"));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(1, 2), QPoint(16, 15)));
    // the calendar's title band at the top of the sheet
    p.setPen(faixa);
    p.drawLine(1, 3, 14, 3);
    p.drawLine(1, 4, 14, 4);
    return QIcon(pm);
}

} // namespace

TXRDateEdit::TXRDateEdit(QWidget *parent)
    : QLineEdit(parent)
    , oBtn(new QToolButton(this))
    , oCalendar(new QCalendarWidget(this))
{
    // Starts 88 pixels wide at the height the line edit asks for; the text is capped at 10
    // characters.
    resize(88, sizeHint().height());
    setMaxLength(10);

    // a pop-up window of its own: it is not clipped by a grid cell, and the
    // focus inside it still counts as inside the edit
    oCalendar->setWindowFlags(Qt::Popup);
    oCalendar->setAttribute(Qt::WA_NoMouseReplay);
    oCalendar->setObjectName(QStringLiteral("oCalendar"));
    oCalendar->setGridVisible(false);
    oCalendar->hide();
    const QColor faixa = palette().color(QPalette::Dark);

    oBtn->setObjectName(QStringLiteral("oBtn"));
    oBtn->setAutoRaise(true);
    // With no focus of its own, a click on the button leaves the keyboard focus in the edit.
    oBtn->setFocusPolicy(Qt::NoFocus);
    oBtn->setCursor(Qt::ArrowCursor);
    oBtn->setIcon(glifoCalendario(font(), faixa));
    oBtn->setIconSize(QSize(18, 20));
    // the text never runs under the button
    setTextMargins(0, 0, kLarguraBotao + 2, 0);
    connect(oBtn, &QToolButton::clicked, this, &TXRDateEdit::AbreCalendario);
    connect(oCalendar, &QCalendarWidget::activated, this, &TXRDateEdit::SelecionaData);
}

TXRDateEdit::~TXRDateEdit() = default;

// Uses the text alone, not FDate: text that parses gives that day at midnight, and anything else
// gives the current date and time.
QDateTime TXRDateEdit::Date() const
{
    QDate d;
    if (fmt::tryStrToDate(text(), d))
        return QDateTime(d, QTime(0, 0));
    return QDateTime::currentDateTime();
}

void TXRDateEdit::SetDate(const QDateTime &value)
{
    // The full value is kept in FDate, but only its date part is shown.
    FDate = value;
    setText(fmt::formatDate(value.date()));
}

void TXRDateEdit::AbreCalendario()
{
    // A second click on the button closes the open calendar.
    if (oCalendar->isVisible()) {
        oCalendar->hide();
        return;
    }
    if (isEnabled() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    oCalendar->setSelectedDate(Date().date());
    oCalendar->adjustSize();
    const QSize tam = oCalendar->sizeHint();
    // Opened from the button at the right edge: when there is room to the
    // left, the calendar lines up with the edit's right edge.
    int esquerda = 0;
    const int xBotao = oBtn->geometry().center().x();
    // pos().x() is the edit's left edge in its parent and xBotao is about 77 for an 88-pixel edit.
    // With the edit at 300 and a calendar 250 wide, 377 >= 250, so esquerda is 88 - 250 = -162 and
    // both right edges meet. Otherwise the left edges meet.
    if (pos().x() + xBotao >= tam.width())
        esquerda = width() - tam.width();
    // The pop-up is a top-level window, so its place is given in screen coordinates, just under
    // the edit.
    oCalendar->move(mapToGlobal(QPoint(esquerda, height())));
    oCalendar->show();
    oCalendar->setFocus(Qt::PopupFocusReason);
}

void TXRDateEdit::SelecionaData(const QDate &data)
{
    // setText does not emit textEdited, so a picked day reaches only textChanged listeners.
    setText(fmt::formatDate(data));
    oCalendar->hide();
    if (isVisible())
        setFocus(Qt::OtherFocusReason);
}

// Returns true when the key was taken here; the caller then stops the base class from handling it.
bool TXRDateEdit::TrataTecla(QKeyEvent *e)
{
    const QChar tecla = TeclaDigitada(e);
    if (tecla.isNull())
        return false;
    const int inicio = hasSelectedText() ? selectionStart() : cursorPosition();
    const int tamanho = hasSelectedText() ? int(selectedText().size()) : 0;
    // tudo is true when the text is empty or the selection covers all of it.
    const bool tudo = text().isEmpty() || (tamanho > 0 && tamanho >= text().size());
    if (tecla == u'.' && e->key() == Qt::Key_Delete && tudo)
        return false; // a whole selection is deleted as usual
    const teclas_data::Estado depois = teclas_data::TrataTeclaData({text(), inicio, tamanho}, tecla,
                                                                   QDate::currentDate(), teclas_data::Variante::Edicao);
    // A read-only edit still takes the key, so QLineEdit gets no chance to change anything.
    if (isReadOnly())
        return true;
    if (depois.texto != text()) {
        setText(depois.texto);
        // Emitted by hand because setText does not emit textEdited, so key-driven changes look
        // like user edits.
        emit textEdited(depois.texto);
    }
    setCursorPosition(depois.cursor);
    return true;
}

void TXRDateEdit::keyPressEvent(QKeyEvent *e)
{
    if (TrataTecla(e)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TXRDateEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    // the calendar taking the focus, or the window losing it, is no leaving
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason)
        return;
    oCalendar->hide();
    const QString t = text();
    QDate d;
    // No message when validation is off, the text is blank, it equals MascaraVazia, or it parses
    // as a date.
    if (!FValidaData || t.trimmed().isEmpty() || t == MascaraVazia() || fmt::tryStrToDate(t, d))
        return;
    dialogs().messageBox(QStringLiteral("Data inválida."), window()->windowTitle(), MsgButtons::Ok, MsgIcon::Error);
    // The focus is sent back so that the user stays on the bad field.
    if (isVisible() && isEnabled())
        setFocus(Qt::OtherFocusReason);
}

void TXRDateEdit::mousePressEvent(QMouseEvent *e)
{
    oCalendar->hide();
    QLineEdit::mousePressEvent(e);
}

void TXRDateEdit::hideEvent(QHideEvent *e)
{
    // The calendar is a separate window, so it would stay on screen after the edit was hidden.
    oCalendar->hide();
    QLineEdit::hideEvent(e);
}

void TXRDateEdit::resizeEvent(QResizeEvent *e)
{
    QLineEdit::resizeEvent(e);
    // The button sits 1 pixel in from the right edge and spans the height less a 1-pixel border on
    // each side; for an 88-pixel edit its left edge is 69.
    oBtn->setGeometry(width() - kLarguraBotao - 1, 1, kLarguraBotao, std::max(1, height() - 2));
}
