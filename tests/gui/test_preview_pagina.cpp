// The preview's page setup (paper, orientation, margins) carried into its
// PDF, and the page box that follows the page shown however it was reached.
#include "pdf_poppler.h"

#include "components/RelatorioBandas.h"
#include "components/RelatorioPrevia.h"
#include "platform/DialogService.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using bandas::ConfiguracaoPagina;
using bandas::Documento;
using bandas::VisualizadorRelatorio;

// Five A4 portrait pages, each with its "Pág.: n/5" at the top left and a
// line at the bottom right of the area inside the 5 mm margins.
std::shared_ptr<const Documento> cincoPaginas()
{
    auto doc = std::make_shared<Documento>();
    doc->titulo = QStringLiteral("Cinco");
    for (int i = 0; i < 5; ++i) {
        bandas::PaginaPronta pg;
        bandas::Primitiva t;
        // Sizes are in millimetres. The page number starts at the 5 mm corner, and the end line
        // ends at x 145 + 60 = 205 = 210 − 5 and y 284 + 8 = 292 = 297 − 5, so it touches the
        // bottom-right margin of an A4 sheet.
        t.mm = QRectF(5, 5, 60, 8);
        t.texto = QStringLiteral("Pág.: %1/5").arg(i + 1);
        t.fonte = bandas::Fonte(10);
        pg.itens.push_back(t);
        bandas::Primitiva fim = t;
        fim.mm = QRectF(145, 284, 60, 8);
        fim.texto = QStringLiteral("Fim da página %1").arg(i + 1);
        fim.alinhamento = Qt::AlignRight | Qt::AlignVCenter;
        pg.itens.push_back(fim);
        doc->paginas.push_back(pg);
        // One outline entry per page, pointing at page i counted from zero.
        doc->indice.push_back({QStringLiteral("Página %1").arg(i + 1), i, 0});
    }
    return doc;
}

struct PaginaFixture : ::testing::Test {
    QTemporaryDir dir;
    ScopedDialogRecorder rec;
    // Saves the static Exibe hook so that tests can replace it; the destructor puts it back, so
    // later tests are not left with a test's lambda.
    std::function<bool(ConfiguracaoPagina &)> exibeAntes = ConfiguracaoPagina::Exibe;

    ~PaginaFixture() override { ConfiguracaoPagina::Exibe = exibeAntes; }

    // Finds the action by its object name. The ASSERT only returns from this helper, so the
    // calling test goes on after a missing action is reported.
    static void aciona(VisualizadorRelatorio &v, const char *acao)
    {
        auto *a = v.findChild<QAction *>(QLatin1String(acao));
        ASSERT_NE(a, nullptr) << acao;
        a->trigger();
    }
    // The dialog's own page box, its "/ n" label and its arrows.
    static QString caixa(VisualizadorRelatorio &v)
    {
        // Returns text such as "3 / 5": the page edit is the line edit with an integer validator,
        // and the total is the label starting with '/'. A missing edit shows as "?".
        auto *barra = v.findChild<QToolBar *>();
        QLineEdit *edit = nullptr;
        for (QLineEdit *e : barra->findChildren<QLineEdit *>())
            if (qobject_cast<const QIntValidator *>(e->validator())) // not the zoom's
                edit = e;
        QString total;
        for (QLabel *l : barra->findChildren<QLabel *>())
            if (l->text().startsWith(QLatin1Char('/')))
                total = l->text().simplified();
        return (edit ? edit->text() : QStringLiteral("?")) + QLatin1Char(' ') + total;
    }
    static QAction *seta(VisualizadorRelatorio &v, const char *texto)
    {
        // Compares each action with the text translated in the QPrintPreviewDialog context, so the
        // lookup works under any loaded translation.
        for (QAction *a : v.findChild<QToolBar *>()->actions())
            if (a->text() == QCoreApplication::translate("QPrintPreviewDialog", texto))
                return a;
        return nullptr;
    }
    static QString setas(VisualizadorRelatorio &v)
    {
        QString s;
        for (const char *t : {"First page", "Previous page", "Next page", "Last page"}) {
            QAction *a = seta(v, t);
            // One character per arrow in the order first, previous, next, last: '+' enabled, '-'
            // disabled, '?' missing. Page 1 of 5 gives "--++".
            s += !a ? QLatin1Char('?') : a->isEnabled() ? QLatin1Char('+') : QLatin1Char('-');
        }
        return s;
    }
    // pdfinfo's "Page size" in whole points, as "w x h".
    static QString folha(const QString &pdf)
    {
        // Runs pdfinfo on the file; if no page size is found, the raw output is returned so the
        // failing EXPECT shows it. A4, which is about 595.28 x 841.89 pt, rounds to "595 x 842".
        const QString info = poppler::roda(QStringLiteral("pdfinfo"), {pdf});
        const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
        if (!m.hasMatch())
            return info;
        return QStringLiteral("%1 x %2").arg(qRound(m.captured(1).toDouble())).arg(qRound(m.captured(2).toDouble()));
    }
};

} // namespace

// Each pushFile queues the name the next save dialog returns; the name "antes" comes back as a
// file with .pdf added.
TEST_F(PaginaFixture, PageSetupSetsThePapersSizeOrientationAndMarginsOfThePdfAndThePrint)
{
    VisualizadorRelatorio previa(cincoPaginas());
    previa.show();
    QCoreApplication::processEvents();
    rec->pushFile(dir.filePath("antes"));
    aciona(previa, "actPdf");
    EXPECT_EQ(folha(dir.filePath("antes.pdf")), QStringLiteral("595 x 842")) << "A4 portrait";

    // the dialog opens on what the report has; A5 landscape with 20 mm margins
    QString papelAberto;
    // Records what the dialog opened with, then chooses A5 landscape with 20 mm on every side.
    // Returning true accepts the setup.
    ConfiguracaoPagina::Exibe = [&](ConfiguracaoPagina &d) {
        papelAberto = d.cbPapel->currentText() + (d.rbRetrato->isChecked() ? " retrato " : " paisagem ")
                      + QString::number(d.edtEsquerda->value());
        d.cbPapel->setCurrentText(QStringLiteral("A5"));
        d.rbPaisagem->setChecked(true);
        for (QDoubleSpinBox *m : {d.edtEsquerda, d.edtSuperior, d.edtDireita, d.edtInferior})
            m->setValue(20);
        return true;
    };
    aciona(previa, "actPagina");
    EXPECT_EQ(papelAberto, QStringLiteral("A4 retrato 5"));
    const Documento &doc = previa.DocumentoAtual();
    EXPECT_EQ(doc.Paginas(), 5);
    // A5 is 148 x 210 mm, so landscape gives a width of 210 and a height of 148.
    EXPECT_NEAR(doc.FolhaMm().width(), 210, 0.5);
    EXPECT_NEAR(doc.FolhaMm().height(), 148, 0.5);
    // what the preview draws and prints on is that sheet too
    EXPECT_EQ(previa.printer()->pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(previa.printer()->pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A5)));

    rec->pushFile(dir.filePath("depois"));
    aciona(previa, "actPdf");
    const QString pdf = dir.filePath("depois.pdf");
    // 210 mm and 148 mm at 72/25.4 points per mm are about 595.3 and 419.5 pt, which round to "595
    // x 420".
    EXPECT_EQ(folha(pdf), QStringLiteral("595 x 420")) << "A5 landscape";
    ASSERT_EQ(poppler::paginas(pdf), 5);
    EXPECT_TRUE(poppler::texto(pdf, 3).contains(QStringLiteral("Pág.: 3/5"))) << poppler::texto(pdf, 3).toStdString();
    // the page's contents sit inside the new margins: 20 mm = 56.7 pt
    const QString caixas = poppler::roda(QStringLiteral("pdftotext"),
                                         {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    // Reads each word's box from the -bbox output of the first page. Every edge must sit at least
    // 56 pt inside the sheet, a little under the 56.7 pt of the margin to allow for rounding.
    const auto palavras = QRegularExpression(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">"));
    int vistas = 0;
    for (auto it = palavras.globalMatch(caixas); it.hasNext(); ++vistas) {
        const auto m = it.next();
        EXPECT_GE(m.captured(1).toDouble(), 56.0) << m.captured(0).toStdString();
        EXPECT_GE(m.captured(2).toDouble(), 56.0) << m.captured(0).toStdString();
        // 595.3 and 419.5 are the sheet's width and height in points.
        EXPECT_LE(m.captured(3).toDouble(), 595.3 - 56.0) << m.captured(0).toStdString();
        EXPECT_LE(m.captured(4).toDouble(), 419.5 - 56.0) << m.captured(0).toStdString();
    }
    // At least five words on the page, so the box checks above did not pass on an empty match.
    EXPECT_GE(vistas, 5) << caixas.toStdString();

    // a second setup starts from the report, not from the first setup
    ConfiguracaoPagina::Exibe = [](ConfiguracaoPagina &d) {
        d.cbPapel->setCurrentText(QStringLiteral("A4"));
        d.rbRetrato->setChecked(true);
        for (QDoubleSpinBox *m : {d.edtEsquerda, d.edtSuperior, d.edtDireita, d.edtInferior})
            m->setValue(5);
        return true;
    };
    aciona(previa, "actPagina");
    // The item comes back at left 5 mm, width 60 mm and 10 pt, the report's own values, rather
    // than values scaled from the A5 layout.
    ASSERT_EQ(previa.DocumentoAtual().paginas[0].itens.size(), 2u);
    const QRectF volta = previa.DocumentoAtual().paginas[0].itens[0].mm;
    EXPECT_NEAR(volta.left(), 5, 1e-6);
    EXPECT_NEAR(volta.width(), 60, 1e-6);
    EXPECT_DOUBLE_EQ(previa.DocumentoAtual().paginas[0].itens[0].fonte.pointSizeF(), 10);

    // cancelled: nothing changes
    const Documento *antes = &previa.DocumentoAtual();
    ConfiguracaoPagina::Exibe = [](ConfiguracaoPagina &d) {
        d.rbPaisagem->setChecked(true);
        return false;
    };
    aciona(previa, "actPagina");
    EXPECT_EQ(&previa.DocumentoAtual(), antes);
    EXPECT_TRUE(rec->texts().filter(QStringLiteral("Não foi possível")).isEmpty())
        << rec->texts().join('|').toStdString();
}

// The page box and the arrows must track the page however it changed: by choosing an outline
// entry, by an arrow, by Localiza, or by loading a saved report, which opens on its first page.
TEST_F(PaginaFixture, ThePageBoxFollowsTheOutlineTheFindAndALoadedReport)
{
    VisualizadorRelatorio previa(cincoPaginas());
    previa.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(caixa(previa), QStringLiteral("1 / 5"));
    EXPECT_EQ(setas(previa), QStringLiteral("--++"));

    QTreeWidget *arvore = previa.Indice();
    ASSERT_EQ(arvore->topLevelItemCount(), 5);
    // Outline entry 2, counted from zero, is page 3.
    arvore->setCurrentItem(arvore->topLevelItem(2));
    EXPECT_EQ(previa.PaginaAtual(), 3);
    EXPECT_EQ(caixa(previa), QStringLiteral("3 / 5"));
    EXPECT_EQ(setas(previa), QStringLiteral("++++"));
    seta(previa, "Previous page")->trigger();
    EXPECT_EQ(previa.PaginaAtual(), 2);
    EXPECT_EQ(caixa(previa), QStringLiteral("2 / 5"));

    ASSERT_TRUE(previa.Localiza(QStringLiteral("Pág.: 5/5")));
    EXPECT_EQ(previa.PaginaAtual(), 5);
    EXPECT_EQ(caixa(previa), QStringLiteral("5 / 5"));
    EXPECT_EQ(setas(previa), QStringLiteral("++--"));

    // shown on its last page, a saved report loads on its first
    rec->pushFile(dir.filePath("cinco"));
    aciona(previa, "actSalvar");
    // The report was saved as "cinco", and the load names cinco.zrel, the file that save produced.
    rec->pushFile(dir.filePath("cinco.zrel"));
    aciona(previa, "actCarregar");
    EXPECT_EQ(previa.PaginaAtual(), 1);
    EXPECT_EQ(caixa(previa), QStringLiteral("1 / 5"));
    EXPECT_EQ(setas(previa), QStringLiteral("--++"));
    seta(previa, "Next page")->trigger();
    EXPECT_EQ(previa.PaginaAtual(), 2);
    EXPECT_EQ(caixa(previa), QStringLiteral("2 / 5"));
    EXPECT_TRUE(rec->texts().filter(QStringLiteral("Não foi possível")).isEmpty())
        << rec->texts().join('|').toStdString();
}

// The sheet is turned in one place, the page setup the PDF and the print
// follow; at the size it opens with, every button of the preview shows.
TEST_F(PaginaFixture, EveryButtonShowsAtTheDefaultSizeAndOnlyThePageSetupTurnsTheSheet)
{
    // Every visible toolbar action must have a visible button, with no extension button hiding any
    // of them. No action may be named Portrait or Landscape, the named Portuguese buttons must all
    // be present, and the window must fit the screen.
    VisualizadorRelatorio previa(cincoPaginas());
    previa.show();
    QCoreApplication::processEvents();
    QStringList vistos;
    for (QToolBar *barra : previa.findChildren<QToolBar *>()) {
        for (QAction *a : barra->actions()) {
            if (!a->isVisible() || a->isSeparator())
                continue;
            // '&' mnemonic markers are removed before comparing texts.
            const QString t = a->text().remove(QLatin1Char('&'));
            vistos << t;
            for (const char *orientacao : {"Portrait", "Landscape"})
                EXPECT_NE(t, QCoreApplication::translate("QPrintPreviewDialog", orientacao))
                    << "a second way to turn the sheet, which the PDF and the print do not follow";
            QWidget *botao = barra->widgetForAction(a);
            EXPECT_TRUE(botao && botao->isVisible()) << t.toStdString() << " hidden behind the toolbar's extension";
        }
        const auto *extensao = barra->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button"));
        // A visible extension button would mean some actions overflowed the toolbar at the width
        // that opened.
        EXPECT_FALSE(extensao && extensao->isVisible()) << previa.width() << " wide";
    }
    for (const char *nome : {"Imprimir", "PDF", "Configurar página", "Localizar", "Índice"})
        EXPECT_TRUE(vistos.contains(QString::fromUtf8(nome))) << nome << ": " << vistos.join('|').toStdString();
    EXPECT_LE(previa.width(), QGuiApplication::primaryScreen()->availableGeometry().width());
}
