// Customer rules on a database, and the customer window offscreen.
#include "TestDb.h"
#include "test_shell_fixture.h"

#include "components/Enter.h"
#include "components/XRDBGrid.h"
#include "data/XRQuery.h"
#include "data/untDMRepres.h"
#include "platform/DataSet.h"
#include "platform/DialogService.h"
#include "windows/clientes/regras/RegrasCliente.h"
#include "windows/clientes/untCliente.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kCnpjValido = QStringLiteral("11.222.000/0001-52");

// Seeds the template database with three customers. 00001 has an order with a batch number; 00002
// has an order without one, a tax number stored without punctuation and status 'B'; 00003 has an
// empty tax number, no status and no orders. Apostrophes are doubled inside the SQL literals so
// the stored names read D'ORO.
QString baseClientes()
{
    return upgradedTemplate({
        "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_FANT, CLI_CNPJ, CLI_TELE, CLI_MAIL, CLI_NOMCID, CLI_UF, CLI_DTCA, "
        "CLI_IDSTATUS) VALUES ('00001', 'LOJA AZUL', 'AZUL MODAS', '45.372.816/0001-84', '(081)3333-1111', "
        "'azul@loja.com', 'RECIFE', 'PE', '2024-03-10', 'S')",
        "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_FANT, CLI_CNPJ, CLI_TELE, CLI_MAIL, CLI_NOMCID, CLI_UF, CLI_DTCA, "
        "CLI_IDSTATUS) VALUES ('00002', 'LOJA D''ORO', 'D''ORO', '11222000000233', '(011)4444-2222', "
        "'d''oro@loja.com', 'SAO PAULO', 'SP', '2023-01-05', 'B')",
        "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_FANT, CLI_CNPJ, CLI_TELE, CLI_MAIL, CLI_NOMCID, CLI_UF, CLI_DTCA) "
        "VALUES ('00003', 'LOJA VERDE', 'VERDE', '', '(041)5555-3333', 'verde@loja.com', 'CURITIBA', 'PR', "
        "'2025-06-01')",
        "INSERT INTO CONTATO_CLI (CONT_CCLI, CONT_ITEM, CONT_NOME) VALUES ('00002', 1, 'ZECA')",
        "INSERT INTO CONTATO_CLI (CONT_CCLI, CONT_ITEM, CONT_NOME) VALUES ('00003', 1, 'RITA')",
        "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_NRLOTE) VALUES ('00010', '00001', 4)",
        "INSERT INTO PEDIDO (PED_NUME, PED_CCLI) VALUES ('00011', '00002')",
    });
}

class ClienteDb : public ::testing::Test {
protected:
    // Builds the template once, before the suite's first test, and discards the result. Each SetUp
    // calls baseClientes again and passes that result to installTemplate.
    static void SetUpTestSuite() { baseClientes(); }
    void SetUp() override
    {
        // Installs the seeded template into this test's scratch install before the data module
        // connects, so each test starts from the same three customers.
        installTemplate(inst, baseClientes());
        // The data module is built with default hooks and must be connected, because every helper
        // below queries through dm->XRDtRepres.
        dm = std::make_unique<TDMRepres>(TDMRepresGanchos{});
        ASSERT_TRUE(dm->XRDtRepres->Connected());
        // Gives the in-memory contact list the fields that contato(), ValidaCliente and
        // GravaCliente read.
        PreparaContatos(contatos);
        // Drops any dialog recorded during setup, so each test's rec->texts() holds only its own
        // messages.
        rec->clear();
    }
    // Releases the data module explicitly. In JanelaCliente this runs after the window is deleted.
    void TearDown() override { dm.reset(); }

    void sql(const QString &texto) { execSql(*dm->XRDtRepres, texto); }
    QVariant valor(const QString &texto) { return scalar(*dm->XRDtRepres, texto); }
    int conta(const QString &tabela, const QString &onde)
    {
        // Both arguments go into the SQL verbatim, so callers supply their own quotes, e.g.
        // "CLI_CODI = '00002'"; "1 = 1" counts the whole table.
        return valor(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(tabela, onde)).toInt();
    }
    // Adds one contact row of type "2" with a null birth date unless one is given. PostaContato
    // then decides whether the row stays (see NamelessContactRowIsDropped).
    void contato(const QString &nome, const QVariant &nasc = {})
    {
        contatos.append();
        contatos.fieldByName(QStringLiteral("CONT_NOME"))->setValue(nome);
        contatos.fieldByName(QStringLiteral("CONT_NASC"))->setValue(nasc);
        contatos.fieldByName(QStringLiteral("CONT_TIPO"))->setValue(QStringLiteral("2"));
        PostaContato(contatos);
    }

    static TDadosCliente valido()
    {
        TDadosCliente c;
        c.codigo = QStringLiteral("00009");
        c.cadastro = QDate(2024, 5, 15);
        c.tipo = QStringLiteral("2");
        c.nome = QStringLiteral("CASA D'ÁGUA LTDA");
        c.fantasia = QStringLiteral("D'ÁGUA");
        c.cnpj = kCnpjValido;
        c.inscricao = QStringLiteral("123456");
        c.telefone = QStringLiteral("(011)91234-5678");
        c.email = QStringLiteral("o'neil@agua.com");
        c.cep = QStringLiteral("01001000");
        c.cidade = QStringLiteral("SAO PAULO");
        c.uf = QStringLiteral("SP");
        c.endereco = QStringLiteral("RUA A");
        c.numero = QStringLiteral("10");
        c.bairro = QStringLiteral("CENTRO");
        c.observacao = QStringLiteral("linha 1\r\nlinha 2");
        c.dias = 7;
        return c;
    }

    ScratchInstall inst;
    ScopedDialogRecorder rec;
    std::unique_ptr<TDMRepres> dm;
    DataSet contatos;
};

TEST_F(ClienteDb, ChecksInOrderWithMessageAndField)
{
    using F = std::function<void(TDadosCliente &)>;
    // Each case breaks one field of a valid customer. It gives the check number ValidaCliente must
    // stop at, the exact message, and the widget name that receives the focus. Check 13 names no
    // widget.
    const struct {
        int verificacao;
        F muda;
        const char *mensagem;
        const char *campo;
    } casos[] = {
        {1, [](TDadosCliente &c) { c.email.clear(); }, "Favor informar o Email", "DBEMail"},
        {2, [](TDadosCliente &c) { c.nome = "  "; }, "Nome Inválido. Impossível Continuar.", "DBNome"},
        {3, [](TDadosCliente &c) { c.fantasia.clear(); }, "Fantasia Inválida. Impossível Continuar.", "DBFantasia"},
        {4, [](TDadosCliente &c) { c.cnpj = "  .   .   /    -  "; }, "CNPJ Inválido. Impossível Continuar.", "DBCnpj"},
        {5, [](TDadosCliente &c) { c.inscricao = " "; }, "Inscrição Estadual Inválida. Impossível Continuar.",
         "DBInscricao"},
        {6, [](TDadosCliente &c) { c.telefone = "()-"; }, "Telefone Inválido. Impossível Continuar.", "DBTelefone"},
        {7, [](TDadosCliente &c) { c.cep.clear(); }, "CEP Inválido. Impossível Continuar.", "DBCep"},
        {8, [](TDadosCliente &c) { c.cidade.clear(); }, "Cidade Inválida. Impossível Continuar.", "DBCidade"},
        {9, [](TDadosCliente &c) { c.uf.clear(); }, "Estado Inválido. Impossível Continuar.", "CBUf"},
        {10, [](TDadosCliente &c) { c.endereco.clear(); }, "Endereço Inválido. Impossível Continuar.", "DBEndereco"},
        {11, [](TDadosCliente &c) { c.numero.clear(); }, "Número Inválido. Impossível Continuar.", "DBNumero"},
        {12, [](TDadosCliente &c) { c.bairro.clear(); }, "Bairro Inválido. Impossível Continuar.", "DBBairro"},
        {13, [](TDadosCliente &c) { c.enviado = "S"; },
         "Cliente não pode ter Status de Transmitido\rPois não há Pedidos transmitidos desse Cliente", ""},
    };
    {
        TDadosCliente c = valido();
        // The "S" argument makes the e-mail required, which case 1 depends on.
        EXPECT_FALSE(ValidaCliente(*dm, c, contatos, "S").has_value()) << "the valid customer passes";
    }
    // Because only one field is broken per case, a failure at a different check number means the
    // checks run in another order.
    for (const auto &k : casos) {
        SCOPED_TRACE(k.verificacao);
        TDadosCliente c = valido();
        k.muda(c);
        const auto falha = ValidaCliente(*dm, c, contatos, "S");
        ASSERT_TRUE(falha.has_value());
        EXPECT_EQ(falha->verificacao, k.verificacao);
        EXPECT_EQ(falha->mensagem, QString::fromUtf8(k.mensagem));
        EXPECT_EQ(falha->campo, QString::fromLatin1(k.campo));
        // Refusing check 13 also writes "N" back into the customer's sent flag, not just reports
        // it.
        if (k.verificacao == 13) {
            EXPECT_EQ(c.enviado, "N");
        }
    }
    // e-mail optional when the configuration says so; a sent order allows "Transmitido"
    TDadosCliente c = valido();
    c.email.clear();
    // With "N" an empty e-mail passes, unlike case 1.
    EXPECT_FALSE(ValidaCliente(*dm, c, contatos, "N").has_value());
    // Customer 00001 owns order 00010, which has PED_NRLOTE set, so the sent flag "S" is accepted
    // here. It was refused for the unsaved 00009 in check 13.
    c.codigo = "00001";
    c.enviado = "S";
    EXPECT_FALSE(ValidaCliente(*dm, c, contatos, "N").has_value());
    // check 14: the same contact name twice
    contato("ANA");
    contato("BETO");
    contato("ANA");
    // Check 14 runs after all field checks pass and names the repeated contact in its message.
    // Here ANA is added twice with BETO between them.
    const auto falha = ValidaCliente(*dm, c, contatos, "N");
    ASSERT_TRUE(falha.has_value());
    EXPECT_EQ(falha->verificacao, 14);
    EXPECT_EQ(falha->mensagem, QStringLiteral("Contato ANA já existe."));
}

// A contact whose name is only blanks is not kept. The count stays 1 and the list returns to
// Browse state, so no half-posted row is left open.
TEST_F(ClienteDb, NamelessContactRowIsDropped)
{
    contato("ANA");
    contato("   ");
    EXPECT_EQ(contatos.recordCount(), 1);
    EXPECT_EQ(contatos.state(), DataSet::State::Browse);
}

TEST_F(ClienteDb, SaveAndReloadKeepEverythingTyped)
{
    TDadosCliente c = valido();
    // The first contact has an apostrophe and accents and no birth date. The second has 29
    // February, a date that only exists in leap years.
    contato("JOÃO D'ÁVILA");
    contato("MARIA", QDate(1980, 2, 29));
    contatos.first();
    // The first contact is edited after posting so that a CR LF note is stored and must come back
    // intact.
    contatos.edit();
    contatos.fieldByName("CONT_TEXT")->setValue(QStringLiteral("nota\r\ncom quebra"));
    contatos.post();
    QString msg;
    ASSERT_TRUE(GravaCliente(*dm, c, contatos, msg)) << msg.toStdString();

    // another connection sees it: committed
    auto db = inst.connect();
    EXPECT_EQ(scalar(*db, "SELECT CLI_NOME FROM CLIENTE WHERE CLI_CODI = '00009'").toString(), c.nome);
    EXPECT_EQ(scalar(*db, "SELECT CLI_MAIL FROM CLIENTE WHERE CLI_CODI = '00009'").toString(), c.email);
    EXPECT_EQ(scalar(*db, "SELECT CLI_DTCA FROM CLIENTE WHERE CLI_CODI = '00009'").toDate(), QDate(2024, 5, 15));
    // The stored CLI_PRZMEDIO is 0 here even though c.dias is 7; the reload below still returns
    // dias as 7.
    EXPECT_EQ(scalar(*db, "SELECT CLI_PRZMEDIO FROM CLIENTE WHERE CLI_CODI = '00009'").toInt(), 0);
    EXPECT_TRUE(scalar(*db, "SELECT CONT_NASC FROM CONTATO_CLI WHERE CONT_CCLI = '00009' AND CONT_ITEM = 1").isNull());
    // Contact item 2 carries the customer's tax number in CONT_CNPJ.
    EXPECT_EQ(scalar(*db, "SELECT CONT_CNPJ FROM CONTATO_CLI WHERE CONT_ITEM = 2 AND CONT_CCLI = '00009'").toString(),
              kCnpjValido);

    TDadosCliente lido;
    DataSet lidos;
    PreparaContatos(lidos);
    // Reloads into a fresh struct and contact list, so every value compared next comes from the
    // database.
    ASSERT_TRUE(CarregaCliente(*dm, "00009", lido, lidos));
    for (const auto &[a, b] : std::vector<std::pair<QString, QString>>{
             {lido.nome, c.nome}, {lido.fantasia, c.fantasia}, {lido.cnpj, c.cnpj}, {lido.email, c.email},
             {lido.telefone, c.telefone}, {lido.observacao, c.observacao}, {lido.tipo, "2"}, {lido.enviado, "N"},
             {lido.uf, "SP"}, {lido.numero, "10"}})
        EXPECT_EQ(a, b);
    EXPECT_EQ(lido.dias.toInt(), 7);
    ASSERT_EQ(lidos.recordCount(), 2);
    lidos.first();
    EXPECT_EQ(lidos.fieldByName("CONT_NOME")->asString(), QStringLiteral("JOÃO D'ÁVILA"));
    EXPECT_TRUE(lidos.fieldByName("CONT_NASC")->isNull());
    EXPECT_EQ(lidos.fieldByName("CONT_TEXT")->asString(), QStringLiteral("nota\r\ncom quebra"));
    lidos.next();
    EXPECT_EQ(lidos.fieldByName("CONT_NASC")->asDate(), QDate(1980, 2, 29));

    // changed later: UPDATE, contacts replaced; an unknown code changes nothing
    c.nome = QStringLiteral("OUTRO NOME");
    c.tipo.clear();
    lidos.first();
    lidos.deleteRecord();
    ASSERT_TRUE(GravaCliente(*dm, c, lidos, msg)) << msg.toStdString();
    EXPECT_EQ(valor("SELECT CLI_NOME FROM CLIENTE WHERE CLI_CODI = '00009'").toString(), "OUTRO NOME");
    // An empty type in the struct leaves the stored CLI_TIPO as it was.
    EXPECT_EQ(valor("SELECT CLI_TIPO FROM CLIENTE WHERE CLI_CODI = '00009'").toString(), "2") << "no type: kept";
    // Only the one remaining contact is stored, so saving replaces the customer's contact rows
    // instead of adding to them.
    EXPECT_EQ(conta("CONTATO_CLI", "CONT_CCLI = '00009'"), 1);
    TDadosCliente nada = lido;
    // Loading an unknown code fails and leaves the struct untouched; nada still holds lido's name.
    EXPECT_FALSE(CarregaCliente(*dm, "99999", nada, lidos));
    EXPECT_EQ(nada.nome, lido.nome);
}

TEST_F(ClienteDb, FailingContactInsertLeavesBothTablesAsBefore)
{
    // The trigger raises on contact item 2. The first contact inserts and the second fails, so the
    // save breaks partway through.
    sql("CREATE EXCEPTION E_TESTE 'contato recusado'");
    sql("CREATE TRIGGER T_TESTE FOR CONTATO_CLI BEFORE INSERT AS BEGIN "
        "IF (NEW.CONT_ITEM = 2) THEN EXCEPTION E_TESTE; END");
    const struct {
        const char *caso;
        QString codigo;
    } casos[] = {{"new customer", "00009"}, {"existing customer", "00003"}};
    // Run for an unsaved code and for 00003, which already has contact RITA, so both the insert
    // and the update paths are covered.
    for (const auto &k : casos) {
        SCOPED_TRACE(k.caso);
        const int clientes = conta("CLIENTE", "1 = 1");
        const QString nomeAntes = valor("SELECT CLI_NOME FROM CLIENTE WHERE CLI_CODI = '" + k.codigo + "'").toString();
        const int contatosAntes = conta("CONTATO_CLI", "CONT_CCLI = '" + k.codigo + "'");
        TDadosCliente c = valido();
        c.codigo = k.codigo;
        // The list is emptied each round, so each case saves exactly the contacts UM and DOIS.
        contatos.emptyTable();
        contato("UM");
        contato("DOIS");
        QString msg;
        EXPECT_FALSE(GravaCliente(*dm, c, contatos, msg));
        // The failure message starts with the contact prefix and a blank line and then carries the
        // database's text.
        EXPECT_TRUE(msg.startsWith(QStringLiteral("Problema na inclusão do contato\r\n\r\n"))) << msg.toStdString();
        EXPECT_TRUE(msg.contains("contato recusado"));
        // Committing dm's transaction afterwards would publish anything the failed save had left
        // behind. The counts and name below prove it left nothing.
        dm->XRTransaction->CommitRetaining(); // a later commit by anyone keeps nothing of it
        EXPECT_EQ(conta("CLIENTE", "1 = 1"), clientes);
        EXPECT_EQ(valor("SELECT CLI_NOME FROM CLIENTE WHERE CLI_CODI = '" + k.codigo + "'").toString(), nomeAntes);
        EXPECT_EQ(conta("CONTATO_CLI", "CONT_CCLI = '" + k.codigo + "'"), contatosAntes);
    }
}

TEST_F(ClienteDb, CommercialReferencesRequiredOnlyForNewCustomers)
{
    // With two commercial references required, a new customer with one contact is refused before
    // anything is written.
    sql("UPDATE CONFIG SET NRREFER = 2");
    contato("ANA");
    TDadosCliente c = valido();
    QString msg;
    EXPECT_FALSE(GravaCliente(*dm, c, contatos, msg));
    EXPECT_EQ(msg, QStringLiteral("Cliente deve possuir pelo menos 2 referências comercias\rGravação Cancelada"));
    EXPECT_EQ(conta("CLIENTE", "CLI_CODI = '00009'"), 0);
    c.codigo = "00003";
    // 00003 already exists, so the same customer data with the same single contact is saved. The
    // reference rule applies only to new codes.
    EXPECT_TRUE(GravaCliente(*dm, c, contatos, msg)) << msg.toStdString();
}

TEST_F(ClienteDb, DuplicateTaxNumberIgnoresPunctuation)
{
    // 00002 is stored as bare digits but is found from a punctuated number, and 00001 the other
    // way round, so the comparison ignores punctuation.
    EXPECT_EQ(BuscaCnpjDuplicado(*dm, "00009", "11.222.000/0002-33"), "00002");
    EXPECT_EQ(BuscaCnpjDuplicado(*dm, "00009", "45372816000184"), "00001");
    // The customer's own code is excluded, so re-saving 00001 with its own number finds no
    // duplicate.
    EXPECT_EQ(BuscaCnpjDuplicado(*dm, "00001", "45.372.816/0001-84"), "") << "its own number";
    EXPECT_EQ(BuscaCnpjDuplicado(*dm, "00009", kCnpjValido), "");
    // The same number is accepted for type "2" and rejected for type "1" and for an empty type.
    EXPECT_TRUE(ValidaDocumento("2", kCnpjValido));
    EXPECT_FALSE(ValidaDocumento("1", kCnpjValido));
    EXPECT_FALSE(ValidaDocumento("", kCnpjValido));
}

TEST_F(ClienteDb, DeleteRefusedWithOrdersAndTakesContactsWithout)
{
    // 00002 owns order 00011, so the delete is refused and neither the customer nor its contact is
    // touched.
    EXPECT_EQ(ExcluiCliente(*dm, "00002"), TExclusaoCliente::ComPedidos);
    EXPECT_EQ(conta("CLIENTE", "CLI_CODI = '00002'"), 1);
    EXPECT_EQ(conta("CONTATO_CLI", "CONT_CCLI = '00002'"), 1);
    // 00003 has no orders, so it is deleted together with its contact. A separate connection
    // confirms both deletes were committed.
    EXPECT_EQ(ExcluiCliente(*dm, "00003"), TExclusaoCliente::Excluido);
    auto db = inst.connect();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM CLIENTE WHERE CLI_CODI = '00003'").toInt(), 0);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM CONTATO_CLI WHERE CONT_CCLI = '00003'").toInt(), 0);
}

TEST_F(ClienteDb, SearchFilters)
{
    using F = std::function<void(TFiltroCliente &)>;
    // Each case sets one filter field and lists the codes expected, in code order. Text filters
    // match substrings, the code must match exactly, and the tax number is compared as stored
    // text, so punctuation matters there, unlike in BuscaCnpjDuplicado.
    const struct {
        const char *caso;
        F filtro;
        QStringList codigos;
    } casos[] = {
        {"no filter", [](TFiltroCliente &) {}, {"00001", "00002", "00003"}},
        {"fantasy", [](TFiltroCliente &f) { f.fantasia = "MODA"; }, {"00001"}},
        {"phone", [](TFiltroCliente &f) { f.telefone = "4444"; }, {"00002"}},
        {"e-mail", [](TFiltroCliente &f) { f.email = "verde@"; }, {"00003"}},
        {"city", [](TFiltroCliente &f) { f.cidade = "PAULO"; }, {"00002"}},
        {"code exact", [](TFiltroCliente &f) { f.codigo = "00001"; }, {"00001"}},
        {"code not a prefix", [](TFiltroCliente &f) { f.codigo = "0000"; }, {}},
        {"cnpj exact", [](TFiltroCliente &f) { f.cnpj = "11222000000233"; }, {"00002"}},
        {"cnpj other punctuation", [](TFiltroCliente &f) { f.cnpj = "11.222.000/0002-33"; }, {}},
        {"state", [](TFiltroCliente &f) { f.uf = "PR"; }, {"00003"}},
        {"date range", [](TFiltroCliente &f) { f.de = QDate(2024, 1, 1); f.ate = QDate(2024, 12, 31); }, {"00001"}},
        {"apostrophe", [](TFiltroCliente &f) { f.fantasia = "D'O"; }, {"00002"}},
        {"apostrophe in e-mail", [](TFiltroCliente &f) { f.email = "d'oro"; }, {"00002"}},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.caso);
        TFiltroCliente f;
        k.filtro(f);
        TXRQuery q;
        q.SetDatabase(dm->XRDtRepres);
        PreparaConsultaClientes(q, f);
        q.Open();
        // Sorting by code makes the comparison independent of the order the query returns rows in.
        q.setIndexFieldNames("CLI_CODI");
        QStringList achados;
        for (q.first(); !q.eof(); q.next())
            achados << q.fieldByName("CLI_CODI")->asString();
        EXPECT_EQ(achados, k.codigos);
    }
    TXRQuery q;
    q.SetDatabase(dm->XRDtRepres);
    TFiltroCliente f;
    f.codigo = "00002";
    PreparaConsultaClientes(q, f);
    q.Open();
    // Status 'B' of customer 00002 comes back as the description "Bloqueado" in CLI_DSSTATUS.
    EXPECT_EQ(q.fieldByName("CLI_DSSTATUS")->asString(), "Bloqueado");
}

// ------------------------------------------------------------------ window

class JanelaCliente : public ClienteDb {
protected:
    void SetUp() override
    {
        ClienteDb::SetUp();
        // The window is shown and made active so that focus changes and focus-out handlers behave
        // as they do for a user. processEvents lets the showing finish before the test starts.
        janela = new TfmCliente;
        janela->show();
        QApplication::setActiveWindow(janela);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The window is deleted before the base TearDown releases the data module.
        delete janela;
        ClienteDb::TearDown();
    }
    // The key goes to whatever has the focus, as a user's key would.
    void tecla(int k, const QString &texto = {})
    {
        QWidget *w = QApplication::focusWidget();
        // An ASSERT inside a void helper only returns from the helper. The calling test goes on,
        // with the failure recorded.
        ASSERT_NE(w, nullptr);
        teclaClique(w, k, Qt::NoModifier, texto);
        QApplication::processEvents();
    }
    void escreve(const QString &texto)
    {
        QWidget *w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        digita(w, texto);
        QApplication::processEvents();
    }
    QString foco() const
    {
        QWidget *w = QApplication::focusWidget();
        // Gives the focused widget's object name, or an empty string when nothing has the focus.
        return w ? w->objectName() : QString();
    }

    TfmCliente *janela = nullptr;
};

TEST_F(JanelaCliente, NewCustomerTypedWithEnterAndSavedWithContacts)
{
    TZVEnter enter;
    // An Enter component is created for these widget kinds. The loops below rely on Return moving
    // the focus on to the next field.
    enter.ClassList = {"TEdit", "TMaskEdit", "TComboBox", "TDateEdit"};
    EXPECT_FALSE(janela->PnManutencao->isEnabled());
    janela->BtnIncluir->click();
    QApplication::processEvents();
    EXPECT_TRUE(janela->PnManutencao->isEnabled());
    // Three customers are seeded, so Incluir proposes code 00004, starts as a legal entity, and
    // puts the focus on the name.
    EXPECT_EQ(janela->DBCodigo->text(), "00004");
    EXPECT_TRUE(janela->RbJuridica->isChecked());
    EXPECT_EQ(foco(), "DBNome");
    // Listed in the order Return visits the fields. Each field is typed without punctuation and in
    // lower case.
    const std::pair<const char *, QString> campos[] = {
        {"DBNome", "casa nova ltda"}, {"DBFantasia", "casa nova"}, {"DBCnpj", "11222000000152"},
        {"DBInscricao", "isento"},    {"DBTelefone", "01191234567"}, {"DBEMail", "compras@casa.com"},
        {"DBCep", "01001000"},        {"DBCidade", "santos"},
    };
    for (const auto &[nome, texto] : campos) {
        ASSERT_EQ(foco(), nome);
        escreve(texto);
        tecla(Qt::Key_Return);
    }
    ASSERT_EQ(foco(), "CBUf");
    // The state combo gets its value directly, and Return then moves on to the address.
    janela->CBUf->setCurrentText("SP");
    tecla(Qt::Key_Return);
    for (const auto &[nome, texto] : {std::pair<const char *, QString>{"DBEndereco", "rua b"},
                                      {"DBNumero", "5"}, {"DBComplemento", "loja 2"}, {"DBBairro", "porto"}}) {
        ASSERT_EQ(foco(), nome);
        escreve(texto);
        tecla(Qt::Key_Return);
    }
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    // The bare 14 digits typed into DBCnpj show up with the tax number mask applied.
    EXPECT_EQ(janela->DBCnpj->text(), kCnpjValido);

    // two contacts
    for (const char *nome : {"ANA", "BETO"}) {
        janela->CDSContato->append();
        janela->CDSContato->fieldByName("CONT_NOME")->setValue(QString::fromLatin1(nome));
        janela->CDSContato->fieldByName("CONT_FONE")->setValue(QStringLiteral("(011)90000-0000"));
        janela->CDSContato->post();
    }
    janela->BtnConfirmar->click();
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    EXPECT_FALSE(janela->EmEdicao());
    auto db = inst.connect();
    // The name typed in lower case is saved in upper case.
    EXPECT_EQ(scalar(*db, "SELECT CLI_NOME FROM CLIENTE WHERE CLI_CODI = '00004'").toString(), "CASA NOVA LTDA");
    EXPECT_EQ(scalar(*db, "SELECT CLI_CNPJ FROM CLIENTE WHERE CLI_CODI = '00004'").toString(), kCnpjValido);
    // Eleven digits typed into the phone mask fill (011)91234-567 and leave the last position
    // empty.
    EXPECT_EQ(scalar(*db, "SELECT CLI_TELE FROM CLIENTE WHERE CLI_CODI = '00004'").toString(), "(011)91234-567");
    EXPECT_EQ(scalar(*db, "SELECT CLI_UF || CLI_NOMCID || CLI_BAIR FROM CLIENTE WHERE CLI_CODI = '00004'").toString(),
              "SPSANTOSPORTO");
    // A new customer is saved as type 2 and not sent ("N").
    EXPECT_EQ(scalar(*db, "SELECT CLI_TIPO || CLI_IDENVIADO FROM CLIENTE WHERE CLI_CODI = '00004'").toString(), "2N");
    // Contacts are saved in the order they were appended, numbered by CONT_ITEM.
    EXPECT_EQ(scalar(*db, "SELECT LIST(CONT_NOME, ',') FROM (SELECT CONT_NOME FROM CONTATO_CLI "
                          "WHERE CONT_CCLI = '00004' ORDER BY CONT_ITEM)")
                  .toString(),
              "ANA,BETO");
}

TEST_F(JanelaCliente, RefusalsLeaveTheWindowEditing)
{
    janela->BtnIncluir->click();
    janela->DBNome->setText("X");
    janela->BtnConfirmar->click();
    // With only a name filled in, the first refusal is check 3 (fantasy name), shown under the
    // window's title.
    ASSERT_EQ(rec->texts(), QStringList{QStringLiteral("Fantasia Inválida. Impossível Continuar.")});
    EXPECT_EQ(rec->entries()[0].title, QStringLiteral("Cadastro do Clientes"));
    EXPECT_TRUE(janela->EmEdicao());
    EXPECT_EQ(QApplication::focusWidget(), janela->DBFantasia);

    // search page refused while editing
    janela->PgCliente->setCurrentWidget(janela->TsAcesso);
    // While editing, switching to the search page is undone and the maintenance page stays.
    EXPECT_EQ(janela->PgCliente->currentWidget(), janela->TsManutencao);
    janela->BtnDesistirClick();
    EXPECT_FALSE(janela->EmEdicao());
    // Desistir leaves editing mode but does not clear what was typed.
    EXPECT_EQ(janela->DBNome->text(), "X") << "what was typed stays";

    rec->clear();
    janela->DBCodigo->clear();
    janela->BtnAlterar->click();
    // Alterar with an empty code is refused with its own message.
    EXPECT_EQ(rec->texts(), QStringList{QStringLiteral("Cliente Inválido. Impossível Alterar.")});
}

TEST_F(JanelaCliente, SearchAndLoadAndDelete)
{
    janela->PgCliente->setCurrentWidget(janela->TsAcesso);
    EXPECT_FALSE(janela->PnNavegacao->isVisible());
    // Typing a code on the search page fills the name label with that customer's name.
    janela->EdtCodCli->setText("00002");
    EXPECT_EQ(janela->LblNomeCli->text(), "LOJA D'ORO");
    janela->EdtCodCli->clear();
    // an older search still running is overtaken: only the newest rows show
    janela->BtnConsultarBusca->click();
    janela->EdtFantasiaBusca->setText("D'O");
    janela->BtnConsultarBusca->click();
    // The spy is created after both searches were started. Exactly one completion arrives within
    // ten seconds, and its rows are those of the second search.
    QSignalSpy pronta(janela, &TfmCliente::ConsultaConcluida);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->Consultando(); }, 10000));
    EXPECT_EQ(pronta.count(), 1);
    ASSERT_EQ(janela->QConsulta->recordCount(), 1);
    // A double click on the result loads the customer with its one contact into the maintenance
    // page.
    janela->GridConsultaDblClick();
    EXPECT_EQ(janela->PgCliente->currentWidget(), janela->TsManutencao);
    EXPECT_EQ(janela->DBNome->text(), "LOJA D'ORO");
    EXPECT_EQ(janela->CDSContato->recordCount(), 1);

    // The queued Yes answers the delete confirmation. The refusal that follows is also recorded,
    // and the customer stays.
    rec->pushAnswer(MsgResult::Yes);
    janela->BtnExcluir->click();
    EXPECT_EQ(rec->texts(), (QStringList{"Excluir o cliente?", "Cliente possui pedidos. Impossível Excluir."}));
    EXPECT_EQ(conta("CLIENTE", "CLI_CODI = '00002'"), 1);
}

} // namespace

namespace {

TEST_F(JanelaCliente, LeavingTheTaxNumberChecksDuplicatesAndDigits)
{
    janela->BtnIncluir->click();
    QApplication::processEvents();
    // Each case sets the tax number digits and then moves the focus away. It lists the dialogs
    // expected, whether the focus returns to the tax field, and what the field holds afterwards,
    // compared without the mask.
    const struct {
        const char *caso;
        QString digitos;
        QStringList textos;
        bool volta; // the focus comes back to the tax number
        QString fica;
    } casos[] = {
        {"duplicate", "45372816000184", {"CNPJ/CPF já cadastrado no cliente código 00001"}, true, ""},
        {"wrong digits, answered No", "11222000000153", {"CNPJ/CPF Inválido. Deseja continuar."}, true,
         "11.222.000/0001-53"},
        {"valid", "11222000000152", {}, false, kCnpjValido},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.caso);
        rec->clear();
        janela->DBCnpj->setFocus();
        // TipoClick runs each round with the tax field focused, before its text is set.
        janela->TipoClick();
        janela->DBCnpj->setText(k.digitos);
        janela->DBInscricao->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(rec->texts(), k.textos);
        EXPECT_EQ(QApplication::focusWidget() == janela->DBCnpj, k.volta);
        EXPECT_EQ(RemoveMascara(janela->DBCnpj->text()), RemoveMascara(k.fica));
    }
}

} // namespace

#include "windows/nucleo/WindowRegistry.h"
#include "windows/principal/untPrincipal.h"

namespace {

TEST_F(ClienteDb, OpenedFromTheSideBar)
{
    // The customer window has to be registered before the main window can open it from its entry.
    RegistraJanelaCliente();
    TGanchosPrincipal g;
    // The login hook accepts at once, so building the main window shows no login dialog.
    g.Login = [](QWidget *) { return true; };
    auto principal = std::make_unique<TfmPrincipal>(g);
    principal->show();
    QWidget *entrada = principal->findChild<QWidget *>(QStringLiteral("pnlCliente"));
    ASSERT_NE(entrada, nullptr);
    QTest::mouseClick(entrada, Qt::LeftButton);
    // The opened window is looked up by its registered name. It must start visible, on the
    // maintenance page and not in editing mode.
    auto *j = qobject_cast<TfmCliente *>(BuscaForm(QStringLiteral("TfmCliente")));
    ASSERT_NE(j, nullptr);
    EXPECT_TRUE(j->isVisible());
    EXPECT_EQ(j->PgCliente->currentWidget(), j->TsManutencao);
    EXPECT_FALSE(j->EmEdicao());
    EXPECT_EQ(j->windowTitle(), QStringLiteral("Cadastro do Clientes"));
    j->close();
    QApplication::processEvents();
    principal.reset();
    // The registration is removed again so it does not outlive this test.
    UnRegisterClass(QStringLiteral("TfmCliente"));
}

} // namespace

namespace {

TEST_F(JanelaCliente, LeavingTheEmail)
{
    janela->BtnIncluir->click();
    QApplication::processEvents();
    // Each case sets whether the e-mail is required, what is typed, the expected dialogs and where
    // the focus ends after leaving for DBNome.
    const struct {
        const char *caso;
        const char *obrigatorio;
        QString email;
        QStringList textos;
        const char *foco;
    } casos[] = {
        {"required and empty", "S", "", {"Favor informar o Email"}, "DBEMail"},
        {"invalid", "N", "sem-arroba", {QStringLiteral("Email Inválido. Impossível Continuar.")}, "DBEMail"},
        {"empty, not required", "N", "", {}, "DBCep"},
        {"valid goes to CEP", "S", "o'neil@loja.com", {}, "DBCep"},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.caso);
        rec->clear();
        // The requirement flag is read from the data module when the field is left, so changing it
        // per case is enough.
        dm->sIdCliEmailObr = QString::fromLatin1(k.obrigatorio);
        janela->DBEMail->setFocus();
        janela->DBEMail->setText(k.email);
        janela->DBNome->setFocus(); // leaving it elsewhere
        QApplication::processEvents();
        EXPECT_EQ(rec->texts(), k.textos);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), k.foco);
    }
}

} // namespace

namespace {

TEST_F(JanelaCliente, ContactKindFromItsListAndPhoneThroughItsMask)
{
    janela->BtnIncluir->click();
    janela->PgCliente->setCurrentWidget(janela->TsContatos);
    QApplication::processEvents();
    janela->CDSContato->append();
    janela->CDSContato->fieldByName("CONT_NOME")->setValue(QStringLiteral("ANA"));
    janela->CDSContato->post();
    TXRDBGrid *g = janela->GridContato;
    auto *modelo = g->model();

    g->setFocus();
    // Column 5 edits the contact kind through a combo of five entries. Index 2 stores "3" in
    // CONT_TIPO.
    g->setCurrentIndex(modelo->index(0, 5));
    g->edit(g->currentIndex());
    auto *tipo = g->findChild<QComboBox *>(QStringLiteral("CbTipoContato"));
    ASSERT_NE(tipo, nullptr);
    EXPECT_EQ(tipo->count(), 5);
    tipo->setCurrentIndex(2); // "3 - Financeiro"
    // The delegate's setModelData is called directly to commit the editor's value, and
    // PostaContato then posts the row.
    g->itemDelegateForColumn(5)->setModelData(tipo, modelo, g->currentIndex());
    PostaContato(*janela->CDSContato);
    EXPECT_EQ(janela->CDSContato->fieldByName("CONT_TIPO")->asString(), "3");

    g->setCurrentIndex(modelo->index(0, 1));
    g->edit(g->currentIndex());
    auto *fone = g->findChild<QLineEdit *>(QStringLiteral("EdtFoneContato"));
    ASSERT_NE(fone, nullptr);
    // Eleven digits typed into the grid's phone editor come out masked as (011)98765-432.
    QTest::keyClicks(fone, "01198765432");
    g->itemDelegateForColumn(1)->setModelData(fone, modelo, g->currentIndex());
    PostaContato(*janela->CDSContato);
    EXPECT_EQ(janela->CDSContato->fieldByName("CONT_FONE")->asString(), "(011)98765-432");
}

} // namespace

namespace {

TEST_F(JanelaCliente, AClickIntoAnEmptyMaskedFieldTakesTheDigitsFromItsStart)
{
    janela->BtnIncluir->click();
    QApplication::processEvents();
    // For each masked field, the digits typed after a click in the middle of the empty field and
    // the text they must produce.
    const struct {
        QLineEdit *campo;
        QString digitos, esperado;
    } casos[] = {
        {janela->DBCnpj, "11222000000152", kCnpjValido},
        {janela->DBTelefone, "011912345678", "(011)91234-5678"},
    };
    for (const auto &c : casos) {
        // the middle of the empty field, as a user clicks into it
        QTest::mouseClick(c.campo, Qt::LeftButton, {}, QPoint(c.campo->width() / 2, c.campo->height() / 2));
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), c.campo) << c.campo->objectName().toStdString();
        QTest::keyClicks(c.campo, c.digitos);
        EXPECT_EQ(c.campo->text(), c.esperado) << c.campo->objectName().toStdString();
    }
    // Lets any focus-out or validation events run before checking that no dialog appeared.
    QApplication::processEvents();
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    // the rest of a valid customer, then Confirmar takes the typed number
    janela->DBNome->setText("CASA NOVA");
    janela->DBFantasia->setText("CASA");
    janela->DBInscricao->setText("ISENTO");
    janela->DBCep->setText("01001000");
    janela->DBCidade->setText("SANTOS");
    janela->CBUf->setCurrentText("SP");
    janela->DBEndereco->setText("RUA B");
    janela->DBNumero->setText("5");
    janela->DBBairro->setText("PORTO");
    janela->BtnConfirmar->click();
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    // The saved tax number is the one typed after the click, with its mask.
    EXPECT_EQ(valor("SELECT CLI_CNPJ FROM CLIENTE WHERE CLI_CODI = '00004'").toString(), kCnpjValido);
}

} // namespace
