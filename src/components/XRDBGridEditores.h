#pragma once

#include "components/XRDateEdit.h"

#include <QPlainTextEdit>
#include <QValidator>

class QToolButton;
class TXRDBGrid;

// What a numeric cell takes as it is typed: digits, a minus sign in front
// and, unless the field holds whole numbers, one decimal comma.
class TValidadorNumero : public QValidator {
    Q_OBJECT
public:
    TValidadorNumero(bool inteiro, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;

private:
    bool m_inteiro;
};

// The grid's cell editor on date and date-and-time fields.
class TXREdtDate : public TXRDateEdit {
    Q_OBJECT
public:
    explicit TXREdtDate(QWidget *parent = nullptr);

    // The text the editor opened with; leaving it unchanged writes nothing.
    QString TextoInicial;
    bool Carregado = false;

protected:
    void focusInEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    friend class TXRDBGrid;
    // The view selects the whole text after opening; the first key of a
    // still unfocused editor types at the start instead.
    bool m_caretNoInicio = true;
};

// The grid's cell editor on MemoEditor columns: "+" grows the row to 90
// pixels for long texts; the row gets its height back when the memo closes.
class TXRMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    TXRMemo(TXRDBGrid *grid, int row, QWidget *parent);

    static constexpr int AlturaExpandida = 90;

    QToolButton *Botao() const { return oBtn; }
    int NrRow() const { return FNrRow; }
    // The row's height before "+"; 0 while not expanded.
    int AlturaOriginal() const { return m_alturaOriginal; }
    void Expande();

    QString TextoInicial;
    bool Carregado = false;

protected:
    void focusInEvent(QFocusEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    QToolButton *oBtn;
    TXRDBGrid *FXRGrid;
    int FNrRow;
    int m_alturaOriginal = 0;
};
