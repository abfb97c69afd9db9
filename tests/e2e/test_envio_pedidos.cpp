// Sending closed orders through both back-ends against the fake back office
// with its order store.
#include "EnvioFixture.h"

using namespace envio;

namespace {

// Labels each SCOPED_TRACE so a failure shows whether it came from the JSON ("json") or the
// DataSnap ("datasnap") pass of a loop.
const char *nome(bool rest) { return rest ? "json" : "datasnap"; }

// Builds the scenario part that pairs local customer "00001" with back-office code "E77" in both
// shapes the fake takes: a plain JSON array and a DataSnap-style dataset with a field list and
// rows.
json codigosClientes()
{
    // The same single pair is given twice so that either back-end finds it; the marking check
    // later expects "S" joined to "E77".
    return {{"codclientes", json::array({{{"CodCliRep", "00001"}, {"CodCli", "E77"}}})},
            {"ds_codclientes", json::parse(R"({"fields": [["CodCliRep", "String", 5, 0, false],
                                               ["CodCli", "String", 5, 0, false]], "rows": [["00001", "E77"]]})")}};
}

} // namespace

// Ticks both listed orders and expects them stored once each under batch 8 with representative
// "001". Locally each is marked with that batch and the sync date and time, the customer is
// flagged, and the controller's batch counter moves on to 9.
TEST(EnvioPedidos, TickedOrdersGoAsOneNumberedBatchAndAreMarked)
{
    // The body runs once per back-end, and each pass builds its own fake, installation and dialog
    // recorder, so nothing carries over between passes.
    for (const bool rest : {true, false}) {
        SCOPED_TRACE(nome(rest));
        json cenario = codigosClientes();
        cenario["versao"] = "17";
        FakeLoja fake(cenario);
        // The installation gets this pass's back-end flag and the fake's port, so the controller
        // built below talks to this fake.
        Instalacao base(rest, fake.porta);
        // Dialogs are recorded instead of shown; answers pushed onto the recorder are consumed by
        // the questions in the order they are asked.
        ScopedDialogRecorder rec;
        TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
        // Only the closed, unsent orders "00003" and "00005" are expected, and the batch counter
        // reads 8 before anything is sent.
        c.AtualizaListaPedidos();
        EXPECT_EQ(c.NrLote, 8);
        EXPECT_EQ(listados(c), (QStringList{"00003", "00005"}));
        marca(c, {"00003", "00005"});
        // Answers Yes to the confirmation question asked before the upload.
        rec->pushAnswer(MsgResult::Yes);
        c.Envia();

        // The joined dialog texts go into the failure message, so an unexpected earlier question
        // or error is visible.
        EXPECT_EQ(textos(rec).last(), QStringLiteral("Envio de Pedidos efetuado com Sucesso!")) << textos(rec).join('|').toStdString();
        const auto entries = rec->entries();
        EXPECT_EQ(entries.back().title, QStringLiteral("Envio de Pedido"));
        EXPECT_EQ(entries.back().icon, MsgIcon::Information);
        const json loja = fake.loja();
        // Two entries, one per ticked order, with none duplicated.
        ASSERT_EQ(loja.size(), 2u);
        for (const auto &e : loja) {
            EXPECT_EQ(e["lote"], 8);
            EXPECT_EQ(e["vezes"], 1);
            EXPECT_EQ(e["codrep"], "001");
        }
        // "MD5A" is the fingerprint the renumbering test finds on the former order "00003".
        EXPECT_EQ(loja[0]["md5"], "MD5A");
        // Both orders carry batch 8 together with the date and time the fake server hands out,
        // 2024-12-31 10:20:30.
        EXPECT_EQ(base.valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NRLOTE = 8 AND PED_DTSINCRONIZACAO = '2024-12-31' "
                             "AND PED_HRSINCRONIZACAO = '10:20:30'")
                      .toInt(),
                  2);
        // CONFIG keeps the batch just used, 8, while the controller's counter checked below has
        // already moved to 9.
        EXPECT_EQ(base.valor("SELECT NRLOTE FROM CONFIG").toInt(), 8);
        // The concatenation reads the sent flag and the back-office code as one value: "S" plus
        // "E77" from codigosClientes.
        EXPECT_EQ(base.valor("SELECT CLI_IDENVIADO || CLI_CODCLIEMP FROM CLIENTE WHERE CLI_CODI = '00001'").toString(),
                  QStringLiteral("SE77"));
        EXPECT_EQ(c.NrLote, 9);
        // Marked orders drop out of the list once the send has finished.
        EXPECT_TRUE(listados(c).isEmpty());
    }
}

// With no order ticked, Envia only reports that nothing was selected. The pushed Yes is never
// consumed, no request reaches the fake, and both orders stay listed.
TEST(EnvioPedidos, NothingTickedSaysSoWithoutAskingOrCallingTheServer)
{
    for (const bool rest : {true, false}) {
        SCOPED_TRACE(nome(rest));
        FakeLoja fake(json{{"versao", "17"}});
        Instalacao base(rest, fake.porta);
        ScopedDialogRecorder rec;
        TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
        // Starts at -1 so the check can tell a progress callback that never ran from one that set
        // a maximum of 0.
        int maximo = -1;
        // Progresso receives the position and the maximum; only the maximum is kept.
        c.Progresso = [&](int, int m) { maximo = m; };
        c.AtualizaListaPedidos();
        rec->pushAnswer(MsgResult::Yes);
        c.Envia();
        EXPECT_EQ(textos(rec), QStringList{"Nenhum pedido selecionado para envio."});
        // Zero requests means not even the connection test or the version query reached the fake.
        EXPECT_EQ(fake.requisicoes().size(), 0u);
        EXPECT_EQ(maximo, -1); // the bar was never set to an empty (busy) range
        EXPECT_EQ(listados(c).size(), 2);
    }
}

// With "aceita" false the fake stores none of the orders. The send ends in the failure message, no
// order gets a batch, CONFIG stays at 7 and both orders remain listed.
TEST(EnvioPedidos, AnAnswerThatAcceptsNothingIsAFailureAndMarksNothing)
{
    for (const bool rest : {true, false}) {
        SCOPED_TRACE(nome(rest));
        FakeLoja fake(json{{"versao", "17"}, {"aceita", false}});
        Instalacao base(rest, fake.porta);
        ScopedDialogRecorder rec;
        TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
        c.AtualizaListaPedidos();
        marca(c, {"00003"});
        rec->pushAnswer(MsgResult::Yes);
        c.Envia();
        EXPECT_EQ(textos(rec).last(), QStringLiteral("Falha no Envio de Pedidos!"));
        EXPECT_EQ(base.valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NRLOTE > 0").toInt(), 0);
        // 7 is the batch held before this send, so the failed send does not use up 8.
        EXPECT_EQ(base.valor("SELECT NRLOTE FROM CONFIG").toInt(), 7);
        EXPECT_EQ(listados(c).size(), 2);
    }
}

// On DataSnap only, the CarregaPedidos reply is replaced by two empty datasets, "a" and "b",
// instead of one. The client then cannot tell which orders were stored, and it must mark none.
TEST(EnvioPedidos, DataSnapCodeListThatIsNotOneDatasetMarksNothing)
{
    // A dataset with one field and no rows, used for both entries.
    const json vazio = json::parse(R"({"fields": [["CodCliRep", "String", 5, 0, false]], "rows": []})");
    FakeLoja fake(json{{"versao", "17"},
                       {"answers",
                        {{"TServerMethods1.CarregaPedidos",
                          {{"body",
                           {{"result",
                             {"",
                              {{"$datasets", json::array({json::array({"a", vazio}), json::array({"b", vazio})})}},
                              true}}}}}}}}});
    Instalacao base(false, fake.porta);
    ScopedDialogRecorder rec;
    TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
    c.AtualizaListaPedidos();
    marca(c, {"00003"});
    rec->pushAnswer(MsgResult::Yes);
    c.Envia();
    // The confirmation question comes first, then the message that batch 8 could not be confirmed.
    // It asks the user to check the orders with "Considerar Enviado" before sending again and
    // gives the invalid server answer as the reason.
    EXPECT_EQ(textos(rec), (QStringList{"Confirma o Envio dos Pedidos Selecionados?",
                                        "Não foi possível confirmar o envio do lote 8. Verifique os pedidos com "
                                        "\"Considerar Enviado\" antes de enviar novamente.\r\rMotivo: Resposta do "
                                        "servidor inválida."}));
    EXPECT_EQ(base.valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NRLOTE > 0").toInt(), 0);
    EXPECT_EQ(base.valor("SELECT NRLOTE FROM CONFIG").toInt(), 7);
}

// The fake rejects "00005" with a reason while storing "00003". The send still reports success
// with a rejection note, the rejected order is handed to MostraRejeitados, gets no batch and stays
// listed.
TEST(EnvioPedidos, RejectedOrdersAreShownAndLeftUnsent)
{
    for (const bool rest : {true, false}) {
        SCOPED_TRACE(nome(rest));
        FakeLoja fake({{"versao", "17"}, {"rejeitar", {{"00005", "cliente sem limite, bloqueado"}}}});
        Instalacao base(rest, fake.porta);
        ScopedDialogRecorder rec;
        TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
        QStringList mostrados;
        // Keeps the list handed to MostraRejeitados so its single line can be compared.
        c.MostraRejeitados = [&](const QStringList &l) { mostrados = l; };
        c.AtualizaListaPedidos();
        marca(c, {"00003", "00005"});
        rec->pushAnswer(MsgResult::Yes);
        c.Envia();
        EXPECT_EQ(textos(rec).last(),
                  QStringLiteral("Envio de Pedidos efetuado com Sucesso!\rPorém, contém Pedidos Rejeitados!"));
        EXPECT_EQ(mostrados, QStringList{"Pedido Rejeitado: 00005 - cliente sem limite, bloqueado"});
        EXPECT_EQ(base.valor("SELECT PED_NRLOTE FROM PEDIDO WHERE PED_NUME = '00003'").toInt(), 8);
        // An unsent order keeps a null batch, not zero.
        EXPECT_TRUE(base.valor("SELECT PED_NRLOTE FROM PEDIDO WHERE PED_NUME = '00005'").isNull());
        EXPECT_EQ(listados(c), QStringList{"00005"});
    }
}

// Two server-side checks must cancel the send before the upload. In one, the fingerprint is
// already held under another number; in the other, a customer is listed by the ERP. Only the
// cancel message is shown, and nothing is marked.
TEST(EnvioPedidos, ServerChecksCancelBeforeAnythingIsSent)
{
    // Each case pairs a label and the fake's scenario with the one dialog text expected.
    const struct {
        const char *caso;
        json cenario;
        const char *mensagem;
    } casos[] = {
        {"already sent",
         {{"versao", "7"}, {"pedidos", {{{"pedido", "00090"}, {"md5", "MD5A"}}}}},
         "Envio cancelado. Pedido(s) já enviado(s) anteriormente: \r\rPedido 00003, no configurador 00090.\r"},
        {"customer blocked in the ERP",
         {{"versao", "7"}, {"erp_clientes", {{"11.111.111/0001-11", "C1"}}}},
         "Envio cancelado. Pedido(s) com cliente não vinculado ao representante, inativo ou bloqueado.\rFavor "
         "entrar em contato com o departamento comercial.\r\rPedido 00003\r"},
    };
    // Every case runs on both back-ends, four passes in all.
    for (const bool rest : {true, false})
        for (const auto &k : casos) {
            SCOPED_TRACE(std::string(nome(rest)) + " " + k.caso);
            FakeLoja fake(k.cenario);
            Instalacao base(rest, fake.porta);
            ScopedDialogRecorder rec;
            TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
            c.AtualizaListaPedidos();
            marca(c, {"00003", "00005"});
            rec->pushAnswer(MsgResult::Yes);
            c.Envia();
            // The texts hold only the cancel message, so the confirmation question is never asked
            // and the pushed Yes stays unused.
            EXPECT_EQ(textos(rec), QStringList{QString::fromUtf8(k.mensagem)});
            // The upload key differs per back-end; zero calls proves that the checks ran before
            // it.
            EXPECT_EQ(fake.chamadas(rest ? "UpdateEnviaInformacoes" : "TServerMethods1.CarregaPedidos"), 0);
            EXPECT_EQ(base.valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NRLOTE > 0").toInt(), 0);
        }
}

// Order "00005" gets an item delivery date that differs from the order's own. A version-16 server
// must first ask whether to continue; version 17 goes straight to the usual confirmation.
TEST(EnvioPedidos, DeliveryDateQuestionOnlyForServersBefore17)
{
    const QString pergunta = QStringLiteral(
        "Há itens com data de entrega diferente da data de entrega do pedido.\r\nA versão do servidor está "
        "desatualizada e os itens receberão a data de entrega da capa do pedido.\r\n\r\nDeseja continuar?");
    for (const char *versao : {"16", "17"}) {
        SCOPED_TRACE(versao);
        FakeLoja fake(json{{"versao", versao}});
        Instalacao base(true, fake.porta);
        // Only the items of "00005" get the new date, so their date differs from the date on the
        // order itself.
        base.sql("UPDATE PED_ITEN SET PEDIT_DT_ENTREGA = '2026-03-01' WHERE PEDIT_NUME = '00005'");
        ScopedDialogRecorder rec;
        TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
        c.AtualizaListaPedidos();
        marca(c, {"00005"});
        // No answers whichever question comes first, so no upload is expected on either version.
        rec->pushAnswer(MsgResult::No);
        c.Envia();
        const auto e = rec->entries();
        ASSERT_FALSE(e.empty());
        if (QLatin1String(versao) == QLatin1String("16")) {
            EXPECT_EQ(e.front().text, pergunta);
            EXPECT_EQ(e.front().buttons, MsgButtons::YesNo);
            EXPECT_EQ(e.front().defaultButton, 2);
            // Answering No to the delivery-date question ends the send with no further dialog.
            EXPECT_EQ(e.size(), 1u);
        } else {
            // On version 17 the delivery-date question is skipped, and the No declines the
            // ordinary confirmation instead.
            EXPECT_EQ(e.front().text, QStringLiteral("Confirma o Envio dos Pedidos Selecionados?"));
        }
        // The upload key is never called on either version.
        EXPECT_EQ(fake.chamadas("UpdateEnviaInformacoes"), 0);
    }
}

// ConsiderarEnviado refuses a version-2 server outright. On version 9 it refuses an order the
// server does not hold, and for one it holds it copies the server's batch, date and time locally.
TEST(EnvioPedidos, ConsiderarEnviadoTakesTheServersBatch)
{
    for (const bool rest : {true, false}) {
        SCOPED_TRACE(nome(rest));
        {
            // The version-2 refusal comes before any question is asked.
            FakeLoja fake(json{{"versao", "2"}});
            Instalacao base(rest, fake.porta);
            ScopedDialogRecorder rec;
            TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
            c.AtualizaListaPedidos();
            c.ConsiderarEnviado();
            EXPECT_EQ(textos(rec),
                      QStringList{"Servidor da empresa desatualizado. Impossível considerar enviado."});
        }
        FakeLoja fake({{"versao", "9"},
                         {"pedidos",
                          {{{"pedido", "00005"}, {"md5", "MD5B"}, {"lote", 12}, {"data", "20/12/2024"},
                            {"hora", "08:09:10"}}}}});
        Instalacao base(rest, fake.porta);
        ScopedDialogRecorder rec;
        TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
        c.AtualizaListaPedidos();
        // ConsiderarEnviado acts on the current row of CDSPedidos, so locate selects the order
        // first.
        ASSERT_TRUE(c.CDSPedidos.locate({"PED_NUME"}, {"00003"}));
        rec->pushAnswer(MsgResult::Yes);
        c.ConsiderarEnviado();
        // "00003" is not among the fake's orders, so after the Yes the answer is that the order is
        // not registered.
        EXPECT_EQ(textos(rec), (QStringList{"Deseja considerar o Pedido: 00003 enviado? ",
                                            "Pedido não cadastrado no configurador da empresa."}));
        ASSERT_TRUE(c.CDSPedidos.locate({"PED_NUME"}, {"00005"}));
        rec->pushAnswer(MsgResult::Yes);
        c.ConsiderarEnviado();
        // Batch 12, the date 20/12/2024 in ISO form, and the time with the fraction the database
        // prints.
        EXPECT_EQ(base.valor("SELECT PED_NRLOTE || ' ' || PED_DTSINCRONIZACAO || ' ' || PED_HRSINCRONIZACAO FROM PEDIDO "
                             "WHERE PED_NUME = '00005'")
                      .toString(),
                  QStringLiteral("12 2024-12-20 08:09:10.0000"));
        // the server's batch number is not handed out again
        EXPECT_EQ(c.NrLote, 13);
        // Only the order the server did not hold remains listed.
        EXPECT_EQ(listados(c), QStringList{"00003"});
    }
}

// The server already holds number "00003" with another fingerprint, and also "00040". The local
// "00003" is expected to become "00041", one above the server's highest number, and to be stored
// once.
TEST(EnvioPedidos, OrderWhoseNumberTheServerHoldsIsRenumberedAndSentOnce)
{
    for (const bool rest : {true, false}) {
        SCOPED_TRACE(nome(rest));
        FakeLoja fake({{"versao", "9"},
                         {"pedidos", {{{"pedido", "00003"}, {"md5", "OUTRO"}}, {{"pedido", "00040"}, {"md5", "X"}}}}});
        Instalacao base(rest, fake.porta);
        ScopedDialogRecorder rec;
        TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
        c.AtualizaListaPedidos();
        marca(c, {"00003"});
        rec->pushAnswer(MsgResult::Yes);
        c.Envia();
        // mid(1) skips the confirmation question; the success message is followed by the
        // renumbering report.
        EXPECT_EQ(textos(rec).mid(1), (QStringList{"Envio de Pedidos efetuado com Sucesso!",
                                                   "PEDIDOS RENUMERADOS:\r\r\"00003\" renumerado para \"00041\"\r"}));
        // The renumbered order keeps its original number in the observation, ahead of the existing
        // text "urgente".
        EXPECT_EQ(base.valor("SELECT PED_OBSE FROM PEDIDO WHERE PED_NUME = '00041'").toString(),
                  QStringLiteral("NUMERO ORIGINAL 00003.\rurgente"));
        // Both items follow the order to its new number, and nothing is left under the old one.
        EXPECT_EQ(base.valor("SELECT COUNT(*) FROM PED_ITEN WHERE PEDIT_NUME = '00041'").toInt(), 2);
        EXPECT_EQ(base.valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NUME = '00003'").toInt(), 0);
        // Summing "vezes" over entries with the order's fingerprint proves it was stored exactly
        // once, and always under the new number.
        int vezes = 0;
        for (const auto &e : fake.loja())
            if (e["md5"] == "MD5A") {
                EXPECT_EQ(e["pedido"], "00041");
                vezes += e["vezes"].get<int>();
            }
        EXPECT_EQ(vezes, 1);
    }
}
