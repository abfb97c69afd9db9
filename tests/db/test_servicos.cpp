/*
 * Checks the representative data module's database services against a fresh copy of an upgraded
 * database: the login check, reads and writes of CONFIG, batch marking, customer codes from the
 * server, the tax-number look-up, tier prices, stock and grade queries. ServicosTest builds the
 * upgraded template for the suite and, before each test, installs a new copy and starts a new
 * module on it. AtualizaConfigTest, LoteTest and PrecoTest add their own rows or module fields on
 * top. Looping tests call reinicia (and prepara) per case so every case starts from the same
 * state. Dialogs the module shows are caught by rec; what was committed is checked from a second
 * connection.
 */
#include "TestDb.h"

#include "data/UntScriptsRep.h"
#include "data/untDMRepres.h"
#include "platform/Cp1252.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Members are destroyed in reverse order, so dm goes before rec and inst, and the module is
// released before the install it is connected to.
class ServicosTest : public ::testing::Test {
protected:
    // before any fixture sets the executable's folder
    static void SetUpTestSuite() { upgradedTemplate(); }
    // Runs before every test, so no test sees another's rows.
    void SetUp() override { reinicia(); }

    // A fresh copy of the upgraded database and a module started on it.
    void reinicia()
    {
        // The old module is released first, so its connection is gone before the database file it
        // used is replaced.
        dm.reset();
        installTemplate(inst, upgradedTemplate());
        // Built with empty hooks; the next line requires its connection to be open right after
        // construction.
        dm = std::make_unique<TDMRepres>(TDMRepresGanchos{});
        ASSERT_TRUE(dm->XRDtRepres->Connected());
    }

    // Both helpers run on the module's own connection; checks that must prove a commit use a
    // second connection from inst.
    void sql(const QString &texto) { execSql(*dm->XRDtRepres, texto); }
    QVariant valor(const QString &texto) { return scalar(*dm->XRDtRepres, texto); }

    // Scratch install that holds the database copy; inst.connect() opens independent connections
    // to it.
    ScratchInstall inst;
    // Records every dialog the module shows; an empty rec->texts() means the call showed nothing.
    ScopedDialogRecorder rec;
    // Held by pointer so reinicia can drop and rebuild the module in the middle of a test.
    std::unique_ptr<TDMRepres> dm;
};

TEST_F(ServicosTest, LoginCheckMatchesUserWithoutCaseThroughTheFirstRow)
{
    struct Caso {
        const char *usuario;
        const char *senha;
        int esperado;
    };
    // Expected codes: 0 for a matched user and password, 2 for a known user with a wrong password,
    // 1 for no user. The quoted case must not run as SQL: CONFIG still has its row, as the name
    // and code read afterwards show.
    const Caso casos[] = {
        {"Ana", "Segredo", 0},
        {"ana ", "  sEGREDO ", 0}, // exact look-up misses, the first row matches
        {"Ana", "outra", 2},
        {"ANA", "outra", 2},
        {"Bia", "Segredo", 1},
        {"O'Neil", "x'; DELETE FROM CONFIG", 1},
        {"", "", 1},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(dm->ConfereSenha(c.usuario, c.senha), c.esperado) << c.usuario << "/" << c.senha;
    // The check leaves its query closed.
    EXPECT_FALSE(dm->XRQSenha->active());
    EXPECT_EQ(dm->BuscaNomeRep(), "Ana");
    EXPECT_EQ(dm->BuscaCodRep(), "001");

    // With CONFIG empty no login matches, and the readers fall back to "", "-999" and 0.
    sql("DELETE FROM CONFIG");
    EXPECT_EQ(dm->ConfereSenha("Ana", "Segredo"), 1);
    EXPECT_EQ(dm->BuscaNomeRep(), "");
    EXPECT_EQ(dm->BuscaCodRep(), "-999");
    EXPECT_EQ(dm->BuscaNrRefer(), 0);
}

TEST_F(ServicosTest, LoginMessages)
{
    // Codes 1 to 4 have their own message, with \r between its lines; any other code, 0 and 5
    // included, gets "Erro desconhecido".
    const std::pair<int, const char *> casos[] = {
        {1, "Usuário inválido!"},
        {2, "Senha inválida!"},
        {3, "Problema no acesso do Representante!\rUsuário não pertence ao Representante!"},
        {4, "Problema no acesso do Representante!\r     Usuário não está Ativo!\rFavor entrar em contato com a Empresa!"},
        {0, "Erro desconhecido"},
        {5, "Erro desconhecido"},
    };
    for (const auto &[codigo, texto] : casos)
        EXPECT_EQ(TDMRepres::MensErroLogin(codigo), QString::fromUtf8(texto)) << codigo;
}

TEST_F(ServicosTest, ConfigReadsAndCatalogueTest)
{
    // The template's NRREFER is NULL, read as 0.
    EXPECT_EQ(dm->BuscaNrRefer(), 0); // NULL
    sql("UPDATE CONFIG SET NRREFER = 3");
    EXPECT_EQ(dm->BuscaNrRefer(), 3);

    // As these cases expect, CampoExiste answers false for a column the catalogue lists and true
    // for a missing column or a missing table; names are matched as given, so lower-case ones are
    // not found.
    EXPECT_FALSE(dm->CampoExiste("CONFIG", "CODREP"));
    EXPECT_FALSE(dm->CampoExiste("PA_ITEN", "PAIT_BLOQUEIA_EST"));
    EXPECT_TRUE(dm->CampoExiste("CONFIG", "NAO_EXISTE"));
    EXPECT_TRUE(dm->CampoExiste("TABELA_QUE_NAO_EXISTE", "CODREP"));
    EXPECT_TRUE(dm->CampoExiste("config", "codrep")); // catalogue names are upper case

    // Marks the last configuration as -1 in NRULTCONFIG.
    dm->SetCargaInvalida("001");
    EXPECT_EQ(valor("SELECT NRULTCONFIG FROM CONFIG").toInt(), -1);
}

// prepara gives CONFIG known old values and gives the module a new value for every field
// AtualizaConfig writes, so each column shows whether it was written (new value) or skipped (old
// value).
class AtualizaConfigTest : public ServicosTest {
protected:
    void SetUp() override
    {
        ServicosTest::SetUp();
        prepara();
    }
    void prepara()
    {
        // Dates in month/day/year form; each old value differs from its new one, so a skipped
        // column stays visible.
        sql("UPDATE CONFIG SET DTDEENTREGA = '01/01/2000', DTATEENTREGA = '12/31/2050', IDDIGCOLECAO = 'X', "
            "QTDEMAXITEM = 99, DSEMAIL = 'antigo@x.com', NRFONE = '000'");
        dm->sCodRep = "001";
        dm->iConfig = 7;
        // Only the date of dData (2026-03-04) is expected in DTULTSINCRONIZACAO, and only the time
        // of hHora (15:16:17) in HRULTSINCRONIZACAO.
        dm->dData = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
        dm->hHora = QDateTime(QDate(2026, 3, 4), QTime(15, 16, 17));
        dm->dDtValidade = QDateTime(QDate(2026, 12, 31), QTime());
        dm->eVlrMinimo = 12.5;
        dm->eVlrMinimoPed = 300.25;
        dm->iNrRefer = 2;
        // Apostrophe and accents check quoting and the stored encoding of the name and the
        // observation.
        dm->sNmRep = "João D'Ávila";
        dm->sIdBloq = "S";
        dm->sIdDigPreco = "S";
        dm->sIdCliEmailObr = "S";
        dm->sIdRelEstoque = "S";
        dm->sIdImgProduto = "N";
        dm->sObservacao = "Atenção: preços válidos";
        dm->dDtDeEntrega = QDateTime(QDate(2026, 4, 1), QTime());
        dm->dDtAteEntrega = QDateTime(QDate(2026, 6, 30), QTime());
        dm->sIdDigColecao = "S";
        dm->eQtdeMaxItem = 500;
    }
    // The column name comes only from the tests' own constants.
    QString texto(const char *coluna) { return valor(QString("SELECT %1 FROM CONFIG").arg(coluna)).toString(); }
};

TEST_F(AtualizaConfigTest, OptionalColumnsFollowServerAndClientVersions)
{
    // Each case pairs a server and client version with the optional groups expected written: (1,
    // 2032) none; (2, 2033) delivery dates and the collection flag; (4, 2032) delivery dates and
    // the maximum quantity.
    struct Caso {
        int servidor;
        int cliente;
        bool entrega;
        bool colecao;
        bool qtdeMax;
    };
    const Caso casos[] = {
        {1, 2032, false, false, false},
        {2, 2033, true, true, false},
        {4, 2032, true, false, true},
    };
    for (const Caso &c : casos) {
        // A fresh database per case, so a column written by an earlier case cannot look written in
        // this one.
        reinicia();
        prepara();
        // One number names both versions: server 2 with client 2033 is traced as 22033.
        SCOPED_TRACE(c.servidor * 10000 + c.cliente);
        EXPECT_TRUE(dm->AtualizaConfig(c.servidor, c.cliente));
        EXPECT_TRUE(rec->texts().isEmpty());
        EXPECT_EQ(valor("SELECT NRULTCONFIG FROM CONFIG").toInt(), 7);
        EXPECT_EQ(valor("SELECT DTULTSINCRONIZACAO FROM CONFIG").toDate(), QDate(2026, 3, 4));
        EXPECT_EQ(valor("SELECT HRULTSINCRONIZACAO FROM CONFIG").toTime(), QTime(15, 16, 17));
        EXPECT_EQ(valor("SELECT DTVALIDADE FROM CONFIG").toDate(), QDate(2026, 12, 31));
        EXPECT_DOUBLE_EQ(valor("SELECT VLMINIMOPED FROM CONFIG").toDouble(), 300.25);
        EXPECT_EQ(texto("NMREPRESENTANTE"), QString::fromUtf8("João D'Ávila"));
        // Cast to OCTETS returns the stored bytes, so this checks the observation was saved in
        // Cp1252.
        EXPECT_EQ(valor("SELECT CAST(OBSERVACAO AS VARCHAR(100) CHARACTER SET OCTETS) FROM CONFIG").toByteArray(),
                  toCp1252("Atenção: preços válidos"));
        EXPECT_EQ(valor("SELECT DTDEENTREGA FROM CONFIG").toDate(), c.entrega ? QDate(2026, 4, 1) : QDate(2000, 1, 1));
        EXPECT_EQ(valor("SELECT DTATEENTREGA FROM CONFIG").toDate(),
                  c.entrega ? QDate(2026, 6, 30) : QDate(2050, 12, 31));
        EXPECT_EQ(texto("IDDIGCOLECAO"), c.colecao ? "S" : "X");
        EXPECT_DOUBLE_EQ(valor("SELECT QTDEMAXITEM FROM CONFIG").toDouble(), c.qtdeMax ? 500 : 99);
        // the transaction was committed: another connection sees it
        auto outra = inst.connect();
        EXPECT_EQ(scalar(*outra, "SELECT NRULTCONFIG FROM CONFIG").toInt(), 7);
    }
}

TEST_F(AtualizaConfigTest, EmailAndPhoneOnlyWhenGiven)
{
    struct Caso {
        const char *email;
        const char *fone;
        const char *emailFinal;
        const char *foneFinal;
    };
    // Blank e-mail (spaces only) or empty phone keeps the old value; a given one replaces it,
    // quote and all.
    const Caso casos[] = {
        {"  ", "", "antigo@x.com", "000"},
        {"", "(11) 5555-0000", "antigo@x.com", "(11) 5555-0000"},
        {"o'neil@x.com", "", "o'neil@x.com", "000"},
        {"a@b.com", "123", "a@b.com", "123"},
    };
    for (const Caso &c : casos) {
        reinicia();
        prepara();
        dm->sDsEmail = c.email;
        dm->sNrFone = c.fone;
        EXPECT_TRUE(dm->AtualizaConfig(1, 2032)) << c.email << "/" << c.fone;
        EXPECT_EQ(texto("DSEMAIL"), c.emailFinal);
        EXPECT_EQ(texto("NRFONE"), c.foneFinal);
    }
}

TEST_F(AtualizaConfigTest, FirstStatementFailingIsShownAndAnswersFalse)
{
    dm->sIdDigPreco = "SS"; // does not fit VARCHAR(1)
    dm->sNrFone = "123";
    EXPECT_FALSE(dm->AtualizaConfig(4, 2033));
    ASSERT_EQ(rec->texts().size(), 1);
    EXPECT_EQ(rec->entries()[0].kind, "message");
    // The main update did not happen (NRULTCONFIG keeps the template's NULL, not 7), yet the phone
    // given is stored: it is written apart from the statement that failed.
    EXPECT_TRUE(valor("SELECT NRULTCONFIG FROM CONFIG").isNull());
    EXPECT_EQ(texto("NRFONE"), "123");
}

// Every test starts with NRLOTE 4 and three closed orders in no batch.
class LoteTest : public ServicosTest {
protected:
    void SetUp() override
    {
        ServicosTest::SetUp();
        sql("UPDATE CONFIG SET NRLOTE = 4");
        for (const char *n : {"00001", "00002", "00003"})
            sql(QString("INSERT INTO PEDIDO (PED_NUME, PED_IDFECHADO) VALUES ('%1', 'S')").arg(n));
    }
    // Each marked order as "number|batch|date|time", by order number, so one comparison shows
    // which orders were marked and with what stamp.
    QStringList marcados()
    {
        TXRQuery q;
        q.SetDatabase(dm->XRDtRepres);
        q.SQL().Add("SELECT PED_NUME, PED_NRLOTE, PED_DTSINCRONIZACAO, PED_HRSINCRONIZACAO FROM PEDIDO "
                    "WHERE PED_NRLOTE IS NOT NULL ORDER BY PED_NUME");
        q.Open();
        QStringList r;
        for (q.first(); !q.eof(); q.next())
            r << q.field(0)->asString() + "|" + q.field(1)->asString() + "|"
                    + q.field(2)->asDate().toString(Qt::ISODate) + "|" + q.field(3)->asTime().toString(Qt::ISODate);
        return r;
    }
    // Only the date of data and only the time of hora (08:09:10) are expected on the orders.
    const QDateTime data{QDate(2026, 5, 6), QTime(0, 0)};
    const QDateTime hora{QDate(1899, 12, 30), QTime(8, 9, 10)};
};

TEST_F(LoteTest, MarksTheListedOrdersAndAdvancesTheBatch)
{
    // The orders come as one text of quoted numbers; 5 stamps orders 00001 and 00003 and becomes
    // CONFIG's NRLOTE, leaving 00002 alone.
    EXPECT_TRUE(dm->AtualizaLote("001", 5, "'00001','00003'", data, hora));
    EXPECT_TRUE(rec->texts().isEmpty());
    EXPECT_EQ(marcados(), (QStringList{"00001|5|2026-05-06|08:09:10", "00003|5|2026-05-06|08:09:10"}));
    EXPECT_EQ(valor("SELECT NRLOTE FROM CONFIG").toInt(), 5);
    auto outra = inst.connect();
    EXPECT_EQ(scalar(*outra, "SELECT NRLOTE FROM CONFIG").toInt(), 5);
}

TEST_F(LoteTest, BadNumbersInTheListMarkOnlyWhatTheyName)
{
    // The doubled quote stores the order number 0'2.
    sql("INSERT INTO PEDIDO (PED_NUME) VALUES ('0''2')");
    // A quote written doubled and a space after the comma still name both orders.
    EXPECT_TRUE(dm->AtualizaLote("001", 5, "'0''2', '00002'", data, hora));
    EXPECT_EQ(marcados(), (QStringList{"0'2|5|2026-05-06|08:09:10", "00002|5|2026-05-06|08:09:10"}));

    // text that tries to leave the list is just a number that matches nothing
    EXPECT_TRUE(dm->AtualizaLote("001", 6, "'00001') OR (1=1", data, hora));
    EXPECT_EQ(valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NRLOTE = 6").toInt(), 0);
}

TEST_F(LoteTest, FailureOfTheSecondStatementLeavesNothingBehind)
{
    // The trigger makes every CONFIG update raise E_TESTE, so advancing NRLOTE fails after the
    // orders could have been marked.
    sql("CREATE EXCEPTION E_TESTE 'config travada'");
    sql("CREATE TRIGGER TR_TESTE FOR CONFIG BEFORE UPDATE AS BEGIN EXCEPTION E_TESTE; END");

    EXPECT_FALSE(dm->AtualizaLote("001", 5, "'00001','00002'", data, hora));
    ASSERT_EQ(rec->texts().size(), 1);
    EXPECT_TRUE(rec->texts()[0].contains("config travada")) << rec->texts()[0].toStdString();

    // the next write's commit must not make the first half permanent
    dm->XRTransaction->CommitRetaining();
    // No order marked and NRLOTE still 4: the marking was undone with the failed step.
    EXPECT_EQ(marcados(), QStringList{});
    EXPECT_EQ(valor("SELECT NRLOTE FROM CONFIG").toInt(), 4);
}

TEST_F(LoteTest, UnknownRepresentativeMarksNothing)
{
    // An unknown representative code gives one message naming it, and nothing is marked even after
    // a later commit.
    EXPECT_FALSE(dm->AtualizaLote("999", 5, "'00001'", data, hora));
    ASSERT_EQ(rec->texts().size(), 1);
    EXPECT_TRUE(rec->texts()[0].contains("999"));
    dm->XRTransaction->CommitRetaining();
    EXPECT_EQ(marcados(), QStringList{});
    EXPECT_EQ(valor("SELECT NRLOTE FROM CONFIG").toInt(), 4);
}

// GravaCodCliEmp stores each row's CodCli as the customer's CLI_CODCLIEMP and flags it sent, or
// stores nothing at all.
TEST_F(ServicosTest, CustomerCodesFromTheServerAreAllOrNothing)
{
    for (const char *c : {"00001", "00002", "00003"})
        sql(QString("INSERT INTO CLIENTE (CLI_CODI, CLI_IDENVIADO) VALUES ('%1', 'N')").arg(c));
    // Builds the server's answer: a 5-character customer code and a 20-character company code per
    // row.
    auto codigos = [](std::vector<std::pair<QString, QString>> linhas) {
        auto ds = std::make_unique<DataSet>();
        ds->setFieldDefs({{"CodCliRep", FieldType::String, 5}, {"CodCli", FieldType::String, 20}});
        for (auto &[rep, emp] : linhas)
            ds->appendRow({rep, emp});
        return ds;
    };
    // Sent customers as "code=company code", comma-separated and by code; empty text when none is
    // sent.
    auto enviados = [this] {
        return valor("SELECT LIST(CLI_CODI || '=' || CLI_CODCLIEMP, ',') FROM "
                     "(SELECT CLI_CODI, CLI_CODCLIEMP FROM CLIENTE WHERE CLI_IDENVIADO = 'S' ORDER BY CLI_CODI)")
            .toString();
    };

    auto vazio = codigos({});
    // An empty answer changes nothing and leaves the dataset closed.
    dm->GravaCodCliEmp(vazio.get());
    EXPECT_FALSE(vazio->active());
    EXPECT_EQ(enviados(), "");

    // The second row's company code is meant not to fit CLI_CODCLIEMP.
    auto falha = codigos({{"00001", "900"}, {"00002", "CODIGO-LONGO-DEMAIS"}});
    EXPECT_THROW(dm->GravaCodCliEmp(falha.get()), EDatabaseError);
    EXPECT_FALSE(falha->active());
    // Even after a commit the first row's write is gone, so the failure undid the whole answer.
    dm->XRTransaction->CommitRetaining();
    EXPECT_EQ(enviados(), "");

    // The quote in 9'1 is stored as is.
    auto ok = codigos({{"00001", "900"}, {"00003", "9'1"}});
    dm->GravaCodCliEmp(ok.get());
    EXPECT_EQ(enviados(), "00001=900,00003=9'1");
}

// Tax numbers match with or without punctuation on either side, as the stored 44.555.666/0001-72
// and the plain 11222333000181 show.
TEST_F(ServicosTest, CustomerByTaxNumberIgnoresPunctuationBothWays)
{
    sql("INSERT INTO CLIENTE (CLI_CODI, CLI_CNPJ) VALUES ('00001', '11222333000181')");
    sql("INSERT INTO CLIENTE (CLI_CODI, CLI_CNPJ) VALUES ('00002', '44.555.666/0001-72')");
    sql("INSERT INTO CLIENTE (CLI_CODI, CLI_CNPJ) VALUES ('00003', '')");
    // Spaces around the input are ignored; empty, blank or partial input finds nothing, even
    // though customer 00003 has an empty tax number.
    const std::pair<const char *, bool> casos[] = {
        {"11.222.333/0001-81", true},
        {"11222333000181", true},
        {"44555666000172", true},
        {" 44.555.666/0001-72 ", true},
        {"44555666000173", false},
        {"", false},
        {"   ", false},
        {"11'222", false},
    };
    for (const auto &[cnpj, achou] : casos)
        EXPECT_EQ(dm->LeClienteCNPJ(cnpj), achou) << cnpj;
    EXPECT_TRUE(rec->texts().isEmpty());
}

// Product P'1 colour 01: size M has a blank band, read as UU, and size G band B1; table T1 has
// three UU tiers and one B1 tier.
class PrecoTest : public ServicosTest {
protected:
    void SetUp() override
    {
        ServicosTest::SetUp();
        // size M has no band (UU); size G carries band B1
        sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_FAIXA_TAM, PAIT_IDESGOTADO) "
            "VALUES ('P''1', '01', 'M', '', 'N')");
        sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_FAIXA_TAM, PAIT_IDESGOTADO) "
            "VALUES ('P''1', '01', 'G', 'B1', 'N')");
        // Each row: band, tier number, maximum quantity, price, list price.
        const char *faixas[] = {
            "'UU', 1, 10, 5.00, 6.00",
            "'UU', 2, 50, 4.50, 5.00",
            "'UU', 3, 999, 4.00, NULL",
            "'B1', 1, 999, 7.00, 7.50",
        };
        for (const char *f : faixas)
            sql(QString("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA_TAM, PREC_FAIXA, "
                        "PREC_QTDMAXIMA, PREC_PRECO, PREC_PRECO_ORI) VALUES ('P''1', 'T1', %1)")
                    .arg(f));
    }
};

TEST_F(PrecoTest, TierPriceAndItsListPrice)
{
    struct Caso {
        const char *tam;
        double qtd;
        double preco;
        double precoLinha;
        double lista;
    };
    // The tier is the first whose maximum covers the quantity: 10 takes the tier up to 10 (5.00),
    // 11 the one up to 50 (4.50), 500 the one up to 999 (4.00), 1000 none (0). The list price
    // follows that tier; without one, the line's price given is returned.
    const Caso casos[] = {
        {"M", 10, 5.00, 5.00, 6.00}, // the list price of the tier that sets the price
        {"M", 1, 5.00, 0, 6.00},     // never the smaller one of a wider tier
        {"M", 11, 4.50, 4.50, 5.00},
        {"M", 500, 4.00, 3.20, 3.20}, // tier without list price: the line's price
        {"M", 500, 4.00, 0, 0},
        {"M", 1000, 0, 5.00, 5.00}, // no tier at all
        {"G", 10, 7.00, 7.00, 7.50},
        {"P", 10, 0, 0, 0},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(std::string(c.tam) + " " + std::to_string(c.qtd));
        EXPECT_DOUBLE_EQ(dm->BuscaPreco("P'1", "T1", c.tam, c.qtd), c.preco);
        EXPECT_DOUBLE_EQ(dm->BuscaPrecoOri("P'1", "T1", c.tam, c.qtd, c.precoLinha), c.lista);
    }
    // Table T2 has no tiers, so no price.
    EXPECT_DOUBLE_EQ(dm->BuscaPreco("P'1", "T2", "M", 1), 0);
}

// Size G's colours carry two bands (B1, and UU through a blank and a missing
// band): the tier and its list price come from the first tier of either,
// as the price alone is read.
TEST_F(PrecoTest, ATierOfAnyBandOfTheSizesColoursSetsPriceAndListPrice)
{
    // Colours 02 and 03 of size G, with a blank and a NULL band, both taken as UU.
    sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_FAIXA_TAM, PAIT_IDESGOTADO) "
        "VALUES ('P''1', '02', 'G', ' ', 'N')");
    sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_FAIXA_TAM, PAIT_IDESGOTADO) "
        "VALUES ('P''1', '03', 'G', NULL, 'N')");
    // the same tier and price as UU's second one, without a list price
    sql("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA_TAM, PREC_FAIXA, PREC_QTDMAXIMA, "
        "PREC_PRECO, PREC_PRECO_ORI) VALUES ('P''1', 'T1', 'B1', 2, 50, 4.50, NULL)");
    struct Caso {
        const char *tam;
        double qtd;
        double preco;
        double lista;
    };
    const Caso casos[] = {
        {"G", 10, 5.00, 6.00},  // UU's first tier, though the first colour is B1
        {"G", 20, 4.50, 5.00},  // two bands tie: the one with a list price
        {"G", 500, 4.00, 0},    // UU's 4.00 before B1's 7.00, without a list price
        {"G", 1000, 0, 0},      // beyond every tier
        {"M", 20, 4.50, 5.00},  // M's only colour is UU: B1's tier is not M's
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(std::string(c.tam) + " " + std::to_string(c.qtd));
        // Price and list price come together from one tier; BuscaPreco must give the same price.
        const TDMRepres::FaixaPreco f = dm->BuscaFaixaPreco("P'1", "T1", c.tam, c.qtd);
        EXPECT_DOUBLE_EQ(f.preco, c.preco);
        EXPECT_DOUBLE_EQ(f.precoOri, c.lista);
        EXPECT_DOUBLE_EQ(dm->BuscaPreco("P'1", "T1", c.tam, c.qtd), f.preco);
    }
}

// The tier is the one ORDER BY TP.PREC_QTDMAXIMA, TP.PREC_PRECO,
// TP.PREC_PRECO_ORI NULLS LAST puts first, whatever order the rows were
// stored in. Ties: a missing price before any price, a list price before
// none, the smaller one first.
TEST_F(PrecoTest, TheTierPickedIsTheOneTheEnginesOrderPutsFirst)
{
    // Product Q has one colour, with a NULL band, so its tiers are the UU ones below.
    sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_FAIXA_TAM, PAIT_IDESGOTADO) "
        "VALUES ('Q', '01', 'M', NULL, 'N')");
    // stored worst first
    const char *faixas[] = {
        "1, 100, 5.00, 5.50", "2, 50, 4.00, NULL", "3, 50, 4.00, 4.80", "4, 50, 4.00, 4.70",
        "5, 80, 3.00, NULL",  "6, 80, NULL, 2.00", "7, 80, 3.00, 3.50", "8, 30, 6.00, 6.50",
        "9, 30, 6.00, NULL",  "10, 30, 5.90, NULL",
    };
    // Each row: tier number, maximum quantity, price, list price. For 51 the tiers up to 80 are
    // read first; the one with no price comes first, giving price 0 and list price 2.00.
    for (const char *f : faixas)
        sql(QString("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA_TAM, PREC_FAIXA, "
                    "PREC_QTDMAXIMA, PREC_PRECO, PREC_PRECO_ORI) VALUES ('Q', 'T1', 'UU', %1)")
                .arg(f));
    // The engine's own first row under the same order, a second check on each answer; %1 is the
    // column, %2 the quantity.
    const QString ordenada = "SELECT FIRST 1 %1 FROM TABPRE_PRODUTO TP WHERE TP.PREC_PRODUTO = 'Q' "
                             "AND TP.PREC_TABELA = 'T1' AND TP.PREC_QTDMAXIMA >= %2 "
                             "ORDER BY TP.PREC_QTDMAXIMA, TP.PREC_PRECO, TP.PREC_PRECO_ORI NULLS LAST";
    struct Caso {
        double qtd;
        double preco;
        double lista;
    };
    const Caso casos[] = {
        {10, 5.90, 0},    // the cheaper of three at 30
        {31, 4.00, 4.70}, // three at 50 tie on the price: the smaller list price
        {51, 0, 2.00},    // the tier at 80 without a price comes first
        {81, 5.00, 5.50},
        {101, 0, 0},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.qtd);
        const TDMRepres::FaixaPreco f = dm->BuscaFaixaPreco("Q", "T1", "M", c.qtd);
        EXPECT_DOUBLE_EQ(f.preco, c.preco);
        EXPECT_DOUBLE_EQ(f.precoOri, c.lista);
        const QString q = QString::number(c.qtd);
        EXPECT_DOUBLE_EQ(f.preco, valor(ordenada.arg("TP.PREC_PRECO", q)).toDouble());
        EXPECT_DOUBLE_EQ(f.precoOri, valor(ordenada.arg("TP.PREC_PRECO_ORI", q)).toDouble());
    }
}

// Many look-ups answered together give, key by key and in their order, what
// each gives alone: groups, a short last group, keys repeated, keys without
// a tier, another table, and fewer keys than one group.
TEST_F(PrecoTest, ManyTierLookUpsAnswerAsEachAlone)
{
    sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_FAIXA_TAM, PAIT_IDESGOTADO) "
        "VALUES ('P''1', '02', 'G', ' ', 'N')");
    sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_FAIXA_TAM, PAIT_IDESGOTADO) "
        "VALUES ('Q', '01', 'M', NULL, 'N')");
    for (const char *f : {"1, 100, 5.00, 5.50", "2, 50, 4.00, NULL", "3, 50, 4.00, 4.80", "4, 30, 5.90, NULL"})
        sql(QString("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA_TAM, PREC_FAIXA, "
                    "PREC_QTDMAXIMA, PREC_PRECO, PREC_PRECO_ORI) VALUES ('Q', 'T1', 'UU', %1)")
                .arg(f));
    // Each key holds product, table, size and quantity, in that order, as read back below.
    std::vector<QVariantList> chaves;
    for (const double q : {1.0, 10.0, 11.0, 500.0, 1000.0})
        for (const char *tam : {"M", "G"})
            chaves.push_back(TDMRepres::ValoresFaixaPreco("P'1", "T1", tam, q));
    for (const double q : {10.0, 31.0, 51.0, 101.0})
        chaves.push_back(TDMRepres::ValoresFaixaPreco("Q", "T1", "M", q));
    chaves.push_back(TDMRepres::ValoresFaixaPreco("P'1", "T1", "P", 10));
    chaves.push_back(TDMRepres::ValoresFaixaPreco("P'1", "T2", "M", 1));
    chaves.push_back(TDMRepres::ValoresFaixaPreco("NENHUM", "T1", "M", 1));
    chaves.push_back(TDMRepres::ValoresFaixaPreco("Q", "T1", "M", 31));
    chaves.push_back(TDMRepres::ValoresFaixaPreco("P'1", "T1", "M", 11));
    // 10 + 4 + 5 = 19 keys; 19 % 8 is 3, as required here, so the list does not split evenly into
    // eights.
    ASSERT_EQ(chaves.size() % 8, 3u);
    // Once with all 19 keys and once with only the first 3.
    for (const size_t n : {chaves.size(), size_t(3)}) {
        SCOPED_TRACE(n);
        const std::vector<QVariantList> pedidas(chaves.begin(), chaves.begin() + qsizetype(n));
        const std::vector<TDMRepres::FaixaPreco> juntas = dm->BuscaFaixasPreco(pedidas);
        ASSERT_EQ(juntas.size(), n);
        int comPreco = 0;
        for (size_t i = 0; i < n; ++i) {
            const QVariantList &k = pedidas[i];
            SCOPED_TRACE(k.value(0).toString().toStdString() + " " + k.value(1).toString().toStdString() + " " +
                         k.value(2).toString().toStdString() + " " + std::to_string(k.value(3).toDouble()));
            const TDMRepres::FaixaPreco so =
                dm->BuscaFaixaPreco(k[0].toString(), k[1].toString(), k[2].toString(), k[3].toDouble());
            EXPECT_DOUBLE_EQ(juntas[i].preco, so.preco);
            EXPECT_DOUBLE_EQ(juntas[i].precoOri, so.precoOri);
            // At least one key must have a price, so the comparison is not only zeros matching
            // zeros.
            comPreco += so.preco > 0;
        }
        EXPECT_GT(comPreco, 0);
    }
}

TEST_F(ServicosTest, AvailableStockLeavesOutSentOrdersAndTheOrderItself)
{
    // Cell A/01/M holds 10 and blocks stock; A/02/M holds 50; B'X/01/P holds 2.
    sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_QTDE, PAIT_BLOQUEIA_EST) VALUES ('A', '01', 'M', 10, 'S')");
    sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_QTDE) VALUES ('A', '02', 'M', 50)");
    sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_QTDE) VALUES ('B''X', '01', 'P', 2)");
    // Batch NULL and batch 0 both count as unsent; order 00003, in batch 9, counts as sent.
    const char *pedidos[] = {"'00001', NULL", "'00002', 0", "'00003', 9", "'0''4', NULL"};
    for (const char *p : pedidos)
        sql(QString("INSERT INTO PEDIDO (PED_NUME, PED_NRLOTE) VALUES (%1)").arg(p));
    const char *itens[] = {
        "'00001', 1, 'A', '01', 'M', 2",    // the order being edited
        "'00002', 1, 'A', '01', 'M', 3",    // another unsent order
        "'00003', 1, 'A', '01', 'M', 4",    // sent
        "'00002', 2, 'B''X', '01', 'P', 5", // more than the stock
    };
    for (const char *i : itens)
        sql(QString("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE) "
                    "VALUES (%1)")
                .arg(i));

    struct Caso {
        const char *numero;
        const char *codigo;
        const char *cor;
        const char *tam;
        int qtde;
        const char *bloq;
    };
    // For 00001 on A/01/M: 10 − 3 from unsent 00002 = 7, leaving out 00001's own 2 and sent
    // 00003's 4; new order 0'4 also subtracts 00001's 2, giving 5. B'X would be 2 − 5 = −3 and is
    // expected as 0.
    const Caso casos[] = {
        {"00001", "A", "01", "M", 7, "S"},
        {"0'4", "A", "01", "M", 5, "S"}, // a new order: both unsent orders count
        {"00001", "A", "", "", 7, "S"},  // blank colour and size: the lowest cell
        {"00001", "A", "02", "M", 50, "N"},
        {"00001", "B'X", "01", "P", 0, "N"},
        {"00001", "Z", "01", "M", 0, "N"},
    };
    for (const Caso &c : casos) {
        // "?" shows the call always writes the block flag: "N" where the cell has none or no cell
        // exists.
        QString bloq = "?";
        EXPECT_EQ(dm->BuscaQtdeEstoque(c.numero, c.codigo, c.cor, c.tam, bloq), c.qtde) << c.numero << c.codigo << c.cor;
        EXPECT_EQ(bloq, c.bloq) << c.numero << c.codigo << c.cor;
    }
}

TEST_F(ServicosTest, CustomerLookUps)
{
    sql("INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_NOMCID, CLI_IDSTATUS, CLI_ENDE, CLI_NEND, CLI_BAIR, CLI_CEP, "
        "CLI_CNPJ, CLI_IEST, CLI_NRDIAS, CLI_MAIL) VALUES ('0''1', 'Loja D''Ávila', 'Itu', NULL, 'Rua A', '10', "
        "'Centro', '13300000', '11222333000181', 'ISENTO', 15, 'loja@x.com')");
    sql("INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_IDSTATUS) VALUES ('00002', 'Bloqueado', 'B')");

    // The out arguments start with known text so it shows which ones the call writes.
    QString nome = "antes", cidade = "antes", status, ende, num, bairro, cep, cnpj, iest;
    EXPECT_EQ(dm->BuscaDadosAdic("0'1", nome, cidade, status, ende, num, bairro, cep, cnpj, iest), 15);
    EXPECT_EQ(QStringList({nome, cidade, status, ende, num, bairro, cep, cnpj, iest}),
              QStringList({QString::fromUtf8("Loja D'Ávila"), "Itu", "S", "Rua A", "10", "Centro", "13300000",
                           "11222333000181", "ISENTO"}));

    // Customer 00002 has NULL days, read as 0, and keeps its status B; the NULL status of 0'1 was
    // read as S.
    EXPECT_EQ(dm->BuscaDadosAdic("00002", nome, cidade, status, ende, num, bairro, cep, cnpj, iest), 0); // NULL days
    EXPECT_EQ(status, "B");

    // For an unknown code the name is left as it was, the city is cleared, the status becomes S
    // and the answer is 0.
    nome = "antes";
    cidade = "antes";
    status = "N";
    EXPECT_EQ(dm->BuscaDadosAdic("99999", nome, cidade, status, ende, num, bairro, cep, cnpj, iest), 0);
    EXPECT_EQ(nome, "antes");
    EXPECT_EQ(cidade, "");
    EXPECT_EQ(status, "S");

    EXPECT_EQ(dm->BuscaEMailCliente("0'1"), "loja@x.com");
    EXPECT_EQ(dm->BuscaEMailCliente("99999"), "");
}

// A'1 has a size position on one row and one colour not sold out; B has neither.
TEST_F(ServicosTest, GradePositionsAndColoursInStock)
{
    sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) VALUES ('A''1', '01', 'M', 2, 'S')");
    sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_POS_TAM, PAIT_IDESGOTADO) VALUES ('A''1', '02', 'M', NULL, 'N')");
    sql("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_IDESGOTADO) VALUES ('B', '01', 'M', 'S')");
    struct Caso {
        const char *produto;
        bool posicao;
        bool cores;
    };
    // An unknown product gets false from both checks.
    const Caso casos[] = {{"A'1", true, true}, {"B", false, false}, {"NENHUM", false, false}};
    for (const Caso &c : casos) {
        EXPECT_EQ(dm->VerPosicaoTam(c.produto), c.posicao) << c.produto;
        EXPECT_EQ(dm->CoresOK(c.produto), c.cores) << c.produto;
    }
}

} // namespace
