// The road a new user walks with the sample server, started the way the
// README says: first run, login, load, an order of three lines closed and
// sent. Every step through the program's own windows and classes.
#include "CaminhosTeste.h"
#include "ServidorDeTeste.h"
#include "TestDb.h"

#include "LigacaoServidores.h"
#include "components/XRDBGrid.h"
#include "data/UntScriptsRep.h"
#include "data/XRQuery.h"
#include "data/untDMRepres.h"
#include "platform/DialogService.h"
#include "platform/net/HttpClient.h"
#include "sync/untCargas.h"
#include "sync/untDMComunicacao.h"
#include "sync/untDMRemoto.h"
#include "sync/untEnvioPedidos.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/pedido/regras/GravacaoPedido.h"
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/regras/RegrasPedido.h"
#include "windows/principal/UntPosInstal.h"
#include "windows/principal/untLogin.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>

using nlohmann::json;

namespace {

// scripts/sample-server, as the README starts it. Port 0: it binds whichever
// port is free and prints it, where a port found free beforehand could be
// taken by a parallel test's server before the script binds it.
class ServidorExemplo {
public:
    // What the server stored of the orders it received.
    json loja() const
    {
        // Requests the server's __store path on the port it reported, with a five-second timeout,
        // and parses the body as JSON. json::parse throws on a body that is not JSON, which fails
        // the test at the call.
        HttpRequest r;
        r.url = QStringLiteral("http://127.0.0.1:%1/__store").arg(porta);
        r.timeoutMs = 5000;
        return json::parse(HttpClient().request(r).body.toStdString());
    }
    ServidorDeTeste processo{DirFontesTeste() + QStringLiteral("/scripts/sample-server"), {QStringLiteral("0")},
                             "sample server", 15000, DirFontesTeste()};
    // Read from processo, so it must stay declared after it, since members are initialised in
    // declaration order.
    const int porta = processo.porta;
};

// Returns the query's single value as text through the module's XRDtRepres connection. numero
// below does the same but converts the value to int.
QString texto(TDMRepres &dm, const QString &sql) { return scalar(*dm.XRDtRepres, sql).toString(); }
int numero(TDMRepres &dm, const QString &sql) { return scalar(*dm.XRDtRepres, sql).toInt(); }

} // namespace

TEST(RoteiroExemplo, FirstRunLoginLoadOrderAndSendWithTheSampleServer)
{
    ServidorExemplo exemplo;
    // A port of 0 means the script never reported the port it bound, so nothing further can reach
    // it.
    ASSERT_NE(exemplo.porta, 0);
    ReiniciaAplicacao();
    ScratchInstall inst;
    // The recorder collects the text of every dialog shown, and answers questions with whatever
    // pushAnswer queued. The assertions below compare its texts().
    ScopedDialogRecorder rec;
    // Written with CRLF line endings, naming only the database file the install ships with.
    inst.writeFile(QStringLiteral("XR.ini"), "[Banco]\r\nBase=REPRESEN.FDB\r\n");
    TDMComunicacao dmc;
    TClientModule1 cm;
    dmc.TimeoutMs = 60000;
    TDMRepresGanchos g;
    // The hook returns false while no global DMComunicacao exists, rather than dereferencing it.
    g.RetornaConexaoRest = [] { return DMComunicacao && DMComunicacao->RetornaConexao(true); };
    // Built first without the AtualizaBase hook, so this start only connects.
    auto dm = std::make_unique<TDMRepres>(g);
    // The internet check is forced to succeed for the first-run window, and is cleared again at
    // the empty-function call once the window is gone.
    TFmPosInstall::InstalaVerificaInternet([](QString &) { return true; });
    ServidorPosInstalProgram servidor;

    // first run
    {
        TFmPosInstall j(*dm, &servidor);
        j.EdtServidor->setText(QStringLiteral("127.0.0.1"));
        j.EdtPorta->setText(QString::number(exemplo.porta));
        j.EdtCodRep->setText(QStringLiteral("001"));
        j.EdtUsuario->setText(QStringLiteral("DEMO"));
        j.EdtSenha->setText(QStringLiteral("DEMO123"));
        // The block's end destroys the window before the dialog texts are checked.
        j.BtnGravar->click();
    }
    TFmPosInstall::InstalaVerificaInternet({});
    ASSERT_EQ(rec->texts(), QStringList{QStringLiteral("Configuração Concluída com Sucesso")});
    // the next start finds the settings and upgrades the shipped database
    dm.reset();
    g.AtualizaBase = [](TDMRepres &d) { AtualizaBase(d); };
    dm = std::make_unique<TDMRepres>(g);
    ASSERT_TRUE(dm->XRDtRepres->Connected());

    // login
    {
        TfmLogin login;
        // Typed in lower case although first run saved DEMO. The assertion expects the login to
        // succeed all the same.
        login.edtUsuario->setText(QStringLiteral("demo"));
        login.edtSenha->setText(QStringLiteral("DEMO123"));
        login.btnEntrarClick();
        // On failure the recorded dialog texts, joined by |, tell what the program said.
        ASSERT_TRUE(login.FLoginOk) << rec->texts().join('|').toStdString();
    }

    // load
    rec->clear();
    {
        // Opened on the heap and deleted by hand before the second window is made. Aberta() is
        // polled for up to 30 seconds because opening finishes after show().
        auto *cargas = new TfmCargas();
        cargas->show();
        ASSERT_TRUE(QTest::qWaitFor([cargas] { return cargas->Aberta(); }, 30000));
        ASSERT_TRUE(cargas->bConexao) << rec->texts().join('|').toStdString();
        // Queued before the click, so the confirmation question is answered Yes when it appears.
        rec->pushAnswer(MsgResult::Yes);
        cargas->btnSincronizar->click();
        EXPECT_EQ(rec->texts(), (QStringList{"Confirma a Sincronização?", "Sincronização Concluída"}));
        delete cargas;
    }
    {
        // opened again, the window describes what was loaded
        auto *cargas = new TfmCargas();
        cargas->show();
        ASSERT_TRUE(QTest::qWaitFor([cargas] { return cargas->Aberta(); }, 30000));
        EXPECT_EQ(cargas->edtCarga->text(), "1");
        EXPECT_EQ(cargas->edtDescricao->text(), QStringLiteral("COLEÇÃO DEMONSTRAÇÃO"));
        EXPECT_EQ(cargas->edtLiberacao->text(), "02/01/2024");
        EXPECT_EQ(cargas->edtValidade->text(), "31/12/2030");
        delete cargas;
    }
    // Expected row counts per table after the load. On a mismatch, the table name streamed into
    // the failure message identifies the table.
    const std::map<QString, int> linhas{{"PRODUTO", 300},  {"CLIENTE", 40},  {"CONTATO_CLI", 40},
                                        {"PA_ITEN", 3600}, {"TABPRE_PRODUTO", 1800}, {"CONDICAO", 5},
                                        {"TABPRECO", 2},   {"TABPRZ", 2},    {"COLECAO", 3}};
    for (const auto &[tabela, n] : linhas)
        EXPECT_EQ(numero(*dm, QStringLiteral("SELECT COUNT(*) FROM ") + tabela), n) << tabela.toStdString();
    // Configuration number 1 is the same value the order header sets in NrConfiguracao and checks
    // as PED_CONFIG.
    EXPECT_EQ(numero(*dm, "SELECT NRULTCONFIG FROM CONFIG"), 1);
    EXPECT_EQ(scalar(*dm->XRDtRepres, "SELECT DTDEENTREGA FROM CONFIG").toDate(), QDate(2024, 1, 1));
    EXPECT_EQ(scalar(*dm->XRDtRepres, "SELECT DTATEENTREGA FROM CONFIG").toDate(), QDate(2030, 12, 31));
    EXPECT_EQ(scalar(*dm->XRDtRepres, "SELECT DTVALIDADE FROM CONFIG").toDate(), QDate(2030, 12, 31));
    EXPECT_EQ(texto(*dm, "SELECT NMREPRESENTANTE FROM CONFIG"), QStringLiteral("REPRESENTANTE DEMONSTRAÇÃO"));
    EXPECT_EQ(texto(*dm, "SELECT EMP_NOME FROM EMPRESA"), QStringLiteral("EMPRESA DEMONSTRAÇÃO LTDA"));

    // an order of three lines, saved and closed
    const QString cliente = texto(*dm, "SELECT MIN(CLI_CODI) FROM CLIENTE WHERE CLI_IDSTATUS = 'S'");
    ASSERT_FALSE(cliente.isEmpty());
    PedidoControlador c(dm.get());
    // When the controller asks for items, they are copied into its own CDSItens.
    c.carregaItens = [&c](DataSet &q) { CopiaItensPedido(q, c.CDSItens); };
    GravacaoPedido gravacao(c, *dm);
    c.LimpaTela();
    c.CDSItens.emptyTable();
    // Emptied so that Confirmar fills in the order number, which the test then reads from
    // c.numero.
    c.numero.clear();
    c.cliente = cliente;
    c.FIdStatus = QStringLiteral("S");
    c.tabela = QStringLiteral("VAREJO");
    c.condicao = QStringLiteral("02");
    c.prazo = QStringLiteral("P30");
    c.emissao = QDate::currentDate();
    c.fatura = QDate::currentDate();
    c.entrega = QDate::currentDate().addDays(30);
    c.NrConfiguracao = 1;
    // Matches the DTVALIDADE loaded into CONFIG.
    c.DtValidade = QDateTime(QDate(2030, 12, 31), QTime(0, 0));
    c.precos.nTaxa = 1;
    TXRQuery celulas;
    celulas.SetDatabase(dm->XRDtRepres);
    // Ordered by code and colour, the same order the LIST query uses when the saved lines are read
    // back, so the two joined strings line up.
    celulas.SQL().SetText(QStringLiteral("SELECT FIRST 3 PAIT_CODI, PAIT_COR, PAIT_TAM FROM PA_ITEN "
                                         "WHERE PAIT_TAM = 'M' ORDER BY PAIT_CODI, PAIT_COR"));
    celulas.Open();
    QStringList linhasPedido;
    for (celulas.first(); !celulas.eof(); celulas.next()) {
        const QString produto = celulas.field(0)->asString();
        // No line is added without a positive price, so the check of PEDIT_PREC > 0 below covers
        // every line.
        const double preco = dm->BuscaPreco(produto, QStringLiteral("VAREJO"), QStringLiteral("M"), 2);
        ASSERT_GT(preco, 0) << produto.toStdString();
        DataSet &i = c.CDSItens;
        i.append();
        i.fieldByName(QStringLiteral("Codigo"))->setAsString(produto);
        i.fieldByName(QStringLiteral("Cor"))->setAsString(celulas.field(1)->asString());
        i.fieldByName(QStringLiteral("Tam"))->setAsString(QStringLiteral("M"));
        i.fieldByName(QStringLiteral("Qtde"))->setAsFloat(2);
        i.fieldByName(QStringLiteral("Preco"))->setAsFloat(preco);
        i.fieldByName(QStringLiteral("PrecoOrig"))->setAsFloat(preco);
        // Line value is quantity times price, e.g. 2 × 10.50 = 21.00.
        i.fieldByName(QStringLiteral("Valor"))->setAsFloat(2 * preco);
        i.fieldByName(QStringLiteral("Tipo"))->setAsString(QStringLiteral("N"));
        i.post();
        // Kept in the code/colour/size/quantity form the LIST query builds, with the quantity cast
        // to an integer there to give 2.
        linhasPedido << produto + '/' + celulas.field(1)->asString() + QStringLiteral("/M/2");
    }
    // Totals are worked out before saving, from the three rows just posted.
    c.GeraTotais();
    ASSERT_EQ(c.CDSItens.recordCount(), 3);
    rec->clear();
    ASSERT_TRUE(gravacao.Confirmar()) << rec->texts().join('|').toStdString();
    const QString pedido = c.numero;
    ASSERT_FALSE(pedido.isEmpty());
    // Closing asks for confirmation, and the queued Yes answers it.
    rec->pushAnswer(MsgResult::Yes); // closed orders can no longer be changed: go on
    ASSERT_TRUE(gravacao.FechaPedidoLista(pedido, cliente)) << rec->texts().join('|').toStdString();
    EXPECT_EQ(numero(*dm, QStringLiteral("SELECT COUNT(*) FROM PED_ITEN WHERE PEDIT_NUME = '%1'").arg(pedido)), 3);
    // the lines as entered, each priced (the price rules are the order's own)
    EXPECT_EQ(texto(*dm, QStringLiteral("SELECT LIST(PEDIT_CODI || '/' || PEDIT_COR || '/' || PEDIT_TAM || '/' || "
                                        "CAST(PEDIT_QTDE AS INTEGER), ';') FROM (SELECT * FROM PED_ITEN "
                                        "WHERE PEDIT_NUME = '%1' AND PEDIT_PREC > 0 ORDER BY PEDIT_CODI, PEDIT_COR)")
                             .arg(pedido)),
              linhasPedido.join(';'));
    EXPECT_EQ(texto(*dm, QStringLiteral("SELECT PED_IDFECHADO FROM PEDIDO WHERE PED_NUME = '%1'").arg(pedido)), "S");
    // A 32-character value, the length of an MD5 digest written in hex.
    EXPECT_EQ(numero(*dm, QStringLiteral("SELECT CHAR_LENGTH(PED_MD5) FROM PEDIDO WHERE PED_NUME = '%1'").arg(pedido)),
              32);
    EXPECT_EQ(numero(*dm, QStringLiteral("SELECT PED_CONFIG FROM PEDIDO WHERE PED_NUME = '%1'").arg(pedido)), 1);

    // the send window: the order ticked and sent
    rec->clear();
    {
        TfmEnvioPedidos envio;
        envio.show();
        // Lets the window finish loading its order list before the count is read.
        QCoreApplication::processEvents();
        ASSERT_EQ(envio.CDSPedidos()->recordCount(), 1) << rec->texts().join('|').toStdString();
        TXRDBGrid *grade = envio.DBGPadrao;
        // Clicks the centre of the first row's first cell, which ticks the order for sending.
        QTest::mouseClick(grade->viewport(), Qt::LeftButton, {},
                          grade->visualRect(grade->Model()->index(0, 0)).center());
        rec->pushAnswer(MsgResult::Yes);
        QTest::mouseClick(envio.btnSincronizar, Qt::LeftButton);
        EXPECT_TRUE(rec->texts().join('|').contains(QStringLiteral("Envio de Pedidos efetuado com Sucesso!")))
            << rec->texts().join('|').toStdString();
    }
    // Sending gives the order batch number 1.
    EXPECT_EQ(numero(*dm, QStringLiteral("SELECT PED_NRLOTE FROM PEDIDO WHERE PED_NUME = '%1'").arg(pedido)), 1);
    const json loja = exemplo.loja();
    ASSERT_EQ(loja.size(), 1u) << loja.dump();
    EXPECT_EQ(loja[0]["pedido"], pedido.toStdString());
    // The representative code entered on first run reaches the server with the order.
    EXPECT_EQ(loja[0]["codrep"], "001");

    // The module is released before the application is reset.
    dm.reset();
    ReiniciaAplicacao();
}
