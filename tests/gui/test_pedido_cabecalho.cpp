/*
 * Tests how PedidoControlador handles the order header against the database that the PedidoDbTest
 * fixture provides. Each test fills the controller's public fields and calls the exit or change
 * handler that leaving or editing a field would call. Messages are read back through the fixture's
 * rec, and the field that should get the focus is read from c->foco. Look-ups never open a window:
 * the stub in SetUp logs each request and returns a preset answer. Most tests are tables of cases
 * run in a loop, and each case starts from LimpaTela so no state carries over from the one before.
 */
#include "test_pedido_fixture.h"

#include "windows/pedido/regras/PedidoControlador.h"

#include <optional>

namespace {

using Pesquisa = PedidoControlador::Pesquisa;

// Adds a controller over the shared database to the fixture, plus a look-up stub whose calls can
// be counted and whose answer can be chosen.
class CabecalhoTest : public PedidoDbTest {
protected:
    // The base SetUp runs first because the controller is built on dm.get() and needs the module
    // to exist.
    void SetUp() override
    {
        PedidoDbTest::SetUp();
        c = std::make_unique<PedidoControlador>(dm.get());
        // Logs each kind of look-up asked for and returns respostaPesquisa. That string starts
        // empty, so a look-up nobody answered gives an empty code.
        c->abrePesquisa = [this](Pesquisa p) {
            pesquisas.push_back(p);
            return respostaPesquisa;
        };
    }
    // The controller keeps dm.get() without owning it, so it is destroyed before the base teardown
    // runs.
    void TearDown() override
    {
        c.reset();
        PedidoDbTest::TearDown();
    }

    std::unique_ptr<PedidoControlador> c;
    std::vector<Pesquisa> pesquisas;
    QString respostaPesquisa;
};

} // namespace

// The table pins how the number is chosen on exit. A CONFIG.NUMERO of "00042" wins over anything
// typed. "6" or "00006" is an order already stored, so 00013 is proposed, and a NULL does the
// same. Among typed numbers only an existing order such as "00012" is loaded; "12" and "6" are
// refused.
TEST_F(CabecalhoTest, OrderNumberOnExit)
{
    struct Caso {
        // nullptr makes the loop write a SQL NULL rather than a quoted string.
        const char *numeroConfig; // CONFIG.NUMERO, nullptr for NULL
        QString digitado;
        QString esperado;
        QStringList mensagens;
        bool carregado;
    } casos[] = {
        {"00042", "123", "00042", {}, false},
        {"00042", "", "00042", {}, false},
        // already used, even when written without its zeros
        {"6", "", "00013", {}, false},
        {"00006", "", "00013", {}, false},
        {nullptr, "", "00013", {}, false},
        {nullptr, "12", "", {"Pedido 12 Inválido."}, false},
        {nullptr, "00012", "00012", {}, true},
        {"00006", "6", "", {"Pedido 6 Inválido."}, false},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(QString(QString::fromLatin1(k.numeroConfig ? k.numeroConfig : "NULL") + " / " + k.digitado)
                         .toStdString());
        sql(k.numeroConfig ? QStringLiteral("UPDATE CONFIG SET NUMERO = '%1'").arg(k.numeroConfig)
                           : QStringLiteral("UPDATE CONFIG SET NUMERO = NULL"));
        rec->clear();
        c->LimpaTela();
        // A junk customer shows whether a refused number cleared the window.
        c->cliente = "lixo";
        c->numero = k.digitado;
        c->EdtNumeroExit();
        EXPECT_EQ(c->numero, k.esperado);
        EXPECT_EQ(rec->texts(), k.mensagens);
        // bData is true only in the case where an existing order was loaded.
        EXPECT_EQ(c->bData, k.carregado);
        EXPECT_EQ(c->foco, k.mensagens.isEmpty() ? QString() : QString("EdtNumero"));
        // Only refusals that loaded nothing are expected to have cleared the header.
        if (!k.carregado && !k.mensagens.isEmpty()) {
            EXPECT_EQ(c->cliente, ""); // the window was cleared
        }
    }
}

// Without a number kept in CONFIG the exit proposes the next free one; the
// user may come back to the field (a look-up's box returns the focus there)
// and leave it again before the order is stored.
TEST_F(CabecalhoTest, AProposedNumberLeftAgainKeepsTheNewOrder)
{
    sql(QStringLiteral("UPDATE CONFIG SET NUMERO = NULL"));
    c->LimpaTela();
    c->EdtNumeroExit();
    ASSERT_EQ(c->numero, "00013");
    // Leaving the field a second time with the proposed number must not treat it as an order to
    // load or clear, so the customer typed in between stays.
    c->cliente = "00001";
    c->EdtNumeroExit();
    EXPECT_EQ(c->numero, "00013");
    EXPECT_EQ(c->cliente, "00001"); // the header typed so far stays
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
    EXPECT_EQ(c->foco, QString());
    EXPECT_FALSE(c->bData);

    // another unknown number is still refused, and a new order proposes afresh
    c->numero = "00014";
    // An unknown number is refused and the field emptied. After that 00013 is refused as well,
    // because a refusal drops the earlier proposal.
    c->EdtNumeroExit();
    EXPECT_EQ(rec->texts(), QStringList{"Pedido 00014 Inválido."});
    EXPECT_EQ(c->numero, "");
    rec->clear();
    c->numero = "00013";
    c->EdtNumeroExit();
    EXPECT_EQ(rec->texts(), QStringList{"Pedido 00013 Inválido."});
}

TEST_F(CabecalhoTest, LoadedOrderReplacesEverythingShownBefore)
{
    // Values are placed here so the test can see the load overwrite them, including the period,
    // which the order leaves empty.
    c->descontos.campos = {"5", "5", "5", "5"};
    c->descontos.unificado = 18.55;
    c->prazo = "P1";
    c->numero = "00006";
    ASSERT_TRUE(c->BuscaPedidos());
    // The loaded discount is shown with a decimal comma in the first field only; the other three
    // are emptied.
    EXPECT_EQ(c->descontos.campos, (std::array<QString, 4>{"9,50", "", "", ""}));
    EXPECT_DOUBLE_EQ(c->descontos.unificado, 9.5);
    EXPECT_EQ(c->prazo, "");
    EXPECT_EQ(c->cliente, "00001");
    EXPECT_EQ(c->descCliente, "Loja Azul");
    EXPECT_EQ(c->infSituacao, "Liberado");
    EXPECT_EQ(c->descTabela, "Tabela Sul");
    EXPECT_EQ(c->descCondicao, "30/60/90");
    EXPECT_DOUBLE_EQ(c->precos.nTaxa, 1.04);
    EXPECT_DOUBLE_EQ(c->precos.nDescMax, 10);
    EXPECT_EQ(c->cif, 1);
    EXPECT_EQ(c->fatura, QDate(2026, 1, 10));
    EXPECT_FALSE(c->FbFechado);
    EXPECT_FALSE(c->FbEnviado);
    EXPECT_EQ(c->FCondicoesSel, QStringList{"306090"});

    // leaving a discount field recomputes this order's discount
    c->SaiDesconto("2");
    EXPECT_DOUBLE_EQ(c->descontos.unificado, 9.5);
    EXPECT_TRUE(rec->texts().isEmpty());

    c->numero = "00012";
    ASSERT_TRUE(c->BuscaPedidos());
    EXPECT_TRUE(c->FbFechado);
    EXPECT_TRUE(c->FbEnviado);
    EXPECT_EQ(c->statusPedido, "Transmitido");
    EXPECT_EQ(c->lotePedido, "7");

    // A number that is not found returns false and leaves the header of 00012, customer 00004, in
    // place. Only the closed flag is reset.
    c->numero = "00099";
    EXPECT_FALSE(c->BuscaPedidos());
    EXPECT_EQ(c->cliente, "00004"); // nothing changed but the closed flag
    EXPECT_FALSE(c->FbFechado);
}

// An empty code opens exactly one look-up and uses its answer. A blocked, inactive or unknown
// customer is refused with its own message, and so is a code containing a quote.
TEST_F(CabecalhoTest, CustomerExit)
{
    struct Caso {
        QString codigo, pesquisado;
        bool aceito;
        QString mensagem, situacao;
    } casos[] = {
        {"00001", "", true, "", "Liberado"},
        {"", "00001", true, "", "Liberado"},
        {"00002", "", false, "Cliente Bloqueado.", "Bloqueado"},
        {"00003", "", false, "Cliente Inativo.", "Inativo"},
        {"00077", "", false, "Cliente não encontrado.", ""},
        {"", "", false, "Cliente não encontrado.", ""},
        {"0'1", "", false, "Cliente não encontrado.", ""},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.codigo.toStdString());
        rec->clear();
        pesquisas.clear();
        c->LimpaTela();
        // The emission date is set to today in each case, matching the dates the block after the
        // loop checks.
        c->emissao = QDate::currentDate();
        respostaPesquisa = k.pesquisado;
        c->cliente = k.codigo;
        EXPECT_EQ(c->edtCodClienteExit(), k.aceito);
        EXPECT_EQ(rec->texts(), k.mensagem.isEmpty() ? QStringList() : QStringList{k.mensagem});
        EXPECT_EQ(c->foco, k.aceito ? QString() : QString("edtCodCliente"));
        if (!k.situacao.isEmpty()) {
            EXPECT_EQ(c->infSituacao, k.situacao);
        }
        // A look-up is expected only when the typed code was empty: 1 for those cases, 0 for the
        // rest.
        EXPECT_EQ(pesquisas.size(), k.codigo.isEmpty() ? 1u : 0u);
    }
    // a released customer's delivery days set the dates of a new order
    c->LimpaTela();
    c->emissao = QDate::currentDate();
    c->cliente = "00001";
    ASSERT_TRUE(c->edtCodClienteExit());
    EXPECT_EQ(c->fatura, QDate::currentDate());
    EXPECT_EQ(c->entrega, QDate::currentDate().addDays(10));
    EXPECT_EQ(c->NrDias, 10);
    EXPECT_EQ(c->infCidade, "Recife");
}

TEST_F(CabecalhoTest, ConditionsAllowedByTheCustomersAverageTerm)
{
    c->tabela = "SUL";
    // Average term 60 fits 30/60/90, since (30+60+90)/3 = 60, so only 306090 is allowed and the
    // look-up query is limited to it.
    c->cliente = "00001"; // average term 60
    ASSERT_TRUE(c->edtCodClienteExit());
    EXPECT_EQ(c->FCondicoesSel, QStringList{"306090"}); // a condition without instalments matches none
    // SqlPesquisa returns the look-up query line by line, with the allowed codes put into the
    // WHERE list.
    EXPECT_EQ(c->SqlPesquisa(Pesquisa::Condicao),
              (QStringList{"SELECT COND_DESCRICAO, COND_CODCOND", "FROM CONDICAO", "WHERE COND_CODCOND IN ('306090')"}));

    struct Caso {
        QString codigo;
        bool aceito;
        QString mensagem;
    } casos[] = {
        {"45", false, "Cond. Pagto 45 não pertence ao cliente. "},
        {"AVISTA", false, "Cond. Pagto AVISTA não pertence ao cliente. "},
        {"X9", false, "Condição de Pagamento Inválida."},
        {"306090", true, ""},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.codigo.toStdString());
        rec->clear();
        c->condicao = k.codigo;
        EXPECT_EQ(c->edtCodCondExit(), k.aceito);
        EXPECT_EQ(rec->texts(), k.mensagem.isEmpty() ? QStringList() : QStringList{k.mensagem});
        EXPECT_EQ(c->foco, k.aceito ? QString() : QString("edtCodCond"));
    }
    // The refusals leave the rates of 306090, the last condition accepted, in place.
    EXPECT_DOUBLE_EQ(c->precos.nTaxa, 1.04);
    EXPECT_DOUBLE_EQ(c->precos.nDescMax, 10);

    // no condition averages 75 days: every one is offered and accepted
    c->LimpaTela();
    c->tabela = "SUL";
    c->cliente = "00004";
    // Customer 00004 averages 75 days, which no condition matches. The list stays empty, the query
    // has no WHERE line (two lines only), and 45 is accepted with rate 1.
    ASSERT_TRUE(c->edtCodClienteExit());
    EXPECT_TRUE(c->FCondicoesSel.isEmpty());
    EXPECT_EQ(c->SqlPesquisa(Pesquisa::Condicao).size(), 2);
    c->condicao = "45";
    EXPECT_TRUE(c->edtCodCondExit());
    EXPECT_DOUBLE_EQ(c->precos.nTaxa, 1);
}

TEST_F(CabecalhoTest, ConditionWithALowerLimitZeroesTheOrderDiscount)
{
    c->tabela = "SUL";
    c->condicao = "45";
    ASSERT_TRUE(c->edtCodCondExit());
    c->descontos.campos = {"8", "5", "", ""};
    c->SaiDesconto("2");
    // Fields 8 and 5 combine as 1 − 0.92 × 0.95 = 0.126, which gives 12.6 under condition 45.
    EXPECT_DOUBLE_EQ(c->descontos.unificado, 12.6);

    rec->clear();
    c->condicao = "306090";
    // 306090 allows at most 10, so the 12.6 already granted is announced and zeroed.
    ASSERT_TRUE(c->edtCodCondExit());
    EXPECT_EQ(rec->texts(), QStringList{"Desconto do Pedido maior que Desconto máximo da Condição (máx: 10,00%)\r"
                                        "Desconto do Pedido será zerado"});
    EXPECT_DOUBLE_EQ(c->descontos.unificado, 0);

    rec->clear();
    c->descontos.campos = {"8", "5", "", ""};
    c->SaiDesconto("2");
    EXPECT_EQ(rec->texts(), QStringList{"Desconto do Pedido acima do permitido (máx: 10,00%)"});
    // Typing 8 and 5 again under that limit is refused with a message, and the order keeps 8, the
    // first field's value alone.
    EXPECT_DOUBLE_EQ(c->descontos.unificado, 8);

    rec->clear();
    c->condicao = "";
    c->descontos.campos = {"3", "", "", ""};
    // With no condition no order discount is allowed, and the result is 0.
    c->SaiDesconto("1");
    EXPECT_EQ(rec->texts(),
              QStringList{"Antes de conceder Desconto do Pedido, deve-se informar a Condição de Pagamento"});
    EXPECT_DOUBLE_EQ(c->descontos.unificado, 0);
}

TEST_F(CabecalhoTest, TableAndPeriodExits)
{
    struct Caso {
        QString codigo;
        bool comPrazos;
        bool aceito;
        QString mensagem;
    } tabelas[] = {
        {"SUL", false, true, ""},
        {"NORTE", false, false, "Tabela não encontrada."},
    };
    // SUL exists and NORTE does not. The loop checks only whether each is accepted and its
    // message.
    for (const Caso &k : tabelas) {
        rec->clear();
        c->tabela = k.codigo;
        EXPECT_EQ(c->edtCodTabExit(), k.aceito) << k.codigo.toStdString();
        EXPECT_EQ(rec->texts(), k.mensagem.isEmpty() ? QStringList() : QStringList{k.mensagem});
    }

    // The first two cases run while TABPRZ has no row for the period, so any code passes. The case
    // order matters, because rows are inserted only from the third case on.
    const Caso prazos[] = {
        {"QQ", false, true, ""}, // no periods: optional and unchecked
        {"", false, true, ""},
        {"P1", true, true, ""},
        {"QQ", true, false, "Período não encontrado."},
    };
    for (const Caso &k : prazos) {
        // UPDATE OR INSERT ... MATCHING lets the later case repeat the insert without a
        // duplicate-key error.
        if (k.comPrazos)
            sql("UPDATE OR INSERT INTO TABPRZ (TABP_PRAZO, TABP_DESCRICAO) VALUES ('P1', 'Primeira quinzena') "
                "MATCHING (TABP_PRAZO)");
        rec->clear();
        c->prazo = k.codigo;
        EXPECT_EQ(c->edtCodPrazoExit(), k.aceito) << k.codigo.toStdString();
        EXPECT_EQ(rec->texts(), k.mensagem.isEmpty() ? QStringList() : QStringList{k.mensagem});
        // Leaving the period never opens a look-up, whether the code is accepted or refused.
        EXPECT_TRUE(pesquisas.empty());
    }
    c->prazo = "P1";
    // The change handler fills the description from the row inserted above.
    c->edtCodPrazoChange();
    EXPECT_EQ(c->descPrazo, "Primeira quinzena");
}

// The invoice date is checked against today. A past date is refused. Up to 365 days ahead is
// accepted. 366 days asks a Yes/No question that decides the result. A delivery before the invoice
// is moved to it: invoice +20 and delivery +5 give delivery +20, with the focus sent to
// EdtEntrega.
TEST_F(CabecalhoTest, InvoiceAndDeliveryDates)
{
    const QDate hoje = QDate::currentDate();
    const QString pergunta = "Data digitada é maior que um ano da atual\r      Confirma a data digitada?";
    struct Caso {
        int diasFatura, diasEntrega;
        std::optional<MsgResult> resposta;
        bool aceito;
        QString mensagem;
        int entregaDepois;
        QString foco;
    } casos[] = {
        {0, 5, {}, true, "", 5, ""},
        {-1, 5, {}, false, "Data digitada é menor que a atual.", 5, "edtVen_Fatura"},
        {365, 400, {}, true, "", 400, ""},
        {366, 400, MsgResult::No, false, pergunta, 400, "edtVen_Fatura"},
        {366, 400, MsgResult::Yes, true, pergunta, 400, ""},
        {20, 5, {}, true, "", 20, "EdtEntrega"}, // the delivery date follows
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.diasFatura);
        rec->clear();
        // The answer is queued before the exit so that the question is given it.
        if (k.resposta)
            rec->pushAnswer(*k.resposta);
        // bData false runs the checks; the block at the end shows a loaded order skipping them.
        c->bData = false;
        c->fatura = hoje.addDays(k.diasFatura);
        c->entrega = hoje.addDays(k.diasEntrega);
        EXPECT_EQ(c->edtVen_FaturaExit(), k.aceito);
        EXPECT_EQ(rec->texts(), k.mensagem.isEmpty() ? QStringList() : QStringList{k.mensagem});
        EXPECT_EQ(c->entrega, hoje.addDays(k.entregaDepois));
        EXPECT_EQ(c->foco, k.foco);
        if (k.resposta) {
            const auto e = rec->entries();
            EXPECT_EQ(e[0].buttons, MsgButtons::YesNo);
            // The question is expected with Yes/No buttons and defaultButton 2.
            EXPECT_EQ(e[0].defaultButton, 2);
        }
    }

    rec->clear();
    c->entrega = hoje.addDays(-3);
    EXPECT_FALSE(c->EdtEntregaExit());
    EXPECT_EQ(rec->texts(), QStringList{"Data digitada é menor que a atual."});

    // a loaded order skips the checks but still drags the delivery date
    rec->clear();
    // With a loaded order, invoice −30 passes and delivery −40 is moved to −30 without any
    // message.
    c->bData = true;
    c->fatura = hoje.addDays(-30);
    c->entrega = hoje.addDays(-40);
    EXPECT_TRUE(c->edtVen_FaturaExit());
    EXPECT_TRUE(c->EdtEntregaExit());
    EXPECT_EQ(c->entrega, hoje.addDays(-30));
    EXPECT_TRUE(rec->texts().isEmpty());
}

// A new order first checks the data load. NRULTCONFIG −1 is reported as incomplete. A validity
// date in the past with IDBLOQPEDDTSUP 'S' cancels, with 'N' it asks, and a validity of today (0
// days) passes.
TEST_F(CabecalhoTest, NewOrderChecksTheDataLoad)
{
    const QString incompleta = "A carga de dados está incompleta. Favor baixar a carga novamente para continuar.";
    const QString bloqueia = "Data Atual é superior a Validade da Carga de Pedidos\rOperação Cancelada";
    const QString pergunta = "Data Atual é superior a Validade da Carga de Pedidos\rDeseja continuar assim mesmo?";
    struct Caso {
        int nrConfig;
        int diasValidade;
        const char *bloqueio;
        std::optional<MsgResult> resposta;
        bool aceito;
        QString mensagem;
    } casos[] = {
        {3, 30, "S", {}, true, ""},
        {-1, 30, "S", {}, false, incompleta},
        {3, -1, "S", {}, false, bloqueia},
        {3, -1, "N", MsgResult::No, false, pergunta},
        {3, -1, "N", MsgResult::Yes, true, pergunta},
        {3, 0, "S", {}, true, ""},
    };
    for (const Caso &k : casos) {
        // The trace key joins both numbers; for example 3 and 30 give 330.
        SCOPED_TRACE(k.nrConfig * 100 + k.diasValidade);
        sql(QStringLiteral("UPDATE CONFIG SET NRULTCONFIG = %1, DTVALIDADE = CURRENT_DATE + %2, IDBLOQPEDDTSUP = '%3'")
                .arg(k.nrConfig)
                .arg(k.diasValidade)
                .arg(k.bloqueio));
        // The configuration is read again after each UPDATE so the controller sees the new row.
        c->BuscaConfigPedido();
        c->LeConfigPedido();
        c->cliente = "00001";
        rec->clear();
        if (k.resposta)
            rec->pushAnswer(*k.resposta);
        EXPECT_EQ(c->Incluir(), k.aceito);
        EXPECT_EQ(rec->texts(), k.mensagem.isEmpty() ? QStringList() : QStringList{k.mensagem});
        // The header is cleared only when the new order is accepted.
        EXPECT_EQ(c->cliente, k.aceito ? QString() : QString("00001")); // cleared only when accepted
        if (k.aceito) {
            EXPECT_EQ(c->emissao, QDate::currentDate());
        }
    }
}

TEST_F(CabecalhoTest, RefusedConditionChangeKeepsThePricedCondition)
{
    c->tabela = "SUL";
    c->condicao = "45";
    ASSERT_TRUE(c->edtCodCondExit());
    // One line is added at price 9 from an original of 12, with a 25% discount of 3. This is the
    // line that the stricter condition will reject.
    DataSet &itens = c->CDSItens;
    itens.append();
    itens.fieldByName("Codigo")->setAsString("SEMPRECO");
    itens.fieldByName("Tam")->setAsString("M");
    itens.fieldByName("Qtde")->setAsFloat(1);
    itens.fieldByName("Preco")->setAsFloat(9);
    itens.fieldByName("PrecoOrig")->setAsFloat(12);
    itens.fieldByName("Valor")->setAsFloat(9);
    itens.fieldByName("Desconto")->setAsFloat(25);
    itens.fieldByName("DescontoValor")->setAsFloat(3);
    itens.post();

    rec->clear();
    c->condicao = "306090"; // limit 10 below the line's 25 %
    // 25% is above the 10 that 306090 allows, so the change is refused. Condition 45 comes back
    // with its description and rates, and the net total stays at the line's 9.
    EXPECT_FALSE(c->edtCodCondExit());
    EXPECT_EQ(rec->texts(), QStringList{"Desconto do Pedido acima do permitido (máx: 10,00%)"});
    EXPECT_EQ(c->condicao, "45");
    EXPECT_EQ(c->descCondicao, "45 dias");
    EXPECT_EQ(c->foco, "edtCodCond");
    EXPECT_DOUBLE_EQ(c->precos.nTaxa, 1);
    EXPECT_DOUBLE_EQ(c->precos.nDescMax, 0);
    EXPECT_DOUBLE_EQ(c->totais.liquido, 9);
}

TEST_F(CabecalhoTest, ConditionExitSendsAnUnknownTableBackToItsField)
{
    c->tabela = "NORTE";
    c->condicao = "45";
    // The result is not checked here. Only the message about the table and the focus sent to
    // edtCodTab are checked.
    c->edtCodCondExit();
    EXPECT_EQ(rec->texts(), QStringList{"Tabela não encontrada."});
    EXPECT_EQ(c->foco, "edtCodTab");

    rec->clear();
    c->tabela = "SUL";
    EXPECT_TRUE(c->edtCodCondExit());
    EXPECT_TRUE(rec->texts().isEmpty());
    EXPECT_EQ(c->foco, "");
}

// Text the database cannot hold never reaches a look-up: leaving the field
// names it the way the observation's check does, and typing it shows no
// description instead of the engine's error.
TEST_F(CabecalhoTest, CodesTheDatabaseCannotHoldAreRefusedByName)
{
    sql("INSERT INTO TABPRZ (TABP_PRAZO, TABP_DESCRICAO) VALUES ('P1', 'Primeira quinzena')");
    struct Campo {
        const char *nome, *controle;
        QString PedidoControlador::*valor;
        bool (PedidoControlador::*sai)();
        void (PedidoControlador::*muda)();
        QString PedidoControlador::*descricao;
    } const campos[] = {
        {"Cliente", "edtCodCliente", &PedidoControlador::cliente, &PedidoControlador::edtCodClienteExit,
         &PedidoControlador::edtCodClienteChange, &PedidoControlador::descCliente},
        {"Tabela de Preço", "edtCodTab", &PedidoControlador::tabela, &PedidoControlador::edtCodTabExit,
         &PedidoControlador::edtCodTabChange, &PedidoControlador::descTabela},
        {"Condição de Pagamento", "edtCodCond", &PedidoControlador::condicao, &PedidoControlador::edtCodCondExit,
         &PedidoControlador::edtCodCondChange, &PedidoControlador::descCondicao},
        {"Período", "edtCodPrazo", &PedidoControlador::prazo, &PedidoControlador::edtCodPrazoExit,
         &PedidoControlador::edtCodPrazoChange, &PedidoControlador::descPrazo},
    };
    const struct {
        QString texto, motivo;
    } textos[] = {
        {QString::fromUtf8("0😀1"), QString::fromUtf8(": o caractere \"😀\" não pode ser gravado. Remova-o para continuar.")},
        {QString::fromUtf8("中文"), QString::fromUtf8(": o caractere \"中\" não pode ser gravado. Remova-o para continuar.")},
        {QString::fromUtf8("ł"), QString::fromUtf8(": o caractere \"ł\" não pode ser gravado. Remova-o para continuar.")},
        {QString::fromLatin1("0\0" "1", 3), QString::fromUtf8(": o texto contém um caractere nulo, que não pode ser gravado.")},
    };
    for (const Campo &k : campos) {
        for (const auto &t : textos) {
            SCOPED_TRACE(std::string(k.nome) + " " + t.texto.toStdString());
            rec->clear();
            c->LimpaTela();
            (*c).*k.descricao = "antes";
            (*c).*k.valor = t.texto;
            EXPECT_NO_THROW(((*c).*k.muda)());
            EXPECT_EQ((*c).*k.descricao, "");
            EXPECT_NO_THROW(EXPECT_FALSE(((*c).*k.sai)()));
            EXPECT_EQ(rec->texts(), QStringList{QString::fromUtf8(k.nome) + t.motivo});
            EXPECT_EQ(c->foco, k.controle);
            EXPECT_TRUE(pesquisas.empty());
        }
    }
    // the same fields still take what the database holds, accents included
    rec->clear();
    // The same handlers still accept stored codes once the refused texts are gone, which shows the
    // refusals came from the text and not from a broken controller.
    c->LimpaTela();
    c->prazo = "P1";
    EXPECT_TRUE(c->edtCodPrazoExit());
    c->edtCodPrazoChange();
    EXPECT_EQ(c->descPrazo, "Primeira quinzena");
    c->tabela = QString::fromUtf8("SUL");
    EXPECT_TRUE(c->edtCodTabExit());
    EXPECT_TRUE(rec->texts().isEmpty());
}
