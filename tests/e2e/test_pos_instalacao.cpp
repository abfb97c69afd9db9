// The first-run window against the fake back office, through both back-ends.
#include "CaminhosTeste.h"
#include "PortaLivre.h"
#include "ServidorDeTeste.h"
#include "TestDb.h"

#include "LigacaoServidores.h"
#include "data/UntScriptsRep.h"
#include "data/XRFuncoesDB.h"
#include "data/untDMRepres.h"
#include "sync/untDMCRemoto.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/principal/UntPosInstal.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>

#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using nlohmann::json;

namespace {

// The fake back office with a scenario of its own.
class Fake {
public:
    // Writes the scenario to a temporary file and starts fake_back_office.py with that file and
    // "60".
    explicit Fake(const json &cenario)
    {
        m_arquivo.open();
        m_arquivo.write(QByteArray::fromStdString(cenario.dump()));
        // Flushes so the script reads the whole scenario from disk.
        m_arquivo.flush();
        servidor = std::make_unique<ServidorDeTeste>(
            QStringLiteral("/usr/bin/python3"),
            QStringList{DirFontesTeste() + QStringLiteral("/tests/fake/fake_back_office.py"), m_arquivo.fileName(),
                        QStringLiteral("60")},
            "server", 15000, DirFontesTeste());
    }
    int porta() const { return servidor->porta; }
    // Requests received for a key ("UpdateLogin", "TServerMethods1.Login").
    int pedidos() const
    {
        // Fetches the fake's "__requests" list with a Python one-liner and counts its entries,
        // waiting at most 10 s.
        QProcess curl;
        curl.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"),
                    QStringLiteral("import urllib.request;print(urllib.request.urlopen('http://127.0.0.1:%1/__requests')"
                                   ".read().decode())")
                        .arg(porta())});
        curl.waitForFinished(10000);
        // Parsing with exceptions off turns unreadable output into a discarded value, which is
        // reported as -1.
        const auto lista = json::parse(curl.readAllStandardOutput().toStdString(), nullptr, false);
        // the request list itself is not counted: it is not made by the client
        return lista.is_array() ? int(lista.size()) : -1;
    }

private:
    // Declared before the server, so it is destroyed after it and the file outlives the process
    // that reads it.
    QTemporaryFile m_arquivo;
    std::unique_ptr<ServidorDeTeste> servidor;
};

// The second password holds a quote, used to check that it is stored as typed and kept out of the
// log.
const json kRepresentantes = json::array({{{"codrep", "001"}, {"usuario", "ANA"}, {"senha", "SEGREDO"}},
                                          {{"codrep", "002"}, {"usuario", "BIA"}, {"senha", "O'HARA"}}});

// Scenario whose JSON connection test fails, so the run uses DataSnap.
json cenario(bool rest, json extra = json::object())
{
    // Failing TesteConexao with 500 sends the run to DataSnap; extra is merged last and overrides
    // top-level keys.
    json c = {{"representantes", kRepresentantes}};
    if (!rest)
        c["answers"] = {{"TesteConexao", {{"status", 500}}}};
    c.update(extra);
    return c;
}

class PrimeiraExecucao : public ::testing::TestWithParam<bool> {
protected:
    PrimeiraExecucao()
    {
        // Each test starts from reset application state and an XR.ini naming REPRESEN.FDB. Both
        // clients get 5 s time-outs.
        ReiniciaAplicacao();
        inst.writeFile(QStringLiteral("XR.ini"), "[Banco]\r\nBase=REPRESEN.FDB\r\n");
        dmc.TimeoutMs = 5000;
        cm.DSRestConnection->TimeoutMs = 5000;
        TDMRepresGanchos g;
        // The REST-connection hook reports false while DMComunicacao is null.
        g.RetornaConexaoRest = [] { return DMComunicacao && DMComunicacao->RetornaConexao(true); };
        dm = std::make_unique<TDMRepres>(g);
        // The Internet check always passes here; the destructor installs an empty check again.
        TFmPosInstall::InstalaVerificaInternet([](QString &) { return true; });
    }
    ~PrimeiraExecucao() override
    {
        TFmPosInstall::InstalaVerificaInternet({});
        ReiniciaAplicacao();
    }

    // Fills the five fields in the order server, port, representative, user, password.
    void preenche(TFmPosInstall &j, const QString &servidor, const QString &porta, const QString &codRep,
                  const QString &usuario, const QString &senha)
    {
        j.EdtServidor->setText(servidor);
        j.EdtPorta->setText(porta);
        j.EdtCodRep->setText(codRep);
        j.EdtUsuario->setText(usuario);
        j.EdtSenha->setText(senha);
    }
    // Counts CONFIG rows through the data module's connection.
    int linhasConfig() { return scalar(*dm->XRDtRepres, QStringLiteral("SELECT COUNT(*) FROM CONFIG")).toInt(); }

    ScopedDialogRecorder rec;
    ScratchInstall inst;
    TDMComunicacao dmc;
    TClientModule1 cm;
    std::unique_ptr<TDMRepres> dm;
    ServidorPosInstalProgram servidor;
};

const QString kTitulo = QStringLiteral("Pós-Instalador");

// Each case uses a fresh window and expects exactly one information dialog naming the blank
// fields, with FPosInstall left false.
TEST_P(PrimeiraExecucao, MissingFieldsAreNamedAndNothingIsSent)
{
    Fake f(cenario(GetParam()));
    const QString porta = QString::number(f.porta());
    const struct {
        const char *caso;
        QStringList valores; // server, port, representative, user, password
        QString mensagem;
    } casos[] = {
        {"user blank", {"127.0.0.1", porta, "001", "  ", "SEGREDO"},
         QStringLiteral("Favor preencher o seguinte campo: Nome do Usuário")},
        {"all blank", {"", "", "", "", ""},
         QStringLiteral("Favor preencher os seguintes campos: \rCódigo do Representante\rPorta de Comunicação\r"
                        "Senha\rEndereço do Servidor\rNome do Usuário\r")},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        rec->clear();
        TFmPosInstall j(*dm, &servidor);
        // Two spaces count as blank, as the first case shows.
        preenche(j, c.valores[0], c.valores[1], c.valores[2], c.valores[3], c.valores[4]);
        j.BtnGravar->click();
        const auto e = rec->entries();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].text, c.mensagem);
        EXPECT_EQ(e[0].title, kTitulo);
        EXPECT_EQ(e[0].icon, MsgIcon::Information);
        EXPECT_FALSE(j.FPosInstall);
    }
    // No request reached the fake, so validation happens before any server is contacted.
    EXPECT_EQ(f.pedidos(), 0);
    EXPECT_EQ(linhasConfig(), 0);
}

TEST_P(PrimeiraExecucao, WithoutInternetNothingIsSentOrStored)
{
    Fake f(cenario(GetParam()));
    // The check fails with a message, and that message is the only dialog shown.
    TFmPosInstall::InstalaVerificaInternet([](QString &m) {
        m = QStringLiteral("Não há conexão com a Internet");
        return false;
    });
    TFmPosInstall j(*dm, &servidor);
    preenche(j, "127.0.0.1", QString::number(f.porta()), "001", "ANA", "SEGREDO");
    j.BtnGravar->click();
    ASSERT_EQ(rec->texts(), QStringList{QStringLiteral("Não há conexão com a Internet")});
    EXPECT_EQ(rec->entries()[0].title, kTitulo);
    EXPECT_EQ(f.pedidos(), 0);
    EXPECT_EQ(linhasConfig(), 0);
}

// Representative "002" with ANA's credentials gets the login message built by MensErroLogin(3).
// bConexaoRest matches the parameter, showing which back-end answered.
TEST_P(PrimeiraExecucao, WrongRepresentativeShowsTheLoginMessage)
{
    Fake f(cenario(GetParam()));
    TFmPosInstall j(*dm, &servidor);
    preenche(j, "127.0.0.1", QString::number(f.porta()), "002", "ANA", "SEGREDO");
    j.BtnGravar->click();
    const auto e = rec->entries();
    ASSERT_EQ(e.size(), 1u) << rec->texts().join('|').toStdString();
    EXPECT_EQ(e[0].text, TDMRepres::MensErroLogin(3));
    EXPECT_EQ(e[0].title, QStringLiteral("Login"));
    EXPECT_EQ(dm->bConexaoRest(), GetParam());
    EXPECT_EQ(linhasConfig(), 0);
    EXPECT_FALSE(j.FPosInstall);
}

TEST_P(PrimeiraExecucao, SuccessWritesTheRowColumnByColumn)
{
    // The second pass repeats the save against a CONFIG table that also has two delivery-date
    // columns.
    for (const bool comDatas : {false, true}) {
        SCOPED_TRACE(comDatas ? "with delivery dates" : "without delivery dates");
        if (comDatas) {
            // The data module is released before another connection empties and alters CONFIG,
            // then rebuilt after the commit.
            dm.reset();
            auto db = inst.connect();
            execSql(*db, QStringLiteral("DELETE FROM CONFIG"));
            execSql(*db, QStringLiteral("ALTER TABLE CONFIG ADD DTDEENTREGA DATE, ADD DTATEENTREGA DATE"));
            db->Transaction()->Commit();
            db.reset();
            TDMRepresGanchos g;
            g.RetornaConexaoRest = [] { return DMComunicacao && DMComunicacao->RetornaConexao(true); };
            dm = std::make_unique<TDMRepres>(g);
        }
        rec->clear();
        Fake f(cenario(GetParam()));
        TFmPosInstall j(*dm, &servidor);
        // a quote in the password is stored as typed
        preenche(j, "127.0.0.1", QString::number(f.porta()), "002", "BIA", "O'HARA");
        j.BtnGravar->click();
        ASSERT_EQ(rec->texts(), QStringList{QStringLiteral("Configuração Concluída com Sucesso")});
        EXPECT_EQ(rec->entries()[0].title, kTitulo);
        EXPECT_TRUE(j.FPosInstall);
        EXPECT_EQ(j.result(), QDialog::Accepted);
        ASSERT_EQ(linhasConfig(), 1);
        auto db = inst.connect(); // another connection sees only committed rows
        const QString porta = QString::number(f.porta());
        const struct {
            const char *coluna;
            QString valor;
        } colunas[] = {
            {"CODREP", "002"}, {"NMUSUARIO", "BIA"}, {"DSENDERECOSERV", "127.0.0.1"}, {"DSHOSTSERV", "127.0.0.1"},
            {"DSSENHA", "O'HARA"}, {"NRPORTASERV", porta}, {"VLMINIMO", "0.00"},
        };
        // Each column is cast to VARCHAR(100) so all compare as text; both the address and the
        // host hold the typed server.
        for (const auto &c : colunas)
            EXPECT_EQ(scalar(*db, QStringLiteral("SELECT CAST(%1 AS VARCHAR(100)) FROM CONFIG").arg(c.coluna)).toString(),
                      c.valor)
                << c.coluna;
        if (comDatas) {
            // The added columns receive 2000-01-01 and 2050-12-31.
            EXPECT_EQ(scalar(*db, QStringLiteral("SELECT DTDEENTREGA FROM CONFIG")).toDate(), QDate(2000, 1, 1));
            EXPECT_EQ(scalar(*db, QStringLiteral("SELECT DTATEENTREGA FROM CONFIG")).toDate(), QDate(2050, 12, 31));
        }
    }
}

// Port "80a" reaches both clients as 0, and the run ends in the communication error with CONFIG
// left empty.
TEST_P(PrimeiraExecucao, PortThatIsNotANumberReachesTheClientsAsZero)
{
    Fake f(cenario(GetParam()));
    TFmPosInstall j(*dm, &servidor);
    preenche(j, "127.0.0.1", QStringLiteral("80a"), "001", "ANA", "SEGREDO");
    j.BtnGravar->click();
    EXPECT_EQ(dmc.NrPorta, 0);
    EXPECT_EQ(dmc.DsHost, QStringLiteral("127.0.0.1"));
    // port 0 answers nothing: the run falls back to DataSnap, which fails
    EXPECT_EQ(cm.NrPorta, 0);
    ASSERT_EQ(rec->entries().size(), 1u);
    EXPECT_TRUE(rec->entries()[0].text.startsWith(QStringLiteral("Erro de Comunicação:\r")));
    EXPECT_EQ(linhasConfig(), 0);
}

// Names the instances Rest and DataSnap.
INSTANTIATE_TEST_SUITE_P(Retaguardas, PrimeiraExecucao, ::testing::Values(true, false),
                         [](const auto &i) { return i.param ? "Rest" : "DataSnap"; });

// Runs once without a parameter; the port comes from PortaFechada, and the error text must hold
// more than its prefix.
TEST_F(PrimeiraExecucao, NoServerShowsTheCommunicationError)
{
    TFmPosInstall j(*dm, &servidor);
    const PortaFechada fechada;
    preenche(j, "127.0.0.1", QString::number(int(fechada)), "001", "ANA", "SEGREDO");
    j.BtnGravar->click();
    const auto e = rec->entries();
    ASSERT_EQ(e.size(), 1u) << rec->texts().join('|').toStdString();
    EXPECT_TRUE(e[0].text.startsWith(QStringLiteral("Erro de Comunicação:\r"))) << e[0].text.toStdString();
    EXPECT_GT(e[0].text.size(), QStringLiteral("Erro de Comunicação:\r").size());
    EXPECT_EQ(e[0].title, kTitulo);
    EXPECT_EQ(linhasConfig(), 0);
}

// A CONFIG row for "002" already exists, so the save fails. Two dialogs appear, the insert is
// logged, and neither the password nor its quoted form "O''HARA" may appear in the log.
TEST_F(PrimeiraExecucao, FailedInsertShowsItsErrorAndKeepsThePasswordOutOfTheLog)
{
    Fake f(cenario(true));
    execSql(*dm->XRDtRepres, QStringLiteral("INSERT INTO CONFIG (CODREP, NMUSUARIO) VALUES ('002', 'OUTRA')"));
    TFmPosInstall j(*dm, &servidor);
    preenche(j, "127.0.0.1", QString::number(f.porta()), "002", "BIA", "O'HARA");
    j.BtnGravar->click();
    const auto e = rec->entries();
    ASSERT_EQ(e.size(), 2u) << rec->texts().join('|').toStdString();
    EXPECT_EQ(e[0].kind, "message");
    EXPECT_FALSE(e[0].text.isEmpty());
    EXPECT_EQ(e[1].text, QStringLiteral("Erro na Gravação dos Dados"));
    EXPECT_FALSE(j.FPosInstall);
    EXPECT_EQ(j.result(), QDialog::Rejected);
    QFile log(ArquivoLog(NomeMaquina()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    const QString texto = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(texto.contains(QStringLiteral("INSERT INTO CONFIG")));
    EXPECT_FALSE(texto.contains(QStringLiteral("O'HARA")));
    EXPECT_FALSE(texto.contains(QStringLiteral("O''HARA")));
}

// Closed without saving, the run ends before the login and nothing is stored.
TEST(PrimeiraExecucaoPrograma, ClosingUnsavedEndsTheRun)
{
    // Runs the program's own start instead of the window alone. A zero-delay timer clicks Close on
    // the visible first-run window.
    ScopedDialogRecorder rec;
    ReiniciaAplicacao();
    ScratchInstall inst;
    inst.writeFile(QStringLiteral("XR.ini"), "[Banco]\r\nBase=REPRESEN.FDB\r\n");
    ServidorPosInstalProgram servidor;
    // Saves the default hooks so they can be restored before the final reset.
    const auto anterior = TDMRepres::GanchosPadrao();
    InstalaPosInstalacao(&servidor);
    bool vista = false;
    // The timer fires only inside an event loop, so the check after building TDMRepres expects
    // that construction to show the window.
    QTimer::singleShot(0, [&vista] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *j = qobject_cast<TFmPosInstall *>(w); j && j->isVisible()) {
                vista = true;
                j->BtnFechar->click();
            }
    });
    {
        TDMRepres dm;
        EXPECT_TRUE(vista);
        EXPECT_TRUE(AplicacaoTerminada());
        EXPECT_EQ(scalar(*dm.XRDtRepres, QStringLiteral("SELECT COUNT(*) FROM CONFIG")).toInt(), 0);
    }
    TDMRepres::GanchosPadrao() = anterior;
    ReiniciaAplicacao();
    // Closing without saving shows no dialog at all.
    EXPECT_TRUE(rec->texts().isEmpty());
}

// The sample server started the way the README says answers the
// first-run steps. Port 0: it binds whichever port is free and prints it,
// where a port found free beforehand could be taken by a parallel test's
// server before the script binds it.
TEST_F(PrimeiraExecucao, SampleServerAnswersTheFirstRun)
{
    ServidorDeTeste exemplo(DirFontesTeste() + QStringLiteral("/scripts/sample-server"), {QStringLiteral("0")},
                            "server", 15000, DirFontesTeste());
    // A non-zero port means the script bound a port and printed it.
    ASSERT_NE(exemplo.porta, 0);
    TFmPosInstall j(*dm, &servidor);
    preenche(j, "127.0.0.1", QString::number(exemplo.porta), "001", "DEMO", "DEMO123");
    j.BtnGravar->click();
    EXPECT_EQ(rec->texts(), QStringList{QStringLiteral("Configuração Concluída com Sucesso")});
    EXPECT_TRUE(dm->bConexaoRest());
    EXPECT_EQ(scalar(*dm->XRDtRepres, QStringLiteral("SELECT NMUSUARIO FROM CONFIG")).toString(),
              QStringLiteral("DEMO"));

    // its load arrives whole through both back-ends
    dmc.TimeoutMs = 30000;
    cm.DSRestConnection->TimeoutMs = 30000;
    cm.DsHost = QStringLiteral("127.0.0.1");
    cm.NrPorta = exemplo.porta;
    const std::map<QString, int> linhas{{"PRODUTO", 300}, {"CLIENTE", 40}, {"TABPRE_PRODUTO", 1800},
                                        {"PA_ITEN", 3600}, {"CONDICAO", 5}, {"TABPRECO", 2}};
    for (const bool rest : {true, false}) {
        SCOPED_TRACE(rest ? "JSON" : "DataSnap");
        // A fresh list per pass keeps each back-end's tables apart.
        cm.oLstCDS = std::make_unique<TListaCDS>();
        ASSERT_TRUE(rest ? dmc.CarregaTabelas(1, "001", false) : cm.CarregaTabelas(1, "001", false));
        // operator[] gives 0 for a missing table, so an absent table fails its count.
        std::map<QString, int> recebidas;
        for (const auto &t : *cm.oLstCDS)
            recebidas[t->objectName()] = t->recordCount();
        for (const auto &[tabela, n] : linhas)
            EXPECT_EQ(recebidas[tabela], n) << tabela.toStdString();
        // Twelve tables in all, of which six are counted row by row.
        EXPECT_EQ(recebidas.size(), 12u);
    }

    // and the writer stores it in the local schema, as upgraded at start
    AtualizaBase(*dm);
    for (const auto &t : *cm.oLstCDS)
        ASSERT_TRUE(cm.GravaDados(t.get(), [](int, int) {}, true))
            << t->objectName().toStdString() << ": " << rec->texts().join('|').toStdString();
    for (const auto &[tabela, n] : linhas)
        EXPECT_EQ(scalar(*dm->XRDtRepres, QStringLiteral("SELECT COUNT(*) FROM ") + tabela).toInt(), n)
            << tabela.toStdString();
    // Writing the load added no dialog to the earlier success message.
    EXPECT_EQ(rec->texts(), QStringList{QStringLiteral("Configuração Concluída com Sucesso")});
}

} // namespace
