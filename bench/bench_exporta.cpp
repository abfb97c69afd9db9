// The grid's exports against writing the same lines straight to a file:
// 100 000 rows of 8 fields to text and to a spreadsheet, 20 000 to a PDF.
// The baseline formats each stored value with the same text function and
// writes the lines through a buffered file, with no dataset cursor, no field
// objects and no export frame. Prints milliseconds (best of three runs).
#include "MedidasBench.h"

#include "components/XRDBGridExporta.h"
#include "components/XRDBGridImprime.h"
#include "platform/Cp1252.h"
#include "platform/DataSet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The eight field definitions shared by the dataset, the baseline's header and every formatting
// loop. A Row is read by index in this order, so the values built in linhas must follow it.
const std::vector<FieldDef> kCampos = {{"CODIGO", FieldType::Integer},     {"NOME", FieldType::String, 40},
                                       {"CIDADE", FieldType::String, 30},  {"UF", FieldType::String, 2},
                                       {"VALOR", FieldType::Float},        {"QTDE", FieldType::Float},
                                       {"DATA", FieldType::Date},          {"REFERENCIA", FieldType::String, 10}};

// Builds n rows whose values follow kCampos's order. The city cycles by i % 5 and the date by i %
// 365 days. The reference is i % 1000 padded to five digits, so i = 1234 gives "00234" with VALOR
// 1542.5.
std::vector<Row> linhas(int n)
{
    static const char *cidades[] = {"São Paulo", "Lins", "Natal", "Ribeirão Preto", "Maceió"};
    std::vector<Row> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.push_back({i + 1, QStringLiteral("CLIENTE %1 LTDA").arg(i), QString::fromUtf8(cidades[i % 5]),
                        QStringLiteral("SP"), i * 1.25, double(i % 17), QDate(2024, 1, 1).addDays(i % 365),
                        QStringLiteral("%1").arg(i % 1000, 5, 10, QLatin1Char('0'))});
    return rows;
}

// Runs fn three times and returns the smallest elapsed milliseconds. m starts at -1 so that the
// first run is taken as it is.
qint64 melhor(const std::function<void()> &fn)
{
    qint64 m = -1;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        const qint64 e = t.elapsed();
        m = m < 0 ? e : std::min(m, e);
    }
    return m;
}

// The baseline writes a header of field names, each followed by ';', then one line per row. Each
// value is formatted by Field::displayTextOf with an empty format, converted to CP1252 and ended
// with CRLF. main compares these bytes with the text export's, so both must lay out lines the same
// way.
void direto(const std::vector<Row> &rows, const QString &caminho)
{
    QFile f(caminho);
    // Aborting instead of returning keeps a failed open from being timed as a quick run.
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    QString linha;
    for (const FieldDef &d : kCampos)
        linha += d.name + QLatin1Char(';');
    f.write(toCp1252(linha) + "\r\n");
    for (const Row &r : rows) {
        linha.clear();
        for (size_t i = 0; i < kCampos.size(); ++i)
            linha += Field::displayTextOf(r[i], kCampos[i].type, QString()) + QLatin1Char(';');
        f.write(toCp1252(linha) + "\r\n");
    }
    f.close();
}

// Returns the whole file, or an empty array when it cannot be opened.
QByteArray le(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    medidas::plataformaPadrao();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const int n = 100000;
    const std::vector<Row> rows = linhas(n);
    DataSet ds;
    ds.setFieldDefs(kCampos);
    ds.setRows(rows);
    ds.open();

    const QString base = dir.filePath("direto.txt");
    const QString txt = dir.filePath("exporta.txt");
    // the text export and its floor in turns, every round kept
    std::vector<double> rodadasBase, rodadasTxt;
    // Each round times the baseline and then the export back to back, so both see similar machine
    // load. imprimeRodadas later pairs the two lists round by round.
    for (int r = 0; r < 3; ++r) {
        QElapsedTimer te;
        te.start();
        direto(rows, base);
        // nsecsElapsed keeps fractions of a millisecond, which elapsed() would drop.
        rodadasBase.push_back(te.nsecsElapsed() / 1e6);
        te.start();
        xrexporta::GravaArquivo(txt, xrexporta::ExportaTXT(ds));
        rodadasTxt.push_back(te.nsecsElapsed() / 1e6);
    }
    // The printed figures are the minimum of the three rounds, truncated to whole milliseconds.
    const qint64 tBase = qint64(medidas::minimo(rodadasBase));
    const qint64 tTxt = qint64(medidas::minimo(rodadasTxt));
    const QByteArray bytes = le(txt);
    // This is true only if the export writes, byte for byte, what direto writes. A mismatch makes
    // main return 1 before the goal is checked.
    const bool iguais = le(base) == bytes;
    // for scale: the finished bytes alone, written in one go
    const qint64 tBytes = melhor([&] {
        QFile f(dir.filePath("bytes.txt"));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            std::abort();
    });

    // Each spreadsheet column gets the field name for both of its members.
    std::vector<xrexporta::ColunaPlanilha> colunas;
    for (const FieldDef &d : kCampos)
        colunas.push_back({d.name, d.name});
    const qint64 tXlsx = melhor(
        [&] { xrexporta::ExportaXLSX(ds, colunas, dir.filePath("exporta.xlsx"), QStringLiteral("Plan1")); });

    // the printout: the page layout and the PDF, as the grid's print does
    const int np = 20000;
    // The first np rows are formatted once, before timing, so melhor measures only the page layout
    // and the PDF writing.
    std::vector<QStringList> textos;
    textos.reserve(size_t(np));
    for (int i = 0; i < np; ++i) {
        QStringList l;
        for (size_t c = 0; c < kCampos.size(); ++c)
            l << Field::displayTextOf(rows[size_t(i)][c], kCampos[c].type, QString());
        textos.push_back(l);
    }
    const impressaograde::Fontes fontes(QFont(QStringLiteral("DejaVu Sans"), 8));
    size_t paginas = 0;
    // paginas is overwritten on every run; every run has the same input, so the printed count is
    // that of the last.
    const qint64 tPdf = melhor([&] {
        impressaograde::Documento doc;
        const QSize s = impressaograde::TamanhoPagina(false);
        doc.W = s.width();
        doc.H = s.height();
        doc.F = fontes.F;
        doc.titulo = QStringLiteral("Clientes");
        doc.data = QStringLiteral("10/03/2025");
        doc.rodape = QStringLiteral("ORVAN ZID");
        for (const FieldDef &d : kCampos)
            doc.colunas.push_back({d.name, 86});
        doc.linhas = textos;
        // MontaPaginas splits the rows into pages using MedidaPdf's measurements, and GravaPdf
        // then writes those pages.
        const auto pags = impressaograde::MontaPaginas(doc, impressaograde::MedidaPdf(fontes));
        paginas = pags.size();
        impressaograde::GravaPdf(dir.filePath("exporta.pdf"), false, fontes, Qt::black, pags, QImage());
    });

    std::printf("rows: %d x %zu fields (pdf: %d rows, %zu pages)\n", n, kCampos.size(), np, paginas);
    std::printf("baseline (same lines straight to a file): %lld ms\n", static_cast<long long>(tBase));
    std::printf("the finished bytes alone (%lld KB): %lld ms\n", static_cast<long long>(bytes.size() / 1024),
                static_cast<long long>(tBytes));
    std::printf("txt export: %lld ms (%.2fx baseline, same bytes: %s)\n", static_cast<long long>(tTxt),
                tBase > 0 ? double(tTxt) / double(tBase) : 0.0, iguais ? "yes" : "NO");
    std::printf("xlsx export: %lld ms\n", static_cast<long long>(tXlsx));
    std::printf("pdf print: %lld ms\n", static_cast<long long>(tPdf));
    if (!iguais)
        return 1;
    medidas::imprimeMeta("the text export of 100,000 rows <= 2x the same lines written straight to a file, every round");
    // The goal holds when each round's text export takes at most 2x that same round's baseline.
    return medidas::resultadoMetas(medidas::imprimeRodadas("txt export vs straight lines", rodadasTxt, rodadasBase, 2));
}
