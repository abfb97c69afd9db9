// The date edit: typing through real key events, the check on leaving, the calendar.
#include "components/XRDateEdit.h"
#include "platform/DialogService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

struct Tecla {
    Qt::Key key;
    char texto;
};

// Keys typed into the edit from a text and caret; the text and caret after.
struct Caso {
    const char *nome;
    const char *texto;
    int cursor;
    const char *teclas; // characters; '<' Backspace, '~' Delete
    const char *depois;
    int cursorDepois;
};

// Sends each character as a real key click, so the edit's own key handling is what gets tested
// rather than setText.
void digita(QLineEdit &e, const char *teclas)
{
    for (const char *c = teclas; *c; ++c) {
        if (*c == '<')
            QTest::keyClick(&e, Qt::Key_Backspace);
        else if (*c == '~')
            QTest::keyClick(&e, Qt::Key_Delete);
        else
            QTest::keyClick(&e, *c);
    }
}

} // namespace

TEST(XRDateEdit, KeysTypeOverTheMask)
{
    // Worked example: typing "123" into an empty edit gives "12/3" with the caret at 4, because
    // the slash is filled in after the day's two digits. A slash typed where none belongs is
    // swallowed.
    const Caso casos[] = {
        {"digit over the first", "01/02/2023", 0, "1", "11/02/2023", 1},
        {"then backspace blanks it", "11/02/2023", 1, "<", " 1/02/2023", 0},
        {"eight digits", "", 0, "01022023", "01/02/2023", 10},
        {"a whole date over another", "11/02/2027", 0, "31/12/2026", "31/12/2026", 10},
        {"a leap day over another", "31/12/2026", 0, "29022028", "29/02/2028", 10},
        {"a whole date into an empty one", "", 0, "01/01/2027", "01/01/2027", 10},
        {"slashes fill in", "", 0, "123", "12/3", 4},
        {"slash off its place", "01/02/2023", 4, "/", "01/02/2023", 4},
        {"slash in its place", "01", 2, "/", "01/", 3},
        {"letters swallowed", "01/02/2023", 1, "xa-", "01/02/2023", 1},
        {"delete blanks and moves on", "01/02/2023", 3, "~", "01/ 2/2023", 4},
        {"delete before a slash keeps it", "01/02/2023", 2, "~", "01/ 2/2023", 4},
        {"backspace after a slash", "01/02/2023", 3, "<", "01/02/2023", 2},
        {"full text takes no more", "01/02/2023", 10, "9", "01/02/2023", 10},
        {"t keeps a typed date", "31/12/2023", 3, "t", "31/12/2023", 10},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // A new edit for each case, so no text, caret or selection carries over between cases.
        TXRDateEdit e;
        e.setText(QString::fromLatin1(c.texto));
        e.setCursorPosition(c.cursor);
        digita(e, c.teclas);
        EXPECT_EQ(e.text(), QString::fromLatin1(c.depois));
        EXPECT_EQ(e.cursorPosition(), c.cursorDepois);
    }

    // T in an empty edit or over the empty mask: today
    for (const char *inicial : {"", "  /  /    "}) {
        TXRDateEdit e;
        e.setText(QString::fromLatin1(inicial));
        QTest::keyClick(&e, 'T');
        EXPECT_EQ(e.text(), QDate::currentDate().toString("dd/MM/yyyy"));
    }

    // the whole text selected: a digit replaces it, Delete clears it
    TXRDateEdit e;
    e.setText("01/02/2023");
    // With the whole text selected, a digit replaces everything and Delete empties the edit; the
    // mask does not fill back in.
    e.selectAll();
    QTest::keyClick(&e, '5');
    EXPECT_EQ(e.text(), "5");
    e.setText("01/02/2023");
    e.selectAll();
    QTest::keyClick(&e, Qt::Key_Delete);
    EXPECT_EQ(e.text(), "");
    // Ten characters, the length of dd/MM/yyyy.
    EXPECT_EQ(e.maxLength(), 10);
}

TEST(XRDateEdit, DateProperty)
{
    TXRDateEdit e;
    // SetDate keeps only the day: the 14:05 is dropped and Date() returns midnight.
    e.SetDate(QDateTime(QDate(2025, 3, 10), QTime(14, 5)));
    EXPECT_EQ(e.text(), "10/03/2025");
    EXPECT_EQ(e.Date(), QDateTime(QDate(2025, 3, 10), QTime(0, 0)));
    // 31 February is no date, so Date() falls back to the current time, which is checked between
    // two readings of the clock.
    e.setText("31/02/2023");
    const QDateTime antes = QDateTime::currentDateTime();
    const QDateTime lida = e.Date(); // no date: now
    EXPECT_GE(lida, antes);
    EXPECT_LE(lida, QDateTime::currentDateTime());
}

namespace {

// A shown, active window holding the date edit and a second field to take the focus, with a
// recorder that captures message boxes instead of showing them.
struct JanelaData : ::testing::Test {
    QWidget janela;
    TXRDateEdit *data = new TXRDateEdit(&janela);
    QLineEdit *outro = new QLineEdit(&janela);
    ScopedDialogRecorder rec;

    void SetUp() override
    {
        janela.setWindowTitle("Pedidos");
        auto *l = new QHBoxLayout(&janela);
        l->addWidget(data);
        l->addWidget(outro);
        janela.resize(400, 80);
        janela.show();
        // The test waits for the window to become active before giving the edit focus, since Tab
        // moves focus only inside an active window.
        QApplication::setActiveWindow(&janela);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
        data->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(data->hasFocus());
    }

    // Tab away from the date edit; true when the focus stayed in it.
    bool sai()
    {
        QTest::keyClick(data, Qt::Key_Tab);
        QCoreApplication::processEvents();
        return data->hasFocus();
    }
};

} // namespace

TEST_F(JanelaData, LeavingChecksTheDateOnlyWhenAsked)
{
    data->setText("31/02/2023");
    EXPECT_FALSE(sai()); // ValidaData off: anything goes
    EXPECT_TRUE(rec->texts().isEmpty());

    // With ValidaData on, an impossible or partly typed date keeps the focus and raises one error
    // box titled with the window's caption. An empty text or the bare mask is let through.
    data->SetValidaData(true);
    struct Caso {
        const char *texto;
        bool recusa;
    } casos[] = {{"31/02/2023", true}, {"  /  /    ", false}, {"", false}, {"28/02/2023", false}, {"1 /02/2023", true}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.texto);
        rec->clear();
        // The focus is put back for each case because an accepted case leaves it in the other
        // field.
        data->setFocus();
        QCoreApplication::processEvents();
        data->setText(QString::fromLatin1(c.texto));
        EXPECT_EQ(sai(), c.recusa);
        if (c.recusa) {
            ASSERT_EQ(rec->entries().size(), 1u);
            EXPECT_EQ(rec->entries()[0].text, QString::fromUtf8("Data inválida."));
            EXPECT_EQ(rec->entries()[0].title, "Pedidos");
            EXPECT_EQ(rec->entries()[0].icon, MsgIcon::Error);
        } else {
            EXPECT_TRUE(rec->texts().isEmpty());
            EXPECT_TRUE(outro->hasFocus());
        }
    }
}

TEST_F(JanelaData, CalendarActivationFillsTheText)
{
    data->setText("10/03/2025");
    QCalendarWidget *cal = data->Calendario();
    ASSERT_FALSE(cal->isVisible());
    // The button opens the calendar popup on the date already typed.
    QTest::mouseClick(data->Botao(), Qt::LeftButton);
    ASSERT_TRUE(cal->isVisible());
    EXPECT_EQ(cal->selectedDate(), QDate(2025, 3, 10)); // opens on the typed date
    // The popup must open below the edit's bottom edge.
    EXPECT_GE(cal->geometry().top(), data->mapToGlobal(QPoint(0, data->height())).y());
    EXPECT_FALSE(rec->entries().size());

    // a double click on the title or navigation changes nothing
    QWidget *titulo = cal->findChild<QWidget *>("qt_calendar_navigationbar");
    ASSERT_NE(titulo, nullptr);
    QTest::mouseDClick(titulo, Qt::LeftButton, {}, titulo->rect().center());
    EXPECT_EQ(data->text(), "10/03/2025");
    EXPECT_TRUE(cal->isVisible());

    // a double click on day 21 of the month shown
    auto *dias = cal->findChild<QTableView *>("qt_calendar_calendarview");
    ASSERT_NE(dias, nullptr);
    QModelIndex dia21;
    // The search starts at row 1 because row 0 of the calendar view holds the weekday names; it
    // stops once a cell showing 21 is found.
    for (int r = 1; r < dias->model()->rowCount() && !dia21.isValid(); ++r)
        for (int c = 0; c < dias->model()->columnCount(); ++c) {
            const QModelIndex i = dias->model()->index(r, c);
            if (i.data().toString() == "21")
                dia21 = i;
        }
    ASSERT_TRUE(dia21.isValid());
    const QPoint centro = dias->visualRect(dia21).center();
    // The single click selects the day, and the double click activates it, which writes the date
    // into the edit and closes the popup.
    QTest::mouseClick(dias->viewport(), Qt::LeftButton, {}, centro);
    QTest::mouseDClick(dias->viewport(), Qt::LeftButton, {}, centro);
    EXPECT_EQ(data->text(), "21/03/2025");
    EXPECT_FALSE(cal->isVisible());

    // with no date typed it opens on today; the button closes it again
    data->setText("  /  /    ");
    QTest::mouseClick(data->Botao(), Qt::LeftButton);
    ASSERT_TRUE(cal->isVisible());
    EXPECT_EQ(cal->selectedDate(), QDate::currentDate());
    // Escape closes the popup and leaves the bare mask in the edit.
    QTest::keyClick(dias, Qt::Key_Escape);
    EXPECT_FALSE(cal->isVisible());
    EXPECT_EQ(data->text(), "  /  /    ");
}
