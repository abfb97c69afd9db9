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

// Shown before the module is there, the window keeps what is typed and
// hands it, in order, to the fields once the name is proposed, as the ready
// window would have taken it: the password typed at once lands in the
// password, a Tab moves on, a Return presses Acessar after the work the
// start set. Typed through the window, as the window system gives keys.
// Clicks meanwhile are dropped: a click on Acessar spends no try.
TEST(JanelaLoginCedo, KeysTypedBeforeTheNameIsProposedLandInTheFieldsInOrder)
{
    struct Caso {
        const char *nome;
        const char *config;
        QString teclas; // \t Tab, \r Return
        const char *usuario, *senha;
        int tentativas;
        bool loginOk;
        QStringList caixas; // the answers of the check
    } casos[] = {
        {"the password at once", "", QStringLiteral("segredo"), "ANA", "SEGREDO", 0, false, {}},
        {"the password and Return", "", QStringLiteral("segredo\r"), "ANA", "SEGREDO", 1, true, {}},
        {"no stored name: name, Tab, password", "NMUSUARIO = NULL", QStringLiteral("bia\tsegredo"), "BIA",
         "SEGREDO", 0, false, {}},
        // checked with both fields as typed: no user is stored to match
        {"no stored name: name, Tab, password, Return", "NMUSUARIO = NULL", QStringLiteral("bia\tsegredo\r"),
         "BIA", "SEGREDO", 1, false, {QStringLiteral("Usuário inválido!")}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        InstalacaoTeste instalacao(QString::fromLatin1(c.config));
        ScopedDialogRecorder rec;
        // as the program starts: the window built and shown before the module
        instalacao.dm.reset();
        TfmLogin login;
        login.MostraCedo();
        ASSERT_TRUE(login.isVisible());
        QTest::mouseClick(login.btnEntrar, Qt::LeftButton);
        for (const QChar ch : c.teclas) {
            if (ch == QLatin1Char('\t'))
                QTest::keyClick(login.windowHandle(), Qt::Key_Tab);
            else if (ch == QLatin1Char('\r'))
                QTest::keyClick(login.windowHandle(), Qt::Key_Return);
            else
                QTest::keyClick(login.windowHandle(), ch.toLatin1());
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(login.nrTentativas, 0);
        EXPECT_TRUE(login.edtSenha->text().isEmpty()) << "taken before the name was proposed";

        instalacao.dm = std::make_unique<TDMRepres>(TDMRepresGanchos{});
        login.PropoeUsuario();
        bool trabalhou = false;
        login.DefineTrabalhoInicial([&] {
            // run before any password is checked
            EXPECT_EQ(login.nrTentativas, 0);
            trabalhou = true;
        });
        QElapsedTimer t;
        t.start();
        while (login.edtSenha->text().size() < int(qstrlen(c.senha)) && login.isVisible() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        EXPECT_EQ(login.edtUsuario->text(), QString::fromLatin1(c.usuario));
        EXPECT_EQ(login.edtSenha->text(), QString::fromLatin1(c.senha));
        EXPECT_EQ(login.nrTentativas, c.tentativas);
        EXPECT_EQ(login.FLoginOk, c.loginOk);
        EXPECT_EQ(login.isVisible(), !c.loginOk);
        EXPECT_EQ(rec->texts(), c.caixas);
        EXPECT_TRUE(trabalhou);

        // ready: keys go straight to the field
        if (login.isVisible()) {
            QWidget *foco = login.focusWidget();
            ASSERT_NE(foco, nullptr);
            auto *campo = qobject_cast<QLineEdit *>(foco);
            ASSERT_NE(campo, nullptr);
            const QString antes = campo->text();
            QTest::keyClick(login.windowHandle(), 'x');
            QCoreApplication::processEvents();
            EXPECT_EQ(campo->text(), antes + QLatin1Char('X'));
        }
    }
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
