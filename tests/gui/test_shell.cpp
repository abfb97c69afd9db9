/*
 * Tests for the window registry and the base windows. A fixture registers a factory for TfmTeste
 * that counts every window it builds, and the tests open, find, close and reopen that window
 * through AbreForm, BuscaForm and FormAberto. They also cover windows built ahead as children of
 * the main window set by DefineJanelaPrincipal. Closed windows are destroyed by flushing deferred
 * deletes by hand, so each test controls when a window is really gone. Other tests check the base
 * window's caption, how a simple window is fitted into a main window with a status bar, the shared
 * wait window, how uncaught errors are shown, and the conversion of filters and button texts for
 * Qt dialogs.
 */
#include "data/UntFuncoes.h"
#include "components/QtDialogService.h"
#include "components/untMensagemSkin.h"
#include "components/untTelaSimples.h"
#include "platform/DataSet.h"
#include "platform/DialogService.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/nucleo/WindowRegistry.h"
#include "TestDb.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

// Window built by the fixture's factory; estado starts as novo, so a test that marks one instance
// can tell whether a later open gave it back or built a new one.
class JanelaTeste : public TfmTelaSimples {
public:
    explicit JanelaTeste(QWidget *dono)
        : TfmTelaSimples(dono)
    {
        setObjectName(QStringLiteral("fmTeste"));
        SetFormStyleMdi(false);
    }
    QString estado = QStringLiteral("novo");
};

// Captures qWarning texts for the life of the object.
class CapturaAvisos {
public:
    // The previous handler is kept so the destructor can restore it; the list pointer is static
    // because the handler must be a plain function, so only one capturing object should be alive
    // at a time.
    CapturaAvisos() { s_textos = &textos; s_anterior = qInstallMessageHandler(&CapturaAvisos::trata); }
    ~CapturaAvisos()
    {
        // The handler is restored before the list is detached, and from then on no message reaches
        // the destroyed list.
        qInstallMessageHandler(s_anterior);
        s_textos = nullptr;
    }
    QStringList textos;

private:
    // Type and context are ignored: every message is recorded, debug and info ones as well as
    // warnings.
    static void trata(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        if (s_textos)
            *s_textos << msg;
    }
    static inline QStringList *s_textos = nullptr;
    static inline QtMessageHandler s_anterior = nullptr;
};

// Fixture that registers TfmTeste before each test and removes it afterwards, so no window or
// registration carries over between tests.
class RegistroJanelas : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each call to the factory adds one to criadas, which lets tests show whether an open
        // reused an instance or built a new one.
        RegisterClass(QStringLiteral("TfmTeste"), [this](QWidget *dono) {
            ++criadas;
            return new JanelaTeste(dono);
        });
    }
    void TearDown() override
    {
        // Deletes the window still listed as open, if there is one; a test that leaves TfmTeste
        // open does not leak it into the next test.
        if (QWidget *w = BuscaForm(QStringLiteral("TfmTeste")))
            delete w;
        UnRegisterClass(QStringLiteral("TfmTeste"));
    }
    // Runs pending deleteLater deletions without turning the event loop, so a closed window is
    // destroyed at a point the test chooses.
    static void processaExclusoes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    int criadas = 0;
};

TEST_F(RegistroJanelas, OpeningAnOpenWindowBringsTheSameInstanceForward)
{
    QWidget *primeira = AbreForm(QStringLiteral("TfmTeste"));
    ASSERT_NE(primeira, nullptr);
    // The second open returns the first pointer, and the factory has run only once.
    EXPECT_EQ(AbreForm(QStringLiteral("TfmTeste")), primeira);
    EXPECT_EQ(criadas, 1);
    EXPECT_TRUE(primeira->isVisible());
    EXPECT_EQ(BuscaForm(QStringLiteral("TfmTeste")), primeira);
}

TEST_F(RegistroJanelas, ClosingThenReopeningMakesAFreshInstance)
{
    auto *primeira = static_cast<JanelaTeste *>(AbreForm(QStringLiteral("TfmTeste")));
    primeira->estado = QStringLiteral("usado");
    QPointer<QWidget> guarda(primeira);
    ASSERT_TRUE(primeira->close());
    // not found while its deletion is still pending
    EXPECT_EQ(BuscaForm(QStringLiteral("TfmTeste")), nullptr);
    processaExclusoes();
    EXPECT_TRUE(guarda.isNull());

    auto *segunda = static_cast<JanelaTeste *>(AbreForm(QStringLiteral("TfmTeste")));
    ASSERT_NE(segunda, nullptr);
    // estado is novo again, not usado, so this is a new instance.
    EXPECT_EQ(segunda->estado, QStringLiteral("novo"));
    EXPECT_EQ(criadas, 2);
}

TEST_F(RegistroJanelas, CodeBelowTheWindowsAsksTheRegistryWhetherAFormIsOpen)
{
    // After InstalaConsultasJanelas, FormAberto takes its answer from the registry; a name that
    // was never opened answers false.
    InstalaConsultasJanelas();
    EXPECT_FALSE(FormAberto(QStringLiteral("TfmTeste")));
    AbreForm(QStringLiteral("TfmTeste"));
    EXPECT_TRUE(FormAberto(QStringLiteral("TfmTeste")));
    EXPECT_FALSE(FormAberto(QStringLiteral("TfmOutra")));
}

// A window built ahead is no open window until it is asked for; it is
// taken while nothing was committed with writes since it was built, and
// built ahead again once it closes.
TEST_F(RegistroJanelas, AWindowBuiltAheadIsOpenedOnlyWhileCurrent)
{
    InstalaConsultasJanelas();
    QWidget principal;
    DefineJanelaPrincipal(&principal, {});
    // Clears the main window even when an ASSERT returns early, so that no later test sees this
    // stack object.
    const auto fim = qScopeGuard([] { DefineJanelaPrincipal(nullptr, {}); });
    int tomadas = 0;
    RegistraReserva(QStringLiteral("TfmTeste"), [&tomadas](QWidget *) { ++tomadas; });

    // Builds one hidden instance as a child of principal, but it is neither found nor counted as
    // open until AbreForm asks for it.
    PreparaReserva(QStringLiteral("TfmTeste"));
    ASSERT_EQ(criadas, 1);
    EXPECT_EQ(BuscaForm(QStringLiteral("TfmTeste")), nullptr);
    EXPECT_FALSE(FormAberto(QStringLiteral("TfmTeste")));
    const QList<JanelaTeste *> feitas = principal.findChildren<JanelaTeste *>();
    ASSERT_EQ(feitas.size(), 1);
    EXPECT_FALSE(feitas[0]->isVisible());

    // The reserve is handed out instead of a new window: criadas stays at 1 and the take callback
    // runs once.
    QWidget *aberta = AbreForm(QStringLiteral("TfmTeste"));
    EXPECT_EQ(aberta, feitas[0]);
    EXPECT_EQ(criadas, 1);
    EXPECT_EQ(tomadas, 1);
    EXPECT_TRUE(aberta->isVisible());
    EXPECT_TRUE(FormAberto(QStringLiteral("TfmTeste")));

    // closed: another is built ahead once the program is idle
    ASSERT_TRUE(aberta->close());
    processaExclusoes();
    // One idle turn is enough to build the next reserve, so criadas becomes 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(criadas, 2);
    EXPECT_EQ(BuscaForm(QStringLiteral("TfmTeste")), nullptr);

    // a write committed since: what it read may be stale, a fresh one opens
    ScratchInstall inst;
    installTemplate(inst, upgradedTemplate());
    auto db = inst.connect();
    // A write committed after the reserve was built makes it stale. The next open destroys it,
    // builds a fresh window (criadas 3) and does not call the take callback, so tomadas stays at
    // 1.
    execSql(*db, QStringLiteral("UPDATE CONFIG SET NRULTCONFIG = NRULTCONFIG"));
    db->Transaction()->Commit();
    QPointer<JanelaTeste> velha = principal.findChildren<JanelaTeste *>().value(0);
    ASSERT_FALSE(velha.isNull());
    aberta = AbreForm(QStringLiteral("TfmTeste"));
    EXPECT_TRUE(velha.isNull());
    EXPECT_EQ(criadas, 3);
    EXPECT_EQ(tomadas, 1);
    delete aberta;
}

// Built ahead in steps, one per event-loop turn: no open window meanwhile,
// and taken before the last step, it is finished first.
TEST_F(RegistroJanelas, AWindowBuiltAheadInStepsIsTakenFinished)
{
    InstalaConsultasJanelas();
    QWidget principal;
    DefineJanelaPrincipal(&principal, {});
    const auto fim = qScopeGuard([] { DefineJanelaPrincipal(nullptr, {}); });
    QHash<QWidget *, int> etapas;
    int tomadas = 0;
    // The take callback adds 1 only for a window that has done exactly 3 steps, and 100 otherwise,
    // so tomadas == 1 proves the window was finished. The step callback returns true on calls 1
    // and 2 and false on call 3, since ++ gives 3 and 3 < 3 fails.
    RegistraReserva(QStringLiteral("TfmTeste"), [&](QWidget *j) { tomadas += etapas.value(j) == 3 ? 1 : 100; },
                    [&etapas](QWidget *j) { return ++etapas[j] < 3; });

    PreparaReserva(QStringLiteral("TfmTeste"));
    ASSERT_EQ(criadas, 1);
    QWidget *feita = principal.findChildren<JanelaTeste *>().value(0);
    ASSERT_NE(feita, nullptr);
    EXPECT_EQ(etapas.value(feita), 0);
    EXPECT_FALSE(ReservaPronta(QStringLiteral("TfmTeste")));
    EXPECT_EQ(BuscaForm(QStringLiteral("TfmTeste")), nullptr);
    EXPECT_FALSE(FormAberto(QStringLiteral("TfmTeste")));
    QCoreApplication::processEvents();
    EXPECT_GE(etapas.value(feita), 1);
    // One turn runs at least one step but not all three, so the take below must finish the
    // remaining ones.
    EXPECT_LT(etapas.value(feita), 3); // not every step in one turn

    QWidget *aberta = AbreForm(QStringLiteral("TfmTeste"));
    EXPECT_EQ(aberta, feita);
    EXPECT_EQ(etapas.value(feita), 3);
    EXPECT_EQ(tomadas, 1); // taken once finished
    EXPECT_EQ(criadas, 1);

    // the next one, left alone, is finished over the following turns
    ASSERT_TRUE(aberta->close());
    processaExclusoes();
    // etapas is keyed by address, and a new widget may reuse a freed one, so stale counts would
    // carry over.
    etapas.clear(); // the next one may take the old one's address
    // Up to 10 turns, enough for the three steps of the next reserve.
    for (int i = 0; i < 10 && !ReservaPronta(QStringLiteral("TfmTeste")); ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(ReservaPronta(QStringLiteral("TfmTeste")));
    EXPECT_EQ(criadas, 2);
    QWidget *segunda = principal.findChildren<JanelaTeste *>().value(0);
    ASSERT_NE(segunda, nullptr);
    EXPECT_EQ(etapas.value(segunda), 3);
    // the class unregistered, its reserve goes
    UnRegisterClass(QStringLiteral("TfmTeste"));
    EXPECT_TRUE(principal.findChildren<JanelaTeste *>().isEmpty());
}

TEST_F(RegistroJanelas, AnUnregisteredNameOnlyLogsAWarning)
{
    ScopedDialogRecorder rec;
    CapturaAvisos avisos;
    const int antes = QApplication::topLevelWidgets().size();
    // An unknown name returns null, creates no top-level widget, shows no dialog and logs exactly
    // one warning naming it.
    EXPECT_EQ(AbreForm(QStringLiteral("TfmNaoExiste")), nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), antes);
    EXPECT_TRUE(rec->texts().isEmpty());
    ASSERT_EQ(avisos.textos.size(), 1);
    EXPECT_TRUE(avisos.textos[0].contains(QStringLiteral("TfmNaoExiste")));
}

TEST(NomeDaClasse, DropsEverythingUpToTheFirstCapitalT)
{
    // Everything up to and including the first capital T is dropped: XTfmA gives fmA, and
    // tfmMinusculo, with no capital T, is left unchanged.
    const std::pair<const char *, const char *> casos[] = {
        {"TfmCliente", "fmCliente"},
        {"TfmEditorSQL", "fmEditorSQL"},
        {"XTfmA", "fmA"},
        {"tfmMinusculo", "tfmMinusculo"},
    };
    for (const auto &[classe, nome] : casos)
        EXPECT_EQ(NomeDaClasse(QString::fromLatin1(classe)), QString::fromLatin1(nome)) << classe;
}

// ---------------------------------------------------------------- base windows

class JanelaComShowProprio : public TfmXRSkin {
protected:
    // An empty override replaces the base show handler, so the caption below stays without the
    // version.
    void FormShow() override {}
};

TEST(JanelaBase, CaptionGetsTheVersionOnlyThroughTheBaseShowHandler)
{
    TfmXRSkin base;
    base.setWindowTitle(QStringLiteral("X"));
    base.show();
    EXPECT_EQ(base.windowTitle(), QStringLiteral("X (" XR_VERSION_TEXT ")"));
    EXPECT_TRUE(base.windowTitle().contains(QRegularExpression(QStringLiteral(R"(^X \(\d+\.\d+\.\d+\.\d+\)$)"))));

    JanelaComShowProprio propria;
    propria.setWindowTitle(QStringLiteral("Y"));
    propria.show();
    EXPECT_EQ(propria.windowTitle(), QStringLiteral("Y"));
}

// One fitting case: the owner's name, or none; whether FormCreate runs; the size expected after
// show; and the expected FbMinimizaToolBar.
struct CasoAjuste {
    const char *donoNome; // nullptr: no owner
    bool chamaFormCreate;
    QSize esperado;
    bool minimiza;
};

TEST(JanelaSimples, FitsADocumentWindowIntoTheMainWindowOnly)
{
    // Only an owner named fmPrincipal, and only after FormCreate, shrinks the 1000x900 window to
    // 790x667 inside the 800x700 owner and its 23-high bar; every other case keeps the recorded
    // size.
    const CasoAjuste casos[] = {
        {"fmPrincipal", true, QSize(790, 667), true},
        {"fmOutra", true, QSize(1000, 900), false},
        {nullptr, true, QSize(1000, 900), false},
        // recorded size without the fitting (the update window's way)
        {"fmPrincipal", false, QSize(1000, 900), false},
    };
    for (const CasoAjuste &c : casos) {
        SCOPED_TRACE(c.donoNome ? c.donoNome : "sem dono");
        std::unique_ptr<QWidget> dono;
        if (c.donoNome) {
            dono = std::make_unique<QWidget>();
            dono->setObjectName(QString::fromLatin1(c.donoNome));
            dono->resize(800, 700);
            auto *barra = new QWidget(dono.get());
            barra->setObjectName(QStringLiteral("sBar"));
            barra->resize(800, 23);
        }
        auto *janela = new TfmTelaSimples(dono.get());
        janela->SetFormStyleMdi(false);
        janela->FWidthOri = 1000;
        janela->FHeigthOri = 900;
        if (c.chamaFormCreate)
            janela->FormCreate();
        EXPECT_EQ(janela->FbMinimizaToolBar, c.minimiza);
        janela->show();
        EXPECT_EQ(janela->size(), c.esperado);
        // With an owner the window is its child and is deleted with it; without one it must be
        // deleted here.
        if (!dono)
            delete janela;
    }
}

TEST(JanelaSimples, ClosingACutWindowShowsTheMainStatusBarAgain)
{
    QWidget dono;
    dono.setObjectName(QStringLiteral("fmPrincipal"));
    dono.resize(800, 300);
    auto *barra = new QWidget(&dono);
    // Named SBAR here but sBar in the fitting test, so the bar is found under both spellings.
    barra->setObjectName(QStringLiteral("SBAR"));
    barra->resize(800, 23);
    // The bar starts hidden, so seeing it shown after close proves that close restored it.
    barra->hide();
    QPointer<TfmTelaSimples> janela = new TfmTelaSimples(&dono);
    janela->SetFormStyleMdi(false);
    janela->FormCreate();
    ASSERT_TRUE(janela->FbMinimizaToolBar);
    janela->show();
    janela->close();
    EXPECT_FALSE(barra->isHidden());
    // Closing schedules the window's deletion; flushing deferred deletes destroys it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(janela.isNull());
}

TEST(JanelaEspera, OneWaitWindowIsReusedAndShownAtItsSize)
{
    // Every call returns the same instance, and its text survives a hide.
    TfmMensagem &primeira = TfmMensagem::Compartilhada();
    primeira.LMensagem->setText(QStringLiteral("Aguarde..."));
    primeira.show();
    EXPECT_EQ(primeira.size(), QSize(518, 72));
    primeira.hide();
    EXPECT_EQ(&TfmMensagem::Compartilhada(), &primeira);
    EXPECT_EQ(TfmMensagem::Compartilhada().LMensagem->text(), QStringLiteral("Aguarde..."));
}

// ---------------------------------------------------------------- errors and dialogs

TEST(Excecoes, UncaughtErrorsAreShownWithTheirMessageAndAbortsStaySilent)
{
    ScopedDialogRecorder rec;
    // An abort is dropped silently: no dialog is recorded.
    MostraExcecao(std::make_exception_ptr(EAbort()));
    EXPECT_TRUE(rec->entries().empty());

    // A period is added to a message that lacks one, and a message already ending in a period is
    // left unchanged.
    const std::pair<std::exception_ptr, const char *> casos[] = {
        {std::make_exception_ptr(EDatabaseError(QStringLiteral("Erro XRQuery.Open: falhou"))),
         "Erro XRQuery.Open: falhou."},
        {std::make_exception_ptr(std::runtime_error("Senha inválida!")), "Senha inválida!"},
        {std::make_exception_ptr(std::runtime_error("termina em ponto.")), "termina em ponto."},
    };
    for (const auto &[erro, texto] : casos) {
        rec->clear();
        MostraExcecao(erro);
        ASSERT_EQ(rec->entries().size(), 1u);
        EXPECT_EQ(rec->entries()[0].text, QString::fromUtf8(texto));
        EXPECT_EQ(rec->entries()[0].icon, MsgIcon::Error);
    }
}

TEST(DialogosQt, FileFiltersAndButtonTexts)
{
    // Pipe-separated name and pattern pairs become Qt's name (patterns) form joined by ;;,
    // semicolons between patterns become spaces, and a string without a pipe passes through
    // unchanged.
    EXPECT_EQ(FiltroQt(QStringLiteral("Texto|*.txt|Todos|*.*")), QStringLiteral("Texto (*.txt);;Todos (*.*)"));
    EXPECT_EQ(FiltroQt(QStringLiteral("Planilha|*.xlsx;*.xls")), QStringLiteral("Planilha (*.xlsx *.xls)"));
    EXPECT_EQ(FiltroQt(QStringLiteral("Imagens (*.png)")), QStringLiteral("Imagens (*.png)"));
    EXPECT_EQ(TextoBotao(MsgResult::Yes), QStringLiteral("Sim"));
    EXPECT_EQ(TextoBotao(MsgResult::No), QStringLiteral("Não"));
    EXPECT_EQ(TextoBotao(MsgResult::Cancel), QStringLiteral("Cancelar"));
}

} // namespace
