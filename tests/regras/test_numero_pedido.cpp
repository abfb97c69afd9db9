#include "TestDb.h"

#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "data/untDMRepres.h"
#include "windows/pedido/regras/CopiaPedido.h"
#include "windows/pedido/regras/GravacaoPedido.h"
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/regras/RegrasPedido.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

// Two copies of the program on one database, as two attachments in this
// process: each with its own module, connection and order being entered.

namespace {

QString basePedidos()
{
    return upgradedTemplate({
        "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME) VALUES ('00001', 'Loja Azul')",
        "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME) VALUES ('00004', 'Loja Verde')",
        "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEM, PED_TABPRE, PED_CONP, PED_IDFECHADO) "
        "VALUES ('00006', '00001', '2026-01-05', 'SUL', '45', 'N')",
        "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC) "
        "VALUES ('00006', 1, 'P100', 2, 20)",
    });
}

struct Copia {
    std::unique_ptr<TDMRepres> dm;
    std::unique_ptr<PedidoControlador> c;
    std::unique_ptr<GravacaoPedido> g;
};

class NumeroPedidoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installTemplate(inst, basePedidos());
        for (Copia *x : {&a, &b}) {
            x->dm = std::make_unique<TDMRepres>(TDMRepresGanchos{});
            ASSERT_TRUE(x->dm->XRDtRepres->Connected());
            x->c = std::make_unique<PedidoControlador>(x->dm.get());
            x->c->carregaItens = [c = x->c.get()](DataSet &q) { CopiaItensPedido(q, c->CDSItens); };
            x->g = std::make_unique<GravacaoPedido>(*x->c, *x->dm);
        }
    }
    void TearDown() override
    {
        for (Copia *x : {&a, &b}) {
            x->g.reset();
            x->c.reset();
            x->dm.reset();
        }
    }

    // The module the database helpers of that copy reach.
    static void ativa(Copia &x) { DMRepres = x.dm.get(); }

    // "&Incluir" and the number field left empty: the number proposed.
    static QString novo(Copia &x, const char *cliente, const char *produto)
    {
        ativa(x);
        PedidoControlador &c = *x.c;
        c.LimpaTela();
        c.CDSItens.emptyTable();
        c.cliente = QString::fromLatin1(cliente);
        c.FIdStatus = QStringLiteral("S");
        c.tabela = QStringLiteral("SUL");
        c.condicao = QStringLiteral("45");
        c.emissao = QDate(2026, 3, 1);
        c.fatura = QDate(2026, 3, 5);
        c.entrega = QDate(2026, 4, 1);
        c.precos.nTaxa = 1;
        c.EdtNumeroExit();
        DataSet &i = c.CDSItens;
        i.append();
        i.fieldByName(QStringLiteral("Codigo"))->setAsString(QString::fromLatin1(produto));
        i.fieldByName(QStringLiteral("Cor"))->setAsString(QStringLiteral("AZ"));
        i.fieldByName(QStringLiteral("Tam"))->setAsString(QStringLiteral("M"));
        i.fieldByName(QStringLiteral("Qtde"))->setAsFloat(1);
        i.fieldByName(QStringLiteral("Preco"))->setAsFloat(10);
        i.fieldByName(QStringLiteral("Tipo"))->setAsString(QStringLiteral("N"));
        i.post();
        return c.numero;
    }

    static bool grava(Copia &x)
    {
        ativa(x);
        return x.g->GravaPedido();
    }

    // Customer and lines of every order, as "number|customer|product,...".
    QStringList pedidos()
    {
        TXRQuery q;
        q.SetDatabase(a.dm->XRDtRepres);
        q.SQL().Add(QStringLiteral("SELECT P.PED_NUME, P.PED_CCLI, LIST(I.PEDIT_CODI) FROM PEDIDO P "
                                   "LEFT JOIN PED_ITEN I ON I.PEDIT_NUME = P.PED_NUME "
                                   "GROUP BY P.PED_NUME, P.PED_CCLI ORDER BY P.PED_NUME"));
        q.Open();
        QStringList r;
        for (q.first(); !q.eof(); q.next())
            r << q.field(0)->asString() + '|' + q.field(1)->asString() + '|' + q.field(2)->asString();
        q.Close();
        a.dm->XRTransaction->CommitRetaining();
        return r;
    }

    // Copy a stores an order under `numero` and keeps it uncommitted until
    // a moment after the caller has begun its own insert.
    std::thread guardaSemConfirmar(const QString &numero)
    {
        TXRQuery q;
        q.SetDatabase(a.dm->XRDtRepres);
        q.SQL().Add(QStringLiteral("INSERT INTO PEDIDO (PED_NUME, PED_CCLI) VALUES ('%1', '00001')").arg(numero));
        q.ExecSQL();
        TXRCustomTransaction *t = a.dm->XRTransaction;
        return std::thread([t] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            t->CommitRetaining();
        });
    }

    ScratchInstall inst;
    ScopedDialogRecorder rec;
    Copia a, b;
};

QString aviso(const QString &de, const QString &para)
{
    return QStringLiteral("O número ") + de +
           QStringLiteral(" já estava em uso por outro pedido; este pedido foi gravado com o número ") + para + '.';
}

// Both copies propose the next number; the one that saves second stores
// its order under the number after it and says so. Whether the first one's
// order was committed before the second save looked, or only while the
// second insert waited on it, nothing is replaced.
TEST_F(NumeroPedidoTest, ANewOrderTakesTheNextNumberWhenAnotherCopyStoredItsOwn)
{
    for (const bool esperando : {false, true}) {
        SCOPED_TRACE(esperando ? "committed while the insert waits" : "committed before the save");
        const QString proposto = novo(a, "00001", "PA");
        ASSERT_EQ(novo(b, "00004", "PB"), proposto);
        const QStringList antes = pedidos();
        rec->clear();
        std::thread confirma;
        if (esperando) {
            confirma = guardaSemConfirmar(proposto);
        } else {
            ASSERT_TRUE(grava(a));
        }
        const bool gravou = grava(b);
        if (confirma.joinable())
            confirma.join();
        ASSERT_TRUE(gravou);
        const QString seguinte = QString::number(proposto.toInt() + 1).rightJustified(5, '0');
        EXPECT_EQ(b.c->numero, seguinte);
        EXPECT_EQ(rec->texts(), QStringList{aviso(proposto, seguinte)});
        QStringList esperado = antes;
        esperado << proposto + (esperando ? QStringLiteral("|00001|") : QStringLiteral("|00001|PA"))
                 << seguinte + QStringLiteral("|00004|PB");
        EXPECT_EQ(pedidos(), esperado);

        // the order is stored: saving it again changes it, under its new number
        b.c->cliente = QStringLiteral("00001");
        rec->clear();
        ASSERT_TRUE(grava(b));
        EXPECT_EQ(rec->texts(), QStringList());
        esperado.last() = seguinte + QStringLiteral("|00001|PB");
        EXPECT_EQ(pedidos(), esperado);
    }
}

// An order loaded to be changed is still changed in place; a number the
// user typed for an existing order is that order.
TEST_F(NumeroPedidoTest, AnOrderLoadedFromTheListIsChangedInPlace)
{
    ativa(b);
    b.c->LimpaTela();
    b.c->numero = QStringLiteral("00006");
    b.c->EdtNumeroExit();
    ASSERT_EQ(b.c->cliente, QStringLiteral("00001"));
    b.c->cliente = QStringLiteral("00004");
    rec->clear();
    ASSERT_TRUE(grava(b));
    EXPECT_EQ(rec->texts(), QStringList());
    EXPECT_EQ(pedidos(), QStringList{QStringLiteral("00006|00004|P100")});
}

// A copy of an order takes the next free number too when another copy of
// the program holds the one it would have taken.
TEST_F(NumeroPedidoTest, CopyingAnOrderSkipsANumberAnotherCopyHolds)
{
    ativa(b);
    CopiaPedido copia(*b.dm);
    copia.hoje = [] { return QDate(2026, 3, 1); };
    std::thread confirma = guardaSemConfirmar(QStringLiteral("00007"));
    ativa(b);
    const bool copiou = copia.Duplica(QStringLiteral("00006"), QStringLiteral("00004"), QStringLiteral("2"));
    confirma.join();
    ASSERT_TRUE(copiou) << rec->texts().join(" / ").toStdString();
    EXPECT_EQ(copia.FLpedidos, (QStringList{QStringLiteral("00008"), QStringLiteral("00009")}));
    EXPECT_EQ(pedidos(), (QStringList{QStringLiteral("00006|00001|P100"), QStringLiteral("00007|00001|"),
                                      QStringLiteral("00008|00004|P100"), QStringLiteral("00009|00004|P100")}));
}

} // namespace
