// The keyboard across the windows (look-up, buttons, accelerators) and the
// place of the windows in the main window's area, as a user reaches them
// from the side bar.
#include "test_pedido_fixture.h"

#include "components/XRDBGrid.h"
#include "components/XRWidget.h"
#include "components/untCpoBusca.h"
#include "sync/untCargas.h"
#include "sync/untDMComunicacao.h"
#include "sync/untDMRemoto.h"
#include "sync/untEnvioPedidos.h"
#include "windows/clientes/untCliente.h"
#include "windows/editorsql/untEditorSQL.h"
#include "windows/principal/untConfig.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <map>

namespace {

void roda(int voltas = 5)
{
    for (int i = 0; i < voltas; ++i)
        QCoreApplication::processEvents();
}

QWidget *foco() { return QApplication::focusWidget(); }

class TecladoJanelasTest : public PedidoDbTest {
protected:
    void SetUp() override
    {
        ReiniciaAplicacao();
        PedidoDbTest::SetUp();
        // no back office: the load and send windows are told so at once
        dmc = std::make_unique<TDMComunicacao>();
        dmc->TimeoutMs = 3000;
        cm = std::make_unique<TClientModule1>();
        RegistraJanelaCliente();
        RegistraJanelaConfig({});
        RegistraJanelaEditorSQL();
        RegisterClass(QStringLiteral("TfmCargas"), CriaJanelaCargas);
        RegisterClass(QStringLiteral("TfmEnvioPedidos"), [](QWidget *dono) { return new TfmEnvioPedidos(dono); });
        pedido = AbrePedidoPelaBarra(principal);
        ASSERT_NE(pedido, nullptr);
        principal->resize(1366, 768);
        QApplication::setActiveWindow(principal.get());
        roda();
        rec->clear();
    }
    void TearDown() override
    {
        FechaPedidoEPrincipal(principal);
        for (const char *c : {"TfmCliente", "TfmConfig", "TfmEditorSQL", "TfmCargas", "TfmEnvioPedidos"})
            UnRegisterClass(QString::fromLatin1(c));
        cm.reset();
        dmc.reset();
        PedidoDbTest::TearDown();
        ReiniciaAplicacao();
    }

    void barra(const char *painel)
    {
        auto *p = principal->findChild<QWidget *>(QString::fromLatin1(painel));
        ASSERT_NE(p, nullptr) << painel;
        QTest::mouseClick(p, Qt::LeftButton);
        roda();
    }
    static QMdiSubWindow *moldura(QWidget *janela)
    {
        return janela ? qobject_cast<QMdiSubWindow *>(janela->parentWidget()) : nullptr;
    }

    std::unique_ptr<TDMComunicacao> dmc;
    std::unique_ptr<TClientModule1> cm;
    std::unique_ptr<TfmPrincipal> principal;
    TfmPedido *pedido = nullptr;
};

} // namespace

TEST_F(TecladoJanelasTest, ALookUpOpenedByEnterIsConfirmedByEnterEnter)
{
    pedido->btnNovo->click();
    ASSERT_TRUE(pedido->EmEdicao());
    pedido->edtCodCliente->setFocus();
    ASSERT_TRUE(pedido->edtCodCliente->text().isEmpty());
    bool aberta = false;
    int linhaSelecionada = -1;
    QString primeiraLinha;
    QTimer::singleShot(0, pedido, [&] {
        auto *busca = qobject_cast<TfrmCpoBusca *>(QApplication::activeModalWidget());
        if (!busca)
            return;
        aberta = true;
        EXPECT_EQ(busca->windowTitle(), QStringLiteral("Pesquisa Padrão"));
        busca->AguardaBusca();
        EXPECT_EQ(foco(), busca->EdtBusca);
        // typed, then Enter Enter at once: no wait for the search timer
        QTest::keyClicks(foco(), "LOJA V");
        QTest::keyClick(foco(), Qt::Key_Return);
        roda();
        EXPECT_EQ(foco(), busca->DBGrid1);
        busca->AguardaBusca();
        linhaSelecionada = busca->DBGrid1->currentIndex().row();
        primeiraLinha
            = busca->QryBusca->isEmpty() ? QString() : busca->QryBusca->fieldByName("CLI_CODI")->asString();
        QTest::keyClick(foco(), Qt::Key_Return);
        if (QApplication::activeModalWidget() == busca)
            busca->reject(); // never leave a modal loop behind
    });
    QTest::keyClick(pedido->edtCodCliente, Qt::Key_Return);
    roda();
    EXPECT_TRUE(aberta) << "Enter in the empty customer opened no look-up";
    EXPECT_EQ(linhaSelecionada, 0);
    EXPECT_EQ(primeiraLinha, "00004");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(pedido->edtCodCliente->text(), "00004");
}

TEST_F(TecladoJanelasTest, EnterPressesTheFocusedButtonAndASharedAcceleratorTheFirstInTabOrder)
{
    ASSERT_FALSE(pedido->EmEdicao());
    pedido->btnNovo->setFocus();
    QTest::keyClick(pedido->btnNovo, Qt::Key_Return);
    EXPECT_TRUE(pedido->EmEdicao());
    pedido->BtnDesistir->setFocus();
    rec->pushAnswer(MsgResult::Yes); // "Deseja realmente cancelar o pedido?"
    QTest::keyClick(pedido->BtnDesistir, Qt::Key_Enter, Qt::KeypadModifier);
    roda();
    ASSERT_FALSE(pedido->EmEdicao());
    rec->clear();

    // "&Incluir" and "&Imprimir" both answer Alt+I: the first of them acts
    pedido->btnImprime->setEnabled(true);
    ASSERT_TRUE(pedido->btnImprime->isVisible());
    ASSERT_EQ(pedido->btnImprime->shortcut(), pedido->btnNovo->shortcut());
    pedido->btnImprime->setFocus(); // wherever the focus is
    QTest::keyClick(pedido->btnImprime, Qt::Key_I, Qt::AltModifier);
    roda();
    EXPECT_TRUE(pedido->EmEdicao());
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}

TEST_F(TecladoJanelasTest, AltFClosesTheCustomerWindowFromEveryPage)
{
    for (const char *pagina : {"Manutencao", "Contatos", "Acesso"}) {
        SCOPED_TRACE(pagina);
        barra("pnlCliente");
        auto *cliente = qobject_cast<TfmCliente *>(BuscaForm(QStringLiteral("TfmCliente")));
        ASSERT_NE(cliente, nullptr);
        const std::map<std::string, QWidget *> paginas{
            {"Manutencao", cliente->TsManutencao}, {"Contatos", cliente->TsContatos}, {"Acesso", cliente->TsAcesso}};
        cliente->PgCliente->setCurrentWidget(paginas.at(pagina));
        QApplication::setActiveWindow(principal.get());
        cliente->PgCliente->setFocus();
        roda();
        ASSERT_TRUE(cliente->isAncestorOf(foco())) << (foco() ? foco()->metaObject()->className() : "none");
        QTest::keyClick(foco(), Qt::Key_F, Qt::AltModifier);
        // an accelerator presses its button as a click seen on screen: a moment later
        for (int i = 0; i < 100 && BuscaForm(QStringLiteral("TfmCliente")); ++i)
            QTest::qWait(20);
        EXPECT_EQ(BuscaForm(QStringLiteral("TfmCliente")), nullptr);
    }
}

TEST_F(TecladoJanelasTest, SideBarWindowsOpenMaximisedAndStaySoWhileOthersComeAndGo)
{
    // the load window asks the back office at once and, with none there,
    // closes after saying so: maximised from its first showing
    auto *carga = principal->findChild<QWidget *>(QStringLiteral("pnlCarga"));
    ASSERT_NE(carga, nullptr);
    QTest::mouseClick(carga, Qt::LeftButton);
    QMdiSubWindow *subCarga = moldura(BuscaForm(QStringLiteral("TfmCargas")));
    ASSERT_NE(subCarga, nullptr);
    EXPECT_TRUE(subCarga->isMaximized());
    roda();
    if (QWidget *j = BuscaForm(QStringLiteral("TfmCargas")))
        j->close();
    roda();
    for (const char *painel : {"pnlCliente", "pnlEnvio", "pnlConfig"})
        barra(painel);
    rec->pushInput(true, QStringLiteral("QUERYBOXKEY"));
    principal->AEditorSQL->trigger();
    roda();
    const char *const classes[] = {"TfmPedido", "TfmCliente", "TfmEnvioPedidos", "TfmConfig", "TfmEditorSQL"};
    const QRect area(QPoint(0, 0), principal->MdiArea->viewport()->size());
    std::map<QString, QRect> antes;
    for (const char *c : classes) {
        SCOPED_TRACE(c);
        QMdiSubWindow *sub = moldura(BuscaForm(QString::fromLatin1(c)));
        ASSERT_NE(sub, nullptr);
        EXPECT_TRUE(sub->isMaximized());
        EXPECT_EQ(sub->geometry(), area);
        antes[QString::fromLatin1(c)] = sub->geometry();
    }

    // each one brought forward, another closed: the rest keep their place
    for (const char *fecha : {"TfmCliente", "TfmConfig"}) {
        SCOPED_TRACE(fecha);
        AbreForm(QStringLiteral("TfmEnvioPedidos"));
        BuscaForm(QString::fromLatin1(fecha))->close();
        roda();
        antes.erase(QString::fromLatin1(fecha));
        for (const auto &[classe, geometria] : antes) {
            QMdiSubWindow *sub = moldura(BuscaForm(classe));
            ASSERT_NE(sub, nullptr) << classe.toStdString();
            EXPECT_TRUE(sub->isMaximized()) << classe.toStdString();
            EXPECT_EQ(sub->geometry(), geometria) << classe.toStdString();
        }
    }
    // opened again: maximised again, in the same place
    barra("pnlCliente");
    QMdiSubWindow *cliente = moldura(BuscaForm(QStringLiteral("TfmCliente")));
    ASSERT_NE(cliente, nullptr);
    EXPECT_TRUE(cliente->isMaximized());
    EXPECT_EQ(cliente->geometry(), area);
}

TEST_F(TecladoJanelasTest, TheSendAndSettingsWindowsStartInTheirFirstField)
{
    barra("pnlEnvio");
    auto *envio = qobject_cast<TfmEnvioPedidos *>(BuscaForm(QStringLiteral("TfmEnvioPedidos")));
    ASSERT_NE(envio, nullptr);
    EXPECT_TRUE(envio->EdtEmiIni->isAncestorOf(foco()) || foco() == envio->EdtEmiIni);
    barra("pnlConfig");
    auto *config = qobject_cast<TfmConfig *>(BuscaForm(QStringLiteral("TfmConfig")));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(foco(), config->EdtCnpjCpf);
}

TEST_F(TecladoJanelasTest, AClickedTileStaysUnderTheOpenWindows)
{
    QMdiSubWindow *sub = moldura(pedido);
    ASSERT_NE(sub, nullptr);
    QWidget *viewport = principal->MdiArea->viewport();
    const auto acima = [viewport](const QWidget *a, const QWidget *b) {
        const QObjectList filhos = viewport->children();
        return filhos.indexOf(a) > filhos.indexOf(b);
    };
    for (const TWidgetPainel &w : principal->Widgets()) {
        SCOPED_TRACE(w.nome.toStdString());
        ASSERT_NE(w.widget, nullptr);
        w.widget->show();
        ASSERT_FALSE(acima(w.widget, sub));
        // a press on its title (the start of a drag), then on its border
        if (QWidget *titulo = w.widget->TituloPai()) {
            QTest::mousePress(titulo, Qt::LeftButton, {}, QPoint(5, 5));
            EXPECT_FALSE(acima(w.widget, sub));
            QTest::mouseRelease(titulo, Qt::LeftButton, {}, QPoint(5, 5));
        }
        QTest::mousePress(w.widget, Qt::LeftButton, {}, QPoint(w.widget->width() - 1, w.widget->height() / 2));
        QTest::mouseRelease(w.widget, Qt::LeftButton, {}, QPoint(w.widget->width() - 1, w.widget->height() / 2));
        EXPECT_FALSE(acima(w.widget, sub));
        // clicking the window itself never lets a tile in front either
        QTest::mouseClick(pedido, Qt::LeftButton);
        EXPECT_FALSE(acima(w.widget, sub));
    }
    // still above the other tiles: the one moved last is the highest tile
    TXRWidget *ultimo = principal->Widgets().back().widget;
    for (const TWidgetPainel &w : principal->Widgets()) {
        if (w.widget != ultimo) {
            EXPECT_TRUE(acima(ultimo, w.widget)) << w.nome.toStdString();
        }
    }
}

// From "Observação" Tab goes to the order's lines, where the code typed next
// lands in the product cell; from the lines' last cell it goes on to their
// buttons, never round the lines again.
TEST_F(TecladoJanelasTest, TabFromTheObservationGoesToTheLinesAndFromTheirEndToTheButtons)
{
    pedido->btnNovo->click();
    ASSERT_TRUE(pedido->EmEdicao());
    pedido->EdtObs->setFocus();
    roda();
    ASSERT_EQ(foco(), pedido->EdtObs);
    QTest::keyClick(pedido->EdtObs, Qt::Key_Tab);
    roda();
    TXRDBGrid *linhas = pedido->XRDBGrid2;
    ASSERT_EQ(foco(), linhas) << (foco() ? foco()->objectName().toStdString() : "none");
    QTest::keyClick(foco(), 'P');
    auto *celula = qobject_cast<QLineEdit *>(foco());
    ASSERT_NE(celula, nullptr);
    QTest::keyClicks(celula, "0005");
    EXPECT_TRUE(linhas->isAncestorOf(celula));
    EXPECT_EQ(celula->text(), "P0005");
    ASSERT_NE(linhas->ColunaSelecionada(), nullptr);
    EXPECT_EQ(linhas->ColunaSelecionada()->FieldName, "Codigo");
    QTest::keyClick(celula, Qt::Key_Escape);
    roda();

    // the blank line's cells, then out of the grid: the line goes with it
    int tabs = 0;
    while (foco() == linhas && tabs <= linhas->ColumnCount()) {
        QTest::keyClick(linhas, Qt::Key_Tab);
        roda();
        ++tabs;
    }
    EXPECT_LE(tabs, linhas->ColumnCount());
    EXPECT_EQ(foco(), pedido->btnExcluiItem);
    EXPECT_TRUE(pedido->CDSItens()->isEmpty());
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}

// Ctrl+PageDown and Ctrl+PageUp turn the window's pages, and the pages
// beside the header when the focus is on their tabs.
TEST_F(TecladoJanelasTest, CtrlPageDownAndPageUpTurnTheWindowsPages)
{
    ASSERT_FALSE(pedido->EmEdicao());
    ASSERT_EQ(pedido->PControlCliente->currentWidget(), pedido->TabManutencao);
    pedido->btnNovo->setFocus();
    roda();
    QTest::keyClick(foco(), Qt::Key_PageDown, Qt::ControlModifier);
    roda();
    EXPECT_EQ(pedido->PControlCliente->currentWidget(), pedido->TabAcesso);
    ASSERT_TRUE(pedido->isAncestorOf(foco()));
    QTest::keyClick(foco(), Qt::Key_PageUp, Qt::ControlModifier);
    roda();
    EXPECT_EQ(pedido->PControlCliente->currentWidget(), pedido->TabManutencao);

    auto *ao_lado = pedido->TabManutencao->findChild<QTabWidget *>("PageControl1");
    ASSERT_NE(ao_lado, nullptr);
    ASSERT_EQ(ao_lado->currentIndex(), 0);
    ao_lado->setFocus();
    roda();
    QTest::keyClick(foco(), Qt::Key_PageDown, Qt::ControlModifier);
    roda();
    EXPECT_EQ(ao_lado->currentIndex(), 1);
    EXPECT_EQ(pedido->PControlCliente->currentWidget(), pedido->TabManutencao);
}

// "&Incluir" stands on the order's page; Alt+I from the list starts an
// order there as well.
TEST_F(TecladoJanelasTest, AltIFromTheListStartsAnOrder)
{
    pedido->PControlCliente->setCurrentWidget(pedido->TabAcesso);
    pedido->EdtNum->setFocus();
    roda();
    ASSERT_EQ(foco(), pedido->EdtNum);
    QTest::keyClick(foco(), Qt::Key_I, Qt::AltModifier);
    roda();
    EXPECT_TRUE(pedido->EmEdicao());
    EXPECT_EQ(pedido->PControlCliente->currentWidget(), pedido->TabManutencao);
    EXPECT_EQ(foco(), pedido->EdtNumero);
    EXPECT_TRUE(rec->texts().isEmpty()) << rec->texts().join('|').toStdString();
}
