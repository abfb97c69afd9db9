// Whole dates typed key by key into the date edits of the windows: over an
// empty or a filled field, after Tab or a click into the middle.
#include "test_pedido_fixture.h"

#include "components/DataDigitada.h"
#include "windows/nucleo/Aplicacao.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

QLineEdit *linhaDe(QDateEdit *d) { return d->findChild<QLineEdit *>(); }

// A point inside the line edit whose click puts the caret at the position;
// the middle of the field when the text is shorter.
QPoint pontoDaPosicao(QLineEdit *linha, int posicao)
{
    if (linha->text().size() < posicao)
        return linha->rect().center();
    for (int x = 0; x < linha->width(); ++x)
        if (linha->cursorPositionAt(QPoint(x, linha->height() / 2)) == posicao)
            return {x, linha->height() / 2};
    ADD_FAILURE() << "no point for caret " << posicao;
    return {};
}

enum class Entrada { Tab, CliqueNoMeio };

// The date edit as the windows make it, inside a window of its own.
struct Formulario {
    QWidget janela;
    QLineEdit *antes = new QLineEdit(&janela);
    QDateEdit *data = new QDateEdit(&janela);
    QLineEdit *depois = new QLineEdit(&janela);

    explicit Formulario(bool comVazio)
    {
        auto *l = new QVBoxLayout(&janela);
        for (QWidget *w : {static_cast<QWidget *>(antes), static_cast<QWidget *>(data), static_cast<QWidget *>(depois)})
            l->addWidget(w);
        data->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        data->setCalendarPopup(true);
        if (comVazio) {
            // the empty date as the item window shows it
            data->setSpecialValueText(QStringLiteral(" "));
            data->setMinimumDate(QDate(1899, 12, 30));
        }
        DigitacaoSobrescrita(data);
        janela.resize(200, 120);
        janela.show();
        QApplication::setActiveWindow(&janela);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&janela));
    }

    void entra(Entrada como)
    {
        antes->setFocus(Qt::OtherFocusReason);
        if (como == Entrada::Tab)
            QTest::keyClick(antes, Qt::Key_Tab);
        else
            QTest::mouseClick(linhaDe(data), Qt::LeftButton, {}, pontoDaPosicao(linhaDe(data), 4));
        ASSERT_TRUE(data->hasFocus());
    }
};

} // namespace

TEST(TelaDatas, AWholeDateTypedKeyByKeyIsThatDate)
{
    struct Caso {
        const char *inicial; // "" is the empty date
        Entrada entrada;
        const char *teclas;
        const char *mostrada; // the text after the keys
        QDate valor;          // the value, also once the edit is left
    } casos[] = {
        {"", Entrada::Tab, "31/12/2026", "31/12/2026", QDate(2026, 12, 31)},
        {"", Entrada::CliqueNoMeio, "31/12/2026", "31/12/2026", QDate(2026, 12, 31)},
        {"", Entrada::CliqueNoMeio, "29022028", "29/02/2028", QDate(2028, 2, 29)},
        {"", Entrada::Tab, "01012027", "01/01/2027", QDate(2027, 1, 1)},
        {"11/12/2026", Entrada::Tab, "31/12/2026", "31/12/2026", QDate(2026, 12, 31)},
        {"11/12/2026", Entrada::CliqueNoMeio, "31/12/2026", "31/12/2026", QDate(2026, 12, 31)},
        // on the way: 31/02/2027, no date, then 31/12/2027
        {"11/02/2027", Entrada::CliqueNoMeio, "31122026", "31/12/2026", QDate(2026, 12, 31)},
        // on the way: 29/02/2026, no date until the year is typed
        {"31/12/2026", Entrada::Tab, "29/02/2028", "29/02/2028", QDate(2028, 2, 29)},
        {"31/12/2026", Entrada::CliqueNoMeio, "01/01/2027", "01/01/2027", QDate(2027, 1, 1)},
        // a day past the month's end is not cut to it: the last whole date
        // (31/01/2000, on the way) stays the value
        {"01/01/2000", Entrada::CliqueNoMeio, "31/11/2026", "31/11/2026", QDate(2000, 1, 31)},
    };
    for (const Caso &c : casos) {
        for (const bool comVazio : {false, true}) {
            if (!*c.inicial && !comVazio)
                continue;
            SCOPED_TRACE(std::string(c.inicial) + " / " + c.teclas + (c.entrada == Entrada::Tab ? " Tab" : " click"));
            Formulario f(comVazio);
            f.data->setDate(*c.inicial ? QDate::fromString(QString::fromLatin1(c.inicial), "dd/MM/yyyy")
                                       : f.data->minimumDate());
            f.entra(c.entrada);
            QSignalSpy mudou(f.data, &QDateEdit::dateChanged);
            QTest::keyClicks(f.data, QString::fromLatin1(c.teclas));
            EXPECT_EQ(linhaDe(f.data)->text(), QString::fromLatin1(c.mostrada));
            EXPECT_EQ(f.data->date(), c.valor);
            ASSERT_FALSE(mudou.isEmpty());
            EXPECT_EQ(mudou.last().at(0).toDate(), c.valor);
            QTest::keyClick(f.data, Qt::Key_Tab);
            EXPECT_TRUE(f.depois->hasFocus());
            EXPECT_EQ(linhaDe(f.data)->text(), c.valor.toString("dd/MM/yyyy")) << "leaving shows the value";
            EXPECT_EQ(f.data->date(), c.valor);
        }
    }
}

TEST(TelaDatas, KeysThatAreNoTypingAndClicksInAFocusedFieldStayTheEditsOwn)
{
    Formulario f(false);
    f.data->setDate(QDate(2026, 12, 11));
    f.entra(Entrada::CliqueNoMeio);
    EXPECT_EQ(linhaDe(f.data)->cursorPosition(), 0) << "a click that brings the focus in starts at the first place";
    // a second click puts the caret where it is, to mend one digit
    QTest::mouseClick(linhaDe(f.data), Qt::LeftButton, {}, pontoDaPosicao(linhaDe(f.data), 9));
    EXPECT_EQ(linhaDe(f.data)->cursorPosition(), 9);
    QTest::keyClick(f.data, '7');
    EXPECT_EQ(f.data->date(), QDate(2027, 12, 11));
    // Backspace blanks the digit before the caret; the value waits for a date
    QTest::keyClick(f.data, Qt::Key_Backspace);
    EXPECT_EQ(linhaDe(f.data)->text(), "11/12/202 ");
    EXPECT_EQ(f.data->date(), QDate(2027, 12, 11));
    QTest::keyClick(f.data, '8');
    EXPECT_EQ(f.data->date(), QDate(2028, 12, 11));
    // the arrow keys still step the section under the caret
    linhaDe(f.data)->setCursorPosition(0);
    QTest::keyClick(f.data, Qt::Key_Up);
    EXPECT_EQ(f.data->date(), QDate(2028, 12, 12));
    // letters type nothing
    QTest::keyClicks(f.data, "xq");
    EXPECT_EQ(f.data->date(), QDate(2028, 12, 12));
    // read-only: nothing typed
    f.data->setReadOnly(true);
    linhaDe(f.data)->setCursorPosition(0);
    QTest::keyClicks(f.data, "01");
    EXPECT_EQ(f.data->date(), QDate(2028, 12, 12));
    // installed twice, a key is still typed once
    f.data->setReadOnly(false);
    DigitacaoSobrescrita(f.data);
    linhaDe(f.data)->setCursorPosition(0);
    QTest::keyClick(f.data, '2');
    EXPECT_EQ(linhaDe(f.data)->text(), "22/12/2028");
    EXPECT_EQ(linhaDe(f.data)->cursorPosition(), 1);
}

namespace {

class TelaDatasPedido : public JanelaPedidoPelaBarraTest {
protected:
    // Clicks into the middle of the delivery date, types and leaves with Tab.
    void digitaEntrega(const QString &teclas)
    {
        QDateEdit *d = janela->EdtEntrega;
        QTest::mouseClick(linhaDe(d), Qt::LeftButton, {}, pontoDaPosicao(linhaDe(d), 4));
        ASSERT_TRUE(d->hasFocus());
        QTest::keyClicks(d, teclas);
        QTest::keyClick(d, Qt::Key_Tab);
    }
};

} // namespace

TEST_F(TelaDatasPedido, TheDeliveryDateTakesTheTypedDateAndRefusesAPastOneOnce)
{
    QTest::mouseClick(janela->btnNovo, Qt::LeftButton);
    ASSERT_TRUE(janela->EmEdicao());
    const QDate futura = QDate::currentDate().addDays(20);
    digitaEntrega(futura.toString("dd/MM/yyyy"));
    EXPECT_EQ(janela->EdtEntrega->date(), futura);
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();

    rec->clear();
    const QDate passada = QDate::currentDate().addDays(-1);
    digitaEntrega(passada.toString("ddMMyyyy"));
    EXPECT_EQ(rec->texts(), QStringList{"Data digitada é menor que a atual."});
    for (int i = 0; i < 20 && !janela->EdtEntrega->hasFocus(); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(janela->EdtEntrega->hasFocus()) << "back to the field";
    EXPECT_EQ(rec->texts().size(), 1);
}
