// A send that fails reaches the user as one message in Portuguese, with the
// cause inside it; the raw text (libcurl's, the engine's) only in the error log.
#include "EnvioFixture.h"
#include "PortaLivre.h"

#include <QDir>
#include <QFileInfo>

using namespace envio;

namespace {

// Concatenates every file in the installation's Logs folder, so the raw error text can be searched
// for whichever log file received it.
QString logDe(Instalacao &base)
{
    QString log;
    for (const QFileInfo &i : QDir(base.inst.path(QStringLiteral("Logs"))).entryInfoList(QDir::Files))
        log += QString::fromUtf8(base.inst.readFile(QStringLiteral("Logs/") + i.fileName()));
    return log;
}

} // namespace

TEST(EnvioFalhas, OneMessageWithThePortugueseCauseAndTheRawTextInTheLog)
{
    // The fixed opening of the uncertain-send message for batch 8; each case's Portuguese cause
    // must follow it exactly, after the two \r line breaks.
    const QString incerto = QStringLiteral("Não foi possível confirmar o envio do lote 8. Verifique os pedidos com "
                                           "\"Considerar Enviado\" antes de enviar novamente.\r\rMotivo: ");
    // rest picks the JSON back end (true) or DataSnap (false). A dropped answer comes after the
    // server stored the batch, and the trigger cases fail after the upload too. That is why every
    // case expects one stored batch and yet an uncertain message rather than a refusal.
    const struct {
        const char *caso;
        bool rest;
        json cenario;
        bool gatilho; // the local batch marking fails in a trigger
        const char *causa;
        const char *bruto; // what only the log may hold
    } casos[] = {
        {"json: answer dropped", true, {{"apos", {{"UpdateEnviaInformacoes", {{"drop", true}, {"times", 1}}}}}},
         false, "O servidor fechou a conexão sem responder.", "Empty reply from server"},
        {"datasnap: answer dropped", false,
         {{"apos", {{"TServerMethods1.CarregaPedidos", {{"drop", true}, {"times", 1}}}}}}, false,
         "O servidor fechou a conexão sem responder.", "Empty reply from server"},
        {"json: trigger refuses the marking", true, json::object(), true,
         "Uma regra do banco de dados local (gatilho) recusou a gravação.", "E_FALHA_TESTE"},
        {"datasnap: trigger refuses the marking", false, json::object(), true,
         "Uma regra do banco de dados local (gatilho) recusou a gravação.", "E_FALHA_TESTE"},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.caso);
        json cenario = k.cenario;
        cenario["versao"] = "17";
        FakeLoja fake(cenario);
        Instalacao base(k.rest, fake.porta);
        // A row in FALHA_TESTE aimed at PEDIDO makes the trigger refuse the local marking, after
        // the upload itself has gone through.
        if (k.gatilho)
            base.sql(QStringLiteral("INSERT INTO FALHA_TESTE (ALVO) VALUES ('PEDIDO')"));
        ScopedDialogRecorder rec;
        // The controller is driven directly, without the window; the caption given here is the
        // title the failure dialog must carry.
        TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
        c.AtualizaListaPedidos();
        marca(c, {"00003"});
        // Answers "Yes" to the confirmation, the first of the two dialogs expected.
        rec->pushAnswer(MsgResult::Yes);
        c.Envia();

        const auto vistos = rec->entries();
        ASSERT_EQ(vistos.size(), 2u) << textos(rec).join(" | ").toStdString();
        EXPECT_EQ(vistos[0].text, QStringLiteral("Confirma o Envio dos Pedidos Selecionados?"));
        EXPECT_EQ(vistos[1].text, incerto + QString::fromUtf8(k.causa));
        EXPECT_EQ(vistos[1].title, QStringLiteral("Envio de Pedido"));
        EXPECT_TRUE(logDe(base).contains(QLatin1String(k.bruto))) << logDe(base).toStdString();
        // Nothing is marked locally and CONFIG's batch counter stays at 7, so a repeat send would
        // again use batch 8.
        EXPECT_EQ(base.valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NRLOTE > 0").toInt(), 0);
        EXPECT_EQ(base.valor("SELECT NRLOTE FROM CONFIG").toInt(), 7);
        EXPECT_EQ(fake.loja().size(), 1u);
    }
}

TEST(EnvioFalhas, RefusedConnectionIsOnePortugueseMessage)
{
    // a port that refuses: the batch never left
    const PortaFechada porta;
    // Both back ends, JSON and DataSnap, against a port nobody listens on.
    for (const bool rest : {true, false}) {
        SCOPED_TRACE(rest ? "json" : "datasnap");
        Instalacao base(rest, porta);
        ScopedDialogRecorder rec;
        TEnvioPedidosControle c(QStringLiteral("Envio de Pedido"));
        c.AtualizaListaPedidos();
        marca(c, {"00003"});
        c.Envia();
        const QStringList vistos = textos(rec);
        ASSERT_EQ(vistos.size(), 1) << vistos.join(" | ").toStdString();
        EXPECT_TRUE(vistos[0].contains(QStringLiteral("O servidor recusou a conexão ou não está no ar.")))
            << vistos[0].toStdString();
        // Searching for "onnect" catches raw English text such as "connect" or "Connect" leaking
        // into the user's message.
        EXPECT_FALSE(vistos[0].contains(QLatin1String("onnect"))) << vistos[0].toStdString();
    }
}

// The back-ends' own upload (the halves the send's batch runs, called in a
// row): where the transfer broke decides between "refused" and "may be
// stored", with one message; an accepted batch brings its customer codes.
TEST(EnvioFalhas, TheBackEndsOwnUploadTellsRefusedFromUncertain)
{
    const QString recusada = QStringLiteral("O servidor recusou a conexão ou não está no ar.");
    const QString fechou = QStringLiteral("O servidor fechou a conexão sem responder.");
    const struct {
        const char *caso;
        bool rest;
        // A null falha means the installation points at a closed port; an empty object means the
        // fake answers normally.
        json falha; // the scenario's "apos"; null: nobody listens
        TResultadoEnvio esperado;
        QString mensagem;
        int guardados;
    } casos[] = {
        {"json: nobody listens", true, json(), TResultadoEnvio::Recusado, recusada, 0},
        {"json: answer dropped", true, {{"UpdateEnviaInformacoes", {{"drop", true}}}}, TResultadoEnvio::Incerto, fechou, 1},
        {"json: accepted", true, json::object(), TResultadoEnvio::Aceito, QString(), 1},
        {"datasnap: nobody listens", false, json(), TResultadoEnvio::Recusado, recusada, 0},
        {"datasnap: answer dropped", false, {{"TServerMethods1.CarregaPedidos", {{"drop", true}}}},
         TResultadoEnvio::Incerto, fechou, 1},
        {"datasnap: accepted", false, json::object(), TResultadoEnvio::Aceito, QString(), 1},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.caso);
        // The same customer-code pair, E9 to 00001, is given in both forms the fake serves: plain
        // JSON rows, and a DataSnap field list with rows. So either back end can return it.
        json cenario = {{"versao", "17"},
                        {"codclientes", json::array({{{"CodCliRep", "E9"}, {"CodCli", "00001"}}})},
                        {"ds_codclientes",
                         {{"fields", json::parse(R"([["CodCliRep","String",10],["CodCli","String",10]])")},
                          {"rows", json::array({json::array({"E9", "00001"})})}}}};
        if (!k.falha.is_null())
            cenario["apos"] = k.falha;
        FakeLoja fake(cenario);
        const PortaFechada fechada;
        Instalacao base(k.rest, k.falha.is_null() ? int(fechada) : fake.porta);
        ScopedDialogRecorder rec;
        // Seeded with "antes" so the test can see the call leave it alone on failure and clear it
        // on acceptance.
        QString rejeitados = QStringLiteral("antes");
        DataSet codigos;
        // The upload runs straight against the back end for batch 8, with the orders given as a
        // quoted list, outside any controller or window.
        const TResultadoEnvio r = Retaguarda().EnviaPedidos(QStringLiteral("001"), QStringLiteral("'00003'"), 8,
                                                            rejeitados, &codigos);
        EXPECT_EQ(int(r), int(k.esperado));
        // Exactly one message on a refused or uncertain result, and none on acceptance.
        EXPECT_EQ(textos(rec), k.mensagem.isEmpty() ? QStringList() : QStringList{k.mensagem})
            << textos(rec).join(" | ").toStdString();
        EXPECT_EQ(int(fake.loja().size()), k.guardados);
        if (k.esperado == TResultadoEnvio::Aceito) {
            EXPECT_EQ(rejeitados, QString());
            ASSERT_EQ(codigos.recordCount(), 1);
            EXPECT_EQ(codigos.fieldByName(QStringLiteral("CodCliRep"))->asString(), "E9");
        } else {
            EXPECT_EQ(rejeitados, QStringLiteral("antes"));
        }
    }
}
