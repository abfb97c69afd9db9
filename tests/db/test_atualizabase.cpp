/*
 * Tests the database upgrade that runs when the data module starts. Each test seeds a scratch
 * installation through its own connection, then either builds TDMRepres with the AtualizaBase hook
 * (inicia) or builds it with empty hooks and calls ExecutaPassos directly with a chosen or edited
 * step list. It then reads the Firebird system tables (column types, index segments, keys,
 * triggers, functions) and table rows, and compares them with what a clean upgrade leaves. Dialogs
 * raised during a start are captured by a ScopedDialogRecorder; upgrade errors begin with
 * kPrefixo. Seeding must be committed, and XR.ini written, before the module is built, because
 * building it is what opens the database and runs the steps.
 */
#include "TestDb.h"

#include "data/UntScriptsRep.h"
#include "data/untDMRepres.h"

#include <gtest/gtest.h>

#include <firebird/Interface.h>

#include <algorithm>

// Readable failure output.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Written into the installation as XR.ini before every module is built, by inicia or directly by
// the tests that build TDMRepres themselves; lines end in CRLF.
const QByteArray kIni = "[Banco]\r\nBase=REPRESEN.FDB\r\n";
// Every upgrade error dialog begins with this text; the tests tell the two report styles apart by
// whether a '\r' follows it directly.
const QString kPrefixo = QStringLiteral("Erro na Atualização da Base: ");

// Every row of a query, columns joined by "|".
QStringList linhas(TXRDatabase &db, const QString &sql)
{
    TXRQuery q;
    q.SetDatabase(&db);
    q.SQL().Add(sql);
    q.Open();
    QStringList r;
    // Values are trimmed, so fixed-length system columns such as RDB$RELATION_NAME compare without
    // their padding; callers wrap columns in COALESCE wherever NULL must be told apart from a
    // value.
    for (q.first(); !q.eof(); q.next()) {
        QStringList cols;
        for (int i = 0; i < q.fieldCount(); ++i)
            cols << q.field(i)->asString().trimmed();
        r << cols.join('|');
    }
    return r;
}

// Runs DDL and data on the scratch database before the module opens it.
void prepara(const ScratchInstall &inst, const QStringList &comandos)
{
    // A connection of its own, separate from the module's; the single commit at the end makes the
    // DDL and rows visible to the module when it attaches later.
    auto db = inst.connect();
    for (const QString &c : comandos)
        execSql(*db, c);
    db->Transaction()->Commit();
}

// Each test's seed begins with this CONFIG row, which gives the upgrade's CONFIG fills a row to
// act on (the first test checks the dates and N flags written into it).
const QStringList kConfig = {"INSERT INTO CONFIG (CODREP, NMUSUARIO, DSSENHA) "
                             "VALUES ('001', 'ANA', 'X')"};

// Building the module with the AtualizaBase hook is what runs the upgrade here: the tests read its
// results and its dialogs right after this returns.
std::unique_ptr<TDMRepres> inicia(const ScratchInstall &inst)
{
    inst.writeFile("XR.ini", kIni);
    TDMRepresGanchos g;
    g.AtualizaBase = AtualizaBase;
    return std::make_unique<TDMRepres>(g);
}

// Type of a column as DDL writes it, "" when the column is missing.
QString tipo(TXRDatabase &db, const QString &tabela, const QString &campo)
{
    const QStringList r = linhas(db,
        "SELECT f.RDB$FIELD_TYPE, COALESCE(f.RDB$FIELD_SUB_TYPE, 0), f.RDB$CHARACTER_LENGTH, "
        "COALESCE(f.RDB$FIELD_PRECISION, 0), COALESCE(f.RDB$FIELD_SCALE, 0), "
        "COALESCE(r.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0), COALESCE(f.RDB$CHARACTER_SET_ID, -1) "
        "FROM RDB$RELATION_FIELDS r JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
        "WHERE r.RDB$RELATION_NAME = '"
            + tabela + "' AND r.RDB$FIELD_NAME = '" + campo + "'");
    // An empty string for a missing column lets the tests assert that a column was never added or
    // has been dropped.
    if (r.isEmpty())
        return QString();
    const QStringList c = r[0].split('|');
    // The scale is stored negative, so it is negated: a column stored with precision 12 and scale
    // -2 gives "NUMERIC(12,2)".
    const int t = c[0].toInt(), sub = c[1].toInt(), prec = c[3].toInt(), escala = -c[4].toInt();
    QString s;
    // Each stored type code maps to the DDL spelling the tests expect. A subtype above zero on
    // codes 8, 16 and 7 means NUMERIC, so that check has to come before the plain INTEGER case. A
    // character set id of 0 appends " NONE", as in "VARCHAR(6) NONE NOT NULL". Unknown codes come
    // out as "tipo N", so they still show in a failure.
    if (t == 37)
        s = QString("VARCHAR(%1)").arg(c[2]) + (c[6] == "0" ? " NONE" : "");
    else if ((t == 8 || t == 16 || t == 7) && sub > 0)
        s = QString("NUMERIC(%1,%2)").arg(prec).arg(escala);
    else if (t == 8)
        s = "INTEGER";
    else if (t == 12)
        s = "DATE";
    else if (t == 35)
        s = "TIMESTAMP";
    else if (t == 261)
        s = QString("BLOB %1").arg(sub);
    else
        s = QString("tipo %1").arg(t);
    // The query takes the NULL flag from the column first and from its domain second, so NOT NULL
    // shows wherever either one sets it.
    return c[5] == "1" ? s + " NOT NULL" : s;
}

// Columns of an index or key, in order.
QString segmentos(TXRDatabase &db, const QString &indice)
{
    // An unknown index name gives an empty string. Ordering by position keeps the key's column
    // order, so "A,B" and "B,A" compare unequal.
    return linhas(db,
        "SELECT s.RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS s WHERE "
        "s.RDB$INDEX_NAME = '"
            + indice + "' ORDER BY s.RDB$FIELD_POSITION")
        .join(',');
}

// Everything the upgrade may touch: columns with their formats, keys,
// indexes, triggers and functions.
QStringList catalogo(TXRDatabase &db)
{
    QStringList s;
    // Including RDB$FORMAT means a start that alters a table again shows as a difference, even
    // when the resulting columns look the same.
    s << linhas(db,
        "SELECT r.RDB$RELATION_NAME, r.RDB$FORMAT FROM RDB$RELATIONS r "
        "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    s << linhas(db,
        "SELECT r.RDB$RELATION_NAME, r.RDB$FIELD_NAME, "
        "r.RDB$FIELD_SOURCE, r.RDB$FIELD_POSITION, "
        "r.RDB$NULL_FLAG, f.RDB$FIELD_TYPE, f.RDB$FIELD_LENGTH, "
        "f.RDB$FIELD_SCALE "
        "FROM RDB$RELATION_FIELDS r JOIN RDB$FIELDS f ON "
        "f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
        "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 2");
    // One row per segment, ordered by index name and then position. The inactive flag is included,
    // so a deactivated, reshaped or renamed index changes the snapshot.
    s << linhas(db,
        "SELECT i.RDB$INDEX_NAME, i.RDB$RELATION_NAME, i.RDB$UNIQUE_FLAG, "
        "i.RDB$INDEX_INACTIVE, "
        "s.RDB$FIELD_NAME, s.RDB$FIELD_POSITION FROM RDB$INDICES i "
        "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
        "WHERE COALESCE(i.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 6");
    // Constraints are taken without a system filter, ordered by name, together with the index each
    // constraint uses.
    s << linhas(db,
        "SELECT c.RDB$CONSTRAINT_NAME, c.RDB$CONSTRAINT_TYPE, "
        "c.RDB$RELATION_NAME, c.RDB$INDEX_NAME "
        "FROM RDB$RELATION_CONSTRAINTS c ORDER BY 1");
    s << linhas(db,
        "SELECT 'T', RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE "
        "COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    s << linhas(db,
        "SELECT 'F', RDB$FUNCTION_NAME, RDB$MODULE_NAME, "
        "RDB$ENTRYPOINT FROM RDB$FUNCTIONS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    return s;
}

// User trigger names in sorted order, used for the contact-trigger cases and to assert that a full
// upgrade leaves none.
QStringList gatilhos(TXRDatabase &db)
{
    return linhas(db,
        "SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE "
        "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
}

// Rows in the tables the data steps rewrite, so their effect shows.
const QStringList kDados = {
    "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_CNPJ) VALUES ('00001', "
    "'LOJA', '11.222.333/0001-81')",
    "INSERT INTO CONTATO_CLI (CONT_CCLI, CONT_ITEM, CONT_NOME) VALUES "
    "('00001', 1, 'BIA')",
    "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_NRLOTE) VALUES ('00001', "
    "'00001', 3)",
    "INSERT INTO PEDIDO (PED_NUME, PED_CCLI) VALUES ('00002', '00001')",
    "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_PREC) "
    "VALUES ('00001', 1, 'P1', 12.5)",
    "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, "
    "PREC_QTDMAXIMA, PREC_PRECO) "
    "VALUES ('P1', 'T1', 1, 10, 7.25)",
    "INSERT INTO TABPRECO (TABP_REGIAO, TABP_DESCRICAO) VALUES ('T1', 'SUL')",
    "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_DEPO, PAIT_LOTE, "
    "PAIT_QTDE) "
    "VALUES ('P1', 'AZ', 'M', '1', 'L1', 5)",
};

// Each test gets a fresh installation and dialog recorder; tests with several starting states
// build local ones per case, so each case starts clean.
class AtualizaBaseTest : public ::testing::Test {
protected:
    ScratchInstall inst;
    ScopedDialogRecorder rec;
};

TEST_F(AtualizaBaseTest, ShippedDatabaseReachesTheFullSchemaAndASecondStartChangesNothing)
{
    // The shipped database plus one CONFIG row and rows in every table that a data step rewrites.
    prepara(inst, kConfig + kDados);
    QStringList antes;
    {
        // The inner block ends this module before the second start builds another one on the same
        // database.
        auto dm = inicia(inst);
        TXRDatabase &db = *dm->XRDtRepres;
        // No dialog means no step reported a failure.
        EXPECT_EQ(rec->texts(), QStringList());

        struct Coluna {
            const char *tabela, *campo, *tipo;
        };
        // Entries with "" assert that the upgrade removes PAIT_DEPO and PAIT_LOTE from PA_ITEN.
        const Coluna colunas[] = {
            {"EMPRESA", "EMP_PAT", "VARCHAR(4) NOT NULL"},
            {"EMPRESA", "EMP_NOME", "VARCHAR(80)"},
            {"EMPRESA", "EMP_ESTADO", "VARCHAR(2)"},
            {"EMPRESA", "EMP_CEP", "VARCHAR(8)"},
            {"EMPRESA", "EMP_TELEFONE", "VARCHAR(14)"},
            {"EMPRESA", "EMP_BAIRRO", "VARCHAR(20)"},
            {"EMPRESA", "EMP_NUMERO", "VARCHAR(5)"},
            {"EMPRESA", "EMP_CIDADE", "VARCHAR(30)"},
            {"EMPRESA", "EMP_EMAIL", "VARCHAR(50)"},
            {"EMPRESA", "EMP_ENDERECO", "VARCHAR(40)"},
            {"EMPRESA", "EMP_LOGO", "BLOB 0"},
            {"EMPRESA", "EMP_CNPJ", "VARCHAR(18)"},
            {"CONFIG", "VLMINIMOPED", "NUMERIC(12,2)"},
            {"CONFIG", "QTDEMAXITEM", "NUMERIC(10,3)"},
            {"CONFIG", "DTDEENTREGA", "DATE NOT NULL"},
            {"CONFIG", "DTATEENTREGA", "DATE NOT NULL"},
            {"CONFIG", "IDDIGPRECO", "VARCHAR(1)"},
            {"CONFIG", "IDDIGCOLECAO", "VARCHAR(1)"},
            {"CONFIG", "IDCLIEMAILOBR", "VARCHAR(1)"},
            {"CONFIG", "IDRELESTOQUE", "VARCHAR(1)"},
            {"CONFIG", "IDIMGPRODUTO", "VARCHAR(1)"},
            {"CONFIG", "DTHRESTOQUE", "TIMESTAMP"},
            {"CONFIG", "IDAVISO", "VARCHAR(1)"},
            {"CONFIG", "DSEMAIL", "VARCHAR(100)"},
            {"CONFIG", "NRFONE", "VARCHAR(30)"},
            {"CONFIG", "NRCELULAR", "VARCHAR(30)"},
            {"CONFIG", "NUMERO", "VARCHAR(5)"},
            {"CONFIG", "NRREFER", "INTEGER"},
            // the engine turns a blob given a character set into a text blob
            {"CONFIG", "OBSERVACAO", "BLOB 1"},
            {"CONFIG_IMAGEM", "CNFIMG_CONFIG", "INTEGER NOT NULL"},
            {"CONFIG_IMAGEM", "CNFIMG_IMAGEM", "BLOB 0"},
            {"CLIENTE", "CLI_NRDIAS", "INTEGER"},
            {"CLIENTE", "CLI_IDSTATUS", "VARCHAR(1)"},
            {"CLIENTE", "CLI_PRZMEDIO", "INTEGER"},
            {"CONTATO_CLI", "CONT_CNPJ", "VARCHAR(18)"},
            {"PEDIDO", "PED_IDFECHADO", "VARCHAR(1)"},
            {"PEDIDO", "PED_TABPRZ", "VARCHAR(4)"},
            {"PEDIDO", "PED_MD5", "VARCHAR(32)"},
            {"PED_ITEN", "PEDIT_PREC_ORI", "NUMERIC(13,5)"},
            {"PED_ITEN", "PEDIT_DT_ENTREGA", "DATE"},
            {"PRODUTO", "PROD_LINHA", "VARCHAR(5)"},
            {"PRODUTO", "PROD_DESCLINHA", "VARCHAR(50)"},
            {"PRODUTO", "PROD_DT_ENTREGA", "DATE"},
            {"PA_ITEN", "PAIT_FAIXA_TAM", "VARCHAR(4)"},
            {"PA_ITEN", "PAIT_POS_TAM", "INTEGER"},
            {"PA_ITEN", "PAIT_QTDE", "INTEGER"},
            {"PA_ITEN", "PAIT_BLOQUEIA_EST", "VARCHAR(1)"},
            {"PA_ITEN", "PAIT_QTDESTOQUE", "NUMERIC(10,3)"},
            {"PA_ITEN", "PAIT_DEPO", ""},
            {"PA_ITEN", "PAIT_LOTE", ""},
            {"TABPRE_PRODUTO", "PREC_FAIXA_TAM", "VARCHAR(4) NOT NULL"},
            {"TABPRE_PRODUTO", "PREC_PRECO_ORI", "NUMERIC(12,2)"},
            {"TABPRECO", "TABP_VLRMINIMO", "NUMERIC(12,2)"},
            {"TABPRZ", "TABP_PRAZO", "VARCHAR(4) NOT NULL"},
            {"TABPRZ", "TABP_DESCRICAO", "VARCHAR(60)"},
            {"PRODUTO_ORDEM", "COD_CONFIG", "INTEGER NOT NULL"},
            {"PRODUTO_ORDEM", "COD_PAITEM", "VARCHAR(15) NONE NOT NULL"},
            {"PRODUTO_ORDEM", "COR", "VARCHAR(6) NONE NOT NULL"},
            {"PRODUTO_ORDEM", "TAM", "VARCHAR(4) NONE NOT NULL"},
            {"PRODUTO_ORDEM", "ORDEM", "INTEGER NOT NULL"},
            {"PROD_IMAGEM", "PROD_CODI", "VARCHAR(15) NOT NULL"},
            {"PROD_IMAGEM", "PROD_IMAGEM", "BLOB 0"},
        };
        // The streamed table.column names the column that failed.
        for (const Coluna &c : colunas)
            EXPECT_EQ(tipo(db, c.tabela, c.campo), c.tipo) << c.tabela << "." << c.campo;

        struct Indice {
            const char *nome, *colunas;
        };
        const Indice indices[] = {
            {"IDX_TABPRE_PRODUTO", "PREC_PRODUTO,PREC_TABELA,PREC_FAIXA_TAM,PREC_FAIXA"},
            {"IDX_PA_ITEN", "PAIT_CODI,PAIT_COR,PAIT_TAM"},
            {"IDX_TABPRZ", "TABP_PRAZO"},
            {"IDX_TABPRE_PRODUTO1", "PREC_PRODUTO,PREC_TABELA"},
            {"IDX_PRODUTO1", "PROD_CODI"},
            {"IDX_PRODUTO2", "PROD_DESC,PROD_CODI"},
            {"IDX_PED_ITEN", "PEDIT_NUME,PEDIT_CODI,PEDIT_COR,PEDIT_TAM"},
            {"IDX_PED_ITEN_PEDIT_CODI", "PEDIT_CODI"},
            {"IDX_PED_ITEN_PEDIT_COR", "PEDIT_COR"},
            {"IDX_PED_ITEN_PEDIT_TAM", "PEDIT_TAM"},
            {"IDX_PEDIDO", "PED_NUME"},
            {"IDX_PEDIDO1", "PED_CCLI,PED_NUME"},
            {"IDX_PA_ITEN1", "PAIT_CODI,PAIT_COR,PAIT_TAM"},
            {"IDX_PA_ITEN2", "PAIT_POS_TAM,PAIT_CODI,PAIT_COR,PAIT_TAM"},
            {"IDX_PA_ITEN_CODI_TAM", "PAIT_CODI,PAIT_TAM"},
            {"IDX_PED_ITEN_CELULA", "PEDIT_CODI,PEDIT_COR,PEDIT_TAM"},
            {"IDX_CLIENTE1", "CLI_CODI"},
            {"IDX_CLIENTE2", "CLI_NOME,CLI_CODI"},
            {"IDX_PRODUTO_ORDEM_A", "ORDEM,COD_PAITEM,COR,TAM"},
            {"IDX_PRODUTO_ORDEM_B", "COD_PAITEM,COR,TAM"},
        };
        for (const Indice &i : indices)
            EXPECT_EQ(segmentos(db, i.nome), i.colunas) << i.nome;

        // Primary keys with their indexes, ordered by table. TABPRE_PRODUTO, PA_ITEN and TABPRZ
        // use IDX_ indexes; PRODUTO_ORDEM and PROD_IMAGEM use indexes named after the constraint.
        const QStringList chaves = linhas(db,
            "SELECT c.RDB$RELATION_NAME, c.RDB$CONSTRAINT_NAME, "
            "c.RDB$INDEX_NAME FROM RDB$RELATION_CONSTRAINTS c "
            "WHERE c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' AND "
            "c.RDB$RELATION_NAME IN "
            "('TABPRE_PRODUTO', 'PA_ITEN', 'TABPRZ', 'PRODUTO_ORDEM', "
            "'PROD_IMAGEM') ORDER BY 1");
        EXPECT_EQ(chaves,
            (QStringList{"PA_ITEN|PK_PA_ITEN|IDX_PA_ITEN", "PRODUTO_ORDEM|PRODUTO_ORDEM_PK|PRODUTO_ORDEM_PK",
                "PROD_IMAGEM|PK_PROD_IMAGEM|PK_PROD_IMAGEM", "TABPRE_PRODUTO|PK_TABPRE_PRODUTO|IDX_TABPRE_PRODUTO",
                "TABPRZ|PK_TABPRZ|IDX_TABPRZ"}));
        // The key spans five columns with ORDEM last, unlike IDX_PRODUTO_ORDEM_A, which leads with
        // ORDEM.
        EXPECT_EQ(segmentos(db, "PRODUTO_ORDEM_PK"), "COD_CONFIG,COD_PAITEM,COR,TAM,ORDEM");
        EXPECT_EQ(linhas(db,
                      "SELECT s.RDB$FIELD_NAME FROM "
                      "RDB$RELATION_CONSTRAINTS c JOIN RDB$INDEX_SEGMENTS s "
                      "ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME WHERE "
                      "c.RDB$RELATION_NAME = 'EMPRESA' "
                      "AND c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"),
            QStringList{"EMP_PAT"});

        // After a full upgrade of this starting database, no user trigger is left.
        EXPECT_EQ(gatilhos(db), QStringList());
        // The function must be declared with module tbudf and entry point udf_Month.
        EXPECT_EQ(linhas(db,
                      "SELECT RDB$MODULE_NAME, RDB$ENTRYPOINT FROM RDB$FUNCTIONS "
                      "WHERE RDB$FUNCTION_NAME = 'UDF_MONTH'"),
            QStringList{"tbudf|udf_Month"});

        // what the data steps wrote into existing rows
        EXPECT_EQ(linhas(db,
                      "SELECT CAST(DTDEENTREGA AS VARCHAR(10)), "
                      "CAST(DTATEENTREGA AS VARCHAR(10)), "
                      "IDDIGPRECO, IDDIGCOLECAO, IDCLIEMAILOBR, "
                      "IDRELESTOQUE, IDIMGPRODUTO FROM CONFIG"),
            QStringList{"2000-01-01|2050-12-31|N|N|N|N|N"});
        // Order 00001 was seeded with PED_NRLOTE 3 and ends 'S'; order 00002 has no lot and ends
        // 'N'.
        EXPECT_EQ(
            linhas(db, "SELECT PED_NUME, PED_IDFECHADO FROM PEDIDO ORDER BY 1"), (QStringList{"00001|S", "00002|N"}));
        // The contact's CONT_CNPJ is the CLI_CNPJ of its customer 00001.
        EXPECT_EQ(linhas(db, "SELECT CONT_CNPJ FROM CONTATO_CLI"), QStringList{"11.222.333/0001-81"});
        // The band column is filled with 'UU', and the original price copies PREC_PRECO, 7.25.
        EXPECT_EQ(linhas(db,
                      "SELECT PREC_FAIXA_TAM, CAST(PREC_PRECO_ORI AS "
                      "VARCHAR(20)) FROM TABPRE_PRODUTO"),
            QStringList{"UU|7.25"});
        // PEDIT_PREC_ORI copies the seeded PEDIT_PREC of 12.5.
        EXPECT_EQ(scalar(db, "SELECT PEDIT_PREC_ORI FROM PED_ITEN").toDouble(), 12.5);
        // PAIT_QTDESTOQUE ends at 0, while the PAIT_QTDE of 5 seeded by kDados is not kept: the
        // column reads NULL, shown as -1.
        EXPECT_EQ(linhas(db, "SELECT PAIT_QTDESTOQUE, COALESCE(PAIT_QTDE, -1) FROM PA_ITEN"), QStringList{"0|-1"});
        EXPECT_EQ(scalar(db, "SELECT CLI_PRZMEDIO FROM CLIENTE").toInt(), 0);
        EXPECT_EQ(scalar(db, "SELECT TABP_VLRMINIMO FROM TABPRECO").toDouble(), 0.0);
        // The snapshot is taken while the first module is still open, after all of its checks.
        antes = catalogo(db);
    }
    // Clearing first means only dialogs from the second start are counted.
    rec->clear();
    auto dm = inicia(inst);
    EXPECT_EQ(rec->texts(), QStringList());
    // An equal catalogue, RDB$FORMAT included, shows that the second start altered nothing.
    EXPECT_EQ(catalogo(*dm->XRDtRepres), antes);
}

TEST_F(AtualizaBaseTest, DuplicateGridCellsAreReducedToOne)
{
    // Three M rows share code, colour and size but differ in depot or lot; the G row is alone.
    prepara(inst,
        kConfig
            + QStringList{
                "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, "
                "PAIT_DEPO, PAIT_LOTE) VALUES ('P1','AZ','M','1','L1')",
                "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, "
                "PAIT_DEPO, PAIT_LOTE) VALUES ('P1','AZ','M','2','L1')",
                "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, "
                "PAIT_DEPO, PAIT_LOTE) VALUES ('P1','AZ','M','1','L2')",
                "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, "
                "PAIT_DEPO, PAIT_LOTE) VALUES ('P1','AZ','G','1','L1')",
            });
    auto dm = inicia(inst);
    EXPECT_EQ(rec->texts(), QStringList());
    // One row per size is left: the three M rows become one, and the G row stays as it is.
    EXPECT_EQ(linhas(*dm->XRDtRepres,
                  "SELECT PAIT_TAM, COUNT(*) FROM PA_ITEN "
                  "GROUP BY PAIT_TAM ORDER BY 1"),
        (QStringList{"G|1", "M|1"}));
    // The key index covers only code, colour and size, the columns left once depot and lot are
    // gone.
    EXPECT_EQ(segmentos(*dm->XRDtRepres, "IDX_PA_ITEN"), "PAIT_CODI,PAIT_COR,PAIT_TAM");
}

TEST_F(AtualizaBaseTest, NarrowSizeBandIsWidenedAndTheKeyRebuilt)
{
    // measured in characters: in UTF8 two characters take eight bytes
    for (const QString &charset : {QString(), QString(" CHARACTER SET UTF8")}) {
        ScratchInstall local;
        ScopedDialogRecorder r;
        // INTEG_20 is swapped for a key that already includes a two-character band column, and one
        // row with band 'AB' is seeded.
        prepara(local,
            kConfig
                + QStringList{
                    "ALTER TABLE TABPRE_PRODUTO DROP CONSTRAINT INTEG_20",
                    "ALTER TABLE TABPRE_PRODUTO ADD PREC_FAIXA_TAM VARCHAR(2)" + charset + " DEFAULT 'UU' NOT NULL",
                    "ALTER TABLE TABPRE_PRODUTO ADD CONSTRAINT PK_TABPRE_PRODUTO "
                    "PRIMARY KEY "
                    "(PREC_PRODUTO,PREC_TABELA,PREC_FAIXA_TAM,PREC_FAIXA) USING "
                    "INDEX IDX_TABPRE_PRODUTO",
                    "ALTER TABLE PA_ITEN ADD PAIT_FAIXA_TAM VARCHAR(2)" + charset,
                    "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, "
                    "PREC_FAIXA, PREC_FAIXA_TAM, PREC_PRECO) "
                    "VALUES ('P1', 'T1', 1, 'AB', 3)",
                });
        auto dm = inicia(local);
        TXRDatabase &db = *dm->XRDtRepres;
        const std::string caso = charset.toStdString();
        EXPECT_EQ(r->texts(), QStringList()) << caso;
        auto caracteres = [&db](const char *tabela, const char *campo) {
            return scalar(db,
                QString("SELECT f.RDB$CHARACTER_LENGTH FROM "
                        "RDB$RELATION_FIELDS r JOIN RDB$FIELDS f "
                        "ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
                        "WHERE r.RDB$RELATION_NAME = '%1' "
                        "AND r.RDB$FIELD_NAME = '%2'")
                    .arg(tabela, campo))
                .toInt();
        };
        // With either character set, both band columns end at four characters.
        EXPECT_EQ(caracteres("TABPRE_PRODUTO", "PREC_FAIXA_TAM"), 4) << caso;
        EXPECT_EQ(caracteres("PA_ITEN", "PAIT_FAIXA_TAM"), 4) << caso;
        EXPECT_EQ(segmentos(db, "IDX_TABPRE_PRODUTO"), "PREC_PRODUTO,PREC_TABELA,PREC_FAIXA_TAM,PREC_FAIXA") << caso;
        // After the rebuild, the key keeps both its name and its index IDX_TABPRE_PRODUTO.
        EXPECT_EQ(scalar(db,
                      "SELECT RDB$INDEX_NAME FROM RDB$RELATION_CONSTRAINTS "
                      "WHERE RDB$CONSTRAINT_NAME = 'PK_TABPRE_PRODUTO'")
                      .toString()
                      .trimmed(),
            "IDX_TABPRE_PRODUTO")
            << caso;
        // 'ABCD' differs from the seeded 'AB' in a key column, so the row is not a duplicate; it
        // fits only because the column was widened.
        execSql(db,
            "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, "
            "PREC_FAIXA, PREC_FAIXA_TAM) "
            "VALUES ('P1', 'T1', 1, 'ABCD')");
        // The seeded 'AB' row survives the key being rebuilt.
        EXPECT_EQ(linhas(db, "SELECT PREC_FAIXA_TAM FROM TABPRE_PRODUTO ORDER BY 1"), (QStringList{"AB", "ABCD"}))
            << caso;
    }
}

TEST_F(AtualizaBaseTest, ContactTriggersEndAsTheirStartingStateRequires)
{
    const QString bi0 = "CREATE TRIGGER CONTATO_CLI_BI0 FOR CONTATO_CLI ACTIVE "
                        "BEFORE INSERT POSITION 0 AS BEGIN END";
    const QString bi1 = "CREATE TRIGGER CONTATO_CLI_BI1 FOR CONTATO_CLI ACTIVE "
                        "BEFORE INSERT POSITION 1 AS BEGIN END";
    struct Caso {
        const char *nome;
        QStringList ddl;
        QStringList depois;
    };
    // None stays none, both are kept, BI1 alone is kept, and BI0 alone is removed: what happens to
    // BI0 depends on whether BI1 exists.
    const Caso casos[] = {
        {"nenhum", {}, {}},
        {"BI1 e BI0", {bi0, bi1}, {"CONTATO_CLI_BI0", "CONTATO_CLI_BI1"}},
        {"so BI1", {bi1}, {"CONTATO_CLI_BI1"}},
        {"so BI0", {bi0}, {}},
    };
    for (const Caso &c : casos) {
        ScratchInstall local;
        ScopedDialogRecorder r;
        prepara(local, kConfig + c.ddl);
        // Two starts per case, so the second start must leave the same triggers as the first.
        for (int partida = 1; partida <= 2; ++partida) {
            auto dm = inicia(local);
            EXPECT_EQ(gatilhos(*dm->XRDtRepres), c.depois) << c.nome << " partida " << partida;
        }
        // No case raises a dialog on either start.
        EXPECT_EQ(r->texts(), QStringList()) << c.nome;
    }
}

TEST_F(AtualizaBaseTest, StepThatFailsAtItsFirstStatementIsReportedAtEveryStart)
{
    // Replacing INTEG_20 with PK_ANTIGA makes the step's first statement, which refers to
    // INTEG_20, fail.
    prepara(inst,
        kConfig
            + QStringList{"ALTER TABLE TABPRE_PRODUTO DROP CONSTRAINT INTEG_20",
                "ALTER TABLE TABPRE_PRODUTO ADD CONSTRAINT PK_ANTIGA "
                "PRIMARY KEY (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA)"});
    // The same report on both starts shows that a step failing this way is not recorded as done.
    for (int partida = 1; partida <= 2; ++partida) {
        rec->clear();
        auto dm = inicia(inst);
        const auto entradas = rec->entries();
        // ASSERT ends the iteration before entradas[0] could be read from an empty list.
        ASSERT_EQ(entradas.size(), 1u) << "partida " << partida;
        EXPECT_EQ(entradas[0].kind, "message");
        EXPECT_TRUE(entradas[0].text.startsWith(kPrefixo + '\r')) << entradas[0].text.toStdString();
        EXPECT_TRUE(entradas[0].text.contains("INTEG_20")) << entradas[0].text.toStdString();
        // The band column is absent: nothing after the failing first statement of that step ran.
        EXPECT_EQ(tipo(*dm->XRDtRepres, "TABPRE_PRODUTO", "PREC_FAIXA_TAM"), "");
        // the steps after it still ran
        EXPECT_EQ(segmentos(*dm->XRDtRepres, "IDX_PED_ITEN_PEDIT_TAM"), "PEDIT_TAM");
    }
}

TEST_F(AtualizaBaseTest, FailuresAreReportedInTheStyleOfTheirStep)
{
    struct Caso {
        const char *tabela, *linha, *coluna;
        const char *tipo; // "box" only for the price-table step
    };
    // The row seeded in each case gives the step's UPDATE something to fire the blocking trigger
    // on.
    const Caso casos[] = {
        {"TABPRECO", "INSERT INTO TABPRECO (TABP_REGIAO) VALUES ('T1')", "TABP_VLRMINIMO", "box"},
        {"CLIENTE", "INSERT INTO CLIENTE (CLI_CODI) VALUES ('00001')", "CLI_PRZMEDIO", "message"},
    };
    for (const Caso &c : casos) {
        ScratchInstall local;
        ScopedDialogRecorder r;
        // an update trigger makes the step's second statement fail
        prepara(local,
            kConfig
                + QStringList{c.linha, "CREATE EXCEPTION E_BLOQUEIO 'bloqueado pelo teste'",
                    QString("CREATE TRIGGER BLOQUEIA FOR %1 ACTIVE BEFORE UPDATE AS "
                            "BEGIN EXCEPTION E_BLOQUEIO; END")
                        .arg(c.tabela)});
        {
            auto dm = inicia(local);
            const auto entradas = r->entries();
            ASSERT_EQ(entradas.size(), 1u) << c.tabela;
            const DialogEntry &e = entradas[0];
            EXPECT_EQ(e.kind, c.tipo) << c.tabela;
            EXPECT_TRUE(e.text.contains("bloqueado pelo teste")) << e.text.toStdString();
            // Box style puts the error right after the prefix, titled "Erro" with an OK button and
            // a warning icon; message style puts '\r' after the prefix.
            if (e.kind == "box") {
                EXPECT_TRUE(e.text.startsWith(kPrefixo)) << e.text.toStdString();
                EXPECT_NE(e.text.mid(kPrefixo.size(), 1), "\r");
                EXPECT_EQ(e.title, "Erro");
                EXPECT_EQ(e.buttons, MsgButtons::Ok);
                EXPECT_EQ(e.icon, MsgIcon::Warning);
            } else {
                EXPECT_TRUE(e.text.startsWith(kPrefixo + '\r')) << e.text.toStdString();
            }
            // the statement before the failure stays; the sequence went on
            EXPECT_NE(tipo(*dm->XRDtRepres, c.tabela, c.coluna), "") << c.tabela;
            EXPECT_EQ(segmentos(*dm->XRDtRepres, "IDX_PED_ITEN_PEDIT_TAM"), "PEDIT_TAM") << c.tabela;
        }
        // the fill is not done yet: each start tries it again, and once it
        // can run, it runs once and a start after that has nothing left
        r->clear();
        // The module is built and freed at once, and only its dialog count matters: with the
        // trigger still present, the unfinished fill fails and is reported again.
        inicia(local).reset();
        EXPECT_EQ(r->texts().size(), 1) << c.tabela;
        // The trigger is dropped through a separate connection, so the next start's fill can
        // succeed.
        prepara(local, {"DROP TRIGGER BLOQUEIA"});
        for (int inicio = 0; inicio < 2; ++inicio) {
            r->clear();
            auto dm = inicia(local);
            EXPECT_EQ(r->texts(), QStringList()) << c.tabela;
            // The column reads 0 after both starts; -1 would mean it stayed NULL, that is, the
            // fill never ran.
            EXPECT_EQ(scalar(*dm->XRDtRepres, QString("SELECT COALESCE(%1, -1) FROM %2").arg(c.coluna, c.tabela)).toInt(),
                      0)
                << c.tabela;
        }
    }
}

TEST_F(AtualizaBaseTest, FailingCatalogueTestSkipsOnlyItsStep)
{
    prepara(inst, kConfig);
    inst.writeFile("XR.ini", kIni);
    // With empty hooks, building the module runs no upgrade; the test then drives ExecutaPassos
    // itself with an edited step list.
    TDMRepres dm{TDMRepresGanchos{}};
    std::vector<TPassoAtualizacao> passos = PassosAtualizaBase();
    // This guards the index, so that the edit below lands on step 2.
    ASSERT_EQ(passos[1].numero, 2);
    // The replacement test throws from Open on a missing table. The expected message shows the
    // throw is caught and reported as a failure of this step alone.
    passos[1].teste = [&dm](TCatalogoBase &) {
        TXRQuery q;
        q.SetDatabase(dm.XRDtRepres);
        q.SQL().Add("SELECT 1 FROM TABELA_QUE_NAO_EXISTE");
        q.Open();
        return true;
    };
    ExecutaPassos(dm, passos);
    const auto entradas = rec->entries();
    ASSERT_EQ(entradas.size(), 1u);
    EXPECT_EQ(entradas[0].kind, "message");
    EXPECT_TRUE(entradas[0].text.startsWith(kPrefixo + "\rErro XRQuery.Open: ")) << entradas[0].text.toStdString();
    TXRDatabase &db = *dm.XRDtRepres;
    // EMP_PAT present, EMP_CNPJ absent and a later step's index present together show that only
    // the step with the failing test was skipped.
    EXPECT_EQ(tipo(db, "EMPRESA", "EMP_PAT"), "VARCHAR(4) NOT NULL");
    EXPECT_EQ(tipo(db, "EMPRESA", "EMP_CNPJ"), "");
    EXPECT_EQ(segmentos(db, "IDX_PED_ITEN_PEDIT_TAM"), "PEDIT_TAM");
}

TEST_F(AtualizaBaseTest, InstalledHookServesModulesMadeWithDefaultHooks)
{
    prepara(inst, kConfig);
    inst.writeFile("XR.ini", kIni);
    // The global default hooks are saved before InstalaAtualizaBase changes them, and restored at
    // the end so that later tests see the defaults they had.
    const TDMRepresGanchos guardados = TDMRepres::GanchosPadrao();
    InstalaAtualizaBase();
    {
        // A default-built module takes its hooks from GanchosPadrao, which now carries the
        // upgrade.
        TDMRepres dm;
        EXPECT_EQ(tipo(*dm.XRDtRepres, "EMPRESA", "EMP_CNPJ"), "VARCHAR(18)");
    }
    TDMRepres::GanchosPadrao() = guardados;
}

TEST_F(AtualizaBaseTest, StepWhoseCommitFailsDoesNotSpoilTheNextOnes)
{
    // a key over a column that old row versions still hold as NULL is
    // refused only when the transaction commits
    prepara(inst, kConfig + QStringList{"INSERT INTO COTAS (COT_COLECAO) VALUES ('C1')"});
    inst.writeFile("XR.ini", kIni);
    TDMRepres dm{TDMRepresGanchos{}};
    auto cmd = [](const char *sql) {
        TComandoAtualizacao c;
        c.linhas = QStringList{sql};
        return c;
    };
    auto sempre = [](TCatalogoBase &) { return true; };
    TPassoAtualizacao falha;
    falha.numero = 1;
    falha.teste = sempre;
    // The statements add a column, fill it, make it NOT NULL, add the key that fails at commit,
    // and add one more column that must never be reached.
    falha.comandos = {cmd("ALTER TABLE COTAS ADD COT_CHAVE VARCHAR(4)"), cmd("UPDATE COTAS SET COT_CHAVE = 'X'"),
        cmd("ALTER TABLE COTAS ALTER COT_CHAVE SET NOT NULL"),
        cmd("ALTER TABLE COTAS ADD CONSTRAINT PK_COTAS PRIMARY KEY (COT_CHAVE)"),
        cmd("ALTER TABLE COTAS ADD COT_DEPOIS INTEGER")};
    TPassoAtualizacao seguinte;
    seguinte.numero = 2;
    seguinte.teste = sempre;
    seguinte.comandos = {cmd("ALTER TABLE COLECAO ADD COL_NOVA INTEGER")};

    ExecutaPassos(dm, {falha, seguinte});
    const QStringList textos = rec->texts();
    ASSERT_EQ(textos.size(), 1) << textos.join('\n').toStdString();
    EXPECT_TRUE(textos[0].startsWith(kPrefixo + '\r')) << textos[0].toStdString();
    TXRDatabase &db = *dm.XRDtRepres;
    // COT_CHAVE stays NOT NULL because the statements before the failing one were committed each
    // on its own; COT_DEPOIS is absent because the step stopped at the failure.
    EXPECT_EQ(tipo(db, "COTAS", "COT_CHAVE"), "VARCHAR(4) NOT NULL");
    EXPECT_EQ(tipo(db, "COTAS", "COT_DEPOIS"), "");
    EXPECT_EQ(scalar(db,
                  "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE "
                  "RDB$RELATION_NAME = 'COTAS' "
                  "AND RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'")
                  .toInt(),
        0);
    // The next step's column exists, so the failed commit left nothing that broke its run.
    EXPECT_EQ(tipo(db, "COLECAO", "COL_NOVA"), "INTEGER");
}

// The scratch database without a disk flush at each commit: the cuts below
// make some thousand commits, and a loaded machine spends most of their
// time flushing.
void semEscritaForcada(const QString &caminho)
{
    using namespace Firebird;
    // Attaching with isc_dpb_force_write 0 stores the setting in the database itself, so it also
    // holds for the module's later attachments. After that the attachment is detached and the
    // builder, provider and status are freed; ThrowStatusWrapper turns any error into an
    // exception.
    IMaster *master = fb_get_master_interface();
    IStatus *status = master->getStatus();
    ThrowStatusWrapper st(status);
    IXpbBuilder *dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertInt(&st, isc_dpb_force_write, 0);
    IProvider *prov = master->getDispatcher();
    IAttachment *att = prov->attachDatabase(&st, caminho.toLocal8Bit().constData(), dpb->getBufferLength(&st),
                                            dpb->getBuffer(&st));
    att->detach(&st);
    dpb->dispose();
    prov->release();
    status->dispose();
}

// Every row of every table, each table's rows sorted, and what the
// database keeps of an unfinished upgrade.
QStringList dados(TXRDatabase &db)
{
    QStringList s;
    // Only user tables are read; views are left out through the RDB$VIEW_BLR test.
    const QStringList tabelas = linhas(db,
        "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "AND RDB$VIEW_BLR IS NULL ORDER BY 1");
    for (const QString &t : tabelas) {
        TXRQuery q;
        q.SetDatabase(&db);
        q.SQL().Add("SELECT * FROM " + t);
        q.Open();
        QStringList r;
        for (q.first(); !q.eof(); q.next()) {
            QStringList cols;
            for (int i = 0; i < q.fieldCount(); ++i)
                cols << q.field(i)->fieldName() + '=' + (q.field(i)->isNull() ? "<null>" : q.field(i)->asString());
            r << t + ": " + cols.join('|');
        }
        // Rows are sorted within each table because SELECT * has no order, so a different storage
        // order after a cut does not show as a difference.
        r.sort();
        s << r;
    }
    // Taking the database description into account means a run that leaves anything recorded there
    // differs from the clean run, which leaves it NULL.
    s << linhas(db, "SELECT COALESCE(CAST(RDB$DESCRIPTION AS VARCHAR(1000)), '<null>') FROM RDB$DATABASE");
    return s;
}

// Rows that each data statement of the steps changes: a contact whose
// customer has a tax number, prices and lines for the list prices, open
// and sent orders, a grid cell twice over, a price table.
const QStringList kDadosCorte = {
    "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_CNPJ) VALUES ('00002', 'OUTRA', '22.333.444/0001-05')",
    "INSERT INTO CONTATO_CLI (CONT_CCLI, CONT_ITEM, CONT_NOME) VALUES ('00002', 1, 'CAIO')",
    "INSERT INTO CONTATO_CLI (CONT_CCLI, CONT_ITEM, CONT_NOME) VALUES ('00009', 1, 'SEM CLIENTE')",
    "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_PREC) VALUES ('00002', 1, 'P1', 3.75)",
    "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO) "
    "VALUES ('P1', 'T1', 2, 50, 6.5)",
    "INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_DEPO, PAIT_LOTE, PAIT_QTDE) "
    "VALUES ('P1', 'AZ', 'M', '2', 'L2', 9)",
    "INSERT INTO TABPRECO (TABP_REGIAO, TABP_DESCRICAO) VALUES ('T2', 'NORTE')",
};

// A start killed between two statements of a step (here: the sequence cut
// short right after a statement's commit) must be completed by the next
// start, whatever statement it stopped after, data statements included: no
// message, and the whole catalogue and every row as a clean upgrade leaves
// them.
struct Interrompido {
};

// Steps with a statement that fills or fixes rows, as opposed to steps
// that only change the structure.
bool temDados(int numero)
{
    // A number that no step has gives false. A statement with neither falta nor quando runs
    // unconditionally, and that is what counts as a fill here.
    for (const TPassoAtualizacao &p : PassosAtualizaBase())
        if (p.numero == numero)
            return std::any_of(p.comandos.begin(), p.comandos.end(),
                               [](const TComandoAtualizacao &c) { return !c.falta && !c.quando; });
    return false;
}

// Cuts the upgrade after each statement of the chosen steps but their last,
// starts again, and compares with a clean upgrade. Answers the cuts made.
std::vector<std::pair<int, int>> cortaECompara(const std::function<bool(int)> &escolhe)
{
    ScopedDialogRecorder rec;
    // The richest seed: every table that a data statement touches has rows to change.
    const QStringList semente = kConfig + kDados + kDadosCorte;
    ScratchInstall inst;
    prepara(inst, semente);
    // Applied after seeding and before the module attaches, so that both the clean run and each
    // cut run go without forced writes.
    semEscritaForcada(inst.dbPath());
    inst.writeFile("XR.ini", kIni);
    std::vector<std::pair<int, int>> executados; // step, statement
    QStringList limpo, limpoDados;
    {
        TDMRepres dm{TDMRepresGanchos{}};
        // The callback is given the step number and statement index after each statement. The
        // clean run records them in order, and that list defines every possible cut point.
        ExecutaPassos(dm, PassosAtualizaBase(), [&executados](int p, int c) { executados.emplace_back(p, c); });
        limpo = catalogo(*dm.XRDtRepres);
        limpoDados = dados(*dm.XRDtRepres);
    }
    EXPECT_EQ(rec->texts(), QStringList());

    std::vector<std::pair<int, int>> cortes;
    // The k + 1 bound never cuts after the very last statement, which is always the last statement
    // of its step.
    for (size_t k = 0; k + 1 < executados.size(); ++k) {
        // a cut after a step's last statement is a cut between steps
        if (executados[k].first != executados[k + 1].first || !escolhe(executados[k].first))
            continue;
        cortes.push_back(executados[k]);
        SCOPED_TRACE(QString("passo %1, depois do comando %2")
                         .arg(executados[k].first)
                         .arg(executados[k].second)
                         .toStdString());
        ScratchInstall local;
        ScopedDialogRecorder r;
        prepara(local, semente);
        semEscritaForcada(local.dbPath());
        local.writeFile("XR.ini", kIni);
        {
            TDMRepres dm{TDMRepresGanchos{}};
            size_t feitos = 0;
            try {
                // feitos counts callback calls, so throwing on call k cuts right after the
                // statement executados[k] names, as long as this run repeats the clean run's
                // order. For example, k = 0 throws after the very first statement.
                ExecutaPassos(dm, PassosAtualizaBase(), [&feitos, k](int, int) {
                    if (feitos++ == k)
                        throw Interrompido{};
                });
                // Reached only if fewer than k + 1 callbacks happened.
                ADD_FAILURE() << "not cut short";
            } catch (const Interrompido &) {
            }
        }
        // The next start goes through the hook and must finish the upgrade silently, matching both
        // clean snapshots.
        auto dm = inicia(local);
        EXPECT_EQ(r->texts(), QStringList());
        EXPECT_EQ(catalogo(*dm->XRDtRepres), limpo);
        EXPECT_EQ(dados(*dm->XRDtRepres), limpoDados);
    }
    return cortes;
}

TEST_F(AtualizaBaseTest, UpgradeCutShortInAStepWithFillsCompletesAtTheNextStart)
{
    const auto cortes = cortaECompara(temDados);
    // the fills a cut used to lose for good are among the cuts made
    for (const std::pair<int, int> &corte : std::initializer_list<std::pair<int, int>>{
             {3, 1}, {11, 0}, {15, 0}, {17, 5}, {17, 6}, {17, 8}, {20, 0}, {22, 0}, {24, 0}, {25, 0}, {26, 0},
             {29, 0}, {34, 0}})
        EXPECT_NE(std::find(cortes.begin(), cortes.end(), corte), cortes.end()) << corte.first << "/" << corte.second;
}

TEST_F(AtualizaBaseTest, UpgradeCutShortInAStepOfStructureCompletesAtTheNextStart)
{
    const auto cortes = cortaECompara([](int passo) { return !temDados(passo); });
    // This guards against the structure filter choosing too few cuts to be meaningful.
    EXPECT_GT(cortes.size(), 15u);
}

// A step cut short twice, in two starts, still ends as a clean run ends;
// and a step whose statement keeps failing is tried again from that
// statement, reported at each start, while the steps after it run.
TEST_F(AtualizaBaseTest, UnfinishedStepIsResumedFromItsFirstUndoneStatement)
{
    // RETOMA starts with one row: A = 1, with B and C NULL.
    prepara(inst, kConfig + QStringList{"CREATE TABLE RETOMA (A INTEGER, B INTEGER, C INTEGER)",
                                        "INSERT INTO RETOMA (A) VALUES (1)"});
    inst.writeFile("XR.ini", kIni);
    // Step 90 runs while RETOMA lacks D: it adds D (guarded by falta), increments B
    // unconditionally, then runs the given third statement.
    const auto passo = [](const char *terceiro) {
        TPassoAtualizacao p;
        p.numero = 90;
        p.teste = [](TCatalogoBase &cat) { return cat.CampoFalta("RETOMA", "D"); };
        TComandoAtualizacao addD;
        addD.linhas = QStringList{"ALTER TABLE RETOMA ADD D INTEGER"};
        addD.falta = [](TCatalogoBase &cat) { return cat.CampoFalta("RETOMA", "D"); };
        TComandoAtualizacao b, c;
        b.linhas = QStringList{"UPDATE RETOMA SET B = COALESCE(B, 0) + 1"};
        c.linhas = QStringList{QString::fromLatin1(terceiro)};
        p.comandos = {addD, b, c};
        return std::vector<TPassoAtualizacao>{p};
    };
    struct Corte {
    };
    {
        TDMRepres dm{TDMRepresGanchos{}};
        // The cut comes after statement 0, so D exists but the step is unfinished.
        EXPECT_THROW(ExecutaPassos(dm, passo("UPDATE RETOMA SET C = 7"), [](int, int c) {
                         if (c == 0)
                             throw Corte{};
                     }),
                     Corte);
    }
    // Once D exists the step's test is false, yet B reaches 1 on the first start here. That shows
    // the resumption comes from what the database kept of the cut, not from the test. B then
    // staying at 1 shows the increment is not rerun on the second start.
    for (int inicio = 0; inicio < 2; ++inicio) {
        TDMRepres dm{TDMRepresGanchos{}};
        rec->clear();
        ExecutaPassos(dm, passo("UPDATE NAO_EXISTE SET C = 7"));
        EXPECT_EQ(rec->texts().size(), 1) << inicio;
        // the fill after the column ran once, and only once
        EXPECT_EQ(scalar(*dm.XRDtRepres, "SELECT B FROM RETOMA").toInt(), 1) << inicio;
    }
    {
        TDMRepres dm{TDMRepresGanchos{}};
        rec->clear();
        ExecutaPassos(dm, passo("UPDATE RETOMA SET C = 7"));
        EXPECT_EQ(rec->texts(), QStringList());
        // D was added but never filled, so it reads -1; B was incremented exactly once.
        EXPECT_EQ(linhas(*dm.XRDtRepres, "SELECT A, B, C, COALESCE(D, -1) FROM RETOMA"), QStringList{"1|1|7|-1"});
        // Once the step completes, nothing unfinished is left recorded in the description.
        EXPECT_TRUE(scalar(*dm.XRDtRepres, "SELECT RDB$DESCRIPTION FROM RDB$DATABASE").isNull());
    }
    // done: a further start runs nothing of it
    TDMRepres dm{TDMRepresGanchos{}};
    // Had the step run again, C + 1 would give 8; C staying 7 shows that a finished step with a
    // false test is skipped.
    ExecutaPassos(dm, passo("UPDATE RETOMA SET C = C + 1"));
    EXPECT_EQ(linhas(*dm.XRDtRepres, "SELECT A, B, C FROM RETOMA"), QStringList{"1|1|7"});
}

} // namespace
