// The real window "Envio de Pedido", offscreen, opened from the main window's
// side bar and sending two ticked orders to the fake back office.
#include "EnvioFixture.h"
#include "MedidorTravamento.h"

#include "components/XRDBGrid.h"
#include "sync/untEnvioPedidos.h"
#include "sync/untPedRejeitados.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/principal/untPrincipal.h"

#include <QAction>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

using namespace envio;

namespace {

// Clicks the first column of a row inside the grid's viewport, which is how an order is ticked for
// sending.
void clicaSel(TXRDBGrid *grade, int linha)
{
    QTest::mouseClick(grade->viewport(), Qt::LeftButton, {},
                      grade->visualRect(grade->Model()->index(linha, 0)).center());
}

// The menu a right click on a row (or below the rows with -1) opens, as
// captions: "-" a separator, "x>a,b" a submenu, "x+" an enabled entry of
// the window's.
QStringList cliqueDireito(TXRDBGrid *grade, int linha)
{
    // Column 2 of the row, or a point 5 pixels inside the viewport's lower left corner, which lies
    // below the last row.
    const QPoint p = linha >= 0 ? grade->visualRect(grade->Model()->index(linha, 2)).center()
                                : QPoint(5, grade->viewport()->height() - 5);
    // The press goes to the top-level QWindow, so the point is mapped from viewport coordinates to
    // the window's own.
    QWindow *w = grade->window()->windowHandle();
    const QPoint pw = grade->viewport()->mapTo(grade->window(), p);
    QTest::mousePress(w, Qt::RightButton, {}, pw);
    QTest::mouseRelease(w, Qt::RightButton, {}, pw);
    // Lets the menu open before its entries are read.
    QCoreApplication::processEvents();
    QStringList out;
    QMenu *m = grade->MenuEmUso();
    // An empty list tells the caller that no menu was shown.
    if (!m || !m->isVisible())
        return out;
    for (const QAction *a : m->actions()) {
        if (a->isSeparator()) {
            out << "-";
        } else if (a->menu()) {
            QStringList sub;
            for (const QAction *s : a->menu()->actions())
                sub << s->text();
            out << a->text() + ">" + sub.join(',');
        } else {
            // Only the window's own "Considerar Enviado" entry is flagged with "+", and only while
            // it is enabled; every other entry is compared by caption alone.
            out << a->text() + (a->objectName() == QLatin1String("ConsiderarEnviado") && a->isEnabled() ? "+" : "");
        }
    }
    // Closed so that the next right click starts with no menu open.
    m->close();
    return out;
}

// The send window sits inside a QMdiSubWindow frame; the cast yields null for any other parent.
QMdiSubWindow *molduraDe(QWidget *janela) { return qobject_cast<QMdiSubWindow *>(janela->parentWidget()); }

// Ctrl+Tab as a user types it: Ctrl held, Tab, Ctrl let go.
void ctrlTab(QWidget *w)
{
    // Ctrl is pressed and released as separate events, as on a real keyboard, so the MDI area sees
    // the whole gesture.
    QTest::keyPress(w, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyRelease(w, Qt::Key_Control);
}

} // namespace

// The back office stores the batch and answers late; meanwhile the user
// tries to leave the window and to close the program.
TEST(EnvioJanela, WhileASendWaitsTheProgramStaysOpenAndTheWindowInFront)
{
    // The fake stores the batch and then holds its answer to UpdateEnviaInformacoes for 10
    // seconds, once.
    FakeLoja fake(json{{"versao", "17"}, {"apos", {{"UpdateEnviaInformacoes", {{"delay", 10}, {"times", 1}}}}}});
    Instalacao base(true, fake.porta, 60000);
    ScopedDialogRecorder rec;
    std::unique_ptr<TfmPrincipal> principal;
    QPointer<TfmEnvioPedidos> janela = AbreEnvioPelaBarra(principal);
    ASSERT_TRUE(janela);
    // another window in the area, where Ctrl+Tab would go
    auto *outra = new QWidget;
    outra->setObjectName(QStringLiteral("outra"));
    QMdiSubWindow *subOutra = principal->MdiArea->addSubWindow(outra);
    subOutra->show();
    QMdiSubWindow *subEnvio = molduraDe(janela);
    principal->MdiArea->setActiveSubWindow(subEnvio);
    // Makes the main window the active top-level one, so the key presses reach the MDI area as
    // they would for a user.
    QApplication::setActiveWindow(principal.get());
    QCoreApplication::processEvents();
    // Ctrl+Tab does change windows when nothing runs
    ctrlTab(janela->BtnFechar);
    // Baseline: with no send running, Ctrl+Tab reaches the other window. The send window is then
    // made active again before the send starts.
    ASSERT_EQ(principal->MdiArea->activeSubWindow(), subOutra);
    principal->MdiArea->setActiveSubWindow(subEnvio);

    ASSERT_TRUE(janela->CDSPedidos()->locate({QStringLiteral("PED_NUME")}, {QStringLiteral("00003")}));
    janela->Controle().Marca(true);
    rec->pushAnswer(MsgResult::Yes);

    QMdiSubWindow *ativaAposCtrlTab = nullptr;
    // The defaults are the failing values, so the checks below fail if the lambda never runs.
    bool enviandoAoFechar = false, principalFechou = true;
    QStringList vistosAoFechar;
    MedidorTravamento medidor(PedidoRecebido(fake, "UpdateEnviaInformacoes"), [&] {
        ctrlTab(janela->BtnFechar);
        ativaAposCtrlTab = principal->MdiArea->activeSubWindow();
        enviandoAoFechar = janela->Controle().Enviando();
        // close() returns false when the main window refuses to close, which the test expects
        // while the send is running.
        principalFechou = principal->close();
        vistosAoFechar = textos(rec);
        // the user goes on to another window before the send ends
        principal->MdiArea->setActiveSubWindow(subOutra);
    });
    QTest::mouseClick(janela->btnSincronizar, Qt::LeftButton);
    medidor.terminou();

    ASSERT_TRUE(medidor.fechou) << "the send never reached the stalled upload";
    ASSERT_TRUE(enviandoAoFechar) << "the send had ended before the close was tried";
    EXPECT_EQ(ativaAposCtrlTab, subEnvio) << "Ctrl+Tab left the running window";
    EXPECT_FALSE(principalFechou);
    EXPECT_TRUE(principal->isVisible());
    EXPECT_FALSE(AplicacaoTerminada());
    EXPECT_TRUE(vistosAoFechar.contains(QStringLiteral(
        "O programa está em comunicação com o servidor (Envio de Pedido). Aguarde o término e tente novamente.")))
        << vistosAoFechar.join(" | ").toStdString();
    // the send ran to its end: the batch the server stored is the order's here too
    EXPECT_TRUE(textos(rec).contains(QStringLiteral("Envio de Pedidos efetuado com Sucesso!")))
        << textos(rec).join(" | ").toStdString();
    ASSERT_EQ(fake.loja().size(), 1u);
    // Batch 8 is CONFIG's 7 plus one; after success both the order and CONFIG carry 8.
    EXPECT_EQ(fake.loja()[0]["lote"], 8);
    EXPECT_EQ(base.valor("SELECT PED_NRLOTE FROM PEDIDO WHERE PED_NUME = '00003'").toInt(), 8);
    EXPECT_EQ(base.valor("SELECT NRLOTE FROM CONFIG").toInt(), 8);
    // and the window the user went to stays in front
    QCoreApplication::processEvents();
    EXPECT_EQ(principal->MdiArea->activeSubWindow(), subOutra);
    ASSERT_TRUE(janela);

    // the conversation over, the program closes
    EXPECT_TRUE(principal->close());
    principal.reset();
    UnRegisterClass(QStringLiteral("TfmEnvioPedidos"));
    ReiniciaAplicacao();
}

// The frame's close key during a send does what the window's "Fechar" does:
// the call stops and the window closes.
TEST(EnvioJanela, TheFramesCloseKeyActsLikeFecharDuringASend)
{
    // The connection test hangs once for 30 seconds before the server reads anything, so the close
    // arrives while the send waits on it.
    FakeLoja fake(json{{"versao", "17"}, {"answers", {{"TesteConexao", {{"delay", 30}, {"times", 1}}}}}});
    Instalacao base(true, fake.porta, 60000);
    ScopedDialogRecorder rec;
    std::unique_ptr<TfmPrincipal> principal;
    QPointer<TfmEnvioPedidos> janela = AbreEnvioPelaBarra(principal);
    ASSERT_TRUE(janela);
    QApplication::setActiveWindow(principal.get());
    QKeySequence tecla;
    // Reads the close shortcut from the frame's system menu by Qt's translated "&Close" caption,
    // so the test presses whatever key the platform assigns rather than a fixed one.
    for (QAction *a : molduraDe(janela)->systemMenu()->actions())
        if (a->text() == QCoreApplication::translate("QMdiSubWindow", "&Close"))
            tecla = a->shortcut();
    ASSERT_FALSE(tecla.isEmpty());
    ASSERT_TRUE(janela->CDSPedidos()->locate({QStringLiteral("PED_NUME")}, {QStringLiteral("00003")}));
    janela->Controle().Marca(true);
    rec->pushAnswer(MsgResult::Yes);

    const QPointer<TfmEnvioPedidos> alvo = janela;
    MedidorTravamento medidor(PedidoRecebido(fake, "TesteConexao"), [&, alvo] {
        // The shortcut's first key combination is sent through the window's Fechar button, so the
        // key event starts inside the framed window.
        QTest::keyClick(alvo->BtnFechar, tecla[0].key(), tecla[0].keyboardModifiers());
    });
    QTest::mouseClick(janela->btnSincronizar, Qt::LeftButton);
    medidor.terminou();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ConfereTravamento(medidor);
    EXPECT_FALSE(janela) << "the window closes once the call has stopped";
    // No dialog is recorded: neither the confirmation nor an error appears when the stalled
    // connection test is cut short.
    EXPECT_TRUE(textos(rec).isEmpty()) << textos(rec).join(" | ").toStdString();
    EXPECT_EQ(base.valor("SELECT COUNT(*) FROM PEDIDO WHERE PED_NRLOTE > 0").toInt(), 0);

    principal.reset();
    UnRegisterClass(QStringLiteral("TfmEnvioPedidos"));
}

TEST(EnvioJanela, TwoTickedOrdersSentThroughTheWindow)
{
    // The fake refuses order 00005 with the reason "sem limite", so a two-order send ends with one
    // order accepted and one rejected.
    FakeLoja fake(json{{"versao", "17"}, {"rejeitar", {{"00005", "sem limite"}}}});
    Instalacao base(true, fake.porta);
    ScopedDialogRecorder rec;
    // A third order, for customer 00002, so the list opens with three rows.
    base.sql("INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTCA, PED_IDFECHADO, PED_MD5) "
             "VALUES ('00007', '00002', '2026-01-07', 'S', 'MD5C')");
    QStringList memo;
    TfmEnvioPedidos *janela = nullptr;
    const auto anterior = TfmPedRejeitados::ExibeModal;
    // Replaces the display of the rejected-orders window so the test reads its title and text and
    // checks its placement; the original is restored at the end.
    TfmPedRejeitados::ExibeModal = [&](TfmPedRejeitados &j) {
        // left(18) keeps just "Pedidos Rejeitados", which is 18 characters, and drops whatever the
        // title adds after it.
        memo << j.windowTitle().left(18) << j.Memo->toPlainText();
        EXPECT_TRUE(j.Memo->isReadOnly());
        // centred over the send window
        const QPoint centro = janela->mapToGlobal(janela->rect().center());
        // A distance of up to 2 pixels allows for rounding when the dialog is centred.
        EXPECT_LE((j.frameGeometry().center() - centro).manhattanLength(), 2)
            << j.frameGeometry().center().x() << "," << j.frameGeometry().center().y() << " vs " << centro.x() << ","
            << centro.y();
        EXPECT_NE(j.frameGeometry().topLeft(), QPoint(0, 0));
    };

    std::unique_ptr<TfmPrincipal> principal;
    janela = AbreEnvioPelaBarra(principal);
    ASSERT_NE(janela, nullptr);
    EXPECT_TRUE(janela->windowTitle().startsWith(QStringLiteral("Envio de Pedido")));
    // CONFIG's counter is 7, so the window offers batch 8.
    EXPECT_EQ(janela->LbLote->text(), QStringLiteral("Número do Lote de Envio 8"));
    EXPECT_EQ(janela->CDSPedidos()->recordCount(), 3);

    // the list takes no rows from the user
    EXPECT_THROW(janela->CDSPedidos()->append(), EAbort);
    EXPECT_EQ(janela->CDSPedidos()->recordCount(), 3);

    janela->edtCodCli->setText(QStringLiteral("00002"));
    EXPECT_EQ(janela->edtNomeCli->text(), QStringLiteral("Loja Roxa"));
    janela->edtCodCli->clear();

    // Ticks the first two rows, the orders the send then carries.
    clicaSel(janela->DBGPadrao, 0);
    clicaSel(janela->DBGPadrao, 1);
    rec->pushAnswer(MsgResult::Yes);
    QTest::mouseClick(janela->btnSincronizar, Qt::LeftButton);

    EXPECT_TRUE(rec->texts().contains(
        QStringLiteral("Envio de Pedidos efetuado com Sucesso!\rPorém, contém Pedidos Rejeitados!")))
        << rec->texts().join(" | ").toStdString();
    EXPECT_EQ(memo, (QStringList{"Pedidos Rejeitados", "Pedido Rejeitado: 00005 - sem limite"}));
    // The accepted send used batch 8, so the next batch offered is 9.
    EXPECT_EQ(janela->LbLote->text(), QStringLiteral("Número do Lote de Envio 9"));
    // Three rows less 00003, the accepted one; the rejected 00005 stays listed.
    EXPECT_EQ(janela->CDSPedidos()->recordCount(), 2);
    EXPECT_TRUE(janela->btnSincronizar->isEnabled());
    EXPECT_EQ(base.valor("SELECT PED_NRLOTE FROM PEDIDO WHERE PED_NUME = '00003'").toInt(), 8);
    ASSERT_EQ(fake.loja().size(), 1u);
    // Only 00003 reached the fake's store; the refused order was not kept.
    EXPECT_EQ(fake.loja()[0]["pedido"], "00003");

    // the customer filter and the dates take effect on "&Consultar" only
    janela->edtCodCli->setText(QStringLiteral("00002"));
    EXPECT_EQ(janela->CDSPedidos()->recordCount(), 2);
    QTest::mouseClick(janela->BtnConsultar, Qt::LeftButton);
    EXPECT_EQ(janela->CDSPedidos()->recordCount(), 2);
    janela->EdtEmiFim->setDate(QDate(2026, 1, 6));
    QTest::mouseClick(janela->BtnConsultar, Qt::LeftButton);
    // The end date falls one day before the inserted order 00007's, which leaves one row.
    EXPECT_EQ(janela->CDSPedidos()->recordCount(), 1);
    // a right click: the window's entry, then the grid's own
    QStringList menu = cliqueDireito(janela->DBGPadrao, 0);
    // At least the window's entry, a separator and one grid entry.
    ASSERT_GE(menu.size(), 3) << menu.join('|').toStdString();
    EXPECT_EQ(menu.mid(0, 2), (QStringList{"Considerar Enviado+", "-"})) << menu.join('|').toStdString();
    // The grid's own entries: "Exibir coluna>" ends in the submenu marker, and the export entry
    // lists its five formats.
    for (const char *e : {"Ocultar coluna", "Exibir coluna>", "Exportar para>Word,Excel,Texto,XML,HTML"})
        EXPECT_TRUE(menu.contains(QString::fromUtf8(e))) << e << ": " << menu.join('|').toStdString();
    // With an end date long past, the right click below the rows finds no order, and "Considerar
    // Enviado" must appear without "+", that is, disabled.
    janela->EdtEmiFim->setDate(QDate(2000, 1, 2));
    QTest::mouseClick(janela->BtnConsultar, Qt::LeftButton);
    menu = cliqueDireito(janela->DBGPadrao, -1);
    // value(0) yields an empty string on an empty list, so a missing menu fails the check instead
    // of reading past the end.
    EXPECT_EQ(menu.value(0), QStringLiteral("Considerar Enviado")) << menu.join('|').toStdString();
    EXPECT_TRUE(menu.contains(QStringLiteral("Ocultar coluna"))) << menu.join('|').toStdString();

    principal.reset();
    UnRegisterClass(QStringLiteral("TfmEnvioPedidos"));
    // Restores the original display hook so that other tests show the rejected-orders window
    // normally.
    TfmPedRejeitados::ExibeModal = anterior;
}
