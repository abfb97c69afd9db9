// The update window and its worker against the fake FTP server.
#include "platform/AppPaths.h"
#include "platform/DialogService.h"
#include "sync/untAtualizacao.h"

#include "fake_ftp_fixture.h"
#include "test_atualizacao_pacotes.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// gtest picks up this overload when it formats a failed comparison of QString values, so the
// message shows the text in quotes instead of raw bytes.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace ftpteste;

namespace {

// Tests compare the recorder's texts against these strings exactly, including the '\r' line
// breaks, so any change of wording in the window must be made here as well.
const QString kPergDownload = QStringLiteral("Existe uma versão atualizada disponível!\rDeseja fazer o download?");
const QString kPergConcluido = QStringLiteral("Download concluído!\rDeseja Atualizar?");
const QString kPergFechar = QStringLiteral("O sistema será fechado!Os dados não gravados serão perdidos!\rContinuar?");
const QString kInvalido = QStringLiteral("Pacote de atualização inválido.");
// The package's path on the server. Tests count SIZE and RETR commands for it in the fake server's
// log to show whether a download was tried at all.
const QString kRemotoPacote = QStringLiteral("/Atualizacao/Versao/ZEVIVEDE/ORVAN ZID.zipVO");

// The program folder, the main window's side of the hand-over and the
// dialogs, all scratch.
class Ambiente {
public:
    // Points the executable folder at the scratch directory, so packages, logs and leftovers land
    // there. Also steers the window's FTP connection to the local fake server through the two
    // environment variables.
    explicit Ambiente(int porta)
    {
        apppaths::setExecutableDirOverride(programa.path());
        qputenv("XR_FTP_HOST", "127.0.0.1");
        qputenv("XR_FTP_PORT", QByteArray::number(porta));
    }
    // The window is deleted before the folder override and the variables are undone, so its
    // teardown still sees the scratch setup. If the window already closed itself, the QPointer is
    // null and the delete does nothing.
    ~Ambiente()
    {
        delete janela.data();
        apppaths::setExecutableDirOverride(QString());
        qunsetenv("XR_FTP_HOST");
        qunsetenv("XR_FTP_PORT");
    }

    // Builds hooks that stand in for the main window. Each hook reads or writes a field of this
    // object, so a test can check what the window asked for. The lambdas capture this, so they
    // must not outlive the Ambiente.
    TGanchosAtualizacao ganchos()
    {
        TGanchosAtualizacao g;
        // When internet is false, fills the message and reports no connection.
        // WithoutInternetNothingIsTried expects this exact text in the dialog.
        g.VerificaInternet = [this](QString &m) {
            if (!internet)
                m = QStringLiteral("Não há conexão com a Internet");
            return internet;
        };
        // The installed version every published version is compared with: equal closes quietly,
        // and any other valid one offers a download.
        g.Versao = [] { return QStringLiteral("1.0.20.33"); };
        g.BaixouPrincipal = [this] { return baixouPrincipal.load(); };
        g.DefineBaixouPrincipal = [this](bool v) { baixouPrincipal = v; };
        g.DefineAtualizarPrincipal = [this](bool v) { atualizarPrincipal = v; };
        // Keeps the callback the window passes for ending the transfer and returns a publisher.
        // The publisher mirrors the connected state. It latches progressoLigado on the first
        // progress report and never clears it.
        g.LigaFTP = [this](std::function<void()> encerra) -> TGanchosAtualizacao::TPublicaFTP {
            encerraFTP = std::move(encerra);
            return [this](bool conectado, int, bool progresso) {
                ftpConectado = conectado;
                if (progresso)
                    progressoLigado = true;
            };
        };
        g.DesligaFTP = [this] { encerraFTP = {}; };
        // Counts requests to end the program instead of exiting, so a test can assert 0 or 1.
        g.TerminaAplicacao = [this] { ++terminou; };
        return g;
    }

    // A new window on each call. The QPointer goes null when the window is deleted, and fechou
    // relies on that.
    TfmAtualizacao *abre()
    {
        janela = new TfmAtualizacao(nullptr, ganchos());
        janela->show();
        return janela;
    }
    // Waits, within esperaAte's default time limit, until the window has been destroyed. This is
    // how a window that closes itself is detected.
    bool fechou() { return esperaAte([this] { return janela.isNull(); }); }
    // True once the window is gone or its worker thread is no longer active. Either way no
    // transfer is still running.
    bool workerParou() { return esperaAte([this] { return janela.isNull() || !janela->ThreadAtiva(); }); }
    QString arquivo(const QString &nome) const { return programa.path() + '/' + nome; }
    // True if the package, its .part file or the version file is left in the program folder. Every
    // failure path must leave none of them.
    bool restos() const
    {
        return QFile::exists(arquivo(kPacote)) || QFile::exists(arquivo(kPacote + QStringLiteral(".part")))
            || QFile::exists(arquivo(QStringLiteral("VersaoVO.Txt")));
    }

    QTemporaryDir programa;
    // Records each dialog's text and title and serves answers queued with pushAnswer, in order.
    ScopedDialogRecorder rec;
    QPointer<TfmAtualizacao> janela;
    bool internet = true;
    std::atomic<bool> baixouPrincipal{false};
    bool atualizarPrincipal = false;
    int terminou = 0;
    std::atomic<bool> ftpConectado{false};
    std::atomic<bool> progressoLigado{false};
    std::function<void()> encerraFTP;
};

// Compares the enabled state of the Atualizar, Cancelar and Fechar buttons in one call.
bool habilitados(TfmAtualizacao *j, bool atualizar, bool cancelar, bool fechar)
{
    return j->BtnAtualizacao->isEnabled() == atualizar && j->btnCancelar->isEnabled() == cancelar
        && j->BtnFechar->isEnabled() == fechar;
}

} // namespace

TEST(Versoes, ComparedAsFourWholeNumbers)
{
    const struct {
        const char *publicada;
        TComparacaoVersao esperado;
    } casos[] = {
        {"1.0.20.33", TComparacaoVersao::Igual},
        {" 1.0.20.33 \r\n", TComparacaoVersao::Igual},
        {"1.0.20.32", TComparacaoVersao::MaisAntiga},
        {"0.9.99.99", TComparacaoVersao::MaisAntiga},
        {"1.0.20.34", TComparacaoVersao::MaisNova},
        {"1.0.100.0", TComparacaoVersao::MaisNova}, // not compared as text
        {"abc", TComparacaoVersao::Invalida},
        {"", TComparacaoVersao::Invalida},
        {"1.0.20", TComparacaoVersao::Invalida},
        {"1.0.20.33.1", TComparacaoVersao::Invalida},
        {"1.0.-2.3", TComparacaoVersao::Invalida},
        {"1.0. 2.3", TComparacaoVersao::Invalida},
        {"1.0.20.99999999999", TComparacaoVersao::Invalida},
    };
    // The streamed c.publicada names the failing case in the output.
    for (const auto &c : casos)
        EXPECT_EQ(ComparaVersoes(QString::fromLatin1(c.publicada), QStringLiteral("1.0.20.33")), c.esperado)
            << c.publicada;
}

// One Ambiente and one server serve every case. Equal versions, including a file whose later lines
// differ, close the window with no message. Older or newer versions ask to download, and the
// question is declined. An unreadable version leaves the window open with an error.
TEST(Atualizacao, AnyOtherVersionIsOfferedAndAnUnreadableOneIsReported)
{
    FakeFtp ftp;
    ASSERT_NE(ftp.porta, 0);
    Ambiente amb(ftp.porta);
    const struct {
        const char *versao;
        bool fecha;
        QStringList textos;
    } casos[] = {
        {"1.0.20.33", true, {}},
        {"1.0.20.33 \r\n", true, {}},
        {"1.0.20.33\r\n9.9.9.9\r\n", true, {}},
        // older too: a rolled-back release (answered No)
        {"1.0.20.32", true, {kPergDownload}},
        {"1.0.21.0", true, {kPergDownload}},
        {"abc", false, {QStringLiteral("Arquivo de versão inválido no servidor.")}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.versao);
        // Clearing the recorder and the server log makes the later counts apply to this case
        // alone.
        amb.rec->clear();
        ftp.limpaLog();
        ftp.publica(c.versao, pacoteValido());
        TfmAtualizacao *j = amb.abre();
        j->BuscaAtualizacao();
        ASSERT_TRUE(amb.workerParou());
        if (c.fecha) {
            EXPECT_TRUE(amb.fechou());
        } else {
            // In the unreadable case the window shows both versions and enables all buttons. The
            // test deletes it, because it did not close itself.
            ASSERT_FALSE(amb.janela.isNull());
            EXPECT_TRUE(habilitados(j, true, true, true));
            EXPECT_EQ(j->edtVerAtual->text(), QString::fromLatin1(c.versao));
            EXPECT_EQ(j->edtVerInst->text(), QStringLiteral("1.0.20.33"));
            delete j;
        }
        EXPECT_EQ(amb.rec->texts(), c.textos);
        // Exactly one fetch of the version file per case. No SIZE or RETR of the package is seen,
        // since no case accepts a download.
        EXPECT_EQ(ftp.conta(QStringLiteral("RETR /Atualizacao/Versao/ZEVIVEDE/VersaoVO.Txt")), 1);
        EXPECT_EQ(ftp.conta(QStringLiteral("SIZE ") + kRemotoPacote) + ftp.conta(QStringLiteral("RETR ") + kRemotoPacote),
                  0);
        EXPECT_FALSE(amb.restos());
        EXPECT_FALSE(amb.ftpConectado);
    }
}

// Yes downloads the package and No declines applying it, which keeps the package and tells the
// main window. A second window then sees bBaixou and applies the package through the button
// without logging in again: USER stays at 1.
TEST(Atualizacao, ADownloadedPackageIsKeptForExitAndOfferedAgainWithoutConnecting)
{
    FakeFtp ftp;
    ASSERT_NE(ftp.porta, 0);
    ftp.publica("1.0.21.0\r\n", pacoteValido());
    Ambiente amb(ftp.porta);
    // Answers are used in order: Yes to the download question, then No to updating now.
    amb.rec->pushAnswer(MsgResult::Yes);
    amb.rec->pushAnswer(MsgResult::No);
    amb.abre()->BuscaAtualizacao();
    ASSERT_TRUE(amb.fechou()) << amb.rec->texts().join('|').toStdString() << "\n" << ftp.comandos().join('|').toStdString();
    EXPECT_EQ(amb.rec->texts(), (QStringList{kPergDownload, kPergConcluido}));
    EXPECT_EQ(le(amb.arquivo(kPacote)), pacoteValido());
    EXPECT_FALSE(QFile::exists(amb.arquivo(kPacote + QStringLiteral(".part"))));
    EXPECT_TRUE(amb.baixouPrincipal) << "the main window applies it at exit";
    EXPECT_FALSE(amb.atualizarPrincipal);
    EXPECT_EQ(amb.terminou, 0) << "No keeps the program running";
    EXPECT_TRUE(amb.progressoLigado);
    EXPECT_FALSE(amb.ftpConectado);
    EXPECT_EQ(ftp.conta(QStringLiteral("USER")), 1);
    EXPECT_EQ(ftp.conta(QStringLiteral("RETR ") + kRemotoPacote), 1);

    // "&Atualizar" later in the run asks to apply it, without the server
    amb.rec->clear();
    // Yes to applying the kept package, then Yes to the warning that the program will close. This
    // sets atualizarPrincipal and calls TerminaAplicacao once.
    amb.rec->pushAnswer(MsgResult::Yes);
    amb.rec->pushAnswer(MsgResult::Yes);
    TfmAtualizacao *j = amb.abre();
    EXPECT_TRUE(j->bBaixou);
    j->BtnAtualizacao->click();
    ASSERT_TRUE(amb.fechou());
    EXPECT_EQ(amb.rec->texts(), (QStringList{QStringLiteral("Já existe uma atualização baixada. Deseja Atualizar?"),
                                             kPergFechar}));
    EXPECT_TRUE(amb.atualizarPrincipal);
    EXPECT_EQ(amb.terminou, 1);
    EXPECT_EQ(ftp.conta(QStringLiteral("USER")), 1);
}

TEST(Atualizacao, ConnectionFailuresAreShownInPortugueseWithTheButtonsEnabled)
{
    // The fake server is started with another password, so the login is refused.
    FakeFtp ftp({QStringLiteral("--password"), QStringLiteral("outrasenha99")});
    ASSERT_NE(ftp.porta, 0);
    ftp.publica("1.0.21.0");
    struct Caso {
        int porta;
        QString causa;
        QString log; // libcurl's own words, kept for the error log
    };
    // Used as a port where nothing listens, giving the connection-refused case.
    const PortaFechada fechada;
    const Caso casos[] = {
        {ftp.porta, QStringLiteral("Usuário ou senha recusados pelo servidor."), QStringLiteral("Access denied")},
        {fechada, QStringLiteral("O servidor recusou a conexão ou não está no ar."),
         QStringLiteral("Failed to connect")},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.causa.toStdString());
        Ambiente amb(c.porta);
        TfmAtualizacao *j = amb.abre();
        j->BuscaAtualizacao();
        ASSERT_TRUE(amb.workerParou());
        ASSERT_FALSE(amb.janela.isNull());
        // The fixed prefix is followed by a Portuguese cause for each failure, while libcurl's own
        // message goes only to the log.
        EXPECT_EQ(amb.rec->texts(), QStringList{QStringLiteral("Não conseguiu conectar com FTP\r") + c.causa});
        EXPECT_TRUE(habilitados(j, true, true, true));
        EXPECT_FALSE(amb.ftpConectado);
        QString linhas;
        // Joins every file in the Logs folder as Latin-1 text, so the libcurl wording can be
        // searched for whatever the log file is named.
        for (const QFileInfo &f : QDir(amb.arquivo(QStringLiteral("Logs"))).entryInfoList(QDir::Files))
            linhas += QString::fromLatin1(le(f.filePath()));
        EXPECT_TRUE(linhas.contains(c.log)) << linhas.toStdString();
    }
    // Neither failure reached any download, not even of the version file.
    EXPECT_EQ(ftp.conta(QStringLiteral("RETR")), 0);
}

// A server that takes the connection and never says a word.
class ServidorMudo {
public:
    // Opens a loopback TCP socket. ligaLoopback gives the bound port or 0, and the socket listens
    // with a backlog of 4. A client's connect completes in the kernel's backlog but is never
    // accepted, so no greeting ever comes. porta stays 0 on any failure, which the test asserts
    // against.
    ServidorMudo()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int p = ligaLoopback(m_fd);
        if (p != 0 && ::listen(m_fd, 4) == 0)
            porta = p;
    }
    ~ServidorMudo() { ::close(m_fd); }
    int porta = 0;

private:
    int m_fd = -1;
};

// Against a silent server, the event loop must keep running while the worker waits, and closing
// the window must end the wait without any message.
TEST(Atualizacao, AStalledServerNeitherFreezesTheWindowNorHoldsItsClosing)
{
    ServidorMudo mudo;
    ASSERT_NE(mudo.porta, 0);
    Ambiente amb(mudo.porta);
    TfmAtualizacao *j = amb.abre();
    j->BuscaAtualizacao();

    // the event loop keeps turning while the server is silent: a hundred
    // ticks, and the call still waiting on it
    int tiques = 0;
    QTimer tique;
    QObject::connect(&tique, &QTimer::timeout, &tique, [&tiques] { ++tiques; });
    // Ticks every 10 ms. A hundred of them, allowed up to 60 s, show the GUI thread is not blocked
    // while the worker still waits on the greeting.
    tique.start(10);
    EXPECT_TRUE(esperaAte([&tiques] { return tiques >= 100; }, 60000)) << tiques;
    tique.stop();
    EXPECT_TRUE(j->ThreadAtiva());
    EXPECT_EQ(j->LProcesso->text(), QStringLiteral("Conectando no FTP... Aguarde"));

    // closing ends the call: nothing said (the client's own time-out would
    // have said it could not connect)
    j->close();
    ASSERT_TRUE(amb.fechou());
    EXPECT_TRUE(amb.rec->texts().isEmpty()) << amb.rec->texts().join('|').toStdString();
}

// Leftovers from a cut download or a cut swap of the program are removed when the window is built.
// A .part file that is not the update's is kept.
TEST(Atualizacao, LeftoversOfACutDownloadOrSwapAreRemovedAtStart)
{
    FakeFtp ftp;
    Ambiente amb(ftp.porta);
    const QString parcial = amb.arquivo(kPacote + QStringLiteral(".part"));
    // The running program's file name with ".new", in the same scratch folder.
    const QString novo = amb.arquivo(QFileInfo(apppaths::executablePath()).fileName() + QStringLiteral(".new"));
    const QString outra = amb.arquivo(QStringLiteral("outra.part"));
    for (const QString &f : {parcial, novo, outra}) {
        QFile arq(f);
        ASSERT_TRUE(arq.open(QIODevice::WriteOnly));
        arq.write("cut short");
    }
    // the window is made at every start
    delete amb.abre();
    EXPECT_FALSE(QFile::exists(parcial));
    EXPECT_FALSE(QFile::exists(novo));
    EXPECT_TRUE(QFile::exists(outra)) << "only the update's own files";
}

TEST(Atualizacao, WithoutInternetNothingIsTried)
{
    FakeFtp ftp;
    ASSERT_NE(ftp.porta, 0);
    ftp.publica("1.0.21.0", pacoteValido());
    Ambiente amb(ftp.porta);
    amb.internet = false;
    TfmAtualizacao *j = amb.abre();
    j->BuscaAtualizacao();
    // With no internet nothing starts: no worker, bResult false, one message titled "Atualização"
    // and an empty status label.
    EXPECT_FALSE(j->ThreadAtiva());
    EXPECT_FALSE(j->bResult);
    EXPECT_EQ(amb.rec->texts(), QStringList{QStringLiteral("Não há conexão com a Internet")});
    EXPECT_EQ(amb.rec->entries().at(0).title, QStringLiteral("Atualização"));
    EXPECT_TRUE(j->LProcesso->text().isEmpty());
    // Runs the event loop for 200 ms, so a connection started late would still show up as commands
    // in the server log.
    QEventLoop l;
    QTimer::singleShot(200, &l, &QEventLoop::quit);
    l.exec();
    EXPECT_TRUE(ftp.comandos().isEmpty());
}

// The version is published without a package. After Yes, the size check fails and its error is the
// second message, with the server's detail after the '\r'.
TEST(Atualizacao, AMissingPackageReportsItsSize)
{
    FakeFtp ftp;
    ASSERT_NE(ftp.porta, 0);
    ftp.publica("1.0.21.0");
    Ambiente amb(ftp.porta);
    amb.rec->pushAnswer(MsgResult::Yes);
    TfmAtualizacao *j = amb.abre();
    j->BuscaAtualizacao();
    ASSERT_TRUE(amb.workerParou());
    ASSERT_FALSE(amb.janela.isNull());
    const QStringList textos = amb.rec->texts();
    ASSERT_EQ(textos.size(), 2);
    EXPECT_TRUE(textos[1].startsWith(QStringLiteral("Erro ao verificar o tamanho do arquivo de download\r")));
    EXPECT_TRUE(j->btnCancelar->isEnabled());
    EXPECT_TRUE(j->BtnFechar->isEnabled());
    EXPECT_FALSE(amb.restos());
}

TEST(Atualizacao, AnUnsoundDownloadIsDeletedAndNotMarked)
{
    const QByteArray bom = pacoteValido();
    QByteArray corrompido = bom;
    // XOR with 0x20 changes one bit of the middle byte and leaves the length unchanged.
    corrompido[bom.size() / 2] = char(corrompido[bom.size() / 2] ^ 0x20);
    // Truncated by 7 bytes; one byte flipped in the middle; 70000 'x' that inflate to something
    // that is not a program; the first 20000 bytes of /bin/false; /bin/false followed by 3072 MiB
    // of zeros; and a sound package whose data connection the server drops.
    const struct {
        const char *caso;
        QByteArray pacote;
        QStringList extra;
    } casos[] = {
        {"truncated stream", bom.left(bom.size() - 7), {}},
        {"corrupted byte", corrompido, {}},
        {"not an executable", zlibDeflate(QByteArray(70000, 'x')), {}},
        {"half a program", zlibDeflate(le(QStringLiteral("/bin/false")).left(20000)), {}},
        {"inflates to 3 GiB", programaComZeros(le(QStringLiteral("/bin/false")), 3072), {}},
        {"data connection dropped", bom, {QStringLiteral("--drop-after"), QStringLiteral("1500")}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        FakeFtp ftp(c.extra);
        ASSERT_NE(ftp.porta, 0);
        ftp.publica("1.0.21.0", c.pacote);
        Ambiente amb(ftp.porta);
        amb.rec->pushAnswer(MsgResult::Yes);
        TfmAtualizacao *j = amb.abre();
        j->BuscaAtualizacao();
        ASSERT_TRUE(amb.workerParou());
        ASSERT_FALSE(amb.janela.isNull());
        // Each unsound package gives the download question and then the invalid-package message,
        // and is deleted without being marked.
        EXPECT_EQ(amb.rec->texts(), (QStringList{kPergDownload, kInvalido}));
        EXPECT_FALSE(j->bBaixou);
        EXPECT_FALSE(amb.restos());
        // After the failure Cancelar is disabled, while Atualizar and Fechar are enabled again.
        EXPECT_TRUE(habilitados(j, true, false, true));
        delete j;
        EXPECT_FALSE(amb.baixouPrincipal);
    }
}

TEST(Atualizacao, CancelStopsAThrottledDownloadAndLeavesNothing)
{
    const QByteArray grande = QByteArray(400000, 'z');
    // Throttled, so the 400000-byte download is still running when Cancelar is clicked.
    FakeFtp ftp({QStringLiteral("--rate"), QStringLiteral("40000")});
    ASSERT_NE(ftp.porta, 0);
    ftp.publica("1.0.21.0", grande);
    Ambiente amb(ftp.porta);
    TfmAtualizacao *j = amb.abre();

    // not connected yet: nothing happens
    j->btnCancelar->setEnabled(true);
    j->btnCancelar->click();
    EXPECT_EQ(j->LProcesso->text(), QStringLiteral("Status"));
    EXPECT_TRUE(ftp.comandos().isEmpty());

    amb.rec->pushAnswer(MsgResult::Yes);
    j->BuscaAtualizacao();
    // Waits for the first progress and then for 20000 more, so the transfer is clearly under way.
    ASSERT_TRUE(esperaAte([j] { return j->pbProgresso->value() > 0; }));
    const int primeiro = j->pbProgresso->value();
    EXPECT_EQ(j->pbProgresso->maximum(), grande.size());
    EXPECT_EQ(j->LProcesso->text(), QStringLiteral("Efetuando o download da atualização"));
    ASSERT_TRUE(esperaAte([j, primeiro] { return j->pbProgresso->value() > primeiro + 20000; }));
    // 400000 bytes over 1048576 is about 0.381, shown with a comma as "0,38 MB". The part already
    // done is checked only for its form.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0,\\d\\d MB de 0,38 MB$")).match(j->lbKB->text()).hasMatch())
        << j->lbKB->text().toStdString();
    // While downloading, only Cancelar is enabled.
    EXPECT_TRUE(habilitados(j, false, true, false));

    // The cancel resets the label, the bar and the size text, and re-enables the buttons right
    // away. The worker stops after that.
    j->btnCancelar->click();
    EXPECT_EQ(j->LProcesso->text(), QStringLiteral("Status"));
    EXPECT_EQ(j->pbProgresso->value(), 0);
    EXPECT_TRUE(j->lbKB->text().isEmpty());
    EXPECT_TRUE(j->BtnAtualizacao->isEnabled());
    EXPECT_TRUE(j->BtnFechar->isEnabled());
    ASSERT_TRUE(amb.workerParou());
    // An always-false condition just runs the event loop for 100 ms, so any queued progress report
    // would be delivered before the bar is checked again.
    esperaAte([] { return false; }, 100);
    EXPECT_EQ(j->pbProgresso->value(), 0) << "no late progress after the cancel";
    EXPECT_EQ(amb.rec->texts(), QStringList{kPergDownload});
    EXPECT_FALSE(amb.restos());
    EXPECT_FALSE(amb.ftpConectado);
    delete j;
    EXPECT_FALSE(amb.baixouPrincipal);
}

TEST(Atualizacao, ADownloadErrorIsShownAndLeavesNoPartialFile)
{
    FakeFtp ftp({QStringLiteral("--rate"), QStringLiteral("40000")});
    ASSERT_NE(ftp.porta, 0);
    ftp.publica("1.0.21.0", QByteArray(400000, 'z'));
    Ambiente amb(ftp.porta);
    amb.rec->pushAnswer(MsgResult::Yes);
    TfmAtualizacao *j = amb.abre();
    j->BuscaAtualizacao();
    ASSERT_TRUE(esperaAte([j] { return j->pbProgresso->value() > 0; }));
    // Killing the server in the middle of the transfer makes the download fail.
    ftp.mata();
    ASSERT_TRUE(amb.workerParou());
    ASSERT_FALSE(amb.janela.isNull());
    const QStringList textos = amb.rec->texts();
    ASSERT_EQ(textos.size(), 2);
    EXPECT_TRUE(textos[1].startsWith(QStringLiteral("Erro ao efetuar o download da atualização\r")))
        << textos[1].toStdString();
    // The prefix "Erro ao efetuar o download da atualização\r" is 42 characters long, so a longer
    // text carries a cause after it.
    EXPECT_GT(textos[1].size(), 42);
    EXPECT_TRUE(j->BtnAtualizacao->isEnabled());
    EXPECT_TRUE(j->BtnFechar->isEnabled());
    EXPECT_FALSE(j->bBaixou);
    EXPECT_FALSE(amb.restos());
}

namespace {
// Closes the window while a question is on screen, as a user could.
class FechaNaPergunta : public DialogRecorder {
public:
    // Records the question like the base recorder, then closes the window, as a user could while
    // the dialog is shown. It returns Yes.
    QPointer<QWidget> janela;
    MsgResult messageBox(const QString &text, const QString &title, MsgButtons buttons, MsgIcon icon,
                         int defaultButton) override
    {
        DialogRecorder::messageBox(text, title, buttons, icon, defaultButton);
        if (janela)
            janela->close();
        return MsgResult::Yes;
    }
};
} // namespace

TEST(Atualizacao, ClosingTheWindowDuringTheTransferOrAQuestionEndsCleanly)
{
    FakeFtp ftp({QStringLiteral("--rate"), QStringLiteral("40000")});
    ASSERT_NE(ftp.porta, 0);
    ftp.publica("1.0.21.0", QByteArray(400000, 'z'));
    {
        Ambiente amb(ftp.porta);
        amb.rec->pushAnswer(MsgResult::Yes);
        TfmAtualizacao *j = amb.abre();
        j->BuscaAtualizacao();
        ASSERT_TRUE(esperaAte([j] { return j->pbProgresso->value() > 0; }));
        // Closing during the transfer must remove the partial file and not mark the package as
        // downloaded.
        j->close();
        ASSERT_TRUE(amb.fechou());
        EXPECT_FALSE(amb.restos());
        EXPECT_FALSE(amb.baixouPrincipal);
    }
    {
        Ambiente amb(ftp.porta);
        auto fechador = std::make_unique<FechaNaPergunta>();
        FechaNaPergunta *f = fechador.get();
        // Swaps in the closing recorder. A raw pointer is kept so the window can be handed to it
        // once it is made.
        auto anterior = setDialogService(std::move(fechador));
        ftp.limpaLog();
        TfmAtualizacao *j = amb.abre();
        f->janela = j;
        j->BuscaAtualizacao();
        const bool fechou = amb.fechou();
        // The previous service is restored before the ASSERT, so a failure there does not leave
        // the closing recorder installed.
        setDialogService(std::move(anterior));
        ASSERT_TRUE(fechou);
        // No SIZE command was sent, so the question cut short by the close counted as No despite
        // the Yes returned.
        EXPECT_EQ(ftp.conta(QStringLiteral("SIZE ") + kRemotoPacote), 0) << "a dropped question is a No";
        EXPECT_FALSE(amb.restos());
    }
}
