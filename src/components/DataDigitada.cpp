#include "components/DataDigitada.h"

#include "platform/TeclasData.h"

#include <QDateEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>

QChar TeclaDigitada(const QKeyEvent *e)
{
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    if (e->key() == Qt::Key_Backspace)
        return u'\b';
    if (e->key() == Qt::Key_Delete)
        return u'.';
    if (e->text().size() == 1 && e->text().at(0).isPrint())
        return e->text().at(0);
    return {};
}

namespace {

const char *const kNome = "xrDigitacaoSobrescrita";

class Sobrescrita : public QObject {
public:
    Sobrescrita(QDateEdit *edit, QLineEdit *linha)
        : QObject(edit)
        , m_edit(edit)
        , m_linha(linha)
    {
        setObjectName(QString::fromLatin1(kNome));
        edit->installEventFilter(this);
        linha->installEventFilter(this);
    }
    Q_DISABLE_COPY_MOVE(Sobrescrita)

protected:
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if (obj == m_edit && e->type() == QEvent::KeyPress)
            return Digita(static_cast<QKeyEvent *>(e));
        if (obj == m_edit && e->type() == QEvent::FocusOut)
            MostraValor();
        if (obj == m_edit && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
            m_entrouPeloClique = e->type() == QEvent::FocusIn
                && static_cast<QFocusEvent *>(e)->reason() == Qt::MouseFocusReason;
        // the click that gave the focus has placed the caret by then; it goes
        // back to the first place once the line edit is done with the click
        if (obj == m_linha && e->type() == QEvent::MouseButtonRelease && m_entrouPeloClique) {
            m_entrouPeloClique = false;
            m_linha->event(e);
            m_linha->setCursorPosition(0);
            return true;
        }
        return false;
    }

private:
    // A text that is no date (31/11, a blank) gives way to the value, the
    // last whole date, before the field is left or stepped; the date edit
    // itself would make 30/11 of 31/11.
    void MostraValor()
    {
        if (!MostraVazio() && !QDate::fromString(m_linha->text(), QStringLiteral("dd/MM/yyyy")).isValid()) {
            const int cursor = m_linha->cursorPosition();
            m_edit->setDate(m_edit->date());
            PoeCursor(cursor);
        }
    }

    // The field shows its empty value's own text.
    bool MostraVazio() const
    {
        return !m_edit->specialValueText().isEmpty() && m_linha->text() == m_edit->specialValueText();
    }

    // Puts the caret where the date edit sees it move: the part under it is
    // the one Tab and the arrows go on from.
    void PoeCursor(int cursor)
    {
        {
            const QSignalBlocker bloqueio(m_linha);
            m_linha->setCursorPosition(cursor == 0 ? 1 : 0);
        }
        m_linha->setCursorPosition(cursor);
    }

    bool Digita(QKeyEvent *e)
    {
        const QChar tecla = TeclaDigitada(e);
        const bool dataTecla = tecla == u'\b' || tecla == u'.' || tecla == u' ' || tecla == u'/' || tecla.isDigit();
        if (!dataTecla || m_edit->isReadOnly()) {
            // Tab, Enter and the arrows read the text as the date edit would
            MostraValor();
            return false;
        }
        // the empty value shows a text of its own, which is no date to overwrite
        const bool vazio = MostraVazio();
        const int inicio = m_linha->hasSelectedText() ? int(m_linha->selectionStart()) : m_linha->cursorPosition();
        const int tamanho = m_linha->hasSelectedText() ? int(m_linha->selectedText().size()) : 0;
        const teclas_data::Estado antes = vazio ? teclas_data::Estado{} : teclas_data::Estado{m_linha->text(), inicio, tamanho};
        const teclas_data::Estado depois =
            teclas_data::TrataTeclaData(antes, tecla, QDate::currentDate(), teclas_data::Variante::Edicao);
        // The text goes in as typed: neither the line edit's validator nor
        // the date edit may "mend" it on the way (31/11 would become 30/11
        // while the month is being typed), and the date edit reads the text
        // again whenever the caret enters another part. A whole date becomes
        // the value at once; a text that is no date yet stays as typed.
        const QDate data = QDate::fromString(depois.texto, QStringLiteral("dd/MM/yyyy"));
        const bool valida = data.isValid() && data >= m_edit->minimumDate() && data <= m_edit->maximumDate();
        {
            const QSignalBlocker bloqueio(m_linha);
            if (depois.texto != m_linha->text()) {
                const QValidator *validador = m_linha->validator();
                m_linha->setValidator(nullptr);
                m_linha->setText(depois.texto);
                m_linha->setValidator(validador);
            }
            if (!valida)
                m_linha->setCursorPosition(depois.cursor);
        }
        if (valida) {
            m_edit->setDate(data);
            PoeCursor(depois.cursor);
        }
        e->accept();
        return true;
    }

    QDateEdit *m_edit;
    QLineEdit *m_linha;
    bool m_entrouPeloClique = false;
};

} // namespace

void DigitacaoSobrescrita(QDateEdit *edit)
{
    // once is enough: a second filter would type every key twice
    if (edit->findChild<QObject *>(QString::fromLatin1(kNome), Qt::FindDirectChildrenOnly))
        return;
    if (auto *linha = edit->findChild<QLineEdit *>())
        new Sobrescrita(edit, linha);
}

QDateEdit *NovaDataDigitada(const QString &nome, QWidget *pai)
{
    auto *d = new QDateEdit(pai);
    d->setObjectName(nome);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setCalendarPopup(true);
    DigitacaoSobrescrita(d);
    return d;
}
