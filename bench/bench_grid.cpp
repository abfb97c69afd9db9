// Opens a grid over 100 000 rows, scrolls it, and filters the rows;
// prints the times and how many cells the grid asked the model for. Goal:
// open and first paint under 300 ms every round, beside the same grid over no
// rows.
#include "MedidasBench.h"

#include "components/XRDBGrid.h"
#include "platform/DataSet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <cstdio>

namespace {

// Four values per row, matching the four field definitions; the date cycles over 365 days.
std::vector<Row> linhas(int n)
{
    std::vector<Row> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.push_back({i, QStringLiteral("CLIENTE %1").arg(i), i * 1.5, QDate(2024, 1, 1).addDays(i % 365)});
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    medidas::plataformaPadrao();
    QApplication app(argc, argv);
    const int n = 100000;

    DataSet ds;
    ds.setFieldDefs({{"CODIGO", FieldType::Integer}, {"NOME", FieldType::String, 40}, {"VALOR", FieldType::Float},
                     {"DATA", FieldType::Date}});
    QElapsedTimer t;
    t.start();
    ds.setRows(linhas(n));
    ds.open();
    // carga covers building the row vector as well as loading and opening the dataset.
    const qint64 carga = t.elapsed();

    // open and first paint, over every row and over none, in turns
    DataSet vazio;
    vazio.setFieldDefs(ds.fieldDefs());
    vazio.open();
    std::vector<double> aberturas, pisos;
    // Builds a fresh grid on every call, so the time covers construction, binding, showing and the
    // single paint grab forces.
    const auto abreGrade = [](DataSet &dados) {
        QElapsedTimer te;
        te.start();
        TXRDBGrid g;
        g.SetZebrado(true);
        g.resize(800, 600);
        g.SetDataSet(&dados);
        g.show();
        g.grab(); // paints once
        return te.nsecsElapsed() / 1e6;
    };
    // Each round times the empty grid (the floor) and then the full one.
    for (int r = 0; r < 3; ++r) {
        pisos.push_back(abreGrade(vazio));
        aberturas.push_back(abreGrade(ds));
    }

    // A separate grid is kept for counting model reads and for scrolling.
    TXRDBGrid grid;
    grid.SetZebrado(true);
    grid.resize(800, 600);
    t.restart();
    grid.SetDataSet(&ds);
    grid.show();
    grid.grab(); // paints once
    const qint64 abre = t.elapsed();
    const qint64 celulasAbertura = grid.Model()->dataCalls;

    // The count is reset so that the scroll figure excludes the reads made while opening.
    grid.Model()->dataCalls = 0;
    t.restart();
    for (int passo = 0; passo < 20; ++passo) {
        // maximum x passo / 19 goes from the top at step 0 to the bottom at step 19. Multiplying
        // first keeps the integer division from truncating to 0.
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() * passo / 19);
        grid.grab();
    }
    const qint64 rola = t.elapsed();
    // Rows fitting the viewport, plus one partly shown; for example, 580 / 20 + 1 = 31.
    const int visiveis = grid.viewport()->height() / grid.rowHeight(0) + 1;

    t.restart();
    // The filter text is set and then applied by setFiltered(true); the time covers both.
    ds.setFilter(QStringLiteral("(1=1) AND (3=3) AND (UPPER(NOME) LIKE UPPER('%99%') OR VALOR > '140000')"));
    ds.setFiltered(true);
    const qint64 filtra = t.elapsed();

    std::printf("rows                         %d\n", n);
    std::printf("load rows into the dataset   %lld ms\n", static_cast<long long>(carga));
    std::printf("open and first paint         %lld ms, %lld model reads (visible rows ~%d x 4 columns)\n",
                static_cast<long long>(abre), static_cast<long long>(celulasAbertura), visiveis);
    std::printf("20 scroll-and-paint steps    %lld ms, %lld model reads (%lld per step)\n",
                static_cast<long long>(rola), static_cast<long long>(grid.Model()->dataCalls),
                static_cast<long long>(grid.Model()->dataCalls / 20));
    std::printf("filter over all rows         %lld ms, %d rows left\n", static_cast<long long>(filtra),
                ds.recordCount());
    medidas::imprimeMeta("a grid over 100,000 rows open and painted in under 300 ms, every round");
    return medidas::resultadoMetas(
        medidas::imprimeRodadasMs("open and first paint (floor: no rows)", aberturas, 300, pisos));
}
