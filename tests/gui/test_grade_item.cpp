// The grade of one product: cells, tiers, confirm and assortments on a
// seeded database.
#include "test_pedido_fixture.h"

#include "components/Enter.h"
#include "components/XRDBGrid.h"
#include "components/untCpoPesquisa.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/pedido/regras/GradeItem.h"
#include "windows/pedido/untGradeItem.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <map>
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/regras/RegrasPedido.h"

namespace {

// Seeds P100 with sizes P, M and G in colours AZ, VM and A-1, with AZ in G sold out and VM without
// M. P400 gets two colours in P and M, and P200 has no colour items. P100 has two SUL tiers, 20 up
// to 10 units and 15 up to 999, and P400 one at 10. PRODUTO_ORDEM ranks three P400 cells, and
// CONFIG sets the delivery period to 2026 through 2030. A controller on table SUL is built last.
class GradeItemTest : public PedidoDbTest {
protected:
    void SetUp() override
    {
        PedidoDbTest::SetUp();
        for (const char *s : {
                 "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P100', 'CAMISA')",
                 "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P400', 'MEIA')",
                 "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P200', 'CALCA')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
                 "VALUES ('P100', 'AZ', 'AZUL', 'P', 1, 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
                 "VALUES ('P100', 'AZ', 'AZUL', 'M', 2, 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
                 "VALUES ('P100', 'AZ', 'AZUL', 'G', 3, 'S')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
                 "VALUES ('P100', 'VM', 'VERMELHO', 'P', 1, 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
                 "VALUES ('P100', 'VM', 'VERMELHO', 'G', 3, 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
                 "VALUES ('P100', 'A-1', 'ROSA', 'M', 2, 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
                 "VALUES ('P400', 'AZ', 'AZUL', 'P', 1, 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
                 "VALUES ('P400', 'AZ', 'AZUL', 'M', 2, 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
                 "VALUES ('P400', 'VM', 'VERMELHO', 'P', 1, 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
                 "VALUES ('P400', 'VM', 'VERMELHO', 'M', 2, 'N')",
                 // the wider tier first: the smaller covering one must still win
                 "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                 "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P100', 'SUL', 1, 999, 15, 15, 'UU')",
                 "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                 "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P100', 'SUL', 2, 10, 20, 20, 'UU')",
                 "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                 "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P400', 'SUL', 1, 999, 10, 10, 'UU')",
                 "INSERT INTO PRODUTO_ORDEM (COD_CONFIG, COD_PAITEM, COR, TAM, ORDEM) VALUES (3, 'P400', 'AZ', 'P', 6)",
                 "INSERT INTO PRODUTO_ORDEM (COD_CONFIG, COD_PAITEM, COR, TAM, ORDEM) VALUES (3, 'P400', 'VM', 'M', 3)",
                 "INSERT INTO PRODUTO_ORDEM (COD_CONFIG, COD_PAITEM, COR, TAM, ORDEM) VALUES (3, 'P400', 'AZ', 'M', 0)",
                 "UPDATE CONFIG SET DTDEENTREGA = '2026-01-01', DTATEENTREGA = '2030-12-31'",
             })
            sql(s);
        c = std::make_unique<PedidoControlador>(dm.get());
        c->tabela = "SUL";
        c->precos.nTaxa = 1;
    }

    // Appends a priced line to the open order window's lines when pedidoItens is set, otherwise to
    // the controller's. Price and original price are equal, so the line carries no discount, and
    // Valor is quantity times price.
    void linhaPedido(const QString &cod, const QString &cor, const QString &tam, double qtde, double preco)
    {
        DataSet &i = pedidoItens ? *pedidoItens : c->CDSItens;
        i.append();
        i.fieldByName("Codigo")->setAsString(cod);
        i.fieldByName("Cor")->setAsString(cor);
        i.fieldByName("Tam")->setAsString(tam);
        i.fieldByName("Qtde")->setAsFloat(qtde);
        i.fieldByName("Preco")->setAsFloat(preco);
        i.fieldByName("PrecoOrig")->setAsFloat(preco);
        i.fieldByName("Valor")->setAsFloat(qtde * preco);
        i.post();
    }

    // The grade sees the order's lines through CDSProdutos, a copy of the controller's lines taken
    // before CarregaProduto, so any line must be added before abre.
    std::unique_ptr<GradeItem> abre(const QString &codigo)
    {
        auto g = std::make_unique<GradeItem>(*c, *dm);
        g->FCodigo = codigo;
        g->FTabelaPreco = "SUL";
        g->CDSProdutos.copyRowsFrom(c->CDSItens);
        g->CarregaProduto();
        return g;
    }

    QString celula(GradeItem &g, const QString &cor, const QString &tam)
    {
        return g.linhas[size_t(g.linhaDe(cor))].celulas[g.colunaDe(tam)];
    }
    // Goes through ValidaQuantidadeCelula as a typed cell does, with its checks and repricing.
    void digita(GradeItem &g, const QString &cor, const QString &tam, const QString &v)
    {
        g.ValidaQuantidadeCelula(g.linhaDe(cor), g.colunaDe(tam), v);
    }
    // The message on the EXPECT names the colour and size of a line that could not be found.
    double precoDe(GradeItem &g, const QString &cor, const QString &tam)
    {
        EXPECT_TRUE(g.TbItens.locate({"Cor", "Tam"}, {cor, tam})) << cor.toStdString() << tam.toStdString();
        return g.TbItens.fieldByName("Preco")->asFloat();
    }
    // Adds one for each row that matches both code and colour.
    int linhas(DataSet &ds, const QString &cod, const QString &cor)
    {
        int n = 0;
        for (ds.first(); !ds.eof(); ds.next())
            n += ds.fieldByName("Codigo")->asString() == cod && ds.fieldByName("Cor")->asString() == cor;
        return n;
    }

    std::unique_ptr<PedidoControlador> c;
    DataSet *pedidoItens = nullptr; // the order window's lines, when one is open
};

} // namespace

// Sizes follow PAIT_POS_TAM. The rows come A-1, AZ, VM, then the total row. DescricaoCor drops the
// code and " - " in front but keeps the hyphen inside AZUL-CLARO.
TEST_F(GradeItemTest, GridOfColoursAndSizes)
{
    auto g = abre("P100");
    EXPECT_EQ(g->tamanhos, QStringList({"P", "M", "G"}));
    ASSERT_EQ(g->linhas.size(), 4u); // A-1, AZ, VM and the total row
    EXPECT_EQ(g->linhas.back().dsCor, "TOTAL");
    EXPECT_EQ(celula(*g, "AZ", "G"), "Esgotado");
    digita(*g, "A-1", "M", "1");
    EXPECT_EQ(g->TbItens.fieldByName("DsCor")->asString(), "ROSA"); // the code's own "-" is not the separator
    EXPECT_EQ(GradeItem::DescricaoCor("AZ", "AZ - AZUL-CLARO"), "AZUL-CLARO");
}

// The cases are typed in turn over one grade, so each expected count builds on the ones before. At
// the tier of 20, 3 in AZ P gives 60, and 2 more in VM G make 5 units and 100. 0 in AZ P deletes
// that line, leaving 2 × 20 = 40. VM G at 9 gives 180; at 12 the count passes 10, so the 15 tier
// gives 12 × 15 = 180.
TEST_F(GradeItemTest, CellsMakeChangeAndDeleteLines)
{
    auto g = abre("P100");
    struct Caso {
        QString cor, tam, valor;
        int linhas;
        double quantidade, valorTotal;
    } casos[] = {
        {"AZ", "P", "3", 1, 3, 60},        // tier up to 10 at 20
        {"VM", "P", "abc", 1, 3, 60},      // text counts 0: nothing made
        {"VM", "G", "2", 2, 5, 100},
        {"AZ", "G", "4", 2, 5, 100},       // sold out: refused
        {"-999", "P", "9", 2, 5, 100},     // the total row takes nothing
        {"AZ", "P", "0", 1, 2, 40},        // 0 deletes the line
        {"VM", "G", "9", 1, 9, 180},
        {"VM", "G", "12", 1, 12, 180},     // wider tier: 15
    };
    for (const Caso &k : casos) {
        // The case with colour -999 aims at the last row, the total row.
        const int l = k.cor == "-999" ? int(g->linhas.size()) - 1 : g->linhaDe(k.cor);
        g->ValidaQuantidadeCelula(l, g->colunaDe(k.tam), k.valor);
        EXPECT_EQ(g->TbItens.recordCount(), k.linhas) << k.cor.toStdString() << k.valor.toStdString();
        EXPECT_DOUBLE_EQ(g->qtdItem, k.quantidade) << k.valor.toStdString();
        EXPECT_DOUBLE_EQ(g->totValor, k.valorTotal) << k.valor.toStdString();
        // The total row's own total follows the grade's quantity after every case.
        EXPECT_DOUBLE_EQ(g->linhas.back().total, k.quantidade);
    }
    EXPECT_EQ(celula(*g, "AZ", "G"), "Esgotado");
    // the lines show quantities and money as the order's lines do
    g->TbItens.first();
    // After the cases only VM G is left, so it is the first line.
    EXPECT_EQ(g->TbItens.fieldByName("Qtde")->displayText(), "12,00");
    EXPECT_EQ(g->TbItens.fieldByName("Preco")->displayText(), "15,00");
    EXPECT_EQ(g->TbItens.fieldByName("Valor")->displayText(), "180,00");
}

// 5 + 2 = 7 units put both lines at 20. VM G's price is typed as 18 and passed to SaiPreco. Then 6
// more in VM P make 13 units, past 10, so the untyped AZ P and VM P drop to 15 while VM G keeps
// 18: 75 + 90 + 36 = 201.
TEST_F(GradeItemTest, TierChangeRepricesUntypedLinesOnly)
{
    auto g = abre("P100");
    digita(*g, "AZ", "P", "5");
    digita(*g, "VM", "G", "2");
    EXPECT_DOUBLE_EQ(precoDe(*g, "AZ", "P"), 20);
    g->TbItens.locate({"Cor", "Tam"}, {"VM", "G"});
    g->TbItens.edit();
    g->TbItens.fieldByName("Preco")->setAsFloat(18);
    g->SaiPreco(); // a typed discount of 10 %
    digita(*g, "VM", "P", "6"); // total 13: the 999 tier
    EXPECT_DOUBLE_EQ(precoDe(*g, "AZ", "P"), 15);
    EXPECT_DOUBLE_EQ(precoDe(*g, "VM", "P"), 15);
    EXPECT_DOUBLE_EQ(precoDe(*g, "VM", "G"), 18);
    EXPECT_DOUBLE_EQ(g->totValor, 5 * 15 + 6 * 15 + 2 * 18);
}

// With 3 units at 20, the first line is set to 16 and the cursor put on the last. AplicarTodos
// copies 16 to VM P, a discount of (20 - 16) / 20 = 20 %, so 3 × 16 = 48.
TEST_F(GradeItemTest, ApplyToAllTakesTheFirstLinesPrice)
{
    auto g = abre("P100");
    digita(*g, "AZ", "P", "1");
    digita(*g, "VM", "P", "2");
    g->TbItens.first();
    g->TbItens.edit();
    g->TbItens.fieldByName("Preco")->setAsFloat(16);
    g->TbItens.post();
    g->TbItens.last();
    g->AplicarTodos();
    EXPECT_DOUBLE_EQ(precoDe(*g, "VM", "P"), 16);
    EXPECT_DOUBLE_EQ(g->TbItens.fieldByName("Desconto")->asFloat(), 20);
    EXPECT_DOUBLE_EQ(g->totValor, 48);
    EXPECT_DOUBLE_EQ(g->qtdItem, 3);
}

// The window's lines replace every line of the product, those it could not
// show included, and lines no save would take (no code or no colour) go.
TEST_F(GradeItemTest, ConfirmReplacesEveryLineOfTheProduct)
{
    linhaPedido("P200", "VD", "P", 1, 10);
    linhaPedido("P100", "XX", "P", 4, 20); // no such colour: cannot be shown
    linhaPedido("P100", "AZ", "M", 2, 20);
    linhaPedido("P100", "", "", 0, 0);     // the code typed, then F3
    linhaPedido("P200", "", "", 0, 0);     // another product's, left half typed
    linhaPedido("", "", "", 0, 0);         // untouched line
    // Only AZ M appears: the XX colour has no row, and the lines without colour or size have no
    // cell.
    auto g = abre("P100");
    EXPECT_EQ(g->TbItens.recordCount(), 1);
    EXPECT_EQ(celula(*g, "AZ", "M"), "2");
    digita(*g, "VM", "G", "3");
    ASSERT_TRUE(g->Confirmar());
    ASSERT_TRUE(g->Confirmar()); // twice: each line once
    DataSet &i = c->CDSItens;
    QStringList ficaram;
    for (i.first(); !i.eof(); i.next())
        ficaram << i.fieldByName("Codigo")->asString() + "|" + i.fieldByName("Cor")->asString() + "|"
                       + i.fieldByName("Tam")->asString();
    ficaram.sort();
    // The XX line and the three blank ones are gone, so the quantity is 2 + 3 + 1 = 6.
    EXPECT_EQ(ficaram, (QStringList{"P100|AZ|M", "P100|VM|G", "P200|VD|P"}));
    EXPECT_DOUBLE_EQ(c->totais.qtde, 6);
}

TEST_F(GradeItemTest, ConfirmChecksStockExcessAndDate)
{
    linhaPedido("P200", "VD", "P", 1, 10);
    auto g = abre("P100");
    // Both dates are set alike; this is the date expected on the written line below.
    g->FDtEntrega = g->dataEntregaMostrada = QDate(2029, 5, 1); // handed over: shown, so kept
    digita(*g, "AZ", "P", "3");
    g->TbItens.edit();
    g->TbItens.fieldByName("BloqueiaEst")->setAsString("S");
    g->TbItens.fieldByName("QtdeEst")->setAsInteger(1);
    g->TbItens.post();
    // BloqueiaEst S, with 1 in stock against 3 typed, refuses with a message and leaves the
    // order's one line alone.
    EXPECT_FALSE(g->Confirmar());
    ASSERT_FALSE(rec->texts().isEmpty());
    EXPECT_TRUE(rec->texts().last().startsWith("Item com estoque insuficiente.\r\n\r\nCódigo: P100\r\nCor: AZ"));
    EXPECT_EQ(c->CDSItens.recordCount(), 1);

    g->TbItens.edit();
    g->TbItens.fieldByName("QtdeEst")->setAsInteger(50);
    g->TbItens.post();
    // With stock raised to 50, a maximum of 2 against the 3 typed raises a question: No refuses,
    // Yes writes the line.
    g->FQtdeMaxGrade = 2;
    rec->pushAnswer(MsgResult::No);
    EXPECT_FALSE(g->Confirmar());
    EXPECT_TRUE(rec->texts().last().startsWith("Existem quantidades superiores a 2."));
    EXPECT_EQ(c->CDSItens.recordCount(), 1);
    rec->pushAnswer(MsgResult::Yes);
    EXPECT_TRUE(g->Confirmar());
    EXPECT_EQ(c->CDSItens.recordCount(), 2);
    c->CDSItens.locate({"Codigo"}, {"P100"});
    EXPECT_EQ(c->CDSItens.fieldByName("DtEntrega")->asDate(), QDate(2029, 5, 1));

    rec->clear();
    // 2025-01-01 lies before the CONFIG period of 2026 through 2030, so leaving the date fails
    // with a message.
    EXPECT_FALSE(g->EdtEntregaExit(QDate(2025, 1, 1)));
    EXPECT_EQ(rec->texts(), QStringList{"Data de entrega fora do perído definido."});
}

TEST_F(GradeItemTest, SortirSpreadsOverTheLeastOrderedCells)
{
    // 10 over P400's four cells gives 3, 3, 2 and 2, with the spare two in the AZ row. A negative
    // quantity, -2, then removes every line.
    auto g = abre("P400");
    rec->pushInput(true, "10");
    g->Sortir();
    EXPECT_EQ(celula(*g, "AZ", "P"), "3");
    EXPECT_EQ(celula(*g, "AZ", "M"), "3");
    EXPECT_EQ(celula(*g, "VM", "P"), "2");
    EXPECT_EQ(celula(*g, "VM", "M"), "2");
    EXPECT_DOUBLE_EQ(g->qtdItem, 10);
    EXPECT_EQ(g->TbItens.recordCount(), 4);
    EXPECT_EQ(rec->entries().front().title, "Quantidade a sortir");
    rec->pushInput(true, "-2");
    g->Sortir();
    EXPECT_EQ(g->TbItens.recordCount(), 0);
    EXPECT_DOUBLE_EQ(g->qtdItem, 0);

    // 7 spread over P100 leaves the sold-out AZ G cell as it was.
    auto p = abre("P100"); // the sold-out cell is never written
    rec->pushInput(true, "7");
    p->Sortir();
    EXPECT_EQ(celula(*p, "AZ", "G"), "Esgotado");
    EXPECT_DOUBLE_EQ(p->qtdItem, 7);
}

TEST_F(GradeItemTest, ProportionalAssortment)
{
    auto g = abre("P400");
    rec->pushInput(true, "10");
    // No colour is selected yet, so the run only shows a message.
    g->SortirProporcoes();
    EXPECT_EQ(rec->texts().last(), "Selecione alguma cor para sortir.");
    for (auto &l : g->linhas)
        if (l.cdCor != "-999")
            l.sel = "S";
    rec->pushInput(true, "10");
    // The ten go to the two cells with a non-zero ORDEM, AZ P with 6 and VM M with 3, as 7 and 3.
    // AZ M, at 0, and the unranked VM P get none. Every selection is cleared afterwards.
    g->SortirProporcoes();
    EXPECT_EQ(celula(*g, "AZ", "P"), "7");
    EXPECT_EQ(celula(*g, "VM", "M"), "3");
    EXPECT_DOUBLE_EQ(g->qtdItem, 10);
    for (auto &l : g->linhas)
        EXPECT_EQ(l.sel, "N");

    sql("DELETE FROM PRODUTO_ORDEM WHERE ORDEM > 0"); // only ORDEM 0 left: ends, places nothing
    g->linhas[0].sel = "S";
    rec->pushInput(true, "5");
    g->SortirProporcoes();
    EXPECT_DOUBLE_EQ(g->qtdItem, 0);
    // With no PRODUTO_ORDEM rows at all, the run stops with a message.
    sql("DELETE FROM PRODUTO_ORDEM");
    g->linhas[0].sel = "S";
    rec->pushInput(true, "5");
    g->SortirProporcoes();
    EXPECT_EQ(rec->texts().last(), "Core(s) sem ordem de sortimento configurado.");
}

namespace {

// Opens a new order on table SUL in the window reached from the main window's bar. It then points
// pedidoItens at the window's lines, so linhaPedido writes there, and clears the recorder.
// TearDown closes both windows before the base fixture's own teardown and the reset.
class GradeJanelaTest : public GradeItemTest {
protected:
    void SetUp() override
    {
        ReiniciaAplicacao();
        GradeItemTest::SetUp();
        janela = AbrePedidoPelaBarra(principal);
        ASSERT_NE(janela, nullptr);
        QApplication::setActiveWindow(principal.get());
        janela->btnNovo->click();
        ASSERT_TRUE(janela->EmEdicao());
        janela->edtCodTab->setText("SUL");
        janela->Pedido().tabela = "SUL";
        pedidoItens = janela->CDSItens();
        rec->clear();
    }
    void TearDown() override
    {
        FechaPedidoEPrincipal(principal);
        GradeItemTest::TearDown();
        ReiniciaAplicacao();
    }

    // Presses F3 in the item grid's product column and runs acao inside the
    // modal grade window, which it then closes.
    void f3(const std::function<void(TfmGradeItem &)> &acao)
    {
        bool aberta = false;
        // F3 opens the grade as a modal window, and this single shot fires inside its loop. It
        // runs acao and closes the window so the key click returns; with no modal window, aberta
        // stays false.
        QTimer::singleShot(0, janela, [&] {
            auto *g = qobject_cast<TfmGradeItem *>(QApplication::activeModalWidget());
            if (!g)
                return;
            aberta = true;
            acao(*g);
            g->BtnFechar->click();
        });
        janela->XRDBGrid2->setFocus();
        // F3 is taken from the product column, Codigo, so that column is selected first.
        janela->XRDBGrid2->SetSelectedIndex(janela->XRDBGrid2->IndexOfColumn(janela->XRDBGrid2->GetColumn("Codigo")));
        QTest::keyClick(janela->XRDBGrid2, Qt::Key_F3);
        EXPECT_TRUE(aberta) << "no grade window";
    }
    static void celula(TfmGradeItem &g, int linha, int tam, const QString &v)
    {
        // Size columns start at 2, after the colour column 1, so tam 0 is the first size.
        g.DBGrid1CorTam->item(linha, 2 + tam)->setText(v);
    }

    // Keys as a user types them: each to whatever holds the focus then.
    static void teclas(const QString &texto)
    {
        // A newline sends Return, a tab sends Tab, and any other character its Latin-1 key. A
        // missing focus fails before that key.
        for (const QChar ch : texto) {
            QWidget *foco = QApplication::focusWidget();
            ASSERT_NE(foco, nullptr) << "no focus before " << QString(ch).toStdString();
            if (ch == QLatin1Char('\n'))
                QTest::keyClick(foco, Qt::Key_Return);
            else if (ch == QLatin1Char('\t'))
                QTest::keyClick(foco, Qt::Key_Tab);
            else
                QTest::keyClick(foco, ch.toLatin1());
        }
    }

    // The grade opened from the item grid with the keys given: the code
    // typed in a new line, then F3, or F3 alone on the untouched line.
    void f3Digitado(const QString &codigo, const std::function<void(TfmGradeItem &)> &acao)
    {
        bool aberta = false;
        // typing may turn the event loop: the window is waited for, not assumed
        QTimer espera;
        espera.setInterval(10);
        QObject::connect(&espera, &QTimer::timeout, janela, [&] {
            auto *g = qobject_cast<TfmGradeItem *>(QApplication::activeModalWidget());
            if (!g)
                return;
            // Stopping here makes acao run once. The window manager then has up to 30 s to make
            // the grade the active window.
            espera.stop();
            aberta = true;
            // the window manager's part: the modal window is the active one
            if (!QTest::qWaitFor([g] { return g->isActiveWindow(); }, 30000))
                ADD_FAILURE() << "the grade window never became the active one";
            acao(*g);
            g->BtnFechar->click();
        });
        QApplication::setActiveWindow(principal.get());
        janela->XRDBGrid2->setFocus();
        janela->XRDBGrid2->SetSelectedIndex(janela->XRDBGrid2->IndexOfColumn(janela->XRDBGrid2->GetColumn("Codigo")));
        QApplication::processEvents();
        espera.start();
        teclas(codigo);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        espera.stop();
        EXPECT_TRUE(aberta) << "no grade window";
    }

    std::unique_ptr<TfmPrincipal> principal;
    TfmPedido *janela = nullptr;
};

} // namespace

TEST_F(GradeJanelaTest, F3OpensTheLinesProductAndConfirmWritesTheOrder)
{
    DataSet &itens = *janela->CDSItens();
    // Drops the new order's pending untouched line, so only the seeded line remains.
    itens.cancel();
    linhaPedido("P100", "AZ", "P", 2, 20);
    f3([&](TfmGradeItem &g) {
        EXPECT_EQ(g.windowTitle(), "Grade Itens");
        EXPECT_EQ(g.edtCodigo->text(), "P100");
        EXPECT_EQ(g.edtDescricao->text(), "CAMISA");
        // Row 0 is A-1, so AZ is row 1; column 2 is size P, holding 2.
        EXPECT_EQ(g.DBGrid1CorTam->item(1, 1)->text(), "AZ - AZUL");
        EXPECT_EQ(g.DBGrid1CorTam->item(1, 2)->text(), "2");
        // Row 2 is VM and size index 2 is G: 2 + 3 = 5 units at 20 make 100.
        celula(g, 2, 2, "3"); // VERMELHO, G
        EXPECT_EQ(g.EdtQtdItem->text(), "5,00");
        EXPECT_EQ(g.EdtTotValor->text(), "100,00");
        EXPECT_EQ(itens.recordCount(), 1); // nothing reaches the order before "Confirmar"
        g.btnConfirmar->click();
        EXPECT_EQ(itens.recordCount(), 2);
    });
    EXPECT_EQ(itens.recordCount(), 2);
    EXPECT_EQ(linhas(itens, "P100", "VM"), 1);
    EXPECT_DOUBLE_EQ(janela->Pedido().totais.qtde, 5);
    EXPECT_DOUBLE_EQ(janela->Pedido().totais.liquido, 100);
    EXPECT_EQ(janela->EdtTotVal->text(), "100,00");
}

TEST_F(GradeJanelaTest, F3OnANewOrdersUntouchedLineOpensABlankGrade)
{
    ASSERT_TRUE(janela->CDSItens()->isEmpty());
    f3([&](TfmGradeItem &g) {
        EXPECT_TRUE(g.edtCodigo->text().isEmpty());
        // Opening the grade commits the pending untouched line first.
        EXPECT_EQ(janela->CDSItens()->recordCount(), 1); // the untouched line was committed
        g.edtCodigo->setText("P400");
        g.edtCodigoExit();
        ASSERT_EQ(g.Regras().FCodigo, "P400");
        // P400's first row and first size, AZ in P.
        celula(g, 0, 0, "4");
        g.btnConfirmar->click();
    });
    DataSet &itens = *janela->CDSItens();
    EXPECT_EQ(itens.recordCount(), 1); // the blank line went, the typed one came
    itens.first();
    EXPECT_EQ(itens.fieldByName("Codigo")->asString(), "P400");
    EXPECT_DOUBLE_EQ(itens.fieldByName("Qtde")->asFloat(), 4);
}

TEST_F(GradeJanelaTest, TabInTheLastSizeColumnGoesOnToTheNextColourRow)
{
    DataSet &itens = *janela->CDSItens();
    itens.cancel();
    linhaPedido("P100", "AZ", "P", 2, 20);
    f3([&](TfmGradeItem &g) {
        QTableWidget *t = g.DBGrid1CorTam;
        ASSERT_EQ(t->item(1, 1)->text(), "AZ - AZUL");
        // Column 4 is size G, sold out for AZ.
        ASSERT_EQ(t->item(1, 4)->text(), "Esgotado");
        t->setFocus();
        // a middle column steps to the next one
        t->setCurrentCell(1, 2);
        QTest::keyClick(t, Qt::Key_Tab);
        EXPECT_EQ(t->currentColumn(), 3);
        // the last size column of a row: the next row's first editable cell
        t->setCurrentCell(0, 4);
        QTest::keyClick(t, Qt::Key_Tab);
        EXPECT_EQ(t->currentRow(), 1);
        EXPECT_EQ(t->currentColumn(), 2);
        // typing in the last size cell of the last colour row: kept, then "Confirmar"
        t->setCurrentCell(2, 4);
        t->editItem(t->item(2, 4));
        auto *editor = t->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, "3");
        // 3 in VM G plus AZ P's 2 makes 5. A Tab from the last cell of the last row lands on
        // Confirmar.
        QTest::keyClick(editor, Qt::Key_Tab);
        EXPECT_EQ(t->item(2, 4)->text(), "3");
        EXPECT_EQ(g.EdtQtdItem->text(), "5,00");
        EXPECT_EQ(g.focusWidget(), g.btnConfirmar);
    });
}

// Typed from the keyboard alone: each Enter keeps the cell typed and moves
// to the next size; after the row's last size the colour row ends.
TEST_F(GradeJanelaTest, EnterStoresARowOfSizesAsTyped)
{
    // P500 comes in PT with sizes P, M and G and in BR with P only, priced at 10 by its SUL tier.
    for (const char *s : {
             "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P500', 'BLUSA')",
             "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
             "VALUES ('P500', 'PT', 'PRETO', 'P', 1, 'N')",
             "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
             "VALUES ('P500', 'PT', 'PRETO', 'M', 2, 'N')",
             "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
             "VALUES ('P500', 'PT', 'PRETO', 'G', 3, 'N')",
             "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) "
             "VALUES ('P500', 'BR', 'BRANCO', 'P', 1, 'N')",
             "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
             "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P500', 'SUL', 1, 999, 10, 10, 'UU')",
         })
        sql(s);
    ASSERT_TRUE(janela->CDSItens()->isEmpty());
    f3([&](TfmGradeItem &g) {
        QTableWidget *t = g.DBGrid1CorTam;
        g.edtCodigo->setFocus();
        QTest::keyClicks(g.edtCodigo, "P500");
        QTest::keyClick(g.edtCodigo, Qt::Key_Return); // Enter leaves the code as Tab does
        ASSERT_EQ(g.Regras().FCodigo, "P500");
        // The PT row is found by its colour text rather than by a fixed index.
        int preto = -1;
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 1) && t->item(r, 1)->text().startsWith("PT"))
                preto = r;
        ASSERT_GE(preto, 0);
        t->setFocus();
        t->setCurrentCell(preto, 2);
        for (const char *q : {"2", "3", "4"}) {
            SCOPED_TRACE(q);
            QTest::keyClicks(t, q); // the digit opens the cell's editor and lands in it
            QLineEdit *editor = nullptr;
            for (QLineEdit *e : t->viewport()->findChildren<QLineEdit *>())
                if (e->isVisible())
                    editor = e;
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->text(), q);
            // Enter commits the cell and moves on to the next size. The end result is 2 + 3 + 4 =
            // 9 units on three lines, with no message.
            QTest::keyClick(editor, Qt::Key_Return);
        }
        EXPECT_EQ(t->item(preto, 2)->text(), "2");
        EXPECT_EQ(t->item(preto, 3)->text(), "3");
        EXPECT_EQ(t->item(preto, 4)->text(), "4");
        EXPECT_EQ(g.EdtQtdItem->text(), "9,00");
        EXPECT_EQ(g.Regras().TbItens.recordCount(), 3);
        EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
        g.btnConfirmar->click();
    });
    DataSet &itens = *janela->CDSItens();
    std::map<QString, double> porTam;
    for (itens.first(); !itens.eof(); itens.next())
        if (itens.fieldByName("Codigo")->asString() == "P500" && itens.fieldByName("Cor")->asString() == "PT")
            porTam[itens.fieldByName("Tam")->asString()] = itens.fieldByName("Qtde")->asFloat();
    EXPECT_EQ(porTam, (std::map<QString, double>{{"P", 2}, {"M", 3}, {"G", 4}}));
}

TEST_F(GradeJanelaTest, F4InTheProductCodeOpensTheProductLookUp)
{
    // the keyboard rules the program installs on its main window
    auto *enter = principal->findChild<TZVEnter *>();
    // The program's main window owns a TZVEnter. Its AbreBusca is replaced, so F4 only records the
    // look-up's name.
    ASSERT_NE(enter, nullptr);
    QStringList abertas;
    enter->AbreBusca = [&](TPesquisa *p) { abertas << p->objectName(); };
    f3([&](TfmGradeItem &g) {
        g.edtCodigo->setFocus();
        QApplication::processEvents();
        QTest::keyClick(g.edtCodigo, Qt::Key_F4);
        // The product look-up's SQL carries the order's table, SUL.
        EXPECT_EQ(abertas, QStringList{"PqProduto"});
        // the look-up hands its row back into the code edit
        EXPECT_TRUE(g.PqProduto->BuscaSQL.join(' ').contains("SUL"));
    });
}

TEST_F(GradeJanelaTest, TheOrdersDeliveryDateAndTheTiersReadAsTheyShould)
{
    // 2029-12-31 lies inside the CONFIG period of 2026 through 2030.
    const QDate entrega(2029, 12, 31); // inside the load's delivery period
    janela->EdtEntrega->setDate(entrega);
    ASSERT_TRUE(janela->CDSItens()->isEmpty());
    f3([&](TfmGradeItem &g) {
        EXPECT_EQ(g.EdtEntrega->date(), entrega) << "the untouched line has none: the order's";
        g.edtCodigo->setText("P400");
        g.edtCodigoExit();
        ASSERT_EQ(g.Regras().FCodigo, "P400");
        EXPECT_EQ(g.EdtEntrega->date(), entrega) << "a product without a date of its own keeps it";
        // the tier list: size and price apart, no raw separator
        ASSERT_GE(g.cbPrecos->count(), 1);
        // UserRole holds the size and UserRole + 1 the price text. Either size may come first;
        // P400's one tier is 10.
        const QString tam = g.cbPrecos->itemData(0, Qt::UserRole).toString();
        EXPECT_TRUE(tam == "P" || tam == "M") << tam.toStdString();
        EXPECT_EQ(g.cbPrecos->itemData(0, Qt::UserRole + 1).toString(), "R$ 10,00");
        EXPECT_EQ(g.cbPrecos->itemText(0), tam + " - R$ 10,00");
        celula(g, 0, 0, "4");
        g.btnConfirmar->click();
    });
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    DataSet &itens = *janela->CDSItens();
    ASSERT_EQ(itens.recordCount(), 1);
    itens.first();
    EXPECT_EQ(itens.fieldByName("DtEntrega")->asDate(), entrega);
}

// The code typed in a new line and F3: the grade's lines replace that half
// line, and the order's totals behind the window follow "Confirmar" at once.
TEST_F(GradeJanelaTest, F3AfterACodeLeavesNoHalfLineAndConfirmShowsTheTotals)
{
    produtoEmTresTamanhos();
    // The code is typed in a new order line before F3, and EdtTotVal reads 0,00 until Confirmar.
    f3Digitado("P600", [&](TfmGradeItem &g) {
        ASSERT_EQ(g.Regras().FCodigo, "P600");
        celula(g, 0, 0, "2");
        celula(g, 1, 2, "5");
        EXPECT_EQ(janela->EdtTotVal->text(), "0,00");
        g.btnConfirmar->click();
        EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
        // 2 + 5 = 7 units make 70,00, at 10 each. Retyping 5 as 8 gives 10 units and 100,00.
        EXPECT_EQ(janela->EdtTotQtde->text(), "7,00");
        EXPECT_EQ(janela->EdtVAlBruto->text(), "70,00");
        EXPECT_EQ(janela->EdtTotVal->text(), "70,00");
        // typed again and confirmed again: the lines once, the totals anew
        celula(g, 1, 2, "8");
        g.btnConfirmar->click();
        EXPECT_EQ(janela->EdtTotVal->text(), "100,00");
    });
    DataSet linhasPedido;
    // cloneCursor walks the lines without moving the window's own cursor.
    linhasPedido.cloneCursor(*janela->CDSItens());
    QStringList ficaram;
    for (linhasPedido.first(); !linhasPedido.eof(); linhasPedido.next())
        ficaram << linhasPedido.fieldByName("Codigo")->asString() + "|" + linhasPedido.fieldByName("Cor")->asString()
                       + "|" + linhasPedido.fieldByName("Tam")->asString() + "|"
                       + linhasPedido.fieldByName("Qtde")->asString();
    ficaram.sort();
    // One line per typed cell, and no half line left from the typed code.
    EXPECT_EQ(ficaram, (QStringList{"P600|AZ|P|2", "P600|VD|G|8"}));
    EXPECT_EQ(janela->EdtTotVal->text(), "100,00");
}

// A row of quantities typed with Enter right after the code lands in the
// sizes, however the grade was reached; the delivery date is not touched.
TEST_F(GradeJanelaTest, ARowTypedWithEnterLandsInTheSizes)
{
    produtoEmTresTamanhos();
    const QDate entrega(2029, 12, 31);
    janela->EdtEntrega->setDate(entrega);
    // Four ways to reach the grade and type a row. noPedido is typed in the order line before F3
    // and naGrade in the grade, and clicado names the widget that gets the focus first.
    const struct Caso {
        const char *nome, *noPedido, *naGrade;
        const char *clicado; // the field the user went to first, if any
    } casos[] = {
        {"code typed in the line, then F3", "P600", "2\n3\n4\n", nullptr},
        {"F3 on the untouched line, code typed in the grade", "", "P600\n2\n3\n4\n", nullptr},
        {"Enter in the code already loaded", "P600", "\n2\n3\n4\n", "edtCodigo"},
        {"Enter in the date", "P600", "\n2\n3\n4\n", "EdtEntrega"},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        DataSet &itens = *janela->CDSItens();
        // Drops any pending line, empties the lines and edits again, giving a new order's
        // untouched line for each case.
        itens.cancel();
        itens.emptyTable();
        itens.edit(); // a new order's untouched line again
        rec->clear();
        f3Digitado(QString::fromLatin1(k.noPedido), [&](TfmGradeItem &g) {
            if (k.clicado)
                g.findChild<QWidget *>(QLatin1String(k.clicado))->setFocus(Qt::MouseFocusReason);
            teclas(QString::fromLatin1(k.naGrade));
            EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
            ASSERT_EQ(g.Regras().FCodigo, "P600");
            QTableWidget *t = g.DBGrid1CorTam;
            ASSERT_EQ(t->item(0, 1)->text(), "AZ - COR AZ");
            QStringList linha;
            for (int c = 2; c <= 4; ++c)
                linha << t->item(0, c)->text();
            EXPECT_EQ(linha, (QStringList{"2", "3", "4"}));
            EXPECT_EQ(g.EdtQtdItem->text(), "9,00");
            EXPECT_EQ(g.EdtEntrega->date(), entrega);
            g.btnConfirmar->click();
        });
        DataSet linhasPedido;
        linhasPedido.cloneCursor(*janela->CDSItens());
        QStringList ficaram;
        for (linhasPedido.first(); !linhasPedido.eof(); linhasPedido.next())
            ficaram << linhasPedido.fieldByName("Tam")->asString() + "|" + linhasPedido.fieldByName("Qtde")->asString()
                           + "|" + linhasPedido.fieldByName("DtEntrega")->asDate().toString("dd/MM/yyyy");
        ficaram.sort();
        // Each size keeps its typed quantity and the order's delivery date, whichever way the
        // grade was reached.
        EXPECT_EQ(ficaram, (QStringList{"G|4|31/12/2029", "M|3|31/12/2029", "P|2|31/12/2029"}));
    }
}
