// The send window while the server stalls: it keeps answering, shows it is
// busy, and closing it ends the call within a second without marking
// anything the server did not take.
#include "EnvioFixture.h"
#include "MedidorTravamento.h"

#include "components/XRDBGrid.h"
#include "sync/untEnvioPedidos.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/principal/untPrincipal.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace envio;

TEST(EnvioEspera, WindowAnswersWhileTheServerStallsAndClosingEndsTheCall)
{
    const QString incerto = QStringLiteral("Não foi possível confirmar o envio do lote 8.");
    // Each case stalls the fake server once, for 30 seconds. With "answers" the connection test
    // gets no reply; with "apos" the batch is stored before the answer hangs. So only the second
    // case leaves one batch on the server and expects the uncertain message.
    const struct {
        const char *caso;
        const char *onde; // "answers": before the server reads anything; "apos": after it stored the batch
        const char *chave;
        int guardados;
        bool mensagemIncerta;
    } casos[] = {
        {"connection test stalls", "answers", "TesteConexao", 0, false},
        {"upload stored, answer stalls", "apos", "UpdateEnviaInformacoes", 1, true},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.caso);
        FakeLoja fake(json{{"versao", "17"}, {k.onde, {{k.chave, {{"delay", 30}, {"times", 1}}}}}});
        Instalacao base(true, fake.porta, 60000);
        ScopedDialogRecorder rec;
        std::unique_ptr<TfmPrincipal> principal;
        QPointer<TfmEnvioPedidos> janela = AbreEnvioPelaBarra(principal);
        ASSERT_TRUE(janela);
        ASSERT_TRUE(janela->CDSPedidos()->locate({QStringLiteral("PED_NUME")}, {QStringLiteral("00003")}));
        janela->Controle().Marca(true);
        // Answers the send's confirmation if it is asked; in the first case the check further down
        // expects nothing recorded at all.
        rec->pushAnswer(MsgResult::Yes);

        bool ocupada = false, enviarTravado = false, fecharLivre = false;
        const QPointer<TfmEnvioPedidos> alvo = janela;
        MedidorTravamento medidor(PedidoRecebido(fake, k.chave), [&, alvo] {
            // A progress bar whose maximum is 0 is Qt's busy indicator, the sign that the window
            // shows it is working.
            ocupada = alvo->pbEnvio->maximum() == 0;
            enviarTravado = !alvo->btnSincronizar->isEnabled();
            fecharLivre = alvo->BtnFechar->isEnabled();
            QTest::mouseClick(alvo->BtnFechar, Qt::LeftButton);
        });
        QTest::mouseClick(janela->btnSincronizar, Qt::LeftButton);
        medidor.terminou();
        // Runs the pending deleteLater calls so a closed window is really destroyed and the
        // QPointer janela turns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_TRUE(ocupada);
        EXPECT_TRUE(enviarTravado);
        EXPECT_TRUE(fecharLivre);
        ConfereTravamento(medidor);
        EXPECT_FALSE(janela) << "the window closes once the call has stopped";
        const QStringList vistos = textos(rec);
        if (k.mensagemIncerta) {
            ASSERT_EQ(vistos.size(), 2) << vistos.join(" | ").toStdString();
            EXPECT_TRUE(vistos[1].startsWith(incerto)) << vistos[1].toStdString();
        } else {
            EXPECT_TRUE(vistos.isEmpty()) << vistos.join(" | ").toStdString();
        }
        EXPECT_EQ(int(fake.loja().size()), k.guardados);
        // No order gets a batch number and CONFIG keeps 7, so the next batch is still number 8,
        // even in the case where the server did store this one.
        EXPECT_EQ(base.valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NRLOTE > 0").toInt(), 0);
        EXPECT_EQ(base.valor("SELECT NRLOTE FROM CONFIG").toInt(), 7);

        principal.reset();
        UnRegisterClass(QStringLiteral("TfmEnvioPedidos"));
    }
}
