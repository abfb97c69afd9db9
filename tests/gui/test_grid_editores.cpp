// The grid's own cell editors: the date edit on date fields, the memo on MemoEditor columns.
#include "components/XRDBGrid.h"
#include "components/XRDBGridEditores.h"
#include "data/XRQuery.h"
#include "platform/DialogService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTest>
#include <QPointer>
#include <QLineEdit>
#include <QToolButton>

namespace {

const QDate kData(2024, 2, 1);
const QDateTime kDataHora(QDate(2025, 3, 10), QTime(14, 5));

void carrega(DataSet &ds)
{
    ds.setFieldDefs({{"CODIGO", FieldType::Integer}, {"DATA", FieldType::Date}, {"DATAHORA", FieldType::DateTime},
                     {"OBS", FieldType::Memo}});
    ds.setRows({{1, kData, kDataHora, "linha 1"}, {2, QVariant(), QVariant(), QVariant()}});
    ds.DataSet::open(); // a query's rows given here, never fetched
}

enum Coluna { Codigo, Data, DataHora, Obs };

// A window with the grid and a text box beside it, active, the grid focused.
struct EditoresFixture : ::testing::Test {
    DataSet ds;
    QWidget janela;
    TXRDBGrid *grid = new TXRDBGrid(&janela);
    QLineEdit *lado = new QLineEdit(&janela);
    ScopedDialogRecorder rec;

    void SetUp() override
    {
        carrega(ds);
        auto *l = new QHBoxLayout(&janela);
        l->addWidget(grid);
        l->addWidget(lado);
        grid->SetDataSet(&ds);
        grid->Column(Obs)->MemoEditor = true;
        janela.resize(800, 300);
        janela.show();
        QApplication::setActiveWindow(&janela);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
        grid->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(grid->hasFocus());
    }

    void vaiPara(int row, int col) { grid->setCurrentIndex(grid->Model()->index(row, col)); }

    template <typename T> T *editor() const
    {
        QWidget *w = QApplication::focusWidget();
        return w && grid->isAncestorOf(w) ? qobject_cast<T *>(w) : nullptr;
    }

    QVariant valor(int row, int col) const { return ds.valueAt(row, col); }
};

} // namespace

TEST_F(EditoresFixture, ADigitOpensTheDateEditorOverTheEmptyMask)
{
    vaiPara(1, Data);
    QTest::keyClick(grid, '1');
    auto *e = editor<TXREdtDate>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), "1 /  /    ");
    EXPECT_EQ(e->cursorPosition(), 1);
    QTest::keyClicks(e, "0032025");
    EXPECT_EQ(e->text(), "10/03/2025");
    QTest::keyClick(e, Qt::Key_Tab);
    EXPECT_EQ(editor<TXREdtDate>(), nullptr);
    EXPECT_EQ(grid->currentIndex().column(), int(DataHora));
    EXPECT_EQ(ds.fieldByName("DATA")->value(), QVariant(QDate(2025, 3, 10)));

    // a letter on a date cell opens nothing and changes nothing
    ds.cancel();
    vaiPara(0, Data);
    QTest::keyClick(grid, 'x');
    EXPECT_EQ(editor<TXREdtDate>(), nullptr);
    EXPECT_EQ(ds.state(), DataSet::State::Browse);
    // Backspace opens it on the stored date, caret at the start
    QTest::keyClick(grid, Qt::Key_Backspace);
    e = editor<TXREdtDate>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), "01/02/2024");
    EXPECT_EQ(e->cursorPosition(), 0);
    EXPECT_FALSE(e->hasSelectedText());
}

TEST_F(EditoresFixture, EscAndTheEmptyMask)
{
    struct Caso {
        const char *nome;
        int linha;
        QVariant antes;
    } casos[] = {{"dated", 0, kData}, {"null", 1, QVariant()}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        vaiPara(c.linha, Data);
        QTest::keyClick(grid, '2');
        auto *e = editor<TXREdtDate>();
        ASSERT_NE(e, nullptr);
        QTest::keyClicks(e, "5122020");
        QTest::keyClick(e, Qt::Key_Escape);
        EXPECT_EQ(editor<TXREdtDate>(), nullptr);
        EXPECT_TRUE(grid->hasFocus());
        EXPECT_EQ(valor(c.linha, Data), c.antes);
        EXPECT_EQ(ds.state(), DataSet::State::Browse);
    }

    // Backspace over every character leaves the empty mask: the field goes null
    vaiPara(0, Data);
    QTest::keyClick(grid, Qt::Key_F2);
    auto *e = editor<TXREdtDate>();
    ASSERT_NE(e, nullptr);
    e->setCursorPosition(10);
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_EQ(e->text(), TXRDateEdit::MascaraVazia());
    QTest::keyClick(e, Qt::Key_Tab);
    EXPECT_TRUE(ds.fieldByName("DATA")->isNull());
    ds.post();
    EXPECT_TRUE(valor(0, Data).isNull());

    // text that is no date leaves the field as it was
    vaiPara(1, Data);
    QTest::keyClick(grid, '3');
    e = editor<TXREdtDate>();
    ASSERT_NE(e, nullptr);
    QTest::keyClicks(e, "1022023"); // 31/02/2023
    QTest::keyClick(e, Qt::Key_Tab);
    EXPECT_TRUE(valor(1, Data).isNull());
    EXPECT_TRUE(rec->texts().isEmpty());
}

TEST_F(EditoresFixture, PassingThroughADateTimeKeepsItsTime)
{
    vaiPara(0, DataHora);
    QTest::keyClick(grid, Qt::Key_F2);
    auto *e = editor<TXREdtDate>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), "10/03/2025");
    QTest::keyClick(e, Qt::Key_Tab);
    EXPECT_EQ(ds.state(), DataSet::State::Browse);
    EXPECT_EQ(valor(0, DataHora), QVariant(kDataHora));

    // leaving by a click elsewhere goes the same way
    vaiPara(0, DataHora);
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_NE(editor<TXREdtDate>(), nullptr);
    lado->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(ds.state(), DataSet::State::Browse);
    EXPECT_EQ(valor(0, DataHora), QVariant(kDataHora));

    // a changed date goes in as a date
    grid->setFocus();
    vaiPara(0, DataHora);
    QTest::keyClick(grid, '2');
    e = editor<TXREdtDate>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), "20/03/2025");
    QTest::keyClick(e, Qt::Key_Tab);
    EXPECT_EQ(ds.fieldByName("DATAHORA")->value().toDateTime(), QDateTime(QDate(2025, 3, 20), QTime(0, 0)));
}

TEST_F(EditoresFixture, AQueryIsNeverWrittenByTheDateEditor)
{
    TXRQuery q;
    carrega(q);
    grid->SetDataSet(&q);
    grid->setFocus();
    vaiPara(1, Data);
    QTest::keyClick(grid, '1');
    auto *e = editor<TXREdtDate>();
    ASSERT_NE(e, nullptr);
    QTest::keyClicks(e, "0032025");
    QTest::keyClick(e, Qt::Key_Tab);
    EXPECT_EQ(q.state(), DataSet::State::Browse);
    EXPECT_TRUE(q.valueAt(1, Data).isNull());
}

TEST_F(EditoresFixture, MemoGrowsItsRowAndEscKeepsTheOldText)
{
    const int altura = grid->rowHeight(0);
    ASSERT_LT(altura, TXRMemo::AlturaExpandida);
    vaiPara(0, Obs);
    QTest::keyClick(grid, Qt::Key_F2);
    auto *m = editor<TXRMemo>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->toPlainText(), "linha 1");
    EXPECT_EQ(grid->NumeroRow, 0);
    ASSERT_TRUE(m->Botao()->isVisible());
    QTest::mouseClick(m->Botao(), Qt::LeftButton);
    EXPECT_EQ(grid->rowHeight(0), TXRMemo::AlturaExpandida);
    EXPECT_EQ(m->height(), TXRMemo::AlturaExpandida);
    EXPECT_FALSE(m->Botao()->isVisible());
    EXPECT_EQ(editor<TXRMemo>(), m);

    // a second line, then Tab: written, and the row gets its height back
    m->moveCursor(QTextCursor::End);
    QTest::keyClick(m, Qt::Key_Return);
    QTest::keyClicks(m, "linha 2");
    QTest::keyClick(m, Qt::Key_Tab);
    EXPECT_EQ(editor<TXRMemo>(), nullptr);
    EXPECT_EQ(grid->rowHeight(0), altura);
    EXPECT_EQ(grid->Model()->rawValue(0, Obs).toString(), "linha 1\nlinha 2");

    // Esc after typing: the field keeps the text it had
    vaiPara(1, Obs);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F2);
    m = editor<TXRMemo>();
    ASSERT_NE(m, nullptr);
    QTest::mouseClick(m->Botao(), Qt::LeftButton);
    QTest::keyClicks(m, "rascunho");
    QTest::keyClick(m, Qt::Key_Escape);
    EXPECT_EQ(editor<TXRMemo>(), nullptr);
    EXPECT_EQ(grid->rowHeight(1), altura);
    EXPECT_TRUE(valor(1, Obs).isNull());
    EXPECT_EQ(ds.state(), DataSet::State::Browse);

    // a memo column without MemoEditor keeps the plain cell editor
    grid->Column(Obs)->MemoEditor = false;
    vaiPara(0, Obs);
    QTest::keyClick(grid, Qt::Key_F2);
    EXPECT_EQ(editor<TXRMemo>(), nullptr);
    EXPECT_NE(editor<QLineEdit>(), nullptr);
}

// A value its column refuses is told once: the message takes the focus
// from the cell editor, and that does not try the value a second time and
// close the editor. The editor stays with the text, for the user to mend
// or to drop with Esc.
TEST_F(EditoresFixture, ARefusedValueIsToldOnceAndItsEditorStaysWithTheText)
{
    // a box of the real kind: it takes the focus while it is up
    struct CaixaReal : DialogRecorder {
        QWidget *volta = nullptr;
        MsgResult messageBox(const QString &text, const QString &title, MsgButtons buttons, MsgIcon icon,
                             int defaultButton) override
        {
            DialogRecorder::messageBox(text, title, buttons, icon, defaultButton);
            QLineEdit caixa;
            caixa.show();
            QApplication::setActiveWindow(&caixa);
            caixa.setFocus();
            QTest::qWait(30);
            caixa.hide();
            QApplication::setActiveWindow(volta);
            QTest::qWait(30);
            return MsgResult::Ok;
        }
    };
    auto caixas = std::make_unique<CaixaReal>();
    CaixaReal *c = caixas.get();
    c->volta = &janela;
    auto antes = setDialogService(std::move(caixas));

    vaiPara(0, Codigo);
    QTest::keyClick(grid, '-'); // a sign alone is no number
    auto *e = editor<QLineEdit>();
    ASSERT_NE(e, nullptr);
    QTest::keyClick(e, Qt::Key_Tab);
    const QStringList ditos = c->texts();
    QPointer<QLineEdit> aberto = editor<QLineEdit>();
    setDialogService(std::move(antes));
    EXPECT_EQ(ditos, QStringList{"'-' não é um valor numérico válido."}) << ditos.join(" / ").toStdString();
    ASSERT_FALSE(aberto.isNull());
    EXPECT_EQ(aberto->text(), "-");
    EXPECT_EQ(grid->currentIndex().column(), int(Codigo));
    QTest::keyClick(aberto, Qt::Key_Escape);
    EXPECT_EQ(valor(0, Codigo), QVariant(1));
}

// A numeric cell takes, as it is typed, only what makes a number: digits, a
// minus sign in front and, unless the field holds whole numbers, one decimal
// comma. What is not a number yet when the cell is left is told in Portuguese.
TEST_F(EditoresFixture, ANumericCellTakesOnlyWhatMakesANumber)
{
    DataSet num;
    num.setFieldDefs({{"QTDE", FieldType::Float}, {"CODIGO", FieldType::Integer}, {"NOME", FieldType::String, 10}});
    num.setRows({{2.0, 1, "a"}});
    num.open();
    grid->SetDataSet(&num);
    grid->setFocus();
    struct Caso {
        const char *nome;
        int coluna;
        const char *digitado; // the first key on the grid opens the editor
        const char *texto;    // what the editor holds
        QVariant valor;       // what the field gets
    } casos[] = {
        {"letters in a decimal", 0, "7a,5x", "7,5", 7.5},
        {"a second comma", 0, "1,2,5", "1,25", 1.25},
        {"a minus sign in front only", 0, "-3-0", "-30", -30.0},
        {"no comma in whole numbers", 1, "4,2b", "42", 42},
        {"text cells take anything", 2, "7a", "7a", "7a"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        vaiPara(0, c.coluna);
        QTest::keyClick(grid, c.digitado[0]);
        auto *e = editor<QLineEdit>();
        ASSERT_NE(e, nullptr);
        QTest::keyClicks(e, QString::fromLatin1(c.digitado + 1));
        EXPECT_EQ(e->text(), c.texto);
        QTest::keyClick(e, Qt::Key_Escape);
        // pasted text goes through the same door
        QTest::keyClick(grid, Qt::Key_F2);
        e = editor<QLineEdit>();
        ASSERT_NE(e, nullptr);
        e->selectAll();
        e->insert(QString::fromLatin1("x"));
        EXPECT_EQ(e->text() == "x", c.coluna == 2);
        e->selectAll();
        e->insert(QString::fromLatin1(c.texto));
        EXPECT_EQ(e->text(), c.texto);
        QTest::keyClick(e, Qt::Key_Return);
        QCoreApplication::processEvents(); // the view closes the editor on its next turn
        EXPECT_EQ(editor<QLineEdit>(), nullptr);
        EXPECT_EQ(num.fieldByName(num.fieldDefs()[size_t(c.coluna)].name)->value(), c.valor);
        num.cancel();
        grid->setFocus();
    }
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();

    // a letter on a numeric cell opens no editor and changes nothing
    vaiPara(0, 0);
    QTest::keyClick(grid, 'q');
    EXPECT_EQ(editor<QLineEdit>(), nullptr);
    EXPECT_EQ(num.state(), DataSet::State::Browse);

    // a sign alone and Enter: told, and the editor stays with it
    QTest::keyClick(grid, '-');
    auto *e = editor<QLineEdit>();
    ASSERT_NE(e, nullptr);
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(rec->texts(), QStringList{"'-' não é um valor numérico válido."});
    EXPECT_EQ(editor<QLineEdit>(), e);
    QTest::keyClick(e, Qt::Key_Escape); // dropped without a second word
    EXPECT_EQ(editor<QLineEdit>(), nullptr);
    EXPECT_EQ(rec->texts().size(), 1);
    rec->clear();

    // a comma alone, left by a click elsewhere: told, the field keeps its value
    QTest::keyClick(grid, ',');
    ASSERT_NE(editor<QLineEdit>(), nullptr);
    lado->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(rec->texts(), QStringList{"',' não é um valor numérico válido."});
    EXPECT_EQ(num.fieldByName("QTDE")->value(), QVariant(2.0));
    grid->SetDataSet(nullptr);
}
