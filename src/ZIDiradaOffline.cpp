#include "LigacaoServidores.h"
#include "components/Enter.h"
#include "components/NavegadorWeb.h"
#include "components/QtDialogService.h"
#include "components/XRWidgetTrabalho.h"

#include "data/UntScriptsRep.h"
#include "data/XRFuncoesDB.h"
#include "data/untDMRepres.h"
#include "platform/AppPaths.h"
#include "platform/DialogService.h"
#include "sync/EscolhaRetaguarda.h"
#include "sync/untAtualizacao.h"
#include "sync/untCargas.h"
#include "sync/untDMComunicacao.h"
#include "sync/untDMRemoto.h"
#include "sync/untEnvioPedidos.h"
#include "windows/nucleo/InterfacesJanelas.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/clientes/untCliente.h"
#include "windows/editorsql/untEditorSQL.h"
#include "windows/nucleo/UntAviso.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/principal/AquecimentoPedidos.h"
#include "windows/principal/UntPosInstal.h"
#include "windows/principal/untConfig.h"
#include "windows/principal/untLogin.h"
#include "windows/pedido/untPedido.h"
#include "windows/pedido/untGrade.h"
#include "windows/principal/regras/EstadoFTP.h"
#include "windows/principal/untPrincipal.h"
#include "windows/relatorios/JanelasRelatorios.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>

namespace {
// The main window hands the server address to both back-end clients.
template <typename Cliente>
class EnderecoDoCliente : public IServidorEndereco {
public:
    explicit EnderecoDoCliente(Cliente *&cliente)
        : m_cliente(cliente)
    {
    }
    void SetEndereco(const QString &host, int porta) override
    {
        if (m_cliente) {
            m_cliente->DsHost = host;
            m_cliente->NrPorta = porta;
        }
    }

private:
    Cliente *&m_cliente;
};
// The update window's side of the main window: its flags, its FTP
// reference and the end of the run.
TGanchosAtualizacao GanchosAtualizacao()
{
    TGanchosAtualizacao g;
    g.BaixouPrincipal = [] { return fmPrincipal && fmPrincipal->bBaixou(); };
    g.DefineBaixouPrincipal = [](bool v) {
        if (fmPrincipal)
            fmPrincipal->SetbBaixou(v);
    };
    g.DefineAtualizarPrincipal = [](bool v) {
        if (fmPrincipal)
            fmPrincipal->SetbAtualizar(v);
    };
    g.LigaFTP = [](std::function<void()> encerra) -> TGanchosAtualizacao::TPublicaFTP {
        auto estado = std::make_shared<TEstadoFTP>(std::move(encerra));
        if (fmPrincipal)
            fmPrincipal->IdFTP = estado;
        return [estado](bool conectado, int tempoMs, bool progresso) {
            estado->SetConectado(conectado);
            estado->SetTempoConexaoMs(tempoMs);
            estado->SetProgressoLigado(progresso);
        };
    };
    g.DesligaFTP = [] {
        if (fmPrincipal)
            fmPrincipal->IdFTP.reset();
    };
    g.TerminaAplicacao = [] { TerminaAplicacao(); };
    return g;
}

// The modal login. Nothing of the main window is needed to log in, and
// building it first kept the user waiting; preparo builds it in the time the
// password is typed, once the login window is drawn and the database
// upgraded (not run when the login ends before that). The main window takes
// the answer through its login hook.
bool ExecutaLogin(std::unique_ptr<TfmLogin> login, TDMRepres &dm, const std::function<void()> &preparo)
{
    fmLogin = login.get();
    login->PropoeUsuario();
    // the database upgrade once the window is on the screen, before any
    // password is checked; the order list is read after it, not competing
    // with the window's showing
    TfmLogin *janela = login.get();
    login->DefineTrabalhoInicial([&dm, janela, &preparo] {
        dm.ConcluiAtualizacao();
        if (janela->isVisible()) {
            AqueceListaPedidos();
            QTimer::singleShot(0, janela, preparo);
        }
    });
    login->ShowModal();
    // closed before it ran: the upgrade runs all the same
    login->ExecutaTrabalhoInicial();
    EncerraAquecimentoNoServidor();
    const bool ok = login->FLoginOk;
    login.reset();
    fmLogin = nullptr;
    return ok;
}
} // namespace

int main(int argc, char **argv)
{
    IniciaLeituraFontes();
    if (PainelUsaNavegadorWeb())
        PreparaNavegadorWeb();
    TAplicacao app(argc, argv);
    PreparaAnimacoes();
    // before the first attach, so the client library's own handlers are
    // taken back as each attach returns
    InstalaSinaisTermino();
    // the engine starts while the login window is built; not before the
    // application object, whose plugin loading would wait for the engine's
    TDMRepres::IniciaAquecimentoBanco(apppaths::executableDir());
    QApplication::setApplicationDisplayName(QStringLiteral("ORVAN ZID"));
    // Qt's own dialogs and buttons speak the program's language.
    QTranslator traducaoQt;
    if (traducaoQt.load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&traducaoQt);
    setDialogService(std::make_unique<QtDialogService>());
    DefineProvedorFormAtivo(NomeFormAtivo);
    InstalaAtualizaBase();
    TDMRepres::GanchosPadrao().AtualizacaoAdiada = true;
    InstalaConsultasJanelas();
    RegistraJanelaPedido();
    InstalaGradeGeral();
    RegistraJanelaCliente();
    RegistraJanelaEditorSQL();
    RegisterClass(QStringLiteral("TfmCargas"), CriaJanelaCargas);
    InstalaEscolhaRetaguarda();
    const TGanchosAtualizacao ganchosAtualizacao = GanchosAtualizacao();
    RegisterClass(QStringLiteral("TfmAtualizacao"),
                  [ganchosAtualizacao](QWidget *dono) { return new TfmAtualizacao(dono, ganchosAtualizacao); });
    RegisterClass(QStringLiteral("TfmEnvioPedidos"), [](QWidget *dono) { return new TfmEnvioPedidos(dono); });
    ServidorPosInstalProgram servidorPosInstal;
    InstalaPosInstalacao(&servidorPosInstal);
    ServidorConsultasProgram servidorConsultas;
    RegistraJanelasRelatorios(&servidorConsultas);

    // Made in this order, destroyed in the reverse one: the main window
    // goes before the module whose connection it may still use.
    std::unique_ptr<TClientModule1> clientModule;
    std::unique_ptr<TDMComunicacao> comunicacao;
    EnderecoDoCliente<TClientModule1> enderecoDataSnap(ClientModule1);
    EnderecoDoCliente<TDMComunicacao> enderecoRest(DMComunicacao);
    // the settings window gives a saved address to both clients, as the
    // main window does on show
    RegistraJanelaConfig({&enderecoDataSnap, &enderecoRest});
    std::unique_ptr<TDMRepres> dm;
    std::unique_ptr<TfmPrincipal> principal;
    std::unique_ptr<TfmLogin> login;
    std::unique_ptr<TfmAviso> aviso;
    int resultado = 0;
    try {
        clientModule = std::make_unique<TClientModule1>();
        // made here, on the main thread: the first DataSnap call may come from a worker
        ClientModule1->ServerMethods1Client();
        ClientModule1->FuncoesGClient();
        comunicacao = std::make_unique<TDMComunicacao>();
        AguardaFontes();
        // built, not shown, while the engine starts: it needs no database
        // until it proposes the user name
        auto janelaLogin = std::make_unique<TfmLogin>();
        // an install in use shows its login window while the engine starts;
        // a first run may have the first-run window come first
        if (TDMRepres::InstalacaoEmUso(apppaths::executableDir()))
            janelaLogin->MostraCedo();
        dm = std::make_unique<TDMRepres>();
        // the first-run window closed without a configuration ends the run
        if (AplicacaoTerminada())
            return 0;
        // a database that did not open has been reported: nothing to log in to
        if (!dm->XRDtRepres->Connected())
            return 1;
        TGanchosPrincipal ganchosPrincipal;
        ganchosPrincipal.VerificaAtualizacao = [] {
            if (fmAtualizacao)
                fmAtualizacao->BuscaAtualizacao();
        };
        // the main window is built, hidden, while the password is typed: after
        // the login only its showing is left
        const bool loginOk = ExecutaLogin(std::move(janelaLogin), *dm,
                                          [&] { principal = TfmPrincipal::ConstroiDuranteLogin(ganchosPrincipal); });
        // refused or left: the window that ends the run, as it always was
        if (!loginOk)
            principal.reset();
        ganchosPrincipal.Login = [loginOk](QWidget *) { return loginOk; };
        if (!principal)
            principal = std::make_unique<TfmPrincipal>(ganchosPrincipal);
        principal->DefineServidores({&enderecoDataSnap, &enderecoRest});
        principal->DefineServidorRelatorios(&servidorConsultas);
        CriaZVEnterPrincipal(principal.get());
        login = std::make_unique<TfmLogin>();
        fmLogin = login.get();
        aviso = std::make_unique<TfmAviso>();
        fmAviso = aviso.get();
        // made last, hidden until the start-up check or the side bar opens it
        new TfmAtualizacao(principal.get(), ganchosAtualizacao);

        if (!AplicacaoTerminada()) {
            // without a window manager "maximised" means nothing: take the screen
            if (const QScreen *tela = QGuiApplication::primaryScreen())
                principal->setGeometry(tela->availableGeometry());
            principal->showMaximized();
        }
        if (!AplicacaoTerminada())
            resultado = app.exec();
    } catch (...) {
        MostraExcecao(std::current_exception());
        resultado = 1;
    }
    // the update window and its worker go before the main window applies
    // what they downloaded
    delete fmAtualizacao;
    // dashboard statements still running are cancelled before the module
    // and the engine go away
    EncerraTrabalhosWidgets(3000);
    fmAviso = nullptr;
    fmLogin = nullptr;
    return resultado;
}
