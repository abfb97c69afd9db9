/*
 * Unit tests of the in-memory DataSet and its Qt item model. They cover edit states and their
 * events, field validation, sorting by index definitions, filters, clones sharing one row store,
 * batched notifications, row versions, display formats, adopting rows prepared on another thread,
 * and incremental reordering checked against a full resort. Most tests start from table(), which
 * holds three rows of CODIGO, NOME and VALOR. Order is read through names(), which walks row
 * indexes instead of moving the cursor.
 */
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>

#include <functional>
#include <random>
#include <thread>

namespace {

// CODIGO, NOME, VALOR
std::unique_ptr<DataSet> table(std::vector<Row> rows = {{1, "Ana", 10.0}, {2, "Bia", 30.0}, {3, "Caio", 20.0}})
{
    // Field defs first, then rows, then open. The default VALORs 10, 30 and 20 mean a sort by
    // VALOR gives Ana, Caio, Bia rather than the stored order.
    auto ds = std::make_unique<DataSet>();
    ds->setFieldDefs({{"CODIGO", FieldType::Integer}, {"NOME", FieldType::String, 20}, {"VALOR", FieldType::Float}});
    ds->setRows(std::move(rows));
    ds->open();
    return ds;
}

QStringList names(DataSet &ds)
{
    QStringList out;
    // Reads by row index through valueAt, column 1 being NOME. Later checks rely on this leaving
    // the cursor on its record (see the sort and clone tests).
    for (int i = 0; i < ds.recordCount(); ++i)
        out << ds.valueAt(i, 1).toString();
    return out;
}

} // namespace

TEST(DataSet, InsertAppendEditDeleteAndCancel)
{
    auto ds = table();
    ds->setRecNo(2);
    // Insert places the new row before the current one. At recNo 2 it goes between Ana and Bia,
    // and the cursor stays at 2 on the new row.
    ds->insert();
    EXPECT_EQ(ds->state(), DataSet::State::Insert);
    EXPECT_EQ(ds->recNo(), 2);
    // Field names are matched without regard to case.
    ds->fieldByName("nome")->setValue("Nova");
    ds->post();
    EXPECT_EQ(names(*ds), (QStringList{"Ana", "Nova", "Bia", "Caio"}));
    EXPECT_EQ(ds->fieldByName("NOME")->asString(), "Nova");

    ds->append();
    ds->fieldByName("NOME")->setValue("Fim");
    // Cancelling an append drops the unposted row, so the count stays 4.
    ds->cancel();
    EXPECT_EQ(ds->recordCount(), 4);

    ds->first();
    ds->edit();
    ds->fieldByName("NOME")->setValue("Ana Maria");
    ds->next(); // moving posts
    EXPECT_EQ(ds->valueAt(0, 1).toString(), "Ana Maria");

    // After next() the cursor is on record 2 (Nova). The cancelled edit below puts that value
    // back.
    ds->edit();
    ds->fieldByName("NOME")->setValue("perdido");
    ds->cancel();
    EXPECT_EQ(ds->fieldByName("NOME")->asString(), "Nova");

    ds->deleteRecord();
    EXPECT_EQ(names(*ds), (QStringList{"Ana Maria", "Bia", "Caio"}));
    // After deleting record 2 the cursor stays at position 2, now on Bia, the row that followed
    // it.
    EXPECT_EQ(ds->recNo(), 2);
    EXPECT_THROW(ds->fieldByName("NOME")->setValue("x"), EDatabaseError); // browse state
}

TEST(DataSet, BeforeEventsCancelWithAbortAndEventsRunInOrder)
{
    auto ds = table();
    QStringList log;
    ds->beforeInsert = [&](DataSet &) { log << "beforeInsert"; };
    ds->onNewRecord = [&](DataSet &d) {
        log << "newRecord";
        // onNewRecord can set defaults, so VALOR is already 1.5 before any field is typed.
        d.fieldByName("VALOR")->setValue(1.5);
    };
    ds->beforePost = [&](DataSet &d) {
        log << "beforePost";
        if (d.fieldByName("NOME")->asString().isEmpty())
            throw EAbort();
    };
    ds->afterPost = [&](DataSet &) { log << "afterPost"; };
    // Throwing EAbort from a before-event cancels the operation, so the delete below leaves all
    // four rows.
    ds->beforeDelete = [&](DataSet &) { throw EAbort(); };
    ds->afterScroll = [&](DataSet &) { log << "scroll"; };

    ds->append();
    EXPECT_EQ(ds->fieldByName("VALOR")->asFloat(), 1.5);
    EXPECT_THROW(ds->post(), EAbort);
    EXPECT_EQ(ds->state(), DataSet::State::Insert); // still editable
    ds->fieldByName("NOME")->setValue("Davi");
    ds->post();
    // Append fires beforeInsert, onNewRecord and afterScroll in that order. The aborted post
    // logged beforePost without afterPost, and the second post logged both.
    EXPECT_EQ(log, (QStringList{"beforeInsert", "newRecord", "scroll", "beforePost", "beforePost", "afterPost"}));
    EXPECT_EQ(ds->recordCount(), 4);

    EXPECT_THROW(ds->deleteRecord(), EAbort);
    EXPECT_EQ(ds->recordCount(), 4);
}

TEST(DataSet, FieldValidateKeepsTheOldValueAndChangeFollows)
{
    auto ds = table();
    Field *valor = ds->fieldByName("VALOR");
    int changes = 0;
    valor->onValidate = [](Field &f) {
        if (f.asFloat() < 0)
            throw EDatabaseError("negativo");
    };
    valor->onChange = [&](Field &) { ++changes; };
    ds->edit();
    valor->setValue(5.0);
    // onValidate sees the new value, and throwing rejects it. The field keeps 5.0, and onChange
    // ran only for the accepted set.
    EXPECT_THROW(valor->setValue(-1.0), EDatabaseError);
    EXPECT_EQ(valor->asFloat(), 5.0);
    EXPECT_EQ(changes, 1);
}

TEST(DataSet, ModifiedOnlyAfterAFieldIsSetInTheCurrentEdit)
{
    auto ds = table();
    ds->onNewRecord = [](DataSet &d) { d.fieldByName("VALOR")->setValue(1.0); }; // a default is no change
    Field *nome = ds->fieldByName("NOME");
    // Each step runs in turn on the same dataset, and modified() is then checked against the
    // expected flag.
    struct Step {
        const char *what;
        std::function<void()> run;
        bool modified;
    } steps[] = {
        {"browse", [] {}, false},
        {"edit", [&] { ds->edit(); }, false},
        {"set in edit", [&] { nome->setValue("X"); }, true},
        {"post", [&] { ds->post(); }, false},
        {"edit again", [&] { ds->edit(); }, false},
        {"set again", [&] { nome->setValue("Y"); }, true},
        {"cancel", [&] { ds->cancel(); }, false},
        {"append", [&] { ds->append(); }, false},
        {"set in insert", [&] { nome->setValue("Z"); }, true},
        {"append posts and starts over", [&] { ds->append(); }, false},
        {"insert", [&] { ds->cancel(); ds->insert(); }, false},
        {"set inserted", [&] { nome->setValue("W"); }, true},
        {"rows replaced", [&] { ds->setRows({{9, "N", 0.0}}); }, false},
    };
    // modified() becomes true only after a field is set in the current edit or insert. Post,
    // cancel, a new append (which posts the pending row first) and replaced rows all clear it.
    for (const Step &s : steps) {
        s.run();
        EXPECT_EQ(ds->modified(), s.modified) << s.what;
    }
    // After setRows the dataset is in browse state, so setting a field throws and modified stays
    // false.
    EXPECT_THROW(nome->setValue("browse"), EDatabaseError);
    EXPECT_FALSE(ds->modified());
}

TEST(DataSet, SortsByAFieldListWithDescendingFieldsAndKeepsBookmarks)
{
    auto ds = table({{1, "B", 2.0}, {2, "A", 2.0}, {3, "C", 1.0}, {4, "D", QVariant()}});
    ds->setRecNo(3); // C
    const Bookmark c = ds->bookmark();
    // The third argument lists the descending fields: VALOR ascends, then NOME descends among
    // equal values. B and A both have 2.0, so B comes before A.
    ds->addIndex("IDX", "VALOR;NOME", "NOME;");
    ds->setIndexName("IDX");
    EXPECT_EQ(names(*ds), (QStringList{"D", "C", "B", "A"})); // null first, then ties by name descending
    EXPECT_EQ(ds->fieldByName("NOME")->asString(), "C");       // still on the same record
    ds->setIndexFieldNames("NOME");
    EXPECT_EQ(names(*ds), (QStringList{"A", "B", "C", "D"}));
    ds->gotoBookmark(c);
    // The bookmark finds C by identity, not by position. Under the NOME order it is record 3, not
    // the 2 it was under IDX.
    EXPECT_EQ(ds->recNo(), 3);
    ds->deleteRecord();
    // Deleting the bookmarked record invalidates the bookmark. Going to it then throws, as does
    // naming an unknown index or field.
    EXPECT_FALSE(ds->bookmarkValid(c));
    EXPECT_THROW(ds->gotoBookmark(c), EDatabaseError);
    EXPECT_THROW(ds->setIndexName("NADA"), EDatabaseError);
    EXPECT_THROW(ds->setIndexFieldNames("NADA"), EDatabaseError);
    EXPECT_EQ(names(*ds), (QStringList{"A", "B", "D"}));

    // an edited row moves to its place in the order
    ds->first();
    ds->edit();
    ds->fieldByName("NOME")->setValue("Z");
    ds->post();
    EXPECT_EQ(names(*ds), (QStringList{"B", "D", "Z"}));
    // Renamed Z, the first record moves from position 1 to 3 under the NOME order, and the cursor
    // goes with it.
    EXPECT_EQ(ds->recNo(), 3);
}

TEST(DataSet, FilterHidesRowsAndBadTextLeavesItOff)
{
    auto ds = table();
    // The quoted literal is compared in VALOR's float type: 30 and 20 pass and 10 does not. Text
    // that cannot convert, such as 'vinte', makes setFiltered throw.
    ds->setFilter("VALOR >= '20'");
    ds->setFiltered(true);
    EXPECT_EQ(names(*ds), (QStringList{"Bia", "Caio"}));
    ds->setFiltered(false);
    ds->setFilter("VALOR >= 'vinte'");
    EXPECT_THROW(ds->setFiltered(true), EDatabaseError);
    // A setFiltered that threw leaves filtering off, with all three rows visible.
    EXPECT_FALSE(ds->filtered());
    EXPECT_EQ(ds->recordCount(), 3);

    // a posted row that fails the filter leaves the view
    ds->setFilter("NOME LIKE 'B%'");
    ds->setFiltered(true);
    ds->edit();
    ds->fieldByName("NOME")->setValue("Xana");
    ds->post();
    // The filter showed only Bia. Renamed Xana, the row leaves the view, and the count drops from
    // 1 to 0.
    EXPECT_EQ(ds->recordCount(), 0);
}

TEST(DataSet, ClonesShareRowsButKeepTheirOwnCursorFilterAndOrder)
{
    auto ds = table();
    ds->setFilter("CODIGO > 1");
    ds->setFiltered(true);
    DataSet clone;
    clone.cloneCursor(*ds);
    EXPECT_EQ(clone.recordCount(), 3); // settings reset
    clone.setIndexFieldNames("VALOR");
    // The clone's own VALOR order gives 10, 20, 30, which is Ana, Caio, Bia.
    EXPECT_EQ(names(clone), (QStringList{"Ana", "Caio", "Bia"}));
    clone.last();
    // Moving the clone does not move the source. The source's filtered view (CODIGO > 1) still
    // starts at Bia, which the edit below changes.
    EXPECT_EQ(ds->recNo(), 1);

    ds->edit();
    ds->fieldByName("VALOR")->setValue(0.0); // Bia becomes the smallest
    ds->post();
    EXPECT_EQ(names(clone), (QStringList{"Bia", "Ana", "Caio"}));
    EXPECT_EQ(clone.fieldByName("NOME")->asString(), "Bia"); // clone stays on its record
    EXPECT_EQ(clone.recNo(), 1);

    clone.first();
    clone.deleteRecord(); // Bia, through the clone
    // The deletion shows in the source through the shared rows. Its filter CODIGO > 1 now leaves
    // only Caio.
    EXPECT_EQ(names(*ds), (QStringList{"Caio"}));

    DataSet kept;
    // With true the clone also keeps the source's filter and order, so it shows only Caio.
    kept.cloneCursor(*ds, true);
    EXPECT_EQ(names(kept), (QStringList{"Caio"}));
    ds.reset(); // rows outlive the source
    EXPECT_EQ(names(clone), (QStringList{"Ana", "Caio"}));
}

TEST(DataSet, DisabledControlsTellViewsOnceAtTheEnd)
{
    auto ds = table();
    int resets = 0, changes = 0;
    QObject ctx;
    QObject::connect(ds.get(), &DataSet::rowsReset, &ctx, [&resets] { ++resets; });
    QObject::connect(ds.get(), &DataSet::rowChanged, &ctx, [&changes] { ++changes; });
    ds->disableControls();
    // Calls nest. Notifications resume only when every disableControls has had its enableControls.
    ds->disableControls();
    for (ds->first(); !ds->eof(); ds->next()) {
        ds->edit();
        ds->fieldByName("NOME")->setValue("S");
        ds->post();
    }
    ds->enableControls();
    EXPECT_EQ(resets + changes, 0);
    ds->enableControls();
    // The outermost enable sends a single rowsReset covering all three posts.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(names(*ds), (QStringList{"S", "S", "S"}));
}

// A column set for every row at once: each cursor stays on its record, an
// unordered view repaints row by row, one ordered by that column resorts;
// a row being edited takes the value into its edit without it counting as
// a change, and posting the edit keeps it.
TEST(DataSet, AColumnSetForEveryRowKeepsCursorsAndResortsOrderedClones)
{
    auto ds = table();
    DataSet porValor;
    porValor.cloneCursor(*ds);
    porValor.setIndexFieldNames("VALOR");
    porValor.first(); // Ana, 10
    ds->locate({"NOME"}, {"Bia"});
    int resets = 0, changes = 0;
    QObject ctx;
    QObject::connect(ds.get(), &DataSet::rowsReset, &ctx, [&resets] { ++resets; });
    QObject::connect(ds.get(), &DataSet::rowChanged, &ctx, [&changes] { ++changes; });

    const int valor = ds->fieldIndex("VALOR");
    // The function receives each stored row and returns its new value for the column. CODIGO 1
    // gets 99, and the others return r[2], their current VALOR.
    ds->setColumnValues(valor, [](const Row &r) { return r[0].toInt() == 1 ? QVariant(99) : r[2]; });
    EXPECT_EQ(ds->fieldByName("NOME")->asString(), "Bia");
    EXPECT_EQ(resets, 0);
    // One rowChanged per row (three) and no reset, because the source has no order to redo.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(ds->valueAt(0, valor).toDouble(), 99.0); // coerced to the column's type
    // porValor resorts to Caio 20, Bia 30, Ana 99, and stays on Ana, now last.
    EXPECT_EQ(names(porValor), (QStringList{"Caio", "Bia", "Ana"}));
    EXPECT_EQ(porValor.fieldByName("NOME")->asString(), "Ana");

    ds->edit(); // Bia
    ds->setColumnValues(valor, [](const Row &r) { return r[0].toInt() == 2 ? QVariant(5) : r[2]; });
    // The cursor is on Bia, which is being edited. The new VALOR enters the edit buffer without
    // marking it modified, and the post of the name change keeps 5.
    EXPECT_FALSE(ds->modified());
    EXPECT_EQ(ds->fieldByName("VALOR")->asFloat(), 5.0);
    ds->fieldByName("NOME")->setValue("Bea");
    ds->post();
    EXPECT_EQ(ds->valueAt(1, valor).toDouble(), 5.0);
    EXPECT_EQ(names(*ds), (QStringList{"Ana", "Bea", "Caio"}));
}

// A version names one state of the stored rows: any change to them, through
// any clone, gives a new one; moving, sorting, filtering and a cancelled
// edit do not. Two stores never share one.
TEST(DataSet, TheRowsVersionChangesWithTheRowsAndOnlyWithThem)
{
    auto ds = table();
    DataSet clone;
    clone.cloneCursor(*ds);
    const int valor = ds->fieldIndex("VALOR");
    const struct {
        const char *nome;
        std::function<void()> faz;
        bool muda;
    } passos[] = {
        {"navigation", [&] { ds->last(); ds->first(); }, false},
        {"order and filter on a clone",
         [&] {
             // Order and filter belong to the clone's cursor, not to the stored rows, so the
             // version stays the same.
             clone.setIndexFieldNames("VALOR");
             clone.setFilter("VALOR > 15");
             clone.setFiltered(true);
         },
         false},
        {"edit cancelled", [&] { ds->edit(); ds->fieldByName("NOME")->setValue("X"); ds->cancel(); }, false},
        {"edit posted through the clone",
         [&] {
             // A post through the clone changes the shared rows, so source and clone move to the
             // same new version.
             clone.edit();
             clone.fieldByName("NOME")->setValue("Bea");
             clone.post();
         },
         true},
        {"edit posted with the same value", [&] { ds->edit(); ds->post(); }, true},
        {"append", [&] { ds->append(); ds->fieldByName("CODIGO")->setValue(4); ds->post(); }, true},
        {"delete", [&] { ds->last(); ds->deleteRecord(); }, true},
        {"a column set", [&] { ds->setColumnValues(valor, [](const Row &r) { return r[2]; }); }, true},
        {"rows appended", [&] { ds->appendRow({5, "Eva", 1.0}); }, true},
        {"rows replaced", [&] { ds->setRows({{1, "Ana", 10.0}, {2, "Bia", 5.0}}); }, true},
        {"rows taken, in the order of the one taking them",
         [&] {
             // Filtering is turned off first so takeRows hands over every row, in the clone's
             // VALOR order: Bia 5 before Ana 10. The source is left with none.
             clone.setFiltered(false);
             const std::vector<Row> linhas = clone.takeRows();
             ASSERT_EQ(linhas.size(), 2u);
             EXPECT_EQ(linhas[0][1].toString(), "Bia");
             EXPECT_EQ(linhas[1][1].toString(), "Ana");
             EXPECT_EQ(ds->recordCount(), 0);
         },
         true},
        {"emptied", [&] { ds->setRows({{1, "Ana", 10.0}}); ds->emptyTable(); }, true},
    };
    for (const auto &p : passos) {
        SCOPED_TRACE(p.nome);
        // Each step must leave source and clone on one version, and change it exactly when the
        // step is marked muda.
        const quint64 antes = ds->versaoLinhas();
        p.faz();
        EXPECT_EQ(ds->versaoLinhas(), clone.versaoLinhas());
        EXPECT_EQ(ds->versaoLinhas() != antes, p.muda);
    }
    auto outra = table();
    auto mesma = table();
    // Two tables with equal contents still get different versions, because each has its own store.
    EXPECT_NE(outra->versaoLinhas(), mesma->versaoLinhas());
    const quint64 antes = outra->versaoLinhas();
    // Setting the same field defs again still counts as a new state of the rows.
    outra->setFieldDefs(outra->fieldDefs());
    EXPECT_NE(outra->versaoLinhas(), antes);
}

TEST(DataSet, DisplayFormats)
{
    struct Case {
        QVariant value;
        FieldType type;
        const char *format;
        const char *expected;
    } cases[] = {
        {1234.5, FieldType::Float, "#,##0.00", "1.234,50"},
        {1234.5, FieldType::Float, "", "1234,5"},
        {QDate(2024, 3, 5), FieldType::Date, "", "05/03/2024"},
        {QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)), FieldType::DateTime, "dd/mm/yyyy hh:nn", "05/03/2024 08:09"},
        {QVariant(), FieldType::Float, "0.00", ""},
        {true, FieldType::Boolean, "", "True"},
    };
    // '#,##0.00' turns 1234.5 into 1.234,50, with a dot for thousands and a comma for decimals. An
    // empty format gives 1234,5. Dates show day/month/year, and 'nn' stands for minutes. A null
    // shows as empty text and true as True.
    for (const Case &c : cases)
        EXPECT_EQ(Field::displayTextOf(c.value, c.type, QString::fromUtf8(c.format)), QString::fromUtf8(c.expected))
            << c.expected;
}

TEST(DataSetModel, ReadsWithoutMovingTheCursorAndFollowsTheView)
{
    auto ds = table();
    DataSetModel model;
    model.setDataSet(ds.get());
    QItemSelectionModel sel(&model);
    model.bindSelection(&sel);
    ds->setRecNo(2);
    // Reading every row through the model leaves the cursor on record 2. The bound selection
    // follows it at view row 1.
    for (int r = 0; r < model.rowCount(); ++r)
        (void)model.data(model.index(r, 1));
    EXPECT_EQ(ds->recNo(), 2);
    EXPECT_EQ(sel.currentIndex().row(), 1);

    // editing through the view posts when the row changes
    ASSERT_TRUE(model.setData(model.index(1, 1), "Beatriz"));
    EXPECT_EQ(ds->state(), DataSet::State::Edit);
    sel.setCurrentIndex(model.index(2, 1), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(ds->state(), DataSet::State::Browse);
    EXPECT_EQ(ds->recNo(), 3);
    EXPECT_EQ(ds->valueAt(1, 1).toString(), "Beatriz");

    // a refused post keeps both on the edited row and reports nothing for an abort
    ds->beforePost = [](DataSet &) { throw EAbort(); };
    ASSERT_TRUE(model.setData(model.index(2, 2), "5,5"));
    // Because beforePost aborts, the move is refused: the dataset stays in Edit, the selection
    // returns to row 2, and the typed value still shows.
    sel.setCurrentIndex(model.index(0, 1), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(ds->state(), DataSet::State::Edit);
    EXPECT_EQ(sel.currentIndex().row(), 2);
    EXPECT_EQ(model.data(model.index(2, 2)).toString(), "5,5");
}

TEST(DataSetModel, TheViewKeepsItsColumnThroughResetsAndLeavesABlankInsertOut)
{
    auto ds = table();
    DataSetModel model;
    model.setDataSet(ds.get());
    QItemSelectionModel sel(&model);
    model.bindSelection(&sel);
    // With this set, leaving an insert whose fields were never set drops the row instead of
    // posting it.
    model.cancelsBlankInsert = true;
    sel.setCurrentIndex(model.index(1, 2), QItemSelectionModel::ClearAndSelect);
    struct Step {
        const char *what;
        std::function<void()> run;
        int row; // the view's current row, always in column 2
    } steps[] = {
        {"edit", [&] { ds->edit(); }, 1},
        {"post", [&] { ds->fieldByName("NOME")->setValue("B"); ds->post(); }, 1},
        {"append", [&] { ds->append(); }, 3},
        {"post of the append", [&] { ds->fieldByName("NOME")->setValue("D"); ds->post(); }, 3},
        {"cancel of an insert", [&] { ds->insert(); ds->cancel(); }, 3},
        {"rows replaced", [&] { ds->setRows({{7, "X", 1.0}, {8, "Y", 2.0}}); }, 0},
        // leaving a blank line drops it; the rows below it move up
        {"blank insert left downwards", [&] {
             // The insert goes before X at row 0. Selecting row 1, which is X, drops the blank
             // row, so X is back at row 0 and the cursor is on record 1.
             ds->insert();
             sel.setCurrentIndex(model.index(1, 2), QItemSelectionModel::ClearAndSelect);
         }, 0},
    };
    // Each step must leave the selection in column 2 on view row s.row, with the cursor on record
    // s.row + 1.
    for (const Step &s : steps) {
        s.run();
        EXPECT_EQ(sel.currentIndex().row(), s.row) << s.what;
        EXPECT_EQ(sel.currentIndex().column(), 2) << s.what;
        EXPECT_EQ(ds->recNo(), s.row + 1) << s.what;
    }
    EXPECT_EQ(ds->state(), DataSet::State::Browse);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(ds->fieldByName("NOME")->asString(), "X");
}

TEST(DataSet, AdoptingPreparedRowsActsAsARedefinitionAndReload)
{
    // The same reload done both ways on a dataset with a filter, an order,
    // an edit in progress, a clone and a view: everything seen must match.
    const std::vector<FieldDef> defs{{"NOME", FieldType::String, 20}, {"CODIGO", FieldType::Integer}};
    const std::vector<Row> rows{{"Rui", 5}, {"Ana", 1}, {"Caio", 7}, {"Bia"}}; // the last one short
    struct Lado {
        std::unique_ptr<DataSet> ds = table();
        DataSet clone;
        DataSetModel model;
        QStringList sinais;
        QObject ctx;
        // Both sides get the same setup, each with a filter CODIGO > 1, a NOME order, a clone, a
        // view and an unposted edit, and each logs the signals it emits in order.
        Lado()
        {
            ds->setFilter("CODIGO > 1");
            ds->setFiltered(true);
            ds->setIndexFieldNames("NOME");
            clone.cloneCursor(*ds);
            model.setDataSet(ds.get());
            ds->edit();
            ds->fieldByName("NOME")->setValue("Zeca");
            QObject::connect(ds.get(), &DataSet::structureChanged, &ctx, [this] { sinais << "structure"; });
            QObject::connect(ds.get(), &DataSet::rowsReset, &ctx,
                             [this] { sinais << QString("reset %1").arg(ds->recordCount()); });
            QObject::connect(ds.get(), &DataSet::currentChanged, &ctx, [this](int r) { sinais << QString("current %1").arg(r); });
            QObject::connect(ds.get(), &DataSet::stateChanged, &ctx, [this] { sinais << "state"; });
        }
    };
    Lado antigo, novo;
    // The old way: redefine the fields, then load the rows.
    antigo.ds->setFieldDefs(defs);
    antigo.ds->setRows(rows);

    DataSet::PreparedRows preparadas;
    std::thread([&] { preparadas = DataSet::PreparedRows(defs, rows); }).join(); // built off this thread
    EXPECT_EQ(preparadas.rowCount(), 4);
    // adoptRows returns what it replaced, here three rows with three fields, so the caller decides
    // where they are freed.
    DataSet::PreparedRows velhas = novo.ds->adoptRows(std::move(preparadas));

    // Adopting must emit the same signals, in the same order, as setFieldDefs followed by setRows.
    EXPECT_EQ(novo.sinais, antigo.sinais);
    EXPECT_EQ(novo.ds->fieldNames(), (QStringList{"NOME", "CODIGO"}));
    EXPECT_EQ(novo.ds->state(), antigo.ds->state());
    EXPECT_FALSE(novo.ds->modified());
    EXPECT_EQ(novo.ds->recordCount(), antigo.ds->recordCount());
    EXPECT_EQ(novo.ds->recNo(), antigo.ds->recNo());
    EXPECT_EQ(novo.ds->bookmark(), antigo.ds->bookmark());
    EXPECT_EQ(novo.model.rowCount(), antigo.model.rowCount());
    for (int r = 0; r < novo.ds->recordCount(); ++r)
        EXPECT_EQ(novo.ds->rowAt(r), antigo.ds->rowAt(r)) << r;

    // the filter and order were kept by name and apply again
    novo.ds->setFiltered(true);
    antigo.ds->setFiltered(true);
    novo.ds->setIndexFieldNames("CODIGO");
    antigo.ds->setIndexFieldNames("CODIGO");
    QStringList vistos, esperados;
    for (int r = 0; r < novo.ds->recordCount(); ++r)
        vistos << novo.ds->valueAt(r, 0).toString();
    for (int r = 0; r < antigo.ds->recordCount(); ++r)
        esperados << antigo.ds->valueAt(r, 0).toString();
    // CODIGO > 1 keeps Rui 5 and Caio 7. Ana's 1 and Bia's null code fail.
    EXPECT_EQ(vistos, (QStringList{"Rui", "Caio"}));
    EXPECT_EQ(vistos, esperados);
    novo.ds->setFiltered(false);
    ASSERT_EQ(novo.ds->recordCount(), 4);
    EXPECT_EQ(novo.ds->rowAt(0).size(), 2u); // the short row, padded with a null code
    EXPECT_TRUE(novo.ds->rowAt(0)[1].isNull());

    // the clone keeps the old rows; the old ones come back whole
    EXPECT_EQ(names(novo.clone), names(antigo.clone));
    EXPECT_EQ(names(novo.clone), (QStringList{"Ana", "Bia", "Caio"}));
    EXPECT_EQ(velhas.rowCount(), 3);
    ASSERT_EQ(velhas.fieldDefs().size(), 3u);
    EXPECT_EQ(velhas.fieldDefs()[1].name, "NOME");
    novo.ds->setFiltered(false);
    novo.ds->setIndexFieldNames(QString());
    // Adopting the old rows back restores their three fields and the store the clone still shares.
    // The edit through the clone below therefore shows in the source.
    DataSet::PreparedRows devolvidas = novo.ds->adoptRows(std::move(velhas));
    EXPECT_EQ(devolvidas.rowCount(), 4);
    EXPECT_EQ(names(*novo.ds), (QStringList{"Ana", "Bia", "Caio"}));
    EXPECT_EQ(novo.ds->fieldByName("CODIGO")->asInteger(), 1);
    novo.clone.first();
    novo.clone.edit(); // the clone still shares them
    novo.clone.fieldByName("NOME")->setValue("Eva");
    novo.clone.post();
    EXPECT_EQ(novo.ds->fieldByName("NOME")->asString(), "Eva");

    // nothing prepared is an empty table without fields
    novo.ds->adoptRows({});
    EXPECT_EQ(novo.ds->fieldCount(), 0);
    EXPECT_EQ(novo.ds->recordCount(), 0);
    EXPECT_EQ(novo.model.rowCount(), 0);
    std::thread([v = std::move(devolvidas)]() mutable { v = {}; }).join(); // freed off this thread
}

// A posted, appended or deleted row is placed in an ordered, filtered view
// (and in a clone's) exactly where resorting everything would put it: keys
// first, equal keys in the order the rows were stored.
TEST(DataSetOrder, EachChangeLandsWhereAFullResortPutsIt)
{
    auto ds = table({});
    ds->setIndexFieldNames("VALOR;NOME");
    ds->setFilter("VALOR >= '3'");
    ds->setFiltered(true);
    DataSet clone;
    // This clone keeps ds's filter and order. porCodigo resets them and sees every row, ordered by
    // CODIGO.
    clone.cloneCursor(*ds, true);
    DataSet porCodigo;
    porCodigo.cloneCursor(*ds);
    porCodigo.setIndexFieldNames("CODIGO");

    // Seed 11 makes the 400 steps the same on every run.
    std::mt19937 rnd(11);
    const auto ordem = [](DataSet &d) {
        QStringList out;
        for (int i = 0; i < d.recordCount(); ++i)
            out << d.valueAt(i, 0).toString();
        return out;
    };
    // For each of the three views, a fresh clone that keeps its settings sorts the stored rows in
    // one go. The order kept step by step must match it.
    const auto confere = [&](int passo) {
        for (DataSet *d : {ds.get(), &clone, &porCodigo}) {
            DataSet fresco; // built from the stored rows in one sort
            fresco.cloneCursor(*d, true);
            ASSERT_EQ(ordem(*d), ordem(fresco)) << "step " << passo;
        }
    };
    int codigo = 0;
    const auto qualquer = [&](DataSet &d) {
        // Picks a random visible record counted from 1: with 4 records, rnd() % 4 gives 0 to 3, so
        // recNo is 1 to 4.
        if (d.recordCount() > 0)
            d.setRecNo(1 + int(rnd() % unsigned(d.recordCount())));
    };
    // New rows take the next CODIGO, so codes stay unique. The post is what places the row in each
    // view.
    const auto grava = [&](DataSet &d, bool novo, const QString &nome, double valor) {
        if (novo)
            d.fieldByName("CODIGO")->setAsInteger(++codigo);
        d.fieldByName("NOME")->setAsString(nome);
        d.fieldByName("VALOR")->setAsFloat(valor);
        d.post();
    };
    for (int passo = 0; passo < 400; ++passo) {
        const int op = int(rnd() % 5);
        // Only four names and eight values, so equal keys come up often and the rule of storage
        // order for ties gets exercised.
        const QString nome = QStringLiteral("N%1").arg(rnd() % 4);
        const double valor = double(rnd() % 8);
        // With no visible record the step always appends, so insert, edit and delete always have a
        // record to act on.
        if (op == 0 || ds->recordCount() == 0) {
            ds->append();
            grava(*ds, true, nome, valor);
        } else if (op == 1) {
            qualquer(*ds);
            ds->insert();
            grava(*ds, true, nome, valor);
        } else if (op == 2) {
            qualquer(*ds);
            ds->edit();
            // Edits through ds keep the name and change only VALOR.
            grava(*ds, false, ds->fieldByName("NOME")->asString(), valor);
        } else if (op == 3) {
            // through the clone that sees every row in another order
            qualquer(porCodigo);
            porCodigo.edit();
            grava(porCodigo, false, nome, valor);
        } else {
            qualquer(*ds);
            ds->deleteRecord();
        }
        confere(passo);
        // Stops at the first mismatch instead of repeating it for every later step.
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // appendRow stores a row without an edit or post, and every view must still place it where a
    // full resort would.
    ds->appendRow({++codigo, "N0", 5.0});
    confere(-1);
    EXPECT_GT(ds->recordCount(), 10);
}
