/*
 * Tests for printing the grid. MontaPaginas turns a Documento into pages of drawing operations
 * (text, lines and images), measuring text through a supplied width function. The tests use a
 * fixed-width function, so every coordinate can be worked out by hand. The PDF tests drive the
 * grid's portrait and landscape exports end to end. A printer hook is installed for them, and the
 * files are inspected with the poppler tools.
 */
#include "components/XRDBGrid.h"
#include "components/XRDBGridImprime.h"
#include "data/XRTable.h"
#include "platform/DialogService.h"
#include "platform/ImprimePdf.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace impressaograde;

namespace {

// Every character 6 wide, "W" 12: widths anyone can work out by hand.
int larguraFixa(const QString &s)
{
    // Sums six per character and twelve per "W". For example, "Pág.: 1" is 7 × 6 = 42 and
    // "Clientes" is 48.
    int w = 0;
    for (QChar c : s)
        w += c == QLatin1Char('W') ? 12 : 6;
    return w;
}
// The same fixed widths, wrapped as a Medida, which ignores the font it is given.
const Medida kMedida = [](Fonte, const QString &s) { return larguraFixa(s); };

// Collects a page's text operations drawn in one font, in the order they were emitted.
std::vector<const Operacao *> textos(const Pagina &p, Fonte f)
{
    std::vector<const Operacao *> out;
    for (const Operacao &op : p.ops)
        if (op.tipo == Operacao::Tipo::Texto && op.fonte == f)
            out.push_back(&op);
    return out;
}

// Returns the first text operation whose text matches exactly, or null when there is none.
const Operacao *texto(const Pagina &p, const QString &t)
{
    for (const Operacao &op : p.ops)
        if (op.tipo == Operacao::Tipo::Texto && op.texto == t)
            return &op;
    return nullptr;
}

// Builds a portrait A4 document with font size 8. Its four columns include a hidden one of width
// -1, and each row fills that column with "nada" so the tests can check it is never printed.
Documento documento(int linhas)
{
    Documento d;
    const QSize s = TamanhoPagina(false);
    d.W = s.width();
    d.H = s.height();
    d.F = 8;
    d.titulo = "Clientes";
    d.data = "10/03/2025";
    d.rodape = "ORVAN ZID";
    d.colunas = {{"Código", 60}, {"Nome do cliente", 60}, {"Oculta", -1}, {"Cidade", 100}};
    for (int i = 1; i <= linhas; ++i)
        d.linhas.push_back({QString::number(i), QStringLiteral("Cliente %1").arg(i), "nada", "Lins"});
    return d;
}

// Gives an empty string when the program does not finish within 30 seconds, so the content checks
// fail instead of hanging.
QString executa(const QString &programa, const QStringList &args)
{
    QProcess p;
    p.start(programa, args);
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(GridImpressao, PageSizesOfA4At96Dpi)
{
    // At 96 dpi, 210 mm is about 793.7 px and 297 mm about 1122.5 px.
    EXPECT_EQ(TamanhoPagina(false), QSize(793, 1123)); // 210 x 297 mm
    EXPECT_EQ(TamanhoPagina(true), QSize(1123, 793));
}

TEST(GridImpressao, FittingCutsWithoutEllipsisAndStopsAtTheMargin)
{
    const struct {
        const char *texto;
        int largura, x;
        const char *esperado;
    } casos[] = {
        {"Cliente", 60, 25, "Cliente"},       // fits
        {"Nome do cliente", 60, 25, "Nome do cl"}, // 10 characters of 6
        {"WWWWW", 30, 25, "WW"},              // first character sets the cut, then one by one
        {"abc", -1, 25, ""},                  // a hidden column prints nothing
        {"abc", 100, 760, "a"},               // the right margin (W - 25 = 769) cuts too
        {"abc", 100, 800, ""},                // a column past the margin: nothing, no endless loop
        {"", 50, 25, ""},
    };
    // The page width passed here is 794, so the right margin is 769. At x 760 only 9 px remain,
    // which holds one six-wide character.
    for (const auto &c : casos)
        EXPECT_EQ(AjustaTexto(QString::fromUtf8(c.texto), c.largura, c.x, 794, larguraFixa), QString::fromUtf8(c.esperado))
            << c.texto << " " << c.largura << " " << c.x;
}

TEST(GridImpressao, RowsTitlesAndPagesOfThePortraitLayout)
{
    const Documento d = documento(100);
    const std::vector<Pagina> paginas = MontaPaginas(d, kMedida);
    // Rows start at y 86, 11 apart: the 90th is at 86 + 89 × 11 = 1065, and the 91st would be at
    // 1076, past 1075. So 100 rows give 90 on the first page and 10 on the second.
    ASSERT_EQ(paginas.size(), 2u);

    // rows from y 86 every 11; a new page once y reaches H - 48 = 1075
    const auto celulas = textos(paginas[0], Fonte::Celula);
    ASSERT_EQ(celulas.size(), 90u * 3); // the hidden column prints nothing
    EXPECT_EQ(celulas[0]->p1, QPoint(25, 86));
    EXPECT_EQ(celulas[3]->p1, QPoint(25, 97));
    EXPECT_EQ(celulas.back()->p1.y(), 86 + 89 * 11);
    EXPECT_EQ(textos(paginas[1], Fonte::Celula).size(), 10u * 3);
    EXPECT_EQ(textos(paginas[1], Fonte::Celula)[0]->texto, "91");
    EXPECT_EQ(textos(paginas[1], Fonte::Celula)[0]->p1, QPoint(25, 86));

    // x: width + 2 per column; the hidden one (-1) moves the next by 1
    EXPECT_EQ(celulas[1]->p1.x(), 25 + 62);
    EXPECT_EQ(celulas[1]->texto, "Cliente 1");
    // The third printed cell starts at 150: 25, plus 60 + 2 for the first column, plus 60 + 2 for
    // the second, plus -1 + 2 for the hidden one.
    EXPECT_EQ(celulas[2]->p1.x(), 25 + 62 + 62 + 1);

    // titles at 75, cut without an ellipsis
    const auto titulos = textos(paginas[0], Fonte::Titulo);
    ASSERT_EQ(titulos.size(), 3u);
    EXPECT_EQ(titulos[0]->p1, QPoint(25, 75));
    EXPECT_EQ(titulos[1]->texto, "Nome do cl");
    EXPECT_EQ(titulos[2]->texto, "Cidade");

    // Each page repeats its header and footer. The page number is right-aligned at y 38, the date
    // at the top right, and the footer text at 1090. The title is centred at 47. The rule under
    // the rows runs from x 25 to 768 at y 1089.
    for (size_t i = 0; i < paginas.size(); ++i) {
        const QString pag = QStringLiteral("Pág.: %1").arg(i + 1);
        const Operacao *p = texto(paginas[i], pag);
        ASSERT_TRUE(p) << i;
        EXPECT_EQ(p->p1, QPoint(793 - larguraFixa(pag) - 25, 8 + 30));
        EXPECT_EQ(texto(paginas[i], "10/03/2025")->p1, QPoint(793 - 60 - 25, 25));
        EXPECT_EQ(texto(paginas[i], "ORVAN ZID")->p1, QPoint(793 - 54 - 25, 1123 - 8 - 25));
        // Title x: (793 - 50) / 2 - 48 / 2 = 371 - 24 = 347.
        EXPECT_EQ(texto(paginas[i], "Clientes")->p1, QPoint((793 - 50) / 2 - 48 / 2, 12 + 35));
        bool linha = false;
        for (const Operacao &op : paginas[i].ops)
            if (op.tipo == Operacao::Tipo::Linha)
                linha = op.p1 == QPoint(25, 1123 - 8 - 26) && op.p2 == QPoint(793 - 25, 1123 - 8 - 26);
        EXPECT_TRUE(linha) << i;
        EXPECT_FALSE(texto(paginas[i], "nada"));
    }

    // exactly a page of rows: no empty page after it
    EXPECT_EQ(MontaPaginas(documento(90), kMedida).size(), 1u);
    EXPECT_EQ(MontaPaginas(documento(91), kMedida).size(), 2u);
    EXPECT_EQ(MontaPaginas(documento(0), kMedida).size(), 1u);
}

TEST(GridImpressao, CompanyLogoAndAColumnPastTheMargin)
{
    Documento d = documento(3);
    d.temEmpresa = true;
    d.temLogo = true;
    d.empresa = "Loja";
    // Column start is 150 + 100 + 2 = 252. "Fora" then starts at 252 + 902 = 1154, well past the
    // margin, so neither its title nor its cells print.
    d.colunas.push_back({"Longe", 900}); // starts at 25 + 62 + 62 + 1 + 102 = 252, fits up to 768
    d.colunas.push_back({"Fora", 50});   // starts past the right margin
    for (auto &l : d.linhas)
        l << "x" << "y";
    const Pagina p = MontaPaginas(d, kMedida).front();
    // The company name is centred as the title is: (743 / 2) - 24 / 2 = 359, at the top margin.
    // The logo is drawn in the rectangle from (25, 25) to (115, 75).
    EXPECT_EQ(texto(p, "Loja")->p1, QPoint((793 - 50) / 2 - 12, 25));
    bool imagem = false;
    for (const Operacao &op : p.ops)
        imagem = imagem || (op.tipo == Operacao::Tipo::Imagem && op.retangulo == QRect(QPoint(25, 25), QPoint(115, 75)));
    EXPECT_TRUE(imagem);
    EXPECT_TRUE(texto(p, "Longe"));
    EXPECT_FALSE(texto(p, "Fora"));
    EXPECT_FALSE(texto(p, "y"));
    // Three rows × four printed columns: Código, Nome, Cidade and Longe.
    EXPECT_EQ(textos(p, Fonte::Celula).size(), 3u * 4);

    // landscape: the wider page, the same rule for the rows (H - 48 = 746)
    Documento l = documento(100);
    l.W = 1123;
    l.H = 793;
    const auto paginas = MontaPaginas(l, kMedida);
    ASSERT_EQ(paginas.size(), 2u);
    // With H 793, the 60th row is at 86 + 59 × 11 = 735, and the 61st would be at 746, so 100 rows
    // split into 60 and 40.
    EXPECT_EQ(textos(paginas[0], Fonte::Celula).size(), 60u * 3);
}

namespace {

struct PdfFixture : ::testing::Test {
    QTemporaryDir dir;
    ScopedDialogRecorder rec;
    QWidget janela;
    // The grid is created with the window as its Qt parent, so the window deletes it.
    TXRDBGrid *grid = new TXRDBGrid(&janela);
    DataSet ds;
    TXRTable empresa;
    QStringList impressos;
    // The fake printer returns this result. A test can change it before exporting to make printing
    // fail.
    impressao::Resultado resposta{true, {}};
    impressao::Impressora anterior;

    void SetUp() override
    {
        janela.setWindowTitle("Lista de Clientes");
        (new QVBoxLayout(&janela))->addWidget(grid);
        ds.setFieldDefs({{"CODIGO", FieldType::Integer}, {"NOME", FieldType::String, 30},
                         {"VALOR", FieldType::Float}, {"OBS", FieldType::String, 20}});
        std::vector<Row> linhas;
        for (int i = 1; i <= 100; ++i)
            linhas.push_back({i, QStringLiteral("Cliente %1").arg(i, 3, 10, QLatin1Char('0')), i * 1000.5, "oculta"});
        ds.setRows(linhas);
        ds.open();
        ds.field(2)->displayFormat = "#,##0.00";
        grid->SetDataSet(&ds);
        grid->setFont(QFont("DejaVu Sans", 8));
        grid->Column(0)->Title = "Código";
        grid->Column(1)->Title = "Nome do Cliente";
        grid->Column(2)->Title = "Valor";
        grid->Column(3)->Visible = false;
        for (int i = 0; i < 3; ++i)
            grid->Column(i)->Width = 120;
        grid->LayoutChanged();
        janela.resize(600, 400);
        janela.show();

        QImage logo(40, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        QByteArray png;
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        logo.save(&b, "PNG");
        empresa.setFieldDefs({{"EMP_NOME", FieldType::String, 40}, {"EMP_LOGO", FieldType::Blob}});
        empresa.setRows({{"Comercial Exemplo Ltda", png}});
        empresa.DataSet::open();

        // Every file sent to print is recorded. The previous printer is kept so that TearDown can
        // put it back.
        anterior = impressao::InstalaImpressora([this](const QString &arquivo) {
            impressos << arquivo;
            return resposta;
        });
        // Moves to record 37 so that the tests can check the export returns to it.
        ds.setRecNo(37);
    }
    void TearDown() override { impressao::InstalaImpressora(anterior); }

    // Success is detected by the exact success message among the recorded dialog texts.
    bool sucesso() const { return rec->texts().contains("PDF gerado com sucesso."); }
};

} // namespace

TEST_F(PdfFixture, HundredRecordsWithCompanyAndLogo)
{
    grid->Empresa = &empresa;
    rec->pushFile(dir.filePath("clientes"));
    grid->ExpPDFRetrato();

    const QString pdf = dir.filePath("clientes.pdf");
    ASSERT_TRUE(QFile::exists(pdf));
    // The PDF is printed once, by its final path.
    EXPECT_EQ(impressos, QStringList({pdf}));
    EXPECT_TRUE(sucesso());
    EXPECT_EQ(rec->entries().back().title, "ORVAN ERP");
    EXPECT_EQ(rec->entries().back().icon, MsgIcon::Information);
    EXPECT_EQ(ds.recNo(), 37);
    EXPECT_FALSE(ds.controlsDisabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    const QString info = executa("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    // Portrait A4 is about 595 × 842 points.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+59[0-9](\\.\\d+)? x 84[0-9]"))) << info.toStdString();
    const QString texto = executa("pdftotext", {"-layout", pdf, "-"});
    // VALOR is formatted with "#,##0.00". Record 100 holds 100 × 1000.5 = 100050, which prints as
    // "100.050,00". The hidden OBS column's "oculta" must not appear.
    for (const char *esperado : {"Comercial Exemplo Ltda", "Lista de Clientes", "Código", "Nome do Cliente", "Valor",
                                 "Pág.: 1", "Pág.: 2", "ORVAN ZID", "Cliente 001", "Cliente 100", "100.050,00"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(esperado))) << esperado;
    EXPECT_FALSE(texto.contains("oculta"));
    EXPECT_FALSE(texto.contains("Pág.: 3"));
    // the record after the last one on page 1 opens page 2
    const qsizetype quebra = texto.indexOf(QChar('\f'));
    ASSERT_GT(quebra, 0);
    EXPECT_TRUE(texto.left(quebra).contains("Cliente 090"));
    EXPECT_FALSE(texto.left(quebra).contains("Cliente 091"));
    EXPECT_TRUE(executa("pdfimages", {"-list", pdf}).contains("image")) << "the logo";
}

TEST_F(PdfFixture, LandscapeWithoutCompany)
{
    rec->pushFile(dir.filePath("deitado.pdf"));
    grid->ExpPDFPaisagem();
    const QString pdf = dir.filePath("deitado.pdf");
    const QString info = executa("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+84[0-9](\\.\\d+)? x 59[0-9]"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    // Without a company table set, no company name is printed.
    EXPECT_FALSE(executa("pdftotext", {pdf, "-"}).contains("Comercial"));
    EXPECT_TRUE(sucesso());
}

TEST_F(PdfFixture, CancelFailingPrinterAndRenderError)
{
    // cancelled: nothing at all
    grid->ExpPDFRetrato();
    EXPECT_TRUE(impressos.isEmpty());
    EXPECT_EQ(rec->entries().size(), 1u);

    // the print command fails: its message with the file, no success
    resposta = {false, "Erro ao imprimir: sem impressora\nArquivo: " + dir.filePath("a.pdf")};
    rec->clear();
    rec->pushFile(dir.filePath("a.pdf"));
    // The PDF is written and printed once, but the printer's failure message replaces the success
    // message, and the file path is part of it.
    grid->ExpPDFRetrato();
    EXPECT_EQ(impressos.size(), 1);
    EXPECT_FALSE(sucesso());
    ASSERT_FALSE(rec->entries().empty());
    EXPECT_EQ(rec->entries().back().icon, MsgIcon::Error);
    EXPECT_TRUE(rec->entries().back().text.contains("sem impressora"));
    EXPECT_TRUE(rec->entries().back().text.contains(dir.filePath("a.pdf")));

    // the file cannot be written: an error, controls and position back, nothing printed
    rec->clear();
    // The directory does not exist. Writing fails before printing, the print count stays at one,
    // and the cursor, controls and override cursor are all restored.
    rec->pushFile(dir.filePath("nao/existe/b.pdf"));
    grid->ExpPDFRetrato();
    EXPECT_EQ(impressos.size(), 1);
    EXPECT_FALSE(sucesso());
    ASSERT_EQ(rec->entries().size(), 2u);
    EXPECT_EQ(rec->entries().back().icon, MsgIcon::Error);
    EXPECT_TRUE(rec->entries().back().text.contains("b.pdf"));
    EXPECT_FALSE(ds.controlsDisabled());
    EXPECT_EQ(ds.recNo(), 37);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ".pdf" is added to a name typed without one; the dialog asked about the
// name typed, so replacing an existing "name.pdf" is asked here.
TEST_F(PdfFixture, ANameWithoutExtensionGetsPdfAndReplacingAFileIsAsked)
{
    // The existing file is made first, so the export must ask before replacing it.
    const QString pdf = dir.filePath("lista.pdf");
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("antigo");
    }
    rec->pushFile(dir.filePath("lista"));
    // Answering No keeps the old content and prints nothing.
    rec->pushAnswer(MsgResult::No);
    grid->ExpPDFRetrato();
    ASSERT_EQ(rec->entries().size(), 2u);
    EXPECT_EQ(rec->entries()[1].kind, "box");
    EXPECT_EQ(rec->entries()[1].text, "O arquivo " + pdf + " já existe.\nDeseja substituí-lo?");
    EXPECT_EQ(rec->entries()[1].buttons, MsgButtons::YesNo);
    EXPECT_TRUE(impressos.isEmpty());
    QFile antigo(pdf);
    ASSERT_TRUE(antigo.open(QIODevice::ReadOnly));
    EXPECT_EQ(antigo.readAll(), "antigo");
    antigo.close();

    rec->clear();
    // Answering Yes replaces the file, prints it once and reports success.
    rec->pushFile(dir.filePath("lista"));
    rec->pushAnswer(MsgResult::Yes);
    grid->ExpPDFRetrato();
    EXPECT_EQ(impressos, QStringList({pdf}));
    EXPECT_TRUE(sucesso());
    EXPECT_TRUE(executa("pdfinfo", {pdf}).contains("Pages:"));
}
