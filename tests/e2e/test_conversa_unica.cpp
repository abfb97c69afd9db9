// One conversation with the back office at a time: a report asked for
// while a send waits on its duplicate check is refused, so the check's
// failure cannot be read as another call's success.
#include "EnvioFixture.h"
#include "MedidorTravamento.h"

#include "sync/untEnvioPedidos.h"
#include "windows/nucleo/ConsultaServidor.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace envio;

TEST(ConversaUnica, AReportAskedDuringTheSendsDuplicateCheckIsRefusedAndTheFailedCheckStopsTheSend)
{
    // the check fails after a second; a report, were it let through,
    // would answer after the check and before the send reads its outcome
    FakeLoja fake(json{{"versao", "17"},
                       {"answers",
                        {{"executaSQLSelect", {{"status", 500}, {"delay", 1}}},
                         {"UpdateCarregaDados", {{"delay", 2}}}}}});
    Instalacao base(true, fake.porta, 10000);
    ScopedDialogRecorder rec;
    std::unique_ptr<TfmPrincipal> principal;
    QPointer<TfmEnvioPedidos> janela = AbreEnvioPelaBarra(principal);
    ASSERT_TRUE(janela);
    ASSERT_TRUE(janela->CDSPedidos()->locate({QStringLiteral("PED_NUME")}, {QStringLiteral("00003")}));
    janela->Controle().Marca(true);

    QWidget relatorio;
    relatorio.setWindowTitle(QStringLiteral("Relatório"));
    TChamadasServidor chamadas(&relatorio, {});
    bool relatorioRodou = false;
    bool relatorioRecusado = false;
    MedidorTravamento medidor(
        PedidoRecebido(fake, "executaSQLSelect"),
        [&] {
            const TChamadasServidor::Sequencia sequencia(chamadas);
            try {
                chamadas.Executa([&] {
                    DataSet resultado;
                    TDesfecho d;
                    base.dmc.BuscaDadosSQL(QStringLiteral("SELECT 1 FROM RDB$DATABASE"), &resultado, nullptr, &d);
                    relatorioRodou = true;
                });
            } catch (const std::exception &) {
                relatorioRecusado = chamadas.Cancelada();
            }
        },
        10, 2);
    QTest::mouseClick(janela->btnSincronizar, Qt::LeftButton);
    medidor.terminou();

    EXPECT_FALSE(relatorioRodou);
    EXPECT_TRUE(relatorioRecusado);
    const QStringList vistos = textos(rec);
    EXPECT_TRUE(vistos.contains(QStringLiteral("O programa está em comunicação com o servidor (Envio de Pedido). "
                                               "Aguarde o término e tente novamente.")))
        << vistos.join(" | ").toStdString();
    EXPECT_EQ(fake.chamadas("UpdateEnviaInformacoes"), 0) << "the send went on after its check failed";
    EXPECT_EQ(int(fake.loja().size()), 0);
    EXPECT_EQ(base.valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NRLOTE > 0").toInt(), 0);

    principal.reset();
    UnRegisterClass(QStringLiteral("TfmEnvioPedidos"));
}
