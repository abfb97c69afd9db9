// The drop-down search edit: its search SQL, the typing pause, the keys and the kept fields.
#include "components/XREditGridPesquisa.h"
#include "data/XRQuery.h"
#include "platform/DataSetModel.h"
#include "platform/DialogService.h"

#include "TestDb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QThread>

namespace {

// Builds the five SQL lines expected for one typed word. First comes the connector with an opening
// parenthesis, then three case-insensitive LIKE tests on NOME, for ending with, starting with and
// containing the word, joined by OR, then a closing parenthesis. For "ana" after WHERE, the first
// test is " (UPPER(NOME) LIKE UPPER('%ana')) OR".
QStringList grupo(const QString &conector, const QString &w)
{
    const QString like = " (UPPER(NOME) LIKE UPPER('";
    return {conector + " (", like + "%" + w + "')) OR", like + w + "%')) OR", like + "%" + w + "%'))", ")"};
}

} // namespace

// Blanks and hyphens both split the words, and the first group takes the given connector while
// every later one takes AND. A quote is doubled, so o'neil becomes o''neil and the rest of "x' OR
// 1=1" turns into words inside literals. Empty text still gives one group, with an empty word.
TEST(EditGridPesquisa, ConditionsOfTheTypedWords)
{
    struct Caso {
        const char *texto;
        const char *conector;
        QStringList esperado;
    } casos[] = {
        {"ana", "WHERE", grupo("WHERE", "ana")},
        {"ana maria", "WHERE", grupo("WHERE", "ana") + grupo("AND", "maria")},
        {"ana-maria", "AND", grupo("AND", "ana") + grupo("AND", "maria")},
        // two blanks in a row: an empty word in between, which matches any value
        {"ana  maria", "WHERE", grupo("WHERE", "ana") + grupo("AND", "") + grupo("AND", "maria")},
        {"o'neil", "WHERE", grupo("WHERE", "o''neil")},
        {"x' OR 1=1", "WHERE", grupo("WHERE", "x''") + grupo("AND", "OR") + grupo("AND", "1=1")},
        {"", "WHERE", grupo("WHERE", "")},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(TXRCustomEditGridPesquisa::AdicionaCondicoes(QString::fromUtf8(c.texto), "NOME", c.conector),
                  c.esperado)
            << c.texto;
}

// FieldByName makes a field the first time a name is asked for and finds it again in any letter
// case, so the count grows only for new names. Text that is not a number reads 0 as integer and
// float, and as a date it throws. Clear empties the text and the values but keeps both fields.
TEST(EditGridPesquisa, KeptFields)
{
    TXREditGridPesquisa e;
    EXPECT_TRUE(e.IsEmpty());
    TXREditGridPesquisaField *cod = e.FieldByName("COD");
    ASSERT_NE(cod, nullptr);
    EXPECT_EQ(e.FieldCount(), 1);
    EXPECT_EQ(cod->AsString(), "");
    EXPECT_EQ(e.FieldByName("cod"), cod); // any letter case
    EXPECT_EQ(e.FieldCount(), 1);
    EXPECT_EQ(e.FieldByName("NOVO")->AsString(), "");
    EXPECT_EQ(e.FieldCount(), 2);
    EXPECT_TRUE(e.IsEmpty());

    cod->SetAsString("12a");
    EXPECT_FALSE(e.IsEmpty());
    EXPECT_EQ(cod->AsInteger(), 0);
    EXPECT_EQ(cod->AsFloat(), 0.0);
    EXPECT_THROW(cod->AsDate(), std::invalid_argument);
    cod->SetAsFloat(1234.5);
    EXPECT_EQ(cod->AsString(), "1234,5");
    EXPECT_DOUBLE_EQ(cod->AsFloat(), 1234.5);
    cod->SetAsInteger(42);
    EXPECT_EQ(cod->AsInteger(), 42);
    cod->SetAsDate(QDate(2025, 3, 10));
    EXPECT_EQ(cod->AsString(), "10/03/2025");
    EXPECT_EQ(cod->AsDate(), QDate(2025, 3, 10));
    e.setText("x");
    e.Clear();
    EXPECT_TRUE(e.text().isEmpty());
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(e.FieldCount(), 2);
}

// The label lives on the edit's parent and by default sits 3 px to the left, centred on the edit's
// height: an edit at x 100 puts it at 100 - width - 3. With the spacing set to 6, Below gives y 50
// + 24 + 6 = 80, and a move of the edit to y 20 carries the label to 50.
TEST(EditGridPesquisa, LabelFollowsTheEdit)
{
    QWidget janela;
    auto *e = new TXREditGridPesquisa(&janela);
    e->EditLabel()->setText("Cliente");
    e->setGeometry(100, 50, 120, 24);
    janela.resize(400, 200);
    janela.show();
    QLabel *l = e->EditLabel();
    EXPECT_EQ(l->parentWidget(), &janela);
    EXPECT_TRUE(l->isVisible());
    EXPECT_EQ(l->buddy(), e);
    const int lw = l->width(), lh = l->height();
    EXPECT_EQ(l->pos(), QPoint(100 - lw - 3, 50 + (24 - lh) / 2));
    e->SetLabelPosition(TXRCustomEditGridPesquisa::TLabelPosition::Above);
    EXPECT_EQ(l->pos(), QPoint(100, 50 - lh - 3));
    e->SetLabelSpacing(6);
    e->SetLabelPosition(TXRCustomEditGridPesquisa::TLabelPosition::Below);
    EXPECT_EQ(l->pos(), QPoint(100, 50 + 24 + 6));
    e->move(10, 20);
    EXPECT_EQ(l->pos(), QPoint(10, 20 + 24 + 6));
    e->setEnabled(false);
    EXPECT_FALSE(l->isEnabled());
    e->hide();
    EXPECT_FALSE(l->isVisible());
    delete e; // the label goes with it
    EXPECT_TRUE(janela.findChildren<QLabel *>().isEmpty());
}

namespace {

// Each test gets a scratch database, the edit inside a panel on a window, a line edit placed after
// it to take the focus, and counters that the search, close and enter-grid callbacks bump.
struct DropDownFixture : ::testing::Test {
    ScratchInstall inst;
    std::unique_ptr<TXRDatabase> db = inst.connect();
    ScopedDialogRecorder rec;
    QWidget janela;
    QWidget *painel = new QWidget(&janela);
    TXREditGridPesquisa *edit = new TXREditGridPesquisa(painel);
    QLineEdit *depois = new QLineEdit(&janela);
    int pesquisas = 0, fechou = 0, entrou = 0;

    void SetUp() override
    {
        execSql(*db, "CREATE TABLE T_CLI (COD INTEGER, NOME VARCHAR(40))");
        // The doubled quote in the literal stores the name O'NEIL ANA.
        for (const char *v : {"(1, 'ANA MARIA')", "(2, 'MARIA ANA')", "(3, 'JOSE')", "(4, 'O''NEIL ANA')"})
            execSql(*db, QString("INSERT INTO T_CLI VALUES ") + v);
        edit->Database = db.get();
        edit->SQLCampoPesquisa = "NOME";
        edit->SQLCampoRetorno = "NOME";
        edit->SetSQLConsulta({"SELECT COD, NOME FROM T_CLI"});
        edit->BeforePesquisa = [this](TXRCustomEditGridPesquisa *) { ++pesquisas; };
        edit->FechaPesquisa = [this](TXRCustomEditGridPesquisa *) { ++fechou; };
        edit->BeforeEnterGrid = [this](TXRCustomEditGridPesquisa *) { ++entrou; };
        // The panel's offset adds to the edit's, so on the window the edit's top left is (80, 38),
        // which decides where the drop-down grid goes.
        painel->setGeometry(20, 30, 300, 40);
        edit->setGeometry(60, 8, 150, 24);
        depois->setGeometry(20, 250, 100, 24);
        janela.resize(400, 320);
        janela.show();
        // Keys reach the edit only once the window is active and the edit holds the focus; a
        // failed wait ends the test at once.
        QApplication::setActiveWindow(&janela);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
        edit->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(edit->hasFocus());
    }

    // Reads column 1, NOME, of every row the edit's query holds.
    QStringList nomes() const
    {
        QStringList r;
        for (int i = 0; i < edit->Query()->recordCount(); ++i)
            r << edit->Query()->valueAt(i, 1).toString();
        return r;
    }
    int linha() const { return edit->GridConsulta()->currentIndex().row(); }
};

} // namespace

TEST_F(DropDownFixture, QuickWordsSearchOnceAfterThePause)
{
    QTest::keyClicks(edit, "ana ma");
    EXPECT_EQ(pesquisas, 0);
    EXPECT_TRUE(edit->TimerPesquisa().isActive());
    // every key starts the pause over: a restarted pause has more left than
    // the running one. The wait turns no events, so the pause cannot end in
    // it however long it takes.
    QThread::msleep(200);
    const int antes = edit->TimerPesquisa().remainingTime();
    QTest::keyClick(edit, 'r');
    EXPECT_GT(edit->TimerPesquisa().remainingTime(), antes);
    EXPECT_EQ(pesquisas, 0);

    // Waits up to 5 s for the search; the extra 50 ms then shows that no second search follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pesquisas > 0; }, 5000));
    EXPECT_FALSE(edit->TimerPesquisa().isActive());
    QTest::qWait(50);
    EXPECT_EQ(pesquisas, 1);
    const QStringList sql = edit->Query()->SQL().Lines();
    EXPECT_EQ(sql.mid(1, 10), grupo("WHERE", "ana") + grupo("AND", "mar"));
    EXPECT_EQ(sql.last(), "ORDER BY NOME");
    EXPECT_EQ(nomes(), (QStringList{"ANA MARIA", "MARIA ANA"}));
    EXPECT_EQ(edit->FieldCount(), 2); // one kept field per result field, empty
    EXPECT_TRUE(edit->IsEmpty());

    // under the edit on the window, as wide as the edit
    TXRDBGridPesquisa *g = edit->GridConsulta();
    EXPECT_TRUE(g->isVisible());
    EXPECT_EQ(g->parentWidget(), &janela);
    // x 80 is 20 + 60 and y 62 is the edit's bottom, 30 + 8 + 24; the grid is as wide as the edit
    // and 200 tall.
    EXPECT_EQ(g->geometry(), QRect(80, 30 + 8 + 24, 150, 200));
}

TEST_F(DropDownFixture, WhereInTheQueryAndAQuoteInTheText)
{
    edit->SetSQLConsulta({"select COD, NOME from T_CLI", "where COD > 1"});
    edit->setText("o'neil-ana");
    edit->ExecutaPesquisa();
    const QStringList sql = edit->Query()->SQL().Lines();
    EXPECT_EQ(sql.at(2), "AND (");
    EXPECT_EQ(nomes(), QStringList{"O'NEIL ANA"});
    EXPECT_TRUE(rec->texts().isEmpty());
}

// Down runs the search at once and stops the pause timer. It opens the grid and moves the focus
// into it, calling BeforeEnterGrid once. The three names holding "ana" come sorted, with row 0
// current.
TEST_F(DropDownFixture, DownUpEnterAndEsc)
{
    edit->setText("ana");
    QTest::keyClick(edit, Qt::Key_Down);
    TXRDBGridPesquisa *g = edit->GridConsulta();
    ASSERT_TRUE(g->isVisible());
    EXPECT_TRUE(g->hasFocus());
    EXPECT_EQ(entrou, 1);
    EXPECT_EQ(pesquisas, 1);
    EXPECT_FALSE(edit->TimerPesquisa().isActive());
    EXPECT_EQ(nomes(), (QStringList{"ANA MARIA", "MARIA ANA", "O'NEIL ANA"}));
    EXPECT_EQ(linha(), 0);

    QTest::keyClick(g, Qt::Key_Down);
    EXPECT_EQ(linha(), 1);
    QTest::keyClick(g, Qt::Key_Up);
    EXPECT_EQ(linha(), 0);
    // Up on the first row: back to the edit with its text selected, the list still open
    QTest::keyClick(g, Qt::Key_Up);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), "ana");
    EXPECT_TRUE(g->isVisible());
    EXPECT_EQ(fechou, 0);

    // Enter on a row fills the edit and keeps the row
    QTest::keyClick(edit, Qt::Key_Down);
    ASSERT_TRUE(g->hasFocus());
    QTest::keyClick(g, Qt::Key_Down);
    QTest::keyClick(g, Qt::Key_Down);
    // Two Downs from row 0 reach row 2, O'NEIL ANA. Enter copies its NOME, the return field, into
    // the edit and closes the grid through FechaPesquisa. It keeps every field of the row, so COD
    // reads 4.
    QTest::keyClick(g, Qt::Key_Return);
    EXPECT_EQ(edit->text(), "O'NEIL ANA");
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_FALSE(g->isVisible());
    EXPECT_EQ(fechou, 1);
    EXPECT_EQ(edit->FieldByName("COD")->AsInteger(), 4);
    EXPECT_EQ(edit->FieldByName("nome")->AsString(), "O'NEIL ANA");

    // Esc in the edit with a text still takes the current row
    edit->setText("jo");
    QTest::keyClick(edit, Qt::Key_Down);
    ASSERT_TRUE(g->isVisible());
    edit->setFocus();
    // "jo" matches only JOSE, the current row that Esc takes.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(g->isVisible());
    EXPECT_EQ(edit->text(), "JOSE");
    EXPECT_EQ(edit->FieldByName("COD")->AsInteger(), 3);

    // Enter in the edit ends the search and moves on like Tab
    QTest::keyClick(edit, Qt::Key_Down);
    ASSERT_TRUE(g->isVisible());
    edit->setFocus();
    // depois is the next widget in the window's focus order after the panel's edit.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(g->isVisible());
    EXPECT_TRUE(depois->hasFocus());
    EXPECT_EQ(edit->text(), "JOSE");
}

// "maria" gives ANA MARIA and MARIA ANA; leaving the grid for depois closes it and takes the
// current row 0, ANA MARIA.
TEST_F(DropDownFixture, LeavingTheListForAnotherWidgetEndsTheSearch)
{
    int saidas = 0;
    edit->OnExit = [&](TXRCustomEditGridPesquisa *) { ++saidas; };
    edit->setText("maria");
    QTest::keyClick(edit, Qt::Key_Down);
    ASSERT_TRUE(edit->GridConsulta()->hasFocus());
    EXPECT_EQ(saidas, 0); // into its own list is no leaving
    EXPECT_EQ(fechou, 0);
    depois->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(edit->GridConsulta()->isVisible());
    EXPECT_EQ(fechou, 1);
    EXPECT_EQ(edit->text(), "ANA MARIA");

    // straight from the edit: the search ends, then OnExit
    edit->setFocus();
    QCoreApplication::processEvents();
    depois->setFocus();
    QCoreApplication::processEvents();
    // Leaving the edit itself calls OnExit and ends the search a second time.
    EXPECT_EQ(saidas, 1);
    EXPECT_EQ(fechou, 2);
}

// The failing query's message is recorded with the table name, the grid is never entered and the
// focus stays on the edit.
TEST_F(DropDownFixture, ASearchErrorIsShownAndTheEditLives)
{
    edit->SetSQLConsulta({"SELECT COD, NOME FROM T_NAO_EXISTE"});
    edit->setText("a");
    QTest::keyClick(edit, Qt::Key_Down);
    ASSERT_EQ(rec->entries().size(), 1u);
    EXPECT_TRUE(rec->entries()[0].text.contains("T_NAO_EXISTE")) << rec->entries()[0].text.toStdString();
    EXPECT_EQ(entrou, 0);
    EXPECT_TRUE(edit->hasFocus());
}

// AfterPesquisa runs once the query is open, so the formats reach the grid's model. Only COD, a
// number, takes "000", turning 3 into 003; the text field NOME and the unknown NADA are left as
// they are.
TEST_F(DropDownFixture, FieldFormatOnlyForNumbers)
{
    edit->AfterPesquisa = [](TXRCustomEditGridPesquisa *e) {
        e->SetFieldFormat("cod", "000", "");
        e->SetFieldFormat("NOME", "000", "");
        e->SetFieldFormat("NADA", "000", "");
    };
    edit->setText("jose");
    edit->ExecutaPesquisa();
    DataSetModel *m = qobject_cast<DataSetModel *>(edit->GridConsulta()->model());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->data(m->index(0, 0)).toString(), "003");
    EXPECT_EQ(m->data(m->index(0, 1)).toString(), "JOSE");
}
