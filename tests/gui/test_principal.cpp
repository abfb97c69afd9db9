/*
 * Exercises the main MDI window and the free functions around it with GoogleTest: start-up after
 * the login hook, handing the server address to clients, status panels, timers that write the ini
 * file, the questions asked on closing, the dashboard tile SQL and layout, and removal of an old
 * installation. Many tests build an InstalacaoTeste, install a ScopedDialogRecorder that answers
 * message boxes from queued answers and records their texts, then construct TfmPrincipal with
 * hooks from loginFixo and call show. Forms come from creators registered with RegisterClass and
 * are reached through AbreForm and BuscaForm, so fixtures register creators before the window
 * exists and unregister them only after it is destroyed. Asynchronous work is awaited by spinning
 * the Qt event loop, either for a fixed time or until every tile has its SQL.
 */
#include "test_shell_fixture.h"

#include "components/XRWidget.h"
#include "components/untTelaSimples.h"
#include "platform/Formats.h"
#include "platform/fb/FbApi.h"
#include "platform/IniFile.h"
#include "platform/ServerTurn.h"
#include "windows/principal/regras/EstadoFTP.h"
#include "windows/principal/regras/GraficosPrincipal.h"
#include "windows/principal/regras/RegrasPrincipal.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/principal/untPrincipal.h"

#include <QAction>
#include <QLabel>
#include <QDir>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cmath>

namespace {

// Waits without blocking Qt: a nested event loop runs until a single-shot timer quits it, so
// timers, queued signals and repaints due within ms milliseconds are processed before returning.
void espera(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Records each address handed to it as "host|port", in call order, so a test can check both the
// value and how many times the window pushed it.
struct ServidorGravado : IServidorEndereco {
    void SetEndereco(const QString &host, int porta) override { chamadas << QStringLiteral("%1|%2").arg(host).arg(porta); }
    QStringList chamadas;
};

// Builds hooks whose Login ignores the parent widget and returns the fixed answer, letting a test
// decide whether the first show proceeds or ends the run.
TGanchosPrincipal loginFixo(bool ok)
{
    TGanchosPrincipal g;
    g.Login = [ok](QWidget *) { return ok; };
    return g;
}

// ---------------------------------------------------------------- creation and show

TEST(JanelaPrincipal, WithoutLoginTheFirstShowEndsTheRunBeforeAnythingRuns)
{
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    ServidorGravado servidor;
    TfmPrincipal fm(loginFixo(false));
    fm.DefineServidores({&servidor});
    fm.show();
    // A refused login must stop everything the show would start: the window stays hidden, the
    // application is marked finished, no server gets an address, the first tile gets no SQL and
    // status panel 2 stays empty.
    EXPECT_FALSE(fm.isVisible());
    EXPECT_TRUE(AplicacaoTerminada());
    EXPECT_TRUE(servidor.chamadas.isEmpty());
    EXPECT_TRUE(fm.Widgets()[0].sql.isEmpty());
    EXPECT_TRUE(fm.TextoPainel(2).isEmpty());
}

// The program decides before the application exists whether to prepare the
// web view; the decision must follow the tiles the window really makes.
TEST(JanelaPrincipal, WebSetUpDecidedBeforeStartMatchesTheTilesMade)
{
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    TfmPrincipal fm(loginFixo(true));
    bool algumaWeb = false;
    for (const TWidgetPainel &w : fm.Widgets()) {
        ASSERT_NE(w.widget, nullptr);
        // A single web tile is enough to require the web view to be prepared.
        algumaWeb = algumaWeb || KindWeb(w.widget->Kind());
    }
    EXPECT_EQ(PainelUsaNavegadorWeb(), algumaWeb);
}

// The tiles' texts are checked on a connection of its own while the login is
// up; after the show that connection is the module's reader, so the first
// list read without freezing finds it attached.
// The tiles start once the check of their texts begun with the login has
// answered: the window itself shows without waiting for it.
bool graficosIniciados(const TfmPrincipal &fm)
{
    // A tile counts as started once its SQL string is non-empty.
    auto iniciados = [&fm] {
        for (const TWidgetPainel &w : fm.Widgets())
            if (w.sql.isEmpty())
                return false;
        return true;
    };
    QElapsedTimer t;
    t.start();
    // Polls in 10 ms slices of event processing for at most 10 seconds; the final call is repeated
    // after the loop, so a timeout returns false rather than hanging the test.
    while (!iniciados() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return iniciados();
}

TEST(JanelaPrincipal, ShowLeavesTheCheckingConnectionAsTheReader)
{
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    TXRDatabase *db = DMRepres->XRDtRepres;
    // No reader may be attached before the window exists; handing the empty result back keeps the
    // take and return calls paired.
    EXPECT_EQ(db->TomaLeitor(), nullptr);
    db->DevolveLeitor(nullptr);
    TfmPrincipal fm(loginFixo(true));
    fm.show();
    ASSERT_TRUE(graficosIniciados(fm));
    // The reader taken after the tiles start must be the connection opened for the text check,
    // still connected; it is handed back so the module keeps it for later reads.
    std::unique_ptr<fb::Attachment> leitor = db->TomaLeitor();
    ASSERT_NE(leitor, nullptr);
    EXPECT_TRUE(leitor->connected());
    db->DevolveLeitor(std::move(leitor));
    EXPECT_TRUE(rec->texts().isEmpty());
}

struct CasoEndereco {
    const char *config;
    const char *esperado;
};

TEST(JanelaPrincipal, ShowHandsTheServerAddressFromConfigToTheClients)
{
    const CasoEndereco casos[] = {
        {"DSENDERECOSERV = 'http://srv ', DSHOSTSERV = 'outro', NRPORTASERV = 211", "http://srv |211"},
        {"DSENDERECOSERV = '   ', DSHOSTSERV = '10.0.0.5', NRPORTASERV = 8080", "10.0.0.5|8080"},
        {"DSENDERECOSERV = NULL, DSHOSTSERV = 'host3', NRPORTASERV = NULL", "host3|0"},
    };
    for (const CasoEndereco &c : casos) {
        SCOPED_TRACE(c.config);
        InstalacaoTeste instalacao(QString::fromLatin1(c.config));
        ScopedDialogRecorder rec;
        ServidorGravado cliente1;
        ServidorGravado cliente2;
        TfmPrincipal fm(loginFixo(true));
        // Every registered client must receive the same single call.
        fm.DefineServidores({&cliente1, &cliente2});
        fm.show();
        EXPECT_EQ(cliente1.chamadas, QStringList{QString::fromLatin1(c.esperado)});
        EXPECT_EQ(cliente2.chamadas, cliente1.chamadas);
        EXPECT_TRUE(rec->texts().isEmpty());
    }
}

// Built while the password is typed, the window reads the show's settings
// then; the servers it is given afterwards still get the address at the
// show, and a later show reads the settings again.
TEST(JanelaPrincipal, AWindowBuiltDuringTheLoginShowsTheSettingsReadThenAndALaterShowReadsThemAgain)
{
    InstalacaoTeste instalacao(QStringLiteral("DSENDERECOSERV = NULL, DSHOSTSERV = 'antes', NRPORTASERV = 211"));
    ScopedDialogRecorder rec;
    ServidorGravado cliente;
    auto fm = TfmPrincipal::ConstroiDuranteLogin(loginFixo(true));
    fm->DefineServidores({&cliente});
    // Giving the servers before the show must not push the address yet; the push happens only when
    // the window is shown.
    EXPECT_TRUE(cliente.chamadas.isEmpty());
    fm->show();
    EXPECT_EQ(cliente.chamadas, QStringList{QStringLiteral("antes|211")});
    // IDRELESTOQUE is not set in this installation, so the report entry stays hidden; the later
    // UPDATE sets it, but only the server address is checked after the second show.
    EXPECT_TRUE(fm->pnlRelatorio->isHidden());

    fm->hide();
    {
        auto db = instalacao.inst.connect();
        // Committing before the second show matters: the window reads settings on its own
        // connection and would not see uncommitted changes.
        execSql(*db, QStringLiteral("UPDATE CONFIG SET DSHOSTSERV = 'depois', NRPORTASERV = 212, IDRELESTOQUE = 'S'"));
        db->Transaction()->Commit();
    }
    fm->show();
    // The second show appends a new call with the new settings instead of replacing the first, so
    // the list holds one entry per show.
    EXPECT_EQ(cliente.chamadas, (QStringList{QStringLiteral("antes|211"), QStringLiteral("depois|212")}));
    EXPECT_TRUE(rec->texts().isEmpty());
}

TEST(JanelaPrincipal, ShowSetsCaptionPicturesReportEntryAndTiles)
{
    // Only 'S' shows the report entry; 'N' and NULL both keep it hidden.
    const std::pair<const char *, bool> casos[] = {{"'S'", true}, {"'N'", false}, {"NULL", false}};
    for (const auto &[valor, relatorioVisivel] : casos) {
        SCOPED_TRACE(valor);
        InstalacaoTeste instalacao(QStringLiteral("IDRELESTOQUE = ") + QString::fromLatin1(valor));
        ScopedDialogRecorder rec;
        TfmPrincipal fm(loginFixo(true));
        fm.show();
        EXPECT_TRUE(fm.isVisible());
        EXPECT_EQ(fm.windowTitle(), QStringLiteral("ORVAN ZID (" XR_VERSION_TEXT ")"));
        EXPECT_EQ(fm.TextoPainel(2), QStringLiteral("ORVAN Duzovuve"));
        // isHidden is used because isVisible would also depend on the parents being shown.
        EXPECT_EQ(!fm.pnlRelatorio->isHidden(), relatorioVisivel);
        // no CONFIG_IMAGEM row: the default picture
        EXPECT_FALSE(fm.imgFundoXR->isHidden());
        EXPECT_TRUE(fm.ImgFundo->isHidden());
        // Tiles start asynchronously, so the loop below is only meaningful once every tile has its
        // SQL.
        ASSERT_TRUE(graficosIniciados(fm));
        for (const TWidgetPainel &w : fm.Widgets()) {
            EXPECT_FALSE(w.sql.isEmpty()) << w.nome.toStdString();
            // A tile with SQL but an empty rectangle would never be drawn, so both are required
            // for each tile.
            EXPECT_FALSE(w.retangulo.isEmpty()) << w.nome.toStdString();
        }
        EXPECT_TRUE(rec->texts().isEmpty());
    }
}

TEST(JanelaPrincipal, ClockPanelsShowDateAndTime)
{
    InstalacaoTeste instalacao;
    TfmPrincipal fm(loginFixo(true));
    // Called directly instead of waiting for the bar timer, so panels 0 and 1 are filled at once.
    fm.TimerBarTimer();
    const QDateTime agora = QDateTime::currentDateTime();
    EXPECT_EQ(fm.TextoPainel(0), QStringLiteral("Data: ") + agora.date().toString(QStringLiteral("dd/MM/yyyy")));
    // The time text after the six characters of "Hora: " must parse as HH:mm:ss; a two-second
    // tolerance covers a second boundary crossed between the timer call and reading the clock.
    const QTime hora = QTime::fromString(fm.TextoPainel(1).mid(6), QStringLiteral("HH:mm:ss"));
    ASSERT_TRUE(fm.TextoPainel(1).startsWith(QStringLiteral("Hora: ")) && hora.isValid()) << fm.TextoPainel(1).toStdString();
    EXPECT_LE(std::abs(hora.secsTo(agora.time())), 2);
}

TEST(JanelaPrincipal, OneSecondAfterShowTheIniHoldsTodayAndTheUpdateCheckRuns)
{
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    int verificacoes = 0;
    TGanchosPrincipal g = loginFixo(true);
    g.VerificaAtualizacao = [&verificacoes] { ++verificacoes; };
    const QString ini = instalacao.inst.path(QStringLiteral("XR.ini"));
    {
        TfmPrincipal fm(g);
        fm.show();
        // Right after the show the date has not been written yet; it is written by a start-up
        // timer, not by show itself.
        EXPECT_TRUE(IniFile(ini).readString(QStringLiteral("Banco"), QStringLiteral("Data")).isEmpty());
        // 1.5 seconds lets the one-second start-up timer fire; the later 1.2 second wait proves it
        // is single-shot.
        espera(1500);
        EXPECT_EQ(IniFile(ini).readString(QStringLiteral("Banco"), QStringLiteral("Data")),
                  QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
        EXPECT_EQ(verificacoes, 1);
        espera(1200);
        EXPECT_EQ(verificacoes, 1) << "the start-up timer fires once";
        // Set while the window is still alive; they are written to the ini file only when the
        // module is destroyed below.
        instalacao.dm->sTpGrade = QStringLiteral("S");
        instalacao.dm->sIdOrdemPedidos = QStringLiteral("2");
    }
    // the program's shutdown order: the window, then the module
    instalacao.dm.reset();
    const IniFile arq(ini);
    EXPECT_EQ(arq.readString(QStringLiteral("Banco"), QStringLiteral("Grade")), QStringLiteral("S"));
    EXPECT_EQ(arq.readString(QStringLiteral("Banco"), QStringLiteral("CargaCliente")), QStringLiteral("N"));
    EXPECT_EQ(arq.readString(QStringLiteral("Banco"), QStringLiteral("OrdemPedido")), QStringLiteral("2"));
}

// ---------------------------------------------------------------- SQL console and closing

class EditorFalso : public TfmTelaSimples {
public:
    // Registered as the creator for "TfmEditorSQL"; its object name is what BuscaForm and the
    // window's open-form checks look for.
    explicit EditorFalso(QWidget *dono)
        : TfmTelaSimples(dono)
    {
        setObjectName(QStringLiteral("fmEditorSQL"));
    }
};

// Opened as "TfmPedido" and reports an order in edit at all times, so closing the main window must
// ask first.
class PedidoFalso : public TfmTelaSimples, public IPedidoEmEdicao {
public:
    explicit PedidoFalso(QWidget *dono)
        : TfmTelaSimples(dono)
    {
        setObjectName(QStringLiteral("fmPedido"));
    }
    // Fixed to true so every close attempt reaches the order-in-edit question.
    bool EmEdicao() const override { return true; }
};

class JanelaPrincipalAberta : public ::testing::Test {
protected:
    // Creators are registered before the window is built and shown; clearing the recorder after
    // the show leaves only the dialogs each test causes itself.
    void SetUp() override
    {
        RegisterClass(QStringLiteral("TfmEditorSQL"), [](QWidget *dono) { return new EditorFalso(dono); });
        RegisterClass(QStringLiteral("TfmPedido"), [](QWidget *dono) { return new PedidoFalso(dono); });
        fm = std::make_unique<TfmPrincipal>(loginFixo(true));
        fm->show();
        rec->clear();
    }
    void TearDown() override
    {
        // The window goes first so no form it owns outlives the creators being unregistered.
        fm.reset();
        UnRegisterClass(QStringLiteral("TfmEditorSQL"));
        UnRegisterClass(QStringLiteral("TfmPedido"));
    }
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    std::unique_ptr<TfmPrincipal> fm;
};

TEST_F(JanelaPrincipalAberta, EditorSqlAccessCodeIsComparedInUpperCaseUntrimmed)
{
    // The console action is reached by Ctrl+Alt+E as well as by triggering it.
    EXPECT_EQ(fm->AEditorSQL->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
    struct Caso {
        bool confirma;
        const char *resposta;
        bool abre;
    };
    // The typed code is upper-cased but not trimmed before comparing: any letter case matches,
    // while a leading or trailing space, an empty answer or a cancelled prompt leaves the editor
    // closed.
    const Caso casos[] = {
        {true, "queryboxkey", true},
        {true, "QueryBoxKey", true},
        {true, "QUERYBOXKEY ", false},
        {true, " QUERYBOXKEY", false},
        {true, "", false},
        {false, "QUERYBOXKEY", false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(std::string("'") + c.resposta + "'");
        rec->clear();
        rec->pushInput(c.confirma, QString::fromLatin1(c.resposta));
        fm->AEditorSQL->trigger();
        // Each trigger must show exactly one input prompt, with this title and label, whatever the
        // answer.
        ASSERT_EQ(rec->entries().size(), 1u);
        EXPECT_EQ(rec->entries()[0].kind, QStringLiteral("input"));
        EXPECT_EQ(rec->entries()[0].title, QStringLiteral("EditorSQL"));
        EXPECT_EQ(rec->entries()[0].text, QStringLiteral("Senha:"));
        QWidget *editor = BuscaForm(QStringLiteral("TfmEditorSQL"));
        EXPECT_EQ(editor != nullptr, c.abre);
        // Deleting the editor found, or nothing when none opened, makes the next case start with
        // no editor open.
        delete editor;
    }
}

TEST_F(JanelaPrincipalAberta, EditorSqlOpenMeansNoPrompt)
{
    QWidget *editor = AbreForm(QStringLiteral("TfmEditorSQL"));
    ASSERT_NE(editor, nullptr);
    // AbreForm places the form inside a QMdiSubWindow of the main window's area, with the main
    // window as its Owner.
    auto *sub = qobject_cast<QMdiSubWindow *>(editor->parentWidget());
    ASSERT_NE(sub, nullptr) << "opened windows live in the MDI area";
    EXPECT_EQ(sub->mdiArea(), fm->MdiArea);
    EXPECT_EQ(static_cast<TfmXRSkin *>(editor)->Owner(), fm.get());
    // With the editor already open, triggering the action must not ask for the code again.
    fm->AEditorSQL->trigger();
    EXPECT_TRUE(rec->entries().empty());
}

TEST_F(JanelaPrincipalAberta, ClosingWhileAnOrderIsEditedAsksFirst)
{
    AbreForm(QStringLiteral("TfmPedido"));
    // Answering No keeps the window open and visible; the question carries the window title as its
    // caption.
    rec->pushAnswer(MsgResult::No);
    EXPECT_FALSE(fm->close());
    EXPECT_TRUE(fm->isVisible());
    EXPECT_EQ(rec->texts(), QStringList{kMsgPedidoEmEdicao});
    EXPECT_EQ(rec->entries()[0].title, fm->windowTitle());
    EXPECT_FALSE(AplicacaoTerminada());

    rec->clear();
    // Answering Yes lets close succeed and marks the application finished.
    rec->pushAnswer(MsgResult::Yes);
    EXPECT_TRUE(fm->close());
    EXPECT_TRUE(AplicacaoTerminada());
}

TEST_F(JanelaPrincipalAberta, ClosingWhileTheBackOfficeIsTalkedToIsRefusedWithTheBusyMessage)
{
    AbreForm(QStringLiteral("TfmPedido")); // in edit: not even asked about while the turn is held
    {
        // Holding the server turn makes close refuse at once; the message names the turn without
        // its trailing parenthesised part.
        auto vez = serverturn::tryTake(QStringLiteral("Envio de Pedido (1.0.0.1)"));
        ASSERT_TRUE(vez);
        EXPECT_FALSE(fm->close());
        EXPECT_TRUE(fm->isVisible());
        EXPECT_FALSE(AplicacaoTerminada());
        EXPECT_EQ(rec->texts(), QStringList{QStringLiteral("O programa está em comunicação com o servidor (Envio de "
                                                           "Pedido). Aguarde o término e tente novamente.")});
    }
    // the conversation over, the close goes through its usual questions
    rec->clear();
    rec->pushAnswer(MsgResult::Yes);
    EXPECT_TRUE(fm->close());
    EXPECT_EQ(rec->texts(), QStringList{kMsgPedidoEmEdicao});
    EXPECT_TRUE(AplicacaoTerminada());
}

// ---------------------------------------------------------------- windows in the area

namespace {

// A window of the side bar, opened maximised as the real ones are.
class JanelaMaximizada : public TfmTelaSimples {
public:
    // Marked to open maximised, so AbreForm shows its frame maximised on first opening.
    JanelaMaximizada(QWidget *dono, const char *nome)
        : TfmTelaSimples(dono)
    {
        setObjectName(QLatin1String(nome));
        SetAbreMaximizada(true);
    }
};

QMdiSubWindow *moldura(const QString &classe)
{
    // Null when no form of that class is open or when its parent is not an MDI frame, since
    // qobject_cast gives null then.
    QWidget *j = BuscaForm(classe);
    return j ? qobject_cast<QMdiSubWindow *>(j->parentWidget()) : nullptr;
}

// What the frame's own menu does, as the title bar's buttons do it.
void acaoDaMoldura(QMdiSubWindow *sub, const char *texto)
{
    // Actions are matched by their translated text, mnemonic ampersand included, so the same
    // strings work under any installed translation.
    for (QAction *a : sub->systemMenu()->actions())
        if (a->text() == QCoreApplication::translate("QMdiSubWindow", texto)) {
            // ASSERT inside a void helper returns only from this helper; the calling test goes on,
            // with the failure recorded.
            ASSERT_TRUE(a->isEnabled()) << texto;
            a->trigger();
            // Two passes of event processing so events posted while handling the first pass, such
            // as relayouts after a state change, are also handled.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            return;
        }
    FAIL() << "no " << texto << " in the frame's menu";
}

int direitaDosGraficos(const TfmPrincipal &fm)
{
    // Starts at 0, so with no tiles the result is 0; otherwise it is the largest right edge among
    // all tiles.
    int direita = 0;
    for (const TWidgetPainel &t : fm.Widgets())
        direita = std::max(direita, t.widget->geometry().right());
    return direita;
}

} // namespace

class JanelasNaArea : public JanelaPrincipalAberta {
protected:
    void SetUp() override
    {
        // Both creators are registered before the base SetUp builds the window, so the window can
        // open them from the start.
        RegisterClass(QStringLiteral("TfmCliente"), [](QWidget *d) { return new JanelaMaximizada(d, "fmCliente"); });
        RegisterClass(QStringLiteral("TfmConfig"), [](QWidget *d) { return new JanelaMaximizada(d, "fmConfig"); });
        JanelaPrincipalAberta::SetUp();
        // shorter than the tiles laid out for the screen: they reach the area's bottom
        fm->resize(1000, 480);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        JanelaPrincipalAberta::TearDown();
        UnRegisterClass(QStringLiteral("TfmCliente"));
        UnRegisterClass(QStringLiteral("TfmConfig"));
    }
};

TEST_F(JanelasNaArea, AWindowOpensMaximisedAndThenKeepsTheSizeTheUserChose)
{
    AbreForm(QStringLiteral("TfmCliente"));
    QMdiSubWindow *cliente = moldura(QStringLiteral("TfmCliente"));
    ASSERT_NE(cliente, nullptr);
    // On first opening the frame follows SetAbreMaximizada.
    EXPECT_TRUE(cliente->isMaximized());

    acaoDaMoldura(cliente, "&Restore");
    EXPECT_FALSE(cliente->isMaximized());
    const QRect restaurada = cliente->geometry();
    // After Restore the frame must not simply fill the viewport; its geometry is kept to compare
    // after reopening.
    EXPECT_NE(restaurada, QRect(QPoint(), fm->MdiArea->viewport()->size()));
    // another window coming and going, then this one brought forward from the side bar
    AbreForm(QStringLiteral("TfmConfig"));
    BuscaForm(QStringLiteral("TfmConfig"))->close();
    // Bringing the form forward again through AbreForm must keep the restored geometry, not
    // maximise it a second time.
    AbreForm(QStringLiteral("TfmCliente"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(cliente->isMaximized());
    EXPECT_EQ(cliente->geometry(), restaurada);

    // maximised by the user, minimised, then restored: restored, not maximised
    acaoDaMoldura(cliente, "Ma&ximize");
    ASSERT_TRUE(cliente->isMaximized());
    acaoDaMoldura(cliente, "Mi&nimize");
    ASSERT_TRUE(cliente->isMinimized());
    // Restore from minimised goes to the normal state even though the frame was maximised before
    // minimising.
    acaoDaMoldura(cliente, "&Restore");
    EXPECT_FALSE(cliente->isMinimized());
    EXPECT_FALSE(cliente->isMaximized());
    // maximised, minimised, then brought forward from the side bar: as it was
    acaoDaMoldura(cliente, "Ma&ximize");
    acaoDaMoldura(cliente, "Mi&nimize");
    // Reopening from the side bar, unlike the frame's Restore, brings back the maximised state
    // held before minimising.
    AbreForm(QStringLiteral("TfmCliente"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(cliente->isMaximized());
}

TEST_F(JanelasNaArea, AMinimisedWindowsBarLiesAboveTheTiles)
{
    AbreForm(QStringLiteral("TfmCliente"));
    acaoDaMoldura(moldura(QStringLiteral("TfmCliente")), "Mi&nimize");
    AbreForm(QStringLiteral("TfmConfig"));
    acaoDaMoldura(moldura(QStringLiteral("TfmConfig")), "Mi&nimize");
    QWidget *area = fm->MdiArea->viewport();
    for (const char *classe : {"TfmCliente", "TfmConfig"}) {
        SCOPED_TRACE(classe);
        QMdiSubWindow *sub = moldura(QString::fromLatin1(classe));
        ASSERT_TRUE(sub && sub->isMinimized());
        // The probe is 8 pixels in from the bar's left edge at half its height, inside the bar.
        const QPoint ponto = sub->geometry().topLeft() + QPoint(8, sub->height() / 2);
        bool coberto = false;
        // Only visible tiles count; the check is meaningless unless some tile lies under the bar.
        for (const TWidgetPainel &t : fm->Widgets())
            coberto = coberto || (t.widget->isVisible() && t.widget->geometry().contains(ponto));
        ASSERT_TRUE(coberto) << "the bar lies where no tile is: nothing to check";
        // childAt returns the topmost widget at the point, so finding the frame or one of its
        // children proves the bar is stacked above the tiles.
        QWidget *visto = area->childAt(ponto);
        EXPECT_TRUE(visto == sub || sub->isAncestorOf(visto))
            << (visto ? visto->metaObject()->className() : "nothing") << " at the bar";
    }
}

TEST_F(JanelaPrincipalAberta, TheMenuButtonGivesTheSideBarsRoomToTheTiles)
{
    auto *menu = fm->findChild<QToolButton *>(QStringLiteral("Menu"));
    ASSERT_NE(menu, nullptr);
    QCoreApplication::processEvents();
    const int lateral = fm->pnlLateral->width();
    const int antes = direitaDosGraficos(*fm);
    // Geometry of a card and of a moved tile is kept to compare after each click of the menu
    // button.
    const QRect cartao = fm->Widget(TGrafico::VlrTotPed)->geometry();
    // a tile the user moved stays where it was put
    TXRWidget *movido = fm->Widget(TGrafico::Cidade);
    // A tile moved by 7 and 9 pixels counts as placed by the user and must not be laid out again.
    movido->move(movido->pos() + QPoint(7, 9));
    const QRect posto = movido->geometry();

    menu->click();
    EXPECT_TRUE(fm->pnlLateral->isHidden());
    // Hiding the side bar shifts the tiles' right edge by about its width; 3 pixels of slack allow
    // for rounding in the layout.
    EXPECT_GE(direitaDosGraficos(*fm) - antes, lateral - 3) << "the strip the side bar left stays empty";
    EXPECT_GT(fm->Widget(TGrafico::VlrTotPed)->width(), cartao.width());
    EXPECT_EQ(movido->geometry(), posto);

    menu->click();
    EXPECT_FALSE(fm->pnlLateral->isHidden());
    // A second click must give back exactly the earlier layout, not an approximation.
    EXPECT_EQ(direitaDosGraficos(*fm), antes);
    EXPECT_EQ(fm->Widget(TGrafico::VlrTotPed)->geometry(), cartao);
    EXPECT_EQ(movido->geometry(), posto);
}

TEST_F(JanelaPrincipalAberta, ReportsEntryOffersTheSyncOnlyWhileTheMenuIsEmpty)
{
    int sincronizacoes = 0;
    TGanchosPrincipal g = loginFixo(true);
    g.SincronizaRelatorios = [&sincronizacoes] { ++sincronizacoes; };
    // Replaces the fixture's window with one whose SincronizaRelatorios hook counts calls; it is
    // shown and the recorder cleared the same way as in SetUp.
    fm = std::make_unique<TfmPrincipal>(g);
    fm->show();
    rec->clear();

    // With no answer queued the recorder gives No, so no sync runs; the popup is hidden after each
    // click so the next click starts clean.
    fm->pnlRelatorioClick(); // default answer: No
    fm->PMenuRelatorio->hide();
    EXPECT_EQ(sincronizacoes, 0);
    rec->pushAnswer(MsgResult::Yes);
    fm->pnlRelatorioClick();
    fm->PMenuRelatorio->hide();
    EXPECT_EQ(sincronizacoes, 1);
    const QString pergunta = QStringLiteral("Deseja sincronizar os relatórios com o ERP XR?");
    EXPECT_EQ(rec->texts(), (QStringList{pergunta, pergunta}));

    rec->clear();
    // Once the menu holds any action, clicking just shows it: no question and no sync.
    fm->PMenuRelatorio->addAction(QStringLiteral("Vendas"));
    fm->pnlRelatorioClick();
    fm->PMenuRelatorio->hide();
    EXPECT_TRUE(rec->texts().isEmpty());
    EXPECT_EQ(sincronizacoes, 1);
}

// A recorder that starts the download while the FTP question is on screen.
class RecorderQueIniciaDownload : public DialogRecorder {
public:
    // Keeps a reference to the FTP state, which must outlive the recorder.
    explicit RecorderQueIniciaDownload(TEstadoFTP &ftp)
        : m_ftp(ftp)
    {
    }
    MsgResult messageBox(const QString &text, const QString &title, MsgButtons buttons, MsgIcon icon,
                         int defaultButton) override
    {
        // Progress is switched on before the answer is returned, as if a download began while the
        // question was on screen.
        if (text == kMsgConexaoFTP)
            m_ftp.SetProgressoLigado(true);
        return DialogRecorder::messageBox(text, title, buttons, icon, defaultButton);
    }

private:
    TEstadoFTP &m_ftp;
};

// One row of the closing table: inputs given to ConfereFechamento and TEstadoFTP, queued answers,
// the texts expected in order, whether closing is allowed and whether the FTP end callback runs.
struct CasoFechamento {
    const char *nome;
    bool pedidoEmEdicao;
    bool ftpConectado;
    int tempoConexao;
    bool progresso;
    std::vector<MsgResult> respostas;
    QStringList textos;
    bool fecha;
    bool encerraFtp;
};

TEST(FechamentoPrincipal, QuestionsInOrder)
{
    // 90000 ms is the connection time treated as idle; 5000 ms counts as a download running.
    // Progress switched on with FTP disconnected does not block closing. Only a Yes to the idle
    // FTP question ends the connection, and an empty answer queue acts as No.
    const CasoFechamento casos[] = {
        {"nada pendente", false, false, 90000, false, {}, {}, true, false},
        {"ftp desconectado", false, false, 90000, true, {}, {}, true, false},
        {"pedido: nao", true, false, 90000, false, {MsgResult::No}, {kMsgPedidoEmEdicao}, false, false},
        {"pedido: sim", true, false, 90000, false, {MsgResult::Yes}, {kMsgPedidoEmEdicao}, true, false},
        {"pedido sim, depois download",
         true,
         true,
         90000,
         true,
         {MsgResult::Yes},
         {kMsgPedidoEmEdicao, kMsgDownloadEmAndamento},
         false,
         false},
        {"tempo de conexao mudado conta como download", false, true, 5000, false, {}, {kMsgDownloadEmAndamento},
         false, false},
        {"ftp ocioso: sim", false, true, 90000, false, {MsgResult::Yes}, {kMsgConexaoFTP}, true, true},
        {"ftp ocioso: nao", false, true, 90000, false, {MsgResult::No}, {kMsgConexaoFTP}, false, false},
        {"ftp ocioso: padrao e nao", false, true, 90000, false, {}, {kMsgConexaoFTP}, false, false},
    };
    for (const CasoFechamento &c : casos) {
        SCOPED_TRACE(c.nome);
        ScopedDialogRecorder rec;
        for (MsgResult r : c.respostas)
            rec->pushAnswer(r);
        int encerrou = 0;
        // The callback counts how many times ConfereFechamento ends the FTP connection.
        TEstadoFTP ftp([&encerrou] { ++encerrou; });
        ftp.SetConectado(c.ftpConectado);
        ftp.SetTempoConexaoMs(c.tempoConexao);
        ftp.SetProgressoLigado(c.progresso);
        // The order flag is passed directly, so no window is needed; the title is only used as the
        // message caption.
        EXPECT_EQ(ConfereFechamento(c.pedidoEmEdicao, &ftp, QStringLiteral("ORVAN ZID")), c.fecha);
        EXPECT_EQ(rec->texts(), c.textos);
        EXPECT_EQ(encerrou, c.encerraFtp ? 1 : 0);
    }
}

TEST(FechamentoPrincipal, DownloadStartedDuringTheFtpQuestionRefusesTheClose)
{
    int encerrou = 0;
    TEstadoFTP ftp([&encerrou] { ++encerrou; });
    ftp.SetConectado(true);
    auto recorder = std::make_unique<RecorderQueIniciaDownload>(ftp);
    // A raw pointer is kept because ownership of the recorder passes to the dialog service.
    RecorderQueIniciaDownload *rec = recorder.get();
    rec->pushAnswer(MsgResult::Yes);
    // setDialogService returns the service it replaces, restored below.
    auto anterior = setDialogService(std::move(recorder));
    const bool fecha = ConfereFechamento(false, &ftp, QStringLiteral("X"));
    // Texts are copied before restoring, since the recorder handed back by that call is destroyed
    // at once and the raw pointer then dangles.
    const QStringList textos = rec->texts();
    setDialogService(std::move(anterior));
    // Even after Yes, a download found running after the FTP question refuses the close, and the
    // connection is not ended.
    EXPECT_FALSE(fecha);
    EXPECT_EQ(textos, (QStringList{kMsgConexaoFTP, kMsgDownloadEmAndamento}));
    EXPECT_EQ(encerrou, 0);
}

// ---------------------------------------------------------------- dashboard

class GraficosNaBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Rows are committed so the window's own connections see them when they run the tile SQL.
        auto db = instalacao.inst.connect();
        const char *comandos[] = {
            "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_NOMCID) VALUES ('00001', 'CLIENTE UM', 'CIDADE A')",
            "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_NOMCID) VALUES ('00002', 'CLIENTE DOIS', 'CIDADE B')",
            "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P1', 'CAMISA')",
            "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P2', 'CALCA')",
            // two lines of 6 x 46.80 with 5% off: 533.52
            "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEN, PED_PDESC) VALUES ('00001', '00001', CURRENT_DATE - 10, 5)",
            "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC) VALUES ('00001', 1, 'P1', 6, 46.80)",
            "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC) VALUES ('00001', 2, 'P2', 6, 46.80)",
            "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEN, PED_PDESC) VALUES ('00003', '00002', CURRENT_DATE - 1, 0)",
            "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC) VALUES ('00003', 1, 'P1', 1, 10)",
            // delivered 366 days ago: outside every tile
            "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEN, PED_PDESC) VALUES ('00002', '00002', CURRENT_DATE - 366, 0)",
            "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC) VALUES ('00002', 1, 'P2', 100, 99)",
            // exactly 365 days ago is outside too
            "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEN, PED_PDESC) VALUES ('00004', '00001', CURRENT_DATE - 365, 0)",
            "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC) VALUES ('00004', 1, 'P2', 1, 1000)",
        };
        for (const char *sql : comandos)
            execSql(*db, QString::fromLatin1(sql));
        db->Transaction()->Commit();
    }

    // Rows of a tile's SQL as "label=value", value with two decimals.
    QStringList linhas(TfmPrincipal &fm, TGrafico g, const char *rotulo, const char *valor)
    {
        // A fresh connection runs the tile's SQL exactly as the window built it; the label is
        // trimmed, and with a null label only the formatted value is returned.
        auto db = instalacao.inst.connect();
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().SetText(fm.Widgets()[std::size_t(g)].sql);
        q.Open();
        QStringList r;
        for (q.first(); !q.eof(); q.next()) {
            const QString v = QString::number(q.fieldByName(QString::fromLatin1(valor))->asFloat(), 'f', 2);
            r << (rotulo ? q.fieldByName(QString::fromLatin1(rotulo))->asString().trimmed() + '=' + v : v);
        }
        return r;
    }

    InstalacaoTeste instalacao;
};

TEST_F(GraficosNaBase, TileSqlGivesTheDiscountedTotalsOfTheLast365Days)
{
    TfmPrincipal fm(loginFixo(true));
    // Builds the tile SQL directly, without show or waiting for the tiles to start.
    fm.MontaGraficos();

    // 533.52 from the first order plus 10.00 from the order one day old gives 543.52; both old
    // orders fall outside the window.
    EXPECT_EQ(linhas(fm, TGrafico::VlrTotPed, nullptr, "VALOR"), QStringList{"543.52"});
    // Average per buying client: 543.52 / 2 = 271.76.
    EXPECT_EQ(linhas(fm, TGrafico::MedCliComp, nullptr, "VALOR"), QStringList{"271.76"});
    EXPECT_EQ(linhas(fm, TGrafico::Cliente, "CLIENTE", "VALOR"), (QStringList{"CLIENTE DOIS=10.00", "CLIENTE UM=533.52"}));
    EXPECT_EQ(linhas(fm, TGrafico::Cidade, "CIDADE", "VALOR"), (QStringList{"CIDADE A=533.52", "CIDADE B=10.00"}));
    QStringList produtos = linhas(fm, TGrafico::Produto, "PRODUTO", "VALOR");
    // Sorted here so the check does not depend on the order the product tile returns.
    produtos.sort();
    // CAMISA: 6 x 46.80 = 280.80, less 5% = 266.76, plus 10.00 = 276.76; CALCA keeps only its
    // discounted 266.76.
    EXPECT_EQ(produtos, (QStringList{"CALCA=266.76", "CAMISA=276.76"}));

    {
        auto db = instalacao.inst.connect();
        TXRQuery q;
        q.SetDatabase(db.get());
        q.SQL().SetText(fm.Widgets()[std::size_t(TGrafico::QtdeCliComp)].sql);
        q.Open();
        // Two distinct clients bought within the window.
        EXPECT_EQ(q.field(0)->asInteger(), 2);
    }

    const QStringList meses = linhas(fm, TGrafico::Mes, "MES", "VALOR");
    ASSERT_EQ(meses.size(), 12);
    const QDate hoje = QDate::currentDate();
    EXPECT_TRUE(meses.last().startsWith(AbreviaMes(hoje.month()) + ' ' + QString::number(hoje.year()) + '='))
        << meses.last().toStdString();
    double soma = 0;
    for (const QString &m : meses)
        soma += m.section('=', 1).toDouble();
    // The monthly values must add up to the same 543.52, so each in-window order lands in exactly
    // one month.
    EXPECT_NEAR(soma, 543.52, 0.001);
}

TEST(GraficosMes, TwelveMonthsEndingInTheCurrentOne)
{
    struct Caso {
        QDate hoje;
        const char *primeiro;
        const char *ultimo;
    };
    // The 12 months always end in the current one; the first month is not taken from the date 365
    // days back, as the December case shows by starting in January.
    const Caso casos[] = {
        {QDate(2025, 3, 10), "ABR. 2024", "MARC. 2025"},
        // 365 days back lies in December
        {QDate(2025, 12, 20), "JAN. 2025", "DEZ. 2025"},
        {QDate(2026, 1, 31), "FEV. 2025", "JAN. 2026"},
        // 365 days back is 1 March 2023: still ends in February
        {QDate(2024, 2, 29), "MARC. 2023", "FEV. 2024"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.hoje.toString(Qt::ISODate).toStdString());
        // LinhasGraficoMes returns the SQL as separate lines; label lines end with "' AS MES," and
        // the label sits between the first pair of quotes.
        const QStringList sql = LinhasGraficoMes(c.hoje);
        QStringList rotulos;
        for (const QString &l : sql) {
            if (l.endsWith(QStringLiteral("' AS MES,")))
                rotulos << l.section('\'', 1, 1);
        }
        ASSERT_EQ(rotulos.size(), 12);
        EXPECT_EQ(rotulos.first(), QString::fromLatin1(c.primeiro));
        EXPECT_EQ(rotulos.last(), QString::fromLatin1(c.ultimo));
        // The query ends ordered by its first column.
        EXPECT_EQ(sql.last(), QStringLiteral("ORDER BY 1"));
    }
}

TEST(GraficosMes, EmptyOrderTableStillGivesTwelveZeroMonths)
{
    InstalacaoTeste instalacao;
    TfmPrincipal fm(loginFixo(true));
    fm.MontaGraficos();
    auto db = instalacao.inst.connect();
    TXRQuery q;
    q.SetDatabase(db.get());
    q.SQL().SetText(fm.Widgets()[std::size_t(TGrafico::Mes)].sql);
    q.Open();
    int n = 0;
    for (q.first(); !q.eof(); q.next(), ++n) {
        // With no orders, each of the 12 months still has a row, its value is 0 and its label
        // carries no " 0" part.
        EXPECT_FALSE(q.fieldByName(QStringLiteral("MES"))->asString().contains(QLatin1String(" 0")));
        EXPECT_EQ(q.fieldByName(QStringLiteral("VALOR"))->asFloat(), 0.0);
    }
    EXPECT_EQ(n, 12);
}

TEST(GraficosPosicao, ChartsInTwoRowsAndCardsInAThirdColumn)
{
    // 768 - 40 taskbar - 23 status bar - 64 = 641
    const auto r = PosicoesGraficos(QSize(1366, 768), 40, 23);
    // The first two rows split the 641 pixels into two rows of 320, with charts 510 wide.
    EXPECT_EQ(r[int(TGrafico::Cliente)], QRect(0, 0, 510, 320));
    EXPECT_EQ(r[int(TGrafico::Mes)], QRect(510, 320, 510, 320));
    // Cards take the third column at x 1020, two chart widths in; 641 / 3 rounds down to 213, so
    // the third card starts at 2 x 213 = 426.
    EXPECT_EQ(r[int(TGrafico::MedCliComp)], QRect(1020, 426, 291, 213));
}

// ---------------------------------------------------------------- old installation

TEST(InstalacaoAntiga, WhatTheMovedProgramLooksFor)
{
    struct Caso {
        const char *pasta;
        const char *exe;
        const char *executavel; // nullptr: nothing
        const char *resto;
    };
    // The executable name must match exactly, letter case included; a different name or case gives
    // no result.
    const Caso casos[] = {
        {"/home/u/ORVAN ZID", "ORVAN ZID", "/home/u/ORVAN ZID/ZIDirada", "/h/ZIDirada"},
        {"/home/u/ORVAN zid2", "ORVAN ZID", "/home/u/ORVAN zid2/ZIDirada", "/h/ZIDirada2"},
        {"/opt/app", "ORVAN ZID", "/opt/app/ZIDirada", "/h/ZIDiradapt/app"},
        {"/home/u/ORVAN ZID", "orvan zid", nullptr, nullptr},
        {"/home/u/ORVAN ZID", "ZIDiradaOffline", nullptr, nullptr},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.pasta + std::string(" ") + c.exe);
        // Arguments are the running folder, the executable name and the home folder; the result
        // gives the old executable path and the leftover folder.
        const auto r = RestosInstalacaoAntiga(QString::fromUtf8(c.pasta), QString::fromUtf8(c.exe), QStringLiteral("/h"));
        ASSERT_EQ(r.has_value(), c.executavel != nullptr);
        if (!r)
            continue;
        EXPECT_EQ(r->executavel, QString::fromUtf8(c.executavel));
        EXPECT_EQ(r->pasta, QString::fromUtf8(c.resto));
    }
}

TEST(InstalacaoAntiga, DeletesOnlyInsideHomeAndNeverTheRunningFolder)
{
    QTemporaryDir raiz;
    const QString casa = raiz.path() + QStringLiteral("/casa");
    const QString programa = casa + QStringLiteral("/ORVAN ZID7");
    // Builds a home holding the program folder and a leftover folder with a nested file, plus an
    // old executable file and a folder outside home; temporary QFile objects create empty files
    // and close them as they are destroyed.
    QDir().mkpath(programa);
    QDir().mkpath(casa + QStringLiteral("/ZIDirada7/sub"));
    QFile(casa + QStringLiteral("/ZIDirada7/sub/a.txt")).open(QIODevice::WriteOnly);
    QFile(programa + QStringLiteral("/ZIDirada")).open(QIODevice::WriteOnly);
    QDir().mkpath(raiz.path() + QStringLiteral("/fora"));

    const auto restos = RestosInstalacaoAntiga(programa, QStringLiteral("ORVAN ZID"), casa);
    ASSERT_TRUE(restos.has_value());
    // Deletes the leftover folder and the old executable but keeps the running program's folder.
    ApagaRestosInstalacaoAntiga(*restos, programa, casa);
    EXPECT_FALSE(QFileInfo::exists(casa + QStringLiteral("/ZIDirada7")));
    EXPECT_FALSE(QFileInfo::exists(programa + QStringLiteral("/ZIDirada")));
    EXPECT_TRUE(QFileInfo::exists(programa));

    // a folder name that climbs out of home is left alone
    ApagaRestosInstalacaoAntiga({QString(), casa + QStringLiteral("/ZIDirada/../../fora")}, programa, casa);
    EXPECT_TRUE(QFileInfo::exists(raiz.path() + QStringLiteral("/fora")));
    // and so is one holding the running program
    ApagaRestosInstalacaoAntiga({QString(), casa}, programa, casa);
    EXPECT_TRUE(QFileInfo::exists(programa));
}

} // namespace
