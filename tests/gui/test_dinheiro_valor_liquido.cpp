/*
 * Checks that an order's net value reads the same in every place that shows it: the order window,
 * the order list's row and total, two dashboard card queries, the send window's closed-orders
 * query and the printed order. Here the net value is the price less a discount rounded to cents.
 * The fixture seeds one product and two closed orders and resets the application around the base
 * fixture. The valor helper sums one field over a query's rows. The test swaps the report viewer
 * for a PDF export into a temporary directory and puts the previous viewer back at the end.
 */
#include "pdf_poppler.h"
#include "test_pedido_fixture.h"

#include "components/RelatorioBandas.h"
#include "data/XRQuery.h"
#include "data/untSelectsRep.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/principal/regras/GraficosPrincipal.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

using bandas::Relatorio;

// Orders 00020 and 00021, each one line of 100,05 with 10 % off: the order
// window shows a discount of 10,01 and a net value of 90,04 (the discount
// rounded to cents, then subtracted); unrounded, 90,045 reads 90,05.
class ValorLiquidoTest : public PedidoDbTest {
protected:
    void SetUp() override
    {
        ReiniciaAplicacao();
        PedidoDbTest::SetUp();
        sql("INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P1', 'CAMISA')");
        sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_IDESGOTADO, PAIT_POS_TAM) "
            "VALUES ('P1', 'AZ', 'Azul', 'M', 'N', 1)");
        for (const char *numero : {"00020", "00021"}) {
            // PED_PDESC 10 gives each order its 10 % discount, and every date is today, so the
            // dashboard's year and the send query's one-day range both take these orders.
            sql(QString("INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTCA, PED_DTEM, PED_DTEN, PED_DTFAT, PED_CONP, "
                        "PED_PDESC, PED_CIF, PED_TABPRE, PED_IDFECHADO) VALUES ('%1', '00001', CURRENT_DATE, "
                        "CURRENT_DATE, CURRENT_DATE, CURRENT_DATE, '45', 10, '1', 'SUL', 'S')")
                    .arg(numero));
            // Quantity 1 at 100.05 with an equal original price, so the line's value is the price
            // itself and the discount comes only from the order.
            sql(QString("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, "
                        "PEDIT_PREC, PEDIT_PREC_ORI, PEDIT_TIPO) VALUES ('%1', 1, 'P1', 'AZ', 'M', 1, 100.05, 100.05, "
                        "'N')")
                    .arg(numero));
        }
        rec->clear();
    }
    void TearDown() override
    {
        PedidoDbTest::TearDown();
        ReiniciaAplicacao();
    }

    // Opens the SQL text on the representative database and binds each named parameter, then adds
    // the named field as a float over every row; a query with no rows gives 0.
    double valor(const QString &texto, const char *campo, const QMap<QString, QVariant> &params = {})
    {
        TXRQuery q;
        q.SetDatabase(dm->XRDtRepres);
        q.SQL().SetText(texto);
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.ParamByName(it.key())->Value = it.value();
        q.Open();
        double soma = 0;
        for (q.first(); !q.eof(); q.next())
            soma += q.fieldByName(QString::fromLatin1(campo))->asFloat();
        return soma;
    }
};

} // namespace

TEST_F(ValorLiquidoTest, OrderListCardsAndPrintoutShowTheWindowsNetValue)
{
    std::unique_ptr<TfmPrincipal> principal;
    TfmPedido *janela = AbrePedidoPelaBarra(principal);
    ASSERT_NE(janela, nullptr);
    QString pdf;
    QTemporaryDir dir;
    // InstalaVisualizador hands back the viewer it replaces; pdf stays empty until a report
    // reaches this one.
    const Relatorio::Visualizador anterior = Relatorio::InstalaVisualizador([&](Relatorio &r, QWidget *) {
        pdf = dir.filePath("pedido.pdf");
        EXPECT_TRUE(r.ExportaPdf(pdf));
    });

    janela->CBStatus->setChecked(false);
    janela->RGOrdemCresc->setChecked(true);
    janela->BtnConsultar->click();
    DataSet &lista = *janela->CDSConsulta;
    // The list's cursor must be on 00020 before the double click, which loads the current row into
    // the window.
    ASSERT_TRUE(lista.locate({"NUMERO"}, {"00020"}));
    janela->DBGrid2DblClick();
    ASSERT_EQ(janela->EdtNumero->text(), "00020");
    // what the order window shows
    EXPECT_EQ(janela->EdtTotDesc->text(), "10,01");
    EXPECT_EQ(janela->EdtTotVal->text(), "90,04");

    // the order list: each row and the total of both
    ASSERT_TRUE(lista.locate({"NUMERO"}, {"00020"}));
    EXPECT_DOUBLE_EQ(lista.fieldByName("VLRLIQ")->asFloat(), 90.04);
    // Two rows of 90,04 make 180,08; adding unrounded values, 90,045 twice, would make 180,09.
    EXPECT_EQ(janela->edtValorLiqPed->text(), "180,08");

    // the dashboard's cards over the same orders
    EXPECT_DOUBLE_EQ(valor(LinhasGrafico(TGrafico::VlrTotPed).join('\n'), "VALOR"), 180.08);
    // per customer with orders of the year: 00001 and 00004 (whose order has no lines)
    EXPECT_DOUBLE_EQ(valor(LinhasGrafico(TGrafico::MedCliComp).join('\n'), "VALOR"), 180.08 / 2);
    // and the send window's list of closed orders
    EXPECT_DOUBLE_EQ(valor(SqlPedidosEnviar(false), "VLRLIQ",
                           {{"DTINI", QDate::currentDate()}, {"DTFIM", QDate::currentDate()}}),
                     180.08);

    // the printout of the loaded order
    ASSERT_TRUE(janela->btnImprime->isEnabled());
    janela->btnImprime->click();
    // A non-empty path shows the click's report reached the exporting viewer.
    ASSERT_FALSE(pdf.isEmpty());
    const QString t = poppler::texto(pdf);
    // The " +" lets any run of spaces stand between the label and the value in the extracted text.
    EXPECT_TRUE(t.contains(QRegularExpression("Desconto: +10,01"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QRegularExpression("Total Liquido do Pedido: +90,04"))) << t.toStdString();

    Relatorio::InstalaVisualizador(anterior);
    FechaPedidoEPrincipal(principal);
}
