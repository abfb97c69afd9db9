/*
 * Tests the free database helpers ExisteRegistro, ProximoCodigo and BuscaValorCampo, which take no
 * connection and are called once a TDMRepres is built; it also tests the hook installers and the
 * Internet check. FuncoesDBTest fills CLIENTE with names that would reveal wildcard or quoting
 * mistakes. ProximoPedidoTest starts from the upgraded template and compares ProximoCodigo on
 * PEDIDO with a full-scan query written here. It also counts, through the monitoring tables, how
 * many records each approach reads.
 */
#include "TestDb.h"

#include "data/UntFuncoes.h"
#include "data/untDMRepres.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class FuncoesDBTest : public ::testing::Test {
protected:
    // The CONFIG row keeps the module off its first-run path, and CODIGOS is a bare table for the
    // code cases.
    void SetUp() override
    {
        {
            auto db = inst.connect();
            execSql(*db, "INSERT INTO CONFIG (CODREP) VALUES ('001')");
            execSql(*db, "CREATE TABLE CODIGOS (COD VARCHAR(20))");
            db->Transaction()->Commit();
        }
        inst.writeFile("XR.ini", "[Banco]\r\nBase=REPRESEN.FDB\r\n");
        // Built after the database and ini exist, because the constructor connects.
        dm = std::make_unique<TDMRepres>(TDMRepresGanchos{});
        ASSERT_TRUE(dm->XRDtRepres->Connected());
        // With '50% OFF' and 'AXB', a % or _ treated as a wildcard would match; D''Ávila is an
        // apostrophe doubled for SQL, and X,Y puts a comma inside a value.
        const char *clientes[] = {
            "'00001', '50% OFF', 'SP'",
            "'00002', 'AXB', 'RJ'",
            "'00003', 'D''Ávila', 'MG'",
            "'00004', 'X,Y', 'PR'",
        };
        for (const char *c : clientes)
            sql(QString::fromUtf8("INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_UF) VALUES (%1)").arg(QString::fromUtf8(c)));
    }
    void sql(const QString &texto) { execSql(*dm->XRDtRepres, texto); }

    ScratchInstall inst;
    ScopedDialogRecorder rec;
    std::unique_ptr<TDMRepres> dm;
};

TEST_F(FuncoesDBTest, ExisteRegistroComparesWholeValues)
{
    struct Caso {
        const char *campos;
        QString valores;
        bool existe;
    };
    // Values are passed already quoted with Aspas and joined with commas; the last case passes
    // hand-quoted literals.
    const Caso casos[] = {
        {"CLI_CODI", Aspas("00001"), true},
        {"CLI_CODI", Aspas("99999"), false},
        {"CLI_CODI,CLI_NOME", Aspas("00001") + "," + Aspas("50% OFF"), true},
        {"CLI_CODI,CLI_NOME", Aspas("00002") + "," + Aspas("50% OFF"), false},
        {"CLI_NOME", Aspas("5%"), false},  // "%" is not a wildcard
        {"CLI_NOME", Aspas("A_B"), false}, // nor is "_"
        {"CLI_NOME", Aspas("X,Y"), true},  // a comma inside a value is part of it
        {"CLI_NOME,CLI_UF", Aspas("X,Y") + "," + Aspas("PR"), true},
        {"CLI_NOME", Aspas(QString::fromUtf8("D'Ávila")), true},
        {"CLI_NOME", Aspas("x' OR '1'='1"), false},
        {"CLI_CODI,CLI_UF", "'00003','MG'", true},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(ExisteRegistro("CLIENTE", c.campos, c.valores), c.existe) << c.campos << " = " << c.valores.toStdString();
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('\n').toStdString();
}

TEST_F(FuncoesDBTest, ExisteRegistroShowsErrorsAndAnswersFalse)
{
    struct Caso {
        const char *tabela;
        const char *campos;
        QString valores;
    };
    // A field count that does not match the values, and an unknown table, each give one Error box
    // with an OK button, a "Erro: " text followed by more, and a false answer.
    const Caso casos[] = {
        {"CLIENTE", "CLI_CODI,CLI_NOME", Aspas("00001")},
        {"NAO_EXISTE", "CLI_CODI", Aspas("00001")},
    };
    for (const Caso &c : casos) {
        rec->clear();
        EXPECT_FALSE(ExisteRegistro(c.tabela, c.campos, c.valores)) << c.tabela;
        const auto e = rec->entries();
        ASSERT_EQ(e.size(), 1u) << c.tabela;
        EXPECT_EQ(e[0].kind, "box");
        EXPECT_TRUE(e[0].text.startsWith("Erro: ")) << e[0].text.toStdString();
        EXPECT_GT(e[0].text.size(), 6);
        EXPECT_EQ(e[0].title, "Orvan ZID");
        EXPECT_EQ(e[0].icon, MsgIcon::Error);
        EXPECT_EQ(e[0].buttons, MsgButtons::Ok);
    }
}

// The statement ProximoCodigo answered with before it was given an index:
// the highest whole-number code, read from every row.
QString proximoPorVarredura(TXRDatabase &db, const QString &tabela, const QString &campo, int largura)
{
    // Trims spaces and then leading zeros, so " 0012" becomes "12" and "00000" becomes empty.
    const QString digitos = "TRIM(LEADING '0' FROM TRIM(" + campo + "))";
    // Left-padding to 18 digits makes the text maximum numeric: "9" and "10" compare as ...0009
    // and ...0010. Only trimmed all-digit values of at most 18 digits count.
    const QVariant maior = scalar(db, "SELECT MAX(LPAD(" + digitos + ", 18, '0')) FROM " + tabela + " WHERE TRIM("
                                          + campo + ") SIMILAR TO '[0-9]+' AND CHAR_LENGTH(" + digitos + ") <= 18");
    bool ok = false;
    const qint64 n = maior.toString().toLongLong(&ok);
    // A null maximum on an empty table gives ok false and so 0. rightJustified pads but never
    // cuts, so 99999 at width 5 gives "100000".
    return QString::number((ok ? n : 0) + 1).rightJustified(largura, '0');
}

// Codes to insert, the width, and the expected next code; both fixtures use this table.
struct CasoCodigo {
    std::vector<const char *> codigos;
    int largura;
    const char *proximo;
};

// Codes as they turn up in old databases and hand-made ones.
const CasoCodigo kCasosCodigo[] = {
    {{}, 5, "00001"},
    {{"00099"}, 5, "00100"},
    {{"9", "10", "00008"}, 5, "00011"}, // text maximum would be "9"
    {{"9", "0010", "00011", "12"}, 5, "00013"},
    {{"99999"}, 5, "100000"},            // never cut to the width
    {{"ABC", "00005", "7X", ""}, 5, "00006"}, // codes that are not numbers are left out
    {{"ZZZ", "-7", "1 2", "+4"}, 3, "001"},
    {{" 0012", "0011 "}, 5, "00013"},
    {{"00000", "0"}, 5, "00001"},
    {{"00000"}, 5, "00001"},
};

TEST_F(FuncoesDBTest, ProximoCodigoTakesTheNumericMaximum)
{
    for (const CasoCodigo &c : kCasosCodigo) {
        sql("DELETE FROM CODIGOS");
        for (const char *cod : c.codigos)
            sql(QString("INSERT INTO CODIGOS VALUES ('%1')").arg(cod));
        EXPECT_EQ(ProximoCodigo("CODIGOS", "COD", c.largura), c.proximo) << c.proximo;
        EXPECT_EQ(ProximoCodigo("CODIGOS", "COD", c.largura),
                  proximoPorVarredura(*dm->XRDtRepres, "CODIGOS", "COD", c.largura));
    }
    // CLIENTE holds 00001 to 00004, so the next code is 00005.
    EXPECT_EQ(ProximoCodigo("CLIENTE", "CLI_CODI", 5), "00005");
    EXPECT_THROW(ProximoCodigo("NAO_EXISTE", "COD", 5), EDatabaseError);
}

// On an upgraded database the order numbers come from an index: the same
// answers as the scan, and a read of a few rows however many orders are kept.
class ProximoPedidoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The upgraded template has the index on PED_NUME that ProximoCodigo uses.
        installTemplate(inst, upgradedTemplate());
        dm = std::make_unique<TDMRepres>(TDMRepresGanchos{});
        ASSERT_TRUE(dm->XRDtRepres->Connected());
    }
    void sql(const QString &texto) { execSql(*dm->XRDtRepres, texto); }
    // Records read so far by the module's connection.
    qint64 lidos()
    {
        TXRDatabase &db = *dm->XRDtRepres;
        // Sequential plus indexed record reads, for this attach only.
        const QVariant n = scalar(db, "SELECT s.MON$RECORD_SEQ_READS + s.MON$RECORD_IDX_READS "
                                      "FROM MON$ATTACHMENTS a JOIN MON$RECORD_STATS s ON s.MON$STAT_ID = a.MON$STAT_ID "
                                      "WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        db.Transaction()->Commit(); // the next look takes a fresh snapshot
        return n.toLongLong();
    }

    ScratchInstall inst;
    ScopedDialogRecorder rec;
    std::unique_ptr<TDMRepres> dm;
};

TEST_F(ProximoPedidoTest, OrderNumbersFromTheIndexMatchTheScan)
{
    for (const CasoCodigo &c : kCasosCodigo) {
        sql("DELETE FROM PEDIDO");
        for (const char *cod : c.codigos)
            sql(QString("INSERT INTO PEDIDO (PED_NUME) VALUES ('%1')").arg(cod));
        EXPECT_EQ(ProximoCodigo("PEDIDO", "PED_NUME", c.largura), c.proximo) << c.proximo;
        EXPECT_EQ(ProximoCodigo("PEDIDO", "PED_NUME", c.largura),
                  proximoPorVarredura(*dm->XRDtRepres, "PEDIDO", "PED_NUME", c.largura));
    }
}

TEST_F(ProximoPedidoTest, NextOrderNumberReadsAFewRowsOfManyOrders)
{
    // Inserts 3000 orders, 00001 to 03000, plus a non-number and a short "9", neither of which may
    // win.
    sql("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 3000) DO BEGIN "
        "INSERT INTO PEDIDO (PED_NUME) VALUES (LPAD(:I, 5, '0')); I = I + 1; END END");
    sql("INSERT INTO PEDIDO (PED_NUME) VALUES ('ABCDE')");
    sql("INSERT INTO PEDIDO (PED_NUME) VALUES ('9')");
    dm->XRTransaction->Commit();

    ProximoCodigo("PEDIDO", "PED_NUME", 5); // the table's description is read once
    // what a look at the count reads itself
    qint64 antes = lidos();
    // Two back-to-back calls measure what lidos itself reads; that base is subtracted from each
    // later difference.
    const qint64 base = lidos() - antes;
    antes = lidos();
    const QString varredura = proximoPorVarredura(*dm->XRDtRepres, "PEDIDO", "PED_NUME", 5);
    const qint64 lidosVarredura = lidos() - antes - base;
    antes = lidos();
    const QString proximo = ProximoCodigo("PEDIDO", "PED_NUME", 5);
    const qint64 lidosProximo = lidos() - antes - base;

    EXPECT_EQ(proximo, "03001");
    EXPECT_EQ(proximo, varredura);
    EXPECT_GE(lidosVarredura, 3000); // the count sees this connection's reads
    // The index answer stays at 20 records or fewer, while the scan reads over 3000.
    EXPECT_LE(lidosProximo, 20);
}

TEST_F(FuncoesDBTest, BuscaValorCampoQuotesTheKey)
{
    // An apostrophe in the key is quoted, and an injection-shaped key matches nothing, giving an
    // invalid QVariant.
    EXPECT_EQ(BuscaValorCampo("CLI_UF", "CLIENTE", "CLI_NOME", QString::fromUtf8("D'Ávila")).toString(), "MG");
    EXPECT_EQ(BuscaValorCampo("CLI_NOME", "CLIENTE", "CLI_CODI", "00004").toString(), "X,Y");
    const QVariant nada = BuscaValorCampo("CLI_NOME", "CLIENTE", "CLI_CODI", "x' OR '1'='1");
    EXPECT_FALSE(nada.isValid());
    EXPECT_EQ(nada.toString(), "");
    // An unknown column throws instead of showing a box.
    EXPECT_THROW(BuscaValorCampo("NAO_EXISTE", "CLIENTE", "CLI_CODI", "00001"), EDatabaseError);
    EXPECT_TRUE(rec->texts().isEmpty());
}

TEST(FuncoesGanchos, CursorEsperaAndFormAbertoUseTheInstalledHooks)
{
    // Cleared first so that hooks left by other tests do not count; with none installed, the call
    // does nothing.
    InstalaCursorEspera({});
    CursorEspera(true); // nothing installed: nothing happens
    std::vector<bool> chamadas;
    InstalaCursorEspera([&chamadas](bool e) { chamadas.push_back(e); });
    CursorEspera(true);
    CursorEspera(false);
    InstalaCursorEspera({});
    EXPECT_EQ(chamadas, (std::vector<bool>{true, false}));

    InstalaFormAberto({});
    EXPECT_FALSE(FormAberto("TfmCliente"));
    QStringList perguntas;
    InstalaFormAberto([&perguntas](const QString &nome) {
        perguntas << nome;
        return nome == "fmCliente";
    });
    // Everything up to and including the first upper-case T is dropped before asking: TfmCliente
    // asks for fmCliente, and xTfmAviso for fmAviso.
    EXPECT_TRUE(FormAberto("TfmCliente"));
    EXPECT_FALSE(FormAberto("TfmPedido"));
    EXPECT_FALSE(FormAberto("xTfmAviso"));
    EXPECT_TRUE(FormAberto("fmCliente")); // no "T": the name as given
    InstalaFormAberto({});
    EXPECT_EQ(perguntas, (QStringList{"fmCliente", "fmPedido", "fmAviso", "fmCliente"}));
}

TEST(FuncoesRede, VerificaInternetAnswerMatchesItsMessage)
{
    QString mensagem = "antes";
    // The answer and the message agree: empty when connected, the fixed Portuguese text when not.
    const bool conectado = VerificaInternet(mensagem);
    EXPECT_EQ(mensagem, conectado ? QString() : QString::fromUtf8("Não há conexão com a Internet"));
}

TEST(FuncoesRede, VerificaInternetIsFalseWithOnlyLoopback)
{
    // a child in a network namespace of its own sees only a loopback that is down
    int canal[2];
    // The child sends one byte back: s if unshare failed, f for the expected answer, t for
    // anything else.
    ASSERT_EQ(pipe(canal), 0);
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        close(canal[0]);
        char r = 's';
        // A new user namespace lets an unprivileged child create its own network namespace.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
            QString mensagem;
            const bool conectado = VerificaInternet(mensagem);
            r = (!conectado && mensagem == QString::fromUtf8("Não há conexão com a Internet")) ? 'f' : 't';
        }
        (void)!write(canal[1], &r, 1);
        // _exit ends the child without running the parent's test and Qt teardown.
        _exit(0);
    }
    close(canal[1]);
    char r = 0;
    const ssize_t lidos = read(canal[0], &r, 1);
    close(canal[0]);
    waitpid(filho, nullptr, 0);
    ASSERT_EQ(lidos, 1);
    // Without namespace rights the check cannot run here, so the test is skipped rather than
    // failed.
    if (r == 's')
        GTEST_SKIP() << "no permission to make a network namespace here";
    EXPECT_EQ(r, 'f');
}

} // namespace
