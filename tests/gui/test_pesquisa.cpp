/*
 * Exercises the search form behind the TPesquisa button, first through the static SQL builder
 * MontaSQL and then on a scratch database with a three-row table. The form tests cover incremental
 * search, the ways to confirm, multi-selection, following a table, background queries, keyboard
 * rules, column titles and widths, and text that is refused. Each fixture test opens its form
 * through abre, which waits for the first search to finish. Results are read from the form's query
 * or table, or through RetornoPesquisa after the form has closed. Messages are caught by
 * ScopedDialogRecorder and checked as recorded entries, and closed forms are destroyed only when
 * liberaFechados flushes their deferred deletes.
 */
#include "components/ConsultaSegundoPlano.h"
#include "components/Enter.h"
#include "components/XRDBGrid.h"
#include "components/untCpoBusca.h"
#include "components/untCpoPesquisa.h"
#include "data/XRQuery.h"
#include "data/XRTable.h"
#include "platform/DialogService.h"

#include "TestDb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// Each case passes MontaSQL a base SELECT, filter lines, the search column, its field type, the
// typed text, a match mode, the ordering column and a driver name, then compares the returned list
// of fragments. The expected lists show that mode 0 matches a prefix and mode 1 matches anywhere,
// that a quote in the text is doubled, and that date and integer columns are turned into text
// under PG. An empty order or a UNION adds no ORDER BY, each UNION branch gets its own filter, and
// blank SQL gives an empty list.
TEST(Pesquisa, SqlOfASearch)
{
    const QString s = "SELECT COD, NOME FROM T";
    struct Caso {
        QString sql;
        QStringList filtro;
        QString coluna, tipo, texto;
        int modo;
        QString ordem, driver;
        QStringList esperado;
    } casos[] = {
        {s, {}, "NOME", "ftString", "ABC", 0, "NOME", "FB",
         {s, "WHERE 1 = 1", "AND UPPER(NOME) LIKE 'ABC%'", " ORDER BY NOME"}},
        {s, {}, "NOME", "ftString", "ABC", 1, "NOME", "FB",
         {s, "WHERE 1 = 1", "AND UPPER(NOME) LIKE '%ABC%'", " ORDER BY NOME"}},
        {s + " WHERE ATIVO = 'S'", {}, "NOME", "ftString", "ABC", 0, "NOME", "FB",
         {s + " WHERE ATIVO = 'S'", "AND UPPER(NOME) LIKE 'ABC%'", " ORDER BY NOME"}},
        {s + " where ATIVO = 'S'", {}, "NOME", "ftString", "A", 0, "", "FB",
         {s + " where ATIVO = 'S'", "WHERE 1 = 1", "AND UPPER(NOME) LIKE 'A%'"}},
        {s, {"ATIVO = 'S'", "AND COD > 0"}, "COD", "ftString", "", 0, "COD", "FB",
         {s, "WHERE ATIVO = 'S'\nAND COD > 0", " ORDER BY COD"}},
        {"SELECT A FROM X UNION SELECT A FROM Y", {}, "A", "ftString", "Z", 0, "A", "FB",
         {"SELECT A FROM X ", "WHERE 1 = 1", "AND UPPER(A) LIKE 'Z%'", "UNION", " SELECT A FROM Y", "WHERE 1 = 1",
          "AND UPPER(A) LIKE 'Z%'"}},
        {"SELECT A FROM X UNION ALL SELECT A FROM Y WHERE B = 1", {}, "A", "ftString", "", 0, "A", "FB",
         {"SELECT A FROM X ", "WHERE 1 = 1", "UNION ALL", " SELECT A FROM Y WHERE B = 1"}},
        {s, {}, "NOME", "ftString", "D'A", 0, "NOME", "FB",
         {s, "WHERE 1 = 1", "AND UPPER(NOME) LIKE 'D''A%'", " ORDER BY NOME"}},
        {s, {}, "DT", "ftDate", "01/", 0, "", "PG", {s, "WHERE 1 = 1", "AND to_char(DT,'DD/MM/YYYY') LIKE '01/%'"}},
        {s, {}, "COD", "ftInteger", "1", 1, "", "PG", {s, "WHERE 1 = 1", "AND UPPER(CAST(COD AS TEXT)) LIKE '%1%'"}},
        {s, {}, "NOME", "ftString", "A", 0, "", "PG", {s, "WHERE 1 = 1", "AND UPPER(NOME) LIKE 'A%'"}},
        {"  ", {}, "NOME", "ftString", "A", 0, "NOME", "FB", {}},
    };
    // The streamed SQL and text identify the failing case, because a mismatch between two lists
    // alone does not say which row of the table broke.
    for (const Caso &c : casos)
        EXPECT_EQ(TfrmCpoBusca::MontaSQL(c.sql, c.filtro, c.coluna, c.tipo, c.texto, c.modo, c.ordem, c.driver),
                  c.esperado)
            << c.sql.toStdString() << " / " << c.texto.toStdString();
}

namespace {

// Members are built in declaration order, so inst must stay before db, whose initializer calls
// inst.connect(). They are destroyed in reverse order, so the button and the recorder go before
// the connection and the install.
struct PesquisaFixture : ::testing::Test {
    ScratchInstall inst;
    std::unique_ptr<TXRDatabase> db = inst.connect();
    ScopedDialogRecorder rec;
    TPesquisa botao;
    // Counts OnFechaPesquisa calls; tests that loop over several forms reset it each time.
    int fechou = 0;
    // Holds the answer read inside the close event, which shows the answer is already available at
    // that point.
    QVariant lidoNoEvento;

    void SetUp() override
    {
        // Three rows in all. The third name holds one embedded quote, written doubled in the
        // literal, and the quote-doubling checks rely on it.
        execSql(*db, "CREATE TABLE T_BUSCA (COD VARCHAR(5), NOME VARCHAR(30))");
        execSql(*db, "INSERT INTO T_BUSCA VALUES ('A', 'ANA')");
        execSql(*db, "INSERT INTO T_BUSCA VALUES ('B', 'BIA')");
        execSql(*db, "INSERT INTO T_BUSCA VALUES ('C', 'D''AVILA')");
        botao.BaseDados = db.get();
        botao.BuscaSQL = {"SELECT COD, NOME FROM T_BUSCA"};
        // Reads COD under multi-selection, where the answer is the list of ticked keys, and NOME
        // otherwise.
        botao.OnFechaPesquisa = [this](TPesquisa *p) {
            ++fechou;
            lidoNoEvento = p->RetornoPesquisa(botao.MultiSelecao ? "COD" : "NOME");
        };
    }

    // Creates a new form from the button, shows it and waits for its first search. Each caller
    // must close or confirm the form itself.
    TfrmCpoBusca *abre()
    {
        TfrmCpoBusca *f = botao.CriaPesquisa();
        f->show();
        EXPECT_TRUE(f->AguardaBusca()); // the first search lists everything
        return f;
    }

    // Closed forms are destroyed only when their deferred-delete events run; flushing those events
    // here lets the QPointer checks see the form gone.
    static void liberaFechados() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Returns the zero-based row whose COD equals cod, or -1 if there is none. Callers of setRecNo
    // add one, because record numbers start at 1.
    int linhaDe(DataSet *ds, const QString &cod)
    {
        for (int i = 0; i < ds->recordCount(); ++i)
            if (ds->valueAt(i, ds->fieldIndex("COD")).toString() == cod)
                return i;
        return -1;
    }
};

} // namespace

// Typing "a" and then erasing it leaves the same text the last search used, so the timer tick
// starts nothing and no rowsReset arrives. Typing "b", which the edit shows upper-cased, makes the
// next tick search COD by prefix and leaves one row. A further tick with the text unchanged again
// starts nothing.
TEST_F(PesquisaFixture, IncrementalSearchRunsOnlyForAChangedText)
{
    TfrmCpoBusca *f = abre();
    ASSERT_EQ(f->QryBusca->recordCount(), 3);
    int consultas = 0;
    QObject ctx;
    // Each rowsReset from the query counts as one delivered search; ctx drops this connection when
    // the test returns.
    QObject::connect(f->QryBusca, &DataSet::rowsReset, &ctx, [&consultas] { ++consultas; });

    QTest::keyClicks(f->EdtBusca, "a");
    QTest::keyClick(f->EdtBusca, Qt::Key_Backspace);
    // The timer's handler is called directly, so the test does not wait for the timer's interval.
    f->Timer1Timer();
    EXPECT_FALSE(f->Buscando());
    EXPECT_EQ(consultas, 0);

    QTest::keyClicks(f->EdtBusca, "b");
    EXPECT_EQ(f->EdtBusca->text(), "B");
    f->Timer1Timer();
    EXPECT_TRUE(f->AguardaBusca());
    EXPECT_GT(consultas, 0);
    EXPECT_EQ(f->QryBusca->recordCount(), 1);
    EXPECT_TRUE(f->QryBusca->SQL().Text().contains("AND UPPER(COD) LIKE 'B%'"));
    consultas = 0;
    f->Timer1Timer();
    EXPECT_FALSE(f->Buscando());
    EXPECT_EQ(consultas, 0);
    f->close();
}

// Each way of confirming picks record 2 (BIA) and must fire OnFechaPesquisa exactly once. It must
// also destroy the form, after which the button still answers by field name in any letter case. An
// unknown name gives an empty value and records one message. Escape closes the form without firing
// the event, and it clears the earlier answer.
TEST_F(PesquisaFixture, ConfirmingFiresTheEventOnceAndTheAnswerOutlivesTheForm)
{
    enum Como { Botao, Enter, DuploClique };
    for (Como como : {Botao, Enter, DuploClique}) {
        fechou = 0;
        QPointer<TfrmCpoBusca> f = abre();
        // Record numbers start at 1, so record 2 is the grid's row 1, the row the double-click
        // aims at.
        f->QryBusca->setRecNo(2);
        switch (como) {
        case Botao: f->BitBtn2->click(); break;
        case Enter:
            f->DBGrid1->setFocus();
            QTest::keyClick(f->DBGrid1, Qt::Key_Return);
            break;
        case DuploClique:
            QTest::mouseDClick(f->DBGrid1->viewport(), Qt::LeftButton, {},
                               f->DBGrid1->visualRect(f->DBGrid1->Model()->index(1, 0)).center());
            break;
        }
        if (f)
            f->Confirma(false); // a second confirmation does nothing
        EXPECT_EQ(fechou, 1) << como;
        EXPECT_EQ(lidoNoEvento.toString(), "BIA") << como;
        liberaFechados();
        EXPECT_TRUE(f.isNull()) << como;
        EXPECT_EQ(botao.RetornoPesquisa("nome").toString(), "BIA");
        EXPECT_EQ(botao.RetornoPesquisa("COD").toString(), "B");
    }
    EXPECT_TRUE(rec->texts().isEmpty());
    EXPECT_EQ(botao.RetornoPesquisa("XPTO").toString(), "");
    EXPECT_EQ(rec->texts(), QStringList{"Chave não encontrada na pesquisa!"});

    // cancelling fires nothing and leaves no answer
    fechou = 0;
    QPointer<TfrmCpoBusca> f = abre();
    QTest::keyClick(f, Qt::Key_Escape);
    liberaFechados();
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(fechou, 0);
    EXPECT_EQ(botao.RetornoPesquisa("NOME").toString(), "");
}

// As the fourth MontaSQL case shows, a lower-case where is followed by a second WHERE 1 = 1, so
// this SELECT fails. The form then records one error message and stays open. The message starts
// with the fixed heading and two carriage returns and carries more text after them.
TEST_F(PesquisaFixture, AFailingSelectShowsTheMessageAndKeepsTheFormOpen)
{
    botao.BuscaSQL = {"SELECT COD, NOME FROM T_BUSCA where COD = 'A'"};
    TfrmCpoBusca *f = abre();
    const auto e = rec->entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].text.startsWith("A Consulta não pode ser executada.\r\r")) << e[0].text.toStdString();
    EXPECT_GT(e[0].text.size(), QString("A Consulta não pode ser executada.\r\r").size());
    EXPECT_EQ(e[0].title, "Pesquisa Padrão");
    EXPECT_EQ(e[0].icon, MsgIcon::Error);
    EXPECT_TRUE(f->isVisible());
    f->close();
}

// With MultiSelecao set, rows come in TbBusca with a Sel column first, and clicking that cell
// ticks the row. ListaSelecao joins the ticked keys with ',' between them, so adding the outer
// quotes gives 'A','B'.
TEST_F(PesquisaFixture, MultiSelectionListsTheTickedKeys)
{
    botao.MultiSelecao = true;
    TfrmCpoBusca *f = abre();
    DataSet *tb = f->TbBusca;
    ASSERT_EQ(tb->recordCount(), 3);
    ASSERT_EQ(f->DBGrid1->Column(0)->FieldName, "Sel");
    EXPECT_EQ(f->ListaSelecao("COD"), "");
    for (const char *cod : {"A", "B"}) {
        const int r = linhaDe(tb, cod);
        QTest::mouseClick(f->DBGrid1->viewport(), Qt::LeftButton, {},
                          f->DBGrid1->visualRect(f->DBGrid1->Model()->index(r, 0)).center());
    }
    EXPECT_EQ(f->ListaSelecao("COD"), "A','B");
    f->BitBtn2->click();
    EXPECT_EQ(fechou, 1);
    EXPECT_EQ("'" + lidoNoEvento.toString() + "'", "'A','B'");
    liberaFechados();
    EXPECT_EQ(botao.RetornoPesquisa("COD").toString(), "A','B");

    // an embedded quote is doubled
    f = abre();
    // linhaDe is zero-based and setRecNo is one-based, hence the +1.
    f->TbBusca->setRecNo(linhaDe(f->TbBusca, "C") + 1);
    f->Confirma(true); // Enter ticks the current row
    // The name's single quote is doubled, which keeps the quoted list well formed.
    EXPECT_EQ(botao.RetornoPesquisa("NOME").toString(), "D''AVILA");
}

// The table is ordered by COD and sits on record 3 (C). The form takes COD, the first column, as
// its key and opens located on C. Confirming the first row then moves the table to A.
TEST_F(PesquisaFixture, TheButtonsTableFollowsTheChosenRowByTheFirstColumn)
{
    TXRTable tabela;
    tabela.SetDatabase(db.get());
    tabela.TableName = "T_BUSCA";
    tabela.IndexFieldNames = "COD";
    tabela.open();
    tabela.setRecNo(3);
    botao.BuscaTable = &tabela;
    TfrmCpoBusca *f = abre();
    EXPECT_EQ(f->vChave, "COD");
    EXPECT_EQ(f->QryBusca->fieldByName("COD")->asString(), "C"); // located on show
    f->QryBusca->first();
    f->BitBtn2->click();
    EXPECT_EQ(tabela.fieldByName("COD")->asString(), "A");
}

namespace {
// Long enough on a fresh database that a newer search or a close finds it running.
const QString kConsultaLonga =
    "SELECT A.RDB$FIELD_NAME AS COD, B.RDB$FIELD_NAME AS NOME FROM RDB$FIELDS A CROSS JOIN RDB$FIELDS B";
} // namespace

// Each round starts the long query and then a search of COD for B on the form's base SQL. Only the
// newer search's rows may show, even after pending events run, and no message may be recorded.
TEST_F(PesquisaFixture, ANewerSearchDropsTheRowsOfOlderOnes)
{
    TfrmCpoBusca *f = abre();
    for (int vez = 0; vez < 3; ++vez) {
        // the older one may be replaced before it starts, cancelled while it runs, or dropped after
        f->ExecutaBusca(kConsultaLonga, "", "");
        // Only the second round waits 20 ms, which gives the long query time to start before a
        // newer search replaces it.
        if (vez == 1)
            QTest::qWait(20);
        f->ExecutaBusca(f->FSQL, "COD", "B");
        ASSERT_TRUE(f->AguardaBusca()) << vez;
        EXPECT_EQ(f->QryBusca->recordCount(), 1) << vez;
        EXPECT_EQ(f->QryBusca->fieldByName("NOME")->asString(), "BIA") << vez;
        EXPECT_TRUE(f->QryBusca->SQL().Text().contains("AND UPPER(COD) LIKE 'B%'")) << vez;
        QCoreApplication::processEvents(); // nothing late replaces them
        EXPECT_EQ(f->QryBusca->recordCount(), 1) << vez;
    }
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    f->close();
}

// Closing while the long query runs must leave the connection usable: a new form on it lists all
// three rows with no error recorded.
TEST_F(PesquisaFixture, ClosingDuringASearchLeavesTheDatabaseUsable)
{
    QPointer<TfrmCpoBusca> f = abre();
    f->ExecutaBusca(kConsultaLonga, "", "");
    EXPECT_TRUE(f->Buscando());
    f->close();
    liberaFechados();
    EXPECT_TRUE(f.isNull());
    f = abre();
    EXPECT_EQ(f->QryBusca->recordCount(), 3);
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    f->close();
}

// Both Return and keypad Enter are tried. The first press in the search edit moves focus to the
// grid, and the second picks the current row, which is BIA after searching "b". Tab on the grid
// moves focus away without confirming.
TEST_F(PesquisaFixture, TheKeyboardPicksARowUnderTheProgramsEnterRule)
{
    // the program's keyboard rules are installed, as on the main window
    QObject dono;
    // Installs the program's Enter handling, with dono as its owner for the rest of this test.
    CriaZVEnterPrincipal(&dono);
    struct Caso {
        const char *nome;
        Qt::Key tecla;
        Qt::KeyboardModifiers mods;
    } casos[] = {{"Enter", Qt::Key_Return, Qt::NoModifier}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    for (const Caso &c : casos) {
        fechou = 0;
        QPointer<TfrmCpoBusca> f = abre();
        // Makes the form the active window so that setFocus and QApplication::focusWidget work on
        // it.
        QApplication::setActiveWindow(f);
        f->EdtBusca->setFocus();
        QTest::keyClicks(f->EdtBusca, "b");
        f->Timer1Timer();
        ASSERT_TRUE(f->AguardaBusca()) << c.nome;
        QTest::keyClick(QApplication::focusWidget(), c.tecla, c.mods); // on to the list
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), f->DBGrid1) << c.nome;
        QTest::keyClick(f->DBGrid1, c.tecla, c.mods); // picks the row
        EXPECT_EQ(fechou, 1) << c.nome;
        EXPECT_EQ(lidoNoEvento.toString(), "BIA") << c.nome;
        liberaFechados();
        EXPECT_TRUE(f.isNull()) << c.nome;
    }

    // Tab leaves the list instead of stepping through its cells
    fechou = 0;
    QPointer<TfrmCpoBusca> f = abre();
    QApplication::setActiveWindow(f);
    f->DBGrid1->setFocus();
    f->DBGrid1->setCurrentIndex(f->DBGrid1->Model()->index(0, 0));
    QTest::keyClick(f->DBGrid1, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), f->DBGrid1);
    EXPECT_EQ(fechou, 0);
    f->close();
}

// CLI_NOME and CLI_CODI show descriptive titles, while EXTRA has none and shows its field name;
// the caption combo lists the same titles. Choosing a caption runs a search on that field and
// moves it to the grid's first column, and confirming then reads CLI_CODI.
TEST_F(PesquisaFixture, ColumnsOfTheLocalTablesShowTitles)
{
    execSql(*db, "CREATE TABLE T_CLI (CLI_NOME VARCHAR(30), CLI_CODI VARCHAR(5), EXTRA VARCHAR(5))");
    execSql(*db, "INSERT INTO T_CLI VALUES ('ANA', '00001', 'x')");
    botao.BuscaSQL = {"SELECT CLI_NOME, CLI_CODI, EXTRA FROM T_CLI"};
    botao.OnFechaPesquisa = [this](TPesquisa *p) { lidoNoEvento = p->RetornoPesquisa("CLI_CODI"); };
    TfrmCpoBusca *f = abre();
    QStringList titulos, legendas;
    for (int i = 0; i < f->DBGrid1->ColumnCount(); ++i)
        titulos << f->DBGrid1->Column(i)->Title;
    for (int i = 0; i < f->CbCaption->count(); ++i)
        legendas << f->CbCaption->itemText(i);
    EXPECT_EQ(titulos, (QStringList{"Razão Social/Nome do Cliente", "Código", "EXTRA"}));
    EXPECT_EQ(legendas, titulos);
    // the search column is still the field, whatever its title
    f->CbCaption->setCurrentIndex(1);
    ASSERT_TRUE(f->AguardaBusca());
    // CampoBusca returns the field name, not the caption shown for it.
    EXPECT_EQ(f->CampoBusca(), "CLI_CODI");
    EXPECT_EQ(f->DBGrid1->Column(0)->FieldName, "CLI_CODI");
    EXPECT_EQ(f->DBGrid1->Column(0)->Title, "Código");
    f->BitBtn2->click();
    EXPECT_EQ(lidoNoEvento.toString(), "00001");
}

// Each column must be wider than its title, the name column must be wider than the whole stored
// name, and the two-letter column must be narrower than the name column.
TEST_F(PesquisaFixture, ColumnsAreAsWideAsTheirTextsAndTitles)
{
    execSql(*db, "CREATE TABLE T_CLI (CLI_NOME VARCHAR(40), CLI_CODI VARCHAR(5), CLI_UF VARCHAR(2))");
    const QString nome = "BOUTIQUE IPE COMERCIO DE ROUPAS LTDA";
    execSql(*db, "INSERT INTO T_CLI VALUES ('" + nome + "', '00008', 'SP')");
    botao.BuscaSQL = {"SELECT CLI_NOME, CLI_CODI, CLI_UF FROM T_CLI"};
    TfrmCpoBusca *f = abre();
    TXRDBGrid *g = f->DBGrid1;
    const QFontMetrics fm(g->font());
    for (int i = 0; i < g->ColumnCount(); ++i) {
        SCOPED_TRACE(g->Column(i)->FieldName.toStdString());
        EXPECT_GT(g->columnWidth(i), fm.horizontalAdvance(g->Column(i)->Title));
    }
    EXPECT_GT(g->columnWidth(0), fm.horizontalAdvance(nome)); // the name is not cut
    EXPECT_LT(g->columnWidth(2), g->columnWidth(0));          // a two-letter state takes little room
    f->BitBtn3->click();
}

// Each text in the table is refused at the timer tick. No search starts, one information message
// names the character (or the null), and the list keeps its three rows. A text whose letters the
// database can hold then searches normally and finds no rows.
TEST_F(PesquisaFixture, TextTheDatabaseCannotHoldIsRefusedNamingTheField)
{
    TfrmCpoBusca *f = abre();
    const struct {
        QString texto;
        QString mensagem;
    } casos[] = {
        {QString::fromUtf8("BO\xC5\x82"), QString::fromUtf8("Procurar: o caractere \"\xC5\x82\" não pode ser pesquisado. "
                                                           "Remova-o para continuar.")},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("Procurar: o caractere \"\xF0\x9F\x98\x80\" não pode "
                                                                 "ser pesquisado. Remova-o para continuar.")},
        {QString::fromUtf8("\xE4\xB8\xAD"), QString::fromUtf8("Procurar: o caractere \"\xE4\xB8\xAD\" não pode ser "
                                                             "pesquisado. Remova-o para continuar.")},
        {QString("A") + QChar(0) + "B", "Procurar: o texto contém um caractere nulo, que não pode ser pesquisado."},
    };
    for (const auto &c : casos) {
        // Cleared for each case, so the size check counts only that case's message.
        rec->clear();
        f->EdtBusca->setText(c.texto);
        f->Timer1Timer();
        EXPECT_FALSE(f->Buscando());
        ASSERT_EQ(rec->entries().size(), 1u) << c.texto.toStdString();
        EXPECT_EQ(rec->entries()[0].text, c.mensagem);
        EXPECT_EQ(rec->entries()[0].icon, MsgIcon::Information);
        EXPECT_EQ(f->QryBusca->recordCount(), 3) << "the list stays as it was";
    }
    // the code page's own letters are searched as usual
    rec->clear();
    f->EdtBusca->setText(QString::fromUtf8("ÇÃO€"));
    f->Timer1Timer();
    EXPECT_TRUE(f->AguardaBusca());
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    EXPECT_EQ(f->QryBusca->recordCount(), 0);
    f->close();
}

// Drives TConsultaSegundoPlano directly: Pronto receives each delivered result, and Aquecida fires
// when a warm-up ends. A failing warm-up signals but delivers nothing. A request queued before a
// warm-up delivers only its own rows, once and in ORDER BY order.
TEST_F(PesquisaFixture, AWarmUpDeliversNothingAndNeverTakesARequestsPlace)
{
    TConsultaSegundoPlano consulta;
    int entregas = 0, aquecidas = 0;
    std::vector<Row> linhas;
    consulta.Pronto = [&](TConsultaSegundoPlano::Resultado &r) {
        ++entregas;
        EXPECT_TRUE(r.erro.isEmpty()) << r.erro.toStdString();
        linhas = std::move(r.linhas);
    };
    QObject::connect(&consulta, &TConsultaSegundoPlano::Aquecida, &consulta, [&aquecidas] { ++aquecidas; });
    // Pumps events until the condition holds or 10 seconds pass, waking at least every 5 ms.
    const auto espera = [](const std::function<bool()> &fim) {
        QElapsedTimer t;
        t.start();
        while (!fim() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };

    // a failing warm-up is silent
    consulta.Aquece(*db, {"SELECT NADA FROM TABELA_QUE_NAO_HA"});
    espera([&] { return aquecidas == 1; });
    EXPECT_EQ(aquecidas, 1);
    EXPECT_EQ(entregas, 0);

    // a request and a warm-up queued together: the request's rows, once
    consulta.Executa(*db, {"SELECT COD FROM T_BUSCA WHERE COD <> 'A' ORDER BY COD"}, {});
    consulta.Aquece(*db, {"SELECT COD FROM T_BUSCA WHERE UPPER(NOME) LIKE 'A%'"});
    // Waits for both the second warm-up and the request to end, so the delivery count below is
    // final.
    espera([&] { return aquecidas == 2 && !consulta.Ocupada(); });
    EXPECT_EQ(aquecidas, 2);
    EXPECT_EQ(entregas, 1);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0][0].toString(), "B");
    EXPECT_EQ(linhas[1][0].toString(), "C");
    QCoreApplication::processEvents();
    EXPECT_EQ(entregas, 1);
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}
