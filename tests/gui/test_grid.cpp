/*
 * Exercises the data grid widget TXRDBGrid through real Qt mouse and key events, and checks the
 * bound DataSet's index, values, state and record number afterwards. GridFixture shows a grid over
 * a four-record table for sorting, check boxes, colours and titles. EntryFixture puts the grid in
 * an active window beside a QLineEdit, so focus changes, cell editors and line entry can be driven
 * by keys. Hooks such as OnKeyDown, OnColExit and beforePost are set as lambdas to record call
 * order, swallow keys by zeroing them or raise errors. rec->texts() is read to see which messages
 * reached the user.
 */
#include "components/XRDBGrid.h"
#include "components/XRDBFilterDialog.h"
#include "data/XRQuery.h"
#include "platform/DialogService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <functional>

namespace {

// Builds an open table with fields CODIGO (integer), NOME (string of 20), OBS (memo) and SEL
// (string of 1). Their order 0..3 is the field index used by coluna() and valueAt() throughout.
std::unique_ptr<DataSet> tabela(const std::vector<Row> &rows)
{
    auto ds = std::make_unique<DataSet>();
    ds->setFieldDefs({{"CODIGO", FieldType::Integer}, {"NOME", FieldType::String, 20},
                      {"OBS", FieldType::Memo}, {"SEL", FieldType::String, 1}});
    ds->setRows(rows);
    // The table is opened before it is returned, so a grid can bind to it at once.
    ds->open();
    return ds;
}

std::unique_ptr<DataSet> clientes()
{
    // Codes come unsorted as 3,1,2,4, and two records share "Ana", so a second sort key changes
    // their order. SEL holds "X" in one record, a value that is neither the checked nor the
    // unchecked one.
    return tabela({{3, "Caio", "x", "S"}, {1, "Ana", "y", "N"}, {2, "Bia", "z", "X"}, {4, "Ana", "w", "N"}});
}

struct GridFixture : ::testing::Test {
    // Declared before grid, so members are destroyed in reverse order and the grid goes before the
    // table it points to.
    std::unique_ptr<DataSet> ds = clientes();
    TXRDBGrid grid;
    ScopedDialogRecorder rec;

    void SetUp() override
    {
        grid.SetDataSet(ds.get());
        grid.resize(600, 300);
        grid.show();
        // Lets the show and the layout finish, so header section positions and visualRect are
        // valid before the helpers click on them.
        QCoreApplication::processEvents();
    }

    void clicaTitulo(int col, Qt::KeyboardModifiers mods = {})
    {
        QHeaderView *h = grid.horizontalHeader();
        // Aims at the middle of the section for logical column col, as it is currently placed in
        // the header viewport.
        const QPoint p(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, p);
    }

    void clicaCelula(int row, int col)
    {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.Model()->index(row, col)).center());
    }

    // Reads field f for every record in the table's current order, so after a sort it lists the
    // sorted sequence.
    QStringList coluna(int f)
    {
        QStringList out;
        // recordCount() is read on every pass, so the loop always covers the whole current table.
        for (int i = 0; i < ds->recordCount(); ++i)
            out << ds->valueAt(i, f).toString();
        return out;
    }
};

} // namespace

TEST_F(GridFixture, TitleClicksSortAndShowSignsAndRanks)
{
    // Without this call a title click sorts nothing, as the next test shows.
    grid.SetOrdenacao(true);
    struct Passo {
        int col;
        bool ctrl;
        const char *fields, *desc;
        const char *nomes;
    } passos[] = {
        {1, false, "NOME;", "", "Ana,Ana,Bia,Caio"},
        {1, false, "NOME;", "NOME;", "Caio,Bia,Ana,Ana"}, // repeat alternates
        {1, false, "NOME;", "", "Ana,Ana,Bia,Caio"},
        {0, true, "NOME;CODIGO;", "", "Ana,Ana,Bia,Caio"},
        {0, true, "NOME;CODIGO;", "CODIGO;", "Ana,Ana,Bia,Caio"},
        {0, true, "NOME;CODIGO;", "", "Ana,Ana,Bia,Caio"},
        {2, false, "NOME;CODIGO;", "", "Ana,Ana,Bia,Caio"}, // a memo column never sorts
    };
    // A plain click on NOME sorts by it, and a repeat toggles it descending. Ctrl+click on CODIGO
    // adds it as the second key, and repeating that toggles only CODIGO. The names never change
    // then, because only the two Ana records swap. A click on the memo column OBS leaves the index
    // as it was.
    for (const Passo &p : passos) {
        clicaTitulo(p.col, p.ctrl ? Qt::ControlModifier : Qt::NoModifier);
        const IndexDef *idx = ds->findIndex(ds->indexName());
        ASSERT_NE(idx, nullptr);
        EXPECT_EQ(idx->fields, QString::fromLatin1(p.fields)) << p.col << p.ctrl;
        EXPECT_EQ(idx->descFields, QString::fromLatin1(p.desc)) << p.col << p.ctrl;
        EXPECT_EQ(coluna(1).join(','), QString::fromLatin1(p.nomes));
    }
    // The final index is NOME then CODIGO, both ascending, so the Ana records come as code 1 then
    // 4, giving 1,4,2,3.
    EXPECT_EQ(coluna(0).join(','), "1,4,2,3");
    // TituloOrdem reports per column whether it is a key, its direction and its rank as text: NOME
    // is key "0" and CODIGO is key "1".
    const TTituloOrdem nome = grid.TituloOrdem(1), codigo = grid.TituloOrdem(0);
    EXPECT_TRUE(nome.Ordenada && !nome.Descendente);
    EXPECT_EQ(nome.Posicao, "0");
    EXPECT_EQ(codigo.Posicao, "1");
    EXPECT_FALSE(grid.TituloOrdem(2).Ordenada);

    // dragging a column between press and release does not sort
    const QString antes = ds->indexName();
    // Press and release land on the same point, with a section move in between, which must not
    // count as a title click.
    QHeaderView *h = grid.horizontalHeader();
    const QPoint ponto(h->sectionViewportPosition(1) + 5, h->height() / 2);
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, ponto);
    h->moveSection(1, 0);
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, ponto);
    EXPECT_EQ(ds->indexName(), antes);
    EXPECT_EQ(grid.Column(0)->FieldName, "NOME"); // the column order follows the drag

    // Dropping every index returns the records to their loaded order 3,1,2,4.
    grid.LimparOrdenacao();
    EXPECT_TRUE(ds->indexDefs().empty());
    EXPECT_EQ(coluna(0).join(','), "3,1,2,4");
    // None of the clicks above produced a message.
    EXPECT_TRUE(rec->texts().isEmpty());
}

TEST_F(GridFixture, NoSortOnAQueryOrWhenSortingIsOff)
{
    // In this fixture sorting is off, so the click creates no index.
    clicaTitulo(1);
    EXPECT_TRUE(ds->indexName().isEmpty());

    // A TXRQuery is loaded with the same field definitions but only two records, B then A.
    TXRQuery q;
    q.setFieldDefs(ds->fieldDefs());
    q.setRows({{1, "B", QVariant(), "N"}, {2, "A", QVariant(), "N"}});
    q.DataSet::open();
    grid.SetDataSet(&q);
    grid.SetOrdenacao(true);
    // Even with sorting on, a click on a query's title leaves it unsorted, so B stays first.
    clicaTitulo(1);
    EXPECT_TRUE(q.indexName().isEmpty());
    EXPECT_EQ(q.valueAt(0, 1).toString(), "B");
}

TEST_F(GridFixture, CheckBoxCellsClickSpaceAndReadOnly)
{
    // Explicit columns replace the defaults: grid column 0 is SEL and column 1 is NOME, while
    // valueAt still uses field index 3 for SEL.
    TXRColumn *sel = grid.AddColumn("SEL", "Sel");
    grid.AddColumn("NOME");
    sel->CheckBox = true;
    sel->ValueChecked = "S";
    sel->ValueUnChecked = "N";
    // Only text equal to ValueChecked draws checked: "S" is checked, "N" is not, and the stray "X"
    // is not.
    EXPECT_TRUE(grid.CelulaMarcada(0, 0));
    EXPECT_FALSE(grid.CelulaMarcada(1, 0));
    EXPECT_FALSE(grid.CelulaMarcada(2, 0)); // other text draws unchecked

    // "X" shows unchecked, so the first click writes ValueChecked "S" and the second writes "N".
    clicaCelula(2, 0);
    EXPECT_EQ(ds->valueAt(2, 3).toString(), "S");
    clicaCelula(2, 0);
    EXPECT_EQ(ds->valueAt(2, 3).toString(), "N");

    grid.setFocus();
    grid.setCurrentIndex(grid.Model()->index(1, 0));
    // Space toggles the current check-box cell, and the Browse state shows the change was already
    // posted.
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(ds->valueAt(1, 3).toString(), "S");
    EXPECT_EQ(ds->state(), DataSet::State::Browse);

    // a window hook can take the key first
    grid.OnKeyDown = [](TXRDBGrid *, int &key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Space)
            key = 0;
    };
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(ds->valueAt(1, 3).toString(), "S");
    grid.OnKeyDown = nullptr;

    // A read-only column ignores both the click and Space. A read-only grid ignores clicks even on
    // a writable column.
    sel->ReadOnly = true;
    clicaCelula(1, 0);
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(ds->valueAt(1, 3).toString(), "S");
    sel->ReadOnly = false;
    grid.SetReadOnly(true);
    clicaCelula(1, 0);
    EXPECT_EQ(ds->valueAt(1, 3).toString(), "S");
}

TEST_F(GridFixture, CheckAllSetsEveryRowAndRestoresThePosition)
{
    TXRColumn *sel = grid.AddColumn("SEL", "Sel");
    grid.AddColumn("NOME");
    sel->CheckBox = true;
    sel->ValueChecked = "S";
    sel->ValueUnChecked = "N";
    QStringList eventos;
    // Both hooks run once around each check-all, giving the antes/depois pairs checked below.
    grid.BeforeCheckAllClick = [&](TXRDBGrid *) { eventos << "antes"; };
    grid.AfterCheckAllClick = [&](TXRDBGrid *) { eventos << "depois"; };
    // recNo is 1-based here; record 3 must be current again after each check-all.
    ds->setRecNo(3);

    // A click on the check-box column's title checks every record when not all are checked;
    // CheckTodos then reports them all checked, and the next click unchecks them all.
    clicaTitulo(0);
    EXPECT_EQ(coluna(3).join(','), "S,S,S,S");
    EXPECT_TRUE(sel->CheckTodos());
    EXPECT_EQ(ds->recNo(), 3);
    clicaTitulo(0);
    EXPECT_EQ(coluna(3).join(','), "N,N,N,N");
    EXPECT_EQ(eventos, (QStringList{"antes", "depois", "antes", "depois"}));

    // a record the program refuses is skipped; any other failure reaches the user
    ds->beforePost = [](DataSet &d) {
        if (d.fieldByName("CODIGO")->asInteger() == 1)
            throw EAbort();
    };
    clicaTitulo(0);
    EXPECT_EQ(coluna(3).join(','), "S,N,S,S");
    EXPECT_TRUE(rec->texts().isEmpty());
    // A database error is shown to the user once. Position and control updates are still restored
    // afterwards.
    ds->beforePost = [](DataSet &d) {
        if (d.fieldByName("CODIGO")->asInteger() == 2)
            throw EDatabaseError("Falha ao gravar");
    };
    clicaTitulo(0);
    EXPECT_EQ(rec->texts(), QStringList{"Falha ao gravar"});
    EXPECT_EQ(ds->recNo(), 3);
    EXPECT_FALSE(ds->controlsDisabled());
}

TEST_F(GridFixture, ColourScaleByRank)
{
    // Each case lists column values and the expected background per record. The smallest value
    // gets the palest yellow, the largest gets red, and ranks in between step through orange.
    struct Caso {
        std::vector<int> valores;
        std::vector<QColor> esperado;
    } casos[] = {
        {{50, 10, 40, 20, 30},
         {QColor(255, 0, 0), QColor(255, 255, 153), QColor(255, 102, 0), QColor(255, 255, 51), QColor(255, 204, 0)}},
        {{1, 2, 2, 3, 4}, // a tie takes the rank of the first record holding the value
         {QColor(255, 255, 153), QColor(255, 255, 51), QColor(255, 255, 51), QColor(255, 102, 0), QColor(255, 0, 0)}},
        {{1, 2, 3, 4}, {QColor(255, 255, 128), QColor(255, 255, 0), QColor(255, 127, 0), QColor(255, 0, 0)}},
    };
    for (const Caso &c : casos) {
        std::vector<Row> rows;
        for (int v : c.valores)
            rows.push_back({v, "n", QVariant(), "N"});
        // New records replace the table's content, and the grid's columns are cleared before the
        // scale is turned on again for column 0.
        ds->setRows(rows);
        grid.ClearColumns();
        grid.EscalaCor(0);
        for (size_t i = 0; i < c.valores.size(); ++i)
            EXPECT_EQ(grid.CorFundoCelula(int(i), 0, false), c.esperado[i]) << c.valores[i];
        // The scale sets only the background; the font colour stays an invalid QColor.
        EXPECT_EQ(grid.CorFonteCelula(0, 0), QColor());
    }
    // a changed value is ranked again
    ds->first();
    ds->edit();
    ds->fieldByName("CODIGO")->setValue(9);
    ds->post();
    EXPECT_EQ(grid.CorFundoCelula(0, 0, false), QColor(255, 0, 0));

    // Column 2 is the memo field OBS, which the scale refuses.
    grid.EscalaCor(2); // memo: no scale
    EXPECT_FALSE(grid.Column(2)->EscalaCorLigada());
}

TEST_F(GridFixture, ZebraAndSelectionColours)
{
    // With zebra on, even rows take Zeb_Cor1 and odd rows Zeb_Cor2. A selected cell takes the
    // selection colour instead, whatever its row.
    grid.SetZebrado(true);
    grid.Zeb_Cor1 = Qt::white;
    grid.Zeb_Cor2 = QColor(0xF0, 0xF0, 0xF0);
    EXPECT_EQ(grid.CorFundoCelula(0, 1, false), QColor(Qt::white));
    EXPECT_EQ(grid.CorFundoCelula(1, 1, false), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(grid.CorFundoCelula(1, 1, true), QColor(0xA6, 0xCA, 0xF0));
}

TEST(Grid, AjustaTitulo)
{
    // Underscores become spaces and each word keeps only its first letter upper case, so
    // "PED_NUME" gives "Ped Nume". Text without underscores, such as "Qtd. Peças", stays as it is,
    // and the empty string stays empty. Doubled or edge underscores keep one space each.
    const std::pair<QString, QString> casos[] = {
        {"CLI_NOME", "Cli Nome"}, {"NUMERO", "Numero"}, {"PED_NUME", "Ped Nume"}, {"Qtd. Peças", "Qtd. Peças"},
        {"", ""},                 {"A__B", "A  B"},     {"_X_", " X "},        {"x", "X"},
    };
    for (const auto &[de, para] : casos)
        EXPECT_EQ(TXRDBGrid::AjustaTitulo(de), para) << de.toStdString();
}

TEST_F(GridFixture, GetColumnAndAutomaticTitles)
{
    // The lookup by field name ignores case, and an unknown name gives nullptr.
    EXPECT_EQ(grid.GetColumn("nome"), grid.Column(1));
    EXPECT_EQ(grid.GetColumn("XPTO"), nullptr);
    // With TituloAutomatico on, reloading the records retitles the columns through AjustaTitulo,
    // both on the column and in the model's header data.
    grid.TituloAutomatico = true;
    ds->setRows({{1, "a", QVariant(), "N"}});
    EXPECT_EQ(grid.Column(0)->Title, "Codigo");
    EXPECT_EQ(grid.Model()->headerData(1, Qt::Horizontal).toString(), "Nome");
}

TEST(Grid, LongBlobTextIsCutToTheCell)
{
    TXRDBGrid grid;
    const QFontMetrics fm = grid.fontMetrics();
    const QString longo = QString(200, QChar('m'));
    struct Caso {
        QString texto;
        int largura;
        bool cortado;
    } casos[] = {{"curto", 200, false}, {longo, 15, false}, {longo, 120, true}, {"W" + QString(80, 'i'), 60, true}};
    for (const Caso &c : casos) {
        const QString t = grid.TextoBlob(c.texto, c.largura, fm);
        if (!c.cortado) {
            EXPECT_EQ(t, c.texto);
            continue;
        }
        // A cut result ends in "...", fits the width and begins with a prefix of the original.
        EXPECT_TRUE(t.endsWith("...")) << t.toStdString();
        EXPECT_LE(fm.horizontalAdvance(t), c.largura) << t.toStdString();
        EXPECT_TRUE(c.texto.startsWith(t.chopped(3)));
    }
}

// ---------------------------------------------------------------- typing lines into the grid

namespace {

// A window with the grid and a text box beside it, active, the grid focused.
struct EntryFixture : ::testing::Test {
    // Two records, so row 1 is the last one and Down from it is where lines get appended.
    std::unique_ptr<DataSet> ds = tabela({{1, "Ana", "x", "N"}, {2, "Bia", "y", "N"}});
    QWidget janela;
    TXRDBGrid *grid = new TXRDBGrid(&janela);
    QLineEdit *lado = new QLineEdit(&janela);
    ScopedDialogRecorder rec;
    QStringList teclas; // what OnKeyDown saw: key name and SelectedIndex()

    void SetUp() override
    {
        auto *l = new QHBoxLayout(&janela);
        l->addWidget(grid);
        l->addWidget(lado);
        grid->SetDataSet(ds.get());
        janela.resize(800, 300);
        janela.show();
        // The window must be active and the grid focused, or the focus-in/out and key routing
        // these tests depend on would not happen.
        QApplication::setActiveWindow(&janela);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
        grid->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(grid->hasFocus());
    }

    // Logs each key OnKeyDown sees together with the column current at that moment, e.g. "Tab@1".
    void anota(int key) { teclas << QKeySequence(key).toString() + "@" + QString::number(grid->SelectedIndex()); }

    void vaiPara(int row, int col) { grid->setCurrentIndex(grid->Model()->index(row, col)); }

    QWidget *editor() const
    {
        // A focus widget inside the grid other than the grid itself is taken to be an open cell
        // editor.
        QWidget *w = QApplication::focusWidget();
        return w && w != grid && grid->isAncestorOf(w) ? w : nullptr;
    }

    // Types into the cell: the first key on the grid opens the editor, the rest go to it.
    QLineEdit *digita(const QString &texto)
    {
        // The first character goes to the grid, which opens the editor; the rest are typed into
        // that editor.
        QTest::keyClick(grid, texto.at(0).toLatin1());
        auto *e = qobject_cast<QLineEdit *>(editor());
        if (e && texto.size() > 1)
            QTest::keyClicks(e, texto.mid(1));
        return e;
    }

    QModelIndex atual() const { return grid->currentIndex(); }

    void clica(int row, int col)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->Model()->index(row, col)).center());
    }
};

} // namespace

TEST_F(EntryFixture, LineEntryKeysInAnEditorCommitAndReachTheHookOnce)
{
    // Each case types "abc" into row 0, column 1, then presses the key. Tab moves to column 2 and
    // Backtab to column 0. A swallowed Tab stays put, Down moves to row 1 and F3 stays put. In
    // every case the hook sees the key exactly once with column 1 current, and the editor closes.
    struct Caso {
        const char *nome;
        Qt::Key key;
        bool engole;
        int linha, coluna; // where the cursor ends, typing at row 0, column 1
        const char *viu;
    } casos[] = {
        {"tab", Qt::Key_Tab, false, 0, 2, "Tab@1"},
        {"tab swallowed", Qt::Key_Tab, true, 0, 1, "Tab@1"},
        {"shift tab", Qt::Key_Backtab, false, 0, 0, "Backtab@1"},
        {"down", Qt::Key_Down, false, 1, 1, "Down@1"},
        {"f3", Qt::Key_F3, false, 0, 1, "F3@1"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        ds->setRows({{1, "Ana", "x", "N"}, {2, "Bia", "y", "N"}});
        vaiPara(0, 1);
        QLineEdit *e = digita("abc");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text(), "abc");
        teclas.clear();
        grid->OnKeyDown = [&](TXRDBGrid *, int &key, Qt::KeyboardModifiers) {
            anota(key);
            if (c.engole && key == c.key)
                key = 0;
        };
        QTest::keyClick(e, c.key);
        grid->OnKeyDown = nullptr;
        EXPECT_EQ(teclas, QStringList{c.viu});
        EXPECT_EQ(editor(), nullptr);
        EXPECT_TRUE(grid->hasFocus());
        EXPECT_EQ(atual().row(), c.linha);
        EXPECT_EQ(atual().column(), c.coluna);
        // the typed text is in the field, posted once the cursor left the row
        const bool editando = ds->state() == DataSet::State::Edit;
        EXPECT_EQ(editando ? ds->fieldByName("NOME")->asString() : ds->valueAt(0, 1).toString(), "abc");
        // Drops any pending edit so the next case starts from the reloaded rows.
        ds->cancel();
    }

    // an editor opened and left untouched starts no edit
    vaiPara(0, 1);
    // F2 opens an editor without typing, and Tab then moves on without starting an edit.
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClick(editor(), Qt::Key_Tab);
    EXPECT_EQ(ds->state(), DataSet::State::Browse);
    EXPECT_EQ(atual().column(), 2);

    // a value the field refuses keeps the editor with the typed text, and the key goes nowhere
    vaiPara(0, 0);
    // "-" goes into CODIGO, an integer field, which refuses it. The editor stays open with the
    // text, the Tab never reaches the hook or moves the cursor, and one message is shown.
    QLineEdit *e = digita("-");
    ASSERT_NE(e, nullptr);
    teclas.clear();
    grid->OnKeyDown = [&](TXRDBGrid *, int &key, Qt::KeyboardModifiers) { anota(key); };
    QTest::keyClick(e, Qt::Key_Tab);
    EXPECT_TRUE(teclas.isEmpty());
    EXPECT_EQ(editor(), e);
    EXPECT_EQ(e->text(), "-");
    EXPECT_EQ(atual().column(), 0);
    EXPECT_EQ(rec->texts().size(), 1);
}

TEST_F(EntryFixture, OtherEditorKeysRunTheHookFirstAndOnlyOnce)
{
    vaiPara(0, 1);
    grid->OnKeyDown = [&](TXRDBGrid *, int &key, Qt::KeyboardModifiers) {
        anota(key);
        // Zeroing Delete here must stop the editor from deleting, which shows the hook runs before
        // the editor handles the key.
        if (key == Qt::Key_Delete)
            key = 0;
    };
    QLineEdit *e = digita("abc");
    ASSERT_NE(e, nullptr);
    e->setCursorPosition(0);
    QTest::keyClick(e, Qt::Key_Delete);
    EXPECT_EQ(e->text(), "abc"); // the window took the key
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_EQ(e->text(), "ab");
    // Enter travels from the editor up to the grid; the hook still sees it once
    QTest::keyClick(e, Qt::Key_Return);
    QCoreApplication::processEvents();
    // The opening "a" typed on the grid is logged as "A". Return, which passes from the editor up
    // to the grid, is logged once, and it commits "ab" to the field.
    EXPECT_EQ(teclas, (QStringList{"A@1", "B@1", "C@1", "Del@1", "End@1", "Backspace@1", "Return@1"}));
    EXPECT_EQ(ds->fieldByName("NOME")->asString(), "ab");
}

TEST_F(EntryFixture, AHookThatPostsOnTabKeepsTheColumn)
{
    // typing on a new line: posting it resets the view
    vaiPara(1, 0);
    // Down on the last row appends a blank record in Insert state, and "7" is then typed into its
    // CODIGO cell.
    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_EQ(ds->state(), DataSet::State::Insert);
    QLineEdit *e = digita("7");
    ASSERT_NE(e, nullptr);
    grid->OnKeyDown = [&](TXRDBGrid *g, int &key, Qt::KeyboardModifiers) {
        anota(key);
        if (key == Qt::Key_Tab) {
            // Posting inside the hook resets the view. Both log entries show column 0 still
            // current before and after that post.
            g->GetDataSet()->post();
            g->GetDataSet()->edit();
            anota(key);
        }
    };
    QTest::keyClick(e, Qt::Key_Tab);
    EXPECT_EQ(teclas, (QStringList{"Tab@0", "Tab@0"}));
    EXPECT_EQ(ds->recordCount(), 3);
    EXPECT_EQ(ds->valueAt(2, 0).toInt(), 7);
    // The new record is the third, and the Tab still moved the cursor one column to the right.
    EXPECT_EQ(atual().row(), 2);
    EXPECT_EQ(atual().column(), 1);
}

TEST_F(EntryFixture, DownAndTabAddLinesAndABlankLineGoesAway)
{
    // Each step runs an action and then checks the row count, the current cell and the state. It
    // also checks that recNo equals the current row + 1, so the table cursor and the view stay in
    // step.
    struct Passo {
        const char *nome;
        std::function<void()> faz;
        int linhas;      // rows in the view
        int linha, coluna; // current cell
        DataSet::State estado;
    } passos[] = {
        {"down on the last row appends", [&] { vaiPara(1, 1); QTest::keyClick(grid, Qt::Key_Down); }, 3, 2, 1,
         DataSet::State::Insert},
        {"a second down does nothing", [&] { QTest::keyClick(grid, Qt::Key_Down); }, 3, 2, 1, DataSet::State::Insert},
        {"up cancels the blank line", [&] { QTest::keyClick(grid, Qt::Key_Up); }, 2, 1, 1, DataSet::State::Browse},
        {"tab at the end of a blank line adds none: it leaves the grid, which drops the line",
         [&] {
             // Tab from the last cell of a blank appended line passes focus to lado, and losing
             // focus cancels the blank line; the grid is focused again for the next step.
             QTest::keyClick(grid, Qt::Key_Down);
             vaiPara(2, 3);
             QTest::keyClick(grid, Qt::Key_Tab);
             EXPECT_EQ(QApplication::focusWidget(), lado);
             grid->setFocus();
         },
         2, 1, 3, DataSet::State::Browse},
        {"tab at the last cell posts and appends",
         [&] {
             vaiPara(1, 3);
             // The row is edited before the Tab, so the Tab posts it and appends a line with the
             // cursor in column 0.
             ds->edit();
             ds->fieldByName("SEL")->setValue("S");
             QTest::keyClick(grid, Qt::Key_Tab);
         },
         3, 2, 0, DataSet::State::Insert},
        {"a click on another row cancels the blank line",
         [&] {
             clica(0, 1);
             // The click cancels the blank line, but the "S" posted on row 1 in the previous step
             // stays.
             EXPECT_EQ(ds->valueAt(1, 3).toString(), "S");
         },
         2, 0, 1, DataSet::State::Browse},
        {"a typed line stays when down appends the next",
         [&] {
             vaiPara(1, 1);
             QTest::keyClick(grid, Qt::Key_Down);
             // Down from a typed line posts "Caio" and appends the next one, giving four rows.
             QTest::keyClick(digita("Caio"), Qt::Key_Down);
             EXPECT_EQ(ds->valueAt(2, 1).toString(), "Caio");
         },
         4, 3, 1, DataSet::State::Insert},
        {"down on an empty table appends the first line",
         [&] {
             // The pending insert is cancelled before the content is replaced; on an empty table
             // Down appends the first line.
             ds->cancel();
             ds->setRows({});
             QTest::keyClick(grid, Qt::Key_Down);
         },
         1, 0, 1, DataSet::State::Insert},
    };
    for (const Passo &p : passos) {
        SCOPED_TRACE(p.nome);
        p.faz();
        EXPECT_EQ(grid->Model()->rowCount(), p.linhas);
        EXPECT_EQ(atual().row(), p.linha);
        EXPECT_EQ(atual().column(), p.coluna);
        EXPECT_EQ(ds->state(), p.estado);
        EXPECT_EQ(ds->recNo(), p.linha + 1);
    }
    ds->cancel();
    EXPECT_TRUE(rec->texts().isEmpty());
}

// Tab walks the cells and leaves the grid from the last one, Shift+Tab from
// the first; Ctrl+Tab leaves it from anywhere. The cursor never goes round
// from one end to the other, which kept the keyboard in the grid for good.
TEST_F(EntryFixture, TabLeavesTheGridAtItsEndsAndCtrlTabFromAnywhere)
{
    // the window's chain runs grid, lado, antes and round to the grid again
    auto *antes = new QLineEdit(&janela);
    janela.layout()->addWidget(antes);
    // antes follows lado in the window's focus chain, so Shift+Tab from the grid's first cell
    // wraps to it.
    antes->show();
    struct Caso {
        const char *nome;
        bool somenteLeitura;
        int linha, coluna;
        Qt::Key tecla;
        Qt::KeyboardModifiers mods;
        QWidget *foco;     // where the focus goes
        int linhaFim, colunaFim; // the cursor when it stays
    } casos[] = {
        {"tab in a line", true, 0, 3, Qt::Key_Tab, Qt::NoModifier, grid, 1, 0},
        {"tab at the last cell", true, 1, 3, Qt::Key_Tab, Qt::NoModifier, lado, 1, 3},
        {"shift tab at the first cell", true, 0, 0, Qt::Key_Backtab, Qt::ShiftModifier, antes, 0, 0},
        {"shift tab in a line", true, 1, 0, Qt::Key_Backtab, Qt::ShiftModifier, grid, 0, 3},
        {"ctrl tab", true, 0, 1, Qt::Key_Tab, Qt::ControlModifier, lado, 0, 1},
        {"ctrl shift tab", true, 1, 2, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, antes, 1, 2},
        {"shift tab at the first cell of a grid lines are typed into", false, 0, 0, Qt::Key_Backtab,
         Qt::ShiftModifier, antes, 0, 0},
        {"ctrl tab from a grid lines are typed into", false, 1, 1, Qt::Key_Tab, Qt::ControlModifier, lado, 1, 1},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        grid->SetReadOnly(c.somenteLeitura);
        grid->setFocus();
        vaiPara(c.linha, c.coluna);
        QTest::keyClick(grid, c.tecla, c.mods);
        EXPECT_EQ(QApplication::focusWidget(), c.foco)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        EXPECT_EQ(atual().row(), c.linhaFim);
        EXPECT_EQ(atual().column(), c.colunaFim);
        EXPECT_EQ(ds->recordCount(), 2);
        EXPECT_EQ(ds->state(), DataSet::State::Browse);
    }

    // from a cell editor the typed text is kept on the way out
    grid->SetReadOnly(false);
    grid->setFocus();
    vaiPara(0, 1);
    QLineEdit *e = digita("Rui");
    ASSERT_NE(e, nullptr);
    // Ctrl+Tab from an editor moves focus to lado while the typed "Rui" stays in the field, with
    // no message.
    QTest::keyClick(e, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), lado);
    EXPECT_EQ(ds->fieldByName("NOME")->asString(), "Rui");
    EXPECT_TRUE(rec->texts().isEmpty());
    ds->cancel();
}

TEST_F(EntryFixture, NoLinesAddedWhereNothingCanBeTyped)
{
    // Each setup leaves no column that can take typed text. Check-box columns do not count, so
    // Down on the last row must not append.
    struct Caso {
        const char *nome;
        std::function<void()> prepara;
    } casos[] = {
        {"read-only grid", [&] { grid->SetReadOnly(true); }},
        {"read-only columns",
         [&] {
             for (int i = 0; i < grid->ColumnCount(); ++i)
                 grid->Column(i)->ReadOnly = true;
         }},
        {"check-box and read-only columns",
         [&] {
             for (int i = 0; i < grid->ColumnCount(); ++i)
                 grid->Column(i)->ReadOnly = true;
             grid->Column(1)->ReadOnly = false;
             grid->Column(1)->CheckBox = true;
         }},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        c.prepara();
        vaiPara(1, 1);
        QTest::keyClick(grid, Qt::Key_Down);
        EXPECT_EQ(ds->state(), DataSet::State::Browse);
        EXPECT_EQ(ds->recordCount(), 2);
        // Every flag is reset so the next case starts from a fully writable grid.
        grid->SetReadOnly(false);
        for (int i = 0; i < grid->ColumnCount(); ++i) {
            grid->Column(i)->ReadOnly = false;
            grid->Column(i)->CheckBox = false;
        }
    }
    // one column that takes text is enough, wherever the cursor is
    grid->Column(1)->ReadOnly = true;
    vaiPara(1, 1);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(ds->state(), DataSet::State::Insert);
    ds->cancel();
    grid->Column(1)->ReadOnly = false;

    // a line the program refuses to post stays, with the message, and nothing is appended
    ds->beforePost = [](DataSet &) { throw EDatabaseError("Falta o nome"); };
    vaiPara(1, 1);
    ds->edit();
    ds->fieldByName("NOME")->setValue("");
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(rec->texts(), QStringList{"Falta o nome"});
    EXPECT_EQ(ds->state(), DataSet::State::Edit);
    EXPECT_EQ(grid->Model()->rowCount(), 2);
    EXPECT_EQ(atual().row(), 1);
    ds->beforePost = nullptr;
    ds->cancel();
}

TEST_F(EntryFixture, EnterAndExitOnlyBetweenWidgetsOfTheWindow)
{
    QStringList eventos;
    grid->OnEnter = [&](TXRDBGrid *) { eventos << "enter"; };
    grid->OnExit = [&](TXRDBGrid *g) { eventos << "exit:" + QString::number(g->Model()->rowCount()); };
    // The grid had focus from SetUp, so moving to lado fires OnExit with 2 rows, and coming back
    // fires OnEnter.
    lado->setFocus();
    grid->setFocus();
    EXPECT_EQ(eventos, (QStringList{"exit:2", "enter"}));
    eventos.clear();
    vaiPara(0, 1);
    // Focus moving into the grid's own editor fires no exit, and Return then posts "Nova" into row
    // 0.
    ASSERT_NE(digita("Nova"), nullptr); // the grid's own editor is still the grid
    QTest::keyClick(editor(), Qt::Key_Return);
    QCoreApplication::processEvents();

    // another window taking the focus and giving it back is no exit
    QWidget outra;
    auto *campo = new QLineEdit(&outra);
    outra.show();
    QApplication::setActiveWindow(&outra);
    campo->setFocus();
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(&janela);
    grid->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(eventos.isEmpty());

    // an appended line nobody typed into is gone before OnExit runs; a typed one stays
    vaiPara(1, 1);
    // The blank line appended here is cancelled before OnExit runs, so the hook still counts 2
    // rows.
    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_EQ(ds->state(), DataSet::State::Insert);
    lado->setFocus();
    EXPECT_EQ(eventos, (QStringList{"exit:2"}));
    EXPECT_EQ(ds->state(), DataSet::State::Browse);
    EXPECT_EQ(grid->Model()->rowCount(), 2);

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    // A line with typed text survives leaving the grid: OnExit counts 3 rows and the record stays
    // in Insert holding "Caio".
    QTest::keyClick(digita("Caio"), Qt::Key_Return);
    QCoreApplication::processEvents();
    lado->setFocus();
    EXPECT_EQ(eventos, (QStringList{"exit:2", "enter", "exit:3"}));
    EXPECT_EQ(ds->state(), DataSet::State::Insert);
    EXPECT_EQ(ds->fieldByName("NOME")->asString(), "Caio");
    EXPECT_EQ(ds->valueAt(0, 1).toString(), "Nova");

    // a reset dropping an open editor leaves the focus in the grid, not on the next widget
    QWidget::setTabOrder(lado, grid);
    grid->setFocus();
    eventos.clear();
    grid->OnKeyDown = [&](TXRDBGrid *g, int &key, Qt::KeyboardModifiers) {
        anota(key);
        if (key == Qt::Key_F5) {
            key = 0;
            // Cancelling from the hook drops the appended line and the open editor with its text
            // "Dora".
            g->GetDataSet()->cancel();
        }
    };
    QLineEdit *e = digita("Dora");
    ASSERT_NE(e, nullptr);
    teclas.clear();
    QTest::keyClick(e, Qt::Key_F5);
    QCoreApplication::processEvents();
    // Only the F5 is logged; the editor hiding must not produce a Tab or move the focus, and no
    // exit or enter runs.
    EXPECT_EQ(teclas, QStringList{"F5@1"}); // no stray Tab from the editor hiding
    EXPECT_EQ(atual().column(), 1);
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_TRUE(eventos.isEmpty());
    EXPECT_EQ(grid->Model()->rowCount(), 2);
    // the dropped editor's text went nowhere
    EXPECT_EQ(ds->state(), DataSet::State::Browse);
    EXPECT_EQ(ds->valueAt(1, 1).toString(), "Bia");
}

TEST_F(EntryFixture, ColumnExitThenEnterWithTheNewColumnCurrent)
{
    QStringList eventos;
    // OnColExit gets the column being left while SelectedIndex already holds the new one;
    // OnColEnter follows.
    grid->OnColExit = [&](TXRDBGrid *g, int anterior) {
        eventos << QString("exit %1 now %2").arg(anterior).arg(g->SelectedIndex());
    };
    grid->OnColEnter = [&](TXRDBGrid *g) { eventos << QString("enter %1").arg(g->SelectedIndex()); };
    vaiPara(0, 0);
    eventos.clear();
    QTest::keyClick(grid, Qt::Key_Right);
    clica(1, 3);
    // Clicking the same column on another row, and Down, change no column, so they add no events.
    clica(0, 3);          // same column, other row: nothing
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(eventos, (QStringList{"exit 0 now 1", "enter 1", "exit 1 now 3", "enter 3"}));

    // a hook that posts (resetting the view) neither loops nor loses the column
    eventos.clear();
    // The hook appends and posts a record, which resets the view. The move must still land on
    // column 2 once, with the current row matching the record.
    grid->OnColExit = [&](TXRDBGrid *g, int anterior) {
        eventos << QString("exit %1").arg(anterior);
        g->GetDataSet()->append();
        g->GetDataSet()->fieldByName("NOME")->setValue("Davi");
        g->GetDataSet()->post();
    };
    vaiPara(0, 3);
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(eventos, (QStringList{"exit 3", "enter 2"}));
    EXPECT_EQ(grid->SelectedIndex(), 2);
    EXPECT_EQ(atual().row(), ds->recNo() - 1);
    EXPECT_EQ(ds->recordCount(), 3);
}


// A sorted or filtered column whose title crowds its marks is widened in
// steps of 20 px until the caption leaves them room; the marks follow the
// new right edge.
TEST_F(GridFixture, CrowdedTitleWidensBySteppedTwentyAndTheMarksFollowTheEdge)
{
    // A long title in a 60 px column, with sorting on, so clicking it puts a sort mark in a
    // crowded title.
    const QString longo = QStringLiteral("Razão Social/Nome do Cliente");
    grid.AddColumn("CODIGO", "Código");
    grid.AddColumn("NOME", longo);
    grid.Column(1)->Width = 60;
    grid.SetOrdenacao(true);
    grid.LayoutChanged();
    QHeaderView *h = grid.horizontalHeader();
    const int texto = grid.fontMetrics().horizontalAdvance(longo);
    // The text is wider than 100 px, so more than one 20 px step is needed.
    ASSERT_GT(texto, 60 + 40); // more than one step is needed

    // A width is crowded while the text is at least width - 15. For text of 170 px: 60, 80, … 180
    // (170 ≥ 165), then 200 (170 < 185), so 200.
    int esperado = 60;
    while (texto >= esperado - 15)
        esperado += 20;
    clicaTitulo(1);
    ASSERT_TRUE(grid.TituloOrdem(1).Ordenada);
    // Grabbing paints the header, and painting the sort arrow is what measures and widens the
    // title.
    h->grab(); // painting the sort arrow measures the title
    EXPECT_EQ(h->sectionSize(1), esperado);
    EXPECT_EQ(grid.Column(1)->Width, esperado);
    EXPECT_LT(texto, esperado - 15);
    EXPECT_GE(texto, esperado - 20 - 15); // one step fewer would not do

    // the marks are placed from the widened edge, which now stays put
    const int borda = h->sectionViewportPosition(1) + h->sectionSize(1);
    // CalculaPosicaoTitulo returns the section's right edge, where the marks are placed.
    EXPECT_EQ(grid.CalculaPosicaoTitulo(1), borda);

    // a filter on the same column: the funnel beside the arrow measures with
    // the extra 15 px, which here costs one more step
    grid.Filtrar = true;
    ds->setFilter("NOME = 'Ana'");
    ds->setFiltered(true);
    grid.XRFilterDialog()->Colunas = ds->filter();
    grid.XRFilterDialog()->Campos = QStringList{"*NOME*"};
    ASSERT_TRUE(grid.TituloFiltrado(1));
    h->grab();
    // Crowded now means text ≥ width - 30, e.g. 170 against 200 needs one more step to 220.
    const int comFunil = texto >= esperado - 30 ? esperado + 20 : esperado;
    EXPECT_EQ(h->sectionSize(1), comFunil);
    EXPECT_EQ(grid.CalculaPosicaoTitulo(1, true), h->sectionViewportPosition(1) + comFunil);
}

TEST_F(GridFixture, TitleMeasureWithTheExtraMarkWidensOnceThenByThePlainMeasure)
{
    grid.AddColumn("CODIGO", "Código");
    grid.AddColumn("NOME", "Nome do Cliente");
    const int texto = grid.fontMetrics().horizontalAdvance(QStringLiteral("Nome do Cliente"));
    // Keeps texto - 30 above the header's minimum, so setColumnWidth is not clamped.
    ASSERT_GT(texto - 30, grid.horizontalHeader()->minimumSectionSize());
    struct Caso {
        int largura;
        bool marcaExtra;
        int esperado;
    };
    // The plain measure fits when text < width - 15, and the wider one when text < width - 30.
    // texto - 30 steps to -10 and +10, both still crowded, then fits at +30. texto + 25 with the
    // extra mark steps to +45, which fits.
    const Caso casos[] = {
        {texto + 16, false, texto + 16},  // room by the plain measure
        {texto + 15, false, texto + 35},  // caption at width - 15: one step
        {texto + 25, true, texto + 45},   // crowded only by the wider measure: one step, then it fits
        {texto + 31, true, texto + 31},   // room even by the wider measure
        {texto - 30, false, texto + 30},  // far too narrow: three steps
    };
    for (const Caso &c : casos) {
        grid.setColumnWidth(1, c.largura);
        const int borda = grid.CalculaPosicaoTitulo(1, c.marcaExtra);
        EXPECT_EQ(grid.horizontalHeader()->sectionSize(1), c.esperado) << c.largura << c.marcaExtra;
        EXPECT_EQ(borda, grid.horizontalHeader()->sectionViewportPosition(1) + c.esperado);
    }
    // a title of one blank is never measured
    grid.Column(1)->Title = " ";
    grid.LayoutChanged();
    grid.setColumnWidth(1, 1);
    const int estreita = grid.horizontalHeader()->sectionSize(1);
    grid.CalculaPosicaoTitulo(1, true);
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(1), estreita);
}

TEST_F(GridFixture, TeclaPressionadaFollowsKeysDownAndUp)
{
    // TeclaPressionada is static and follows the presses and releases the grid receives; F6 was
    // never pressed.
    EXPECT_FALSE(TXRDBGrid::TeclaPressionada(Qt::Key_F5));
    QTest::keyPress(&grid, Qt::Key_F5);
    EXPECT_TRUE(TXRDBGrid::TeclaPressionada(Qt::Key_F5));
    EXPECT_FALSE(TXRDBGrid::TeclaPressionada(Qt::Key_F6));
    QTest::keyRelease(&grid, Qt::Key_F5);
    EXPECT_FALSE(TXRDBGrid::TeclaPressionada(Qt::Key_F5));
}
