/*
 * Tests for the grid's export and import paths, run against one shared eight-field data set. The
 * TXT, XML, HTML, RTF and XLSX writers are checked byte for byte or by reading the spreadsheet
 * back. Import is checked from text files. Each grid export first asks a save dialog for a file
 * name, then writes the file and reports in a message box. ScopedDialogRecorder supplies the
 * queued answers and records each dialog shown, so the tests can count and read them. The tests
 * also check that the record position and the data set's controls are restored afterwards.
 */
#include "components/XRDBGrid.h"
#include "components/XRDBGridExporta.h"
#include "platform/Cp1252.h"
#include "platform/DialogService.h"

#include "SemBiblioteca.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using namespace xrexporta;

// ç, a quote, markup, a two-line memo, a date, a long decimal, leading zeros, null
std::unique_ptr<DataSet> fixture()
{
    auto ds = std::make_unique<DataSet>();
    ds->setFieldDefs({{"NOME", FieldType::String, 30},
                      {"OBS", FieldType::String, 30},
                      {"HTML", FieldType::String, 30},
                      {"MEMO", FieldType::Memo},
                      {"DATA", FieldType::Date},
                      {"VALOR", FieldType::Float},
                      {"CODIGO", FieldType::String, 10},
                      {"NULO", FieldType::Integer}});
    ds->setRows({{QString::fromUtf8("Conceição"), "Ele disse \"oi\"", "<b>negrito</b>", "linha 1\r\nlinha 2",
                  QDate(2025, 3, 10), 1.234567, "00123", QVariant()},
                 {"Ana", "a;b", "x & y", QVariant(), QDate(1800, 1, 1), 2.0, "9", 5}});
    // The data set is opened only after its field definitions and rows are set, so every caller
    // gets a browsable table with two records.
    ds->open();
    return ds;
}

// Returns an empty array when the file cannot be opened, so comparing it with an expected export
// fails instead of throwing.
QByteArray le(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Expected text export. Every value, the last included, is followed by ";" and each line ends in
// CR LF. The memo's CR LF becomes the marker *13* and a null is an empty value. Dates read
// day/month/year and decimals use a comma. The ";" inside "a;b" is not escaped, so that row holds
// one extra separator.
const QByteArray kTxt = "NOME;OBS;HTML;MEMO;DATA;VALOR;CODIGO;NULO;\r\n"
                        "Concei\xe7\xe3o;Ele disse \"oi\";<b>negrito</b>;linha 1*13*linha 2;10/03/2025;1,234567;00123;;\r\n"
                        "Ana;a;b;x & y;;01/01/1800;2;9;5;\r\n";

// Members are built in order, so the fixture data set exists before SetUp binds it to the grid.
// The recorder and the temporary directory live exactly as long as one test.
struct ExportaFixture : ::testing::Test {
    std::unique_ptr<DataSet> ds = fixture();
    TXRDBGrid grid;
    ScopedDialogRecorder rec;
    QTemporaryDir dir;

    void SetUp() override
    {
        grid.SetDataSet(ds.get());
        // Parks the cursor on the second record so that each export test can check the position
        // comes back to 2 afterwards.
        ds->setRecNo(2);
    }
    QString caminho(const QString &nome) const { return dir.filePath(nome); }
};

} // namespace

TEST(GridExportaTexto, PiecesAndExtensionRule)
{
    // Empty pieces between separators are kept, but one trailing separator yields no final empty
    // piece. A multi-character separator works the same way.
    EXPECT_EQ(TextoParaLista("a;;b;", ";"), QStringList({"a", "", "b"}));
    EXPECT_EQ(TextoParaLista("a;b", ";"), QStringList({"a", "b"}));
    EXPECT_EQ(TextoParaLista("a--b--", "--"), QStringList({"a", "b"}));
    EXPECT_TRUE(TextoParaLista("", ";").isEmpty());

    // The extension check is case-sensitive: "DADOS.TXT" still gets ".txt" appended. A name that
    // already holds ".txt", such as "x.txt.bak" or "a.txt", is left as it is.
    const struct {
        const char *nome, *esperado;
    } casos[] = {{"dados", "dados.txt"}, {"DADOS.TXT", "DADOS.TXT.txt"}, {"x.txt.bak", "x.txt.bak"}, {"a.txt", "a.txt"}};
    for (const auto &c : casos)
        EXPECT_EQ(ComExtensao(c.nome, ".txt"), QString(c.esperado)) << c.nome;
}

TEST(GridExportaTexto, XmlNamesAndSheetNames)
{
    // Accented letters count as name characters, and "_", "." and "-" are allowed. A space, a
    // leading digit or an empty string makes the name invalid.
    EXPECT_TRUE(NomeXMLValido(QString::fromUtf8("Peças")));
    EXPECT_TRUE(NomeXMLValido("_a.b-1"));
    EXPECT_FALSE(NomeXMLValido(QString::fromUtf8("Qtd. Peças")));
    EXPECT_FALSE(NomeXMLValido("1abc"));
    EXPECT_FALSE(NomeXMLValido(""));

    // Only the file part of the path is used. The characters []:*? and the quote are dropped, the
    // extension stays, and an empty result falls back to "Plan1". Forty "a"s are cut to 31
    // characters.
    EXPECT_EQ(NomePlanilha("/tmp/rel[1]:*?.xlsx"), QString("rel1.xlsx"));
    EXPECT_EQ(NomePlanilha("/tmp/[]*?"), QString("Plan1"));
    EXPECT_EQ(NomePlanilha("/tmp/'aspas'"), QString("aspas"));
    EXPECT_EQ(NomePlanilha("/x/" + QString(40, 'a')).size(), 31);
}

TEST_F(ExportaFixture, TextExportBytesAndRecordKept)
{
    // Queues "dados" as the save dialog's answer. The export appends ".txt" to it and writes the
    // file without asking anything else.
    rec->pushFile(caminho("dados"));
    grid.ExpTXT();
    EXPECT_EQ(le(caminho("dados.txt")), kTxt);
    EXPECT_EQ(ds->recNo(), 2);
    EXPECT_FALSE(ds->controlsDisabled());
    // Two entries are recorded: the save dialog first, then the success message box.
    ASSERT_EQ(rec->entries().size(), 2u);
    EXPECT_EQ(rec->entries()[1].text, QString::fromUtf8("Exportação concluída com sucesso."));
    EXPECT_EQ(rec->entries()[1].title, QString("ORVAN ERP"));
    EXPECT_EQ(rec->entries()[1].icon, MsgIcon::Information);

    // A second export named with an uppercase extension still gets ".txt" added, so no file called
    // exactly "DADOS.TXT" appears.
    rec->pushFile(caminho("DADOS.TXT"));
    grid.ExpTXT();
    EXPECT_TRUE(QFile::exists(caminho("DADOS.TXT.txt")));
    EXPECT_FALSE(QFile::exists(caminho("DADOS.TXT")));
}

TEST_F(ExportaFixture, EmptyGridOrCancelWritesNothing)
{
    // No file is queued, so the save dialog returns as cancelled and is the only recorded entry.
    grid.ExpTXT(); // cancelled dialog
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    ASSERT_EQ(rec->entries().size(), 1u);

    ds->emptyTable();
    rec->clear();
    rec->pushFile(caminho("x"));
    // With an empty table, none of the five exports shows even the save dialog. The queued file
    // name is never consumed and the directory stays empty.
    for (auto exp : {&TXRDBGrid::ExpTXT, &TXRDBGrid::ExpXML, &TXRDBGrid::ExpHTML, &TXRDBGrid::ExpDOC,
                     &TXRDBGrid::ExpXLS})
        (grid.*exp)();
    EXPECT_TRUE(rec->entries().empty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(ExportaFixture, XmlExactAndBadLabelGivesNoFile)
{
    // The XML export uses ".xml" and UTF-8 with two-space indentation. The five markup characters
    // become entities and a CR becomes &#13; while the LF stays literal. A null field gives an
    // empty element.
    rec->pushFile(caminho("d"));
    grid.ExpXML();
    const QByteArray esperado = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<DataSet>\n"
                                "  <row>\n"
                                "    <NOME>Concei\xc3\xa7\xc3\xa3o</NOME>\n"
                                "    <OBS>Ele disse &quot;oi&quot;</OBS>\n"
                                "    <HTML>&lt;b&gt;negrito&lt;/b&gt;</HTML>\n"
                                "    <MEMO>linha 1&#13;\nlinha 2</MEMO>\n"
                                "    <DATA>10/03/2025</DATA>\n"
                                "    <VALOR>1,234567</VALOR>\n"
                                "    <CODIGO>00123</CODIGO>\n"
                                "    <NULO></NULO>\n"
                                "  </row>\n"
                                "  <row>\n"
                                "    <NOME>Ana</NOME>\n"
                                "    <OBS>a;b</OBS>\n"
                                "    <HTML>x &amp; y</HTML>\n"
                                "    <MEMO></MEMO>\n"
                                "    <DATA>01/01/1800</DATA>\n"
                                "    <VALOR>2</VALOR>\n"
                                "    <CODIGO>9</CODIGO>\n"
                                "    <NULO>5</NULO>\n"
                                "  </row>\n"
                                "</DataSet>\n";
    EXPECT_EQ(le(caminho("d.xml")), esperado) << le(caminho("d.xml")).toStdString();

    // Element names come from the display labels. A label with a space and a dot is not a valid
    // XML name, so the export must stop before creating any file.
    ds->field(5)->displayLabel = QString::fromUtf8("Qtd. Peças");
    rec->clear();
    rec->pushFile(caminho("e"));
    grid.ExpXML();
    EXPECT_FALSE(QFile::exists(caminho("e.xml")));
    EXPECT_FALSE(QFile::exists(caminho("e")));
    ASSERT_EQ(rec->entries().size(), 2u);
    EXPECT_EQ(rec->entries()[1].icon, MsgIcon::Error);
    // The error message quotes the offending label. After the failure, the controls are enabled
    // again and the cursor is still on record 2.
    EXPECT_TRUE(rec->entries()[1].text.contains(QString::fromUtf8("\"Qtd. Peças\""))) << rec->entries()[1].text.toStdString();
    EXPECT_FALSE(ds->controlsDisabled());
    EXPECT_EQ(ds->recNo(), 2);
}

TEST_F(ExportaFixture, HtmlEscapedWithBom)
{
    rec->pushFile(caminho("p"));
    grid.ExpHTML();
    // The HTML export (".htm") starts with a UTF-8 byte order mark and uses CR LF line ends. Each
    // memo line break becomes <br>, and values are escaped as in the XML export.
    const QByteArray esperado =
        "\xEF\xBB\xBF<table border=\"1\">\r\n"
        "<tr><th>NOME</th><th>OBS</th><th>HTML</th><th>MEMO</th><th>DATA</th><th>VALOR</th><th>CODIGO</th>"
        "<th>NULO</th></tr>\r\n"
        "<tr><td>Concei\xc3\xa7\xc3\xa3o</td><td>Ele disse &quot;oi&quot;</td><td>&lt;b&gt;negrito&lt;/b&gt;</td>"
        "<td>linha 1<br>linha 2</td><td>10/03/2025</td><td>1,234567</td><td>00123</td><td></td></tr>\r\n"
        "<tr><td>Ana</td><td>a;b</td><td>x &amp; y</td><td></td><td>01/01/1800</td><td>2</td><td>9</td>"
        "<td>5</td></tr>\r\n"
        "</table>\r\n";
    EXPECT_EQ(le(caminho("p.htm")), esperado);
}

TEST_F(ExportaFixture, RtfTableAndColumnLimit)
{
    rec->pushFile(caminho("w"));
    grid.ExpDOC();
    const QByteArray rtf = le(caminho("w.doc"));
    ASSERT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    EXPECT_TRUE(rtf.endsWith("}\n"));
    // One \row for the header and one per record, so 3 rows. Each row has eight cells: 3 × 8 = 24
    // cells.
    EXPECT_EQ(rtf.count("\\row"), 3);
    EXPECT_EQ(rtf.count("\\cell\n"), 24);
    EXPECT_TRUE(rtf.contains("Concei\\u231?\\u227?o\\cell"));
    EXPECT_TRUE(rtf.contains("linha 1\\line linha 2\\cell"));
    EXPECT_EQ(rtf.count('{'), rtf.count('}'));

    // braces and backslashes in values stay text
    ds->setRecNo(2);
    // The value written to the first field uses RTF's own special characters. ExportaRTF is called
    // directly, so no dialog is involved.
    ds->edit();
    ds->field(0)->setAsString("{a}\\b");
    ds->post();
    EXPECT_TRUE(ExportaRTF(*ds).contains("\\{a\\}\\\\b\\cell"));

    // A 63-column grid exports a header and one record: 2 × 63 = 126 cells. At 64 columns the
    // limit message appears instead.
    for (int n : {63, 64}) {
        DataSet largo;
        std::vector<FieldDef> defs;
        Row r;
        for (int i = 0; i < n; ++i) {
            defs.push_back({QString("C%1").arg(i), FieldType::Integer});
            r.push_back(i);
        }
        largo.setFieldDefs(defs);
        largo.setRows({r});
        largo.open();
        grid.SetDataSet(&largo);
        rec->clear();
        rec->pushFile(caminho(QString("l%1").arg(n)));
        grid.ExpDOC();
        if (n == 63) {
            EXPECT_EQ(le(caminho("l63.doc")).count("\\cell\n"), 126);
        } else {
            EXPECT_FALSE(QFile::exists(caminho("l64.doc")));
            // The single entry is the limit message, so the column count is checked before the
            // save dialog opens. The message uses CR as its line break.
            ASSERT_EQ(rec->entries().size(), 1u);
            EXPECT_EQ(rec->entries()[0].text,
                      QString::fromUtf8("A grade possui 64 colunas.\rÉ possível exportar no máximo 63 colunas para o Word."));
            EXPECT_EQ(rec->entries()[0].icon, MsgIcon::Information);
        }
        grid.SetDataSet(ds.get());
    }
}

TEST_F(ExportaFixture, SpreadsheetReadBack)
{
    // After hiding OBS and moving CODIGO to the front, the visible columns run A CODIGO, B NOME, C
    // HTML, D MEMO, E DATA, F VALOR, G NULO.
    grid.Column(1)->Visible = false; // OBS left out
    grid.Column(0)->Title = QString::fromUtf8("Nome do cliente");
    grid.MoveColumn(6, 0);           // CODIGO first
    const QString nome = caminho("rel[1]:x");
    rec->pushFile(nome);
    grid.ExpXLS();
    const QString arquivo = nome + ".xlsx";
    ASSERT_TRUE(QFile::exists(arquivo)) << rec->texts().join("|").toStdString();
    // No leftover ".part" file may remain next to the finished workbook.
    EXPECT_FALSE(QFile::exists(arquivo + ".part"));

    // Prints the first sheet's name, then one line per valued cell: reference, number format and
    // value. A style index is resolved to its numFmt code, and id 49 is shown as "@". Shared
    // strings are printed as stored, so "&" stays "&amp;".
    const char *script = R"PY(
import sys, zipfile, re
z = zipfile.ZipFile(sys.argv[1])
wb = z.read('xl/workbook.xml').decode()
sheet = z.read('xl/worksheets/sheet1.xml').decode()
styles = z.read('xl/styles.xml').decode()
ss = re.findall(r'<t[^>]*>([^<]*)</t>', z.read('xl/sharedStrings.xml').decode())
print(re.search(r'<sheet name="([^"]*)"', wb).group(1))
fmts = dict(re.findall(r'<numFmt numFmtId="(\d+)" formatCode="([^"]*)"', styles))
xfs = re.findall(r'<xf [^>]*numFmtId="(\d+)"', styles.split('<cellXfs')[1])
for ref, attrs, v in re.findall(r'<c r="([A-Z]+\d+)"([^>]*)><v>([^<]*)</v>', sheet):
    s = re.search(r's="(\d+)"', attrs)
    fid = xfs[int(s.group(1))] if s else '0'
    fmt = fmts.get(fid, {'49': '@'}.get(fid, fid))
    val = ss[int(v)] if 't="s"' in attrs else v
    print(ref, fmt, val)
)PY";
    QProcess py;
    py.start("/usr/bin/python3", {"-c", script, arquivo});
    ASSERT_TRUE(py.waitForFinished(20000));
    const QStringList linhas = QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    ASSERT_FALSE(linhas.isEmpty());
    // The sheet name comes from NomePlanilha applied to "rel[1]:x", which gives "rel1x".
    EXPECT_EQ(linhas[0], QString("rel1x"));
    const QString saida = linhas.mid(1).join('|');
    // Text fields use the "@" format, so "00123" keeps its zeros. The 2025 date is a number
    // formatted dd/mm/yyyy, while the 1800 date is stored as plain text. VALOR is written as
    // 1.23457.
    for (const char *c : {"A1 0 CODIGO", "B1 0 Nome do cliente", "G1 0 NULO", "A2 @ 00123", "E2 dd/mm/yyyy 45726",
                          "F2 0 1.23457", "E3 0 01/01/1800", "F3 0 2", "G3 0 5", "C3 @ x &amp; y"})
        EXPECT_TRUE(linhas.contains(QString::fromUtf8(c))) << c << " in " << saida.toStdString();
    EXPECT_FALSE(saida.contains("OBS")) << saida.toStdString();
    EXPECT_FALSE(saida.contains("G2")) << "a null number writes no cell";
}

// Opened on first use: without its library an export says why and leaves
// nothing, and the rest of the program runs on.
TEST(GridExportaSemBiblioteca, ASpreadsheetWithoutItsLibraryNamesIt)
{
    // In the child process started without the library, the export must throw ErroExportacao and
    // print its message. The directory must stay empty.
    if (NoProcessoSemBiblioteca()) {
        std::unique_ptr<DataSet> ds = fixture();
        QTemporaryDir dir;
        const QString arquivo = dir.filePath(QStringLiteral("sem.xlsx"));
        try {
            ExportaXLSX(*ds, {{QStringLiteral("NOME"), QStringLiteral("Nome")}}, arquivo, QStringLiteral("sem"));
            ADD_FAILURE() << "the export went through";
        } catch (const ErroExportacao &e) {
            std::printf("MENSAGEM %s\n", qPrintable(e.mensagem()));
        }
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
        return;
    }
    // The parent reruns this same test in a process without the library and expects exit code 0.
    // The exception's message must appear in that process's output.
    const SaidaSemBiblioteca r
        = RodaSemBiblioteca(QStringLiteral("libxlsxwriter.so.4"), QStringLiteral("GridExportaSemBiblioteca.*"));
    EXPECT_EQ(r.codigo, 0) << qPrintable(r.saida);
    EXPECT_TRUE(r.saida.contains(
        QStringLiteral("MENSAGEM Não foi possível criar a planilha: libxlsxwriter.so.4 não pôde ser carregada")))
        << qPrintable(r.saida);
}

TEST_F(ExportaFixture, SpreadsheetFailureLeavesNoFile)
{
    // The "falta" subdirectory does not exist, so the workbook cannot be written. The export must
    // report the error and leave nothing behind.
    rec->pushFile(caminho("falta/dados"));
    grid.ExpXLS();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    ASSERT_EQ(rec->entries().size(), 2u);
    EXPECT_TRUE(rec->entries()[1].text.startsWith(QString::fromUtf8("A exportação não pôde ser concluída.\r")));
    EXPECT_EQ(rec->entries()[1].icon, MsgIcon::Error);
    EXPECT_FALSE(ds->controlsDisabled());
}

namespace {

// Import target with an Integer, a String and a Memo field. The optional rows let a test start
// from a table that is not empty.
std::unique_ptr<DataSet> tabelaImport(const std::vector<Row> &rows = {})
{
    auto ds = std::make_unique<DataSet>();
    ds->setFieldDefs({{"CODIGO", FieldType::Integer}, {"NOME", FieldType::String, 30}, {"OBS", FieldType::Memo}});
    ds->setRows(rows);
    ds->open();
    return ds;
}

QString grava(const QTemporaryDir &dir, const QString &nome, const QByteArray &bytes)
{
    const QString p = dir.filePath(nome);
    QFile f(p);
    // The open result is not checked, so a write failure shows up later as a failed import.
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return p;
}

} // namespace

TEST(GridImporta, TwoFieldsAndLineBreakMarker)
{
    ScopedDialogRecorder rec;
    QTemporaryDir dir;
    auto ds = tabelaImport();
    TXRDBGrid grid;
    grid.SetDataSet(ds.get());
    // The header names only CODIGO and NOME, so OBS stays null. The *13* marker is read back as CR
    // LF, and the trailing blank line adds no record.
    rec->pushFile(grava(dir, "a.txt", "CODIGO;NOME;\r\n7;Ana*13*Bia;\r\n\r\n"));
    grid.ImportarTXT();
    ASSERT_EQ(ds->recordCount(), 1);
    EXPECT_EQ(ds->valueAt(0, 0).toInt(), 7);
    EXPECT_EQ(ds->valueAt(0, 1).toString(), QString("Ana\r\nBia"));
    EXPECT_TRUE(ds->valueAt(0, 2).isNull());
    EXPECT_EQ(rec->entries().size(), 1u); // only the open dialog: an empty table asks nothing
    EXPECT_FALSE(ds->controlsDisabled());
}

TEST(GridImporta, EncodingByByteOrderMark)
{
    const QString nome = QString::fromUtf8("João ç");
    // A UTF-8 byte order mark selects UTF-8 and is dropped from the first line. Without a mark,
    // the bytes are decoded as CP1252. Both LF and CR LF end a line.
    EXPECT_EQ(LinhasDoArquivo("\xEF\xBB\xBFNOME;\r\n" + nome.toUtf8() + ";"), QStringList({"NOME;", nome + ";"}));
    EXPECT_EQ(LinhasDoArquivo("NOME;\n" + toCp1252(nome) + ";\r\n"), QStringList({"NOME;", nome + ";"}));
}

TEST(GridImporta, QuestionClearsWhenAnsweredYes)
{
    for (MsgResult resposta : {MsgResult::Yes, MsgResult::No}) {
        ScopedDialogRecorder rec;
        QTemporaryDir dir;
        auto ds = tabelaImport({{1, "velho", QVariant()}});
        TXRDBGrid grid;
        grid.SetDataSet(ds.get());
        rec->pushFile(grava(dir, "a.txt", "CODIGO;NOME;\r\n2;novo;\r\n"));
        // With a record already present, the importer asks whether to clear the table. Yes leaves
        // only the imported record, while No keeps the old one next to it.
        rec->pushAnswer(resposta);
        grid.ImportarTXT();
        ASSERT_EQ(rec->entries().size(), 2u);
        const DialogEntry q = rec->entries()[1];
        EXPECT_EQ(q.text, QString::fromUtf8("Deseja limpar os dados antes de prosseguir com a importação?"));
        EXPECT_EQ(q.title, QString::fromUtf8("Importação de dados"));
        EXPECT_EQ(q.buttons, MsgButtons::YesNo);
        // The default is the second button.
        EXPECT_EQ(q.defaultButton, 2);
        EXPECT_EQ(ds->recordCount(), resposta == MsgResult::Yes ? 1 : 2);
    }
}

TEST(GridImporta, BadLineStopsWithItsNumberAndKeepsEarlierLines)
{
    const struct {
        const char *arquivo;
        const char *motivo;
    } casos[] = {{"CODIGO;NOME;\r\n1;a;\r\n2;b;extra;\r\n3;c;\r\n", "3 valores"},
                 {"CODIGO;NOME;\r\n1;a;\r\nx;b;\r\n3;c;\r\n", "'x'"}};
    for (const auto &c : casos) {
        ScopedDialogRecorder rec;
        QTemporaryDir dir;
        auto ds = tabelaImport();
        TXRDBGrid grid;
        grid.SetDataSet(ds.get());
        rec->pushFile(grava(dir, "a.txt", c.arquivo));
        grid.ImportarTXT();
        EXPECT_EQ(ds->recordCount(), 1) << c.arquivo;
        EXPECT_EQ(ds->state(), DataSet::State::Browse);
        EXPECT_FALSE(ds->controlsDisabled());
        ASSERT_EQ(rec->entries().size(), 2u);
        const QString msg = rec->entries()[1].text;
        EXPECT_TRUE(msg.contains("linha 3")) << msg.toStdString();
        EXPECT_TRUE(msg.contains(c.motivo)) << msg.toStdString();
        EXPECT_EQ(rec->entries()[1].icon, MsgIcon::Error);
    }
}

TEST(GridImporta, TextExportReimports)
{
    auto origem = fixture();
    auto destino = fixture();
    destino->emptyTable();
    // Field 1 of record 2 held "a;b". It is replaced by "ab" before exporting, so the exported
    // line has the same number of values as the header.
    origem->setRecNo(2); // a ";" inside a value has no escape in this format
    origem->edit();
    origem->field(1)->setAsString("ab");
    origem->post();
    const QByteArray txt = ExportaTXT(*origem);
    // Exports to text and decodes the lines back. ImportaLinhas returns 2, the number of records
    // it added, and every value must match, nulls, the date and the decimal included.
    EXPECT_EQ(ImportaLinhas(*destino, LinhasDoArquivo(txt)), 2);
    ASSERT_EQ(destino->recordCount(), 2);
    for (int r = 0; r < 2; ++r)
        for (int f = 0; f < origem->fieldCount(); ++f)
            EXPECT_EQ(destino->valueAt(r, f), origem->valueAt(r, f)) << r << "," << f;
}
