#pragma once

#include <QChar>

class QDateEdit;
class QKeyEvent;
class QString;
class QWidget;

// The date key a key press stands for: Backspace as '\b', Delete as '.',
// a typed character as itself; a null QChar for keys that type nothing
// (moving, Tab, Enter, Esc, shortcuts).
QChar TeclaDigitada(const QKeyEvent *e);

// Makes a date edit take typing the way a masked dd/mm/yyyy field does:
// digits overwrite from the caret, the slashes stay in place, and a click
// that brings the focus in starts at the first place, so a whole date typed
// digit by digit is that date whatever was there. Arrow keys, the calendar
// and the value stay the date edit's own. The helper belongs to the edit.
void DigitacaoSobrescrita(QDateEdit *edit);

// A dd/mm/yyyy date field with its calendar that types as above.
QDateEdit *NovaDataDigitada(const QString &nome, QWidget *pai);
