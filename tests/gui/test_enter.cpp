// The application-wide keyboard rules, offscreen, on Wednesday 15/05/2024.
#include "test_pedido_fixture.h"
#include "test_shell_fixture.h"

#include "components/Enter.h"
#include "components/XRDBGrid.h"
#include "components/untCpoPesquisa.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The handler's today: H, I, F, M, S and A all count from this Wednesday, so a week runs from
// Monday 13 to Sunday 19 May.
const QDate kHoje(2024, 5, 15);

// Each test gets one handler with a fixed today, a recorder in place of opening look-ups, and a
// 600 × 300 form. The destructor puts the real date back, so later tests are not tied to 2024.
class Teclado : public ::testing::Test {
protected:
    Teclado()
    {
        TZVEnter::DefineHoje([] { return kHoje; });
        enter = std::make_unique<TZVEnter>();
        enter->ClassList = {"TEdit", "TDateEdit", "TGroupBox"};
        enter->AbreBusca = [this](TPesquisa *p) { abertas << p->objectName(); };
        form.resize(600, 300);
    }
    ~Teclado() override { TZVEnter::DefineHoje({}); }

    // Shows and activates the form and processes events, so the focus has settled before any key
    // is sent.
    void mostra(QWidget *foco)
    {
        form.show();
        QApplication::setActiveWindow(&form);
        foco->setFocus();
        QApplication::processEvents();
    }
    // Sends to whatever holds the focus at that moment, as a user's key would go.
    static void tecla(int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString &t = {})
    {
        teclaClique(QApplication::focusWidget(), k, m, t);
    }
    // The object name is what the look-up recorder lists when this look-up opens.
    TPesquisa *pesquisa(const char *nome, QRect onde)
    {
        auto *p = new TPesquisa(&form);
        p->setObjectName(QString::fromLatin1(nome));
        p->setGeometry(onde);
        return p;
    }
    // Starts each date edit at 01/01/2000, which none of the letter keys gives, so any change
    // shows.
    QDateEdit *data(const char *nome, QWidget *pai, QRect onde)
    {
        auto *d = new QDateEdit(pai);
        d->setObjectName(QString::fromLatin1(nome));
        d->setDisplayFormat("dd/MM/yyyy");
        d->setGeometry(onde);
        d->setDate(QDate(2000, 1, 1));
        return d;
    }

    QWidget form;
    std::unique_ptr<TZVEnter> enter;
    QStringList abertas;
};

// Enter moves from the line edit to the memo and types nothing; in the memo it breaks the line,
// giving x, a newline, then y.
TEST_F(Teclado, EnterMovesFromAnEditAndBreaksALineInAMemo)
{
    auto *a = new QLineEdit(&form);
    auto *memo = new QPlainTextEdit(&form);
    a->setGeometry(10, 10, 100, 24);
    memo->setGeometry(10, 40, 200, 80);
    mostra(a);
    tecla(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), memo);
    EXPECT_EQ(a->text(), "");
    QTest::keyClicks(memo, "x");
    tecla(Qt::Key_Return);
    QTest::keyClicks(memo, "y");
    EXPECT_EQ(memo->toPlainText(), "x\ny");
}

// Enter's Tab can close the widget it goes to, as a grid's cell editor is
// closed when a message refuses its value: what the key would have done
// next is left undone, and the program goes on.
TEST_F(Teclado, EnterOnAWidgetItsTabClosesLeavesTheProgramRunning)
{
    QPointer<QLineEdit> a = new QLineEdit(&form);
    auto *depois = new QLineEdit(&form);
    a->setGeometry(10, 10, 100, 24);
    depois->setGeometry(10, 40, 100, 24);
    // On Tab the filter runs a short nested loop, as a message box would, and the edit is deleted
    // inside it; the filter then consumes the key.
    struct FechaNoTab : QObject {
        int tabs = 0;
        bool eventFilter(QObject *obj, QEvent *e) override
        {
            if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(e)->key() != Qt::Key_Tab)
                return false;
            ++tabs;
            // a message's own loop, in which the editor is let go
            QEventLoop mensagem;
            // deleteLater is posted from inside the nested loop, so the edit is gone before that
            // loop quits 20 ms later.
            QTimer::singleShot(0, obj, [obj] { obj->deleteLater(); });
            QTimer::singleShot(20, &mensagem, &QEventLoop::quit);
            mensagem.exec();
            return true;
        }
    } fecha;
    a->installEventFilter(&fecha);
    mostra(a);
    // the press alone: the window system sends the release to whatever
    // has the focus by then
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The QPointer a turns null once the edit is deleted, which the checks below read.
    QApplication::sendEvent(a, &enter);
    EXPECT_EQ(fecha.tabs, 1);
    EXPECT_TRUE(a.isNull());
    depois->setFocus();
    QTest::keyClicks(depois, "ok");
    EXPECT_EQ(depois->text(), "ok");
}

// A date's Tab walks its day, month and year; Enter leaves the whole date,
// from whichever part the cursor is in, and presses a focused button.
TEST_F(Teclado, EnterLeavesADateInOneKeyAndPressesAFocusedButton)
{
    auto *d = data("Emissao", &form, {10, 10, 120, 24});
    auto *depois = new QLineEdit(&form);
    depois->setGeometry(10, 40, 100, 24);
    auto *botao = new QPushButton(QStringLiteral("Gravar"), &form);
    botao->setGeometry(10, 70, 100, 24);
    int cliques = 0;
    QObject::connect(botao, &QPushButton::clicked, &form, [&cliques] { ++cliques; });
    // With each of day, month and year as the current section, one Enter leaves the date for
    // depois, and the date keeps 01/01/2000.
    for (int secao = 0; secao < 3; ++secao) {
        SCOPED_TRACE(secao);
        mostra(d);
        d->setCurrentSectionIndex(secao);
        tecla(Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), depois);
    }
    EXPECT_EQ(d->date(), QDate(2000, 1, 1));
    tecla(Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), botao);
    // Return and keypad Enter each click the focused button, so two clicks.
    tecla(Qt::Key_Return);
    tecla(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(cliques, 2);
}

TEST_F(Teclado, EnterInAGridCellEditorKeepsTheGridsBehaviour)
{
    // The grid's class joins ClassList so that Enter acts on the grid at all.
    enter->ClassList << "TXRDBGrid";
    DataSet ds;
    ds.setFieldDefs({{"A", FieldType::String, 10}, {"B", FieldType::String, 10}});
    ds.open();
    ds.appendRow({"x", "y"});
    auto *grade = new TXRDBGrid(&form);
    grade->setGeometry(10, 10, 300, 150);
    grade->SetDataSet(&ds);
    auto *depois = new QLineEdit(&form);
    depois->setGeometry(10, 200, 100, 24);
    mostra(grade);
    grade->setCurrentIndex(grade->model()->index(0, 0));
    grade->edit(grade->currentIndex());
    QApplication::processEvents();
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, grade);
    ASSERT_TRUE(grade->isAncestorOf(editor));
    // Types z into the open cell editor. Enter then commits it and moves to column 1, while the
    // focus stays in the grid.
    QTest::keyClicks(editor, "z");
    tecla(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_NE(QApplication::focusWidget(), depois) << "the focus stays in the grid";
    EXPECT_TRUE(ds.fieldByName("A")->asString().endsWith("z")) << "the grid took the typed text";
    EXPECT_EQ(grade->currentIndex().column(), 1) << "one Enter keeps the text and moves on, as Tab";
    // on the grid itself, Enter moves on like Tab
    grade->setCurrentIndex(grade->model()->index(0, 0));
    grade->setFocus();
    QApplication::processEvents();
    tecla(Qt::Key_Return);
    EXPECT_EQ(grade->currentIndex().column(), 1);
    // Detaches the grid before the local dataset ds is destroyed; the grid itself lives on as a
    // child of the form.
    grade->SetDataSet(nullptr);
}

TEST_F(Teclado, PlusAndF4OpenTheLookUpBesideTheEdit)
{
    auto *e = new QLineEdit(&form);
    e->setGeometry(10, 10, 100, 24);
    // The edit spans x 10 to 109 and y 10 to 33. PqLonge lies far to its right and PqOutraLinha on
    // a lower row, which leaves PqPrimeira and PqSegunda beside it.
    pesquisa("PqLonge", {300, 10, 24, 24});  // starts too far right
    pesquisa("PqPrimeira", {112, 11, 24, 24});
    pesquisa("PqOutraLinha", {112, 40, 24, 24});
    pesquisa("PqSegunda", {108, 12, 24, 24});
    mostra(e);

    // Keypad plus in an empty edit opens the look-up and types nothing. With text "12" it is typed
    // like any character and nothing opens.
    tecla(Qt::Key_Plus, Qt::KeypadModifier, "+");
    EXPECT_EQ(abertas, QStringList{"PqSegunda"}) << "the later of the two beside it";
    EXPECT_EQ(e->text(), "");
    abertas.clear();
    tecla(Qt::Key_F4);
    EXPECT_EQ(abertas, QStringList{"PqSegunda"});
    abertas.clear();
    e->setText("12");
    tecla(Qt::Key_Plus, Qt::KeypadModifier, "+");
    EXPECT_TRUE(abertas.isEmpty());
    EXPECT_EQ(e->text(), "12+");
}

TEST_F(Teclado, LettersFillDateEdits)
{
    auto *d = data("Data", &form, {10, 10, 120, 24});
    mostra(d);
    const std::pair<int, QDate> casos[] = {
        {Qt::Key_H, kHoje}, {Qt::Key_I, QDate(2024, 5, 1)}, {Qt::Key_F, QDate(2024, 5, 31)}};
    for (const auto &[k, esperada] : casos) {
        d->setDate(QDate(2000, 1, 1));
        tecla(k, Qt::NoModifier, QString(QChar(k).toLower()));
        EXPECT_EQ(d->date(), esperada) << char(k);
    }
    // M outside a group box: swallowed, nothing changes
    d->setDate(QDate(2000, 1, 1));
    tecla(Qt::Key_M, Qt::NoModifier, "m");
    EXPECT_EQ(d->date(), QDate(2000, 1, 1));
}

// Inside a group box the period letters fill both dates: M the month, S the week from Monday 13 to
// Sunday 19, A the year. The edit further left takes the start.
TEST_F(Teclado, PeriodLettersFillBothDateEditsOfAGroupBox)
{
    auto *grupo = new QGroupBox(&form);
    grupo->setGeometry(0, 0, 400, 100);
    auto *direita = data("Fim", grupo, {200, 20, 120, 24});
    auto *esquerda = data("Inicio", grupo, {20, 20, 120, 24});
    mostra(esquerda);
    const struct {
        int tecla;
        QDate de, ate;
    } casos[] = {
        {Qt::Key_M, {2024, 5, 1}, {2024, 5, 31}},
        {Qt::Key_S, {2024, 5, 13}, {2024, 5, 19}},
        {Qt::Key_A, {2024, 1, 1}, {2024, 12, 31}},
    };
    for (const auto &c : casos) {
        tecla(c.tecla, Qt::NoModifier, QString(QChar(c.tecla).toLower()));
        EXPECT_EQ(esquerda->date(), c.de) << char(c.tecla);
        EXPECT_EQ(direita->date(), c.ate) << char(c.tecla);
    }
    // the same left edge: the edit without the focus takes the start
    direita->move(20, 60);
    direita->setFocus();
    QApplication::processEvents();
    tecla(Qt::Key_M, Qt::NoModifier, "m");
    EXPECT_EQ(esquerda->date(), QDate(2024, 5, 1));
    EXPECT_EQ(direita->date(), QDate(2024, 5, 31));
}

// While a second handler exists, Enter still moves only once. Destroying that handler leaves the
// first one working, and with no handler at all Enter leaves the focus where it is.
TEST_F(Teclado, DestroyingTheSecondInstanceLeavesTheFirstWorking)
{
    auto *a = new QLineEdit(&form);
    auto *b = new QLineEdit(&form);
    a->setGeometry(10, 10, 100, 24);
    b->setGeometry(10, 40, 100, 24);
    {
        TZVEnter segunda;
        segunda.ClassList = {"TEdit"};
        mostra(a);
        tecla(Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), b) << "one move, not two";
    }
    mostra(a);
    tecla(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), b);
    enter.reset();
    mostra(a);
    tecla(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), a) << "no instance, no rule";
}

TEST_F(Teclado, TheToolkitsOwnDialogsKeepTheirEnter)
{
    QTemporaryDir pasta;
    // an input box: the first Enter answers it
    QInputDialog caixa;
    caixa.setLabelText("Senha:");
    // open() shows the dialog without blocking, so the test can go on and type into it.
    caixa.open();
    QApplication::setActiveWindow(&caixa);
    auto *texto = caixa.findChild<QLineEdit *>();
    ASSERT_TRUE(texto);
    texto->setFocus();
    QTest::keyClicks(texto, "abc");
    QTest::keyClick(texto, Qt::Key_Return);
    EXPECT_EQ(caixa.result(), QDialog::Accepted);
    EXPECT_EQ(caixa.textValue(), "abc");

    // a save dialog: Enter in the name saves
    QFileDialog arquivo(nullptr, "Salvar", pasta.path());
    // The toolkit's own dialog is forced so that the fileNameEdit line edit exists to be found.
    arquivo.setOption(QFileDialog::DontUseNativeDialog);
    arquivo.setAcceptMode(QFileDialog::AcceptSave);
    arquivo.open();
    QApplication::setActiveWindow(&arquivo);
    auto *nome = arquivo.findChild<QLineEdit *>("fileNameEdit");
    ASSERT_TRUE(nome);
    nome->setFocus();
    QTest::keyClicks(nome, "pedido.pdf");
    QTest::keyClick(nome, Qt::Key_Return);
    EXPECT_EQ(arquivo.result(), QDialog::Accepted);
    ASSERT_EQ(arquivo.selectedFiles().size(), 1);
    EXPECT_TRUE(arquivo.selectedFiles()[0].endsWith("/pedido.pdf"));

    // the program's own forms keep the rule
    auto *a = new QLineEdit(&form);
    auto *b = new QLineEdit(&form);
    a->setGeometry(10, 10, 100, 24);
    b->setGeometry(10, 40, 100, 24);
    mostra(a);
    tecla(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), b);
}

// The order window with the handler the program installs.
class TecladoPedido : public JanelaPedidoPelaBarraTest {};

// Uses the order window the program opens, with the program's own handler. btnNovo puts the focus
// on the order number, and Enter moves it to the customer code.
TEST_F(TecladoPedido, EnterAfterIncluirAndF4InTheCustomerField)
{
    janela->btnNovo->click();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), janela->EdtNumero);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), janela->edtCodCliente);

    bool aberta = false;
    // F4 opens a modal look-up window. This timer fires inside that window's loop, notes the
    // window and closes it, so the key click can return.
    QTimer::singleShot(0, [&aberta] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("TfrmCpoBusca")) {
                aberta = true;
                w->close();
            }
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    // On failure, prints the customer field's and PqCli's geometry and whether they share a
    // parent, to show where the field and its look-up sit.
    EXPECT_TRUE(aberta) << janela->edtCodCliente->geometry().y() << " " << janela->PqCli->geometry().y() << " "
                        << janela->edtCodCliente->geometry().right() << " " << janela->PqCli->geometry().x() << " "
                        << (janela->PqCli->parentWidget() == janela->edtCodCliente->parentWidget());
}

} // namespace
