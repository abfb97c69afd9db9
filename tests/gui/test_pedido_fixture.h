#pragma once

#include "TestDb.h"

#include "components/Enter.h"
#include "data/UntScriptsRep.h"
#include "data/untDMRepres.h"
#include "platform/DialogService.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/pedido/regras/GravacaoPedido.h"
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/regras/RegrasPedido.h"
#include "windows/pedido/untPedido.h"
#include "windows/principal/untPrincipal.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The upgraded database with a few customers, price tables, conditions and
// orders, made once and copied per test.
inline QString basePedidos()
{
    return upgradedTemplate({
            "UPDATE CONFIG SET NRULTCONFIG = 3, DTVALIDADE = CURRENT_DATE + 30, IDBLOQPEDDTSUP = 'S'",
            "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_IDSTATUS, CLI_NRDIAS, CLI_PRZMEDIO, CLI_NOMCID) "
            "VALUES ('00001', 'Loja Azul', NULL, 10, 60, 'Recife')",
            "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_IDSTATUS, CLI_NRDIAS, CLI_PRZMEDIO) "
            "VALUES ('00002', 'Loja Roxa', 'B', 0, 0)",
            "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_IDSTATUS, CLI_NRDIAS, CLI_PRZMEDIO) "
            "VALUES ('00003', 'Loja Cinza', 'N', 0, 0)",
            "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_IDSTATUS, CLI_NRDIAS, CLI_PRZMEDIO) "
            "VALUES ('00004', 'Loja Verde', 'S', 0, 75)",
            "INSERT INTO TABPRECO (TABP_REGIAO, TABP_DESCRICAO) VALUES ('SUL', 'Tabela Sul')",
            "INSERT INTO CONDICAO (COND_CODCOND, COND_DESCRICAO, COND_NRPAR, COND_NRDIA, COND_PRAZOINI, COND_TAXA, "
            "COND_DESCMAX) VALUES ('306090', '30/60/90', 3, 30, 30, 2, 10)",
            "INSERT INTO CONDICAO (COND_CODCOND, COND_DESCRICAO, COND_NRPAR, COND_NRDIA, COND_PRAZOINI, COND_TAXA, "
            "COND_DESCMAX) VALUES ('45', '45 dias', 1, 0, 45, 0, 0)",
            "INSERT INTO CONDICAO (COND_CODCOND, COND_DESCRICAO, COND_NRPAR, COND_NRDIA, COND_PRAZOINI, COND_TAXA, "
            "COND_DESCMAX) VALUES ('AVISTA', 'A vista', 0, 0, 0, 0, 0)",
            "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEM, PED_DTEN, PED_DTFAT, PED_CONP, PED_PDESC, PED_CIF, "
            "PED_TABPRE, PED_IDFECHADO) VALUES ('00006', '00001', '2026-01-05', '2026-02-01', '2026-01-10', "
            "'306090', 9.5, '1', 'SUL', 'N')",
            "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEM, PED_DTEN, PED_DTFAT, PED_CONP, PED_PDESC, PED_CIF, "
            "PED_TABPRE, PED_IDFECHADO, PED_NRLOTE, PED_DTSINCRONIZACAO) VALUES ('00012', '00004', '2026-01-05', "
            "'2026-02-01', '2026-01-10', '45', 0, '0', 'SUL', 'S', 7, '2026-01-11')",
    });
}

class PedidoDbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { basePedidos(); }
    void SetUp() override
    {
        installTemplate(inst, basePedidos());
        dm = std::make_unique<TDMRepres>(TDMRepresGanchos{});
        ASSERT_TRUE(dm->XRDtRepres->Connected());
        rec->clear();
    }
    void TearDown() override { dm.reset(); }

    void sql(const QString &texto) { execSql(*dm->XRDtRepres, texto); }

    // A product with one available cell, colour AZ size M, priced `preco`
    // (list price the same) up to 999 pieces in table SUL.
    void produtoDeUmaCelula(const QString &codigo, const QString &descricao, const QString &preco)
    {
        sql(QStringLiteral("INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('%1', '%2')").arg(codigo, descricao));
        sql(QStringLiteral("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_IDESGOTADO) VALUES ('%1', 'AZ', "
                           "'M', 'N')")
                .arg(codigo));
        sql(QStringLiteral("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, "
                           "PREC_PRECO, PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('%1', 'SUL', 1, 999, %2, %2, 'UU')")
                .arg(codigo, preco));
    }

    // P600: colours AZ and VD, each in sizes P, M and G, at 10 a piece.
    void produtoEmTresTamanhos()
    {
        sql("INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P600', 'VESTIDO')");
        for (const char *cor : {"AZ", "VD"})
            for (const auto &[tam, pos] : {std::pair{"P", 1}, std::pair{"M", 2}, std::pair{"G", 3}})
                sql(QStringLiteral("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, "
                                   "PAIT_IDESGOTADO) VALUES ('P600', '%1', 'COR %1', '%2', %3, 'N')")
                        .arg(QLatin1String(cor), QLatin1String(tam))
                        .arg(pos));
        sql("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
            "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('P600', 'SUL', 1, 999, 10, 10, 'UU')");
    }

    ScratchInstall inst;
    ScopedDialogRecorder rec;
    std::unique_ptr<TDMRepres> dm;
};

// An order's rules and its save without the window, on the database above;
// customer 00001 has a valid tax number, as a closing checks.
class PedidoRegrasTest : public PedidoDbTest {
protected:
    void SetUp() override
    {
        PedidoDbTest::SetUp();
        sql("UPDATE CLIENTE SET CLI_TIPO = '2', CLI_CNPJ = '11.222.333/0001-81' WHERE CLI_CODI = '00001'");
        c = std::make_unique<PedidoControlador>(dm.get());
        c->carregaItens = [this](DataSet &q) { CopiaItensPedido(q, c->CDSItens); };
        g = std::make_unique<GravacaoPedido>(*c, *dm);
    }
    void TearDown() override
    {
        g.reset();
        c.reset();
        PedidoDbTest::TearDown();
    }

    // A new order without lines: customer 00001, table SUL, condition 45,
    // emitted 01/03/2026, invoiced on the 5th, delivered 01/04/2026.
    void cabecalhoNovo()
    {
        c->LimpaTela();
        c->CDSItens.emptyTable();
        c->numero.clear();
        c->cliente = QStringLiteral("00001");
        c->FIdStatus = QStringLiteral("S");
        c->tabela = QStringLiteral("SUL");
        c->condicao = QStringLiteral("45");
        c->emissao = QDate(2026, 3, 1);
        c->fatura = QDate(2026, 3, 5);
        c->entrega = QDate(2026, 4, 1);
        c->precos.nTaxa = 1;
    }

    std::unique_ptr<PedidoControlador> c;
    std::unique_ptr<GravacaoPedido> g;
};

// The main window (login skipped) with the order window opened from its
// side bar; the caller keeps the main window.
inline TfmPedido *AbrePedidoPelaBarra(std::unique_ptr<TfmPrincipal> &principal)
{
    TGanchosPrincipal g;
    g.Login = [](QWidget *) { return true; };
    principal = std::make_unique<TfmPrincipal>(g);
    CriaZVEnterPrincipal(principal.get()); // the keyboard rules, as the program installs them
    principal->show();
    RegistraJanelaPedido();
    QTest::mouseClick(principal->pnlPedido, Qt::LeftButton);
    return qobject_cast<TfmPedido *>(BuscaForm(QStringLiteral("TfmPedido")));
}

inline void FechaPedidoEPrincipal(std::unique_ptr<TfmPrincipal> &principal)
{
    principal.reset();
    UnRegisterClass(QStringLiteral("TfmPedido"));
}

// The order window opened from a main window's side bar, as a user opens it,
// with that main window active.
class JanelaPedidoPelaBarraTest : public PedidoDbTest {
protected:
    void SetUp() override
    {
        ReiniciaAplicacao();
        PedidoDbTest::SetUp();
        janela = AbrePedidoPelaBarra(principal);
        ASSERT_NE(janela, nullptr);
        QApplication::setActiveWindow(principal.get());
        rec->clear();
    }
    void TearDown() override
    {
        FechaPedidoEPrincipal(principal);
        PedidoDbTest::TearDown();
        ReiniciaAplicacao();
    }

    std::unique_ptr<TfmPrincipal> principal;
    TfmPedido *janela = nullptr;
};

// A blue ("AZ") line of the product typed into the order, priced on table
// "SUL" as the grid prices it: by the product's total so far.
inline void DigitaLinhaAzul(PedidoControlador &c, TDMRepres &dm, const QString &cod, const QString &tam, double qtde)
{
    const double total = TotalProduto(c.CDSItens, cod) + qtde;
    const PrecosLinha p = PrecosDaFaixa(FontePrecosDe(dm), cod, "SUL", tam, total, c.precos.nTaxa);
    DataSet &i = c.CDSItens;
    i.append();
    i.fieldByName("Codigo")->setAsString(cod);
    i.fieldByName("Cor")->setAsString("AZ");
    i.fieldByName("Tam")->setAsString(tam);
    i.fieldByName("Qtde")->setAsFloat(qtde);
    i.fieldByName("Preco")->setAsFloat(p.preco);
    i.fieldByName("PrecoOrig")->setAsFloat(p.precoOrig);
    i.fieldByName("Valor")->setAsFloat(qtde * p.preco);
    i.fieldByName("Tipo")->setAsString("N");
    i.post();
    c.GeraTotais();
}
