// The grid's titles as painted: sort arrow, filter funnel and caption, looked
// at in the pixels of the header; and the width a column opens with.
#include "TestDb.h"

#include "components/XRDBFilterDialog.h"
#include "components/XRDBGrid.h"
#include "data/XRQuery.h"
#include "data/untDMRepres.h"
#include "platform/DialogService.h"
#include "windows/clientes/untCliente.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kLongo = QStringLiteral("Razão Social/Nome do Cliente");

// Caption pixels: the text is drawn in black, the marks in the frame's grey
// and white, so anything this dark is text.
bool escuro(const QImage &img, int x, int y)
{
    return img.pixelColor(x, y).lightness() < 110;
}

// Rightmost column in [de, ate) holding a dark pixel; -1 when none.
int ultimaColunaEscura(const QImage &img, int de, int ate)
{
    for (int x = std::min(ate, img.width()) - 1; x >= std::max(de, 0); --x)
        for (int y = 0; y < img.height(); ++y)
            if (escuro(img, x, y))
                return x;
    return -1;
}

int contaCor(const QImage &img, const QRect &r, const QColor &cor)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixelColor(x, y).rgb() == cor.rgb();
    return n;
}

struct TitulosFixture : ::testing::Test {
    DataSet ds;
    TXRDBGrid grid;
    ScopedDialogRecorder rec;
    QHeaderView *h = grid.horizontalHeader();
    QColor sombra, janela;

    void SetUp() override
    {
        ds.setFieldDefs({{"CODIGO", FieldType::Integer}, {"NOME", FieldType::String, 20}});
        ds.setRows({{3, "Caio"}, {1, "Ana"}, {2, "Bia"}});
        ds.open();
        grid.SetOrdenacao(true);
        grid.SetDataSet(&ds);
        grid.AddColumn("CODIGO", "Código");
        grid.AddColumn("NOME", kLongo)->Width = 60;
        grid.LayoutChanged();
        grid.resize(700, 200);
        grid.show();
        QCoreApplication::processEvents();
        sombra = h->palette().color(QPalette::Dark);
        janela = h->palette().color(QPalette::Base);
    }

    void clicaTitulo(int col)
    {
        const QPoint p(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
    }

    // The header as the screen shows it once the marks have settled the width.
    QImage titulos()
    {
        h->grab();
        QCoreApplication::processEvents();
        return h->grab().toImage();
    }

    int borda(int col) const { return h->sectionViewportPosition(col) + h->sectionSize(col); }
};

} // namespace

TEST_F(TitulosFixture, SortArrowAndFunnelArePaintedAtTheWidenedEdgeBesideTheWholeCaption)
{
    const int texto = h->fontMetrics().horizontalAdvance(kLongo);
    ASSERT_GT(texto, h->sectionSize(1)) << "the caption does not fit before the sort";

    clicaTitulo(1);
    QImage img = titulos();
    const int esquerda = h->sectionViewportPosition(1), R = borda(1);
    ASSERT_GT(h->sectionSize(1), texto + 15);
    const int x = R - 17, y = 4;
    // ascending: the base and the left side in the frame's grey, the right side in white
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(img.pixelColor(x + i, y + 8).rgb(), sombra.rgb()) << "base at " << x + i;
    EXPECT_EQ(img.pixelColor(x + 4, y).rgb(), sombra.rgb());
    EXPECT_GE(contaCor(img, QRect(x + 5, y + 1, 4, 7), janela), 4);
    // the position in the sort, "0", right of the arrow
    EXPECT_GE(ultimaColunaEscura(img, x + 10, R), x + 10);
    // the caption is drawn whole and ends before the arrow
    const int fimTexto = ultimaColunaEscura(img, esquerda, x + 10);
    EXPECT_LT(fimTexto, x);
    EXPECT_GE(fimTexto, esquerda + 2 + texto - 4);

    // descending: the arrow's top edge in grey
    clicaTitulo(1);
    img = titulos();
    ASSERT_TRUE(grid.TituloOrdem(1).Descendente);
    for (int i = 0; i < 8; ++i) // the white side ends on the last point
        EXPECT_EQ(img.pixelColor(borda(1) - 17 + i, y).rgb(), sombra.rgb()) << "top at " << i;

    // a filter on the column: the funnel stands left of the arrow, placed
    // from the edge measured with the extra room, and the caption still ends first
    grid.Filtrar = true;
    ds.setFilter("NOME = 'Ana'");
    ds.setFiltered(true);
    grid.XRFilterDialog()->Colunas = ds.filter();
    grid.XRFilterDialog()->Campos = QStringList{"*NOME*"};
    img = titulos();
    const int d = grid.CalculaPosicaoTitulo(1, true) - 28;
    EXPECT_EQ(grid.CalculaPosicaoTitulo(1, true), borda(1)) << "the width has settled";
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(img.pixelColor(d + i, 4).rgb(), sombra.rgb()) << "funnel top at " << i;
    EXPECT_EQ(contaCor(img, QRect(d + 3, 8, 3, 4), sombra), 12) << "funnel stem";
    EXPECT_EQ(img.pixelColor(borda(1) - 17, y).rgb(), sombra.rgb()) << "the arrow moved with the edge";
    EXPECT_LT(ultimaColunaEscura(img, h->sectionViewportPosition(1), d + 9), d);

    // the sortable-grid sign sits in the first title, clear of its caption,
    // which the column still shows whole
    EXPECT_GT(contaCor(img, QRect(2, 0, 8, h->height()), sombra), 6);
    for (int x0 = 0; x0 < 11; ++x0)
        for (int y0 = 0; y0 < img.height(); ++y0)
            ASSERT_FALSE(escuro(img, x0, y0)) << x0 << "," << y0;
    const int primeiro = ultimaColunaEscura(img, 0, h->sectionSize(0));
    EXPECT_GE(primeiro, 12 + h->fontMetrics().horizontalAdvance("Código") - 4);
    EXPECT_LT(primeiro, h->sectionSize(0) - 1);
}

TEST_F(TitulosFixture, ColumnsOpenAsWideAsTheirTitleAndTheirFirstValues)
{
    // the offered configurations as the server sends them: every value a
    // text of up to 255 characters
    DataSet cfg;
    TXRDBGrid g;
    g.SetDataSet(&cfg);
    g.ClearColumns();
    const std::pair<const char *, const char *> colunas[] = {{"CONF_CODIGO", "Configuração"},
                                                             {"CONF_DESCRICAO", "Descrição"},
                                                             {"CONF_DTLIBERACAO", "Liberação"},
                                                             {"CONF_DTVALIDADE", "Validação"}};
    for (const auto &[campo, titulo] : colunas)
        g.AddColumn(campo, QString::fromUtf8(titulo));
    g.LayoutChanged();
    g.resize(560, 200);
    g.show();
    QCoreApplication::processEvents();
    QHeaderView *gh = g.horizontalHeader();
    auto tituloCabe = [&](int c) {
        return gh->sectionSize(c) >= gh->fontMetrics().horizontalAdvance(g.Column(c)->Title) + 4;
    };
    // no fields yet: the titles already fit
    for (int c = 0; c < g.ColumnCount(); ++c)
        EXPECT_TRUE(tituloCabe(c)) << c;

    std::vector<FieldDef> defs;
    for (const auto &[campo, titulo] : colunas)
        defs.push_back({campo, FieldType::String, 255});
    cfg.setFieldDefs(defs);
    cfg.setRows({{"1", QString::fromUtf8("COLEÇÃO DEMONSTRAÇÃO"), "05/01/2026", "31/12/2026"}});
    cfg.open();
    QCoreApplication::processEvents();
    const int digito = g.fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < g.ColumnCount(); ++c) {
        const QString dado = g.Model()->index(0, c).data().toString();
        EXPECT_GE(gh->sectionSize(c), g.fontMetrics().horizontalAdvance(dado) + 4) << dado.toStdString();
        EXPECT_TRUE(tituloCabe(c)) << c;
        EXPECT_LT(gh->sectionSize(c), 40 * digito) << "the values, not the 255 characters, set it";
    }
    EXPECT_LT(gh->sectionSize(0), gh->sectionSize(1)) << "a short code takes its title's width";

    // a width the user dragged or the window gave survives a new layout and new rows
    g.setColumnWidth(1, 50);
    g.Column(2)->Width = 40;
    g.LayoutChanged();
    cfg.setRows({{"2", "OUTRA", "01/02/2026", "01/03/2026"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(gh->sectionSize(1), 50);
    EXPECT_EQ(gh->sectionSize(2), 40);
}

namespace {

class ListaClientes : public ::testing::Test {
protected:
    void SetUp() override
    {
        installTemplate(inst, upgradedTemplate({
            "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_FANT, CLI_CNPJ, CLI_TELE, CLI_MAIL, CLI_NOMCID, CLI_UF, "
            "CLI_DTCA, CLI_IDSTATUS) VALUES ('00001', 'CONFECCOES E COMERCIO DE ROUPAS FEMININAS LTDA', 'AZUL MODAS', "
            "'45.372.816/0001-84', '(081)3333-1111', 'compras@lojaazul.com.br', 'RECIFE', 'PE', '2024-03-10', 'S')",
        }));
        dm = std::make_unique<TDMRepres>(TDMRepresGanchos{});
        ASSERT_TRUE(dm->XRDtRepres->Connected());
        janela = std::make_unique<TfmCliente>();
        janela->resize(1000, 600);
        janela->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        janela.reset();
        dm.reset();
    }

    ScratchInstall inst;
    ScopedDialogRecorder rec;
    std::unique_ptr<TDMRepres> dm;
    std::unique_ptr<TfmCliente> janela;
};

} // namespace

TEST_F(ListaClientes, TheSearchGridShowsEveryTitleAndTheFoundNamesWhole)
{
    TXRDBGrid *grid = janela->findChild<TXRDBGrid *>("GridConsulta");
    ASSERT_NE(grid, nullptr);
    QHeaderView *h = grid->horizontalHeader();
    auto titulosInteiros = [&] {
        for (int c = 0; c < grid->ColumnCount(); ++c)
            EXPECT_GE(h->sectionSize(c), h->fontMetrics().horizontalAdvance(grid->Column(c)->Title) + 4)
                << grid->Column(c)->Title.toStdString();
    };
    ASSERT_EQ(grid->Column(1)->Title, kLongo);
    titulosInteiros();

    janela->PgCliente->setCurrentWidget(janela->TsAcesso);
    janela->BtnConsultarBusca->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->Consultando(); }, 10000));
    ASSERT_EQ(janela->QConsulta->recordCount(), 1);
    QApplication::processEvents();
    titulosInteiros();
    const QString nome = grid->Model()->index(0, 1).data().toString();
    ASSERT_EQ(nome, "CONFECCOES E COMERCIO DE ROUPAS FEMININAS LTDA");
    EXPECT_GE(h->sectionSize(1), grid->fontMetrics().horizontalAdvance(nome) + 4);
}
