// Both server clients against the fake back office on loopback.
#include "PortaLivre.h"
#include "FakeBackOffice.h"
#include "TestDb.h"

#include "data/untDMRepres.h"
#include "platform/net/Base64.h"
#include "platform/net/HttpClient.h"
#include "sync/EscolhaRetaguarda.h"
#include "sync/untDMComunicacao.h"
#include "sync/untDMRemoto.h"

#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

const char *const kToken = "d1c0b2e9f4a7d5c8b6e3f0a1c9d2e7b4";

std::string cabecalho(const json &req, const std::string &nome)
{
    // Each recorded request keeps its headers as an array of [name, value] pairs, so h[0] is the
    // name and h[1] the value.
    for (const auto &h : req["headers"])
        if (QString::fromStdString(h[0]).compare(QString::fromStdString(nome), Qt::CaseInsensitive) == 0)
            return h[1];
    return "<none>";
}

// A scratch install with the upgraded columns the clients read and write.
class BaseLocal {
public:
    // Builds the local database that the clients write into: one CONFIG row for representative
    // 001, the extra PEDIDO, PED_ITEN and CONTATO_CLI columns, and the EMPRESA table. Each
    // statement is committed on its own, so every schema change is already committed before the
    // data module opens the database at the end of the constructor.
    BaseLocal()
    {
        {
            auto db = inst.connect();
            const char *ddl[] = {
                "INSERT INTO CONFIG (CODREP, NMUSUARIO, DSSENHA) VALUES ('001', 'ANA', 'X')",
                "ALTER TABLE PEDIDO ADD PED_IDFECHADO VARCHAR(1)",
                "ALTER TABLE PEDIDO ADD PED_TABPRZ VARCHAR(4)",
                "ALTER TABLE PEDIDO ADD PED_MD5 VARCHAR(32)",
                "ALTER TABLE PED_ITEN ADD PEDIT_PREC_ORI NUMERIC(13,5)",
                "ALTER TABLE PED_ITEN ADD PEDIT_DT_ENTREGA DATE",
                "ALTER TABLE CONTATO_CLI ADD CONT_CNPJ VARCHAR(18)",
                "CREATE TABLE EMPRESA (EMP_PAT VARCHAR(4) NOT NULL PRIMARY KEY, EMP_NOME VARCHAR(80),"
                " EMP_ESTADO VARCHAR(2), EMP_CEP VARCHAR(8), EMP_TELEFONE VARCHAR(14), EMP_BAIRRO VARCHAR(20),"
                " EMP_NUMERO VARCHAR(5), EMP_CIDADE VARCHAR(30), EMP_EMAIL VARCHAR(50), EMP_ENDERECO VARCHAR(40),"
                " EMP_LOGO BLOB SEGMENT SIZE 1024)",
            };
            for (const char *s : ddl) {
                TXRQuery q;
                q.SetDatabase(db.get());
                q.SQL().SetText(QString::fromUtf8(s));
                q.ExecSQL();
                db->Transaction()->Commit();
            }
        }
        // Written before the data module is constructed, so it is in place when TDMRepres starts.
        inst.writeFile("XR.ini", "[Banco]\r\nBase=REPRESEN.FDB\r\n");
        // Built with an empty hook set; the back-end choice test instead builds TDMRepres with the
        // default hooks.
        dm = std::make_unique<TDMRepres>(TDMRepresGanchos{});
    }
    // exec and valor run on the data module's own connection, so the tests read back exactly what
    // the clients committed.
    void exec(const QString &sql) { execSql(*dm->XRDtRepres, sql); }
    QVariant valor(const QString &sql) { return scalar(*dm->XRDtRepres, sql); }

    // Declared before dm, so inst is constructed first for the constructor body and destroyed
    // last, after the data module has released the database.
    ScratchInstall inst;
    std::unique_ptr<TDMRepres> dm;
};

// Fixture for the JSON REST client: dmc talks to the server, and rec collects every dialog text so
// each test can assert how many messages a call showed.
class SyncRest : public ::testing::Test {
protected:
    // Points dmc at the fake server on loopback. The 5000 ms default outlasts normal answers, and
    // the fault tests pass a shorter time-out so that a 3-second delayed answer fails quickly.
    void aponta(const FakeBackOffice &f, int timeoutMs = 5000)
    {
        dmc.DsHost = QStringLiteral("127.0.0.1");
        dmc.NrPorta = f.porta;
        dmc.TimeoutMs = timeoutMs;
    }
    ScopedDialogRecorder rec;
    TDMComunicacao dmc;
    // The load test reads the tables fetched by dmc.CarregaTabelas out of cm.oLstCDS, so this
    // instance lives alongside dmc in every test.
    TClientModule1 cm;
};

} // namespace

// ------------------------------------------------------------ JSON REST API

TEST_F(SyncRest, EveryOperationSendsItsRequest)
{
    FakeBackOffice f;
    aponta(f);
    // The columns are declared CodCli then CodCliEmp, but the expected POST body lists CodCliEmp
    // first, so the client must build each object in its own fixed key order.
    DataSet codigos;
    codigos.setFieldDefs({{"CodCli", FieldType::String, 5}, {"CodCliEmp", FieldType::String, 5}});
    codigos.open();
    codigos.appendRow({"00001", "E1"});
    codigos.appendRow({"00002", "E2"});
    DataSet resultado, parametros;
    parametros.setFieldDefs({{"CAMPO", FieldType::String, 20}, {"VALOR", FieldType::String, 20}, {"TIPO", FieldType::String, 20}});
    parametros.open();
    // The date parameter is given as dd/mm/yyyy and typed ftDate, and the request must carry it in
    // the query as dtini=2024-12-31.
    parametros.appendRow({"DtIni", "31/12/2024", "ftDate"});
    QString s;
    int lote = 0;
    QDateTime d, h;

    using Q = std::vector<std::pair<std::string, std::string>>;
    // One row per operation: the key the fake records the request under, the call, the HTTP
    // method, the exact query pairs in order, and the JSON body (null for GET). The login case
    // uses "s&nh a" to check that & and the space travel in the query without breaking it. The SQL
    // case mixes \r\n, \r and \n and expects each line break to become one space in the body.
    const struct {
        const char *chave;
        std::function<void()> chama;
        const char *metodo;
        Q query;
        const char *corpo; // JSON, or null for GET
    } casos[] = {
        {"TesteConexao", [&] { dmc.RetornaConexao(false); }, "GET", {}, nullptr},
        {"GetVersaoServ", [&] { dmc.GetVersaoServ(); }, "GET", {}, nullptr},
        {"UpdateLogin", [&] { dmc.ConfereSenha("ana", "s&nh a", "001"); }, "GET",
         {{"usuario", "ana"}, {"senha", "s&nh a"}, {"codrep", "001"}}, nullptr},
        {"UpdateDataServidor", [&] { dmc.DataServidor("H"); }, "GET", {{"usuario", "H"}}, nullptr},
        {"GetCfgDisponivel", [&] { dmc.GetCfgDisponivel(7, "001", nullptr, nullptr); }, "GET",
         {{"codrep", "001"}, {"config", "7"}}, nullptr},
        {"CarregaDados", [&] { dmc.CarregaTabelas(7, "001", true); }, "GET",
         {{"recarga_cliente", "TRUE"}, {"config", "7"}, {"codrep", "001"}}, nullptr},
        {"UpdateNomeRepresentante", [&] { dmc.AtualizaNmRepresentante("001"); }, "GET", {{"codrep", "001"}}, nullptr},
        {"AtualizaEmailFone", [&] { dmc.AtualizaEmailFone("001", s); }, "GET", {{"codrep", "001"}}, nullptr},
        {"UpdateAtualizaConfigRepres", [&] { dmc.AtualizaConfigRepres(7, "001"); }, "GET",
         {{"codrep", "001"}, {"config", "7"}}, nullptr},
        {"PostVersaoRepresen", [&] { dmc.PostVersaoRepresen("1.0.0.1", "001"); }, "GET",
         {{"codrep", "001"}, {"versao", "1.0.0.1"}}, nullptr},
        {"ExistePedido", [&] { dmc.ExistePedido("001", "00012", lote, d, h); }, "GET",
         {{"codrep", "001"}, {"pedido", "00012"}}, nullptr},
        {"UpdateRetornaCodCliRep", [&] { dmc.RetornaCodCliRepres(&codigos); }, "POST", {},
         R"([{"CodCliEmp":"E1","CodCli":"00001"},{"CodCliEmp":"E2","CodCli":"00002"}])"},
        {"UpdateCarregaDados", [&] { dmc.BuscaDadosSQL("SELECT 1\r\nFROM X\rWHERE\nA = 'b'", &resultado, &parametros); },
         "POST", {{"dtini", "2024-12-31"}}, R"([{"sql":"SELECT 1 FROM X WHERE A = 'b'"}])"},
        {"executaSQLSelect", [&] { dmc.ExecutaSqlSelect("ERP", "SELECT 'ç'"); }, "POST", {},
         R"([{"baseDados":"ERP","sql":"SELECT 'ç'"}])"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.chave);
        c.chama();
        // Returns null when no request was recorded under that key, and the ASSERT below then
        // stops this case before its fields are read.
        const json r = f.ultima(c.chave);
        ASSERT_FALSE(r.is_null());
        EXPECT_EQ(r["method"], c.metodo);
        Q query;
        // The query is rebuilt as an ordered vector of pairs, so order and repeated names both
        // count in the comparison.
        for (const auto &p : r["query"])
            query.emplace_back(p[0], p[1]);
        EXPECT_EQ(query, c.query);
        EXPECT_EQ(cabecalho(r, "token"), kToken);
        EXPECT_EQ(cabecalho(r, "Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        // The JSON content type and the three CORS headers are checked only on requests that carry
        // a body.
        if (c.corpo) {
            // Compared as text of the parsed body so key order counts.
            EXPECT_EQ(ordered_json::parse(r["body"].get<std::string>()).dump(), ordered_json::parse(c.corpo).dump());
            EXPECT_EQ(cabecalho(r, "Content-Type"), "application/json");
            EXPECT_EQ(cabecalho(r, "Access-Control-Allow-Origin"), "*");
            EXPECT_EQ(cabecalho(r, "Access-Control-Allow-Methods"), "PUT, POST, GET, DELETE");
            EXPECT_EQ(cabecalho(r, "Access-Control-Allow-headers"), "accept, authorization, origin");
        }
    }
    EXPECT_EQ(f.de("GetVersaoServ").size(), 2u); // CarregaTabelas asks the version too
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}

TEST_F(SyncRest, AnswersAreReadIntoValues)
{
    // The same value is served both as the connection-test answer and as the login answer. Only
    // the JSON true, "true" and "TRUE" count as connected. The login code passes through when it
    // is a number or numeric text (3 gives 3, "0" gives 0); any other value, including "x", true
    // and null, gives 4.
    const struct {
        json resultado;
        bool conecta;
        int login;
    } casos[] = {
        {true, true, 4},      {"true", true, 4},  {"TRUE", true, 4}, {"yes", false, 4},
        {"FALSE", false, 4},  {3, false, 3},      {"0", false, 0},   {"x", false, 4},
        {nullptr, false, 4},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.resultado.dump());
        // A new server per case, so every case starts from a fresh scenario.
        FakeBackOffice f(json{{"teste_conexao", c.resultado}, {"login", c.resultado}});
        aponta(f);
        EXPECT_EQ(dmc.RetornaConexao(true), c.conecta);
        EXPECT_EQ(dmc.ConfereSenha("a", "b", "c"), c.login);
    }

    // Quotes, a backslash and accented letters check JSON escaping and the UTF-8 round trip of the
    // representative's name.
    const QString nome = QString::fromUtf8("João \"Zé\" ç ã \\ fim");
    FakeBackOffice f(json{{"nome", nome.toStdString()},
                      {"email", "a@b"},
                      {"fone", "11 9"},
                      {"data", "31/12/2024"},
                      {"hora", "10:20:30"},
                      {"existe_pedido", {{"resultado", "true"}, {"lote", "15"}, {"datasinc", "30/11/2024"}, {"horasinc", "08:09:10"}}}});
    aponta(f);
    EXPECT_EQ(dmc.AtualizaNmRepresentante("1"), nome);
    QString fone;
    EXPECT_EQ(dmc.AtualizaEmailFone("1", fone), "a@b");
    EXPECT_EQ(fone, "11 9");
    // "D" yields the server date at midnight, while "H" yields a value whose time part is the
    // server's hour.
    EXPECT_EQ(dmc.DataServidor("D"), QDateTime(QDate(2024, 12, 31), QTime(0, 0)));
    EXPECT_EQ(dmc.DataServidor("H").time(), QTime(10, 20, 30));
    int lote = -1;
    QDateTime d, h;
    // The answer's resultado "true" makes ExistePedido return true, and the text "15" must be
    // parsed into the integer output lote.
    EXPECT_TRUE(dmc.ExistePedido("1", "2", lote, d, h));
    EXPECT_EQ(lote, 15);
    EXPECT_EQ(d.date(), QDate(2024, 11, 30));
    EXPECT_EQ(h.time(), QTime(8, 9, 10));
    EXPECT_TRUE(rec->texts().isEmpty());
}

TEST_F(SyncRest, MissingAnswersLeaveDefaultsAndOutputs)
{
    // ExistePedido gets a FALSE answer with no lote or dates, and the answers entry replaces the
    // login and server-date bodies with empty arrays.
    FakeBackOffice f(json{{"existe_pedido", {{"resultado", "FALSE"}}},
                      {"answers", {{"UpdateLogin", {{"body", json::array()}}}, {"UpdateDataServidor", {{"body", json::array()}}}}}});
    aponta(f);
    int lote = -1;
    QDateTime d, h;
    EXPECT_FALSE(dmc.ExistePedido("1", "2", lote, d, h));
    // A FALSE answer still writes every output: lote becomes 0, d becomes today's date and h a
    // valid time.
    EXPECT_EQ(lote, 0);
    EXPECT_EQ(d.date(), QDate::currentDate());
    EXPECT_TRUE(h.time().isValid());
    EXPECT_EQ(dmc.ConfereSenha("a", "b", "c"), 4); // empty answer array
    // An empty answer array gives 30/12/1899 at midnight, the zero day of the date count, not an
    // invalid QDateTime.
    EXPECT_EQ(dmc.DataServidor("D"), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));

    // fechada converts to a port number. The test expects ConfereSenha to fall back to 4 when it
    // cannot reach that port.
    const PortaFechada fechada;
    dmc.NrPorta = fechada;
    EXPECT_EQ(dmc.ConfereSenha("a", "b", "c"), 4);
    EXPECT_EQ(rec->texts().size(), 1) << "the unreachable server is reported once";
    // After a transport failure the outputs are left alone, unlike the FALSE answer above, which
    // zeroed lote.
    lote = 99;
    EXPECT_FALSE(dmc.ExistePedido("1", "2", lote, d, h));
    EXPECT_EQ(lote, 99);
}

TEST_F(SyncRest, OfferedConfigurationsFillBothTables)
{
    // The dates arrive as dd-mm-yyyy and must be stored as dd/mm/yyyy. The single configuracao
    // object must become one row of cfg.
    FakeBackOffice f(json{{"carga", json::array({{{"CONF_DESCRICAO", "Verão"}, {"CONF_DTLIBERACAO", "01-12-2024"}}})},
                      {"configuracao", {{"conf_codigo", 7}, {"conf_descricao", "Inverno"}, {"conf_dtvalidade", "31-01-2025"}}}});
    aponta(f);
    DataSet ult, cfg;
    // cfg starts with an unrelated VELHO column. The check below proves its field list is replaced
    // by the answer's keys, in answer order and in lower case.
    cfg.setFieldDefs({{"VELHO", FieldType::String, 5}});
    dmc.GetCfgDisponivel(7, "001", &ult, &cfg);
    ASSERT_EQ(ult.recordCount(), 1);
    EXPECT_EQ(ult.fieldByName("CONF_DESCRICAO")->asString(), QString::fromUtf8("Verão"));
    EXPECT_EQ(ult.fieldByName("CONF_DTLIBERACAO")->asString(), "01/12/2024");
    ASSERT_EQ(cfg.fieldNames(), (QStringList{"conf_codigo", "conf_descricao", "conf_dtvalidade"}));
    ASSERT_EQ(cfg.recordCount(), 1);
    // Looked up in upper case although the fields were created in lower case, so the lookup by
    // name must ignore case.
    EXPECT_EQ(cfg.fieldByName("CONF_CODIGO")->asString(), "7");
    EXPECT_EQ(cfg.fieldByName("CONF_DTVALIDADE")->asString(), "31/01/2025");
}

TEST_F(SyncRest, LoadTablesFollowTheServerVersion)
{
    // Serves one single-row table per load position, with COL equal to the index, so each table
    // can be matched to where it came from.
    json dados = json::object();
    for (int i = 0; i < 12; ++i)
        dados[TClientModule1::NomeTabelaCarga(i).toStdString()] = json::array({{{"COL", i}}});
    // The second image row has no cnfimg_imagem, and the test expects only the first row to be
    // kept. Its config text "7" must read back as 7 and its Base64 text as the four bytes checked
    // below.
    dados["CONFIG_IMAGEM"] = json::array({{{"cnfimg_config", "7"}, {"cnfimg_imagem", "AAEC/w=="}}, {{"cnfimg_config", "8"}}});
    json semPrazo = dados;
    semPrazo.erase("TABPRZ");

    // Server version 8 stops before the last table, so 11 tables end at TABPRZ. Version 9 loads
    // all 12, ending at PRODUTO_ORDEM. A table absent from the answer is skipped, so the list is
    // one shorter without leaving a gap.
    const struct {
        const char *caso;
        json dados;
        const char *versao;
        int tabelas;
        const char *ultima;
    } casos[] = {
        {"version 8", dados, "8", 11, "TABPRZ"},
        {"version 9", dados, "9", 12, "PRODUTO_ORDEM"},
        {"no TABPRZ", semPrazo, "9", 11, "PRODUTO_ORDEM"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        FakeBackOffice f(json{{"carga_dados", c.dados}, {"versao", c.versao}});
        aponta(f);
        cm.oLstCDS = std::make_unique<TListaCDS>();
        // A stale entry; the size check below proves that loading discards it rather than
        // appending after it.
        cm.oLstCDS->push_back(std::make_unique<DataSet>()); // left over from an earlier load
        ASSERT_TRUE(dmc.CarregaTabelas(7, "001", false));
        ASSERT_EQ(int(cm.oLstCDS->size()), c.tabelas);
        QStringList nomes;
        for (const auto &t : *cm.oLstCDS)
            nomes << t->objectName();
        EXPECT_EQ(nomes.last(), c.ultima);
        EXPECT_EQ(nomes.indexOf("TABPRZ") >= 0, c.dados.contains("TABPRZ"));
        // CONFIG_IMAGEM sits at index 9 in every case, including the one without TABPRZ.
        const DataSet &img = *cm.oLstCDS->at(9);
        ASSERT_EQ(img.objectName(), "CONFIG_IMAGEM");
        ASSERT_EQ(img.recordCount(), 1);
        EXPECT_EQ(img.valueAt(0, 0).toInt(), 7);
        EXPECT_EQ(img.valueAt(0, 1).toByteArray(), QByteArray("\x00\x01\x02\xff", 4));
        EXPECT_EQ(cm.oLstCDS->at(0)->valueAt(0, 0).toString(), "0");
    }
    EXPECT_TRUE(rec->texts().isEmpty());

    // A version that is not a number makes the load fail with exactly one message.
    FakeBackOffice ruim(json{{"carga_dados", dados}, {"versao", "nove"}});
    aponta(ruim);
    EXPECT_FALSE(dmc.CarregaTabelas(7, "001", false));
    EXPECT_EQ(rec->texts().size(), 1);
}

TEST_F(SyncRest, FaultsGiveOneMessageAndNoPartialWrite)
{
    // Supplies the EMPRESA table, whose row count proves that nothing was written after a fault.
    BaseLocal base;
    const json empresa = {{"emp_pat", "001"}, {"emp_nome", "Empresa"}, {"emp_logo", "AAE="}};
    // Every fault makes GravaDadosEmpresa return false and leaves EMPRESA empty. All show one
    // message except the empty array, which fails silently. The invalid logo shows that a bad
    // field in an otherwise good answer still blocks the whole insert.
    const struct {
        const char *caso;
        json cenario;
        int mensagens;
    } casos[] = {
        {"HTTP 500", {{"answers", {{"DadosEmpresa", {{"status", 500}, {"body", {{"erro", "falhou"}}}}}}}}, 1},
        {"delay past the time-out", {{"answers", {{"DadosEmpresa", {{"delay", 3}}}}}}, 1},
        {"not JSON", {{"answers", {{"DadosEmpresa", {{"raw", "<html>oops</html>"}}}}}}, 1},
        {"dropped connection", {{"answers", {{"DadosEmpresa", {{"drop", true}}}}}}, 1},
        {"wrong token", {{"token", "outro"}}, 1},
        {"first element not an object", {{"answers", {{"DadosEmpresa", {{"body", json::array({1, 2})}}}}}}, 1},
        {"not an array", {{"answers", {{"DadosEmpresa", {{"body", {{"a", 1}}}}}}}}, 1},
        {"empty array", {{"answers", {{"DadosEmpresa", {{"body", json::array()}}}}}}, 0},
        {"logo not Base64", {{"empresa", {{"emp_pat", "001"}, {"emp_logo", "@@"}}}}, 1},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // A copy, so the default company record can be added to every case that does not bring its
        // own.
        json cenario = c.cenario;
        if (!cenario.contains("empresa"))
            cenario["empresa"] = empresa;
        FakeBackOffice f(cenario);
        // A 700 ms time-out, so the 3-second delayed answer fails without slowing the test.
        aponta(f, 700);
        // Cleared for each case, so the message count belongs to that case alone.
        rec->clear();
        EXPECT_FALSE(dmc.GravaDadosEmpresa(7));
        EXPECT_EQ(rec->texts().size(), c.mensagens) << rec->texts().join('|').toStdString();
        EXPECT_EQ(base.valor("SELECT COUNT(*) FROM EMPRESA").toInt(), 0);
    }
    // The 401 answer names itself.
    FakeBackOffice f(json{{"token", "outro"}});
    aponta(f);
    rec->clear();
    dmc.GetVersaoServ();
    ASSERT_EQ(rec->texts().size(), 1);
    // The HTTP status must appear in the text shown to the user.
    EXPECT_TRUE(rec->texts()[0].contains("401"));
}

TEST_F(SyncRest, CompanyRecordIsInsertedThenUpdated)
{
    BaseLocal base;
    // The same emp_pat is sent twice. The first pass inserts the row and the second updates it, so
    // one row remains with the second name.
    for (const char *nome : {"Primeira", "Segunda"}) {
        FakeBackOffice f(json{{"empresa", {{"emp_pat", "001"}, {"emp_nome", nome}, {"emp_endereco", "Rua \"A\""},
                                       {"emp_numero", 10}, {"emp_bairro", "Centro"}, {"emp_cidade", "São Paulo"},
                                       {"emp_estado", "SP"}, {"emp_cep", "01000000"}, {"emp_telefone", "1133"},
                                       {"emp_email", "e@x"}, {"emp_logo", base64Encode("\x89PNG logo").toStdString()}}}});
        aponta(f);
        ASSERT_TRUE(dmc.GravaDadosEmpresa(7));
        // The company request carries the configuration as its only query parameter.
        EXPECT_EQ(f.ultima("DadosEmpresa")["query"], json::array({json::array({"config", "7"})}));
    }
    EXPECT_EQ(base.valor("SELECT COUNT(*) FROM EMPRESA").toInt(), 1);
    EXPECT_EQ(base.valor("SELECT EMP_NOME FROM EMPRESA").toString(), "Segunda");
    EXPECT_EQ(base.valor("SELECT EMP_ENDERECO FROM EMPRESA").toString(), "Rua \"A\"");
    EXPECT_EQ(base.valor("SELECT EMP_CIDADE FROM EMPRESA").toString(), QString::fromUtf8("São Paulo"));
    // emp_numero arrives as the JSON number 10 and must be stored as the text "10".
    EXPECT_EQ(base.valor("SELECT EMP_NUMERO FROM EMPRESA").toString(), "10");
    EXPECT_EQ(base.valor("SELECT EMP_LOGO FROM EMPRESA").toByteArray(), QByteArray("\x89PNG logo"));
    EXPECT_TRUE(rec->texts().isEmpty());
}

TEST_F(SyncRest, StockUpdateWritesEveryRowOrNone)
{
    BaseLocal base;
    // Two stock rows with quantity 1 each, so the sum starts at 2.
    for (const char *s : {"INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_DEPO, PAIT_LOTE, PAIT_QTDE) VALUES ('P1','01','P','1','1',1)",
                          "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_DEPO, PAIT_LOTE, PAIT_QTDE) VALUES ('P1','01','M','1','1',1)"})
        base.exec(s);
    // Builds a two-row stock answer whose second quantity is chosen by the caller. The first row
    // is always valid, so a bad second row tests whether the first row's write is undone.
    const auto estoque = [](json qtdeM) {
        return json{{"estoque", json::array({{{"CODIGO", "P1"}, {"COR", "01"}, {"TAM", "P"}, {"QTDE", 5}},
                                             {{"CODIGO", "P1"}, {"COR", "01"}, {"TAM", "M"}, {"QTDE", qtdeM}}})}};
    };
    // Detects partial writes: it stays 2 while no row changed, would be 6 if only the P row took
    // 5, and is 12 after a full update.
    const auto soma = [&] { return base.valor("SELECT SUM(PAIT_QTDE) FROM PA_ITEN").toDouble(); };

    {
        FakeBackOffice f(estoque("muito"));
        aponta(f);
        // "muito" cannot be a quantity. The call must throw EAbort after one message, and the sum
        // of 2 proves the P row's 5 was rolled back.
        EXPECT_THROW(dmc.AtualizaEstoque(7), EAbort);
        EXPECT_EQ(rec->texts().size(), 1);
        EXPECT_DOUBLE_EQ(soma(), 2) << "the first row must not stay written";
    }
    {
        // A server error fails the same way, before any row is touched.
        FakeBackOffice f(json{{"answers", {{"ProdutoEstoqueZID", {{"status", 500}}}}}});
        aponta(f);
        rec->clear();
        EXPECT_THROW(dmc.AtualizaEstoque(7), EAbort);
        EXPECT_EQ(rec->texts().size(), 1);
        EXPECT_DOUBLE_EQ(soma(), 2);
    }
    // The quantity "7" arrives as text and must still be accepted.
    FakeBackOffice f(estoque("7"));
    aponta(f);
    rec->clear();
    std::vector<std::pair<int, int>> progresso;
    // The callback receives (position, maximum) while the rows are written.
    dmc.AtualizaEstoque(7, [&](int p, int m) { progresso.emplace_back(p, m); });
    EXPECT_EQ(base.valor("SELECT PAIT_QTDE FROM PA_ITEN WHERE PAIT_TAM = 'P'").toDouble(), 5);
    EXPECT_EQ(base.valor("SELECT PAIT_QTDE FROM PA_ITEN WHERE PAIT_TAM = 'M'").toDouble(), 7);
    // the bar hears where the writing stands at its own pace: from 0 to the end
    ASSERT_FALSE(progresso.empty());
    EXPECT_EQ(progresso.front(), std::make_pair(0, 2));
    EXPECT_EQ(progresso.back(), std::make_pair(2, 2));
    // Pairs sort by position first, and the maximum stays 2, so this checks that the position
    // never goes back.
    EXPECT_TRUE(std::is_sorted(progresso.begin(), progresso.end()));
    EXPECT_TRUE(rec->texts().isEmpty());
}

TEST_F(SyncRest, OrderBatchBodyOfTwoOrders)
{
    BaseLocal base;
    // The rows cover a customer with a quote and an accent, two contacts (the second mostly NULL),
    // and order 00002 whose items are inserted with item 2 first. Order 00001 has no items and is
    // inserted after order 00002. The expected body lists orders by number and items by item
    // number.
    for (const char *s : {
             "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_CNPJ, CLI_DTCA, CLI_OBSERVACAO) VALUES ('00001', 'Loja \"Á\"', '12.345.678/0001-90', '2024-01-02', NULL)",
             "INSERT INTO CONTATO_CLI (CONT_CCLI, CONT_ITEM, CONT_NOME, CONT_NASC, CONT_TEXT, CONT_CNPJ) VALUES ('00001', 1, 'Ana', '1990-05-06', 'texto longo', '1')",
             "INSERT INTO CONTATO_CLI (CONT_CCLI, CONT_ITEM, CONT_NOME) VALUES ('00001', 2, 'Bia')",
             "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTCA, PED_DTEM, PED_PDESC, PED_CONFIG, PED_MD5, PED_OBSE) VALUES ('00002', '00001', '2024-12-01', '2024-12-02', 2.5, 7, 'ABC', 'obs ç')",
             "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC, PEDIT_PREC_ORI, PEDIT_DT_ENTREGA) VALUES ('00002', 2, 'P2', 3, 10.5, 11.25, '2025-01-10')",
             "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEM) VALUES ('00001', '00001', '2024-11-30')",
             "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC) VALUES ('00002', 1, 'P1', 1.5, 20)",
         })
        base.exec(QString::fromUtf8(s));

    // The server answers with the rejected orders and one customer-code mapping, which must reach
    // the output parameters.
    FakeBackOffice f(json{{"rejeitados", "'00002'"}, {"codclientes", json::array({{{"CodCliRep", "E9"}, {"CodCli", "00001"}}})}});
    aponta(f);
    // Starts as "antes" so the check below proves the call overwrote it.
    QString rejeitados = "antes";
    DataSet codigos;
    // The representative code " 0 1 " must arrive as codrep=0%201, trimmed at both ends with the
    // inner space percent-encoded, after the lote parameter.
    ASSERT_TRUE(dmc.CarregaPedidos(" 0 1 ", "'00001', '00002'", 12, rejeitados, &codigos));
    EXPECT_EQ(rejeitados, "'00002'");
    ASSERT_EQ(codigos.recordCount(), 1);
    EXPECT_EQ(codigos.fieldByName("CodCliRep")->asString(), "E9");

    const json r = f.ultima("UpdateEnviaInformacoes");
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["rawpath"], "/UpdateEnviaInformacoes?lote=12&codrep=0%201");

    // The customer object expected inside each order. Dates are dd/mm/yyyy, NULL columns are
    // written as explicit nulls, integer columns such as cont_item appear as floats like 1.0, and
    // the CNPJ keeps its punctuation here.
    const char *cliente = R"({"cli_codi":"00001","cli_nome":"Loja \"Á\"","cli_fant":null,"cli_cnpj":"12.345.678/0001-90",
        "cli_iest":null,"cli_tele":null,"cli_mail":null,"cli_ende":null,"cli_nend":null,"cli_comp":null,"cli_bair":null,
        "cli_tipo":null,"cli_cep":null,"cli_uf":null,"cli_dtca":"02/01/2024","cli_nomcid":null,"cli_observacao":null,
        "contatos":[
          {"cont_ccli":"00001","cont_item":1.0,"cont_nome":"Ana","cont_fone":null,"cont_mail":null,"cont_nasc":"06/05/1990",
           "cont_tipo":null,"cont_text":"texto longo","cont_obs":null,"cont_cnpj":"1"},
          {"cont_ccli":"00001","cont_item":2.0,"cont_nome":"Bia","cont_fone":null,"cont_mail":null,"cont_nasc":null,
           "cont_tipo":null,"cont_text":null,"cont_obs":null,"cont_cnpj":null}]})";
    // The full expected body. ped_cc_cnpj carries the customer's CNPJ as digits only. Order 00001,
    // which has no items, still carries one item object whose fields are all null.
    const std::string esperado = std::string(R"([
      {"ped_nume":"00001","ped_ccli":"00001","ped_dtca":null,"ped_dtem":"30/11/2024","ped_dten":null,"ped_conp":null,
       "ped_pdesc":null,"ped_cif":null,"ped_obse":null,"ped_tabpre":null,"ped_dtfat":null,"ped_config":null,
       "ped_tabprz":null,"ped_md5":null,"ped_cc_cnpj":"12345678000190","cliente":)") + cliente + R"(,
       "itens":[{"pedit_nume":null,"pedit_item":null,"pedit_codi":null,"pedit_qtde":null,"pedit_cor":null,
                 "pedit_tam":null,"pedit_prec":null,"pedit_tipo":null,"pedit_prec_ori":null,"pedit_dt_entrega":null}]},
      {"ped_nume":"00002","ped_ccli":"00001","ped_dtca":"01/12/2024","ped_dtem":"02/12/2024","ped_dten":null,"ped_conp":null,
       "ped_pdesc":2.5,"ped_cif":null,"ped_obse":"obs ç","ped_tabpre":null,"ped_dtfat":null,"ped_config":7.0,
       "ped_tabprz":null,"ped_md5":"ABC","ped_cc_cnpj":"12345678000190","cliente":)" + cliente + R"(,
       "itens":[{"pedit_nume":"00002","pedit_item":1.0,"pedit_codi":"P1","pedit_qtde":1.5,"pedit_cor":null,
                 "pedit_tam":null,"pedit_prec":20.0,"pedit_tipo":null,"pedit_prec_ori":null,"pedit_dt_entrega":null},
                {"pedit_nume":"00002","pedit_item":2.0,"pedit_codi":"P2","pedit_qtde":3.0,"pedit_cor":null,
                 "pedit_tam":null,"pedit_prec":10.5,"pedit_tipo":null,"pedit_prec_ori":11.25,"pedit_dt_entrega":"10/01/2025"}]}])";
    // Both sides are parsed as ordered_json, so a key in the wrong position fails the test even
    // when all values match.
    const ordered_json corpo = ordered_json::parse(r["body"].get<std::string>());
    const ordered_json previsto = ordered_json::parse(esperado);
    // ordered_json compares objects member by member in order.
    EXPECT_EQ(corpo, previsto) << corpo.dump(1);
    EXPECT_TRUE(rec->texts().isEmpty());
}

TEST_F(SyncRest, EmptyCustomerCodesAreNotSent)
{
    // With no rows to send, RetornaCodCliRepres must still return true, and the server must see no
    // request at all.
    FakeBackOffice f;
    aponta(f);
    DataSet vazio;
    vazio.setFieldDefs({{"CodCli", FieldType::String, 5}, {"CodCliEmp", FieldType::String, 5}});
    EXPECT_TRUE(dmc.RetornaCodCliRepres(&vazio));
    EXPECT_TRUE(f.requisicoes().empty());
}

TEST_F(SyncRest, RemoteSelectRowsBecomeUpperCaseFields)
{
    // 251 characters, enough to make OBS a Memo field instead of a plain string field.
    const std::string longo(251, 'x');
    FakeBackOffice f(json{{"sql_rows", json::array({{{"cod", "1"}, {"obs", longo}, {"valor", 2.5}},
                                                {{"cod", "2"}, {"obs", "curta"}}})}});
    aponta(f);
    DataSet r;
    dmc.BuscaDadosSQL("SELECT", &r, nullptr);
    // Field names come upper-cased from the first row's keys, in order. The second row has no
    // valor and is still read into the same columns.
    ASSERT_EQ(r.fieldNames(), (QStringList{"COD", "OBS", "VALOR"}));
    EXPECT_EQ(r.fieldDefs()[1].type, FieldType::Memo);
    ASSERT_EQ(r.recordCount(), 2);
    // The number 2.5 reads back as the text "2.5".
    EXPECT_EQ(r.valueAt(0, 2).toString(), "2.5");
    EXPECT_EQ(r.valueAt(1, 1).toString(), "curta");
    // Without parametros, the request carries no query string.
    EXPECT_EQ(f.ultima("UpdateCarregaDados")["rawpath"], "/UpdateCarregaDados");

    // Returns the parsed answer as an optional; its "dados" member holds the two rows.
    const auto dados = dmc.ExecutaSqlSelect("CONFIGURADOR", "SELECT");
    ASSERT_TRUE(dados.has_value());
    EXPECT_EQ((*dados)["dados"].size(), 2u);
}

// ------------------------------------------------------------ back-end choice

TEST(SyncEscolha, ChoiceIsMadeOncePerRun)
{
    // The data module built by BaseLocal is dropped, so each case's TDMRepres below acts as a
    // fresh run against the prepared database.
    BaseLocal base;
    base.dm.reset();
    ScopedDialogRecorder rec;
    TDMComunicacao dmc;
    TClientModule1 cm;
    InstalaEscolhaRetaguarda();
    // servidor says whether the port leads to the server; rest is the expected choice. Only
    // "TRUE", the JSON true and "True" choose REST. A FALSE answer, an HTTP 500, a non-JSON answer
    // and an unreachable port all fall back without showing any message.
    const struct {
        const char *caso;
        json cenario;
        bool servidor;
        bool rest;
    } casos[] = {
        {"TRUE", {{"teste_conexao", "TRUE"}}, true, true},
        {"true literal", {{"teste_conexao", true}}, true, true},
        {"True text", {{"teste_conexao", "True"}}, true, true},
        {"FALSE", {{"teste_conexao", "FALSE"}}, true, false},
        {"HTTP 500", {{"answers", {{"TesteConexao", {{"status", 500}}}}}}, true, false},
        {"not JSON", {{"answers", {{"TesteConexao", {{"raw", "ok"}}}}}}, true, false},
        {"no server", json::object(), false, false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        FakeBackOffice f(c.cenario);
        dmc.DsHost = "127.0.0.1";
        const PortaFechada fechada;
        // With no server, the case points at a port with nothing behind it.
        dmc.NrPorta = c.servidor ? f.porta : int(fechada);
        dmc.TimeoutMs = 3000;
        TDMRepres dm; // a new run
        // Asked twice through the data module and once through Retaguarda(). The server must still
        // record one connection test, so the first answer is kept for the rest of the run.
        EXPECT_EQ(dm.bConexaoRest(), c.rest);
        EXPECT_EQ(Retaguarda().EhRest(), c.rest);
        EXPECT_EQ(dm.bConexaoRest(), c.rest);
        if (c.servidor) {
            EXPECT_EQ(f.de("TesteConexao").size(), 1u);
        }
    }
    EXPECT_TRUE(rec->texts().isEmpty()) << "the choice is silent";
    // Resets the default RetornaConexaoRest hook to null once all cases have run.
    TDMRepres::GanchosPadrao().RetornaConexaoRest = nullptr;
}

// ------------------------------------------------------------ DataSnap

namespace {

// Spelled as JSON text: brace lists of two strings would become objects.
json tabela(const std::string &campos, const std::string &linhas)
{
    // Parses both arguments from JSON text, so ["A","Integer"] stays an array instead of turning
    // into an object.
    return {{"fields", json::parse(campos)}, {"rows", json::parse(linhas)}};
}

class SyncDataSnap : public ::testing::Test {
protected:
    // Sets the address on the client module and the time-out on its REST connection, which the
    // DataSnap calls use.
    void aponta(const FakeBackOffice &f, int timeoutMs = 5000)
    {
        cm.DsHost = "127.0.0.1";
        cm.NrPorta = f.porta;
        cm.DSRestConnection->TimeoutMs = timeoutMs;
    }
    ScopedDialogRecorder rec;
    TClientModule1 cm;
};

} // namespace

TEST_F(SyncDataSnap, EveryMethodSendsItsUrlAndReadsItsResult)
{
    // ds_existe gives lote, date, time and result as an array. The time is written on 30/12/1899,
    // so only its time part matters.
    FakeBackOffice f(json{{"login", 3},
                      {"versao", "17"},
                      {"rejeitados", "'00003'"},
                      {"ds_existe", json::array({15, "2024-11-30 00:00:00.000", "1899-12-30 08:09:10.000", true})},
                      {"ds_codclientes", tabela(R"([["CodCliRep","String",5],["CodCli","String",5]])", R"([["E9","00001"]])")},
                      {"ds_select", tabela(R"([["A","Integer"]])", "[[1],[2]]")}});
    aponta(f);
    auto *sm = cm.ServerMethods1Client();
    auto *fg = cm.FuncoesGClient();
    DataSet lista;
    lista.setFieldDefs({{"X", FieldType::String, 3}});
    lista.open();
    lista.appendRow({"abc"});
    // Encodes the one-row list under the name PEDIDO. The two POST cases send it, and the fake
    // reports it back decoded under "datasets".
    const QByteArray listaJson = encodeDataSetList({{"PEDIDO", &lista}});
    QString texto;
    NamedDataSets saida;
    int lote = 0;
    QDateTime d, h;

    // Each row gives the recorded key, the call with its own result checks, the method, the exact
    // raw path and whether a dataset list travels in the body. Path arguments are percent-encoded
    // ("ana maria" becomes ana%20maria, "a/b" becomes a%2Fb). POST method names are wrapped in
    // encoded quotes (%22). ESelect's two empty strings become empty segments, so the path ends in
    // "//".
    const struct {
        const char *chave;
        std::function<void()> chama;
        const char *metodo;
        const char *caminho;
        int listasNoCorpo;
    } casos[] = {
        {"TServerMethods1.GetVersaoServ", [&] { EXPECT_EQ(sm->GetVersaoServ(), "17"); }, "GET",
         "/datasnap/rest/TServerMethods1/GetVersaoServ", 0},
        {"TServerMethods1.TesteConexao", [&] { EXPECT_TRUE(cm.RetornaConexao()); }, "GET",
         "/datasnap/rest/TServerMethods1/TesteConexao", 0},
        {"TServerMethods1.Login", [&] { EXPECT_EQ(cm.ConfereSenha("ana maria", "a/b", "001"), 3); }, "GET",
         "/datasnap/rest/TServerMethods1/Login/ana%20maria/a%2Fb/001/0", 0},
        {"TServerMethods1.GetCfgDisponivel", [&] { cm.GetCfgDisponivel(7, "001", nullptr, nullptr); }, "GET",
         "/datasnap/rest/TServerMethods1/GetCfgDisponivel/7/001", 0},
        {"TServerMethods1.CarregaDadosConfig", [&] { EXPECT_TRUE(cm.CarregaTabelas(7, "001", true)); }, "GET",
         "/datasnap/rest/TServerMethods1/CarregaDadosConfig/7/001/true", 0},
        {"TServerMethods1.RetornaCodCliRepres", [&] { EXPECT_TRUE(sm->RetornaCodCliRepres(listaJson)); }, "POST",
         "/datasnap/rest/TServerMethods1/%22RetornaCodCliRepres%22", 1},
        {"TServerMethods1.DataServidor",
         [&] { EXPECT_EQ(sm->DataServidor("D"), QDateTime(QDate(2024, 12, 31), QTime(10, 20, 30))); }, "GET",
         "/datasnap/rest/TServerMethods1/DataServidor/D", 0},
        {"TServerMethods1.AtualizaConfigRepres", [&] { EXPECT_TRUE(sm->AtualizaConfigRepres(7, "001")); }, "GET",
         "/datasnap/rest/TServerMethods1/AtualizaConfigRepres/7/001", 0},
        {"TServerMethods1.AtualizaNmRepresentante",
         [&] { EXPECT_EQ(sm->AtualizaNmRepresentante("001"), "REPRESENTANTE TESTE"); }, "GET",
         "/datasnap/rest/TServerMethods1/AtualizaNmRepresentante/001", 0},
        {"TServerMethods1.AtualizaEmailFone",
         [&] {
             EXPECT_EQ(sm->AtualizaEmailFone("001", texto), "rep@exemplo.com");
             EXPECT_EQ(texto, "1199990000");
         },
         "GET", "/datasnap/rest/TServerMethods1/AtualizaEmailFone/001", 0},
        {"TServerMethods1.CarregaPedidos",
         [&] {
             EXPECT_TRUE(sm->CarregaPedidos("001", 12, listaJson, texto, saida));
             EXPECT_EQ(texto, "'00003'");
             ASSERT_EQ(saida.size(), 1u);
             EXPECT_EQ(saida[0].second->valueAt(0, 0).toString(), "E9");
         },
         "POST", "/datasnap/rest/TServerMethods1/%22CarregaPedidos%22/001/12", 1},
        {"TServerMethods1.DadosEmpresa", [&] { EXPECT_EQ(sm->DadosEmpresa(7).size(), 1u); }, "GET",
         "/datasnap/rest/TServerMethods1/DadosEmpresa/7", 0},
        {"TServerMethods1.ExistePedido",
         [&] {
             EXPECT_TRUE(sm->ExistePedido("001", "00012", lote, d, h));
             EXPECT_EQ(lote, 15);
             EXPECT_EQ(d.date(), QDate(2024, 11, 30));
             EXPECT_EQ(h.time(), QTime(8, 9, 10));
         },
         "GET", "/datasnap/rest/TServerMethods1/ExistePedido/001/00012", 0},
        {"TServerMethods1.SetVersaoRepres", [&] { sm->SetVersaoRepres("1.0.0.1"); }, "GET",
         "/datasnap/rest/TServerMethods1/SetVersaoRepres/1.0.0.1", 0},
        {"TServerMethods1.GetVersaoRepresen", [&] { sm->GetVersaoRepresen("1.0.0.1", "001"); }, "GET",
         "/datasnap/rest/TServerMethods1/GetVersaoRepresen/1.0.0.1/001", 0},
        {"TFuncoesG.BuscaTipoItem", [&] { EXPECT_EQ(fg->BuscaTipoItem(7), "G"); }, "GET",
         "/datasnap/rest/TFuncoesG/BuscaTipoItem/7", 0},
        {"TFuncoesG.ESelect",
         [&] {
             const auto r = fg->ESelect("SELECT * FROM T WHERE A = 'x/y?'", texto, false, "", "", std::nullopt);
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(r[0].first, "SELECT");
             EXPECT_EQ(r[0].second->recordCount(), 2);
         },
         "POST", "/datasnap/rest/TFuncoesG/%22ESelect%22/SELECT%20%2A%20FROM%20T%20WHERE%20A%20%3D%20%27x%2Fy%3F%27/false//",
         0},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.chave);
        c.chama();
        const json r = f.ultima(c.chave);
        ASSERT_FALSE(r.is_null());
        EXPECT_EQ(r["method"], c.metodo);
        EXPECT_EQ(r["rawpath"], c.caminho);
        EXPECT_EQ(cabecalho(r, "Accept"), "application/JSON");
        EXPECT_EQ(cabecalho(r, "Content-Type"), "text/plain;charset=UTF-8");
        EXPECT_EQ(cabecalho(r, "If-Modified-Since"), "Mon, 1 Oct 1990 05:00:00 GMT");
        EXPECT_EQ(cabecalho(r, "Pragma"), "<none>");
        // Only the POST cases carry the list, and the fake must decode it back to the name PEDIDO
        // and its single row.
        if (c.listasNoCorpo) {
            ASSERT_EQ(r["datasets"].size(), 1u);
            EXPECT_EQ(r["datasets"][0][0][0], "PEDIDO");
            EXPECT_EQ(r["datasets"][0][0][1]["rows"], json::array({json::array({"abc"})}));
        }
    }
    // ESelect posts the literal text "null" as its body.
    EXPECT_EQ(f.ultima("TFuncoesG.ESelect")["body"], "null");
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}

TEST_F(SyncDataSnap, SessionIsKeptUntilTheServerExpiresIt)
{
    // The server issues session S1 on its answers and fails GetCfgDisponivel once with a
    // SessionExpired message.
    FakeBackOffice f(json{{"session", "S1"},
                      {"answers", {{"TServerMethods1.GetCfgDisponivel",
                                    {{"status", 500}, {"times", 1}, {"body", {{"SessionExpired", "Sessão expirada"}}}}}}}});
    aponta(f);
    cm.RetornaConexao();
    cm.RetornaConexao();
    DataSet ult, cfg;
    ult.setFieldDefs({{"MANTIDO", FieldType::String, 5}});
    ult.open();
    ult.appendRow({"x"});
    // The third request still sends S1 and is told the session expired. The message gets the "Erro
    // na Consulta de Cargas:" prefix.
    cm.GetCfgDisponivel(1, "001", &ult, &cfg);
    ASSERT_EQ(rec->texts(), QStringList{QString::fromUtf8("Erro na Consulta de Cargas: Sessão expirada")});
    EXPECT_EQ(ult.recordCount(), 1) << "the targets keep what they had";
    cm.ServerMethods1Client()->GetVersaoServ();

    const auto reqs = f.requisicoes();
    // Exactly four requests, so the expired call was not retried.
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(cabecalho(reqs[0], "Pragma"), "<none>");
    EXPECT_EQ(cabecalho(reqs[1], "Pragma"), "dssession=S1");
    EXPECT_EQ(cabecalho(reqs[2], "Pragma"), "dssession=S1");
    EXPECT_EQ(cabecalho(reqs[3], "Pragma"), "<none>");
}

TEST_F(SyncDataSnap, ErrorAnswersShowContextAndMessage)
{
    // A plain-text 500 body is shown after the query's context prefix. A JSON error member is
    // shown on its own, as the second expected message confirms.
    FakeBackOffice f(json{{"answers", {{"TServerMethods1.GetCfgDisponivel", {{"status", 500}, {"raw", "falha geral"}}},
                                   {"TServerMethods1.CarregaDadosConfig", {{"status", 500}, {"body", {{"error", "sem carga"}}}}}}}});
    aponta(f);
    cm.GetCfgDisponivel(1, "001", nullptr, nullptr);
    EXPECT_FALSE(cm.CarregaTabelas(1, "001", false));
    EXPECT_EQ(rec->texts(), (QStringList{"Erro na Consulta de Cargas: falha geral", "sem carga"}));
    // After the failed load the list exists but is empty.
    ASSERT_TRUE(cm.oLstCDS);
    EXPECT_TRUE(cm.oLstCDS->empty());
}

TEST_F(SyncDataSnap, LoadTablesAreNamedByPositionIncludingTheTwelfth)
{
    // All twelve tables arrive with an empty name. Each must be named by its position through
    // NomeTabelaCarga, including index 11.
    json carga = json::array();
    for (int i = 0; i < 12; ++i)
        carga.push_back(json::array({"", tabela(R"([["COL","Integer"]])", "[[" + std::to_string(i) + "]]")}));
    FakeBackOffice f(json{{"ds_carga", carga}, {"ds_cfgdisponivel", tabela(R"([["CONF_CODIGO","Integer"],["CONF_DESCRICAO","String",20]])", R"([[7,"Verão"]])")},
                      {"ds_ultsincr", tabela(R"([["CONF_DESCRICAO","String",20]])", "[]")}});
    aponta(f);
    cm.oLstCDS = std::make_unique<TListaCDS>();
    // A stale entry that loading must replace, as the size check of 12 confirms.
    cm.oLstCDS->push_back(std::make_unique<DataSet>());
    ASSERT_TRUE(cm.CarregaTabelas(7, "001", false));
    ASSERT_EQ(cm.oLstCDS->size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(cm.oLstCDS->at(size_t(i))->objectName(), TClientModule1::NomeTabelaCarga(i));
        EXPECT_EQ(cm.oLstCDS->at(size_t(i))->valueAt(0, 0).toInt(), i);
    }
    EXPECT_EQ(cm.oLstCDS->back()->objectName(), "PRODUTO_ORDEM");

    DataSet ult, cfg;
    cm.GetCfgDisponivel(1, "001", &ult, &cfg);
    ASSERT_EQ(cfg.recordCount(), 1);
    EXPECT_EQ(cfg.fieldByName("CONF_DESCRICAO")->asString(), QString::fromUtf8("Verão"));
    // An answer with fields but no rows still leaves ult open, with zero records.
    EXPECT_TRUE(ult.active());
    EXPECT_EQ(ult.recordCount(), 0);
    // LimpaLista releases the whole list, leaving oLstCDS null.
    cm.LimpaLista();
    EXPECT_FALSE(cm.oLstCDS);
}

TEST_F(SyncDataSnap, TransportFaultsReachTheCallerWithinTheTimeOut)
{
    // The load answer is held back 3 seconds, and the connection test's connection is dropped.
    // With a 600 ms time-out both calls must throw NetError.
    FakeBackOffice f(json{{"answers", {{"TServerMethods1.CarregaDadosConfig", {{"delay", 3}}},
                                   {"TServerMethods1.TesteConexao", {{"drop", true}}}}}});
    aponta(f, 600);
    // the 3 s answer would have loaded the tables: the throw is the time-out's
    EXPECT_THROW(cm.CarregaTabelas(1, "001", false), NetError);
    // A dropped connection also surfaces as NetError rather than as a false result.
    EXPECT_THROW(cm.RetornaConexao(), NetError);
    EXPECT_TRUE(rec->texts().isEmpty()) << "the caller shows these";
}

TEST_F(SyncDataSnap, AddressChangesTakeEffectAtTheNextCall)
{
    // Two servers that report different versions. Changing NrPorta between calls must reach the
    // second one, so the address is read again on each call.
    FakeBackOffice a(json{{"versao", "1"}}), b(json{{"versao", "2"}});
    aponta(a);
    EXPECT_EQ(cm.ServerMethods1Client()->GetVersaoServ(), "1");
    cm.NrPorta = b.porta;
    EXPECT_EQ(cm.ServerMethods1Client()->GetVersaoServ(), "2");
}

TEST_F(SyncDataSnap, CustomerCodesAndCompanyTravelAsDatasets)
{
    BaseLocal base;
    // The logo column is typed Blob and its value arrives as {"b64": ...}. It must be stored as
    // the three bytes checked below.
    FakeBackOffice f(json{{"ds_empresa", tabela(R"([["EMP_PAT","String",4],["EMP_NOME","String",80],["EMP_CIDADE","String",30],["EMP_LOGO","Blob"]])",
                                            R"([["001","Empresa \"X\"","Maringá",{"b64":"AAEC"}]])")}});
    aponta(f);
    // The module's own customer-code dataset, filled with two rows and then posted.
    cm.CDSCodClientes->appendRow({"00001", "E1"});
    cm.CDSCodClientes->appendRow({"00002", "E2"});
    EXPECT_TRUE(cm.RetornaCodCliRepres(cm.CDSCodClientes));
    const json r = f.ultima("TServerMethods1.RetornaCodCliRepres");
    ASSERT_EQ(r["datasets"].size(), 1u);
    // The customer codes are sent as one dataset with an empty name.
    EXPECT_EQ(r["datasets"][0][0][0], "");
    EXPECT_EQ(r["datasets"][0][0][1]["rows"], json::parse(R"([["00001","E1"],["00002","E2"]])"));

    ASSERT_TRUE(cm.GravaDadosEmpresa(7));
    // The quote in the company name must survive the trip from the dataset into the local table.
    EXPECT_EQ(base.valor("SELECT EMP_NOME FROM EMPRESA WHERE EMP_PAT = '001'").toString(), "Empresa \"X\"");
    EXPECT_EQ(base.valor("SELECT EMP_CIDADE FROM EMPRESA").toString(), QString::fromUtf8("Maringá"));
    EXPECT_EQ(base.valor("SELECT EMP_LOGO FROM EMPRESA").toByteArray(), QByteArray("\x00\x01\x02", 3));
    EXPECT_TRUE(rec->texts().isEmpty());
}
