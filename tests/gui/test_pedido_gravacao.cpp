/*
 * Tests GravacaoPedido, which saves, closes and deletes orders, on top of the controller c and
 * saver g set up by PedidoRegrasTest. GravacaoTest seeds three products with a clock for g, and
 * starts from a two-line open order. P300 has a cell but no price in table SUL. Its helpers add
 * lines to c->CDSItens, read rows as '|' text, and snapshot an order with its lines. Tests call
 * Confirmar (checked save), FechaPedido, FechaPedidoLista and FechaTodos (close), GravaPedido (the
 * write), ExcluiPedido and PedidoEnviado, then compare the dialogs caught and the stored rows.
 * JanelaGravacaoTest repeats these paths through the order window opened from the main window.
 */
#include "test_pedido_fixture.h"

#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/pedido/regras/GravacaoPedido.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/pedido/untPedido.h"
#include "windows/principal/untPrincipal.h"
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/regras/RegrasPedido.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QTextCursor>

#include <functional>

namespace {

// The moment g->agora returns. It is stored as PED_DTCA 10/03/2026, and as "10/03/2026 14:05:09"
// in the fingerprint of an updated closed order.
const QDateTime relogio(QDate(2026, 3, 10), QTime(14, 5, 9));

class GravacaoTest : public PedidoRegrasTest {
public:
    // the case tables reach these through a reference
    using PedidoDbTest::sql;
    using PedidoRegrasTest::c;
    using PedidoRegrasTest::g;

    // Products, cells and prices go in after the base SetUp so c and g already exist. The order is
    // rebuilt last, and the recorder is cleared so a test starts with no dialogs.
    void SetUp() override
    {
        PedidoRegrasTest::SetUp();
        // P300 gets a cell PT/U but no price row in SUL, which is what the "not in table" refusals
        // rely on. The delivery window 01/01 to 31/12/2026 makes a delivery on 10/01/2027 fall
        // outside it.
        for (const char *s : {
                 "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P100', 'CAMISA')",
                 "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P200', 'CALCA')",
                 "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P300', 'SAIA')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_IDESGOTADO) VALUES ('P100', 'AZ', 'M', 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_IDESGOTADO) VALUES ('P100', 'AZ', 'G', 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_IDESGOTADO) VALUES ('P200', 'VD', 'P', 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_IDESGOTADO) VALUES ('P300', 'PT', 'U', 'N')",
                 "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                 "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P100', 'SUL', 1, 999, 20, 25, 'UU')",
                 "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                 "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P200', 'SUL', 1, 999, 10, 10, 'UU')",
                 "UPDATE CONFIG SET DTDEENTREGA = '2026-01-01', DTATEENTREGA = '2026-12-31'",
             })
            sql(QString::fromUtf8(s));
        g->agora = [] { return relogio; };
        novoPedido();
        rec->clear();
    }

    // The new order every test starts from: the cabecalhoNovo header, configuration 3, and both
    // minimum values 0 so no minimum check refuses it. It has two lines in this order: P200 VD P 3
    // at 10 with no date, then P100 AZ M 2 at 20 delivered 02/04/2026.
    void novoPedido()
    {
        cabecalhoNovo();
        c->NrConfiguracao = 3;
        c->nVlrMinimo = 0;
        c->nVlrMinimoPed = 0;
        linha("P200", "VD", "P", 3, 10);
        linha("P100", "AZ", "M", 2, 20, QDate(2026, 4, 2));
    }

    // Appends a posted line with the list price equal to the price and Valor = qtde × preco (3 ×
    // 10 = 30). Its type is "N". Totals are rebuilt after each line so c->totais always matches
    // the lines.
    void linha(const char *codigo, const char *cor, const char *tam, double qtde, double preco, QDate entrega = {})
    {
        DataSet &i = c->CDSItens;
        i.append();
        i.fieldByName(QStringLiteral("Codigo"))->setAsString(QString::fromUtf8(codigo));
        i.fieldByName(QStringLiteral("Cor"))->setAsString(QString::fromUtf8(cor));
        i.fieldByName(QStringLiteral("Tam"))->setAsString(QString::fromUtf8(tam));
        i.fieldByName(QStringLiteral("Qtde"))->setAsFloat(qtde);
        i.fieldByName(QStringLiteral("Preco"))->setAsFloat(preco);
        i.fieldByName(QStringLiteral("PrecoOrig"))->setAsFloat(preco);
        i.fieldByName(QStringLiteral("Valor"))->setAsFloat(qtde * preco);
        i.fieldByName(QStringLiteral("Tipo"))->setAsString(QStringLiteral("N"));
        // The default QDate is invalid, so a line without a date keeps DtEntrega null, and it is
        // stored as <null>.
        if (entrega.isValid())
            i.fieldByName(QStringLiteral("DtEntrega"))->setValue(entrega);
        i.post();
        c->GeraTotais();
    }

    // Every row of a query as "a|b|c".
    QStringList linhas(const QString &select)
    {
        TXRQuery q;
        q.SetDatabase(dm->XRDtRepres);
        q.SQL().Add(select);
        q.Open();
        QStringList r;
        for (q.first(); !q.eof(); q.next()) {
            QStringList v;
            for (int i = 0; i < q.fieldCount(); ++i)
                v << (q.field(i)->isNull() ? QStringLiteral("<null>") : q.field(i)->asString());
            r << v.join(QLatin1Char('|'));
        }
        return r;
    }

    // The whole stored order: its header row, then its lines ordered by item number. It is empty
    // when the order does not exist, and equal snapshots mean nothing in either table changed.
    QStringList retrato(const QString &numero)
    {
        return linhas(QStringLiteral("SELECT * FROM PEDIDO WHERE PED_NUME = '%1'").arg(numero)) +
               linhas(QStringLiteral("SELECT * FROM PED_ITEN WHERE PEDIT_NUME = '%1' ORDER BY PEDIT_ITEM").arg(numero));
    }

    // The first column of a one-row select, as an int. Callers pass both COUNT(*) and plain
    // numeric selects.
    int conta(const QString &select) { return scalar(*dm->XRDtRepres, select).toInt(); }
};

// The uppercase hex MD5 of the Latin-1 bytes of a text, used to recompute the value a closed save
// puts in PED_MD5.
QString md5(const QString &texto)
{
    return QString::fromLatin1(QCryptographicHash::hash(texto.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
}

// Each case rebuilds the base order, breaks one rule, and calls FechaPedido or Confirmar. The
// pushed Yes answers the confirmation question that closing asks. The expected text must be among
// the dialogs, no order row may be added, and FbFechado must stay false.
TEST_F(GravacaoTest, RefusalsShowTheirTextAndWriteNothing)
{
    struct Caso {
        const char *nome;
        std::function<void(GravacaoTest &)> prepara;
        bool fechando;
        QString texto;
    };
    // The period case adds a TABPRZ row while the order has none set, which fails the period
    // check. In the instalment case, 25 × 10 = 250 over three instalments stays below the minimum
    // of 100. The changed CNPJ fails the digit check that the valid 11.222.333/0001-81 passes.
    const std::vector<Caso> casos = {
        {"duplicate", [](GravacaoTest &t) { t.linha("P100", "AZ", "M", 1, 20); }, false,
         QStringLiteral("Item com Cor e Tam iguais. Favor corrigir: \r\n\r\nCódigo: P100\r\nCor: AZ\r\nTam: M")},
        {"no lines", [](GravacaoTest &t) { t.c->CDSItens.emptyTable(); }, false,
         QStringLiteral("Pedido sem Itens. Impossível Continuar.")},
        {"blocked customer", [](GravacaoTest &t) { t.c->FIdStatus = QStringLiteral("B"); }, false,
         QStringLiteral("Cliente não está Liberado!\rGravação Cancelada!")},
        {"period", [](GravacaoTest &t) { t.sql(QStringLiteral("INSERT INTO TABPRZ (TABP_PRAZO, TABP_DESCRICAO) VALUES ('30', 'Trinta')")); },
         false, QStringLiteral("Período Inválido.")},
        {"delivery window", [](GravacaoTest &t) { t.c->entrega = QDate(2027, 1, 10); }, false,
         QStringLiteral("Data de entrega fora do perído definido.")},
        {"not in table", [](GravacaoTest &t) { t.linha("P300", "PT", "U", 1, 5); }, false,
         QStringLiteral("Produto P300 não pertence a Tabela de Preço SUL")},
        {"instalment on close",
         [](GravacaoTest &t) {
             t.c->condicao = QStringLiteral("306090");
             t.c->CDSItens.emptyTable();
             t.linha("P200", "VD", "P", 25, 10);
             t.c->nVlrMinimo = 100;
         },
         true, QStringLiteral("Valor da Parcela menor que o Valor Mínimo.")},
        {"tax number on close",
         [](GravacaoTest &t) { t.sql(QStringLiteral("UPDATE CLIENTE SET CLI_CNPJ = '11222333000100' WHERE CLI_CODI = '00001'")); },
         true, QStringLiteral("CNPJ/CPF do cliente do pedido inválido.")},
        {"close without lines", [](GravacaoTest &t) { t.c->CDSItens.emptyTable(); }, true,
         QStringLiteral("Pedido sem item, impossível fechar.")},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        novoPedido();
        k.prepara(*this);
        // Totals are rebuilt after the case changes so the checks see the case's lines, not those
        // of the previous order.
        c->GeraTotais();
        rec->clear();
        rec->pushAnswer(MsgResult::Yes);
        const int antes = conta(QStringLiteral("SELECT COUNT(*) FROM PEDIDO"));
        EXPECT_FALSE(k.fechando ? g->FechaPedido() : g->Confirmar());
        EXPECT_TRUE(rec->texts().contains(k.texto)) << rec->texts().join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PEDIDO")), antes);
        EXPECT_FALSE(c->FbFechado);
        // The database changes that some cases make are undone after every case, so the next case
        // fails only on its own rule.
        sql(QStringLiteral("DELETE FROM TABPRZ"));
        sql(QStringLiteral("UPDATE CLIENTE SET CLI_CNPJ = '11.222.333/0001-81' WHERE CLI_CODI = '00001'"));
    }
}

// A line whose product has no PRODUTO row gives "Produto Inválido". A sold-out size gives
// "Produto: P100 - |Tam", and a missing colour gives "Produto: P100 - Cor|Tam". A product without
// a price in the order's table is refused by name. Each of these must give exactly one message and
// write no order.
TEST_F(GravacaoTest, LinesWithoutAProductOrAnAvailableCellAreRefused)
{
    const QString campos = QStringLiteral("Obrigatório passar por todos os campos para atualizar os valores.\r\n"
                                          "Houve inconsistência(s) na gravação do(s) produto(s). Favor corrigir os "
                                          "seguintes campos: \r\n\r\n");
    struct Caso {
        const char *nome, *antes, *codigo, *cor, *tam, *depois;
        QString texto;
    };
    const Caso casos[] = {
        {"a product only the price table knows",
         "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
         "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P999', 'SUL', 1, 999, 5, 5, 'UU')",
         "P999", "AZ", "M", "DELETE FROM TABPRE_PRODUTO WHERE PREC_PRODUTO = 'P999'",
         QStringLiteral("Produto Inválido. Impossível Continuar.")},
        {"a sold-out size of an available colour",
         "UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'S' WHERE PAIT_CODI = 'P100' AND PAIT_TAM = 'G'", "P100", "AZ", "G",
         "UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'N'", campos + QStringLiteral("Produto: P100 - |Tam")},
        {"a colour the product lacks", "UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'N'", "P100", "VM", "M",
         "UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'N'", campos + QStringLiteral("Produto: P100 - Cor|Tam")},
    };
    // a large order's cells are asked in groups: the faulty line is also
    // tried past the first group, after 70 valid cells of their own products
    const int kValidas = 70;
    // Seventy single-cell products, Q000 to Q069, each priced 20 in SUL, so they pass every line
    // check.
    for (int i = 0; i < kValidas; ++i)
        produtoDeUmaCelula(QStringLiteral("Q%1").arg(i, 3, 10, QLatin1Char('0')), "GRANDE", "20");
    // Appends one valid line per product from de to ate − 1, so validas(40, 70) adds Q040 to Q069.
    const auto validas = [this](int de, int ate) {
        for (int i = de; i < ate; ++i)
            linha(QStringLiteral("Q%1").arg(i, 3, 10, QLatin1Char('0')).toUtf8().constData(), "AZ", "M", 1, 20);
    };
    struct Posicao {
        const char *nome;
        int antes, depois;
    };
    // The faulty line comes after the two base lines and 0, 40 or 70 valid lines, followed by 0,
    // 30 or 0 more lines. This places it in a small order, in a later group, or at the very end.
    const Posicao posicoes[] = {{"small order", 0, 0}, {"in a later group", 40, kValidas}, {"last", kValidas, kValidas}};
    // DELETE FROM TABPRZ is a harmless statement to run before and after, since that case needs no
    // data changed.
    const Caso naTabela = {"a product outside the order's price table", "DELETE FROM TABPRZ", "P300", "PT", "U",
                           "DELETE FROM TABPRZ", QStringLiteral("Produto P300 não pertence a Tabela de Preço SUL")};
    std::vector<Caso> todos(std::begin(casos), std::end(casos));
    todos.push_back(naTabela);
    for (const Posicao &onde : posicoes) {
        for (const Caso &k : todos) {
            SCOPED_TRACE(std::string(k.nome) + ", " + onde.nome);
            novoPedido();
            sql(QString::fromUtf8(k.antes));
            validas(0, onde.antes);
            linha(k.codigo, k.cor, k.tam, 1, 20);
            validas(onde.antes, onde.depois);
            c->GeraTotais();
            rec->clear();
            const int antes = conta(QStringLiteral("SELECT COUNT(*) FROM PEDIDO"));
            EXPECT_FALSE(g->Confirmar());
            // Exactly one message even in a large order, so a refusal found in one group is
            // reported once and not repeated for later groups.
            EXPECT_EQ(rec->texts(), QStringList{k.texto});
            EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PEDIDO")), antes);
            sql(QString::fromUtf8(k.depois));
        }
    }
    // and the same large order with no faulty line is saved whole
    novoPedido();
    validas(0, kValidas);
    c->GeraTotais();
    rec->clear();
    ASSERT_TRUE(g->Confirmar()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PED_ITEN WHERE PEDIT_NUME = '%1'").arg(c->numero)), kValidas + 2);
}

// A loaded order's lines come with what the save checks of them; those
// answers serve a save only while nothing but the order was written since,
// and only for the price table they were checked against.
TEST_F(GravacaoTest, AChangeAfterTheLoadIsCheckedCommittedOrNot)
{
    // The order is saved once so each case can reload it by number with BuscaPedidos.
    ASSERT_TRUE(g->Confirmar());
    const QString numero = c->numero;
    struct Caso {
        // muda runs through a query in the same transaction. confirmada commits it with
        // CommitRetaining before the save, so both a committed and an uncommitted change must be
        // caught.
        const char *nome, *muda, *desfaz;
        bool confirmada; // the change committed before the save
        const char *tabela;
        QString texto; // the refusal; none when the save goes through
    };
    const QString campos = QStringLiteral("Obrigatório passar por todos os campos para atualizar os valores.\r\n"
                                          "Houve inconsistência(s) na gravação do(s) produto(s). Favor corrigir os "
                                          "seguintes campos: \r\n\r\n");
    const QString foraSul = QStringLiteral("Produto P100 não pertence a Tabela de Preço SUL");
    const char *volta = "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                        "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P100', 'SUL', 1, 999, 20, 25, 'UU')";
    const Caso casos[] = {
        {"nothing", nullptr, nullptr, true, "SUL", {}},
        {"out of the price table", "DELETE FROM TABPRE_PRODUTO WHERE PREC_PRODUTO = 'P100'", volta, true, "SUL",
         foraSul},
        {"out of the price table, not committed", "DELETE FROM TABPRE_PRODUTO WHERE PREC_PRODUTO = 'P100'", volta,
         false, "SUL", foraSul},
        {"a cell sold out", "UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'S' WHERE PAIT_CODI = 'P100' AND PAIT_TAM = 'M'",
         "UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'N'", true, "SUL", campos + QStringLiteral("Produto: P100 - |Tam")},
        {"a product gone", "DELETE FROM PRODUTO WHERE PROD_CODI = 'P200'",
         "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P200', 'CALCA')", true, "SUL",
         QStringLiteral("Produto Inválido. Impossível Continuar.")},
        {"another price table", nullptr, nullptr, true, "NORTE",
         QStringLiteral("Produto P100 não pertence a Tabela de Preço NORTE")},
    };
    // The "nothing" case saves. Table NORTE refuses with nothing changed, because P100 has no
    // NORTE price, which shows that the answers from the load apply to SUL only.
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        c->numero = numero;
        ASSERT_TRUE(c->BuscaPedidos());
        ASSERT_EQ(c->CDSItens.recordCount(), 2);
        if (k.muda) {
            TXRQuery q;
            q.SetDatabase(dm->XRDtRepres);
            q.SQL().Add(QString::fromUtf8(k.muda));
            q.ExecSQL();
            if (k.confirmada)
                dm->XRTransaction->CommitRetaining();
        }
        c->tabela = QString::fromUtf8(k.tabela);
        rec->clear();
        // Confirmar has to succeed exactly when the case expects no refusal text.
        EXPECT_EQ(g->Confirmar(), k.texto.isEmpty());
        EXPECT_EQ(rec->texts(), k.texto.isEmpty() ? QStringList() : QStringList{k.texto});
        // Every case's change is undone and committed so the next reload starts from the stored
        // base order.
        if (k.desfaz)
            sql(QString::fromUtf8(k.desfaz));
        dm->XRTransaction->CommitRetaining();
    }
}

// A save writes what the window holds over whatever is stored, even when
// the stored line changed after the order was read, committed or not.
TEST_F(GravacaoTest, ALineChangedAfterTheLoadIsWrittenBack)
{
    // Saved first, so the stored P200 quantity is 3.
    ASSERT_TRUE(g->Confirmar());
    const QString numero = c->numero;
    const QString qtde =
        QStringLiteral("SELECT PEDIT_QTDE FROM PED_ITEN WHERE PEDIT_NUME = '%1' AND PEDIT_CODI = 'P200'").arg(numero);
    ASSERT_EQ(conta(qtde), 3);
    struct Caso {
        const char *nome;
        bool muda, confirmada;
    };
    // After the reload the stored quantity is set to 99, whether committed or not. The save still
    // writes back the 3 that the controller holds, so the stored row ends at 3.
    for (const Caso &k : {Caso{"nothing", false, true}, Caso{"committed", true, true}, Caso{"not committed", true, false}}) {
        SCOPED_TRACE(k.nome);
        c->numero = numero;
        ASSERT_TRUE(c->BuscaPedidos());
        if (k.muda) {
            TXRQuery q;
            q.SetDatabase(dm->XRDtRepres);
            q.SQL().Add(QStringLiteral("UPDATE PED_ITEN SET PEDIT_QTDE = 99 WHERE PEDIT_NUME = '%1' AND PEDIT_CODI = 'P200'")
                            .arg(numero));
            q.ExecSQL();
            if (k.confirmada)
                dm->XRTransaction->CommitRetaining();
        }
        rec->clear();
        EXPECT_TRUE(g->Confirmar()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(conta(qtde), 3);
    }
}

// The data of the refused "instalment on close" case is saved by Confirmar and stays open ('N'),
// so the minimum instalment is checked only when closing.
TEST_F(GravacaoTest, InstalmentBelowMinimumStillSavesOpen)
{
    c->condicao = QStringLiteral("306090");
    c->CDSItens.emptyTable();
    linha("P200", "VD", "P", 25, 10);
    c->nVlrMinimo = 100;
    ASSERT_TRUE(g->Confirmar()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PEDIDO WHERE PED_NUME = '%1' AND PED_IDFECHADO = 'N'").arg(c->numero)), 1);
}

// Saving twice leaves a single header row and renumbers the lines.
TEST_F(GravacaoTest, SavingTwiceKeepsOneOrderAndRewritesItsLines)
{
    // The quote characters ' " ´ and ` are removed by the save, both in the stored text and in
    // c->obs, which ends as "abcde".
    c->obs = QStringLiteral("a'b\"c\u00B4d`e");
    c->CDSItens.append();
    // An empty line is posted last. In a new order it takes number 3 but is not stored, as only
    // items 1 and 2 come back.
    c->CDSItens.post(); // a line without a product still counts in the numbering
    ASSERT_TRUE(g->Confirmar()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    const QString numero = c->numero;
    // The next number after 00012, the highest order in the base data.
    EXPECT_EQ(numero, QStringLiteral("00013"));
    EXPECT_EQ(c->obs, QStringLiteral("abcde"));
    // The creation date is the clock date 10/03/2026, CIF is 0, the order is open, and PED_MD5 is
    // empty rather than null.
    EXPECT_EQ(linhas(QStringLiteral("SELECT PED_CCLI, PED_DTCA, PED_DTEM, PED_DTEN, PED_DTFAT, PED_CIF, PED_OBSE, "
                                    "PED_CONFIG, PED_IDFECHADO, PED_MD5 FROM PEDIDO WHERE PED_NUME = '%1'")
                         .arg(numero)),
              QStringList{QStringLiteral("00001|10/03/2026|01/03/2026|01/04/2026|05/03/2026|0|abcde|3|N|")});
    // entry order for a new order
    EXPECT_EQ(linhas(QStringLiteral("SELECT PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC, PEDIT_PREC_ORI, "
                                    "PEDIT_DT_ENTREGA FROM PED_ITEN WHERE PEDIT_NUME = '%1' ORDER BY PEDIT_ITEM")
                         .arg(numero)),
              (QStringList{QStringLiteral("1|P200|3|10|10|<null>"), QStringLiteral("2|P100|2|20|25|02/04/2026")}));

    // The fingerprint is set to ANTIGO, and an open rewrite must leave it as is and update the
    // single row instead of inserting a second one.
    sql(QStringLiteral("UPDATE PEDIDO SET PED_MD5 = 'ANTIGO' WHERE PED_NUME = '%1'").arg(numero));
    ASSERT_TRUE(g->GravaPedido());
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PEDIDO WHERE PED_NUME = '%1'").arg(numero)), 1);
    // Once stored, the lines are numbered by product code with the empty line first: blank is 1,
    // P100 is 2, P200 is 3. Only the two lines with a product are stored.
    EXPECT_EQ(scalar(*dm->XRDtRepres, QStringLiteral("SELECT PED_MD5 FROM PEDIDO WHERE PED_NUME = '%1'").arg(numero)).toString(),
              QStringLiteral("ANTIGO"));
    // product-code order for an existing order, the blank line counted
    EXPECT_EQ(linhas(QStringLiteral("SELECT PEDIT_ITEM, PEDIT_CODI FROM PED_ITEN WHERE PEDIT_NUME = '%1' ORDER BY PEDIT_ITEM")
                         .arg(numero)),
              (QStringList{QStringLiteral("2|P100"), QStringLiteral("3|P200")}));
}

// A saved order saved again rewrites only the lines whose values changed
// and drops the lines it no longer has; each write leaves the line a new
// record version, which is how a line left alone is told apart.
TEST_F(GravacaoTest, SavingAgainWritesOnlyTheLinesThatChanged)
{
    // P300 is added at 19.995. GravaPedido stores it as 20, and the second save switches to
    // product-code numbering: P100, P200, P300.
    linha("P300", "PT", "U", 1, 19.995);
    ASSERT_TRUE(g->GravaPedido()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    ASSERT_TRUE(g->GravaPedido()); // product-code order from here on
    const QString numero = c->numero;
    // Returns each line with RDB$RECORD_VERSION, which changes on every write. semVersao strips it
    // so only values are compared.
    auto guardadas = [&] {
        return linhas(QStringLiteral("SELECT PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC, RDB$RECORD_VERSION "
                                     "FROM PED_ITEN WHERE PEDIT_NUME = '%1' ORDER BY PEDIT_ITEM")
                          .arg(numero));
    };
    auto semVersao = [](QStringList l) {
        for (QString &s : l)
            s = s.section(QLatin1Char('|'), 0, 3);
        return l;
    };
    const QStringList antes = guardadas();
    ASSERT_EQ(semVersao(antes), (QStringList{QStringLiteral("1|P100|2|20"), QStringLiteral("2|P200|3|10"),
                                             QStringLiteral("3|P300|1|20")}));

    // nothing changed, a price equal once rounded to the cent included
    ASSERT_TRUE(g->GravaPedido());
    EXPECT_EQ(guardadas(), antes);

    // one quantity changed: that line alone is written
    ASSERT_TRUE(c->CDSItens.locate({QStringLiteral("Codigo")}, {QStringLiteral("P200")}));
    c->CDSItens.edit();
    c->CDSItens.fieldByName(QStringLiteral("Qtde"))->setAsFloat(4);
    c->CDSItens.post();
    // Only the P200 line, item 2, gets a new version; items 1 and 3 keep theirs.
    ASSERT_TRUE(g->GravaPedido());
    const QStringList depois = guardadas();
    ASSERT_EQ(depois.size(), 3);
    EXPECT_EQ(depois[0], antes[0]);
    EXPECT_EQ(depois[2], antes[2]);
    EXPECT_EQ(semVersao({depois[1]}), QStringList{QStringLiteral("2|P200|4|10")});
    EXPECT_NE(depois[1], antes[1]);

    // a delivery date and a type changed, each alone on its line
    ASSERT_TRUE(c->CDSItens.locate({QStringLiteral("Codigo")}, {QStringLiteral("P300")}));
    c->CDSItens.edit();
    c->CDSItens.fieldByName(QStringLiteral("DtEntrega"))->setValue(QDate(2026, 6, 1));
    c->CDSItens.post();
    ASSERT_TRUE(c->CDSItens.locate({QStringLiteral("Codigo")}, {QStringLiteral("P100")}));
    c->CDSItens.edit();
    c->CDSItens.fieldByName(QStringLiteral("Tipo"))->setAsString(QStringLiteral("T"));
    c->CDSItens.post();
    // A delivery date and a type are each detected as a change of their own line.
    ASSERT_TRUE(g->GravaPedido());
    EXPECT_EQ(linhas(QStringLiteral("SELECT PEDIT_ITEM, PEDIT_TIPO, PEDIT_DT_ENTREGA FROM PED_ITEN "
                                    "WHERE PEDIT_NUME = '%1' ORDER BY PEDIT_ITEM")
                         .arg(numero)),
              (QStringList{QStringLiteral("1|T|02/04/2026"), QStringLiteral("2|N|<null>"),
                           QStringLiteral("3|N|01/06/2026")}));

    // a line removed: the ones after it move up and the last number goes
    ASSERT_TRUE(c->CDSItens.locate({QStringLiteral("Codigo")}, {QStringLiteral("P100")}));
    // Removing P100, item 1, moves P200 to 1 and P300 to 2, and item 3 is deleted.
    c->CDSItens.deleteRecord();
    ASSERT_TRUE(g->GravaPedido());
    EXPECT_EQ(semVersao(guardadas()), (QStringList{QStringLiteral("1|P200|4|10"), QStringLiteral("2|P300|1|20")}));
}

// The statements a save runs whatever the order are prepared ahead, as the
// save runs them: the saves that follow prepare none of them again under
// another text.
TEST_F(GravacaoTest, TheStatementsEverySaveRunsArePreparedAheadAsTheSaveRunsThem)
{
    // by a piece of their text as the engine holds it (a parameter is a
    // question mark), split, or the count would find itself
    const std::pair<const char *, const char *> pecas[] = {
        {"THEN 1 ELSE 0 END FROM RDB", "$DATABASE"}, // the check of a line
        {"WHERE 1=1 AND PAIT_", "CODI"},             // an available colour
        {"TABP_PRAZO FROM", " TABPRZ"},              // the payment terms
        {"C.DTDEENTREGA, C.DTATE", "ENTREGA"},       // the delivery window
        {"AND PEDIT_ITEM ", ">"},                    // the lines beyond the last
    };
    // Counts this connection's statements in the monitoring table whose text contains the two
    // pieces joined. The join happens in SQL, so the counting query's own text never contains the
    // joined piece.
    auto preparadas = [&](const std::pair<const char *, const char *> &p) {
        return conta(QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                                    "AND MON$SQL_TEXT CONTAINING '%1' || '%2'")
                         .arg(QString::fromUtf8(p.first), QString::fromUtf8(p.second)));
    };
    // Committing first gives a fresh monitoring snapshot, and shows that none of the statements is
    // prepared before PreparaAntes.
    dm->XRDtRepres->Transaction()->Commit();
    for (const auto &p : pecas)
        ASSERT_EQ(preparadas(p), 0) << p.first;
    dm->XRDtRepres->Transaction()->Commit(); // the engine's figures are read once a transaction
    // PreparaAntes is static and takes only the data module, so it can run before any saver
    // exists.
    GravacaoPedido::PreparaAntes(*dm);
    for (const auto &p : pecas)
        EXPECT_EQ(preparadas(p), 1) << p.first << " prepared ahead";
    // saved, then saved again without its last line, which is deleted
    ASSERT_TRUE(g->Confirmar()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    c->CDSItens.last();
    c->CDSItens.deleteRecord();
    ASSERT_TRUE(g->Confirmar()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PED_ITEN WHERE PEDIT_NUME = '%1'").arg(c->numero)), 1);
    dm->XRDtRepres->Transaction()->Commit(); // the saves keep the transaction, and its figures
    // Still one statement per piece after two saves, so the saves reused the statements
    // PreparaAntes prepared instead of preparing new text.
    for (const auto &p : pecas)
        EXPECT_EQ(preparadas(p), 1) << p.first << " prepared again by the save";
}

// Each line's values reach the table with the digits they were given:
// fractions of quantity and cents, a price rounded to the cent, a tiny
// quantity, a quote in a text, an empty type and no delivery date.
TEST_F(GravacaoTest, LinesAreStoredWithTheDigitsTheyWereGiven)
{
    // The lines read back cast to text, so numbers show the column's own scale: quantity 3
    // decimals, price 2 and list price 5. 0.1 + 0.2 becomes 0.30, 1e-7 becomes 0.000, 1234567.894
    // becomes 1234567.89 in both prices, and 19.995 becomes 20.00. The quote in colour O'K is
    // kept, and the emptied type is stored as an empty string.
    c->CDSItens.emptyTable();
    linha("P300", "O'K", "U", 2.5, 10.35, QDate(2026, 5, 31));
    linha("P300", "PT", "U", 1.125, 0.1 + 0.2);
    linha("P300", "PT", "U", 1e-7, 1234567.894);
    linha("P300", "PT", "U", 3, 19.995);
    c->CDSItens.last();
    c->CDSItens.edit();
    c->CDSItens.fieldByName(QStringLiteral("Tipo"))->setAsString(QString());
    c->CDSItens.post();
    ASSERT_TRUE(g->GravaPedido()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(linhas(QStringLiteral("SELECT PEDIT_ITEM, PEDIT_COR, CAST(PEDIT_QTDE AS VARCHAR(20)), "
                                    "CAST(PEDIT_PREC AS VARCHAR(20)), CAST(PEDIT_PREC_ORI AS VARCHAR(20)), PEDIT_TIPO, "
                                    "PEDIT_DT_ENTREGA FROM PED_ITEN WHERE PEDIT_NUME = '%1' ORDER BY PEDIT_ITEM")
                         .arg(c->numero)),
              (QStringList{QStringLiteral("1|O'K|2.500|10.35|10.35000|N|31/05/2026"),
                           QStringLiteral("2|PT|1.125|0.30|0.30000|N|<null>"),
                           QStringLiteral("3|PT|0.000|1234567.89|1234567.89000|N|<null>"),
                           QStringLiteral("4|PT|3.000|20.00|20.00000||<null>")}));
}

// Sixty lines of P100 typed at 15 are repriced to the table's 20 by Confirmar. The counting hooks
// are attached only after the lines are typed, so their rebuilds are not counted.
TEST_F(GravacaoTest, SavingManyLinesRebuildsTheSummariesOnceWithTheRepricedValues)
{
    c->CDSItens.emptyTable();
    const int n = 60;
    for (int k = 0; k < n; ++k) {
        const QString cor = QStringLiteral("C%1").arg(k, 2, 10, QLatin1Char('0'));
        sql(QStringLiteral("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_IDESGOTADO) "
                           "VALUES ('P100', '%1', 'M', 'N')").arg(cor));
        linha("P100", cor.toUtf8().constData(), "M", 2, 15); // the table's price is 20
    }
    int rebuilds = 0;
    double somaVista = 0;
    // Stands in for the summary rebuild: it counts calls and sums Valor over all rows at the time
    // of the call.
    auto contaResumo = [&](DataSet &ds) {
        ++rebuilds;
        somaVista = 0;
        for (int r = 0; r < ds.recordCount(); ++r)
            somaVista += ds.valueAt(r, ds.fieldIndex(QStringLiteral("Valor"))).toDouble();
    };
    c->CDSItens.afterPost = contaResumo;
    c->CDSItens.afterDelete = contaResumo;
    ASSERT_TRUE(g->Confirmar()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(rebuilds, 1);
    // 60 lines × 2 pieces × 20 = 2400, which holds only if the single rebuild ran after every line
    // was repriced.
    EXPECT_DOUBLE_EQ(somaVista, n * 2 * 20.0); // built after the last line was repriced
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PED_ITEN WHERE PEDIT_NUME = '%1' AND PEDIT_PREC = 20").arg(c->numero)),
              n);
    // the hooks are back: a line typed afterwards rebuilds on its own
    linha("P200", "VD", "P", 1, 10);
    EXPECT_EQ(rebuilds, 2);
}

// A closed save stores an MD5 of: number, customer, a moment, emission as MM/dd/yyyy, invoice
// "03/05/2026", delivery "04/01/2026", price table and configuration. A new order uses the clock
// date as MM/dd/yyyy ("03/10/2026"). An existing order uses dd/MM/yyyy hh:mm:ss ("10/03/2026
// 14:05:09").
TEST_F(GravacaoTest, ClosedSaveStoresTheFingerprintOfBothForms)
{
    struct Caso {
        const char *nome;
        bool existente;
        QString momento;
    };
    for (const Caso &k : {Caso{"insert", false, QStringLiteral("03/10/2026")},
                          Caso{"update", true, QStringLiteral("10/03/2026 14:05:09")}}) {
        SCOPED_TRACE(k.nome);
        novoPedido();
        if (k.existente) {
            ASSERT_TRUE(g->Confirmar());
        } else {
            // An unused number makes GravaPedido insert the order. In the other case, Confirmar
            // has already stored it, so the write is an update.
            c->numero = QStringLiteral("00050");
        }
        // fechado makes GravaPedido store the order closed ('S') with its fingerprint. It is reset
        // at the end so the next case saves open again.
        g->fechado = true;
        ASSERT_TRUE(g->GravaPedido());
        const QStringList campos =
            linhas(QStringLiteral("SELECT PED_NUME, PED_CCLI, EXTRACT(MONTH FROM PED_DTEM), EXTRACT(DAY FROM PED_DTEM), "
                                  "PED_TABPRE, PED_CONFIG, PED_MD5, PED_IDFECHADO FROM PEDIDO WHERE PED_NUME = '%1'")
                       .arg(c->numero))
                .value(0)
                .split(QLatin1Char('|'));
        ASSERT_EQ(campos.size(), 8);
        // Emission 01/03/2026 is read back as month 3 and day 1 and rebuilt as "03/01/2026", so
        // the expected value does not depend on how the engine formats dates.
        const QString esperado = md5(campos[0] + campos[1] + k.momento +
                                     QStringLiteral("%1/%2/2026").arg(campos[2].toInt(), 2, 10, QLatin1Char('0')).arg(campos[3].toInt(), 2, 10, QLatin1Char('0')) +
                                     QStringLiteral("03/05/2026") + QStringLiteral("04/01/2026") + campos[4] + campos[5]);
        EXPECT_EQ(campos[6], esperado);
        EXPECT_EQ(campos[7], QStringLiteral("S"));
        g->fechado = false;
    }
}

// Order 00012 counts as sent when it has a non-zero batch or a sync date. Batch 0 with no date, or
// neither, counts as unsent. A sent order is refused by GravaPedido with its message, and by
// ExcluiPedido even after Yes, and both leave it unchanged.
TEST_F(GravacaoTest, SentOrdersAreNeitherSavedNorDeleted)
{
    struct Caso {
        const char *nome;
        QString lote, data;
        bool enviado;
    };
    const std::vector<Caso> casos = {
        {"batch and date", QStringLiteral("7"), QStringLiteral("'2026-01-11'"), true},
        {"batch only", QStringLiteral("5"), QStringLiteral("NULL"), true},
        {"date only", QStringLiteral("NULL"), QStringLiteral("'2026-01-11'"), true},
        {"batch 0", QStringLiteral("0"), QStringLiteral("NULL"), false},
        {"neither", QStringLiteral("NULL"), QStringLiteral("NULL"), false},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        sql(QStringLiteral("UPDATE PEDIDO SET PED_NRLOTE = %1, PED_DTSINCRONIZACAO = %2 WHERE PED_NUME = '00012'")
                .arg(k.lote, k.data));
        // The lines are reset to a single one in every case, so the snapshots stay comparable
        // whatever an earlier unsent case wrote.
        sql(QStringLiteral("DELETE FROM PED_ITEN WHERE PEDIT_NUME = '00012'"));
        sql(QStringLiteral("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI) VALUES ('00012', 1, 'P200')"));
        const QStringList antes = retrato(QStringLiteral("00012"));
        EXPECT_EQ(GravacaoPedido::PedidoEnviado(*dm, QStringLiteral("00012")), k.enviado);

        c->numero = QStringLiteral("00012");
        rec->clear();
        EXPECT_EQ(g->GravaPedido(), !k.enviado);
        EXPECT_EQ(rec->texts().contains(QStringLiteral("Não pode alterar pedido já enviado.")), k.enviado);
        if (k.enviado) {
            EXPECT_EQ(retrato(QStringLiteral("00012")), antes);
            rec->pushAnswer(MsgResult::Yes);
            EXPECT_FALSE(g->ExcluiPedido());
            EXPECT_EQ(retrato(QStringLiteral("00012")), antes);
        }
    }
}

// A header and two lines are stored. Answering No keeps them all. Answering Yes removes the header
// and every line, and the question is the only dialog shown.
TEST_F(GravacaoTest, DeleteRemovesTheOrderAndItsLinesOnlyWhenConfirmed)
{
    ASSERT_TRUE(g->Confirmar());
    const QString numero = c->numero;
    const QStringList antes = retrato(numero);
    ASSERT_EQ(antes.size(), 3);

    rec->pushAnswer(MsgResult::No);
    EXPECT_FALSE(g->ExcluiPedido());
    EXPECT_EQ(retrato(numero), antes);

    rec->clear();
    rec->pushAnswer(MsgResult::Yes);
    EXPECT_TRUE(g->ExcluiPedido());
    EXPECT_EQ(rec->texts(), QStringList{QStringLiteral("Deseja Excluir o Pedido?")});
    EXPECT_TRUE(retrato(numero).isEmpty());
}

// The trigger raises E_TESTE only for item 2, so the header change and the first line are written
// before the failure. The save must undo them and show a single error dialog that carries the
// exception text.
TEST_F(GravacaoTest, FailureOnASecondLineLeavesTheOrderAsItWas)
{
    ASSERT_TRUE(g->Confirmar());
    const QString numero = c->numero;
    const QStringList antes = retrato(numero);
    sql(QStringLiteral("CREATE EXCEPTION E_TESTE 'linha recusada'"));
    sql(QStringLiteral("CREATE TRIGGER T_TESTE FOR PED_ITEN BEFORE INSERT OR UPDATE AS BEGIN "
                       "IF (NEW.PEDIT_ITEM = 2) THEN EXCEPTION E_TESTE; END"));

    // the existing order changes its header and loses its lines first
    c->obs = QStringLiteral("mudou");
    c->cliente = QStringLiteral("00004");
    rec->clear();
    EXPECT_FALSE(g->Confirmar());
    ASSERT_EQ(rec->entries().size(), 1u);
    EXPECT_TRUE(rec->entries()[0].text.contains(QStringLiteral("linha recusada")));
    EXPECT_EQ(rec->entries()[0].icon, MsgIcon::Error);
    EXPECT_EQ(retrato(numero), antes);

    // a later commit elsewhere must not make the half save permanent
    dm->XRTransaction->CommitRetaining();
    EXPECT_EQ(retrato(numero), antes);

    // a new order fails the same way and leaves no row
    novoPedido();
    rec->clear();
    EXPECT_FALSE(g->Confirmar());
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PEDIDO WHERE PED_NUME = '%1'").arg(c->numero)), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PED_ITEN WHERE PEDIT_NUME = '%1'").arg(c->numero)), 0);
}

// Orders 00013 to 00015 are saved, then moved by SQL to customers 00001, 00002 and 00001. Closing
// all three fails only on 00014, whose CNPJ is invalid. 00013 and 00015 are closed anyway with a
// 32-character fingerprint.
TEST_F(GravacaoTest, ClosingAllTickedOrdersGoesOnPastAFailure)
{
    // three open orders; the second one's customer has an invalid tax number
    sql(QStringLiteral("UPDATE CLIENTE SET CLI_TIPO = '2', CLI_CNPJ = '11222333000100' WHERE CLI_CODI = '00002'"));
    for (const char *cli : {"00001", "00002", "00001"}) {
        novoPedido();
        ASSERT_TRUE(g->Confirmar());
        sql(QStringLiteral("UPDATE PEDIDO SET PED_CCLI = '%1' WHERE PED_NUME = '%2'").arg(QString::fromLatin1(cli), c->numero));
    }
    DataSet lista;
    lista.setFieldDefs({{QStringLiteral("NUMERO"), FieldType::String, 5},
                        {QStringLiteral("STATUS"), FieldType::String, 20},
                        {QStringLiteral("SEL"), FieldType::String, 1}});
    lista.open();
    // The list carries the same NUMERO, STATUS and SEL columns as the window's list, with each
    // order ticked.
    for (const char *n : {"00013", "00014", "00015"}) {
        lista.append();
        lista.fieldByName(QStringLiteral("NUMERO"))->setAsString(QString::fromLatin1(n));
        lista.fieldByName(QStringLiteral("STATUS"))->setAsString(QStringLiteral("Aberto"));
        lista.fieldByName(QStringLiteral("SEL"))->setAsString(QStringLiteral("S"));
        lista.post();
    }
    rec->clear();
    rec->pushAnswer(MsgResult::Yes);
    // FechaTodos returns true even though one order failed.
    EXPECT_TRUE(g->FechaTodos(lista));
    EXPECT_TRUE(rec->texts().contains(QStringLiteral("CNPJ/CPF do cliente do pedido inválido.")));
    EXPECT_EQ(linhas(QStringLiteral("SELECT PED_NUME, PED_IDFECHADO, CHAR_LENGTH(PED_MD5) FROM PEDIDO "
                                    "WHERE PED_NUME IN ('00013', '00014', '00015') ORDER BY PED_NUME")),
              (QStringList{QStringLiteral("00013|S|32"), QStringLiteral("00014|N|0"), QStringLiteral("00015|S|32")}));
    QStringList status;
    for (lista.first(); !lista.eof(); lista.next())
        status << lista.fieldByName(QStringLiteral("STATUS"))->asString() + lista.fieldByName(QStringLiteral("SEL"))->asString();
    // Each closed entry becomes "Fechado" with SEL cleared to N. The failed one stays "Aberto" and
    // ticked.
    EXPECT_EQ(status, (QStringList{QStringLiteral("FechadoN"), QStringLiteral("AbertoS"), QStringLiteral("FechadoN")}));
}

// Closing asks neither for a period (only "Confirmar" does) nor, when all
// ticked orders are closed, for the customer's status; closing the list's
// current order still asks for the status.
TEST_F(GravacaoTest, ClosingPathsSkipThePeriodAndClosingAllSkipsTheStatus)
{
    // The TABPRZ row makes a period required, and customer 00002 gets a valid CNPJ, so its blocked
    // status is the only thing against it.
    sql(QStringLiteral("INSERT INTO TABPRZ (TABP_PRAZO, TABP_DESCRICAO) VALUES ('30', 'Trinta')"));
    sql(QStringLiteral("UPDATE CLIENTE SET CLI_TIPO = '2', CLI_CNPJ = '11.222.333/0001-81' WHERE CLI_CODI = '00002'"));
    // the orders are stored without a period, as a load before the periods came
    auto gravaSemPrazo = [this](const char *cliente, const QString &numero) {
        novoPedido();
        c->cliente = QString::fromLatin1(cliente);
        c->numero = numero;
        g->fechado = false; // stored open
        EXPECT_TRUE(g->GravaPedido());
    };
    auto umaLista = [](const QString &numero) {
        auto l = std::make_unique<DataSet>();
        l->setFieldDefs({{QStringLiteral("NUMERO"), FieldType::String, 5},
                         {QStringLiteral("STATUS"), FieldType::String, 20},
                         {QStringLiteral("SEL"), FieldType::String, 1}});
        l->open();
        l->append();
        l->fieldByName(QStringLiteral("NUMERO"))->setAsString(numero);
        l->fieldByName(QStringLiteral("STATUS"))->setAsString(QStringLiteral("Aberto"));
        l->fieldByName(QStringLiteral("SEL"))->setAsString(QStringLiteral("S"));
        l->post();
        return l;
    };
    auto fechado = [this](const QString &numero) {
        return conta(QStringLiteral("SELECT COUNT(*) FROM PEDIDO WHERE PED_NUME = '%1' AND PED_IDFECHADO = 'S'")
                         .arg(numero)) == 1;
    };
    struct Caso {
        const char *nome, *cliente;
        int via; // 0 the check box, 1 the list's current order, 2 every ticked order
        bool fecha;
        QString texto;
    };
    const Caso casos[] = {
        {"check box without a period", "00001", 0, true, {}},
        {"list entry without a period", "00001", 1, true, {}},
        {"all ticked without a period", "00001", 2, true, {}},
        {"all ticked, blocked customer", "00002", 2, true, {}},
        {"list entry, blocked customer", "00002", 1, false, QStringLiteral("Cliente não está Liberado!")},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        // The order number comes from the case's index: 00020 to 00024.
        const QString numero = QStringLiteral("%1").arg(20 + int(&k - casos), 5, 10, QLatin1Char('0'));
        gravaSemPrazo(k.cliente, numero);
        ASSERT_TRUE(c->BuscaPedidos());
        // Customer 00002 is 'B' (blocked) in the base data and the others are set to 'S'. The
        // check-box path overrides this to 'S' before closing.
        c->FIdStatus = QString::fromLatin1(k.cliente) == QLatin1String("00002") ? QStringLiteral("B") : QStringLiteral("S");
        rec->clear();
        rec->pushAnswer(MsgResult::Yes);
        bool ok = false;
        if (k.via == 0) {
            c->FIdStatus = QStringLiteral("S");
            ok = g->FechaPedido();
        } else if (k.via == 1) {
            ok = g->FechaPedidoLista(numero, QString::fromLatin1(k.cliente));
        } else {
            const auto lista = umaLista(numero);
            ok = g->FechaTodos(*lista);
        }
        EXPECT_EQ(ok, k.fecha) << rec->texts().join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(fechado(numero), k.fecha);
        EXPECT_FALSE(rec->texts().contains(QStringLiteral("Período Inválido.")));
        if (!k.texto.isEmpty()) {
            EXPECT_TRUE(rec->texts().contains(k.texto)) << rec->texts().join(QStringLiteral(" / ")).toStdString();
        }
    }
    // a plain save still wants the period
    novoPedido();
    rec->clear();
    EXPECT_FALSE(g->Confirmar());
    EXPECT_TRUE(rec->texts().contains(QStringLiteral("Período Inválido.")));
}

// P500 in two tiers: up to 10 at 10.00 (list 10.00), up to 50 at 9.00
// (list 9.00); condition C5 allows 5 % at most. Two lines of 6 as typed: the
// first priced while the product's total was still 6.
class PedidoDivididoTest : public GravacaoTest {
protected:
    // Two lines of 6 are typed at 10 and 9: 60 + 54 = 114. At a total of 12, the table's price is
    // the tier-2 price of 9 for both.
    void SetUp() override
    {
        GravacaoTest::SetUp();
        for (const char *s : {
                 "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P500', 'BLUSA')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_IDESGOTADO) VALUES ('P500', 'AZ', 'M', 'N')",
                 "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_IDESGOTADO) VALUES ('P500', 'AZ', 'G', 'N')",
                 "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                 "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P500', 'SUL', 1, 10, 10, 10, 'UU')",
                 "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                 "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P500', 'SUL', 2, 50, 9, 9, 'UU')",
                 "INSERT INTO CONDICAO (COND_CODCOND, COND_DESCRICAO, COND_NRPAR, COND_NRDIA, COND_PRAZOINI, "
                 "COND_TAXA, COND_DESCMAX) VALUES ('C5', 'Cinco', 1, 0, 30, 0, 5)",
             })
            sql(QString::fromUtf8(s));
        c->condicao = QStringLiteral("C5");
        // Sets the controller's maximum discount to match condition C5.
        c->precos.nDescMax = 5;
        c->CDSItens.emptyTable();
        linha("P500", "AZ", "M", 6, 10);
        linha("P500", "AZ", "G", 6, 9);
        rec->clear();
    }
};

// Confirmar stores both lines at 9/9. When the order is reloaded, the drop from 10 to 9 must not
// appear as a discount: gross 12 × 9 = 108, discount 0, net 108, and the order then closes.
TEST_F(PedidoDivididoTest, SavedReloadedAndClosedWithoutAnInventedDiscount)
{
    ASSERT_DOUBLE_EQ(c->totais.liquido, 114);
    ASSERT_TRUE(g->Confirmar()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    const QString numero = c->numero;
    EXPECT_EQ(linhas(QStringLiteral("SELECT PEDIT_PREC, PEDIT_PREC_ORI FROM PED_ITEN WHERE PEDIT_NUME = '%1' "
                                    "ORDER BY PEDIT_ITEM")
                         .arg(numero)),
              (QStringList{QStringLiteral("9|9"), QStringLiteral("9|9")}));

    c->LimpaTela();
    c->numero = numero;
    ASSERT_TRUE(c->BuscaPedidos());
    DataSet &i = c->CDSItens;
    for (i.first(); !i.eof(); i.next())
        EXPECT_DOUBLE_EQ(i.fieldByName(QStringLiteral("Desconto"))->asFloat(), 0);
    EXPECT_DOUBLE_EQ(c->totais.bruto, 108);
    EXPECT_DOUBLE_EQ(c->totais.desconto, 0);
    EXPECT_DOUBLE_EQ(c->totais.liquido, 108);

    rec->clear();
    rec->pushAnswer(MsgResult::Yes);
    EXPECT_TRUE(g->FechaPedido()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(linhas(QStringLiteral("SELECT PED_IDFECHADO FROM PEDIDO WHERE PED_NUME = '%1'").arg(numero)),
              QStringList{QStringLiteral("S")});
}

TEST_F(PedidoDivididoTest, ClosingChecksReadTheTotalsOfTheRepricedLines)
{
    // 110 is below the 114 the screen shows but above the 108 the repriced lines give.
    c->nVlrMinimoPed = 110; // below what the screen shows, above what is saved
    rec->pushAnswer(MsgResult::Yes);
    EXPECT_FALSE(g->FechaPedido());
    EXPECT_TRUE(rec->texts().contains(QStringLiteral("Valor Total do Pedido menor que o Valor Mínimo Permitido.")))
        << rec->texts().join(QStringLiteral(" / ")).toStdString();
    // Closing reprices the lines before it checks, so the totals stay at 108 and each line at 6 ×
    // 9 = 54 even though the close was refused. No order besides 00012 ends up closed.
    EXPECT_DOUBLE_EQ(c->totais.liquido, 108);
    DataSet &i = c->CDSItens;
    for (i.first(); !i.eof(); i.next())
        EXPECT_DOUBLE_EQ(i.fieldByName(QStringLiteral("Valor"))->asFloat(), 54);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PEDIDO WHERE PED_IDFECHADO = 'S' AND PED_NUME <> '00012'")),
              0);
}

// 3 × 187.72 = 563.16. Conditions 003 and X3 both have three instalments, giving 187.72 each,
// which is below the minimum of 200, so the close is refused. Condition 45 has one instalment of
// 563.16 and closes. This works only if the typed price of 187.72 is kept rather than repriced to
// the table's 10.
TEST_F(GravacaoTest, InstalmentCountFoundWhateverTheConditionCode)
{
    sql(QStringLiteral("INSERT INTO CONDICAO (COND_CODCOND, COND_DESCRICAO, COND_NRPAR, COND_NRDIA, COND_PRAZOINI, "
                       "COND_TAXA, COND_DESCMAX) VALUES ('003', 'Tres vezes', 3, 30, 30, 0, 0)"));
    sql(QStringLiteral("INSERT INTO CONDICAO (COND_CODCOND, COND_DESCRICAO, COND_NRPAR, COND_NRDIA, COND_PRAZOINI, "
                       "COND_TAXA, COND_DESCMAX) VALUES ('X3', 'Tres vezes', 3, 30, 30, 0, 0)"));
    const struct {
        const char *condicao;
        bool aceito;
    } casos[] = {{"003", false}, {"X3", false}, {"45", true}}; // 563,16 in 3 or in 1 instalment
    for (const auto &k : casos) {
        SCOPED_TRACE(k.condicao);
        novoPedido();
        c->condicao = QString::fromLatin1(k.condicao);
        c->precos.digPreco = true;
        c->CDSItens.emptyTable();
        linha("P200", "VD", "P", 3, 187.72);
        c->nVlrMinimo = 200;
        rec->clear();
        rec->pushAnswer(MsgResult::Yes);
        EXPECT_EQ(g->FechaPedido(), k.aceito);
        EXPECT_EQ(rec->texts().contains(QStringLiteral("Valor da Parcela menor que o Valor Mínimo.")), !k.aceito)
            << rec->texts().join(QStringLiteral(" / ")).toStdString();
    }
}

// Text the database cannot store is refused before anything is written, with one exact message,
// and c->foco set to the field to focus. That field is empty for a line's colour. Save, close and
// the plain write all refuse the same way.
TEST_F(GravacaoTest, TextTheDatabaseCannotHoldIsRefusedNamingItsField)
{
    struct Caso {
        const char *nome;
        std::function<void(GravacaoTest &)> prepara;
        QString texto, foco;
    };
    const std::vector<Caso> casos = {
        {"outside Windows-1252", [](GravacaoTest &t) { t.c->obs = QStringLiteral("entregar \u2713 cedo"); },
         QStringLiteral("Observação: o caractere \"\u2713\" não pode ser gravado. Remova-o para continuar."),
         QStringLiteral("EdtObs")},
        {"emoji", [](GravacaoTest &t) { t.c->obs = QStringLiteral("ok \U0001F600"); },
         QStringLiteral("Observação: o caractere \"\U0001F600\" não pode ser gravado. Remova-o para continuar."),
         QStringLiteral("EdtObs")},
        {"too long", [](GravacaoTest &t) { t.c->obs = QString(4001, QLatin1Char('a')); },
         QStringLiteral("Observação: o texto tem 4001 caracteres; o máximo é 4000."), QStringLiteral("EdtObs")},
        {"NUL", [](GravacaoTest &t) { t.c->obs = QStringLiteral("antes") + QChar(0) + QStringLiteral("depois"); },
         QStringLiteral("Observação: o texto contém um caractere nulo, que não pode ser gravado."),
         QStringLiteral("EdtObs")},
        {"customer code", [](GravacaoTest &t) { t.c->cliente = QStringLiteral("0\u03A90"); },
         QStringLiteral("Cliente: o caractere \"\u03A9\" não pode ser gravado. Remova-o para continuar."),
         QStringLiteral("edtCodCliente")},
        {"colour of a line",
         [](GravacaoTest &t) {
             t.c->CDSItens.last();
             t.c->CDSItens.edit();
             t.c->CDSItens.fieldByName(QStringLiteral("Cor"))->setAsString(QStringLiteral("A") + QChar(0x81));
             t.c->CDSItens.post();
         },
         QStringLiteral("Cor do produto P100: o caractere \"") + QChar(0x81) +
             QStringLiteral("\" não pode ser gravado. Remova-o para continuar."),
         QString()},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        for (int via = 0; via < 3; ++via) { // save, close, the write itself
            novoPedido();
            k.prepara(*this);
            // foco is cleared so each try shows the value its own refusal set.
            c->foco.clear();
            rec->clear();
            rec->pushAnswer(MsgResult::Yes);
            const int antes = conta(QStringLiteral("SELECT COUNT(*) FROM PEDIDO"));
            EXPECT_FALSE(via == 0 ? g->Confirmar() : via == 1 ? g->FechaPedido() : g->GravaPedido());
            EXPECT_EQ(rec->texts(), QStringList{k.texto}) << via;
            EXPECT_EQ(c->foco, k.foco);
            EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PEDIDO")), antes);
        }
    }
    // the most the column holds, the quotes the save drops not counted
    novoPedido();
    // 3999 × 'é' + '€' + a quote is 4001 characters. The quote is removed by the save, so 4000 are
    // stored, which is exactly the column's limit.
    c->obs = QString(3999, QChar(0x00E9)) + QStringLiteral("\u20AC'");
    ASSERT_TRUE(g->Confirmar()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(linhas(QStringLiteral("SELECT PED_OBSE FROM PEDIDO WHERE PED_NUME = '%1'").arg(c->numero)),
              QStringList{QString(3999, QChar(0x00E9)) + QStringLiteral("\u20AC")});
}

class JanelaGravacaoTest : public GravacaoTest {
protected:
    // The application's global state is reset before the database and windows exist. Order 00006
    // gets one line so it can be loaded, changed and closed from the window.
    void SetUp() override
    {
        ReiniciaAplicacao();
        GravacaoTest::SetUp();
        sql(QStringLiteral("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, "
                           "PEDIT_PREC, PEDIT_PREC_ORI, PEDIT_TIPO) VALUES ('00006', 1, 'P100', 'AZ', 'M', 2, 20, 20, 'N')"));
        janela = AbrePedidoPelaBarra(principal);
        rec->clear();
    }
    // The windows are closed before the base TearDown destroys the data module they use.
    void TearDown() override
    {
        FechaPedidoEPrincipal(principal);
        GravacaoTest::TearDown();
        ReiniciaAplicacao();
    }

    std::unique_ptr<TfmPrincipal> principal;
    TfmPedido *janela = nullptr;
};

// The order is listed, loaded by double-click, put into edit mode, and confirmed with an
// observation that has quotes. The window's saver stamps the real current date and leaves PED_MD5
// null. After a confirmed delete, btnExclui is disabled and the list no longer holds 00006.
TEST_F(JanelaGravacaoTest, ConfirmAndDeleteFromTheWindow)
{
    ASSERT_NE(janela, nullptr);
    janela->BtnConsultarClick();
    ASSERT_TRUE(janela->CDSConsulta->locate({QStringLiteral("NUMERO")}, {QStringLiteral("00006")}));
    janela->DBGrid2DblClick();
    ASSERT_TRUE(janela->btnAltera->isEnabled());
    QTest::mouseClick(janela->btnAltera, Qt::LeftButton);
    janela->EdtObs->setPlainText(QStringLiteral("entregar 'cedo'"));
    QTest::mouseClick(janela->BtnConfirmar, Qt::LeftButton);
    EXPECT_EQ(rec->texts(), QStringList()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(linhas(QStringLiteral("SELECT PED_OBSE, PED_DTCA, PED_IDFECHADO, PED_MD5 FROM PEDIDO WHERE PED_NUME = '00006'")),
              QStringList{QStringLiteral("entregar cedo|") + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")) +
                          QStringLiteral("|N|<null>")});
    EXPECT_EQ(linhas(QStringLiteral("SELECT PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE FROM PED_ITEN WHERE PEDIT_NUME = '00006'")),
              QStringList{QStringLiteral("1|P100|2")});
    // the saved order is shown again in browse mode
    EXPECT_FALSE(janela->EmEdicao());
    EXPECT_EQ(janela->EdtNumero->text(), QStringLiteral("00006"));
    EXPECT_EQ(janela->EdtObs->toPlainText(), QStringLiteral("entregar cedo"));
    ASSERT_TRUE(janela->btnExclui->isEnabled());

    rec->pushAnswer(MsgResult::Yes);
    QTest::mouseClick(janela->btnExclui, Qt::LeftButton);
    EXPECT_EQ(rec->texts(), QStringList{QStringLiteral("Deseja Excluir o Pedido?")});
    EXPECT_TRUE(retrato(QStringLiteral("00006")).isEmpty());
    EXPECT_FALSE(janela->btnExclui->isEnabled());
    EXPECT_FALSE(janela->CDSConsulta->locate({QStringLiteral("NUMERO")}, {QStringLiteral("00006")}));
}

// The list of all orders is read again when its page is shown, not by
// every save made on the order page.
TEST_F(JanelaGravacaoTest, ASaveListsAgainWhenTheListIsShown)
{
    ASSERT_NE(janela, nullptr);
    // The list page is shown first so the search fills CDSConsulta, where QTDTOT starts at 2.
    janela->PControlCliente->setCurrentWidget(janela->TabAcesso);
    janela->BtnConsultarClick();
    const auto qtdeListada = [&] {
        EXPECT_TRUE(janela->CDSConsulta->locate({QStringLiteral("NUMERO")}, {QStringLiteral("00006")}));
        return janela->CDSConsulta->fieldByName(QStringLiteral("QTDTOT"))->asFloat();
    };
    ASSERT_EQ(qtdeListada(), 2);
    janela->DBGrid2DblClick();
    ASSERT_EQ(janela->PControlCliente->currentWidget(), janela->TabManutencao);
    QTest::mouseClick(janela->btnAltera, Qt::LeftButton);
    ASSERT_TRUE(janela->EmEdicao());
    DataSet *itens = janela->CDSItens();
    itens->first();
    itens->edit();
    itens->fieldByName(QStringLiteral("Qtde"))->setAsFloat(5);
    itens->post();
    QTest::mouseClick(janela->BtnConfirmar, Qt::LeftButton);
    ASSERT_EQ(rec->texts(), QStringList()) << rec->texts().join(QStringLiteral(" / ")).toStdString();
    ASSERT_EQ(linhas(QStringLiteral("SELECT PEDIT_QTDE FROM PED_ITEN WHERE PEDIT_NUME = '00006'")),
              QStringList{QStringLiteral("5")});
    // The list is not refreshed by the save; it is refreshed only when its page is shown, when
    // QTDTOT becomes 5 and the total field reads "5,00".
    EXPECT_EQ(qtdeListada(), 2); // out of sight: not read yet
    janela->PControlCliente->setCurrentWidget(janela->TabAcesso);
    EXPECT_EQ(qtdeListada(), 5);
    EXPECT_EQ(janela->edtQtdeTotPed->text(), QStringLiteral("5,00"));
}

// In each case 00006 is reset to open with no fingerprint and price 20. It is then closed through
// a list row, all ticked orders, or the check box in edit mode. Each way must store 'S' with a
// 32-character fingerprint, and must keep the list's afterScroll hook attached.
TEST_F(JanelaGravacaoTest, ListEntriesCloseOrders)
{
    struct Caso {
        const char *nome;
        int via; // 0 list row, 1 all ticked, 2 the window's check box
    };
    for (const Caso &k : {Caso{"current row", 0}, Caso{"all ticked", 1}, Caso{"check box", 2}}) {
        SCOPED_TRACE(k.nome);
        sql(QStringLiteral("UPDATE PEDIDO SET PED_IDFECHADO = 'N', PED_MD5 = NULL WHERE PED_NUME = '00006'"));
        // the first close stored the table's list price; start each case from the seeded line
        sql(QStringLiteral("UPDATE PED_ITEN SET PEDIT_PREC = 20, PEDIT_PREC_ORI = 20 WHERE PEDIT_NUME = '00006'"));
        janela->BtnConsultarClick();
        ASSERT_TRUE(janela->CDSConsulta->locate({QStringLiteral("NUMERO")}, {QStringLiteral("00006")}));
        if (k.via == 1) {
            janela->CDSConsulta->edit();
            janela->CDSConsulta->fieldByName(QStringLiteral("SEL"))->setAsString(QStringLiteral("S"));
            janela->CDSConsulta->post();
        }
        rec->clear();
        rec->pushAnswer(MsgResult::Yes);
        if (k.via == 2) {
            janela->DBGrid2DblClick();
            QTest::mouseClick(janela->btnAltera, Qt::LeftButton);
            // Cleared and answered again after entering edit mode, so only the close's own dialogs
            // are counted.
            rec->clear();
            rec->pushAnswer(MsgResult::Yes);
            QTest::mouseClick(janela->CBFechado, Qt::LeftButton);
            EXPECT_FALSE(janela->EmEdicao());
        } else {
            (k.via == 1 ? janela->FecharTodososPedidos1 : janela->FechamentodePedido1)->trigger();
        }
        // "Pedido Fechado e Gravando!" shows for a single close but not when all ticked orders are
        // closed.
        EXPECT_EQ(rec->texts().contains(QStringLiteral("Pedido Fechado e Gravando!")), k.via != 1);
        EXPECT_EQ(linhas(QStringLiteral("SELECT PED_IDFECHADO, CHAR_LENGTH(PED_MD5) FROM PEDIDO WHERE PED_NUME = '00006'")),
                  QStringList{QStringLiteral("S|32")})
            << rec->texts().join(QStringLiteral(" / ")).toStdString();
        EXPECT_TRUE(janela->CDSConsulta->afterScroll != nullptr);
    }
}

} // namespace

namespace {

// After the loaded order is closed through the check box, the form is cleared and left with
// nothing to change or delete, and the number field can be typed into again.
TEST_F(JanelaGravacaoTest, ClosingTheLoadedOrderLeavesNothingToChangeOrDelete)
{
    janela->BtnConsultarClick();
    ASSERT_TRUE(janela->CDSConsulta->locate({QStringLiteral("NUMERO")}, {QStringLiteral("00006")}));
    janela->DBGrid2DblClick();
    QTest::mouseClick(janela->btnAltera, Qt::LeftButton);
    ASSERT_TRUE(janela->EmEdicao());
    rec->clear();
    rec->pushAnswer(MsgResult::Yes);
    QTest::mouseClick(janela->CBFechado, Qt::LeftButton);
    ASSERT_TRUE(rec->texts().contains(QStringLiteral("Pedido Fechado e Gravando!")))
        << rec->texts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_FALSE(janela->EmEdicao());
    EXPECT_TRUE(janela->EdtNumero->text().isEmpty());
    EXPECT_FALSE(janela->btnAltera->isEnabled());
    EXPECT_FALSE(janela->btnExclui->isEnabled());
    EXPECT_TRUE(janela->EdtNumero->isEnabledTo(janela->PnPedidos)); // a new order may be numbered again
}

// Through either list action, the loaded order is closed and stays on screen, but btnAltera is
// turned off.
TEST_F(JanelaGravacaoTest, OrderClosedFromTheListCanNoLongerBeChanged)
{
    for (QAction *via : {janela->FechamentodePedido1, janela->FecharTodososPedidos1}) {
        SCOPED_TRACE(via->objectName().toStdString());
        sql(QStringLiteral("UPDATE PEDIDO SET PED_IDFECHADO = 'N', PED_MD5 = NULL WHERE PED_NUME = '00006'"));
        sql(QStringLiteral("UPDATE PED_ITEN SET PEDIT_PREC = 20, PEDIT_PREC_ORI = 20 WHERE PEDIT_NUME = '00006'"));
        janela->BtnConsultarClick();
        ASSERT_TRUE(janela->CDSConsulta->locate({QStringLiteral("NUMERO")}, {QStringLiteral("00006")}));
        janela->DBGrid2DblClick();
        ASSERT_TRUE(janela->btnAltera->isEnabled());
        ASSERT_TRUE(janela->CDSConsulta->locate({QStringLiteral("NUMERO")}, {QStringLiteral("00006")}));
        janela->CDSConsulta->edit();
        janela->CDSConsulta->fieldByName(QStringLiteral("SEL"))->setAsString(QStringLiteral("S"));
        janela->CDSConsulta->post();
        rec->clear();
        rec->pushAnswer(MsgResult::Yes);
        via->trigger();
        ASSERT_EQ(linhas(QStringLiteral("SELECT PED_IDFECHADO FROM PEDIDO WHERE PED_NUME = '00006'")),
                  QStringList{QStringLiteral("S")})
            << rec->texts().join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(janela->EdtNumero->text(), QStringLiteral("00006"));
        EXPECT_FALSE(janela->btnAltera->isEnabled());
    }
}

// With 3990 characters already present, only 10 of a 20-character paste at position 5 fit, giving
// 5 + 10 + 3985 = 4000. Setting 4100 characters also ends at 4000. Giving up with Yes then
// discards the new order.
TEST_F(JanelaGravacaoTest, ObservationBoxHoldsWhatTheColumnHolds)
{
    QTest::mouseClick(janela->btnNovo, Qt::LeftButton);
    ASSERT_TRUE(janela->EmEdicao());
    janela->EdtObs->setPlainText(QString(3990, QLatin1Char('a')));
    QTextCursor cur = janela->EdtObs->textCursor();
    cur.setPosition(5);
    janela->EdtObs->setTextCursor(cur);
    janela->EdtObs->insertPlainText(QString(20, QLatin1Char('b'))); // a paste in the middle
    const QString t = janela->EdtObs->toPlainText();
    EXPECT_EQ(t.size(), 4000);
    // what was there stays; the paste is cut
    EXPECT_EQ(t, QString(5, QLatin1Char('a')) + QString(10, QLatin1Char('b')) + QString(3985, QLatin1Char('a')));
    janela->EdtObs->setPlainText(QString(4100, QLatin1Char('c')));
    EXPECT_EQ(janela->EdtObs->toPlainText().size(), 4000);
    rec->pushAnswer(MsgResult::Yes);
    QTest::mouseClick(janela->BtnDesistir, Qt::LeftButton);
}

} // namespace
