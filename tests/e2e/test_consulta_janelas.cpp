// The windows that ask the server directly (first run, reports menu, report
// generator, stock report) keep answering while a stalled server is asked,
// stop the call when closed, and tell a refused connection in Portuguese.
#include "MedidorTravamento.h"
#include "PortaLivre.h"
#include "RelatoriosFixture.h"

#include "components/XRDBGrid.h"
#include "data/XRFuncoesDB.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/principal/UntPosInstal.h"
#include "windows/principal/untPrincipal.h"
#include "windows/relatorios/untRelEstoque.h"
#include "windows/relatorios/untRelatorio.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace relatorios;

namespace {

// Expected text for a refused connection: the JSON back end shows it alone, while DataSnap
// prefixes "Erro de Comunicação:" followed by "\r" or "\r\n", depending on the window.
const QString kRecusada = QStringLiteral("O servidor recusou a conexão ou não está no ar.");

// What a window showed after its call was stopped.
QStringList textosDaJanela(const DialogRecorder &rec)
{
    // Returns every text the recorder captured, which is expected to be empty when a stopped call
    // shows no error.
    return rec.texts();
}

// Closing a window during a call is only carried out once pending events run, so tests call this
// before checking that a window has gone.
void processaEventos()
{
    // Five passes, each handling queued events and then deferred deletes, so that events posted by
    // an earlier pass, such as a deleteLater, also run.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A scenario with one report ("001", no parameters) whose n-th select
// (counted from 1) stalls.
json cenarioRelatorios(bool rest, int paradaNaChamada)
{
    // Three queries are matched by substring: the report list, its parameters and the report's own
    // SQL.
    json c;
    // The JSON back end takes plain rows, while DataSnap takes typed tables built by tabela.
    if (rest) {
        c = {{"versao", "9"},
             {"por_sql",
              {{{"contem", "FROM RELATORIO REL"},
                {"rows", {{{"codigo", "001"}, {"descricao", "Vendas"}, {"codigosql", "SELECT X FROM OUTRO"}}}}},
               // a kind of parameter that gets no control
               {{"contem", "FROM REL_PARAM"}, {"rows", {{{"campo", "NADA"}, {"cod_rel", "001"}, {"tipo", "9"}}}}},
               {{"contem", "FROM OUTRO"}, {"rows", {{{"x", "1"}}}}}}}};
    } else {
        c = {{"versao", "9"},
             {"por_sql",
              {{{"contem", "FROM RELATORIO REL"},
                {"select", tabela(R"([["CODIGO","String",4],["DESCRICAO","String",100],["CODIGOSQL","Memo"]])",
                                  {{"001", "Vendas", "SELECT X FROM OUTRO"}})}},
               {{"contem", "FROM REL_PARAM"},
                {"select", tabela(R"([["CAMPO","String",30],["COD_REL","String",4],["TIPO","Integer"]])",
                                  json::array())}},
               {{"contem", "FROM OUTRO"}, {"select", tabela(R"([["X","String",4]])", {{"1"}})}}}}};
    }
    // With paradaNaChamada 3, the first sync's two selects (report list and parameters) answer at
    // once, and the next select stalls.
    c["answers"] = {{rest ? "UpdateCarregaDados" : "TFuncoesG.ESelect", {{"delay", 30}, {"from", paradaNaChamada}}}};
    return c;
}

// Same key as in cenarioRelatorios, used to wait for and count the select requests of the current
// back end.
std::string chaveSelect(bool rest) { return rest ? "UpdateCarregaDados" : "TFuncoesG.ESelect"; }

// Hooks whose login always succeeds, so the main window opens without a login prompt.
TGanchosPrincipal semLogin()
{
    TGanchosPrincipal g;
    g.Login = [](QWidget *) { return true; };
    return g;
}

// Runs each test twice: true is the JSON back end and false is DataSnap.
class ConsultaJanelas : public ::testing::TestWithParam<bool> {
protected:
    // The application is reset before and after each test so forms from one run are not found by
    // another.
    ConsultaJanelas() { ReiniciaAplicacao(); }
    ~ConsultaJanelas() override
    {
        // fm is destroyed before amb because the window holds a pointer to amb->servidor.
        fm.reset();
        amb.reset();
        ReiniciaAplicacao();
    }
    // The main window with the reports menu downloaded once.
    void abrePrincipal(const json &c)
    {
        amb = std::make_unique<Ambiente>(GetParam(), c);
        fm = std::make_unique<TfmPrincipal>(semLogin());
        fm->PausaEsperaMs = 0;
        fm->DefineServidorRelatorios(&amb->servidor);
        sincroniza();
        // One downloaded report is expected to give three menu actions; on failure the recorded
        // dialogs are printed to explain why.
        ASSERT_EQ(fm->PMenuRelatorio->actions().size(), 3) << amb->rec->texts().join('|').toStdString();
        // Cleared so that later checks see only what the test itself caused.
        amb->rec->clear();
    }
    void sincroniza()
    {
        // The sync first asks "Deseja sincronizar...", so a Yes is queued before the call.
        amb->rec->pushAnswer(MsgResult::Yes);
        fm->ConfirmaSincronizacaoRelatorios();
    }
    // Counts the local CONFIG rows, which shows whether the first run saved anything.
    int linhasConfig() { return amb->valor(QStringLiteral("SELECT COUNT(*) FROM CONFIG")).toInt(); }

    std::unique_ptr<Ambiente> amb;
    std::unique_ptr<TfmPrincipal> fm;
};

// Gives each instantiation a readable suffix instead of 0 or 1.
std::string nomeBackEnd(const ::testing::TestParamInfo<bool> &i) { return i.param ? "Json" : "DataSnap"; }

} // namespace

TEST_P(ConsultaJanelas, FirstRunAnswersWhileTheLoginStallsAndClosingStopsIt)
{
    // One representative, with the login delayed from its first call.
    json c = {{"representantes", {{{"codrep", "001"}, {"usuario", "ANA"}, {"senha", "SEGREDO"}}}},
              {"answers", {{GetParam() ? "UpdateLogin" : "TServerMethods1.Login", {{"delay", 30}}}}}};
    amb = std::make_unique<Ambiente>(GetParam(), c);
    const int antes = linhasConfig();
    ServidorPosInstalProgram servidor;
    TFmPosInstall j(*amb->dm, &servidor);
    j.EdtServidor->setText(QStringLiteral("127.0.0.1"));
    j.EdtPorta->setText(QString::number(amb->fake.porta));
    j.EdtCodRep->setText(QStringLiteral("001"));
    j.EdtUsuario->setText(QStringLiteral("ANA"));
    j.EdtSenha->setText(QStringLiteral("SEGREDO"));
    j.show();

    bool gravarDesligado = false;
    // Once the first login request reaches the fake server, the lambda runs while the call is
    // still pending: it records whether input is locked and then asks to close.
    MedidorTravamento v(PedidoRecebido(amb->fake, GetParam() ? "UpdateLogin" : "TServerMethods1.Login", 1), [&] {
        gravarDesligado = !j.BtnGravar->isEnabled() && !j.EdtSenha->isEnabled();
        j.BtnFechar->click();
    });
    // The click starts the login; the meter above reacts while it hangs.
    j.BtnGravar->click();
    v.terminou();
    ConfereTravamento(v);
    EXPECT_TRUE(gravarDesligado);
    // Once the stopped call returns, the save button is enabled again.
    EXPECT_TRUE(j.BtnGravar->isEnabled());
    // A call stopped by closing shows no error message.
    EXPECT_TRUE(textosDaJanela(amb->rec.recorder()).isEmpty()) << amb->rec->texts().join('|').toStdString();
    // The first run is not marked done and CONFIG is unchanged, so nothing from the stopped login
    // was saved.
    EXPECT_FALSE(j.FPosInstall);
    EXPECT_EQ(linhasConfig(), antes);
    // the close asked during the call is done once it has ended
    processaEventos();
    EXPECT_FALSE(j.isVisible());
    EXPECT_EQ(j.result(), QDialog::Rejected);
}

TEST_P(ConsultaJanelas, ReportsMenuAnswersWhileTheDownloadStallsAndClosingStopsIt)
{
    // abrePrincipal's first sync uses selects 1 and 2, so the stall hits the reload asked for
    // below.
    abrePrincipal(cenarioRelatorios(GetParam(), 3));
    fm->show();
    bool menuDesligado = false;
    // While the third select hangs, the lambda records that the menu and the panel are disabled
    // and then closes the main window.
    MedidorTravamento fecha(PedidoRecebido(amb->fake, chaveSelect(GetParam()), 3), [&] {
        menuDesligado = !fm->PMenuRelatorio->isEnabled() && !fm->pnlRelatorio->isEnabled();
        fm->close();
    });
    // the reload stalls on its first select
    sincroniza();
    fecha.terminou();
    // not before the third select: the stall is on the reload's
    EXPECT_EQ(amb->fake.de(chaveSelect(GetParam())).size(), 3u);
    ConfereTravamento(fecha);
    EXPECT_TRUE(menuDesligado);
    EXPECT_TRUE(fm->PMenuRelatorio->isEnabled());
    // Only the confirmation question appears; the stopped reload adds no error.
    EXPECT_EQ(textosDaJanela(amb->rec.recorder()),
              QStringList{QStringLiteral("Deseja sincronizar os relatórios com o ERP XR?")})
        << amb->rec->texts().join('|').toStdString();
    // The menu and the report list from the first download are kept when the reload is stopped.
    EXPECT_EQ(fm->PMenuRelatorio->actions().size(), 3);
    EXPECT_EQ(fm->CDSRelatorio->recordCount(), 1);
    // The close requested during the call has not yet ended the application.
    EXPECT_FALSE(AplicacaoTerminada());
    // then the main window closes as asked
    processaEventos();
    EXPECT_TRUE(AplicacaoTerminada());
}

TEST_P(ConsultaJanelas, GeneratorAnswersWhileTheReportStallsAndClosingFreesItAfter)
{
    abrePrincipal(cenarioRelatorios(GetParam(), 3));
    // Triggering the report's menu item opens the generator form, found below by its class name.
    for (QAction *a : fm->PMenuRelatorio->actions())
        if (a->objectName() == QStringLiteral("Item_001"))
            a->trigger();
    // QPointer becomes null when the form is deleted, which lets the test see when it is freed.
    QPointer<TfmGeraRel> gerador = qobject_cast<TfmGeraRel *>(BuscaForm(QStringLiteral("TfmGeraRel")));
    ASSERT_TRUE(gerador);
    gerador->PausaEsperaMs = 0;
    gerador->show();
    bool confirmarDesligado = false;
    // After the two menu selects, the third select is the report's own SQL, started by Confirmar.
    MedidorTravamento v(PedidoRecebido(amb->fake, chaveSelect(GetParam()), 3), [&] {
        confirmarDesligado = !gerador->btnConfirmar->isEnabled();
        gerador->btnFechar->click();
    });
    gerador->btnConfirmar->click();
    v.terminou();
    ConfereTravamento(v);
    EXPECT_TRUE(confirmarDesligado);
    // Closing during the call must not delete the form while the call still uses it.
    ASSERT_TRUE(gerador) << "freed under the running call";
    EXPECT_TRUE(textosDaJanela(amb->rec.recorder()).isEmpty()) << amb->rec->texts().join('|').toStdString();
    // The stopped query left no rows, and the grid is still bound to the same dataset.
    EXPECT_EQ(gerador->CDSConsRelatorio->recordCount(), 0);
    EXPECT_EQ(gerador->DBGrid1->GetDataSet(), gerador->CDSConsRelatorio);
    processaEventos();
    // After events are processed, the deferred close has freed the form and it is no longer
    // registered.
    EXPECT_FALSE(gerador);
    EXPECT_EQ(BuscaForm(QStringLiteral("TfmGeraRel")), nullptr);
}

// true gives the "Json" names and false gives the "DataSnap" names.
INSTANTIATE_TEST_SUITE_P(Retaguardas, ConsultaJanelas, ::testing::Values(true, false), nomeBackEnd);

// The stock report (always DataSnap): a second load stalls on the deposit;
// closing stops it and the first load's rows stay.
TEST(ConsultaEstoque, AnswersWhileTheLoadStallsAndClosingKeepsTheRows)
{
    // The first load's deposit and SUM selects are calls 1 and 2, so "from" 3 stalls the second
    // load.
    const json c = {
        {"versao", "9"},
        {"tipo_item", "P"},
        {"answers", {{"TFuncoesG.ESelect", {{"delay", 30}, {"from", 3}}}}},
        {"por_sql",
         {{{"contem", "FROM DEPOSITO"}, {"select", tabela(R"([["CODIGO","String",4]])", {{"0007"}})}},
          {{"contem", "SUM("},
           {"select", tabela(R"([["CODIGO","String",15],["DESCRICAO","String",100],["COR","String",6],
                                 ["DESC_COR","String",80],["TAM","String",4],["POSICAO","Integer"],
                                 ["ESTOQUE","Float"]])",
                             {{"P1", "Camisa", "01", "Azul", "M", 2, 3}, {"P1", "Camisa", "01", "Azul", "P", 1, 2}})},
           {"imagens", tabela(R"([["CODIGO","String",15],["IMAGEM","Blob"]])", json::array())}}}}};
    // The extra statement is run when the environment is built, before the window opens.
    Ambiente amb(false, c, {"UPDATE CONFIG SET NRULTCONFIG = 7"});
    QPointer<TfmRelEstoque> janela = new TfmRelEstoque(nullptr, &amb.servidor, 0, [](QString &) { return true; });
    janela->show();
    janela->edtProduto->setText(QStringLiteral("P1"));
    janela->btnCarregar->click();
    // The first load must succeed with both rows before the stall is tested.
    ASSERT_EQ(janela->CDSEstoques->recordCount(), 2) << amb.rec->texts().join('|').toStdString();

    bool carregarDesligado = false;
    // the first load made two selects: the third stalls
    MedidorTravamento v(PedidoRecebido(amb.fake, "TFuncoesG.ESelect", 3), [&] {
        // While the call hangs, the product field and the load button must be disabled.
        carregarDesligado = !janela->btnCarregar->isEnabled() && !janela->edtProduto->isEnabled();
        janela->BtnFechar->click();
    });
    janela->btnCarregar->click();
    v.terminou();
    EXPECT_TRUE(carregarDesligado);
    ConfereTravamento(v);
    // Closing during the call must not free the window under it.
    ASSERT_TRUE(janela) << "freed under the running call";
    EXPECT_TRUE(amb.rec->texts().isEmpty()) << amb.rec->texts().join('|').toStdString();
    // The rows from the first load survive the stopped second load.
    EXPECT_EQ(janela->CDSEstoques->recordCount(), 2);
    EXPECT_EQ(janela->FnrOkConnect, 9);
    // the stalled select's answer would have led to the next one
    EXPECT_EQ(amb.fake.de("TFuncoesG.ESelect").size(), 3u);
    processaEventos();
    // Only after events are processed is the window freed.
    EXPECT_FALSE(janela);
}

// A refused connection reads in Portuguese where each window puts the
// error; curl's own text goes only to the error log.
TEST(ConsultaRecusada, RefusedConnectionReadsInPortuguese)
{
    // The first run and the reports menu are checked on both back ends; the stock report below
    // only on DataSnap.
    for (const bool rest : {true, false}) {
        SCOPED_TRACE(rest ? "JSON" : "DataSnap");
        Ambiente amb(rest, json::object(), {"UPDATE CONFIG SET NRULTCONFIG = 7"});
        const PortaFechada fechada;
        // Both connection settings point at a port nothing listens on, so every call is refused.
        amb.dmc.NrPorta = amb.cm.NrPorta = fechada;

        // first run: the run's back-end is tested, then its login is never tried
        {
            ServidorPosInstalProgram servidor;
            TFmPosInstall j(*amb.dm, &servidor);
            j.EdtServidor->setText(QStringLiteral("127.0.0.1"));
            j.EdtPorta->setText(QString::number(fechada));
            j.EdtCodRep->setText(QStringLiteral("001"));
            j.EdtUsuario->setText(QStringLiteral("ANA"));
            j.EdtSenha->setText(QStringLiteral("SEGREDO"));
            amb.rec->clear();
            j.BtnGravar->click();
            // the JSON client tells its own failures
            EXPECT_EQ(amb.rec->texts(),
                      QStringList{rest ? kRecusada : QStringLiteral("Erro de Comunicação:\r") + kRecusada});
        }
        // reports menu
        {
            TfmPrincipal fm(semLogin());
            fm.PausaEsperaMs = 0;
            fm.DefineServidorRelatorios(&amb.servidor);
            amb.rec->clear();
            amb.rec->pushAnswer(MsgResult::Yes);
            fm.ConfirmaSincronizacaoRelatorios();
            EXPECT_EQ(amb.rec->texts(),
                      (QStringList{QStringLiteral("Deseja sincronizar os relatórios com o ERP XR?"),
                                   rest ? kRecusada : QStringLiteral("Erro de Comunicação: \r\n") + kRecusada}));
            // A failed download leaves the menu with no actions.
            EXPECT_TRUE(fm.PMenuRelatorio->isEmpty());
        }
    }
    // stock report, always DataSnap
    Ambiente amb(false, json::object());
    const PortaFechada fechada;
    // Only cm is pointed at the closed port, which is enough for the stock report.
    amb.cm.NrPorta = fechada;
    TfmRelEstoque janela(nullptr, &amb.servidor, 0, [](QString &) { return true; });
    janela.edtProduto->setText(QStringLiteral("P1"));
    amb.rec->clear();
    janela.btnCarregar->click();
    // The stock report uses the "\r" separator, like the first run.
    EXPECT_EQ(amb.rec->texts(), QStringList{QStringLiteral("Erro de Comunicação:\r") + kRecusada});

    // The error log is a file named after the machine.
    QFile log(ArquivoLog(NomeMaquina()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    const QString texto = QString::fromUtf8(log.readAll());
    // The log holds the Portuguese prefix plus curl's own message.
    EXPECT_TRUE(texto.contains(QStringLiteral("Falha de comunicação com o servidor: ")));
    // The search for "onnect" ignores case, so both "Connect" and "connect" in curl's text match.
    EXPECT_TRUE(texto.contains(QStringLiteral("onnect"), Qt::CaseInsensitive));
}
