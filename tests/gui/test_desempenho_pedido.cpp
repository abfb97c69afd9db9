#include "test_pedido_fixture.h"

#include "components/XRDBGrid.h"
#include "windows/nucleo/Aplicacao.h"
#include "data/XRQuery.h"
#include "platform/fb/FbApi.h"
#include "windows/pedido/regras/GravacaoPedido.h"
#include "windows/pedido/regras/PedidoControlador.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>

#include <functional>
#include <utility>

namespace {

// What a save shows again must be what opening the saved order shows: the
// lines' order (ties of colour description included), every column, the
// stock net of the other open orders (a sent one does not count), the
// blocking flag as stored, and the totals.
class MostraGravadoTest : public PedidoDbTest {
protected:
    void SetUp() override
    {
        ReiniciaAplicacao();
        PedidoDbTest::SetUp();
        for (const char *s : {
                 "UPDATE CONFIG SET DTDEENTREGA = '2026-01-01', DTATEENTREGA = '2030-12-31'",
                 "UPDATE CLIENTE SET CLI_TIPO = '2', CLI_CNPJ = '11.222.333/0001-81' WHERE CLI_CODI = '00001'",
                 "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC, PROD_COLECAO, PROD_LINHA, PROD_DESCLINHA) "
                 "VALUES ('P1', 'CAMISA', 'V26', 'L1', 'LINHA UM')",
                 "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P2', 'CALCA')",
                 // two colours of P1 share a description: their lines tie on the sort
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_IDESGOTADO, PAIT_QTDE, "
                 "PAIT_BLOQUEIA_EST) VALUES ('P1', 'AZ', 'AZUL', 'M', 'N', 10, 'S')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_IDESGOTADO, PAIT_QTDE, "
                 "PAIT_BLOQUEIA_EST) VALUES ('P1', 'AC', 'AZUL', 'M', 'N', 8, NULL)",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_IDESGOTADO, PAIT_QTDE, "
                 "PAIT_BLOQUEIA_EST) VALUES ('P1', 'AZ', 'AZUL', 'G', 'N', 1, 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_IDESGOTADO, PAIT_QTDE) "
                 "VALUES ('P2', 'VD', NULL, 'P', 'N', 50)",
                 "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                 "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P1', 'SUL', 1, 999, 20, 25, 'UU')",
                 "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                 "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P2', 'SUL', 1, 999, 10.35, 10.35, 'UU')",
                 // the order to change, an open one and a sent one on the same cells
                 "UPDATE PEDIDO SET PED_CONP = '45' WHERE PED_NUME = '00006'",
                 "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, "
                 "PEDIT_PREC, PEDIT_PREC_ORI, PEDIT_TIPO, PEDIT_DT_ENTREGA) "
                 "VALUES ('00006', 1, 'P2', 'VD', 'P', 4, 10.35, 10.35, 'T', '2026-04-03')",
                 "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, "
                 "PEDIT_PREC, PEDIT_PREC_ORI) VALUES ('00006', 2, 'P1', 'AZ', 'M', 2, 20, 25)",
                 "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEM, PED_DTEN, PED_DTFAT, PED_CONP, PED_PDESC, "
                 "PED_CIF, PED_TABPRE, PED_IDFECHADO) VALUES ('00020', '00001', '2026-01-05', '2026-02-01', "
                 "'2026-01-10', '45', 0, '0', 'SUL', 'N')",
                 "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, "
                 "PEDIT_PREC) VALUES ('00020', 1, 'P1', 'AZ', 'M', 3, 20)",
                 "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, "
                 "PEDIT_PREC) VALUES ('00020', 2, 'P2', 'VD', 'P', 7, 10.35)",
                 "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, "
                 "PEDIT_PREC) VALUES ('00012', 1, 'P1', 'AZ', 'M', 5, 20)",
             })
            sql(QString::fromUtf8(s));
        dm->XRTransaction->Commit();
        janela = AbrePedidoPelaBarra(principal);
        ASSERT_NE(janela, nullptr);
        rec->clear();
    }
    void TearDown() override
    {
        FechaPedidoEPrincipal(principal);
        PedidoDbTest::TearDown();
        ReiniciaAplicacao();
    }

    // A line as the item grid leaves it once typed.
    void linha(const char *codigo, const char *cor, const char *tam, double qtde, double preco, double precoOrig)
    {
        DataSet &i = *janela->CDSItens();
        i.append();
        i.fieldByName("Codigo")->setAsString(codigo);
        i.fieldByName("Cor")->setAsString(cor);
        i.fieldByName("Tam")->setAsString(tam);
        i.fieldByName("Qtde")->setAsFloat(qtde);
        i.fieldByName("Preco")->setAsFloat(preco);
        i.fieldByName("PrecoOrig")->setAsFloat(precoOrig);
        i.fieldByName("Valor")->setAsFloat(qtde * preco);
        i.fieldByName("QtdeEst")->setAsInteger(99); // whatever typing read: the save shows the stored stock
        i.fieldByName("BloqueiaEst")->setAsString("N");
        i.post();
    }

    // Every cell of the item grid's columns as shown, the header's values
    // and the totals.
    QStringList tela()
    {
        QStringList r;
        const QAbstractItemModel *m = janela->XRDBGrid2->model();
        for (int l = 0; l < m->rowCount(); ++l) {
            QStringList cels;
            for (int c = 0; c < m->columnCount(); ++c)
                cels << m->headerData(c, Qt::Horizontal).toString() + '=' + m->index(l, c).data().toString();
            r << cels.join('|');
        }
        // the stored row behind each line, hidden columns included
        DataSet *ds = janela->CDSItens();
        for (int l = 0; l < ds->recordCount(); ++l) {
            QStringList v;
            for (int c = 0; c < int(ds->fieldDefs().size()); ++c)
                v << ds->valueAt(l, c).toString();
            r << v.join('|');
        }
        for (QLineEdit *e : {janela->EdtNumero, janela->edtCodCliente, janela->edtDescCliente, janela->edtCodTab,
                             janela->edtDescTab, janela->edtCodCond, janela->edtDescCond, janela->EdtDesc,
                             janela->edtSincStatus, janela->EdtTotQtde, janela->EdtVAlBruto, janela->EdtTotDesc,
                             janela->EdtTotVal})
            r << e->objectName() + '=' + e->text();
        r << janela->EdtEntrega->text() << janela->EdtObs->toPlainText();
        r << QString::number(janela->btnAltera->isEnabled()) + QString::number(janela->btnExclui->isEnabled())
          << QString::number(janela->CBFechado->isChecked());
        return r;
    }

    // The columns of every line that come from what is stored of it, in
    // the window's order (those of its cell come with the stock).
    QStringList linhasGravadas()
    {
        DataSet *ds = janela->CDSItens();
        QStringList r;
        for (int l = 0; l < ds->recordCount(); ++l) {
            QStringList v;
            for (const char *c : {"Item", "Codigo", "Cor", "Tam", "Qtde", "Preco", "Valor", "Tipo", "Desconto",
                                  "DescontoValor", "PrecoOrig", "DtEntrega"})
                v << QString(c) + '=' + ds->valueAt(l, ds->fieldIndex(c)).toString();
            r << v.join('|');
        }
        return r;
    }

    // The order opened from the list and "Alterar" pressed.
    void altera(const QString &numero)
    {
        janela->CBStatus->setChecked(false);
        janela->BtnConsultarClick();
        ASSERT_TRUE(janela->CDSConsulta->locate({"NUMERO"}, {numero}));
        janela->DBGrid2DblClick();
        janela->btnAlteraClick();
        ASSERT_TRUE(janela->EmEdicao());
    }

    // Each line's cell with its stock and blocking flag, sorted.
    QStringList estoques()
    {
        QStringList r;
        DataSet *ds = janela->CDSItens();
        for (ds->first(); !ds->eof(); ds->next())
            r << ds->fieldByName("Codigo")->asString() + ds->fieldByName("Cor")->asString() +
                     ds->fieldByName("Tam")->asString() + '=' + ds->fieldByName("QtdeEst")->asString() + '/' +
                     ds->fieldByName("BloqueiaEst")->asString();
        r.sort();
        return r;
    }

    // Until the stock of the lines a save shows again is in: it is read
    // once the window turns.
    void esperaEstoque()
    {
        for (int i = 0; i < 1000 && janela->Pedido().EstoquePendente(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        ASSERT_FALSE(janela->Pedido().EstoquePendente());
    }

    // A reader connection, for reads made on a worker.
    void ligaLeitor()
    {
        TXRDatabase &db = *dm->XRDtRepres;
        db.TomaLeitor();
        db.DevolveLeitor(db.ConectorLeitor()());
    }

    // Order 00030 of twenty products priced apart, enough tiers for their
    // read to be worth a worker, opened from the list as a double click
    // does (the loop turning between its clicks, or not: a quick hand's
    // second click comes first), its tiers read once it is shown.
    void abreVinteProdutos(bool giraEntreCliques = true)
    {
        sql("INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEM, PED_DTEN, PED_DTFAT, PED_CONP, PED_PDESC, PED_CIF, "
            "PED_TABPRE, PED_IDFECHADO) VALUES ('00030', '00001', '2026-01-05', '2026-02-01', '2026-01-10', '45', 0, "
            "'0', 'SUL', 'N')");
        for (int k = 0; k < 20; ++k) {
            const QString cod = QString("Q%1").arg(k, 2, 10, QChar('0'));
            produtoDeUmaCelula(cod, "PRODUTO " + cod, QString("%1.50").arg(10 + k));
            sql(QString("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, "
                        "PEDIT_PREC, PEDIT_PREC_ORI) VALUES ('00030', %1, '%2', 'AZ', 'M', 2, 1, 1)")
                    .arg(k + 1)
                    .arg(cod));
        }
        dm->XRTransaction->Commit();
        TXRDatabase &db = *dm->XRDtRepres;
        ligaLeitor();
        // a double click's first click picks the row, and the loop turns
        // before the second
        janela->CBStatus->setChecked(false);
        janela->BtnConsultarClick();
        ASSERT_TRUE(janela->CDSConsulta->locate({"NUMERO"}, {"00030"}));
        if (giraEntreCliques)
            QCoreApplication::processEvents();
        janela->DBGrid2DblClick();
        PedidoControlador &c = janela->Pedido();
        EXPECT_EQ(c.faixasLidas, nullptr); // not during the load
        for (int i = 0; i < 500 && !(c.faixasLidas && c.faixasLidas->Terminou() && db.LeitorLivre()); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        ASSERT_NE(c.faixasLidas, nullptr);
        EXPECT_TRUE(c.faixasLidas->Terminou());
        EXPECT_TRUE(db.LeitorLivre());
    }

    // A new order of these lines, confirmed through the window.
    void gravaNovo(const std::function<void()> &linhas)
    {
        janela->btnNovoClick();
        janela->edtCodCliente->setText("00001");
        janela->edtCodTab->setText("SUL");
        janela->edtCodCond->setText("45");
        janela->dtDt_Emi->setDate(QDate(2026, 3, 1));
        janela->edtVen_Fatura->setDate(QDate(2026, 3, 5));
        janela->EdtEntrega->setDate(QDate(2026, 4, 1));
        linhas();
        janela->BtnConfirmar->click();
        ASSERT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
        ASSERT_FALSE(janela->EmEdicao());
        ASSERT_FALSE(janela->EdtNumero->text().isEmpty());
    }

    // Product P3 (colour VD, size P, 9 in stock), in table SUL without a
    // price: a line of it keeps the price typed.
    void produtoSemPreco()
    {
        sql("INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P3', 'MEIA')");
        sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_IDESGOTADO, PAIT_QTDE) "
            "VALUES ('P3', 'VD', 'P', 'N', 9)");
        sql("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
            "PREC_FAIXA_TAM) VALUES ('P3', 'SUL', 1, 999, 0, 'UU')");
        dm->XRTransaction->Commit();
    }

    // The window cleared and the order deleted with its lines.
    void apaga(const QString &numero)
    {
        janela->LimpaTela();
        sql("DELETE FROM PED_ITEN WHERE PEDIT_NUME = '" + numero + "'");
        sql("DELETE FROM PEDIDO WHERE PED_NUME = '" + numero + "'");
        dm->XRTransaction->CommitRetaining();
    }

    // The order opened again from the list, as a user opens it.
    QStringList reaberta(const QString &numero)
    {
        janela->CBStatus->setChecked(false);
        janela->BtnConsultarClick();
        EXPECT_TRUE(janela->CDSConsulta->locate({"NUMERO"}, {numero}));
        janela->DBGrid2DblClick();
        return tela();
    }

    std::unique_ptr<TfmPrincipal> principal;
    TfmPedido *janela = nullptr;
};

} // namespace

TEST_F(MostraGravadoTest, ASavedOrderShowsWhatOpeningItAgainShows)
{
    struct Caso {
        const char *nome;
        bool novo;
    };
    for (const Caso &k : {Caso{"changed order", false}, Caso{"new order", true}}) {
        SCOPED_TRACE(k.nome);
        const auto linhas = [&] {
            linha("P1", "AC", "M", 1, 20, 25);
            linha("P1", "AZ", "G", 1, 20, 25);
            if (k.novo) {
                linha("P2", "VD", "P", 2.5, 10.35, 10.35);
                linha("P1", "AZ", "M", 2, 20, 25);
            }
        };
        if (k.novo) {
            ASSERT_NO_FATAL_FAILURE(gravaNovo(linhas));
        } else {
            ASSERT_NO_FATAL_FAILURE(altera("00006"));
            linhas();
            janela->BtnConfirmar->click();
            ASSERT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
            ASSERT_FALSE(janela->EmEdicao());
        }
        const QString numero = janela->EdtNumero->text();
        ASSERT_FALSE(numero.isEmpty());
        // new cells: the stored lines and their stock come once the window
        // turns; until then the lines as saved, the stock blank
        ASSERT_TRUE(janela->Pedido().EstoquePendente());
        EXPECT_EQ(estoques(), (k.novo ? QStringList{"P1ACM=/N", "P1AZG=/N", "P1AZM=/N", "P2VDP=/N"}
                                      : QStringList{"P1ACM=/N", "P1AZG=/N", "P1AZM=/S", "P2VDP=/"}));
        // the item grid puts its line in edit as it takes the focus: the
        // stock comes into that line too, which is not changed by it
        DataSet *itens = janela->CDSItens();
        itens->first();
        itens->edit();
        ASSERT_NO_FATAL_FAILURE(esperaEstoque());
        EXPECT_EQ(itens->state(), DataSet::State::Edit);
        EXPECT_FALSE(itens->modified());
        EXPECT_FALSE(itens->fieldByName("QtdeEst")->isNull());
        itens->post();
        // and what it read of the cells spares the next save and its read
        EXPECT_TRUE(janela->Pedido().itensLidos.Valem(numero, dm->XRDtRepres));
        const QStringList salvo = tela();
        EXPECT_EQ(salvo, reaberta(numero));
        if (k.novo) {
            // two colours of one size and description stay in entry order
            QStringList ordem;
            DataSet *ds = janela->CDSItens();
            for (ds->first(); !ds->eof(); ds->next())
                ordem << ds->fieldByName("Cor")->asString() + ds->fieldByName("Tam")->asString();
            EXPECT_EQ(ordem, (QStringList{"AZG", "ACM", "AZM", "VDP"}));
        }

        // the stock is the cell's less the other open orders', never below 0;
        // the new order counts the changed one among the others
        const QStringList esperado = k.novo ? QStringList{"P1ACM=7/", "P1AZG=0/N", "P1AZM=5/S", "P2VDP=39/"}
                                            : QStringList{"P1ACM=8/", "P1AZG=1/N", "P1AZM=7/S", "P2VDP=43/"};
        EXPECT_EQ(estoques(), esperado);
        EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
    }
}

// A save that keeps every line's cell shows the order again without
// reading the products and the stock anew: they hold while only the order
// itself was written. Anything else committed meanwhile is read again.
TEST_F(MostraGravadoTest, ASaveOfTheSameCellsShowsTheStockOfNowEvenWhenOthersWroteMeanwhile)
{
    struct Caso {
        const char *nome;
        const char *outro; // written and committed between the load and the save
        bool lidasValem;   // what the load read of the cells still holds at the save
        QStringList estoques;
    };
    const Caso casos[] = {
        {"only this order written", nullptr, true, {"P1AZM=7/S", "P2VDP=43/"}},
        {"another open order's line for a cell",
         "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, PEDIT_PREC) "
         "VALUES ('00020', 3, 'P2', 'VD', 'P', 10, 10.35)",
         false,
         {"P1AZM=7/S", "P2VDP=33/"}},
        {"a cell's stock loaded again", "UPDATE PA_ITEN SET PAIT_QTDE = 4 WHERE PAIT_CODI = 'P1'", false,
         {"P1AZM=1/S", "P2VDP=33/"}},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        ASSERT_NO_FATAL_FAILURE(altera("00006"));
        if (k.outro) {
            sql(QString::fromUtf8(k.outro));
            dm->XRTransaction->CommitRetaining();
        }
        // new quantities in the cells the order had
        DataSet *ds = janela->CDSItens();
        for (ds->first(); !ds->eof(); ds->next()) {
            ds->edit();
            ds->fieldByName("Qtde")->setAsFloat(ds->fieldByName("Qtde")->asFloat() + 1);
            ds->post();
        }
        EXPECT_EQ(janela->Pedido().itensLidos.Valem("00006", dm->XRDtRepres), k.lidasValem);
        janela->BtnConfirmar->click();
        ASSERT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
        ASSERT_FALSE(janela->EmEdicao());
        // the stored lines come once the window turns; the stock read with
        // the load, still true, is shown at once
        EXPECT_TRUE(janela->Pedido().EstoquePendente());
        if (k.lidasValem) {
            EXPECT_EQ(estoques(), k.estoques);
        }
        ASSERT_NO_FATAL_FAILURE(esperaEstoque());
        EXPECT_TRUE(janela->Pedido().itensLidos.Valem("00006", dm->XRDtRepres));

        EXPECT_EQ(estoques(), k.estoques);
        const QStringList salvo = tela();
        EXPECT_EQ(salvo, reaberta("00006"));
        EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
    }
}

// An order opened from the list has its tiers read on the reader once the
// window has drawn it, not while it loads; the save then prices from them,
// and shows what opening the order again shows.
TEST_F(MostraGravadoTest, AnOpenedOrderHasItsTiersReadOnceShownAndItsSaveShowsWhatOpeningAgainShows)
{
    const auto antes = std::exchange(GravacaoPedido::LeituraAdiantadaCabe, [] { return false; });
    const auto volta = qScopeGuard([&] { GravacaoPedido::LeituraAdiantadaCabe = antes; });
    ASSERT_NO_FATAL_FAILURE(abreVinteProdutos());
    TXRDatabase &db = *dm->XRDtRepres;

    janela->btnAlteraClick();
    ASSERT_TRUE(janela->EmEdicao());
    janela->BtnConfirmar->click();
    ASSERT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
    ASSERT_FALSE(janela->EmEdicao());
    EXPECT_EQ(scalar(db, "SELECT SUM(PEDIT_PREC) FROM PED_ITEN WHERE PEDIT_NUME = '00030'").toDouble(),
              20 * 10.5 + 190);
    const QStringList salvo = tela();
    EXPECT_EQ(salvo, reaberta("00030"));
}

// Loaded before the read ahead of its picked row could start, the order
// still has its tiers read once shown: the reader is not spent reading its
// lines again.
TEST_F(MostraGravadoTest, AnOrderLoadedBeforeItsRowWasReadAheadHasItsTiersReadOnceShown)
{
    ASSERT_NO_FATAL_FAILURE(abreVinteProdutos(false));
    EXPECT_EQ(janela->CDSItens()->recordCount(), 20);
}

// Lines changed in the window have their tiers and cells read once the
// user pauses, only while the order is edited; the save prices from them
// and shows what opening the order again shows.
TEST_F(MostraGravadoTest, LinesChangedInTheWindowAreReadInThePauseAndTheirSaveShowsWhatOpeningAgainShows)
{
    const auto antes = std::exchange(GravacaoPedido::LeituraAdiantadaCabe, [] { return false; });
    const auto volta = qScopeGuard([&] { GravacaoPedido::LeituraAdiantadaCabe = antes; });
    ASSERT_NO_FATAL_FAILURE(abreVinteProdutos());
    TXRDatabase &db = *dm->XRDtRepres;
    PedidoControlador &c = janela->Pedido();
    // the load's rows, shown and not edited, started no read of the cells
    EXPECT_EQ(c.celulasLidas, nullptr);
    const std::shared_ptr<FaixasLidas> daCarga = c.faixasLidas;

    janela->btnAlteraClick();
    ASSERT_TRUE(janela->EmEdicao());
    DataSet &itens = c.CDSItens;
    ASSERT_TRUE(itens.locate({"Codigo"}, {"Q05"}));
    itens.edit();
    itens.fieldByName("Qtde")->setAsFloat(7);
    itens.post();
    for (int i = 0; i < 5000 && !(c.celulasLidas && c.celulasLidas->Terminou() && db.LeitorLivre()); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    ASSERT_NE(c.celulasLidas, nullptr);
    EXPECT_TRUE(c.celulasLidas->Terminou());
    EXPECT_NE(c.faixasLidas, daCarga); // read again for the new total
    EXPECT_FALSE(c.DigitadasPendentes());

    janela->BtnConfirmar->click();
    ASSERT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
    ASSERT_FALSE(janela->EmEdicao());
    EXPECT_EQ(scalar(db, "SELECT SUM(PEDIT_QTDE) FROM PED_ITEN WHERE PEDIT_NUME = '00030'").toDouble(), 19 * 2 + 7);
    EXPECT_EQ(scalar(db, "SELECT SUM(PEDIT_PREC) FROM PED_ITEN WHERE PEDIT_NUME = '00030'").toDouble(),
              20 * 10.5 + 190);
    EXPECT_EQ(tela(), reaberta("00030"));
}

// The stock of a saved order's lines is read once the window turns: a read
// overtaken by another order's write is not taken, the stock of now is.
TEST_F(MostraGravadoTest, TheStockReadAfterASaveWhileAnotherOrderWritesIsTheStockOfNow)
{
    ligaLeitor();
    ASSERT_NO_FATAL_FAILURE(gravaNovo([this] {
        linha("P1", "AZ", "M", 2, 20, 25);
        linha("P2", "VD", "P", 1, 10.35, 10.35);
    }));
    const QString numero = janela->EdtNumero->text();
    janela->Pedido().AdiantaEstoque();
    sql("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, PEDIT_PREC) "
        "VALUES ('00020', 3, 'P2', 'VD', 'P', 10, 10.35)");
    dm->XRTransaction->CommitRetaining();
    ASSERT_NO_FATAL_FAILURE(esperaEstoque());
    EXPECT_EQ(estoques(), (QStringList{"P1AZM=5/S", "P2VDP=29/"}));
    EXPECT_TRUE(janela->Pedido().itensLidos.Valem(numero, dm->XRDtRepres));
    const QStringList salvo = tela();
    EXPECT_EQ(salvo, reaberta(numero));
}

// Saved again before its stock came, an order waits for it where a line
// blocks on stock, whether its read had started or not.
TEST_F(MostraGravadoTest, ASaveBeforeTheStockCameChecksTheStockOfTheBlockingLines)
{
    struct Caso {
        const char *nome;
        bool lendo; // the read had started
        double qtde; // of the blocking line, whose cell has 5 left
        bool grava;
    };
    const Caso casos[] = {
        {"within the stock, read running", true, 5, true},
        {"within the stock, read not started", false, 5, true},
        {"over the stock", false, 6, false},
    };
    ligaLeitor();
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        ASSERT_NO_FATAL_FAILURE(gravaNovo([this] {
            linha("P1", "AZ", "M", 2, 20, 25);
            linha("P2", "VD", "P", 1, 10.35, 10.35);
        }));
        const QString numero = janela->EdtNumero->text();
        ASSERT_TRUE(janela->Pedido().EstoquePendente());
        if (k.lendo)
            janela->Pedido().AdiantaEstoque();
        janela->btnAlteraClick();
        DataSet *ds = janela->CDSItens();
        ASSERT_TRUE(ds->locate({"Cor"}, {"AZ"}));
        ds->edit();
        ds->fieldByName("Qtde")->setAsFloat(k.qtde);
        ds->post();
        janela->BtnConfirmar->click();
        EXPECT_EQ(!janela->EmEdicao(), k.grava);
        if (k.grava) {
            EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
        } else {
            ASSERT_EQ(rec->texts().size(), 1);
            EXPECT_TRUE(rec->texts()[0].startsWith("Item com estoque insuficiente.")) << rec->texts()[0].toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(esperaEstoque());
        apaga(numero); // the next case's cell has its stock back
        rec->clear();
    }
}

// A save shows its own lines at once and the stored ones once the window
// turns: renumbered by code, with the list price the save chose and the
// totals from it, closed or not. "Alterar" pressed before they come edits
// the stored lines.
TEST_F(MostraGravadoTest, TheStoredLinesReplaceTheSavedOnesAndAreTakenInBeforeAnEdit)
{
    struct Caso {
        const char *nome;
        bool alteraAntes; // "Alterar" pressed before the stored lines came
        bool fechado;
    };
    ligaLeitor();
    for (const Caso &k : {Caso{"shown, then the stored lines", false, false},
                          Caso{"Alterar at once", true, false}, Caso{"closed", false, true}}) {
        SCOPED_TRACE(k.nome);
        sql("DELETE FROM PED_ITEN WHERE PEDIT_NUME = '00006' AND PEDIT_COR = 'AZ' AND PEDIT_TAM = 'G'");
        dm->XRTransaction->CommitRetaining();
        ASSERT_NO_FATAL_FAILURE(altera("00006"));
        // typed after the order's P2 line, with a list price the tier does not give
        linha("P1", "AZ", "G", 1, 20, 30);
        janela->CBFechado->setChecked(k.fechado);
        janela->BtnConfirmar->click();
        ASSERT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
        ASSERT_FALSE(janela->EmEdicao());
        ASSERT_TRUE(janela->Pedido().EstoquePendente());
        TXRDatabase &db = *dm->XRDtRepres;
        const auto gravada = [&](const char *coluna) {
            return scalar(db, QString("SELECT %1 FROM PED_ITEN WHERE PEDIT_NUME = '00006' AND PEDIT_COR = 'AZ' "
                                      "AND PEDIT_TAM = 'G'")
                                  .arg(coluna));
        };
        // the tier's list price, numbered among the lines by code
        EXPECT_EQ(gravada("PEDIT_PREC_ORI").toDouble(), 25);
        DataSet *ds = janela->CDSItens();
        if (k.alteraAntes) {
            janela->btnAlteraClick();
            EXPECT_FALSE(janela->Pedido().EstoquePendente());
            ASSERT_TRUE(ds->locate({"Cor", "Tam"}, {"AZ", "G"}));
            EXPECT_EQ(ds->fieldByName("PrecoOrig")->asFloat(), 25);
            EXPECT_EQ(ds->fieldByName("Item")->asInteger(), gravada("PEDIT_ITEM").toInt());
            EXPECT_FALSE(ds->fieldByName("QtdeEst")->isNull());
            rec->pushAnswer(MsgResult::Yes);
            janela->BtnDesistir->click();
            rec->clear();
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(esperaEstoque());
        ASSERT_TRUE(ds->locate({"Cor", "Tam"}, {"AZ", "G"}));
        EXPECT_EQ(ds->fieldByName("PrecoOrig")->asFloat(), 25);
        EXPECT_EQ(janela->CBFechado->isChecked(), k.fechado);
        const QStringList salvo = tela();
        EXPECT_EQ(salvo, reaberta("00006"));
        EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
        rec->clear();
    }
}

// What a save shows at once, before the stored lines are read, is those
// lines: in their order, numbered as stored, priced to the cent, with the
// list price, value and discount the stored prices give. Lines typed in the
// order the read gives are shown as they are; others are put in it.
TEST_F(MostraGravadoTest, WhatASaveShowsAtOnceIsWhatItsStoredLinesShow)
{
    produtoSemPreco();
    const auto desconto = [this](double d) {
        DataSet &i = *janela->CDSItens();
        i.edit();
        i.fieldByName("Desconto")->setAsFloat(d);
        i.post();
    };
    const struct {
        const char *nome;
        const char *altera; // the order changed, or a new one
        std::function<void()> linhas;
    } casos[] = {
        {"new, typed in the stored order, under a condition's factor, a discount and a price typed beyond the cent",
         nullptr,
         [&] {
             // the factor leaving the condition's field gives
             janela->Pedido().precos.nTaxa = 1.04;
             linha("P1", "AZ", "G", 3, 20, 25);
             desconto(3.3);
             linha("P1", "AC", "M", 1, 20, 25);
             linha("P1", "AZ", "M", 2, 20, 25);
             linha("P2", "VD", "P", 2.5, 10.35, 10.35);
             linha("P3", "VD", "P", 2, 4.125, 4.125);
         }},
        {"new, typed out of that order", nullptr,
         [&] {
             janela->Pedido().precos.nTaxa = 1.04;
             linha("P3", "VD", "P", 2, 4.125, 4.125);
             linha("P2", "VD", "P", 2.5, 10.35, 10.35);
             linha("P1", "AZ", "M", 2, 20, 25);
             linha("P1", "AZ", "G", 3, 20, 25);
             desconto(3.3);
         }},
        {"changed: stored out of code order, a quantity changed", "00006",
         [&] {
             DataSet &i = *janela->CDSItens();
             ASSERT_TRUE(i.locate({"Codigo"}, {"P2"}));
             i.edit();
             i.fieldByName("Qtde")->setAsFloat(6);
             i.post();
         }},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nome);
        if (k.altera) {
            ASSERT_NO_FATAL_FAILURE(altera(k.altera));
            k.linhas();
            janela->BtnConfirmar->click();
            ASSERT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
            ASSERT_FALSE(janela->EmEdicao());
        } else {
            ASSERT_NO_FATAL_FAILURE(gravaNovo(k.linhas));
        }
        // and saved again, unchanged
        for (int vez = 0; vez < 2; ++vez) {
            SCOPED_TRACE(vez ? "saved again" : "saved");
            if (vez) {
                janela->btnAlteraClick();
                janela->BtnConfirmar->click();
                ASSERT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
            }
            ASSERT_TRUE(janela->Pedido().EstoquePendente());
            const QStringList mostradas = linhasGravadas();
            ASSERT_NO_FATAL_FAILURE(esperaEstoque());
            EXPECT_EQ(mostradas, linhasGravadas());
            EXPECT_FALSE(mostradas.join(' ').contains("Preco=4.125")) << mostradas.join('\n').toStdString();
        }
    }
}

// Saved again with nothing changed in the window, an order shown as stored
// keeps its lines as they are (the grid is not filled again and stays on
// the user's line), and still shows what opening it again shows: also when
// the stored lines were written meanwhile, which the save writes back. A
// line changed in the window is shown again as stored.
TEST_F(MostraGravadoTest, AnOrderSavedUnchangedKeepsItsLinesShownAndShowsWhatOpeningAgainShows)
{
    produtoSemPreco();
    const struct {
        const char *nome;
        bool escritaEntre;  // a stored line written after the order was shown
        double precoDigitado; // typed in the window on the line priced by hand (0: none)
        double quantidades;   // stored after the save
        double preco;         // of the line priced by hand, stored after the save
    } casos[] = {
        {"nothing written meanwhile", false, 0, 10.5, 4.13},
        {"a line written meanwhile", true, 0, 10.5, 4.13},
        {"a price typed beyond the cent in the window", false, 4.135, 10.5, 4.14},
    };
    ligaLeitor();
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nome);
        ASSERT_NO_FATAL_FAILURE(gravaNovo([this] {
            linha("P1", "AZ", "G", 3, 20, 25);
            linha("P1", "AC", "M", 1, 20, 25);
            linha("P1", "AZ", "M", 2, 20, 25);
            linha("P2", "VD", "P", 2.5, 10.35, 10.35);
            linha("P3", "VD", "P", 2, 4.125, 4.125);
        }));
        const QString numero = janela->EdtNumero->text();
        ASSERT_NO_FATAL_FAILURE(esperaEstoque());
        const QStringList mostradas = linhasGravadas();
        if (k.escritaEntre) {
            sql("UPDATE PED_ITEN SET PEDIT_QTDE = 9 WHERE PEDIT_NUME = '" + numero + "' AND PEDIT_ITEM = 2");
            dm->XRTransaction->CommitRetaining();
        }
        janela->btnAlteraClick();
        DataSet *ds = janela->CDSItens();
        if (k.precoDigitado != 0) {
            ASSERT_TRUE(ds->locate({"Codigo"}, {"P3"}));
            ds->edit();
            ds->fieldByName("Preco")->setAsFloat(k.precoDigitado);
            ds->post();
        }
        ds->setRecNo(3);
        const quint64 versao = ds->versaoLinhas();
        janela->BtnConfirmar->click();
        ASSERT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
        ASSERT_FALSE(janela->EmEdicao());
        TXRDatabase &db = *dm->XRDtRepres;
        const QString doPedido = " FROM PED_ITEN WHERE PEDIT_NUME = '" + numero + "'";
        EXPECT_EQ(scalar(db, "SELECT SUM(PEDIT_QTDE)" + doPedido).toDouble(), k.quantidades);
        EXPECT_EQ(scalar(db, "SELECT PEDIT_PREC" + doPedido + " AND PEDIT_CODI = 'P3'").toDouble(), k.preco);
        const QStringList aoGravar = linhasGravadas();
        if (k.precoDigitado == 0) {
            EXPECT_EQ(ds->versaoLinhas(), versao);
            EXPECT_EQ(ds->recNo(), 3);
            EXPECT_EQ(aoGravar, mostradas);
        }
        ASSERT_TRUE(janela->Pedido().EstoquePendente());
        ASSERT_NO_FATAL_FAILURE(esperaEstoque());
        EXPECT_EQ(aoGravar, linhasGravadas());
        const QStringList salvo = tela();
        EXPECT_EQ(salvo, reaberta(numero));
        EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join(" / ").toStdString();
        apaga(numero); // the next case's cells have their stock back
    }
}
