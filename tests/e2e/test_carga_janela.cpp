// The load window against the fake back office, on both back-ends.
#include "FakeBackOffice.h"
#include "LinhaPresa.h"
#include "MedidorTravamento.h"
#include "PortaLivre.h"
#include "TestDb.h"

#include "components/BloqueioEntrada.h"
#include "components/XRDBGrid.h"
#include "components/untTelaSimples.h"
#include "data/XRTransaction.h"
#include "data/untDMRepres.h"
#include "platform/DialogService.h"
#include "platform/net/Base64.h"
#include "sync/untCargas.h"
#include "sync/untDMComunicacao.h"
#include "sync/untDMRemoto.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/principal/untPrincipal.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QCoreApplication>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using nlohmann::json;

namespace {

// Text of the message a load ends with when it succeeds; tests look for it as the last recorded
// dialog text or anywhere among the recorded texts.
const char *const kConcluida = "Sincronização Concluída";

// Local data every Ambiente starts from: CONFIG holds an older configuration (NRULTCONFIG 3,
// QTDEMAXITEM 77, delivery window 2020-01-01 to 2020-01-31, no phone or e-mail), and one customer,
// product, grade line, term and company exist. Tests lean on these values: a refused load must
// leave NRULTCONFIG at 3, a failed stock update leaves P1's quantity at 3, and an offer without a
// delivery window keeps the 2020 dates.
QString baseJanela()
{
    // Customer 00040 keeps its tax number without punctuation and the server code E40, so the
    // catalogue's E40 with a punctuated tax number must land on this row instead of adding one.
    return upgradedTemplate({
        "UPDATE CONFIG SET NRULTCONFIG = 3, NMREPRESENTANTE = 'Antigo', NRREFER = 4, IDDIGCOLECAO = 'X', "
        "QTDEMAXITEM = 77, DTDEENTREGA = '2020-01-01', DTATEENTREGA = '2020-01-31', NRFONE = NULL, DSEMAIL = NULL",
        "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_CNPJ, CLI_IDENVIADO, CLI_CODCLIEMP) "
        "VALUES ('00040', 'Loja Antiga', '12345678000190', 'S', 'E40')",
        "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P1', 'Velho')",
        "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_QTDE) VALUES ('P1', '01', 'M', 3)",
        "INSERT INTO TABPRZ (TABP_PRAZO, TABP_DESCRICAO) VALUES ('30', '30 dias')",
        "INSERT INTO EMPRESA (EMP_PAT, EMP_NOME) VALUES ('0001', 'Empresa Velha')",
    });
}

// The catalogue as the JSON API sends it.
json catalogoJson(int linhasGrade = 1)
{
    json grade = json::array();
    // Each row is product P9 with colour i / 1000 and size i % 1000, so every (colour, size) pair
    // differs: row 1234 gets colour "1" and size "234", and 20000 rows end at colour "19", size
    // "999". With 40 rows the colour is "0" throughout and sizes run 0 to 39.
    for (int i = 0; i < linhasGrade; ++i)
        grade.push_back({{"PAIT_CODI", "P9"}, {"PAIT_COR", std::to_string(i / 1000)}, {"PAIT_TAM", std::to_string(i % 1000)}, {"PAIT_QTDE", "5"}});
    // Every value travels as a string, numbers and dates included. E40 matches the local 00040 by
    // tax number, while E60 is new and, per the first test, receives local code 00041; its contact
    // names E60 and must end up pointing at 00041. The contact name holds an apostrophe so quoting
    // is exercised, and the image is base64 text that the first test reads back as raw bytes.
    return {
        {"PRODUTO", {{{"PROD_CODI", "P9"}, {"PROD_DESC", "Novo"}, {"PROD_PESO", "1.25"}}}},
        {"COLECAO", {{{"COL_COLECAO", "V25"}, {"COL_DESCRICAO", "Verão"}}}},
        {"CONDICAO", {{{"COND_CODCOND", "30"}, {"COND_DESCRICAO", "30 dias"}, {"COND_TAXA", "1.5"}}}},
        {"COTAS", {{{"COT_COLECAO", "V25"}, {"COT_PRODUTO", "P9"}, {"COT_QTDE", "10"}}}},
        {"TABPRECO", {{{"TABP_REGIAO", "SUL"}, {"TABP_DESCRICAO", "Sul"}}}},
        {"TABPRE_PRODUTO",
         {{{"PREC_PRODUTO", "P9"}, {"PREC_TABELA", "SUL"}, {"PREC_FAIXA", "1"}, {"PREC_QTDMAXIMA", "999"}, {"PREC_PRECO", "10.5"}}}},
        {"CLIENTE",
         {{{"CLI_CODI", "E40"}, {"CLI_CNPJ", "12.345.678/0001-90"}, {"CLI_NOME", "Loja Renovada"}},
          {{"CLI_CODI", "E60"}, {"CLI_CNPJ", "11.111.111/0001-11"}, {"CLI_NOME", "Cliente Novo"}}}},
        {"CONTATO_CLI", {{{"CONT_CCLI", "E60"}, {"CONT_ITEM", "1"}, {"CONT_NOME", "D'Ávila"}}}},
        {"PA_ITEN", grade},
        {"CONFIG_IMAGEM", {{{"cnfimg_config", "7"}, {"cnfimg_imagem", "AAEC/w=="}}}},
        {"TABPRZ", {{{"TABP_PRAZO", "60"}, {"TABP_DESCRICAO", "60 dias"}}}},
        {"PRODUTO_ORDEM", {{{"COD_CONFIG", "7"}, {"COD_PAITEM", "P9"}, {"COR", "01"}, {"TAM", "0"}, {"ORDEM", "1"}}}},
    };
}

json configuracaoJson(const char *codigo = "7")
{
    return {{"conf_codigo", codigo},          {"conf_descricao", "Verão 2025"},  {"conf_dtliberacao", "01-12-2024"},
            {"conf_dtvalidade", "31-01-2025"}, {"conf_vlrminimo", "150.5"},      {"conf_vlrminimoped", "80"},
            {"conf_idbloqpeddtsup", "S"},      {"conf_nrrefer", "12"},           {"conf_iddigpreco", "S"},
            {"conf_idcliemailobr", "S"},       {"conf_idrelestoque", "S"},       {"conf_idimgproduto", "S"},
            {"conf_observacao", "Obs"},        {"conf_dtdeentrega", "01-02-2025"}, {"conf_dtateentrega", "28-02-2025"},
            {"conf_iddigcolecao", "S"},        {"conf_qtdemaxitem", "500"}};
}

// A whole JSON scenario for the fake: versao is the server version as text (a non-number such as
// "nove" makes the conversion fail), and linhasGrade sizes the PA_ITEN list.
json cenarioJson(const char *versao = "9", int linhasGrade = 1)
{
    return {{"versao", versao},
            {"carga_dados", catalogoJson(linhasGrade)},
            {"configuracao", configuracaoJson()},
            {"carga", json::array({{{"CONF_DESCRICAO", "Inverno"}}})},
            {"empresa", {{"emp_pat", "0001"}, {"emp_nome", "Empresa Nova"}, {"emp_logo", "iVBORw0KGgo="}}}};
}

// A typed dataset as the DataSnap side receives it: each field is [name, type] or [name, type,
// size], and each row lists its values in field order.
json tabela(const char *campos, const char *linhas) { return {{"fields", json::parse(campos)}, {"rows", json::parse(linhas)}}; }

// The catalogue as the DataSnap server sends it: typed datasets, in load order.
json cenarioDataSnap(const char *versao)
{
    // Several values differ from the JSON scenario and are checked: no NRREFER or IDDIGPRECO
    // column, QTDEMAXITEM 300, IDBLOQPEDDTSUP "N", and customer E60 with an empty tax number and a
    // null registration date. The version cases expect, for version 4, NRREFER "0", IDDIGPRECO "N"
    // and IDDIGCOLECAO kept at the local "X" despite the "S" sent here. The logo blob is an object
    // with a "b64" member instead of plain text.
    return {
        {"versao", versao},
        {"ds_cfgdisponivel",
         tabela(R"([["CONF_CODIGO","Integer"],["CONF_DESCRICAO","String",30],["CONF_DTVALIDADE","Date"],
                   ["CONF_VLRMINIMO","Float"],["CONF_IDBLOQPEDDTSUP","String",1],["CONF_DTDEENTREGA","Date"],
                   ["CONF_DTATEENTREGA","Date"],["CONF_QTDEMAXITEM","Float"],["CONF_IDDIGCOLECAO","String",1]])",
                R"([[7,"Verão",  "2025-01-31", 150.5, "N", "2025-02-01", "2025-02-28", 300, "S"]])")},
        {"ds_carga",
         json::array({json::array({"PRODUTO", tabela(R"([["PROD_CODI","String",15],["PROD_DESC","String",100]])", R"([["P9","Novo"]])")}),
                      json::array({"COLECAO", tabela(R"([["COL_COLECAO","String",4]])", R"([["V25"]])")}),
                      json::array({"CONDICAO", tabela(R"([["COND_CODCOND","String",10],["COND_TAXA","Float"]])", R"([["30",1.5]])")}),
                      json::array({"COTAS", tabela(R"([["COT_COLECAO","String",4],["COT_QTDE","Float"]])", R"([["V25",10]])")}),
                      json::array({"TABPRECO", tabela(R"([["TABP_REGIAO","String",10]])", R"([["SUL"]])")}),
                      json::array({"TABPRE_PRODUTO", tabela(R"([["PREC_PRODUTO","String",15],["PREC_TABELA","String",10],["PREC_FAIXA","Integer"]])",
                                                            R"([["P9","SUL",1]])")}),
                      json::array({"CLIENTE", tabela(R"([["CLI_CODI","String",10],["CLI_CNPJ","String",18],["CLI_NOME","String",100],["CLI_DTCA","Date"]])",
                                                     R"([["E40","12.345.678/0001-90","Loja Renovada","2024-02-01"],["E60","","Cliente Novo",null]])")}),
                      json::array({"CONTATO_CLI", tabela(R"([["CONT_CCLI","String",10],["CONT_ITEM","Integer"],["CONT_NOME","String",80]])",
                                                         R"([["E60",1,"D'Ávila"]])")})})},
        {"ds_empresa", tabela(R"([["EMP_PAT","String",4],["EMP_NOME","String",80],["EMP_LOGO","Blob"]])",
                              R"([["0001","Empresa DS",{"b64":"AAEC"}]])")},
    };
}

// One row per line, the columns joined: a whole table's state as text.
QString estado(TXRDatabase &db, const QString &tabela)
{
    // Reads the table through a TXRQuery bound to the given database, every column of every row.
    TXRQuery q;
    q.SetDatabase(&db);
    q.SQL().SetText("SELECT * FROM " + tabela);
    q.Open();
    QStringList linhas;
    for (q.first(); !q.eof(); q.next()) {
        QStringList l;
        for (int i = 0; i < q.fieldCount(); ++i)
            l << (q.field(i)->isNull() ? QStringLiteral("<null>") : q.field(i)->asString());
        linhas << l.join('|');
    }
    // Sorted so the text depends only on the set of rows, not on the order the engine returns
    // them; two states compare equal when every row matches.
    linhas.sort();
    return tabela + ":\n" + linhas.join('\n');
}

// The tables whose text is compared before and after a load. PEDIDO is not among them, so the
// orders tests insert to steer the refusal checks do not alter the compared state.
const QStringList kTabelasMestre = {"PRODUTO", "COLECAO", "CONDICAO", "COTAS", "TABPRECO", "TABPRE_PRODUTO", "CLIENTE",
                                    "CONTATO_CLI", "PA_ITEN", "CONFIG_IMAGEM", "TABPRZ", "PRODUTO_ORDEM", "EMPRESA",
                                    "CONFIG"};

// The local database, both clients and the fake, for one back-end.
class Ambiente {
public:
    // The fake is built from the scenario in the initializer list; inst and rec are declared
    // before it and so are built first.
    Ambiente(bool rest, const json &cenario)
        : fake(cenario)
    {
        // The local database gets baseJanela's rows before any client points at it.
        installTemplate(inst, baseJanela());
        // Both back-end clients aim at the fake's port; tests that want a failed connection later
        // overwrite NrPorta with a closed port.
        dmc.DsHost = cm.DsHost = QStringLiteral("127.0.0.1");
        dmc.NrPorta = cm.NrPorta = fake.porta;
        dmc.TimeoutMs = 10000;
        TDMRepresGanchos g;
        // The hook picks the back-end: true for the JSON API, false for DataSnap, fixed for the
        // lifetime of this data module.
        g.RetornaConexaoRest = [rest] { return rest; };
        dm = std::make_unique<TDMRepres>(g);
        // Messages recorded while building the environment are dropped, so tests see only those
        // the window gives.
        rec->clear();
    }
    ~Ambiente()
    {
        // The window goes first, while dm still exists; if the window already deleted itself the
        // QPointer is null and the delete does nothing.
        delete janela.data();
        dm.reset();
    }

    // Shown, and by default waited for until its opening requests have ended.
    TfmCargas *abre(const QString &versao = QStringLiteral("1.0.20.33"), bool esperaAbertura = true)
    {
        // Waits up to 30 s until the window reports its opening done or is gone (closed and
        // deleted, the pointer turns null), then runs pending events once. The returned pointer
        // may be null; callers pass esperaAbertura false to act while the opening requests still
        // run.
        janela = new TfmCargas();
        janela->SetVersaoPrograma(versao);
        janela->show();
        if (esperaAbertura) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !janela || janela->Aberta(); }, 30000));
            QCoreApplication::processEvents();
        }
        return janela.data();
    }
    // "&Sincronizar" answered Yes.
    void sincroniza()
    {
        // Queues Yes before the click, because the click first asks "Confirma a Sincronização?"
        // and the tests check the load's results as soon as the click returns.
        rec->pushAnswer(MsgResult::Yes);
        janela->btnSincronizar->click();
    }
    QString estadoMestre()
    {
        // Reads through a connection from inst.connect(), not through the data module's database.
        auto db = inst.connect();
        QStringList partes;
        for (const QString &t : kTabelasMestre)
            partes << estado(*db, t);
        return partes.join('\n');
    }
    QVariant valor(const QString &sql)
    {
        auto db = inst.connect();
        return scalar(*db, sql);
    }
    void sql(const QString &texto)
    {
        // Runs on the data module's database and commits at once, so reads made afterwards see the
        // change.
        execSql(*dm->XRDtRepres, texto);
        dm->XRTransaction->Commit();
    }

    ScratchInstall inst;
    ScopedDialogRecorder rec;
    FakeBackOffice fake;
    TDMComunicacao dmc;
    TClientModule1 cm;
    std::unique_ptr<TDMRepres> dm;
    // Becomes null when the window is deleted, which tests use to tell a closed-and-gone window
    // from a merely hidden one.
    QPointer<TfmCargas> janela;
};

} // namespace

TEST(CargaJanela, JsonLoadWritesTablesConfigAndCompany)
{
    Ambiente a(true, cenarioJson("9"));
    // "S" makes the reload-customers box start checked; the end of the test unchecks it and
    // expects "N" back after closing.
    a.dm->sIdCargaCliente = "S";
    TfmCargas *w = a.abre("1.0.20.33");
    // On failure the recorded dialog texts are printed to show why the opening failed.
    ASSERT_TRUE(w->bConexao) << a.rec->texts().join('|').toStdString();
    EXPECT_EQ(w->windowTitle().left(21), "Verificação de Cargas");
    EXPECT_TRUE(w->chkRecarregarClientes->isChecked());
    EXPECT_EQ(w->CDSCfgDisponivel->recordCount(), 1);
    // The server version comes from the scenario's "versao" text, here "9".
    EXPECT_EQ(w->iVersaoServ, 9);
    // With server version 9 and this program version the opening posts the program version once;
    // the version cases below show combinations where it does not.
    ASSERT_EQ(a.fake.de("PostVersaoRepresen").size(), 1u);

    a.sincroniza();
    EXPECT_EQ(a.rec->texts().last(), kConcluida) << a.rec->texts().join('|').toStdString();
    // Exactly two messages: the confirmation question and kConcluida, so no warning came in
    // between.
    EXPECT_EQ(a.rec->texts().size(), 2) << a.rec->texts().join('|').toStdString(); // the question and the end

    // CONFIG, column by column
    const struct {
        const char *coluna;
        QVariant esperado;
    } config[] = {
        {"NRULTCONFIG", 7},
        {"DTULTSINCRONIZACAO", QDate(2024, 12, 31)},
        {"HRULTSINCRONIZACAO", QTime(10, 20, 30)},
        {"VLMINIMO", 150.5},
        {"VLMINIMOPED", 80.0},
        {"DTVALIDADE", QDate(2025, 1, 31)},
        {"NRREFER", 12},
        {"NMREPRESENTANTE", "REPRESENTANTE TESTE"},
        {"IDDIGPRECO", "S"},
        {"IDCLIEMAILOBR", "S"},
        {"IDRELESTOQUE", "S"},
        {"IDIMGPRODUTO", "S"},
        {"IDBLOQPEDDTSUP", "S"},
        {"DTDEENTREGA", QDate(2025, 2, 1)},
        {"DTATEENTREGA", QDate(2025, 2, 28)},
        {"IDDIGCOLECAO", "S"},
        {"QTDEMAXITEM", 500.0},
        {"DSEMAIL", "rep@exemplo.com"},
        {"NRFONE", "1199990000"},
    };
    for (const auto &c : config) {
        SCOPED_TRACE(c.coluna);
        const QVariant v = a.valor(QStringLiteral("SELECT %1 FROM CONFIG").arg(c.coluna));
        // Each column is compared by the expected value's type, since the value read back need not
        // carry the same QVariant type: dates and times by value, doubles with EXPECT_DOUBLE_EQ,
        // anything else as text.
        if (c.esperado.typeId() == QMetaType::QDate)
            EXPECT_EQ(v.toDate(), c.esperado.toDate());
        else if (c.esperado.typeId() == QMetaType::QTime)
            EXPECT_EQ(v.toTime(), c.esperado.toTime());
        else if (c.esperado.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(v.toDouble(), c.esperado.toDouble());
        else
            EXPECT_EQ(v.toString(), c.esperado.toString());
    }

    // LIST gives "P9" only if the old product P1 is gone, so the product table is replaced, not
    // merged.
    EXPECT_EQ(a.valor("SELECT LIST(PROD_CODI) FROM PRODUTO").toString(), "P9");
    // E40 is found by tax number: the local code stays 00040 and only the name is replaced.
    EXPECT_EQ(a.valor("SELECT CLI_NOME FROM CLIENTE WHERE CLI_CODI = '00040'").toString(), "Loja Renovada");
    // E60 is new and takes 00041, the code after 00040, keeping E60 as its server code.
    EXPECT_EQ(a.valor("SELECT CLI_CODCLIEMP FROM CLIENTE WHERE CLI_CODI = '00041'").toString(), "E60");
    // The contact arrives naming E60; stored, it names the local code 00041.
    EXPECT_EQ(a.valor("SELECT CONT_CCLI FROM CONTATO_CLI WHERE CONT_NOME = 'D''Ávila'").toString(), "00041");
    // TABPRZ is replaced too: only the received 60 remains, the old 30 is gone.
    EXPECT_EQ(a.valor("SELECT LIST(TABP_PRAZO) FROM TABPRZ").toString(), "60");
    EXPECT_EQ(a.valor("SELECT EMP_NOME FROM EMPRESA").toString(), "Empresa Nova");
    EXPECT_EQ(a.valor("SELECT EMP_LOGO FROM EMPRESA").toByteArray(), base64Decode("iVBORw0KGgo="));
    EXPECT_EQ(a.valor("SELECT CNFIMG_IMAGEM FROM CONFIG_IMAGEM").toByteArray(), QByteArray("\x00\x01\x02\xff", 4));

    // the new customer's code went back to the server; the reload box was sent
    const json codigos = json::parse(a.fake.ultima("UpdateRetornaCodCliRep")["body"].get<std::string>());
    EXPECT_EQ(codigos, json::parse(R"([{"CodCliEmp":"E60","CodCli":"00041"}])"));
    // The box's state travels as the first query pair of CarregaDados.
    EXPECT_EQ(a.fake.ultima("CarregaDados")["query"][0], json::array({"recarga_cliente", "TRUE"}));
    EXPECT_EQ(a.fake.de("AtualizaEmailFone").size(), 1u);
    EXPECT_EQ(a.fake.de("UpdateAtualizaConfigRepres").size(), 1u);
    // The loaded configuration's code is shown in the edit box after the load.
    EXPECT_EQ(w->edtCarga->text(), "7");

    // the box is remembered when the window closes
    w->chkRecarregarClientes->setChecked(false);
    w->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(a.dm->sIdCargaCliente, "N");
}

TEST(CargaJanela, ServerVersionsGateTheConfigColumns)
{
    // Each case: back-end, scenario and program version; an optional phone stored beforehand; the
    // CONFIG values expected after the load; and how many version and phone requests the fake
    // should count.
    const struct {
        const char *caso;
        bool rest;
        json cenario;
        const char *versaoPrograma;
        const char *fone; // stored before the load
        const char *colecao, *maxItem, *deEntrega, *nrRefer, *digPreco;
        size_t pedidosVersao, pedidosFone;
    } casos[] = {
        {"DataSnap v4, program 2.0.3.1", false, cenarioDataSnap("4"), "2.0.3.1", "5555", "X", "300", "2025-02-01", "0",
         "N", 1, 0},
        {"JSON v1, program 1.0.2.32", true, cenarioJson("1"), "1.0.2.32", nullptr, "S", "77", "2020-01-01", "12", "S", 0,
         1},
        {"JSON v3", true, cenarioJson("3"), "1.0.20.33", nullptr, "S", "77", "2025-02-01", "12", "S", 1, 1},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        Ambiente a(c.rest, c.cenario);
        // Only the DataSnap case stores a phone; the others leave NRFONE null as baseJanela sets
        // it.
        if (c.fone)
            a.sql(QStringLiteral("UPDATE CONFIG SET NRFONE = '%1'").arg(c.fone));
        TfmCargas *w = a.abre(c.versaoPrograma);
        ASSERT_TRUE(w->bConexao) << a.rec->texts().join('|').toStdString();
        a.sincroniza();
        EXPECT_EQ(a.rec->texts().last(), kConcluida) << a.rec->texts().join('|').toStdString();
        EXPECT_EQ(a.valor("SELECT NRULTCONFIG FROM CONFIG").toInt(), 7);
        EXPECT_EQ(a.valor("SELECT IDDIGCOLECAO FROM CONFIG").toString(), c.colecao);
        // Cast to INTEGER so 300.0 and 77.0 compare as "300" and "77".
        EXPECT_EQ(a.valor("SELECT CAST(QTDEMAXITEM AS INTEGER) FROM CONFIG").toString(), c.maxItem);
        EXPECT_EQ(a.valor("SELECT DTDEENTREGA FROM CONFIG").toDate(), QDate::fromString(c.deEntrega, Qt::ISODate));
        EXPECT_EQ(a.valor("SELECT NRREFER FROM CONFIG").toString(), c.nrRefer);
        EXPECT_EQ(a.valor("SELECT IDDIGPRECO FROM CONFIG").toString(), c.digPreco);
        EXPECT_EQ(a.valor("SELECT CLI_NOME FROM CLIENTE WHERE CLI_CODI = '00040'").toString(), "Loja Renovada");
        EXPECT_EQ(a.valor("SELECT CONT_CCLI FROM CONTATO_CLI WHERE CONT_NOME = 'D''Ávila'").toString(), "00041");
        // The two back-ends name their requests differently, so the counted name depends on the
        // case.
        const size_t versao = c.rest ? a.fake.de("PostVersaoRepresen").size()
                                     : a.fake.de("TServerMethods1.GetVersaoRepresen").size();
        EXPECT_EQ(versao, c.pedidosVersao);
        const size_t fone = c.rest ? a.fake.de("AtualizaEmailFone").size()
                                   : a.fake.de("TServerMethods1.AtualizaEmailFone").size();
        EXPECT_EQ(fone, c.pedidosFone);
    }
}

TEST(CargaJanela, ASecondLoadInTheSameWindowWritesEachTableOnce)
{
    // Both back-ends, each with its own Ambiente and so its own database built from baseJanela.
    for (const bool rest : {true, false}) {
        SCOPED_TRACE(rest ? "JSON" : "DataSnap");
        Ambiente a(rest, rest ? cenarioJson("9") : cenarioDataSnap("4"));
        TfmCargas *w = a.abre();
        ASSERT_TRUE(w->bConexao);
        a.sincroniza();
        // State and customer count after the first load, taken before the second one in the same
        // window.
        const QString depoisDaPrimeira = a.estadoMestre();
        const int clientes = a.valor("SELECT COUNT(*) FROM CLIENTE").toInt();
        a.sincroniza();
        // Both loads must have ended with kConcluida.
        EXPECT_EQ(a.rec->texts().filter(kConcluida).size(), 2) << a.rec->texts().join('|').toStdString();
        if (rest) {
            // For JSON the whole compared state after the second load matches the first, row for
            // row.
            EXPECT_EQ(a.estadoMestre().toStdString(), depoisDaPrimeira.toStdString());
            continue;
        }
        // a customer without a tax number is found again by the server's code; nothing doubles
        EXPECT_EQ(a.valor("SELECT COUNT(*) FROM COTAS").toInt(), 1);
        EXPECT_EQ(a.valor("SELECT COUNT(*) FROM PRODUTO").toInt(), 1);
        EXPECT_EQ(clientes, 2);
        EXPECT_EQ(a.valor("SELECT COUNT(*) FROM CLIENTE").toInt(), clientes);
        EXPECT_EQ(a.valor("SELECT COUNT(*) FROM CONTATO_CLI").toInt(), 1);
    }
}

TEST(CargaJanela, AFailedLoadLeavesEverythingAsBefore)
{
    // The three closing messages a failed load can end with, one per step that failed.
    const char *const kGravacao = "Erro na Gravação das Informações da Carga";
    const char *const kRetorno = "Erro no Retorno dos Códigos dos Cliente no Representante";
    const char *const kFinal = "Erro na Gravação Final da Carga";
    // Each case: reply overrides for the fake, DDL run locally before the window opens, the
    // expected last message, and whether the received data stays after the failure.
    const struct {
        const char *caso;
        json respostas;
        QStringList preparo; // local DDL
        const char *mensagem;
        bool novosDadosFicam;
    } casos[] = {
        {"tables not received", {{"CarregaDados", {{"status", 500}}}}, {}, "Erro na Leitura das Informações do Servidor para Carga", false},
        {"ninth table refused by a trigger", json::object(),
         {"CREATE EXCEPTION E_CARGA_TESTE 'grade recusada'",
          "CREATE TRIGGER T_CARGA_TESTE FOR PA_ITEN BEFORE INSERT AS BEGIN EXCEPTION E_CARGA_TESTE; END"},
         kGravacao, false},
        {"codes refused", {{"UpdateRetornaCodCliRep", {{"body", json::array({{{"resultado", "FALSE"}}})}}}}, {}, kRetorno, false},
        {"company refused", {{"DadosEmpresa", {{"status", 500}}}}, {}, kRetorno, false},
        {"CONFIG not written", json::object(),
         {"CREATE EXCEPTION E_CONFIG_TESTE 'config recusada'",
          "CREATE TRIGGER T_CONFIG_TESTE FOR CONFIG BEFORE UPDATE AS BEGIN "
          "IF (NEW.NRULTCONFIG > 0) THEN EXCEPTION E_CONFIG_TESTE; END"},
         kFinal, false},
        {"configuration not confirmed", {{"UpdateAtualizaConfigRepres", {{"body", json::array({{{"resultado", "FALSE"}}})}}}}, {},
         kFinal, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        json cenario = cenarioJson("9");
        // The overrides go into the scenario before Ambiente builds the fake from it.
        cenario["answers"] = c.respostas;
        Ambiente a(true, cenario);
        // an unsent order: a retry of the same configuration must stay possible
        a.sql("INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_NRLOTE) VALUES ('00001', '00040', NULL)");
        // The same configuration code the server offers, 7; together with the order whose
        // PED_NRLOTE is null, the retry at the end must reach the confirmation question.
        a.sql("UPDATE CONFIG SET NRULTCONFIG = 7");
        // The DDL runs after NRULTCONFIG is set to 7, so the CONFIG trigger does not refuse that
        // setup update.
        for (const QString &ddl : c.preparo)
            a.sql(ddl);
        // Taken after the setup, so only the load's own effects would show.
        const QString antes = a.estadoMestre();
        TfmCargas *w = a.abre();
        ASSERT_TRUE(w->bConexao);
        a.sincroniza();
        ASSERT_FALSE(a.rec->texts().isEmpty());
        EXPECT_EQ(a.rec->texts().last(), c.mensagem) << a.rec->texts().join('|').toStdString();
        // The last message box carries the window's title.
        EXPECT_EQ(a.rec->entries().back().title, w->windowTitle());
        if (c.novosDadosFicam) {
            EXPECT_EQ(a.valor("SELECT LIST(PROD_CODI) FROM PRODUTO").toString(), "P9");
            // NRULTCONFIG reads 7 here, the offered code, which the setup had also set.
            EXPECT_EQ(a.valor("SELECT NRULTCONFIG FROM CONFIG").toInt(), 7);
            continue;
        }
        // Everything compared is as before the load.
        EXPECT_EQ(a.estadoMestre().toStdString(), antes.toStdString());
        // the same configuration again is allowed with the unsent order
        a.rec->clear();
        // Answering No stops right after the question, so this checks only that a retry is
        // allowed, without running a second load.
        a.rec->pushAnswer(MsgResult::No);
        w->btnSincronizar->click();
        ASSERT_EQ(a.rec->texts().size(), 1);
        EXPECT_EQ(a.rec->texts()[0], "Confirma a Sincronização?");
    }
}

TEST(CargaJanela, RefusalsBeforeAnythingIsWritten)
{
    Ambiente a(true, cenarioJson("9"));
    TfmCargas *w = a.abre();
    ASSERT_TRUE(w->bConexao);
    // Nothing compared may change anywhere in this test; it is checked once the refusals are done.
    const QString antes = a.estadoMestre();

    // the order window is open
    InstalaConsultasJanelas();
    {
        TfmTelaSimples pedido;
        // The object name fmPedido is what marks this plain window as the order window for the
        // load's check.
        pedido.setObjectName("fmPedido");
        pedido.show();
        a.rec->clear();
        // Both buttons refuse with the same information message while it is open, giving two equal
        // texts.
        w->btnSincronizar->click();
        w->BtnEstoque->click();
        EXPECT_EQ(a.rec->texts(), QStringList(2, "Favor fechar o cadastro de pedido para fazer a sincronização."));
        EXPECT_EQ(a.rec->entries()[0].title, w->windowTitle());
        EXPECT_EQ(a.rec->entries()[0].icon, MsgIcon::Information);
    }

    // another configuration with one unsent, still open order
    a.sql("INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_IDFECHADO, PED_NRLOTE) VALUES ('00001', '00040', 'N', 0)");
    a.rec->clear();
    w->btnSincronizar->click();
    EXPECT_EQ(a.rec->texts(), QStringList{"Existem pedidos não enviados. Impossível continuar."});
    // no answer given to the question: nothing happens
    a.sql("UPDATE PEDIDO SET PED_NRLOTE = 5");
    a.rec->clear();
    w->btnSincronizar->click();
    EXPECT_EQ(a.rec->texts(), QStringList{"Confirma a Sincronização?"});
    EXPECT_EQ(a.rec->entries()[0].defaultButton, 2);
    // The lot number is set back to null before comparing.
    a.sql("UPDATE PEDIDO SET PED_NRLOTE = NULL");
    EXPECT_EQ(a.estadoMestre(), antes);
    // No table was requested from the server by any of these refusals.
    EXPECT_EQ(a.fake.de("CarregaDados").size(), 0u);

    // stock update without a loaded configuration
    a.sql("UPDATE CONFIG SET NRULTCONFIG = NULL");
    // Deleting it nulls a.janela, and abre stores the new window.
    delete w;
    a.rec->clear();
    w = a.abre();
    w->BtnEstoque->click();
    EXPECT_EQ(a.rec->texts(), QStringList{"Carga de dados inválida."});
}

TEST(CargaJanela, OpeningWithoutOfferOrWithABadVersion)
{
    {
        json cenario = cenarioJson("9");
        // An empty configuration object means nothing is offered.
        cenario["configuracao"] = json::object();
        Ambiente a(true, cenario);
        TfmCargas *w = a.abre();
        EXPECT_EQ(a.rec->texts(), QStringList{"Sem sincronizações disponíveis."});
        EXPECT_FALSE(w->btnSincronizar->isEnabled());
    }
    {
        // A version that is not a number: the window closes itself when shown, reporting the
        // conversion error, and writes nothing.
        Ambiente a(true, cenarioJson("nove"));
        const QString antes = a.estadoMestre();
        a.abre();
        QCoreApplication::processEvents();
        EXPECT_TRUE(a.janela.isNull() || !a.janela->isVisible()) << "closes itself when shown";
        EXPECT_EQ(a.rec->texts(), QStringList{"'nove' is not a valid integer value"});
        EXPECT_EQ(a.estadoMestre(), antes);
    }
    {
        // a version that stops being a number between opening and loading
        json cenario = cenarioJson("nove");
        // Only the first GetVersaoServ answers "9", so the opening succeeds; later calls fall back
        // to the scenario's "nove", which the load reads again after the question.
        cenario["answers"] = {{"GetVersaoServ", {{"body", json::array({{{"resultado", "9"}}})}, {"times", 1}}}};
        Ambiente a(true, cenario);
        const QString antes = a.estadoMestre();
        TfmCargas *w = a.abre();
        ASSERT_TRUE(w->bConexao);
        a.sincroniza();
        EXPECT_EQ(a.rec->texts(), (QStringList{"Confirma a Sincronização?", "'nove' is not a valid integer value"}));
        // The load stopped before asking for any table.
        EXPECT_EQ(a.fake.de("CarregaDados").size(), 0u);
        EXPECT_EQ(a.estadoMestre(), antes);
    }
    {
        json cenario = cenarioJson("9");
        // The fake's login answer; the expected text is whatever TDMRepres::MensErroLogin gives
        // for the same value, over the DataSnap back-end.
        cenario["login"] = 3;
        Ambiente a(false, cenario);
        a.abre();
        EXPECT_EQ(a.rec->texts(), QStringList{TDMRepres::MensErroLogin(3)});
    }
}

TEST(CargaJanela, TheEventLoopRunsDuringALoad)
{
    // enough rows that writing them outlasts several progress intervals
    Ambiente a(true, cenarioJson("9", 20000));
    TfmCargas *w = a.abre();
    ASSERT_TRUE(w->bConexao);
    int durante = 0;
    // A 5 ms timer started before the load counts ticks that arrive while Carregando() is true,
    // which can only happen if the event loop runs inside the click.
    QTimer relogio;
    relogio.setInterval(5);
    QObject::connect(&relogio, &QTimer::timeout, w, [&durante, w] {
        if (w->Carregando())
            ++durante;
    });
    relogio.start();
    std::vector<int> valores;
    // Records bar values strictly between 0 and the maximum, so only movement inside a table
    // counts, not its start or end.
    QObject::connect(w->ProgressBar1, &QProgressBar::valueChanged, w, [&valores, w](int v) {
        if (w->Carregando() && v > 0 && v < w->ProgressBar1->maximum())
            valores.push_back(v);
    });
    // closing asked for during the load waits for its end
    bool abertaAposFechar = false;
    // singleShot(0) runs once the event loop turns; it starts a 1 ms timer that waits for the
    // load, stops itself and asks to close, then notes whether the window is still visible right
    // after close() returns.
    QTimer::singleShot(0, w, [w, &abertaAposFechar] {
        QTimer *t = new QTimer(w);
        QObject::connect(t, &QTimer::timeout, w, [w, t, &abertaAposFechar] {
            if (!w->Carregando())
                return;
            t->stop();
            w->close();
            abertaAposFechar = w->isVisible();
        });
        t->start(1);
    });
    a.sincroniza();
    EXPECT_EQ(a.rec->texts().last(), kConcluida) << a.rec->texts().join('|').toStdString();
    // All 20000 grade rows were written despite the close request.
    EXPECT_EQ(a.valor("SELECT COUNT(*) FROM PA_ITEN").toInt(), 20000);
    EXPECT_GT(durante, 0) << "a timer started before the load fires during it";
    EXPECT_FALSE(valores.empty()) << "the bar moves between the ends of a table";
    EXPECT_TRUE(abertaAposFechar);
    QCoreApplication::processEvents();
    // The requested close happens once the load has ended.
    EXPECT_TRUE(a.janela.isNull() || !a.janela->isVisible()) << "closed once the load ended";
}

TEST(CargaJanela, ServerDateWithoutAnswerTakesTheLocalClock)
{
    json cenario = cenarioJson("9");
    // An empty body for the server date request.
    cenario["answers"] = {{"UpdateDataServidor", {{"body", json::array()}}}};
    Ambiente a(true, cenario);
    TfmCargas *w = a.abre();
    ASSERT_TRUE(w->bConexao);
    // Today's date read before the load; the stored sync date must equal it.
    const QDate hoje = QDate::currentDate();
    a.sincroniza();
    EXPECT_EQ(a.rec->texts().last(), kConcluida) << a.rec->texts().join('|').toStdString();
    EXPECT_EQ(a.valor("SELECT DTULTSINCRONIZACAO FROM CONFIG").toDate(), hoje);
    // The time comes from the local clock too, so only its presence is checked.
    EXPECT_FALSE(a.valor("SELECT HRULTSINCRONIZACAO FROM CONFIG").isNull());
    QByteArray log;
    // Every file in Logs is joined to search for the logged warning.
    for (const QString &f : QDir(a.inst.path("Logs")).entryList(QDir::Files))
        log += a.inst.readFile("Logs/" + f);
    EXPECT_TRUE(log.contains("Data do servidor sem resposta")) << log.toStdString();
}

TEST(CargaJanela, TheSideBarOpensItByClassName)
{
    Ambiente a(true, cenarioJson("9"));
    // The class name resolves to CriaJanelaCargas, so the side bar can build the window by name.
    RegisterClass(QStringLiteral("TfmCargas"), CriaJanelaCargas);
    TGanchosPrincipal g;
    // A login hook that accepts at once, so the main window opens without a real login.
    g.Login = [](QWidget *) { return true; };
    auto principal = std::make_unique<TfmPrincipal>(g);
    principal->show();
    QTest::mouseClick(principal->pnlCarga, Qt::LeftButton);
    QCoreApplication::processEvents();
    auto *w = qobject_cast<TfmCargas *>(BuscaForm(QStringLiteral("TfmCargas")));
    ASSERT_NE(w, nullptr);
    // Handed to Ambiente so its destructor deletes the window if the test stops early.
    a.janela = w;
    // Opened inside an MDI area: its parent is a QMdiSubWindow, shown maximised.
    auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_EQ(w->CDSCfgDisponivel->recordCount(), 1);
    // BtFechar removes it, so the lookup by class name finds nothing afterwards.
    w->BtFechar->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(BuscaForm(QStringLiteral("TfmCargas")), nullptr);
    // Unregistered so later tests start without this factory.
    UnRegisterClass(QStringLiteral("TfmCargas"));
}

TEST(CargaJanela, StockOnlyReportsSuccessWhenWritten)
{
    // One pass with the stock received, one with the stock request answered by status 500.
    for (const bool falha : {false, true}) {
        SCOPED_TRACE(falha ? "server error" : "stock received");
        json cenario = cenarioJson("9");
        // One stock line for the local grade row P1/01/M, raising its quantity from 3 to 8.
        cenario["estoque"] = json::array({{{"CODIGO", "P1"}, {"COR", "01"}, {"TAM", "M"}, {"QTDE", "8"}}});
        if (falha)
            cenario["answers"] = {{"ProdutoEstoqueZID", {{"status", 500}}}};
        Ambiente a(false, cenario); // "Estoque" always uses the JSON API
        TfmCargas *w = a.abre();
        ASSERT_TRUE(w->bConexao);
        a.rec->clear();
        a.rec->pushAnswer(MsgResult::Yes);
        w->BtnEstoque->click();
        ASSERT_FALSE(a.rec->texts().isEmpty());
        // kConcluida appears only if the stock was written.
        EXPECT_EQ(a.rec->texts().contains(kConcluida), !falha) << a.rec->texts().join('|').toStdString();
        // 8 after a success; after a failure the local 3 stays.
        EXPECT_EQ(a.valor("SELECT PAIT_QTDE FROM PA_ITEN WHERE PAIT_CODI = 'P1'").toInt(), falha ? 3 : 8);
    }
}

TEST(CargaJanela, AStockRowThatWaitsInTheEngineLeavesTheWindowFree)
{
    json cenario = cenarioJson("9");
    cenario["estoque"] = json::array({{{"CODIGO", "P1"}, {"COR", "01"}, {"TAM", "M"}, {"QTDE", "8"}}});
    Ambiente a(false, cenario);
    TfmCargas *w = a.abre();
    ASSERT_TRUE(w->bConexao);
    // another connection holds the row the update writes: the UPDATE waits
    // inside the engine until a timer of the window's thread lets it go
    LinhaPresa presa(*a.dm->XRDtRepres, "UPDATE PA_ITEN SET PAIT_QTDE = 99 WHERE PAIT_CODI = 'P1'");
    // agendada records that the release was scheduled, pelaJanela that the window's timer carried
    // it out.
    bool pelaJanela = false, agendada = false;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        // the bar leaves its busy state once the stock has arrived and the
        // writing begins
        if (agendada || !w->Carregando() || w->ProgressBar1->maximum() == 0)
            return;
        agendada = true;
        // 200 ms later a single-shot timer parented to vigia releases the held row and keeps
        // solta()'s result.
        QTimer::singleShot(200, &vigia, [&] { pelaJanela = presa.solta(); });
    });
    vigia.start(5);
    a.rec->clear();
    a.rec->pushAnswer(MsgResult::Yes);
    // The click returns only after the stock update ends, so a release made by the timer proves
    // the event loop ran while the UPDATE waited.
    w->BtnEstoque->click();
    vigia.stop();
    EXPECT_TRUE(agendada);
    EXPECT_TRUE(pelaJanela) << "the window's timer ran while the row waited";
    EXPECT_TRUE(a.rec->texts().contains(kConcluida)) << a.rec->texts().join('|').toStdString();
    // The stored quantity is the stock's 8 once the waiting UPDATE went through.
    EXPECT_EQ(a.valor("SELECT PAIT_QTDE FROM PA_ITEN WHERE PAIT_CODI = 'P1'").toInt(), 8);
}

// Both loads leave the grade's indexes planned on its rows as they are
// now: the most selective index of n distinct lines says 1/n.
TEST(CargaJanela, LoadsLeaveTrueIndexStatistics)
{
    // Firebird keeps each index's selectivity in RDB$STATISTICS; the minimum over PA_ITEN picks
    // its most selective index.
    const QString menor =
        QStringLiteral("SELECT MIN(RDB$STATISTICS) FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'PA_ITEN'");
    {
        SCOPED_TRACE("catalogue");
        // 40 grade rows, all colour "0" with sizes 0 to 39, so 40 distinct lines.
        Ambiente a(true, cenarioJson("9", 40));
        TfmCargas *w = a.abre();
        ASSERT_TRUE(w->bConexao);
        // Before the load PA_ITEN holds only baseJanela's P1 line: 1/1.
        ASSERT_DOUBLE_EQ(a.valor(menor).toDouble(), 1.0); // the one line it held
        a.sincroniza();
        ASSERT_EQ(a.valor("SELECT COUNT(*) FROM PA_ITEN").toInt(), 40);
        // counted while the old line was still there: 1/41
        EXPECT_NEAR(a.valor(menor).toDouble(), 1.0 / 40, 0.002);
    }
    {
        SCOPED_TRACE("stock");
        json cenario = cenarioJson("9");
        cenario["estoque"] = json::array({{{"CODIGO", "P1"}, {"COR", "01"}, {"TAM", "M"}, {"QTDE", "8"}}});
        Ambiente a(false, cenario);
        TfmCargas *w = a.abre();
        ASSERT_TRUE(w->bConexao);
        // Nine more lines S1 to S9 from ROW_NUMBER over RDB$TYPES, used only as a source of rows,
        // making ten with P1.
        a.sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_QTDE) "
              "SELECT FIRST 9 'S' || ROW_NUMBER() OVER (), '01', 'M', 0 FROM RDB$TYPES");
        // Inserting rows leaves the statistics at 1 until the stock update recomputes them.
        ASSERT_DOUBLE_EQ(a.valor(menor).toDouble(), 1.0); // not recomputed by the insert
        a.rec->pushAnswer(MsgResult::Yes);
        w->BtnEstoque->click();
        ASSERT_TRUE(a.rec->texts().contains(kConcluida)) << a.rec->texts().join('|').toStdString();
        // Ten distinct lines: exactly 1/10.
        EXPECT_NEAR(a.valor(menor).toDouble(), 1.0 / 10, 1e-6);
    }
}

// The statistics a load ends with can wait in the engine, here behind a
// connection that holds the grade's index: the window's own timer lets it
// go, so its event loop ran meanwhile, and the load still ends with the
// statistics made and its message.
TEST(CargaJanela, StatisticsThatWaitInTheEngineLeaveTheWindowFree)
{
    const QString menor =
        QStringLiteral("SELECT MIN(RDB$STATISTICS) FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'PA_ITEN'");
    // The catalogue goes through the JSON API with 40 grade rows; the stock through DataSnap with
    // P1 plus nine inserted rows.
    for (const bool estoque : {false, true}) {
        SCOPED_TRACE(estoque ? "stock" : "catalogue");
        json cenario = cenarioJson("9", estoque ? 1 : 40);
        if (estoque)
            cenario["estoque"] = json::array({{{"CODIGO", "P1"}, {"COR", "01"}, {"TAM", "M"}, {"QTDE", "8"}}});
        Ambiente a(!estoque, cenario);
        TfmCargas *w = a.abre();
        ASSERT_TRUE(w->bConexao);
        if (estoque)
            a.sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_QTDE) "
                  "SELECT FIRST 9 'S' || ROW_NUMBER() OVER (), '01', 'M', 0 FROM RDB$TYPES");
        // The first PA_ITEN index by name; the held connection blocks statistics on it.
        const QString indice = a.valor("SELECT FIRST 1 TRIM(RDB$INDEX_NAME) FROM RDB$INDICES "
                                       "WHERE RDB$RELATION_NAME = 'PA_ITEN' ORDER BY 1")
                                   .toString();
        ASSERT_FALSE(indice.isEmpty());
        LinhaPresa presa(*a.dm->XRDtRepres, QStringLiteral("SET STATISTICS INDEX ") + indice);
        bool escreveu = false, agendada = false, pelaJanela = false;
        QTimer vigia;
        QObject::connect(&vigia, &QTimer::timeout, [&] {
            // escreveu latches once Carregando() has been seen, so a later false means the rows
            // are written, not that the load has yet to start.
            escreveu = escreveu || w->Carregando();
            // the rows are written: the commit and the statistics follow
            if (agendada || !escreveu || w->Carregando())
                return;
            agendada = true;
            // 300 ms later the timer releases the hold while the click is still running.
            QTimer::singleShot(300, &vigia, [&] { pelaJanela = presa.solta(); });
        });
        vigia.start(5);
        a.rec->clear();
        a.rec->pushAnswer(MsgResult::Yes);
        if (estoque)
            w->BtnEstoque->click();
        else
            w->btnSincronizar->click();
        vigia.stop();
        EXPECT_TRUE(agendada);
        EXPECT_TRUE(pelaJanela) << "the window's timer ran while the statistics waited";
        EXPECT_TRUE(a.rec->texts().contains(kConcluida)) << a.rec->texts().join('|').toStdString();
        // The same ratios as the previous test: exactly 1/10 for stock, 1/40 within 0.002 for the
        // catalogue.
        EXPECT_NEAR(a.valor(menor).toDouble(), estoque ? 1.0 / 10 : 1.0 / 40, estoque ? 1e-6 : 0.002);
    }
}

// A configuration without a delivery window (left out, null or not a date)
// loads and keeps the local window: both columns may not be empty.
TEST(CargaJanela, AnOfferWithoutDeliveryWindowKeepsTheLocalOne)
{
    const struct {
        const char *caso;
        // json() and json(nullptr) are both null, so the case name tells "null values" apart: only
        // there is a key written, holding null.
        json de, ate; // null json: the key is left out
    } casos[] = {
        {"keys left out", json(), json()},
        {"null values", json(nullptr), json(nullptr)},
        {"blank and no date", "", "amanhã"},
        {"only the end sent", json(), "28-02-2025"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        json cenario = cenarioJson("9");
        cenario["configuracao"].erase("conf_dtdeentrega");
        cenario["configuracao"].erase("conf_dtateentrega");
        // For "keys left out" neither key is written; for "blank and no date" both are written as
        // strings.
        if (!c.de.is_null() || std::string(c.caso) == "null values")
            cenario["configuracao"]["conf_dtdeentrega"] = c.de;
        if (!c.ate.is_null() || std::string(c.caso) == "null values")
            cenario["configuracao"]["conf_dtateentrega"] = c.ate;
        Ambiente a(true, cenario);
        TfmCargas *w = a.abre();
        ASSERT_TRUE(w->bConexao);
        a.sincroniza();
        EXPECT_EQ(a.rec->texts().last(), kConcluida) << a.rec->texts().join('|').toStdString();
        EXPECT_EQ(a.valor("SELECT NRULTCONFIG FROM CONFIG").toInt(), 7);
        EXPECT_EQ(a.valor("SELECT DTDEENTREGA FROM CONFIG").toDate(), QDate(2020, 1, 1));
        // Only the case that sends a valid end date changes the end; every other case keeps
        // 2020-01-31, and the start stays 2020-01-01 in all of them.
        const QDate fim = c.ate.is_string() && c.ate == "28-02-2025" ? QDate(2025, 2, 28) : QDate(2020, 1, 31);
        EXPECT_EQ(a.valor("SELECT DTATEENTREGA FROM CONFIG").toDate(), fim);
    }
}

namespace {

// Runs the load and checks it was refused: the last message is ultima, the
// one before it names every part, no engine text shows, and every master
// table is as before.
void ConfereCargaRecusada(Ambiente &a, const QString &ultima, const QStringList &partes)
{
    // Taken before the window opens.
    const QString antes = a.estadoMestre();
    ASSERT_TRUE(a.abre()->bConexao);
    a.sincroniza();
    const QStringList textos = a.rec->texts();
    // At least the question, the detailed message and the last one.
    ASSERT_GE(textos.size(), 3) << textos.join('|').toStdString();
    EXPECT_EQ(textos.last(), ultima) << textos.join('|').toStdString();
    // The detailed message is the one just before the last.
    const QString mensagem = textos[textos.size() - 2];
    for (const QString &p : partes)
        EXPECT_TRUE(mensagem.contains(p)) << p.toStdString() << " in " << mensagem.toStdString();
    // No engine wording shows, checked as the absence of "SQL" in any recorded text.
    EXPECT_FALSE(textos.join('|').contains("SQL")) << textos.join('|').toStdString();
    EXPECT_EQ(a.estadoMestre().toStdString(), antes.toStdString());
}

} // namespace

// A value the local schema cannot hold refuses the whole load with a
// message naming table, column, row and value; nothing changes.
TEST(CargaJanela, AValueTheSchemaCannotHoldRefusesTheLoadByName)
{
    const struct {
        const char *caso;
        const char *tabela;
        json linha;
        QStringList partes; // each must be in the message
    } casos[] = {
        {"text too long", "CONTATO_CLI",
         {{"CONT_CCLI", "E40"}, {"CONT_ITEM", "2"}, {"CONT_NOME", "Compras"}, {"CONT_TIPO", "COMPRAS"}},
         {"CONTATO_CLI", "CONT_TIPO", "CONT_CCLI \"E40\"", "CONT_ITEM \"2\"", "\"COMPRAS\"", "7 caracteres"}},
        // a character beyond the 16-bit range is one character, not two
        {"one character the local code page lacks", "CONTATO_CLI",
         {{"CONT_CCLI", "E40"}, {"CONT_ITEM", "2"}, {"CONT_NOME", "Compras"}, {"CONT_TIPO", "\xF0\x9F\x98\x80"}},
         {"CONTATO_CLI", "CONT_TIPO", "tem caracteres que o banco local não guarda"}},
        {"two characters beyond the 16-bit range", "CONTATO_CLI",
         {{"CONT_CCLI", "E40"}, {"CONT_ITEM", "2"}, {"CONT_NOME", "Compras"}, {"CONT_TIPO", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"}},
         {"CONTATO_CLI", "CONT_TIPO", "tem 2 caracteres; a coluna guarda até 1"}},
        {"not a number", "TABPRE_PRODUTO",
         {{"PREC_PRODUTO", "P9"}, {"PREC_TABELA", "SUL"}, {"PREC_FAIXA", "2"}, {"PREC_PRECO", "dez"}},
         {"TABPRE_PRODUTO", "PREC_PRECO", "PREC_PRODUTO \"P9\"", "PREC_FAIXA \"2\"", "\"dez\"", "não é um número"}},
        {"not a date", "CLIENTE",
         {{"CLI_CODI", "E70"}, {"CLI_CNPJ", "33.333.333/0001-33"}, {"CLI_NOME", "Nova"}, {"CLI_DTCA", "ontem"}},
         {"CLIENTE", "CLI_DTCA", "CLI_CODI \"E70\"", "\"ontem\"", "não é uma data"}},
        {"number too large", "PA_ITEN",
         {{"PAIT_CODI", "P9"}, {"PAIT_COR", "02"}, {"PAIT_TAM", "G"}, {"PAIT_QTDE", "99999999999"}},
         {"PA_ITEN", "PAIT_QTDE", "PAIT_CODI \"P9\"", "PAIT_COR \"02\"", "\"99999999999\""}},
        {"no value for a key column", "TABPRZ", {{"TABP_DESCRICAO", "sem código"}},
         {"TABPRZ", "TABP_PRAZO", "não aceita valor vazio"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        json cenario = cenarioJson("9");
        // The bad row is appended to the table's list in an otherwise valid catalogue.
        cenario["carga_dados"][c.tabela].push_back(c.linha);
        Ambiente a(true, cenario);
        ConfereCargaRecusada(a, "Erro na Gravação das Informações da Carga", c.partes);
        // The configuration stays at baseJanela's 3.
        EXPECT_EQ(a.valor("SELECT NRULTCONFIG FROM CONFIG").toInt(), 3);
    }
    {
        SCOPED_TRACE("configuration switch too long");
        json cenario = cenarioJson("9");
        // A three-letter switch where CONFIG holds a shorter text fails at the final step.
        cenario["configuracao"]["conf_iddigpreco"] = "SIM";
        Ambiente a(true, cenario);
        ConfereCargaRecusada(a, "Erro na Gravação Final da Carga", {"CONFIG", "IDDIGPRECO", "\"SIM\""});
    }
    {
        SCOPED_TRACE("company state too long");
        json cenario = cenarioJson("9");
        // emp_estado of 3 characters; the message says "3 caracteres" and names the company row by
        // EMP_PAT.
        cenario["empresa"]["emp_estado"] = "SPX";
        Ambiente a(true, cenario);
        ConfereCargaRecusada(a, "Erro no Retorno dos Códigos dos Cliente no Representante",
                             {"EMPRESA", "EMP_ESTADO", "EMP_PAT \"0001\"", "\"SPX\"", "3 caracteres"});
    }
}

// After a failed load, and when shown again, the window asks the server
// what it offers now.
TEST(CargaJanela, TheOfferIsReadAgainAfterAFailureAndWhenShown)
{
    json cenario = cenarioJson("9");
    // The later offer: code 8 described as "Inverno 2025".
    json depois = configuracaoJson("8");
    depois["conf_descricao"] = "Inverno 2025";
    // CarregaDados fails; from the second GetCfgDisponivel on, the fake offers configuration 8
    // with an empty "carga" list.
    cenario["answers"] = {
        {"CarregaDados", {{"status", 500}}},
        {"GetCfgDisponivel", {{"body", json::array({{{"carga", json::array()}, {"configuracao", depois}}})}, {"from", 2}}}};
    Ambiente a(true, cenario);
    TfmCargas *w = a.abre();
    ASSERT_TRUE(w->bConexao);
    ASSERT_EQ(w->CDSCfgDisponivel->fieldByName("CONF_CODIGO")->asString(), "7");
    a.sincroniza();
    EXPECT_EQ(a.rec->texts().last(), "Erro na Leitura das Informações do Servidor para Carga");
    // Two reads of the offer: the opening and the one after the failure.
    EXPECT_EQ(a.fake.de("GetCfgDisponivel").size(), 2u);
    EXPECT_EQ(w->CDSCfgDisponivel->fieldByName("CONF_CODIGO")->asString(), "8");
    // Column 1 of the grid shows the new description.
    EXPECT_EQ(w->grdCfgDisponivel->Model()->data(w->grdCfgDisponivel->Model()->index(0, 1)).toString(), "Inverno 2025");
    EXPECT_TRUE(w->btnSincronizar->isEnabled());

    // Hiding and showing again reads the offer a third time.
    w->hide();
    w->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(a.fake.de("GetCfgDisponivel").size(), 3u);
}

// A connection lost after opening: "&Sincronizar" says so in Portuguese
// and stops there; the transfer library's words go to the log only.
TEST(CargaJanela, ALostConnectionGivesOnlyItsOwnMessage)
{
    Ambiente a(true, cenarioJson("9"));
    TfmCargas *w = a.abre();
    ASSERT_TRUE(w->bConexao);
    const QString antes = a.estadoMestre();
    // A port with nothing listening; only the JSON client's port is changed, the back-end this
    // Ambiente uses.
    const PortaFechada fechada;
    a.dmc.NrPorta = fechada; // nobody listens there
    a.rec->clear();
    a.sincroniza();
    // Only the question and the Portuguese message: the transfer library's text is not shown.
    EXPECT_EQ(a.rec->texts(),
              (QStringList{"Confirma a Sincronização?", "O servidor recusou a conexão ou não está no ar."}));
    // Both buttons are enabled again after the failure.
    EXPECT_TRUE(w->btnSincronizar->isEnabled());
    EXPECT_TRUE(w->BtnEstoque->isEnabled());
    EXPECT_EQ(a.estadoMestre(), antes);
    QByteArray log;
    for (const QString &f : QDir(a.inst.path("Logs")).entryList(QDir::Files))
        log += a.inst.readFile("Logs/" + f);
    EXPECT_TRUE(log.contains("O servidor recusou a conex")) << log.toStdString();
    // "onnect" matches the library's text whether it starts with a capital or not.
    EXPECT_TRUE(log.contains("onnect")) << log.toStdString(); // curl's own text
}

// A server that accepts the load request and then says nothing: the window
// keeps painting, shows it is busy, and closing it stops the call at once
// with nothing written.
TEST(CargaJanela, ClosingDuringAStalledDownloadStopsIt)
{
    json cenario = cenarioJson("9");
    // CarregaDados is held back by the scenario's delay, so the call is still running when the
    // fake has received it.
    cenario["answers"] = {{"CarregaDados", {{"delay", 30}}}};
    Ambiente a(true, cenario);
    TfmCargas *w = a.abre();
    ASSERT_TRUE(w->bConexao);
    const QString antes = a.estadoMestre();
    bool botoesDesligados = false;
    // Once the fake has received CarregaDados, the callback records the busy state and closes the
    // window; ConfereTravamento then checks what the meter measured.
    MedidorTravamento medidor(PedidoRecebido(a.fake, "CarregaDados"), [&] {
        // A bar with maximum 0 is Qt's busy indicator.
        botoesDesligados = w->Ocupada() && !w->btnSincronizar->isEnabled() && !w->BtnEstoque->isEnabled()
            && w->ProgressBar1->maximum() == 0;
        w->close();
    });
    a.sincroniza();
    medidor.terminou();
    EXPECT_TRUE(botoesDesligados);
    ConfereTravamento(medidor);
    // Nothing after the question: a load the user stopped gives no error message.
    EXPECT_EQ(a.rec->texts(), QStringList{"Confirma a Sincronização?"}); // nothing more: the user stopped it
    EXPECT_EQ(a.estadoMestre(), antes);
    QCoreApplication::processEvents();
    EXPECT_TRUE(a.janela.isNull() || !a.janela->isVisible()) << "closed once the call ended";
}

// The opening requests stall: the window is already shown, painting its
// busy bar with "&Sincronizar" off, and closing it stops them at once with
// nothing said after it is gone.
TEST(CargaJanela, ClosingWhileTheOpeningStallsStopsIt)
{
    const struct {
        const char *caso;
        bool rest;
        const char *parado, *seguinte; // the stalled request; the one after it, never made
    } casos[] = {
        {"JSON connection test", true, "TesteConexao", "UpdateLogin"},
        {"JSON offer", true, "GetCfgDisponivel", "CarregaDados"},
        {"DataSnap login", false, "TServerMethods1.Login", "TServerMethods1.GetVersaoServ"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        json cenario = c.rest ? cenarioJson("9") : cenarioDataSnap("4");
        // The named opening request is delayed; the request after it must never reach the fake.
        cenario["answers"] = {{c.parado, {{"delay", 30}}}};
        Ambiente a(c.rest, cenario);
        const QString antes = a.estadoMestre();
        // Not waited for: the test acts while the opening is still running.
        TfmCargas *w = a.abre(QStringLiteral("1.0.20.33"), false);
        // the bar is painted while the window waits
        int pinturasOcupada = 0;
        // Counts paint events on the bar while the window reports busy, proving it kept painting
        // while waiting; returning false lets every event through.
        struct ContaPinturas : QObject {
            std::function<void()> conta;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    conta();
                return false;
            }
        } filtro;
        filtro.conta = [&] { pinturasOcupada += w->Ocupada() ? 1 : 0; };
        w->ProgressBar1->installEventFilter(&filtro);
        bool ocupada = false;
        MedidorTravamento medidor(PedidoRecebido(a.fake, c.parado), [&] {
            // Visible, busy, not yet opened, both buttons off and the bar in busy mode at the
            // moment the stalled request arrives.
            ocupada = w->isVisible() && w->Ocupada() && !w->Aberta() && !w->btnSincronizar->isEnabled()
                && !w->BtnEstoque->isEnabled() && w->ProgressBar1->maximum() == 0;
            w->close();
        });
        // Returns once the window is gone or done opening; after the close it should be gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !a.janela || a.janela->Aberta(); }, 20000));
        medidor.terminou();
        EXPECT_TRUE(ocupada);
        EXPECT_GT(pinturasOcupada, 0);
        ConfereTravamento(medidor);
        // The filter lives on this iteration's stack, so it is taken off the bar if the window
        // survived.
        if (a.janela)
            a.janela->ProgressBar1->removeEventFilter(&filtro);
        // A short wait and a flush of deferred deletions let a window queued for deletion go, so
        // the pointer can be checked for null.
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(a.janela.isNull()) << "closed once the requests stopped";
        EXPECT_TRUE(a.rec->texts().isEmpty()) << a.rec->texts().join('|').toStdString();
        EXPECT_TRUE(a.fake.de(c.seguinte).empty());
        EXPECT_EQ(a.estadoMestre(), antes);
    }
}

// Closed at once, before the opening's turn came: the server is not asked
// and nothing is shown.
TEST(CargaJanela, ClosingBeforeTheOpeningStartsAsksNothing)
{
    Ambiente a(true, cenarioJson("9"));
    // Closed right after show, before the opening's queued start.
    a.abre(QStringLiteral("1.0.20.33"), false)->close();
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.janela.isNull());
    EXPECT_TRUE(a.rec->texts().isEmpty()) << a.rec->texts().join('|').toStdString();
    // The fake received no request at all.
    EXPECT_TRUE(a.fake.requisicoes().empty());
}

// An opening request that fails (nobody listens, the version request is
// refused): one message, as each back-end gives it, and the window closes.
TEST(CargaJanela, AFailedOpeningRequestGivesOnlyItsOwnMessage)
{
    const QString recusada = QStringLiteral("O servidor recusou a conexão ou não está no ar.");
    for (const bool rest : {true, false}) {
        SCOPED_TRACE(rest ? "JSON" : "DataSnap");
        Ambiente a(rest, cenarioJson("9"));
        const PortaFechada fechada;
        // Both clients get the closed port, whichever back-end is in use.
        a.dmc.NrPorta = a.cm.NrPorta = fechada;
        a.abre();
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(a.janela.isNull() || !a.janela->isVisible());
        // DataSnap prefixes the same text with "Erro de Comunicação:" and a carriage return.
        EXPECT_EQ(a.rec->texts(), QStringList{rest ? recusada : QStringLiteral("Erro de Comunicação:\r") + recusada});
    }
    {
        SCOPED_TRACE("JSON version request fails");
        json cenario = cenarioJson("9");
        // The version request fails with status 500 over JSON.
        cenario["answers"] = {{"GetVersaoServ", {{"status", 500}}}};
        Ambiente a(true, cenario);
        a.abre();
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(a.janela.isNull() || !a.janela->isVisible());
        // the request's own message, not a conversion error after it
        ASSERT_EQ(a.rec->texts().size(), 1) << a.rec->texts().join('|').toStdString();
        EXPECT_TRUE(a.rec->texts()[0].contains("500")) << a.rec->texts()[0].toStdString();
        // The opening stopped before asking for the offer.
        EXPECT_TRUE(a.fake.de("GetCfgDisponivel").empty());
    }
}

// Customers are matched by tax number and contacts by customer, item and
// name: a large load over local customers adds only the new ones, and a
// customer's two contacts are both stored.
TEST(CargaJanela, ALargeCustomerLoadAddsOnlyNewCustomersAndEveryContact)
{
    json clientes = json::array(), contatos = json::array();
    QStringList locais;
    // 2020 customers, S1 to S2020.
    for (int i = 1; i <= 2020; ++i) {
        // Tax number for i: 10 + i / 1000000, i / 1000 % 1000, i % 1000, and i % 100 as the last
        // two digits. For i = 5 that is 10.000.005/0001-05; for i = 1500, 10.001.500/0001-00. The
        // middle two parts fix i, so no two customers share one.
        const std::string cnpj = QStringLiteral("%1.%2.%3/0001-%4")
                                     .arg(10 + i / 1000000, 2, 10, QChar('0'))
                                     .arg(i / 1000 % 1000, 3, 10, QChar('0'))
                                     .arg(i % 1000, 3, 10, QChar('0'))
                                     .arg(i % 100, 2, 10, QChar('0'))
                                     .toStdString();
        const std::string codigo = "S" + std::to_string(i);
        clientes.push_back({{"CLI_CODI", codigo}, {"CLI_CNPJ", cnpj}, {"CLI_NOME", "Cliente " + std::to_string(i)}});
        if (i <= 20) // already here, stored without punctuation, under the same server code
            locais << QStringLiteral("INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_CNPJ, CLI_IDENVIADO, CLI_CODCLIEMP) "
                                     "VALUES ('%1', 'Local %2', '%3', 'S', '%4')")
                          .arg(100 + i, 5, 10, QChar('0'))
                          .arg(i)
                          .arg(QString::fromStdString(cnpj).remove('.').remove('/').remove('-'))
                          .arg(QString::fromStdString(codigo));
    }
    // Two contacts each for an existing customer (S5, local 00105) and a new one (S1500).
    for (const char *cliente : {"S5", "S1500"})
        for (int item : {1, 2})
            contatos.push_back({{"CONT_CCLI", cliente}, {"CONT_ITEM", std::to_string(item)},
                                {"CONT_NOME", "Contato " + std::to_string(item)}});
    json cenario = cenarioJson("9");
    cenario["carga_dados"]["CLIENTE"] = clientes;
    cenario["carga_dados"]["CONTATO_CLI"] = contatos;
    Ambiente a(true, cenario);
    // The template's customer 00040 is removed, leaving only the 20 local ones.
    a.sql("DELETE FROM CLIENTE");
    for (const QString &l : locais)
        a.sql(l);
    TfmCargas *w = a.abre();
    ASSERT_TRUE(w->bConexao);
    a.sincroniza();
    ASSERT_EQ(a.rec->texts().last(), kConcluida) << a.rec->texts().join('|').toStdString();
    // 20 matched plus 2000 added, each with its own server code.
    EXPECT_EQ(a.valor("SELECT COUNT(*) FROM CLIENTE").toInt(), 2020);
    EXPECT_EQ(a.valor("SELECT COUNT(DISTINCT CLI_CODCLIEMP) FROM CLIENTE").toInt(), 2020);
    // Both contacts of 00105 are stored, listed in item order.
    EXPECT_EQ(a.valor("SELECT LIST(CONT_ITEM || ':' || CONT_NOME, ';') FROM "
                      "(SELECT * FROM CONTATO_CLI WHERE CONT_CCLI = '00105' ORDER BY CONT_ITEM)")
                  .toString(),
              "1:Contato 1;2:Contato 2");
    // The new customer S1500 is found by its server code, whatever local code it received.
    const QString novo = a.valor("SELECT CLI_CODI FROM CLIENTE WHERE CLI_CODCLIEMP = 'S1500'").toString();
    EXPECT_EQ(a.valor(QStringLiteral("SELECT COUNT(*) FROM CONTATO_CLI WHERE CONT_CCLI = '%1'").arg(novo)).toInt(), 2);

    // the same load again changes no count
    a.sincroniza();
    ASSERT_EQ(a.rec->texts().last(), kConcluida);
    EXPECT_EQ(a.valor("SELECT COUNT(*) FROM CLIENTE").toInt(), 2020);
    // The four contacts stay four: contacts are matched by customer, item and name.
    EXPECT_EQ(a.valor("SELECT COUNT(*) FROM CONTATO_CLI").toInt(), 4);

    // a received customer with a blank tax number is found by the server's
    // code, so a reload does not add it again
    json semCnpj = cenario;
    // Index 4 is i = 5, customer S5, whose local row keeps its tax number; with a blank one
    // received, only the server code links them.
    semCnpj["carga_dados"]["CLIENTE"][4]["CLI_CNPJ"] = "";
    // A separate environment with its own database, the same local customers inserted again.
    Ambiente b(true, semCnpj);
    b.sql("DELETE FROM CLIENTE");
    for (const QString &l : locais)
        b.sql(l);
    ASSERT_TRUE(b.abre()->bConexao);
    b.sincroniza();
    ASSERT_EQ(b.rec->texts().last(), kConcluida) << b.rec->texts().join('|').toStdString();
    EXPECT_EQ(b.valor("SELECT COUNT(*) FROM CLIENTE").toInt(), 2020);
    EXPECT_EQ(b.valor("SELECT COUNT(*) FROM CLIENTE WHERE CLI_CODCLIEMP = 'S5'").toInt(), 1);
}

namespace {

// A stand-in order window: what matters is that it is open.
QWidget *PedidoFalso(QWidget *dono)
{
    // Parented to dono but a top-level window of its own; only its object name fmPedido matters.
    auto *w = new QWidget(dono, Qt::Window);
    w->setObjectName(QStringLiteral("fmPedido"));
    return w;
}

// The main window with the load window opened from its side bar, its
// opening requests answered.
TfmCargas *AbreCargaPelaBarra(Ambiente &a, std::unique_ptr<TfmPrincipal> &principal)
{
    // The side bar builds windows by class name, so both the load and the order window need a
    // factory.
    RegisterClass(QStringLiteral("TfmCargas"), CriaJanelaCargas);
    RegisterClass(QStringLiteral("TfmPedido"), PedidoFalso);
    InstalaConsultasJanelas();
    TGanchosPrincipal g;
    g.Login = [](QWidget *) { return true; };
    principal = std::make_unique<TfmPrincipal>(g);
    principal->show();
    QTest::mouseClick(principal->pnlCarga, Qt::LeftButton);
    // Looked up by class name and kept in a.janela, which abre would otherwise set.
    a.janela = qobject_cast<TfmCargas *>(BuscaForm(QStringLiteral("TfmCargas")));
    // On a failed lookup the pointer stays null and the caller's ASSERT_NE reports it.
    if (a.janela) {
        EXPECT_TRUE(QTest::qWaitFor([&a] { return !a.janela || a.janela->Aberta(); }, 30000));
    }
    return a.janela.data();
}

void FechaPrincipal(Ambiente &a, std::unique_ptr<TfmPrincipal> &principal)
{
    // Cleared first, so Ambiente's destructor leaves the window to the main window, which is
    // destroyed next.
    a.janela = nullptr;
    principal.reset();
    UnRegisterClass(QStringLiteral("TfmCargas"));
    UnRegisterClass(QStringLiteral("TfmPedido"));
}

} // namespace

// While the load waits on the server with its writes held, the side bar
// opens nothing, and a save that other code makes meanwhile is refused
// with a message instead of being undone with the failed load.
TEST(CargaJanela, WhileTheLoadWaitsNoOrderWindowOpensAndNoOtherWriteIsTakenIntoIt)
{
    json cenario = cenarioJson("9");
    // DadosEmpresa fails with status 500 after a delay, giving time to act while the load waits on
    // it with its writes held.
    cenario["answers"] = {{"DadosEmpresa", {{"status", 500}, {"delay", 1}}}};
    Ambiente a(true, cenario);
    std::unique_ptr<TfmPrincipal> principal;
    TfmCargas *w = AbreCargaPelaBarra(a, principal);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->bConexao);

    // Each flag starts at the opposite of the expected result, so a callback that never ran fails
    // the checks.
    bool pedidoAbriu = true;
    bool fecharAtende = false;
    QString recusa = QStringLiteral("<accepted>");
    MedidorTravamento medidor(
        PedidoRecebido(a.fake, "DadosEmpresa"),
        [&] {
            // Clicking the order panel must open nothing while the load waits.
            QTest::mouseClick(principal->pnlPedido, Qt::LeftButton);
            QCoreApplication::processEvents();
            pedidoAbriu = BuscaForm(QStringLiteral("TfmPedido")) != nullptr;
            // Retida false: the close button is not held by the input block and still answers.
            fecharAtende = !BloqueioEntrada::Retida(w->BtFechar);
            // an order save reached by code (a timer, a dialog), not by input
            try {
                // A savepoint insert as other code would make it; the transaction refuses it with
                // kEscritaRecusada, which is caught and kept.
                SavepointGuard g(*a.dm->XRTransaction, QStringLiteral("SP_PEDIDO"));
                execSql(*a.dm->XRDtRepres, "INSERT INTO PEDIDO (PED_NUME, PED_CCLI) VALUES ('00099', '00040')");
                g.Release();
                a.dm->XRTransaction->CommitRetaining();
            } catch (const EDatabaseError &e) {
                recusa = e.message();
            }
        },
        10, 2);
    a.sincroniza();
    medidor.terminou();

    EXPECT_FALSE(pedidoAbriu);
    EXPECT_TRUE(fecharAtende);
    EXPECT_EQ(recusa, TXRCustomTransaction::kEscritaRecusada);
    ASSERT_FALSE(a.rec->texts().isEmpty());
    // The company failure ends with the codes message, as in the failed-load cases.
    EXPECT_EQ(a.rec->texts().last(), "Erro no Retorno dos Códigos dos Cliente no Representante");
    // The refused order did not reach the table.
    EXPECT_EQ(a.valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NUME = '00099'").toInt(), 0);
    // after the load, input and saves are everyone's again
    EXPECT_EQ(BloqueioEntrada::Ativos(), 0);
    QTest::mouseClick(principal->pnlPedido, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_NE(BuscaForm(QStringLiteral("TfmPedido")), nullptr);
    // The same insert now succeeds.
    a.sql("INSERT INTO PEDIDO (PED_NUME, PED_CCLI) VALUES ('00099', '00040')");
    EXPECT_EQ(a.valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NUME = '00099'").toInt(), 1);
    FechaPrincipal(a, principal);
}

// An order window opened by code while the tables download: the load
// looks again before it writes, refuses, and writes nothing.
TEST(CargaJanela, AnOrderWindowOpenedDuringTheDownloadStopsTheLoadBeforeItWrites)
{
    json cenario = cenarioJson("9");
    // CarregaDados is delayed, so an order window can be opened by code while the download runs.
    cenario["answers"] = {{"CarregaDados", {{"delay", 1}}}};
    Ambiente a(true, cenario);
    std::unique_ptr<TfmPrincipal> principal;
    TfmCargas *w = AbreCargaPelaBarra(a, principal);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->bConexao);
    const QString antes = a.estadoMestre();
    // AbreForm opens TfmPedido, built by PedidoFalso, without going through the side bar.
    MedidorTravamento medidor(PedidoRecebido(a.fake, "CarregaDados"), [] { AbreForm(QStringLiteral("TfmPedido")); },
                              10, 2);
    a.sincroniza();
    medidor.terminou();
    ASSERT_NE(BuscaForm(QStringLiteral("TfmPedido")), nullptr);
    ASSERT_FALSE(a.rec->texts().isEmpty());
    EXPECT_EQ(a.rec->texts().last(), "Favor fechar o cadastro de pedido para fazer a sincronização.");
    // The company request never went out: the load stopped before writing.
    EXPECT_EQ(a.fake.de("DadosEmpresa").size(), 0u);
    EXPECT_EQ(a.estadoMestre(), antes);
    FechaPrincipal(a, principal);
}

// The program's close asked for while the load writes: the load runs to its
// confirmation and the program stays open, saying why.
TEST(CargaJanela, ClosingTheProgramDuringTheWritesLetsTheLoadEndConfirmed)
{
    // 20000 grade rows so writing lasts long enough to ask for a close during it.
    Ambiente a(true, cenarioJson("9", 20000));
    std::unique_ptr<TfmPrincipal> principal;
    TfmCargas *w = AbreCargaPelaBarra(a, principal);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->bConexao);
    bool pediu = false;
    QTimer relogio;
    // Asks the main window to close once, at the first tick while the load writes.
    QObject::connect(&relogio, &QTimer::timeout, w, [&] {
        if (pediu || !w->Carregando())
            return;
        pediu = true;
        principal->close();
    });
    relogio.start(1);
    a.sincroniza();
    relogio.stop();
    QCoreApplication::processEvents();

    ASSERT_TRUE(pediu) << "the close was never asked for during the writes";
    const QStringList vistos = a.rec->texts();
    EXPECT_TRUE(vistos.contains(kConcluida)) << vistos.join('|').toStdString();
    // The configuration was confirmed to the server exactly once.
    EXPECT_EQ(a.fake.de("UpdateAtualizaConfigRepres").size(), 1u);
    EXPECT_EQ(a.valor("SELECT COUNT(*) FROM PA_ITEN").toInt(), 20000);
    EXPECT_TRUE(principal->isVisible());
    EXPECT_FALSE(AplicacaoTerminada());
    // The close request was answered with this message naming the busy window.
    EXPECT_TRUE(vistos.contains(QStringLiteral(
        "O programa está em comunicação com o servidor (Verificação de Cargas). Aguarde o término e tente novamente.")))
        << vistos.join('|').toStdString();
    FechaPrincipal(a, principal);
    ReiniciaAplicacao();
}

// The offered load's grid is no trap for the keyboard: Tab walks its cells
// and leaves it from the last one for the check box and the buttons,
// "Fechar" among them; Shift+Tab leaves it from the first cell for the
// fields above.
TEST(CargaJanela, TabLeavesTheGridForTheCheckBoxAndTheButtons)
{
    Ambiente a(true, cenarioJson("9"));
    TfmCargas *w = a.abre();
    ASSERT_TRUE(w->bConexao);
    // The window is made active so key clicks reach its focused widgets.
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    TXRDBGrid *g = w->grdCfgDisponivel;
    const int linhas = g->Model()->rowCount();
    ASSERT_GT(linhas, 0);
    // Only visible columns hold cells that Tab visits.
    int colunas = 0;
    for (int c = 0; c < g->ColumnCount(); ++c)
        colunas += g->isColumnHidden(c) ? 0 : 1;
    // Focuses the grid and selects row 0 at the first visible column in screen order: logicalIndex
    // maps a visual position to the model column shown there.
    const auto primeira = [g] {
        g->setFocus();
        for (int c = 0; c < g->ColumnCount(); ++c)
            if (!g->isColumnHidden(g->horizontalHeader()->logicalIndex(c))) {
                g->setCurrentIndex(g->Model()->index(0, g->horizontalHeader()->logicalIndex(c)));
                return;
            }
    };
    primeira();
    ASSERT_EQ(QApplication::focusWidget(), g);
    int tabs = 0;
    // Bounded by the cell count, so a grid that never lets focus go ends the loop one press past
    // it.
    while (QApplication::focusWidget() == g && tabs <= linhas * colunas) {
        QTest::keyClick(g, Qt::Key_Tab);
        ++tabs;
    }
    // Exactly one press per cell, the last one leaving the grid.
    EXPECT_EQ(tabs, linhas * colunas); // every cell once, then out
    EXPECT_EQ(QApplication::focusWidget(), w->chkRecarregarClientes);
    QStringList depois;
    // Up to four more presses, recording where focus lands, stopping if nothing has focus.
    for (int i = 0; i < 4 && QApplication::focusWidget(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        depois << QApplication::focusWidget()->objectName();
    }
    EXPECT_TRUE(depois.contains("BtFechar")) << depois.join(' ').toStdString();

    primeira();
    // Shift+Tab from the first cell leaves backward into the last-sync group box's fields.
    QTest::keyClick(g, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(w->gbUltimaSincronizacao->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->objectName().toStdString();
}
