#include "test_pedido_fixture.h"

#include "data/XRQuery.h"
#include "platform/Formats.h"
#include "platform/fb/FbApi.h"
#include "windows/pedido/regras/CopiaPedido.h"
#include "windows/pedido/regras/GradeItem.h"
#include "windows/pedido/regras/GravacaoPedido.h"
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/regras/RegrasPedido.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>

#include <utility>

namespace {

// Two tiers per product in table SUL, up to 10 and up to 50 pieces:
//   LT  list above price: 10,00 (list 12,00) and 9,00 (list 11,00)
//   IG  list = price:     10,00 and 9,00, the upgrade's usual copy
//   CT  list above price with cents a rounded percentage cannot carry back:
//       99,90 (list 129,90) and 89,90 (list 119,90)
//   SL  no list price:    10,00 and 9,00
class PrecoListaTest : public PedidoRegrasTest {
protected:
    void SetUp() override
    {
        PedidoRegrasTest::SetUp();
        const struct {
            const char *produto;
            const char *faixa1[2];
            const char *faixa2[2];
        } produtos[] = {
            {"LT", {"10", "12"}, {"9", "11"}},
            {"IG", {"10", "10"}, {"9", "9"}},
            {"CT", {"99.90", "129.90"}, {"89.90", "119.90"}},
            {"SL", {"10", "NULL"}, {"9", "NULL"}},
        };
        for (const auto &p : produtos)
            cadastra(QString::fromLatin1(p.produto), {p.faixa1[0], p.faixa1[1]}, {p.faixa2[0], p.faixa2[1]});
        sql("UPDATE CONFIG SET DTDEENTREGA = '2026-01-01', DTATEENTREGA = '2030-12-31'");
        rec->clear();
    }

    // A product in sizes M and G of colour AZ, with tiers up to 10 and up to
    // 50 pieces in table SUL: "price", "list price" (or NULL) each.
    void cadastra(const QString &cod, const QStringList &faixa1, const QStringList &faixa2)
    {
        sql(QString("INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('%1', 'PRODUTO %1')").arg(cod));
        for (const char *tam : {"M", "G"})
            sql(QString("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, "
                        "PAIT_IDESGOTADO) VALUES ('%1', 'AZ', 'AZUL', '%2', %3, 'N')")
                    .arg(cod, tam)
                    .arg(tam[0] == 'M' ? 1 : 2));
        int n = 0;
        for (const QStringList &f : {faixa1, faixa2}) {
            ++n;
            sql(QString("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                        "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('%1', 'SUL', %2, %3, %4, %5, 'UU')")
                    .arg(cod)
                    .arg(n)
                    .arg(n == 1 ? 10 : 50)
                    .arg(f[0], f[1]));
        }
    }

    void novoPedido()
    {
        cabecalhoNovo();
        c->precos.tabela = "SUL";
    }

    // A line as the grid prices it when typed: by the product's total so far.
    void digita(const QString &cod, const QString &tam, double qtde) { DigitaLinhaAzul(*c, *dm, cod, tam, qtde); }

    // "price|list price" of every stored line of the order, in item order.
    QStringList guardados(const QString &numero)
    {
        TXRQuery q;
        q.SetDatabase(dm->XRDtRepres);
        q.SQL().Add(QString("SELECT PEDIT_PREC, PEDIT_PREC_ORI FROM PED_ITEN WHERE PEDIT_NUME = '%1' "
                            "ORDER BY PEDIT_ITEM")
                        .arg(numero));
        q.Open();
        QStringList r;
        for (q.first(); !q.eof(); q.next())
            r << fmt::formatFloat("0.00", q.field(0)->asFloat()) + '|' + fmt::formatFloat("0.00", q.field(1)->asFloat());
        return r;
    }

    void recarrega(const QString &numero)
    {
        c->LimpaTela();
        c->numero = numero;
        ASSERT_TRUE(c->BuscaPedidos());
    }

};

struct Digitada {
    const char *codigo, *tam;
    double qtde;
};

} // namespace

// The stored list price is the one of the tier that priced the line, chosen
// by the product's total; reloaded, the order shows only the discount its
// tiers give, and closing it and copying it store the very same prices.
TEST_F(PrecoListaTest, StoredListPriceIsTheOneOfTheTierThatPricedTheLine)
{
    const struct {
        const char *nome;
        std::vector<Digitada> linhas;
        QStringList guardado;    // "price|list price" per line
        std::vector<double> desconto; // per line once reloaded
    } casos[] = {
        {"first tier", {{"LT", "M", 6}}, {"10,00|12,00"}, {16.67}},
        {"second tier", {{"LT", "M", 20}}, {"9,00|11,00"}, {18.18}},
        {"split product reaching the second tier", {{"LT", "M", 6}, {"LT", "G", 6}}, {"9,00|11,00", "9,00|11,00"},
         {18.18, 18.18}},
        {"list = price, first tier", {{"IG", "M", 6}}, {"10,00|10,00"}, {0}},
        {"list = price, split", {{"IG", "M", 6}, {"IG", "G", 6}}, {"9,00|9,00", "9,00|9,00"}, {0, 0}},
        {"list above price with cents", {{"CT", "M", 6}}, {"99,90|129,90"}, {23.09}},
        {"list above price with cents, split", {{"CT", "M", 6}, {"CT", "G", 6}}, {"89,90|119,90", "89,90|119,90"},
         {25.02, 25.02}},
        {"no list price", {{"SL", "M", 6}, {"SL", "G", 6}}, {"9,00|9,00", "9,00|9,00"}, {0, 0}},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nome);
        novoPedido();
        for (const Digitada &d : k.linhas)
            digita(d.codigo, d.tam, d.qtde);
        rec->clear();
        ASSERT_TRUE(g->Confirmar()) << rec->texts().join(" / ").toStdString();
        const QString numero = c->numero;
        EXPECT_EQ(guardados(numero), k.guardado);

        recarrega(numero);
        DataSet &i = c->CDSItens;
        size_t n = 0;
        for (i.first(); !i.eof(); i.next(), ++n) {
            EXPECT_DOUBLE_EQ(i.fieldByName("Desconto")->asFloat(), k.desconto[n]);
            EXPECT_GE(i.fieldByName("PrecoOrig")->asFloat(), i.fieldByName("Preco")->asFloat());
        }
        EXPECT_GE(c->totais.bruto, c->totais.liquido);

        // closing re-prices and saves again: the same prices, no refusal
        rec->clear();
        rec->pushAnswer(MsgResult::Yes);
        EXPECT_TRUE(g->FechaPedido()) << rec->texts().join(" / ").toStdString();
        EXPECT_EQ(guardados(numero), k.guardado);
        EXPECT_EQ(scalar(*dm->XRDtRepres, QString("SELECT PED_IDFECHADO FROM PEDIDO WHERE PED_NUME = '%1'").arg(numero))
                      .toString(),
                  "S");

        CopiaPedido copia(*dm);
        ASSERT_TRUE(copia.Duplica(numero, "00001", "1"));
        ASSERT_EQ(copia.FLpedidos.size(), 1);
        EXPECT_EQ(guardados(copia.FLpedidos.first()), k.guardado);
    }
}

// A save of many lines reads their tiers ahead on the reader connection
// when a processor is free, racing the save's own look-ups, or else asks
// them itself. Either way each line is priced and stored as the tiers read
// one by one price it, and the reader is back.
TEST_F(PrecoListaTest, TiersReadAheadForALargeSavePriceEveryLineAsReadOneByOne)
{
    QStringList esperado;
    novoPedido();
    for (int k = 0; k < 60; ++k) {
        const QString cod = QString("K%1").arg(k, 2, 10, QChar('0'));
        const auto faixa = [k](int n) { return QStringList{QString("%1.25").arg(20 + k - n), QString("%1.75").arg(30 + k - n)}; };
        cadastra(cod, faixa(1), faixa(2));
        // even products reach the second tier only with both lines
        const bool segunda = k % 2 == 0;
        digita(cod, "M", segunda ? 8 : 3);
        digita(cod, "G", segunda ? 6 : 4);
        const QString linha = QString("%1,25|%2,75").arg(20 + k - (segunda ? 2 : 1)).arg(30 + k - (segunda ? 2 : 1));
        esperado << linha << linha;
    }
    // tiers without a list price among them
    digita("SL", "M", 6);
    digita("SL", "G", 6);
    esperado << "9,00|9,00" << "9,00|9,00";
    // two rows of one tier and price, the first stored without a list
    // price: the one with it; last by line and by code, so the worker
    // reads it
    cadastra("ZE", {"8.5", "NULL"}, {"8", "9"});
    sql("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, PREC_PRECO_ORI, "
        "PREC_FAIXA_TAM) VALUES ('ZE', 'SUL', 3, 10, 8.5, 9.5, 'UU')");
    digita("ZE", "M", 4);
    esperado << "8,50|9,50";
    TXRDatabase &db = *dm->XRDtRepres;
    db.Transaction()->Commit();
    db.TomaLeitor();
    db.DevolveLeitor(db.ConectorLeitor()());
    const auto antes = GravacaoPedido::LeituraAdiantadaCabe;
    const auto volta = qScopeGuard([&] { GravacaoPedido::LeituraAdiantadaCabe = antes; });
    for (const bool livre : {true, false}) {
        SCOPED_TRACE(livre ? "a processor free: the worker" : "no processor free: the save itself");
        GravacaoPedido::LeituraAdiantadaCabe = [livre] { return livre; };
        rec->clear();
        // the second save finds the reader warmed by the first: its worker
        // starts at once and answers most lines
        for (int vez = 0; vez < 2; ++vez) {
            ASSERT_TRUE(g->Confirmar()) << rec->texts().join(" / ").toStdString();
            EXPECT_EQ(guardados(c->numero), esperado) << vez;
            EXPECT_TRUE(db.LeitorLivre());
        }
    }
}

// An order opened has its tiers read on the reader while it is shown, and
// the reader comes back once they are read. Its next save prices from them
// only while nothing was written since: a tier changed after the load,
// committed or still pending, prices the line.
TEST_F(PrecoListaTest, TiersReadWhileAnOpenedOrderIsShownPriceItsSaveUntilAnythingIsWritten)
{
    novoPedido();
    for (int k = 0; k < 20; ++k) {
        const QString cod = QString("K%1").arg(k, 2, 10, QChar('0'));
        cadastra(cod, {QString("%1.25").arg(20 + k), "NULL"}, {QString("%1.25").arg(10 + k), "NULL"});
        digita(cod, "M", 2);
        digita(cod, "G", 3);
    }
    const auto antes = std::exchange(GravacaoPedido::LeituraAdiantadaCabe, [] { return true; });
    const auto volta = qScopeGuard([&] { GravacaoPedido::LeituraAdiantadaCabe = antes; });
    ASSERT_TRUE(g->Confirmar()) << rec->texts().join(" / ").toStdString();
    const QString numero = c->numero;
    TXRDatabase &db = *dm->XRDtRepres;
    db.TomaLeitor();
    db.DevolveLeitor(db.ConectorLeitor()());
    const auto abre = [&] {
        recarrega(numero);
        c->AdiantaFaixas();
        ASSERT_NE(c->faixasLidas, nullptr);
        EXPECT_FALSE(db.LeitorLivre());
        for (int i = 0; i < 500 && !db.LeitorLivre(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        EXPECT_TRUE(c->faixasLidas->Terminou());
        EXPECT_TRUE(db.LeitorLivre());
    };
    const QString mudaK07 = "UPDATE TABPRE_PRODUTO SET PREC_PRECO = 77.5 WHERE PREC_PRODUTO = 'K07' AND PREC_FAIXA = 1";
    const QString volta07 = "UPDATE TABPRE_PRODUTO SET PREC_PRECO = 27.25 WHERE PREC_PRODUTO = 'K07' AND PREC_FAIXA = 1";
    const struct {
        const char *nome;
        bool muda, confirma;
    } casos[] = {{"nothing written", false, false}, {"tier committed", true, true}, {"tier pending", true, false}};
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nome);
        abre();
        if (k.muda) {
            TXRQuery q;
            q.SetDatabase(&db);
            q.SQL().Add(mudaK07);
            q.ExecSQL();
            if (k.confirma)
                db.Transaction()->CommitRetaining();
        }
        rec->clear();
        ASSERT_TRUE(g->Confirmar()) << rec->texts().join(" / ").toStdString();
        const QStringList linhas = guardados(numero);
        ASSERT_EQ(linhas.size(), 40);
        const QString k07 = k.muda ? "77,50|77,50" : "27,25|27,25";
        EXPECT_EQ(linhas.mid(14, 3).join(" ").toStdString(), QString(k07 + " " + k07 + " 28,25|28,25").toStdString());
        sql(volta07);
    }
}

// The grade window hands back lines priced by the product's total with the
// list price of that same tier, as the order's own grid does.
TEST_F(PrecoListaTest, GradeHandsBackTheListPriceOfTheTierThatPricedTheLines)
{
    novoPedido();
    GradeItem grade(*c, *dm);
    grade.FCodigo = "LT";
    grade.FTabelaPreco = "SUL";
    grade.CDSProdutos.copyRowsFrom(c->CDSItens);
    grade.CarregaProduto();
    const auto escreve = [&grade](const QString &tam, const QString &q) {
        grade.ValidaQuantidadeCelula(grade.linhaDe("AZ"), grade.colunaDe(tam), q);
    };
    escreve("M", "6");
    ASSERT_TRUE(grade.TbItens.locate({"Tam"}, {"M"}));
    EXPECT_DOUBLE_EQ(grade.TbItens.fieldByName("Preco")->asFloat(), 10);
    EXPECT_DOUBLE_EQ(grade.TbItens.fieldByName("PrecoOrig")->asFloat(), 12);
    escreve("G", "6"); // the total of 12 moves both lines to the second tier
    ASSERT_TRUE(grade.Confirmar()) << rec->texts().join(" / ").toStdString();
    DataSet &i = c->CDSItens;
    ASSERT_EQ(i.recordCount(), 2);
    for (i.first(); !i.eof(); i.next()) {
        EXPECT_DOUBLE_EQ(i.fieldByName("Preco")->asFloat(), 9);
        EXPECT_DOUBLE_EQ(i.fieldByName("PrecoOrig")->asFloat(), 11);
    }
    ASSERT_TRUE(g->Confirmar()) << rec->texts().join(" / ").toStdString();
    EXPECT_EQ(guardados(c->numero), (QStringList{"9,00|11,00", "9,00|11,00"}));
}

// A new order's lines have their tiers and cells read on the reader once
// the user pauses typing, and its save takes those answers only while
// nothing was written since: a tier or a cell changed after the read,
// committed or still pending, is what the save finds.
TEST_F(PrecoListaTest, LinesReadAfterTypingServeTheSaveUntilAnythingIsWritten)
{
    TXRDatabase &db = *dm->XRDtRepres;
    for (int k = 0; k < 20; ++k)
        cadastra(QString("K%1").arg(k, 2, 10, QChar('0')), {QString("%1.25").arg(20 + k), "NULL"},
                 {QString("%1.25").arg(10 + k), "NULL"});
    db.Transaction()->Commit();
    db.TomaLeitor();
    db.DevolveLeitor(db.ConectorLeitor()());
    const struct {
        const char *nome;
        const char *muda;
        bool confirma;
        const char *recusa; // the save's refusal, or none
        const char *k07;    // K07's lines as stored otherwise
    } casos[] = {
        {"nothing written", nullptr, false, nullptr, "27,25|27,25"},
        {"tier committed", "UPDATE TABPRE_PRODUTO SET PREC_PRECO = 77.5 WHERE PREC_PRODUTO = 'K07' AND PREC_FAIXA = 1",
         true, nullptr, "77,50|77,50"},
        {"tier pending", "UPDATE TABPRE_PRODUTO SET PREC_PRECO = 77.5 WHERE PREC_PRODUTO = 'K07' AND PREC_FAIXA = 1",
         false, nullptr, "77,50|77,50"},
        {"cell sold out, committed", "UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'S' WHERE PAIT_CODI = 'K07' AND PAIT_TAM = 'M'",
         true, "Favor corrigir os seguintes campos", nullptr},
        {"cell sold out, pending", "UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'S' WHERE PAIT_CODI = 'K07' AND PAIT_TAM = 'M'",
         false, "Favor corrigir os seguintes campos", nullptr},
        {"product out of the table, committed", "UPDATE TABPRE_PRODUTO SET PREC_TABELA = 'NOR' WHERE PREC_PRODUTO = 'K07'",
         true,
         "Produto K07 não pertence a Tabela de Preço SUL", nullptr},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nome);
        novoPedido();
        for (int p = 0; p < 20; ++p) {
            const QString cod = QString("K%1").arg(p, 2, 10, QChar('0'));
            digita(cod, "M", 2);
            digita(cod, "G", 3);
        }
        // the window's pause after the last line
        c->LinhasMudaram();
        for (int i = 0; i < 5000 && (c->AdiantaDigitadas("SUL") || c->DigitadasPendentes() || !db.LeitorLivre());
             ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        ASSERT_FALSE(c->DigitadasPendentes());
        ASSERT_TRUE(c->faixasLidas && c->faixasLidas->Terminou());
        ASSERT_TRUE(c->celulasLidas && c->celulasLidas->Terminou());
        // each read handed the reader back
        EXPECT_TRUE(db.LeitorLivre());
        if (k.muda) {
            sql(k.muda);
            if (k.confirma)
                db.Transaction()->CommitRetaining();
        }
        rec->clear();
        const bool gravou = g->Confirmar();
        if (k.recusa) {
            EXPECT_FALSE(gravou);
            EXPECT_TRUE(rec->texts().join(" / ").contains(QString::fromUtf8(k.recusa)))
                << rec->texts().join(" / ").toStdString();
        } else {
            ASSERT_TRUE(gravou) << rec->texts().join(" / ").toStdString();
            const QStringList linhas = guardados(c->numero);
            ASSERT_EQ(linhas.size(), 40);
            EXPECT_EQ(linhas.mid(14, 2).join(" ").toStdString(), QString("%1 %1").arg(k.k07).toStdString());
            EXPECT_EQ(linhas.value(16).toStdString(), "28,25|28,25");
        }
        db.Transaction()->Rollback();
        sql("UPDATE TABPRE_PRODUTO SET PREC_PRECO = 27.25 WHERE PREC_PRODUTO = 'K07' AND PREC_FAIXA = 1");
        sql("UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'N' WHERE PAIT_CODI = 'K07'");
        sql("UPDATE TABPRE_PRODUTO SET PREC_TABELA = 'SUL' WHERE PREC_PRODUTO = 'K07'");
        db.Transaction()->Commit();
    }
}
