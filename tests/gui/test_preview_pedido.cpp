/*
 * Builds order printouts with MontaRelatorioPedido from fixture data and checks the report preview
 * around them. The tests cover saving to the report format and to PDF, loading a saved report into
 * another preview, and asking before a file is overwritten. They also cover refusing damaged
 * files, finding and marking text, and the outline of pages and products. pedido builds an
 * unprepared report, and pedidoDeDuasPaginas adds products until the order fills two pages. Before
 * each action is triggered, the dialog recorder is given the file name or answer that action's
 * dialog will return, and PDF pages, texts and pixels are compared through poppler helpers.
 */
#include "ImpressaoPedidoFixture.h"
#include "pdf_poppler.h"

#include "components/RelatorioBandas.h"
#include "components/RelatorioPrevia.h"
#include "platform/DataSet.h"
#include "platform/DialogService.h"
#include "windows/pedido/untImpressaoPedido.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using bandas::Documento;
using bandas::Relatorio;
using bandas::VisualizadorRelatorio;

// An open order (so every page carries the mark) with a logo, of `produtos`
// products of two sizes each.
std::unique_ptr<Relatorio> pedido(int produtos)
{
    // Fills rel with produtos product rows from the fixture.
    DataSet rel;
    impressao_fixture::RelProdutos(produtos, rel);
    // A solid-colour image, stored as PNG in EMP_LOGO, so that the logo can be found again in the
    // PDF.
    QImage logo(90, 45, QImage::Format_RGB32);
    logo.fill(QColor(30, 90, 160));
    impressao_pedido::DadosImpressao d = impressao_fixture::DadosPedido();
    d.empresa.insert("EMP_LOGO", impressao_fixture::Png(logo));
    d.pedido.insert("PED_OBSE", "Entregar pela manha");
    d.representante.insert("NMREPRESENTANTE", "Ana Souza");
    // A fixed timestamp keeps the printed text the same from run to run, which lets the page texts
    // be compared.
    return MontaRelatorioPedido(d, rel, false, QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
}

// The longest order that still fits on two pages: products on both.
std::unique_ptr<Relatorio> pedidoDeDuasPaginas()
{
    std::unique_ptr<Relatorio> maior;
    // Prepares reports with 5 to 79 products and keeps the last one of exactly two pages, stopping
    // at the first one longer than that. If n = 30 gives 2 pages and n = 31 gives 3, the result is
    // the n = 30 report. The result is null if no count gives two pages, which the callers assert
    // against.
    for (int n = 5; n < 80; ++n) {
        auto r = pedido(n);
        const int paginas = r->Prepara();
        if (paginas > 2)
            break;
        if (paginas == 2)
            maior = std::move(r);
    }
    return maior;
}

struct PreviewFixture : ::testing::Test {
    QTemporaryDir dir;
    ScopedDialogRecorder rec;

    static void aciona(VisualizadorRelatorio &v, const char *acao)
    {
        auto *a = v.findChild<QAction *>(QLatin1String(acao));
        ASSERT_NE(a, nullptr) << acao;
        a->trigger();
    }
    // Extracts the text of each PDF page, numbering pages from 1.
    static QStringList paginasDe(const QString &pdf)
    {
        QStringList out;
        for (int p = 1, n = poppler::paginas(pdf); p <= n; ++p)
            out << poppler::texto(pdf, p);
        return out;
    }
};

} // namespace

// A save under a name without extension writes a .zrel report, while a name ending in .pdf writes
// a PDF. A one-page preview that loads the report replaces what it showed with two pages, the same
// title and one stored image. Its PDF must match the original page by page in text, in grey pixels
// and in images.
TEST_F(PreviewFixture, ASavedOrderLoadsBackWithTheSamePagesAndTexts)
{
    auto r = pedidoDeDuasPaginas();
    ASSERT_NE(r, nullptr);
    VisualizadorRelatorio previa(r->Preparado());
    previa.show();
    QCoreApplication::processEvents();

    // saved under a name without extension: the report file gets ".zrel"
    rec->pushFile(dir.filePath("pedido"));
    aciona(previa, "actSalvar");
    ASSERT_TRUE(QFile::exists(dir.filePath("pedido.zrel")));
    rec->pushFile(dir.filePath("original"));
    aciona(previa, "actPdf");
    const QString original = dir.filePath("original.pdf");
    ASSERT_TRUE(QFile::exists(original));
    // the PDF through Save as well
    rec->pushFile(dir.filePath("salvo.pdf"));
    aciona(previa, "actSalvar");
    ASSERT_TRUE(QFile::exists(dir.filePath("salvo.pdf")));
    EXPECT_TRUE(rec->texts().filter("Não foi possível").isEmpty()) << rec->texts().join('|').toStdString();

    // another preview opens the file in place of what it showed
    auto outro = pedido(1);
    VisualizadorRelatorio outra(outro->Preparado());
    outra.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(outra.DocumentoAtual().Paginas(), 1);
    rec->pushFile(dir.filePath("pedido.zrel"));
    aciona(outra, "actCarregar");
    ASSERT_EQ(outra.DocumentoAtual().Paginas(), 2);
    EXPECT_EQ(outra.Previa()->pageCount(), 2);
    EXPECT_EQ(outra.windowTitle(), "Emissão de Pedido");
    EXPECT_EQ(outra.DocumentoAtual().figuras.size(), 1u) << "the logo once, shared by both pages";
    rec->pushFile(dir.filePath("carregado.pdf"));
    aciona(outra, "actPdf");
    const QString carregado = dir.filePath("carregado.pdf");

    ASSERT_EQ(poppler::paginas(original), 2);
    EXPECT_EQ(poppler::paginas(carregado), 2);
    const QStringList antes = paginasDe(original), depois = paginasDe(carregado);
    ASSERT_EQ(antes.size(), 2);
    EXPECT_TRUE(antes[0].contains("Malharia Aurora") && antes[0].contains("Pág.: 1/2")) << antes[0].toStdString();
    EXPECT_TRUE(antes[1].contains("Pág.: 2/2")) << antes[1].toStdString();
    EXPECT_EQ(antes, depois);
    EXPECT_EQ(paginasDe(dir.filePath("salvo.pdf")), antes);
    // the mark across the page and the logo come back too
    for (int p = 1; p <= 2; ++p)
        EXPECT_EQ(poppler::pixelsCinza(original, p, 195, 215), poppler::pixelsCinza(carregado, p, 195, 215)) << p;
    // More than 6000 grey pixels on page 2 shows that the mark is actually drawn there, and not
    // merely equal between two empty pages.
    EXPECT_GT(poppler::pixelsCinza(carregado, 2, 195, 215), 6000);
    EXPECT_EQ(poppler::imagens(carregado), poppler::imagens(original));
    EXPECT_TRUE(rec->texts().filter("Não foi possível").isEmpty()) << rec->texts().join('|').toStdString();
}

// velho.zrel already exists, so saving as "velho" asks before replacing it; answering No is queued
// first. Loading that non-report file records one refusal and keeps the current report. A report
// saved over it and then cut to half its size is refused by Carrega, with an error text.
TEST_F(PreviewFixture, ReplacingASavedReportIsAskedAndADamagedFileIsRefused)
{
    auto r = pedido(2);
    VisualizadorRelatorio previa(r->Preparado());
    const QString arquivo = dir.filePath("velho.zrel");
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("nao sou um relatorio");
    }
    rec->pushFile(dir.filePath("velho"));
    rec->pushAnswer(MsgResult::No);
    aciona(previa, "actSalvar");
    // The second recorded entry is the overwrite question, which names the full path.
    ASSERT_EQ(rec->entries().size(), 2u);
    EXPECT_EQ(rec->entries()[1].text, "O arquivo " + arquivo + " já existe.\nDeseja substituí-lo?");

    // the file is not a report: a message, and the preview keeps its report
    rec->clear();
    rec->pushFile(arquivo);
    aciona(previa, "actCarregar");
    EXPECT_EQ(rec->texts().filter("não é um relatório gravado").size(), 1) << rec->texts().join('|').toStdString();
    // Compared by address with the prepared document, so the preview still shows its original
    // report.
    EXPECT_EQ(&previa.DocumentoAtual(), r->Preparado().get());

    // a cut-off report file is refused as well
    rec->clear();
    rec->pushFile(dir.filePath("velho"));
    rec->pushAnswer(MsgResult::Yes);
    aciona(previa, "actSalvar");
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray inteiro = f.readAll();
    f.close();
    // Over 100 bytes, so cutting the file in half leaves a real but partial file.
    ASSERT_GT(inteiro.size(), 100);
    ASSERT_NE(Documento::Carrega(arquivo), nullptr);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(inteiro.left(inteiro.size() / 2));
    f.close();
    QString erro;
    EXPECT_EQ(Documento::Carrega(arquivo, &erro), nullptr);
    EXPECT_TRUE(erro.contains("não é um relatório gravado")) << erro.toStdString();
}

// Find moves to page 2, where the order total is, and marks the words it found. The tests then
// check several matches with wrap-around in both directions and a search with no match, which
// leaves the page unchanged and clears the mark.
TEST_F(PreviewFixture, FindShowsThePageOfTheTextAndMarksIt)
{
    auto r = pedidoDeDuasPaginas();
    ASSERT_NE(r, nullptr);
    VisualizadorRelatorio previa(r->Preparado());
    previa.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(previa.PaginaAtual(), 1);
    auto *edit = previa.findChild<QLineEdit *>("edtLocalizar");
    auto *proximo = previa.findChild<QPushButton *>("btnProximo");
    auto *anterior = previa.findChild<QPushButton *>("btnAnterior");
    auto *aviso = previa.findChild<QLabel *>("lblLocalizar");
    ASSERT_TRUE(edit && proximo && anterior && aviso);
    aciona(previa, "actLocalizar");
    EXPECT_TRUE(edit->isVisible());

    edit->setText("Total Liquido do Pedido:");
    proximo->click();
    EXPECT_EQ(previa.PaginaAtual(), 2);
    ASSERT_NE(previa.Marcado(), nullptr);
    // pagina counts from zero, so 1 is the second page.
    EXPECT_EQ(previa.Marcado()->pagina, 1);
    EXPECT_EQ(aviso->text(), "1 de 1");

    // the mark is painted over the found words, only in the preview
    const Documento &doc = previa.DocumentoAtual();
    const QRectF mm = previa.Marcado()->mm;
    // At 100 dpi, one millimetre is 100 / 25.4 ≈ 3.94 pixels.
    const double dpi = 100, px = dpi / 25.4;
    auto pagina = [&](const bandas::Achado *marca) {
        QImage img(qRound(doc.FolhaMm().width() * px), qRound(doc.FolhaMm().height() * px), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        doc.PintaPagina(p, 1, dpi, marca);
        return img;
    };
    auto amarelos = [&](const QImage &img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Counts pixels that are strong in red and green but weak in blue, which is how
                // the mark's yellow is told apart from black text and white paper.
                n += c.red() > 200 && c.green() > 200 && c.blue() < 150;
            }
        return n;
    };
    const int marcados = amarelos(pagina(previa.Marcado()));
    EXPECT_EQ(amarelos(pagina(nullptr)), 0);
    // most of the found words' box is yellow: the mark covers them, not the page
    EXPECT_GT(marcados, int(mm.width() * px * mm.height() * px * 0.4));
    EXPECT_LT(marcados, int(mm.width() * px * mm.height() * px * 1.2) + 20);
    EXPECT_GT(mm.width(), 30);
    EXPECT_LT(mm.width(), 80);

    // several places: next and previous go round them
    edit->setText("total do produto:");
    anterior->click(); // backwards from the start: the last one, on page 2
    EXPECT_EQ(previa.PaginaAtual(), 2);
    // Procura gives every match, with the search ignoring letter case. More than two matches keeps
    // the first and last places apart from each other.
    const int n = int(doc.Procura("Total do Produto:").size());
    ASSERT_GT(n, 2);
    EXPECT_EQ(aviso->text(), QString("%1 de %1").arg(n));
    proximo->click();
    EXPECT_EQ(previa.PaginaAtual(), 1);
    EXPECT_EQ(aviso->text(), QString("1 de %1").arg(n));

    // not found: said in the bar, the page stays and nothing is marked
    edit->setText("Nada disso");
    proximo->click();
    EXPECT_EQ(aviso->text(), "Texto não encontrado.");
    EXPECT_EQ(previa.Marcado(), nullptr);
    EXPECT_EQ(previa.PaginaAtual(), 1);
}

// The outline has one entry per page and, under each page, the products whose group starts on it,
// named R000 upward. With 12 products under page 1 and 9 under page 2, the last one is R020.
// Choosing any entry shows its page, and actIndice hides the panel.
TEST_F(PreviewFixture, TheOutlineListsPagesAndProductsAndJumpsToThem)
{
    auto r = pedidoDeDuasPaginas();
    ASSERT_NE(r, nullptr);
    VisualizadorRelatorio previa(r->Preparado());
    previa.show();
    QCoreApplication::processEvents();
    QTreeWidget *arvore = previa.Indice();
    ASSERT_TRUE(arvore->isVisible());
    ASSERT_EQ(arvore->topLevelItemCount(), 2);
    EXPECT_EQ(arvore->topLevelItem(0)->text(0), "Página 1");
    QTreeWidgetItem *segunda = arvore->topLevelItem(1);
    EXPECT_EQ(segunda->text(0), "Página 2");

    arvore->setCurrentItem(segunda);
    EXPECT_EQ(previa.PaginaAtual(), 2);
    arvore->setCurrentItem(arvore->topLevelItem(0));
    EXPECT_EQ(previa.PaginaAtual(), 1);

    // the products under the page their group starts on
    const int produtosP1 = arvore->topLevelItem(0)->childCount(), produtosP2 = segunda->childCount();
    EXPECT_GT(produtosP1, 0);
    ASSERT_GT(produtosP2, 0);
    EXPECT_EQ(arvore->topLevelItem(0)->child(0)->text(0), "R000");
    QTreeWidgetItem *ultimo = segunda->child(produtosP2 - 1);
    // Products are numbered across both pages, so the last one's number is the total count minus
    // one, padded to three digits.
    EXPECT_EQ(ultimo->text(0), QString("R%1").arg(produtosP1 + produtosP2 - 1, 3, 10, QChar('0')));
    arvore->setCurrentItem(ultimo);
    EXPECT_EQ(previa.PaginaAtual(), 2);

    // the outline panel comes and goes with its button
    auto *indice = previa.findChild<QAction *>("actIndice");
    ASSERT_NE(indice, nullptr);
    indice->trigger();
    EXPECT_FALSE(arvore->isVisible());
}
