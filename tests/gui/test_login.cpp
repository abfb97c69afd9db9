#include "test_shell_fixture.h"

#include "data/untDMRepres.h"
#include "platform/DialogService.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/principal/untLogin.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class JanelaLogin : public ::testing::Test {
protected:
    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
};

struct Tentativa {
    const char *usuario;
    const char *senha;
};

struct CasoLogin {
    const char *nome;
    std::vector<Tentativa> tentativas;
    const char *alerta;
    QStringList caixas; // texts of the "Login" boxes, in order
    const char *foco;   // objectName of the focused edit after the last press
    bool fechada;
    bool loginOk;
};

TEST_F(JanelaLogin, SequenceOfPresses)
{
    const QString senhaErrada = QStringLiteral("Senha inválida!");
    const CasoLogin casos[] = {
        {"usuario em branco", {{"  ", "SEGREDO"}}, "Favor informar o nome do Usuário", {}, "edtUsuario", false, false},
        {"senha em branco", {{"ANA", " "}}, "Favor informar a Senha", {}, "edtSenha", false, false},
        {"senha errada", {{"ANA", "OUTRA"}}, "", {senhaErrada}, "edtUsuario", false, false},
        {"usuario desconhecido", {{"BIA", "SEGREDO"}}, "", {QStringLiteral("Usuário inválido!")}, "edtUsuario",
         false, false},
        {"sucesso em qualquer caixa", {{"AnA", "sEgReDo"}}, "", {}, nullptr, true, true},
        {"sexta tentativa fecha mesmo correta",
         {{"", "X"}, {"ANA", ""}, {"ANA", "A"}, {"ANA", "B"}, {"ANA", "C"}, {"ANA", "SEGREDO"}},
         "Número de tentativas excedidas",
         {senhaErrada, senhaErrada, senhaErrada},
         nullptr,
         true,
         false},
    };
    for (const CasoLogin &c : casos) {
        SCOPED_TRACE(c.nome);
        rec->clear();
        TfmLogin login;
        login.show();
        for (const Tentativa &t : c.tentativas) {
            login.edtUsuario->setText(QString::fromUtf8(t.usuario));
            login.edtSenha->setText(QString::fromUtf8(t.senha));
            login.btnEntrar->click();
        }
        EXPECT_EQ(login.lblAlerta->text(), QString::fromUtf8(c.alerta));
        EXPECT_EQ(rec->texts(), c.caixas);
        for (const DialogEntry &e : rec->entries()) {
            EXPECT_EQ(e.title, QStringLiteral("Login"));
            EXPECT_EQ(e.icon, MsgIcon::Information);
        }
        EXPECT_EQ(login.isVisible(), !c.fechada);
        EXPECT_EQ(login.FLoginOk, c.loginOk);
        if (c.foco) {
            ASSERT_NE(login.focusWidget(), nullptr);
            EXPECT_EQ(login.focusWidget()->objectName(), QString::fromLatin1(c.foco));
        }
    }
}

TEST_F(JanelaLogin, ProposesTheStoredUserAndUpperCasesWhatIsTyped)
{
    TfmLogin login;
    EXPECT_EQ(login.edtUsuario->text(), QStringLiteral("ANA"));
    login.edtUsuario->clear();
    digita(login.edtUsuario, QStringLiteral("bia"));
    digita(login.edtSenha, QStringLiteral("xy"));
    EXPECT_EQ(login.edtUsuario->text(), QStringLiteral("BIA"));
    EXPECT_EQ(login.edtSenha->text(), QStringLiteral("XY"));
    EXPECT_EQ(login.edtSenha->echoMode(), QLineEdit::Password);
}

// On a later start the stored name is proposed: keys typed at once go into
// the password, never onto the end of the name.
TEST(JanelaLoginFoco, KeysTypedAtOnceGoToTheFirstEmptyEdit)
{
    struct Caso {
        const char *config;
        const char *foco;
        const char *usuario, *senha;
    } casos[] = {
        {"", "edtSenha", "ANA", "XY"},
        {"NMUSUARIO = NULL", "edtUsuario", "XY", ""},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.foco);
        InstalacaoTeste instalacao(QString::fromLatin1(c.config));
        ScopedDialogRecorder rec;
        TfmLogin login;
        login.show();
        QApplication::setActiveWindow(&login);
        QCoreApplication::processEvents();
        QWidget *foco = QApplication::focusWidget();
        ASSERT_NE(foco, nullptr);
        EXPECT_EQ(foco->objectName(), QString::fromLatin1(c.foco));
        digita(foco, QStringLiteral("xy"));
        EXPECT_EQ(login.edtUsuario->text(), QString::fromLatin1(c.usuario));
        EXPECT_EQ(login.edtSenha->text(), QString::fromLatin1(c.senha));
    }
}

TEST_F(JanelaLogin, EnterInAnEditPressesAcessar)
{
    TfmLogin login;
    login.show();
    login.edtSenha->setText(QStringLiteral("SEGREDO"));
    teclaClique(login.edtSenha, Qt::Key_Return);
    EXPECT_EQ(login.nrTentativas, 1);
    EXPECT_TRUE(login.FLoginOk);
    EXPECT_FALSE(login.isVisible());
}

TEST_F(JanelaLogin, EscEndsTheModalLoginAndTheProgram)
{
    TfmLogin login;
    QTimer::singleShot(0, &login, [&login] { teclaClique(login.edtSenha, Qt::Key_Escape); });
    QTimer guarda; // never hang the suite on the modal loop
    guarda.setSingleShot(true);
    QObject::connect(&guarda, &QTimer::timeout, &login, [&login] { login.hide(); });
    guarda.start(5000);
    login.ShowModal();
    EXPECT_TRUE(guarda.isActive()) << "the modal loop did not end on Esc";
    EXPECT_FALSE(login.isVisible());
    EXPECT_FALSE(login.FLoginOk);
    EXPECT_TRUE(AplicacaoTerminada());
    EXPECT_TRUE(rec->entries().empty());
}

// The program builds the module with its upgrade left for the login window:
// it runs after the window's first painting, and at the latest before the
// first password is checked; its messages come before any answer.
class AtualizacaoNoLogin : public ::testing::Test {
protected:
    AtualizacaoNoLogin()
    {
        instalacao.dm.reset();
        TDMRepresGanchos g;
        g.AtualizacaoAdiada = true;
        g.AtualizaBase = [this](TDMRepres &dm) {
            ++vezes;
            // a step that changes what the login reads, and one that fails
            TXRQuery q;
            q.SetDatabase(dm.XRDtRepres);
            q.SQL().Add(QStringLiteral("UPDATE CONFIG SET DSSENHA = 'NOVA'"));
            q.ExecSQL();
            dm.XRTransaction->CommitRetaining();
            dialogs().showMessage(QStringLiteral("Erro na Atualização da Base: \rfalhou"));
        };
        dm = std::make_unique<TDMRepres>(g);
    }

    InstalacaoTeste instalacao;
    ScopedDialogRecorder rec;
    int vezes = 0;
    std::unique_ptr<TDMRepres> dm;
};

TEST_F(AtualizacaoNoLogin, RunsBeforeThePasswordIsCheckedEvenWhenAcessarComesFirst)
{
    EXPECT_EQ(vezes, 0) << "the module ran the upgrade it was told to leave";
    EXPECT_TRUE(dm->AtualizacaoPendente());
    TfmLogin login;
    login.DefineTrabalhoInicial([this] { dm->ConcluiAtualizacao(); });
    // Acessar before the window was ever painted: only the upgraded password opens
    login.edtUsuario->setText(QStringLiteral("ANA"));
    login.edtSenha->setText(QStringLiteral("NOVA"));
    login.btnEntrar->click();
    EXPECT_EQ(vezes, 1);
    EXPECT_TRUE(login.FLoginOk);
    EXPECT_EQ(rec->texts(), QStringList{QStringLiteral("Erro na Atualização da Base: \rfalhou")});
    // once only, whatever asks again
    login.ExecutaTrabalhoInicial();
    dm->ConcluiAtualizacao();
    EXPECT_EQ(vezes, 1);
}

TEST_F(AtualizacaoNoLogin, RunsOnceTheWindowIsPaintedWithoutAKey)
{
    TfmLogin login;
    login.DefineTrabalhoInicial([this] { dm->ConcluiAtualizacao(); });
    login.show();
    QElapsedTimer t;
    t.start();
    while (vezes == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(vezes, 1);
    EXPECT_FALSE(dm->AtualizacaoPendente());
    EXPECT_EQ(rec->texts().size(), 1);
    EXPECT_FALSE(login.FLoginOk);
}

// An install in use shows its login window before the module is made: it
// is on the screen, painted and modal when MostraCedo returns, and the work
// set once the module is there runs without waiting for another painting.
TEST_F(AtualizacaoNoLogin, AWindowShownEarlyRunsTheWorkSetAfterItIsPainted)
{
    TfmLogin login;
    int pinturas = 0;
    struct ContaPinturas : QObject {
        int *n;
        explicit ContaPinturas(int *c) : n(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            *n += e->type() == QEvent::Paint;
            return false;
        }
    } filtro(&pinturas);
    login.installEventFilter(&filtro);
    login.MostraCedo();
    EXPECT_TRUE(login.isVisible());
    EXPECT_TRUE(login.windowHandle() && login.windowHandle()->isExposed());
    EXPECT_EQ(login.windowModality(), Qt::ApplicationModal);
    EXPECT_GE(pinturas, 1);

    pinturas = 0;
    login.DefineTrabalhoInicial([this] { dm->ConcluiAtualizacao(); });
    QElapsedTimer t;
    t.start();
    while (vezes == 0 && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(vezes, 1);
    EXPECT_EQ(pinturas, 0) << "it waited for a painting";
    login.removeEventFilter(&filtro);
}

// Shown before the module is there, the window takes no key or click until
// the name is proposed: typed meanwhile, a name would land in the password
// field the proposal moves the focus to, and Enter would spend a try.
TEST_F(AtualizacaoNoLogin, AWindowShownEarlyTakesNoInputUntilTheNameIsProposed)
{
    TfmLogin login;
    const QString nome = login.edtUsuario->text();
    login.MostraCedo();
    QTest::keyClicks(login.edtUsuario, QStringLiteral("XYZ"));
    QTest::keyClick(login.edtUsuario, Qt::Key_Return);
    // as the window system gives it: to the window, then its focus
    QTest::keyClick(login.windowHandle(), Qt::Key_Return);
    QTest::mouseClick(login.btnEntrar, Qt::LeftButton);
    EXPECT_EQ(login.edtUsuario->text(), nome);
    EXPECT_EQ(login.nrTentativas, 0);
    EXPECT_TRUE(login.lblAlerta->text().isEmpty());

    login.PropoeUsuario();
    EXPECT_FALSE(login.edtUsuario->text().isEmpty());
    QTest::keyClicks(login.edtSenha, QStringLiteral("nova"));
    EXPECT_EQ(login.edtSenha->text(), QStringLiteral("NOVA"));
    QTest::mouseClick(login.btnEntrar, Qt::LeftButton);
    EXPECT_EQ(login.nrTentativas, 1);
}

TEST_F(AtualizacaoNoLogin, AModuleNotToldToWaitUpgradesWhileItIsBuilt)
{
    dm.reset();
    TDMRepresGanchos g;
    g.AtualizaBase = [this](TDMRepres &) { ++vezes; };
    dm = std::make_unique<TDMRepres>(g);
    EXPECT_EQ(vezes, 1);
    EXPECT_FALSE(dm->AtualizacaoPendente());
}

} // namespace
