// The order save against a real Firebird server shared with another copy of
// the program. Skipped where no server program, or no password for it, is
// at hand.
#include "test_pedido_fixture.h"

#include "PortaLivre.h"
#include "ServidorFirebird.h"

#include "platform/Formats.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <poll.h>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A relay between the program and the server that breaks one link when told:
// the next request a client sends is dropped, or the answer to it is. Either
// way that link is closed at both ends, as a broken network would leave it.
class Rele {
public:
    enum class Corte { Nenhum, Pedido, Resposta };

    explicit Rele(int destino)
        : m_destino(destino)
        , m_escuta(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
        , m_porta(ligaLoopback(m_escuta))
    {
        ::listen(m_escuta, 16);
        m_aceitador = std::thread([this] { aceita(); });
    }
    ~Rele()
    {
        m_fim = true;
        m_aceitador.join();
        ::close(m_escuta);
        std::lock_guard trava(m_mutex);
        for (std::thread &t : m_ligacoes)
            t.join();
    }
    int porta() const { return m_porta; }
    void corta(Corte c) { m_corte = c; }
    int cortadas() const { return m_cortadas.load(); }

private:
    void aceita()
    {
        while (!m_fim) {
            pollfd p{m_escuta, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int cliente = ::accept4(m_escuta, nullptr, nullptr, SOCK_CLOEXEC);
            if (cliente < 0)
                continue;
            const int servidor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(m_destino));
            if (::connect(servidor, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                ::close(servidor);
                ::close(cliente);
                continue;
            }
            std::lock_guard trava(m_mutex);
            m_ligacoes.emplace_back([this, cliente, servidor] { repassa(cliente, servidor); });
        }
    }

    static bool escreve(int fd, const char *p, ssize_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, size_t(n));
            if (w <= 0)
                return false;
            p += w;
            n -= w;
        }
        return true;
    }

    void repassa(int cliente, int servidor)
    {
        std::vector<char> buf(1 << 16);
        bool cortaResposta = false;
        while (!m_fim) {
            pollfd p[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
            if (::poll(p, 2, 50) < 0)
                break;
            bool fecha = false;
            for (int i = 0; i < 2 && !fecha; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const bool doCliente = i == 0;
                if (doCliente) {
                    Corte pedido = Corte::Pedido, resposta = Corte::Resposta;
                    if (m_corte.compare_exchange_strong(pedido, Corte::Nenhum)) {
                        ++m_cortadas;
                        fecha = true; // the request never reaches the server
                        break;
                    }
                    if (m_corte.compare_exchange_strong(resposta, Corte::Nenhum))
                        cortaResposta = true;
                } else if (cortaResposta) {
                    ++m_cortadas;
                    fecha = true; // the server did it; its answer is lost
                    break;
                }
                const ssize_t n = ::read(p[i].fd, buf.data(), buf.size());
                fecha = n <= 0 || !escreve(p[1 - i].fd, buf.data(), n);
            }
            if (fecha)
                break;
        }
        ::close(cliente);
        ::close(servidor);
    }

    const int m_destino;
    const int m_escuta;
    const int m_porta;
    std::atomic<bool> m_fim{false};
    std::atomic<Corte> m_corte{Corte::Nenhum};
    std::atomic<int> m_cortadas{0};
    std::thread m_aceitador;
    std::mutex m_mutex;
    std::list<std::thread> m_ligacoes;
};

// The order rules' database served by a Firebird server: the program's
// module reaches it through a relay, another copy of the program directly.
class PedidoServidorTest : public PedidoRegrasTest {
protected:
    void SetUp() override
    {
        if (const QString falta = semServidorFirebird(); !falta.isEmpty())
            GTEST_SKIP() << falta.toStdString();
        PedidoRegrasTest::SetUp();
        for (int k = 0; k < 20; ++k)
            cadastra(produto(k), QString("%1.25").arg(20 + k), QString("%1.25").arg(10 + k));
        sql("UPDATE CONFIG SET DTDEENTREGA = '2026-01-01', DTATEENTREGA = '2030-12-31'");
        // the file goes to the server: nothing of this process may hold it
        g.reset();
        c.reset();
        dm.reset();

        srv = std::make_unique<ServidorFirebird>(portaLivre());
        ASSERT_TRUE(srv->inicia()) << "the Firebird server did not start on port " << srv->porta();
        rele = std::make_unique<Rele>(srv->porta());
        inst.writeFile("XR.ini", QStringLiteral("[Banco]\r\nServidor=127.0.0.1/%1\r\nBase=%2\r\nsenha=%3\r\n")
                                     .arg(rele->porta())
                                     .arg(inst.dbPath(), senhaSysdba())
                                     .toUtf8());
        dm = std::make_unique<TDMRepres>(TDMRepresGanchos{});
        ASSERT_TRUE(dm->XRDtRepres->Connected()) << rec->texts().join(" / ").toStdString();
        ASSERT_FALSE(dm->XRDtRepres->HostName.isEmpty());
        c = std::make_unique<PedidoControlador>(dm.get());
        c->carregaItens = [this](DataSet &q) { CopiaItensPedido(q, c->CDSItens); };
        g = std::make_unique<GravacaoPedido>(*c, *dm);
        outra = srv->conexao(inst.dbPath());
        outra->Open();
        rec->clear();
    }
    void TearDown() override
    {
        outra.reset();
        PedidoRegrasTest::TearDown();
        rele.reset();
        srv.reset();
    }

    static QString produto(int k) { return QString("K%1").arg(k, 2, 10, QChar('0')); }

    // Colour AZ in sizes M and G, priced `ate10` up to 10 pieces and
    // `ate50` up to 50 in table SUL, list price the same.
    void cadastra(const QString &cod, const QString &ate10, const QString &ate50)
    {
        sql(QString("INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('%1', 'PRODUTO %1')").arg(cod));
        for (const char *tam : {"M", "G"})
            sql(QString("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, "
                        "PAIT_IDESGOTADO) VALUES ('%1', 'AZ', 'AZUL', '%2', %3, 'N')")
                    .arg(cod, tam)
                    .arg(tam[0] == 'M' ? 1 : 2));
        for (int faixa : {1, 2})
            sql(QString("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
                        "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('%1', 'SUL', %2, %3, %4, %4, 'UU')")
                    .arg(cod)
                    .arg(faixa)
                    .arg(faixa == 1 ? 10 : 50)
                    .arg(faixa == 1 ? ate10 : ate50));
    }

    // A line priced as the grid prices it when typed.
    void digita(const QString &cod, const QString &tam, double qtde) { DigitaLinhaAzul(*c, *dm, cod, tam, qtde); }

    // What another copy of the program, a process of its own, runs and
    // commits: this process counts none of its commits.
    void naOutraCopia(const QString &texto)
    {
        QProcess isql;
        isql.setProgram(QStringLiteral("isql-fb"));
        isql.setArguments({"-q", "-ch", "UTF8", "-user", "SYSDBA", "-password", senhaSysdba(),
                           QString("127.0.0.1/%1:%2").arg(srv->porta()).arg(inst.dbPath())});
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start();
        ASSERT_TRUE(isql.waitForStarted(30000));
        isql.write((texto + ";\nCOMMIT;\n").toUtf8());
        isql.closeWriteChannel();
        ASSERT_TRUE(isql.waitForFinished(60000));
        const QString saida = QString::fromUtf8(isql.readAll());
        ASSERT_TRUE(isql.exitCode() == 0 && saida.trimmed().isEmpty()) << texto.toStdString() << ": " << saida.toStdString();
    }

    // Every order the base did not bring, as the other copy reads them:
    // "number|customer|product price, ..." in item order.
    QStringList pedidosNovos()
    {
        TXRQuery q;
        q.SetDatabase(outra.get());
        q.SQL().Add("SELECT P.PED_NUME, P.PED_CCLI, I.PEDIT_CODI, I.PEDIT_TAM, I.PEDIT_PREC FROM PEDIDO P "
                    "LEFT JOIN PED_ITEN I ON I.PEDIT_NUME = P.PED_NUME "
                    "WHERE P.PED_NUME NOT IN ('00006', '00012') ORDER BY P.PED_NUME, I.PEDIT_ITEM");
        q.Open();
        QStringList r;
        for (q.first(); !q.eof(); q.next()) {
            const QString cabeca = q.field(0)->asString() + '|' + q.field(1)->asString() + '|';
            const QString linha = q.field(2)->isNull() ? QString()
                                  : q.field(2)->asString() + ' ' + q.field(3)->asString() + ' ' +
                                        fmt::formatFloat("0.00", q.field(4)->asFloat());
            if (!r.isEmpty() && r.back().startsWith(cabeca))
                r.back() += ", " + linha;
            else
                r << cabeca + linha;
        }
        q.Close();
        outra->Transaction()->Commit();
        return r;
    }

    std::unique_ptr<ServidorFirebird> srv;
    std::unique_ptr<Rele> rele;
    std::unique_ptr<TXRDatabase> outra;
};

QString numeroSeguinte(const QString &n) { return QString::number(n.toInt() + 1).rightJustified(5, '0'); }

// The link breaks at a new order's commit. When the server did the commit
// and only its answer was lost, the user's second save finds the order
// stored and takes it as this one, under its number. When the commit never
// reached the server and another copy stored an order under that number
// since, the second save still stores this order under the next number.
TEST_F(PedidoServidorTest, ASaveRepeatedAfterItsCommitWentUnansweredStoresTheOrderOnce)
{
    const struct {
        const char *nome;
        Rele::Corte corte;
        bool outraTomaONumero;
    } casos[] = {
        {"the commit done, its answer lost", Rele::Corte::Resposta, false},
        {"the commit lost, the number taken by another copy", Rele::Corte::Pedido, true},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nome);
        cabecalhoNovo();
        c->precos.tabela = "SUL";
        digita(produto(3), "M", 2);
        digita(produto(4), "G", 1);
        const int cortadasAntes = rele->cortadas();
        g->antesDoCommit = [&] { rele->corta(k.corte); };
        EXPECT_FALSE(g->Confirmar());
        g->antesDoCommit = nullptr;
        EXPECT_EQ(rele->cortadas(), cortadasAntes + 1);
        EXPECT_FALSE(rec->texts().isEmpty()); // the failure is told
        const QString numero = c->numero.trimmed();
        ASSERT_FALSE(numero.isEmpty());
        QStringList esperados;
        if (k.outraTomaONumero) {
            naOutraCopia(QString("INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_TABPRE, PED_CONP, PED_IDFECHADO) "
                            "VALUES ('%1', '00004', 'SUL', '45', 'N')")
                        .arg(numero));
            naOutraCopia(QString("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_TAM, PEDIT_QTDE, PEDIT_PREC) "
                            "VALUES ('%1', 1, 'K09', 'M', 1, 29.25)")
                        .arg(numero));
            esperados << numero + "|00004|K09 M 29,25";
        }
        const QString meu = k.outraTomaONumero ? numeroSeguinte(numero) : numero;
        esperados << meu + "|00001|K03 M 23,25, K04 G 24,25";

        // the user saves again, once the event loop turned
        QCoreApplication::processEvents();
        rec->clear();
        GravacaoPedido outraVez(*c, *dm);
        ASSERT_TRUE(outraVez.Confirmar()) << rec->texts().join(" / ").toStdString();
        EXPECT_EQ(c->numero.trimmed().toStdString(), meu.toStdString());
        EXPECT_EQ(pedidosNovos().join(" / ").toStdString(), esperados.join(" / ").toStdString());
        const QString avisos = rec->texts().join(" / ");
        EXPECT_EQ(avisos.contains("já estava em uso por outro pedido; este pedido foi gravado com o número " + meu),
                  k.outraTomaONumero)
            << avisos.toStdString();

        // a later save changes that order, and adds none
        digita(produto(5), "M", 1);
        ASSERT_TRUE(GravacaoPedido(*c, *dm).Confirmar()) << rec->texts().join(" / ").toStdString();
        esperados.back() += ", K05 M 25,25";
        EXPECT_EQ(pedidosNovos().join(" / ").toStdString(), esperados.join(" / ").toStdString());

        execSql(*outra, "DELETE FROM PED_ITEN WHERE PEDIT_NUME NOT IN ('00006', '00012')");
        execSql(*outra, "DELETE FROM PEDIDO WHERE PED_NUME NOT IN ('00006', '00012')");
        rec->clear();
    }
}

// The lines' tiers and cells may be read while the user pauses typing. On a
// shared server another copy may change them before the save: a price, or
// a cell sold out, committed there after the pause is what the save finds,
// exactly as a save of lines never read ahead.
TEST_F(PedidoServidorTest, AnotherCopysChangesCommittedAfterTheLinesWereTypedAreWhatTheSaveFinds)
{
    TXRDatabase &db = *dm->XRDtRepres;
    // the reader's connection made, as a while of use leaves it
    db.TomaLeitor();
    db.DevolveLeitor(db.ConectorLeitor()());
    const auto antes = GravacaoPedido::LeituraAdiantadaCabe;
    const auto volta = qScopeGuard([&] { GravacaoPedido::LeituraAdiantadaCabe = antes; });
    const char *const preco =
        "UPDATE TABPRE_PRODUTO SET PREC_PRECO = 99, PREC_PRECO_ORI = 99 WHERE PREC_PRODUTO = 'K07' AND PREC_FAIXA = 1";
    const char *const esgota = "UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'S' WHERE PAIT_CODI = 'K07' AND PAIT_TAM = 'M'";
    const struct {
        const char *nome;
        QStringList muda;
        const char *recusa; // in the save's refusal, or none
        const char *k07;    // K07's stored lines otherwise
    } casos[] = {
        {"price changed", {preco}, nullptr, "K07 M 99,00, K07 G 99,00"},
        {"cell sold out", {esgota}, "Produto: K07", nullptr},
        {"price changed and cell sold out", {preco, esgota}, "Produto: K07", nullptr},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nome);
        QString resultado[2];
        for (const bool adiantada : {true, false}) {
            SCOPED_TRACE(adiantada ? "read ahead" : "not read ahead");
            GravacaoPedido::LeituraAdiantadaCabe = [adiantada] { return adiantada; };
            cabecalhoNovo();
            c->precos.tabela = "SUL";
            for (int p = 0; p < 20; ++p) {
                digita(produto(p), "M", 2);
                digita(produto(p), "G", 3);
            }
            if (adiantada) {
                // the window's pause after the last line, and the reads it starts
                c->LinhasMudaram();
                for (int i = 0;
                     i < 5000 && (c->AdiantaDigitadas("SUL") || c->DigitadasPendentes() || !db.LeitorLivre()); ++i) {
                    QCoreApplication::processEvents();
                    QThread::msleep(2);
                }
                ASSERT_FALSE(c->DigitadasPendentes());
            }
            for (const QString &m : k.muda)
                naOutraCopia(m);
            rec->clear();
            const bool gravou = g->Confirmar();
            const QString avisos = rec->texts().join(" / ");
            if (k.recusa) {
                EXPECT_FALSE(gravou);
                EXPECT_TRUE(avisos.contains("Favor corrigir os seguintes campos")) << avisos.toStdString();
                EXPECT_TRUE(avisos.contains(k.recusa)) << avisos.toStdString();
                resultado[adiantada] = avisos;
            } else {
                ASSERT_TRUE(gravou) << avisos.toStdString();
                const QString gravado = pedidosNovos().join(" / ");
                EXPECT_TRUE(gravado.contains(k.k07)) << gravado.toStdString();
                EXPECT_TRUE(gravado.contains("K08 M 28,25, K08 G 28,25")) << gravado.toStdString();
                resultado[adiantada] = gravado.section('|', 1);
            }
            db.Transaction()->Rollback();
            execSql(*outra, "UPDATE TABPRE_PRODUTO SET PREC_PRECO = 27.25, PREC_PRECO_ORI = 27.25 "
                            "WHERE PREC_PRODUTO = 'K07' AND PREC_FAIXA = 1");
            execSql(*outra, "UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'N' WHERE PAIT_CODI = 'K07'");
            execSql(*outra, "DELETE FROM PED_ITEN WHERE PEDIT_NUME NOT IN ('00006', '00012')");
            execSql(*outra, "DELETE FROM PEDIDO WHERE PED_NUME NOT IN ('00006', '00012')");
        }
        EXPECT_EQ(resultado[true].toStdString(), resultado[false].toStdString());
    }
}

} // namespace
