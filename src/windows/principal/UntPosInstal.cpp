/*
 * Runs a setup dialog that takes the server address, port, representative code, user and password,
 * and saves them only after the server accepts them. A click on Gravar goes through these steps in
 * order: required fields, an internet check, a connection test that tries REST first and then
 * DataSnap, a login check using the protocol that answered, and finally the config write. The
 * server calls run through one TChamadasServidor, which can cancel them and can delay closing the
 * dialog while they run. FPosInstall holds the outcome: it is true only after GravaConfig
 * succeeds. InstalaPosInstalacao sets this dialog as the post-install hook, and that hook ends the
 * application when nothing was saved.
 */
#include "windows/principal/UntPosInstal.h"

#include "components/Enter.h"
#include "data/UntFuncoes.h"
#include "data/untDMRepres.h"
#include "platform/DialogService.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/nucleo/ConsultaServidor.h"
#include "windows/nucleo/InterfacesJanelas.h"
#include "windows/principal/regras/PosInstalacao.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QValidator>
#include <QVBoxLayout>

#include <exception>

namespace {
// Holds the internet check set by InstalaVerificaInternet; while it is empty, BtnGravarClick uses
// VerificaInternet instead.
std::function<bool(QString &)> &verificaInternet()
{
    static std::function<bool(QString &)> f;
    return f;
}

// Turns each edit into upper case and accepts any text, so the user and password are sent to the
// server in upper case.
class Maiusculas : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

const char *const kCaption = "Pós-Instalador";
} // namespace

void TFmPosInstall::InstalaVerificaInternet(std::function<bool(QString &)> verifica)
{
    verificaInternet() = std::move(verifica);
}

TFmPosInstall::TFmPosInstall(TDMRepres &dm, IServidorPosInstal *servidor, QWidget *dono)
    : QDialog(dono, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_dm(dm)
    , m_servidor(servidor)
{
    setObjectName(QStringLiteral("FmPosInstall"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setFixedSize(405, 154);
    CriaControles();
    // the typed values must stay those the server checked
    m_chamadas = new TChamadasServidor(this, {BtnGravar, EdtServidor, EdtPorta, EdtCodRep, EdtUsuario, EdtSenha});
    // the test and login run alone, as the load and the send do
    m_chamadas->BloqueiaEntrada = true;
    // Centers the dialog on the primary screen; when there is no screen, the dialog stays where Qt
    // puts it.
    if (const QScreen *tela = QGuiApplication::primaryScreen())
        move(tela->geometry().center() - QPoint(width() / 2, height() / 2));
    // Stays false until a config write succeeds, so closing the dialog any other way reports that
    // nothing was saved.
    FPosInstall = false;
}

TFmPosInstall::~TFmPosInstall() = default;

void TFmPosInstall::CriaControles()
{
    // made in the order the required-field check walks them
    auto edita = [this](const char *nome) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(nome));
        return e;
    };
    EdtCodRep = edita("EdtCodRep");
    EdtPorta = edita("EdtPorta");
    EdtSenha = edita("EdtSenha");
    EdtServidor = edita("EdtServidor");
    EdtUsuario = edita("EdtUsuario");
    EdtUsuario->setValidator(new Maiusculas(EdtUsuario));
    EdtSenha->setValidator(new Maiusculas(EdtSenha));
    EdtSenha->setEchoMode(QLineEdit::Password);

    auto *grade = new QGridLayout;
    grade->setContentsMargins(0, 0, 0, 0);
    grade->setVerticalSpacing(2);
    auto rotulo = [this](const QString &t, QLineEdit *e) {
        auto *l = new QLabel(t, this);
        l->setBuddy(e);
        return l;
    };
    grade->addWidget(rotulo(QStringLiteral("Servidor"), EdtServidor), 0, 0);
    grade->addWidget(rotulo(QStringLiteral("Porta"), EdtPorta), 0, 1);
    grade->addWidget(EdtServidor, 1, 0);
    grade->addWidget(EdtPorta, 1, 1);
    grade->addWidget(rotulo(QStringLiteral("Representante"), EdtCodRep), 2, 0);
    grade->addWidget(EdtCodRep, 3, 0);
    auto *credenciais = new QHBoxLayout;
    auto *usuario = new QVBoxLayout;
    usuario->addWidget(rotulo(QStringLiteral("Usuário"), EdtUsuario));
    usuario->addWidget(EdtUsuario);
    auto *senha = new QVBoxLayout;
    senha->addWidget(rotulo(QStringLiteral("Senha"), EdtSenha));
    senha->addWidget(EdtSenha);
    credenciais->addLayout(usuario);
    credenciais->addLayout(senha);
    // The user and password columns take rows 2 and 3 of the second column, next to the
    // representative label and field.
    grade->addLayout(credenciais, 2, 1, 2, 1);
    grade->setColumnStretch(0, 3);
    grade->setColumnStretch(1, 2);

    auto *nota = new QLabel(QStringLiteral("Para concluir a configuração é necessário conexão com a Internet."), this);
    nota->setObjectName(QStringLiteral("LblNota"));
    nota->setWordWrap(true);
    BtnGravar = new QPushButton(QStringLiteral("Gravar"), this);
    BtnGravar->setObjectName(QStringLiteral("BtnGravar"));
    BtnFechar = new QPushButton(QStringLiteral("Fechar"), this);
    BtnFechar->setObjectName(QStringLiteral("BtnFechar"));
    // With autoDefault off, pressing Return in a field does not click Gravar or Fechar.
    BtnGravar->setAutoDefault(false);
    BtnFechar->setAutoDefault(false);
    auto *rodape = new QHBoxLayout;
    rodape->addWidget(nota, 1);
    rodape->addWidget(BtnGravar);
    rodape->addWidget(BtnFechar);

    auto *tudo = new QVBoxLayout(this);
    tudo->setContentsMargins(8, 6, 8, 6);
    tudo->addLayout(grade);
    tudo->addLayout(rodape);

    setTabOrder(EdtServidor, EdtPorta);
    setTabOrder(EdtPorta, EdtCodRep);
    setTabOrder(EdtCodRep, EdtUsuario);
    setTabOrder(EdtUsuario, EdtSenha);
    setTabOrder(EdtSenha, BtnGravar);
    setTabOrder(BtnGravar, BtnFechar);

    ZVEnter = new TZVEnter(this);
    ZVEnter->ClassList = {QStringLiteral("TMaskEdit"), QStringLiteral("TEdit"), QStringLiteral("TDBEdit"),
                          QStringLiteral("TDBCheckBox"), QStringLiteral("TTabbedNoteBook"),
                          QStringLiteral("TDBCheckDocEdit"), QStringLiteral("TZVDBExtEdit"),
                          QStringLiteral("TDBDateEdit")};

    connect(BtnGravar, &QPushButton::clicked, this, &TFmPosInstall::BtnGravarClick);
    connect(BtnFechar, &QPushButton::clicked, this, &QDialog::reject);
}

void TFmPosInstall::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (EdtServidor->isEnabled())
        EdtServidor->setFocus();
}

void TFmPosInstall::Aviso(const QString &texto, const QString &titulo)
{
    dialogs().messageBox(texto, titulo, MsgButtons::Ok, MsgIcon::Information);
}

bool TFmPosInstall::CamposPreenchidos()
{
    // Missing names are listed in this order, and a field with only spaces counts as missing; for
    // example, a blank port and password give the message "Porta de Comunicação" and "Senha".
    const std::pair<QLineEdit *, const char *> campos[] = {
        {EdtCodRep, "Código do Representante"}, {EdtPorta, "Porta de Comunicação"}, {EdtSenha, "Senha"},
        {EdtServidor, "Endereço do Servidor"},   {EdtUsuario, "Nome do Usuário"},
    };
    QStringList faltando;
    for (const auto &[edit, nome] : campos)
        if (edit->text().trimmed().isEmpty())
            faltando << QString::fromUtf8(nome);
    if (faltando.isEmpty())
        return true;
    Aviso(MensagemCamposFaltando(faltando), windowTitle());
    return false;
}

// Sets the REST address first; if the REST reading fails, it sets the DataSnap address on the same
// host and port. rest reports which protocol ValidaLogin must use. With no server object it
// returns false without a warning.
bool TFmPosInstall::TestaConexao(bool &rest)
{
    if (!m_servidor)
        return false;
    const QString host = EdtServidor->text();
    const int porta = PortaComoInteiro(EdtPorta->text());
    m_servidor->EnderecoRest(host, porta);
    try {
        // the run's first reading asks the typed server
        rest = m_chamadas->Executa([&dm = m_dm] { return dm.bConexaoRest(); });
        if (!rest)
            m_servidor->EnderecoDataSnap(host, porta);
        // A connection that answers still counts as a failure when the run was cancelled in the
        // meantime.
        return m_chamadas->Executa([servidor = m_servidor, rest] { return servidor->RetornaConexao(rest); })
            && !m_chamadas->Cancelada();
    } catch (...) {
        // A cancelled run ends silently; any other exception shows its text.
        if (!m_chamadas->Cancelada())
            Aviso(QStringLiteral("Erro de Comunicação:\r") + TextoExcecao(std::current_exception()), windowTitle());
        return false;
    }
}

bool TFmPosInstall::ValidaLogin(bool rest)
{
    // Zero means the server accepted the login; any other code becomes its message through
    // MensErroLogin.
    int resultado = 0;
    try {
        resultado = m_chamadas->Executa([servidor = m_servidor, rest, usuario = EdtUsuario->text(),
                                         senha = EdtSenha->text(), codRep = EdtCodRep->text()] {
            return servidor->ConfereSenha(rest, usuario, senha, codRep);
        });
    } catch (...) {
        if (!m_chamadas->Cancelada())
            Aviso(QStringLiteral("Erro de Comunicação:\r") + TextoExcecao(std::current_exception()), windowTitle());
        return false;
    }
    // A cancel that happens without an exception also stops here, before any result is judged.
    if (m_chamadas->Cancelada())
        return false;
    if (resultado == 0)
        return true;
    Aviso(TDMRepres::MensErroLogin(resultado), QStringLiteral("Login"));
    return false;
}

bool TFmPosInstall::GravaConfig()
{
    const TDadosPosInstal d{EdtServidor->text(), EdtPorta->text(), EdtCodRep->text(), EdtUsuario->text(),
                            EdtSenha->text()};
    QString erro;
    FPosInstall = GravaConfigPosInstal(m_dm, d, erro);
    // The writer's own error is shown here, and BtnGravarClick then adds its general failure
    // notice.
    if (!FPosInstall)
        dialogs().showMessage(erro);
    return FPosInstall;
}

void TFmPosInstall::BtnGravarClick()
{
    // Reset so that every early return below leaves the dialog reporting that nothing was saved.
    FPosInstall = false;
    if (!CamposPreenchidos())
        return;
    QString mensagem;
    const bool conectado = verificaInternet() ? verificaInternet()(mensagem) : VerificaInternet(mensagem);
    if (!conectado) {
        Aviso(mensagem, windowTitle());
        return;
    }
    bool rest = false;
    {
        // The connection test and the login run as one sequence; it closes before the config is
        // written.
        const TChamadasServidor::Sequencia servidor(*m_chamadas);
        if (!TestaConexao(rest) || !ValidaLogin(rest))
            return;
    }
    // Checked again after the sequence closes, so a cancel at its very end still writes nothing.
    if (m_chamadas->Cancelada())
        return;
    if (GravaConfig())
        Aviso(QStringLiteral("Configuração Concluída com Sucesso"), windowTitle());
    else
        Aviso(QStringLiteral("Erro na Gravação dos Dados"), windowTitle());
    // Success closes the dialog as accepted; a failed write goes through reject, which the
    // pending-call check may delay.
    if (FPosInstall)
        accept();
    else
        reject();
}

void TFmPosInstall::reject()
{
    // Fechar, the close button and BtnGravarClick all come here; while calls are pending,
    // AdiaFechamento keeps the dialog open.
    if (m_chamadas->AdiaFechamento())
        return;
    QDialog::reject();
}

void InstalaPosInstalacao(IServidorPosInstal *servidor)
{
    // Shows the dialog modally and reads the outcome once it is closed. The dialog is destroyed in
    // the inner scope before TerminaAplicacao runs, and the hook returns whether the config was
    // saved.
    TDMRepres::GanchosPadrao().PosInstalacao = [servidor](TDMRepres &dm) {
        bool salvo = false;
        {
            TFmPosInstall janela(dm, servidor);
            janela.exec();
            salvo = janela.FPosInstall;
        }
        if (!salvo)
            TerminaAplicacao();
        return salvo;
    };
}
