/*
 * Tests the printed order report. The order-window tests open orders 00006 and 00012 and press
 * print, while replaced preview and launch hooks capture the report as a PDF and the mail command
 * it would run. The other tests call MontaRelatorioPedido directly with fixed data and check
 * paging, totals, the logo and the layout of header fields in the exported PDF. poppler helpers
 * read the PDF's text, page count, images and pixels. ImpressaoTest hooks are installed in SetUp
 * and restored in TearDown, so a test must not leave them replaced.
 */
#include "ImpressaoPedidoFixture.h"
#include "pdf_poppler.h"
#include "test_pedido_fixture.h"

#include "components/RelatorioBandas.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/pedido/regras/RegrasPedido.h"
#include "windows/pedido/untImpressaoPedido.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace {

using bandas::Relatorio;

// The light grey "ABERTO" across the page: pdftotext breaks a slanted word
// into pieces, so the page is looked at instead. Open pages have some 15,000
// such pixels at 40 dpi, closed ones about 1,000 (anti-aliased edges).
bool marcaAberto(const QString &pdf, int pagina)
{
    // Counts the page's light-grey pixels; 6000 sits between the roughly 1,000 of a closed page
    // and the 15,000 of an open one.
    const int n = poppler::pixelsCinza(pdf, pagina, 195, 215);
    // A negative count means rendering failed; it then reads as "no mark", so the EXPECT here is
    // what reports the failure.
    EXPECT_GE(n, 0) << "pdftoppm";
    return n > 6000;
}

// What the hooked preview saw: the report as a PDF, and the mail it sent.
struct Previa {
    // Each preview call writes its own numbered file in the temporary directory, so an earlier
    // export is never overwritten.
    QString pdf;
    QString titulo;
    // Tests assert exactly one call per print click.
    int chamadas = 0;
    QString programa;
    QStringList argumentos;
};

// The order window over order 00006 (open, 9,5% off) and 00012 (closed, no
// lines), with the company, the representative and the customer's e-mail.
class ImpressaoTest : public PedidoDbTest {
protected:
    // The application is reset before the database fixture and again after it in TearDown, so each
    // test starts from the same application state.
    void SetUp() override
    {
        ReiniciaAplicacao();
        PedidoDbTest::SetUp();
        sql("INSERT INTO EMPRESA (EMP_PAT, EMP_NOME, EMP_ENDERECO, EMP_BAIRRO, EMP_CIDADE, EMP_ESTADO, EMP_TELEFONE, "
            "EMP_EMAIL) VALUES ('1', 'Malharia Aurora', 'Rua das Flores 10', 'Centro', 'Blumenau', 'SC', "
            "'4733330000', 'vendas@aurora.test')");
        sql("UPDATE CONFIG SET CODREP = '77', NMREPRESENTANTE = 'Ana Souza', DSEMAIL = 'ana@rep.test', "
            "NRFONE = '4799990000'");
        sql("UPDATE CLIENTE SET CLI_MAIL = 'compras@lojaazul.test', CLI_CNPJ = '12.345.678/0001-90' "
            "WHERE CLI_CODI = '00001'");
        sql("UPDATE PEDIDO SET PED_OBSE = 'Entregar pela manha' WHERE PED_NUME = '00006'");
        // pos is the size's place in garment order (P 1, M 2, G 3, GG 4); the report is expected
        // to lay out size columns in that order rather than by insertion.
        struct L {
            int item;
            const char *codigo, *cor, *ds, *tam, *qtde;
            int pos;
        } const itens[] = {
            {1, "P1", "AZ", "Azul", "M", "3", 2},   {2, "P2", "AZ", "Azul", "M", "2", 2},
            {3, "P1", "AZ", "Azul", "G", "2.5", 3}, {4, "P2", "VD", "Verde", "GG", "1", 4},
            {5, "P2", "VD", "Verde", "P", "4", 1},
        };
        for (const L &l : itens) {
            // The four-string arg fills %1 to %4; the following arg(int) then fills %5, the lowest
            // marker left. Each size is stocked with 99 pieces and not sold out.
            sql(QString("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_IDESGOTADO, PAIT_QTDE, "
                        "PAIT_POS_TAM) VALUES ('%1', '%2', '%3', '%4', 'N', 99, %5)")
                    .arg(l.codigo, l.cor, l.ds, l.tam)
                    .arg(l.pos));
            // Every line of order 00006 is priced 10, so a row's value is its piece count times
            // 10.
            sql(QString("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, "
                        "PEDIT_PREC, PEDIT_PREC_ORI) VALUES ('00006', %1, '%2', '%3', '%4', %5, 10, 10)")
                    .arg(l.item)
                    .arg(l.codigo, l.cor, l.tam, l.qtde));
        }
        janela = AbrePedidoPelaBarra(principal);
        ASSERT_NE(janela, nullptr);
        // The hook returns the previously installed viewer, kept for TearDown. The replacement
        // exports the report to PDF instead of showing it, then triggers the mail step, which
        // reaches the launcher hook below.
        anterior = Relatorio::InstalaVisualizador([this](Relatorio &r, QWidget *) {
            ++visto.chamadas;
            visto.titulo = r.titulo;
            visto.pdf = dir.filePath(QString("visto%1.pdf").arg(visto.chamadas));
            EXPECT_TRUE(r.ExportaPdf(visto.pdf));
            r.EnviaEMail();
        });
        // The launcher records the program and arguments and reports success.
        lancadorAnterior = Relatorio::InstalaLancador([this](const QString &programa, const QStringList &args) {
            visto.programa = programa;
            visto.argumentos = args;
            return true;
        });
        // Dialogs raised while opening the window are dropped, so the check at the end of a test
        // sees only those from printing.
        rec->clear();
    }
    void TearDown() override
    {
        // Restoring both hooks first keeps later tests from exporting into this test's deleted
        // temporary directory.
        Relatorio::InstalaVisualizador(anterior);
        Relatorio::InstalaLancador(lancadorAnterior);
        FechaPedidoEPrincipal(principal);
        PedidoDbTest::TearDown();
        ReiniciaAplicacao();
    }

    // With the list sorted ascending, the first row is order 00006 and the last is 00012, as the
    // tests assert; the double click loads the current row into the window.
    void carrega(bool primeiro)
    {
        janela->CBStatus->setChecked(false);
        janela->RGOrdemCresc->setChecked(true);
        janela->BtnConsultar->click();
        // The conditional is used only for its side effect of moving the cursor.
        primeiro ? janela->CDSConsulta->first() : janela->CDSConsulta->last();
        janela->DBGrid2DblClick();
    }

    QTemporaryDir dir;
    Previa visto;
    Relatorio::Visualizador anterior;
    Relatorio::Lancador lancadorAnterior;
    std::unique_ptr<TfmPrincipal> principal;
    TfmPedido *janela = nullptr;
};

} // namespace

TEST_F(ImpressaoTest, ImprimirShowsTheOpenOrderWithItsTotalsAndMailsIt)
{
    carrega(true);
    ASSERT_EQ(janela->EdtNumero->text(), "00006");
    ASSERT_TRUE(janela->btnImprime->isVisible() && janela->btnImprime->isEnabled());
    janela->btnImprime->click();
    ASSERT_EQ(visto.chamadas, 1);
    EXPECT_EQ(visto.titulo, "Emissão de Pedido");
    EXPECT_EQ(poppler::paginas(visto.pdf), 1);
    const QString t = poppler::texto(visto.pdf);
    for (const char *esperado :
         {"Malharia Aurora", "Emissão de Pedido", "Rua das Flores 10 - Centro - Blumenau - SC",
          "4733330000 - vendas@aurora.test", "wEspelhoPF", "Pág.: 1/1", "Numero: 00006", "Ped. Cliente: 00001",
          "Emissão: 05/01/2026", "Entrega: 01/02/2026", "Condições Pagt: 30/60/90", "Desconto: 9,50%",
          "Tipo de Frete: FOB", "Cliente: Loja Azul", "CNPJ: 12.345.678/0001-90", "e-mail: compras@lojaazul.test",
          "Representante: 77 - Ana Souza", "e-mail: ana@rep.test", "Entregar pela manha",
          "Documento sem valor fiscal"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(esperado))) << esperado << "\n" << t.toStdString();
    EXPECT_TRUE(marcaAberto(visto.pdf, 1));
    // sizes in garment order, quantities under them
    EXPECT_TRUE(t.contains(QRegularExpression("M +G +Qtde\\. +Preço +Valor"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QRegularExpression("P +M +GG +Qtde\\."))) << t.toStdString();
    // Verde in P2: P 4, M 0, GG 1, 5 pieces, 5 x 10 = 50,00.
    EXPECT_TRUE(t.contains(QRegularExpression("Verde +4 +0 +1 +5 +10,00 +50,00"))) << t.toStdString();
    // Azul in P1: M 3 and G 2,5 make 5,5 pieces, which print as 6, worth 55,00.
    EXPECT_TRUE(t.contains(QRegularExpression("Azul +3 +2,5 +6 +10,00 +55,00"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QRegularExpression("Total do Produto: +6 +55,00"))) << t.toStdString();
    // 125,00 less round2(125 x 9,5%) = 11,88, as the order window shows
    EXPECT_TRUE(t.contains(QRegularExpression("Totais: +13 +125,00"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QRegularExpression("Desconto: +11,88"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QRegularExpression("Total Liquido do Pedido: +113,12"))) << t.toStdString();
    // The window's own net total must agree with the printed one.
    EXPECT_EQ(janela->EdtTotVal->text(), "113,12");

    EXPECT_EQ(visto.programa, "xdg-email");
    // The expected shape is subject flag, subject, attach flag, the exported PDF, then the
    // customer's address as recipient.
    ASSERT_EQ(visto.argumentos.size(), 5) << visto.argumentos.join('|').toStdString();
    EXPECT_EQ(visto.argumentos.mid(0, 3), (QStringList{"--subject", "Pedido :00006", "--attach"}));
    EXPECT_TRUE(visto.argumentos[3].endsWith(".pdf") && QFile::exists(visto.argumentos[3]));
    EXPECT_EQ(visto.argumentos[4], "compras@lojaazul.test");
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}

TEST_F(ImpressaoTest, AClosedOrderWithoutLinesPrintsItsHeaderAndZeroTotalsWithoutTheMark)
{
    carrega(false);
    ASSERT_EQ(janela->EdtNumero->text(), "00012");
    janela->btnImprime->click();
    ASSERT_EQ(visto.chamadas, 1);
    const QString t = poppler::texto(visto.pdf);
    EXPECT_TRUE(t.contains("Numero: 00012")) << t.toStdString();
    EXPECT_TRUE(t.contains("Tipo de Frete: CIF")) << t.toStdString();
    EXPECT_TRUE(t.contains(QRegularExpression("Totais: +0 +0,00"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QRegularExpression("Total Liquido do Pedido: +0,00"))) << t.toStdString();
    EXPECT_TRUE(t.contains("Pág.: 1/1")) << t.toStdString();
    EXPECT_FALSE(marcaAberto(visto.pdf, 1));
    // With no lines there is no product block, so its subtotal line is absent.
    EXPECT_FALSE(t.contains("Total do Produto")) << t.toStdString();
}

namespace {

impressao_pedido::DadosImpressao dadosFixos()
{
    impressao_pedido::DadosImpressao d = impressao_fixture::DadosPedido();
    // The observation is given as Latin-1 bytes; the long test expects it on the last page as
    // accented text.
    d.representante.insert("OBSERVACAO", QByteArray("Pre\xe7os sujeitos a altera\xe7\xe3o"));
    return d;
}

} // namespace

TEST(ImpressaoPedidoRelatorio, ALongOrderRunsOverPagesNumberedOfTheTotal)
{
    DataSet rel;
    impressao_fixture::RelProdutos(60, rel);
    // The fixed timestamp is what page 2 must show as 04/03/26 10:20:30.
    auto r = MontaRelatorioPedido(dadosFixos(), rel, true, QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
    QTemporaryDir dir;
    const QString pdf = dir.filePath("longo.pdf");
    ASSERT_TRUE(r->ExportaPdf(pdf));
    const int n = poppler::paginas(pdf);
    ASSERT_GE(n, 3);
    EXPECT_EQ(r->Paginas(), n);
    const QString p2 = poppler::texto(pdf, 2);
    EXPECT_TRUE(p2.contains(QString("Pág.: 2/%1").arg(n))) << p2.toStdString();
    EXPECT_TRUE(p2.contains("04/03/26") && p2.contains("10:20:30")) << p2.toStdString();
    // The header data appears on page 1 only; later pages carry the page number and timestamp
    // only.
    EXPECT_FALSE(p2.contains("Numero: 00031")) << "the order header opens the report only";
    const QString ultima = poppler::texto(pdf, n);
    const QString todo = poppler::texto(pdf);
    // 60 products x 4 pieces x 1,50; 10% off
    EXPECT_TRUE(todo.contains(QRegularExpression("Totais: +240 +360,00"))) << todo.toStdString();
    EXPECT_TRUE(todo.contains(QRegularExpression("Total Liquido do Pedido: +324,00"))) << todo.toStdString();
    EXPECT_TRUE(ultima.contains(QString::fromUtf8("Preços sujeitos a alteração"))) << ultima.toStdString();
    EXPECT_FALSE(marcaAberto(pdf, 1));
    EXPECT_FALSE(marcaAberto(pdf, n));
    // No logo is set, so the PDF has no images.
    EXPECT_EQ(poppler::imagens(pdf), 0);
}

TEST(ImpressaoPedidoRelatorio, TheCompanyLogoIsTheOneImageAndAnOpenOrderIsMarked)
{
    // A transparent image with a filled dark-blue rectangle, so the PNG is non-trivial and
    // survives into the PDF as one image.
    QImage logo(120, 60, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter(&logo).fillRect(10, 10, 100, 40, Qt::darkBlue);
    const QByteArray png = impressao_fixture::Png(logo);
    ASSERT_FALSE(png.isEmpty());
    auto d = dadosFixos();
    d.empresa.insert("EMP_LOGO", png);

    // An empty item set run through MontaRelProdutos, with a size lookup that returns no sizes,
    // gives a report with no product rows.
    DataSet vazio;
    vazio.setFieldDefs(CamposItensPedido());
    vazio.open();
    DataSet rel;
    impressao_pedido::MontaRelProdutos(vazio, [](const QString &) { return QStringList(); }, rel);
    // Here the third argument is false and the page carries the open mark; the reports built with
    // true are checked to lack it.
    auto r = MontaRelatorioPedido(d, rel, false, QDateTime::currentDateTime());
    QTemporaryDir dir;
    const QString pdf = dir.filePath("logo.pdf");
    ASSERT_TRUE(r->ExportaPdf(pdf));
    EXPECT_EQ(poppler::imagens(pdf), 1);
    EXPECT_TRUE(marcaAberto(pdf, 1));
}

namespace {

struct Palavra {
    // x0 and x1 are the word's left and right edges; y0 its top, used to group words into a line.
    // The bottom edge is not kept.
    double x0, x1, y0;
    QString texto;
};

// The words of page 1 with their boxes, as pdftotext -bbox reads them.
std::vector<Palavra> palavras(const QString &pdf)
{
    // Only page 1 is read, and "-" sends the bbox HTML to standard output.
    const QString html = poppler::roda("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    static const QRegularExpression re(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"[\\d.]+\">([^<]*)</word>");
    std::vector<Palavra> out;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // Compatibility normalization folds forms such as ligatures into plain letters, so words
        // compare equal to the labels.
        out.push_back({m.captured(1).toDouble(), m.captured(3).toDouble(), m.captured(2).toDouble(),
                       m.captured(4).normalized(QString::NormalizationForm_KC)});
    }
    return out;
}

// Declared ahead because campos calls it before its definition.
std::vector<std::pair<double, double>> camposDaLinha(std::vector<Palavra> mesma, const QStringList &rotulos,
                                                     QString &linha);

// The fields of the line holding the first label, each from its label to
// the word before the next label: their x-ranges in order.
std::vector<std::pair<double, double>> campos(const std::vector<Palavra> &ps, const QStringList &rotulos,
                                              QString &linha)
{
    // the line where every label stands (a label may also stand on another line)
    for (const Palavra &primeiro : ps) {
        // Every occurrence of the first label is tried, since a label such as "e-mail:" can also
        // head another line.
        if (primeiro.texto != rotulos[0])
            continue;
        std::vector<Palavra> mesma;
        // Words whose top lies within 2 points of the label's are taken as the same line.
        for (const Palavra &p : ps)
            if (std::abs(p.y0 - primeiro.y0) < 2)
                mesma.push_back(p);
        QString texto;
        auto c = camposDaLinha(mesma, rotulos, texto);
        if (!c.empty()) {
            linha = texto;
            return c;
        }
    }
    return {};
}

std::vector<std::pair<double, double>> camposDaLinha(std::vector<Palavra> mesma, const QStringList &rotulos,
                                                     QString &linha)
{
    // Words are read left to right. Each expected label in turn opens a field at its own box; any
    // other word stretches the open field's right edge. Words before the first label, and labels
    // out of order, count as plain words. Example: "Cliente: Loja Azul CNPJ: 12..." yields the
    // range from "Cliente:" to "Azul", then from "CNPJ:" to the number.
    std::sort(mesma.begin(), mesma.end(), [](const Palavra &a, const Palavra &b) { return a.x0 < b.x0; });
    std::vector<std::pair<double, double>> out;
    int proximo = 0;
    for (const Palavra &p : mesma) {
        linha += p.texto + ' ';
        if (proximo < rotulos.size() && p.texto == rotulos[proximo]) {
            out.push_back({p.x0, p.x1});
            ++proximo;
        } else if (!out.empty()) {
            out.back().second = std::max(out.back().second, p.x1);
        }
    }
    // A line missing any label yields no fields, so campos moves on to the next occurrence.
    return proximo == rotulos.size() ? out : std::vector<std::pair<double, double>>{};
}

} // namespace

TEST(ImpressaoPedidoRelatorio, HeaderFieldsEachKeepToTheirOwnRoom)
{
    impressao_pedido::DadosImpressao d = dadosFixos();
    // Values far longer than their room, to check that each stays inside it.
    const std::pair<const char *, const char *> pedido[] = {
        {"CLI_NOME", "CONFECCOES E COMERCIO DE ROUPAS FEMININAS REPRESENTACOES LTDA"},
        {"CLI_CNPJ", "12.345.678/0001-90"},
        {"CLI_IEST", "ISENTO"},
        {"CLI_TELE", "(047)99999-9999"},
        {"CLI_MAIL", "departamento.de.compras.e.suprimentos@lojadeexemplo.com.br"},
        {"COND_DESCRICAO", "30/60/90/120/150 DIAS DIRETO NO BOLETO BANCARIO COM DESCONTO"}};
    for (const auto &[k, v] : pedido)
        d.pedido.insert(QString::fromLatin1(k), QString::fromLatin1(v));
    const std::pair<const char *, const char *> representante[] = {
        {"NMREPRESENTANTE", "REPRESENTANTE DEMONSTRACAO DE VENDAS DO SUL DO BRASIL"},
        {"DSEMAIL", "representante.demonstracao@empresa-exemplo.com.br"},
        {"NRFONE", "(047)3333-4444"},
        {"NRCELULAR", "(047)98888-7777"}};
    for (const auto &[k, v] : representante)
        d.representante.insert(QString::fromLatin1(k), QString::fromLatin1(v));
    DataSet rel;
    rel.setFieldDefs(impressao_pedido::CamposRelProdutos());
    rel.open();
    auto r = MontaRelatorioPedido(d, rel, true, QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
    QTemporaryDir dir;
    const QString pdf = dir.filePath("cabecalho.pdf");
    ASSERT_TRUE(r->ExportaPdf(pdf));
    const auto ps = palavras(pdf);
    ASSERT_FALSE(ps.empty()) << "pdftotext -bbox";
    // "Condições" and "Tipo" are the first words of longer labels, since pdftotext splits on
    // spaces.
    const QList<QStringList> linhas{
        {"Representante:", "e-mail:", "Fone:", "Celular:"},
        {"Inscricao:", "Telefone:", "e-mail:"},
        {"Cliente:", "CNPJ:"},
        {"Condições", "Desconto:", "Tipo"},
    };
    for (const QStringList &rotulos : linhas) {
        QString texto;
        const auto c = campos(ps, rotulos, texto);
        ASSERT_EQ(c.size(), size_t(rotulos.size())) << rotulos.join(' ').toStdString() << " in: " << texto.toStdString();
        // Each field must end before the next label starts.
        for (size_t i = 0; i + 1 < c.size(); ++i)
            EXPECT_LT(c[i].second, c[i + 1].first)
                << rotulos[int(i)].toStdString() << " runs into " << rotulos[int(i) + 1].toStdString() << ": "
                << texto.toStdString();
        // 205 mm in points: 72 x 205 / 25.4 is about 581.1, plus one point of slack.
        EXPECT_LE(c.back().second, 72.0 * (205 / 25.4) + 1) << "inside the right margin: " << texto.toStdString();
    }
    // short values are printed whole
    const QString todo = poppler::texto(pdf, 1);
    EXPECT_TRUE(todo.contains("(047)98888-7777")) << todo.toStdString();
    EXPECT_TRUE(todo.contains("12.345.678/0001-90")) << todo.toStdString();
}
