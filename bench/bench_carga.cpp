// A full catalogue (50 000 customers with a contact each, 20 000 products,
// 200 000 grid cells, 100 000 price tiers and the small tables) written
// through the load writer into a fresh upgraded database and, table by table
// in turn with it, the same rows through raw prepared INSERTs on the Firebird
// API in one transaction into another fresh copy (the floor). Prints rows/s
// of both, their ratio, the time of a
// reload over the loaded data, and the longest gap between two progress
// calls (the window repaints its bar on each).
//
//     bench_carga [scale]      scale 1 = the full catalogue (default)
//     bench_carga janela [n]   the load window's event loop, n rounds (see below)
#include "FakeBackOffice.h"
#include "MedidasBench.h"
#include "TabelaRecebida.h"
#include "TestDb.h"

#include "data/XRDatabase.h"
#include "data/XREstatisticas.h"
#include "data/XRTransaction.h"
#include "data/untDMRepres.h"
#include "platform/DialogService.h"
#include "platform/fb/FbApi.h"
#include "sync/untCargas.h"
#include "sync/untDMComunicacao.h"
#include "sync/untDMRemoto.h"

#include <firebird/Interface.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <cstring>
#include <memory>
#include <vector>

#include <sched.h>
#include <time.h>
#include <unistd.h>

using namespace Firebird;

namespace {

std::unique_ptr<DataSet> tabela(const QString &nome, const QStringList &campos) { return TabelaRecebida(nome, campos); }

QString num(int i, int largura) { return QString::number(i).rightJustified(largura, QLatin1Char('0')); }
// Concatenations made plain texts, so they fit in a row of variants.
QVariant V(const QString &s) { return s; }

TListaCDS catalogo(double escala)
{
    const int clientes = int(50000 * escala), produtos = int(20000 * escala), celulas = int(200000 * escala),
              faixas = int(100000 * escala);
    TListaCDS l;
    auto t = tabela("PRODUTO", {"PROD_CODI", "PROD_DESC", "PROD_UNID", "PROD_PESO", "PROD_COLECAO"});
    std::vector<Row> r;
    for (int i = 0; i < produtos; ++i)
        r.push_back({V("P" + num(i, 6)), V("PRODUTO " + QString::number(i)), "UN", QString::number(0.25 + i % 9), "V25"});
    t->setRows(std::move(r));
    l.push_back(std::move(t));

    t = tabela("COLECAO", {"COL_COLECAO", "COL_DESCRICAO"});
    for (int i = 0; i < 20; ++i)
        t->appendRow({V("C" + num(i, 3)), V("Coleção " + QString::number(i))});
    l.push_back(std::move(t));
    t = tabela("CONDICAO", {"COND_CODCOND", "COND_DESCRICAO", "COND_NRPAR", "COND_TAXA"});
    for (int i = 0; i < 30; ++i)
        t->appendRow({V("CD" + num(i, 3)), V("Condição " + QString::number(i)), QString::number(i % 4), "1.5"});
    l.push_back(std::move(t));
    t = tabela("COTAS", {"COT_COLECAO", "COT_PRODUTO", "COT_QTDE", "COT_VALOR"});
    for (int i = 0; i < 100; ++i)
        t->appendRow({"C001", V("P" + num(i, 6)), "10", "99.9"});
    l.push_back(std::move(t));
    t = tabela("TABPRECO", {"TABP_REGIAO", "TABP_DESCRICAO", "TABP_VLRMINIMO"});
    for (int i = 0; i < 10; ++i)
        t->appendRow({V("T" + num(i, 2)), V("Tabela " + QString::number(i)), "100"});
    l.push_back(std::move(t));

    t = tabela("TABPRE_PRODUTO",
               {"PREC_PRODUTO", "PREC_TABELA", "PREC_FAIXA", "PREC_QTDMAXIMA", "PREC_PRECO", "PREC_PRECO_ORI", "PREC_FAIXA_TAM"});
    r.clear();
    for (int i = 0; i < faixas; ++i)
        r.push_back({V("P" + num(i / 5 % std::max(1, produtos), 6)), V("T" + num(i / 5 / std::max(1, produtos), 2)),
                     QString::number(i % 5 + 1), QString::number((i % 5 + 1) * 10), "12.5", "13.75",
                     i % 2 ? QVariant("UU") : QVariant()});
    t->setRows(std::move(r));
    l.push_back(std::move(t));

    t = tabela("CLIENTE", {"CLI_CODI", "CLI_NOME", "CLI_FANT", "CLI_CNPJ", "CLI_TELE", "CLI_MAIL", "CLI_ENDE", "CLI_BAIR",
                           "CLI_CEP", "CLI_UF", "CLI_NOMCID", "CLI_DTCA"});
    r.clear();
    for (int i = 0; i < clientes; ++i) {
        const QString d = num(i, 8);
        r.push_back({V("E" + num(i, 6)), V("CLIENTE " + d), V("FANTASIA " + d),
                     V(d.left(2) + "." + d.mid(2, 3) + "." + d.mid(5, 3) + "/0001-" + num(i % 97, 2)), "11 5555-0000",
                     V("c" + d + "@exemplo.com"), V("RUA " + d), "CENTRO", "01000-000", "SP", "SAO PAULO", "05/01/2024"});
    }
    t->setRows(std::move(r));
    l.push_back(std::move(t));

    t = tabela("CONTATO_CLI", {"CONT_CCLI", "CONT_ITEM", "CONT_NOME", "CONT_FONE", "CONT_MAIL"});
    r.clear();
    for (int i = 0; i < clientes; ++i)
        r.push_back({V("E" + num(i, 6)), "1", V("CONTATO " + QString::number(i)), "11 9999-0000", "x@exemplo.com"});
    t->setRows(std::move(r));
    l.push_back(std::move(t));

    t = tabela("PA_ITEN", {"PAIT_CODI", "PAIT_COR", "PAIT_DSCOR", "PAIT_TAM", "PAIT_IDESGOTADO", "PAIT_QTDE"});
    r.clear();
    for (int i = 0; i < celulas; ++i)
        r.push_back({V("P" + num(i / 10 % std::max(1, produtos), 6)), V("C" + num(i / 10 / std::max(1, produtos), 2)), "COR",
                     num(i % 10, 2), "N", QString::number(i % 50)});
    t->setRows(std::move(r));
    l.push_back(std::move(t));

    t = tabela("TABPRZ", {"TABP_PRAZO", "TABP_DESCRICAO"});
    for (int i = 0; i < 10; ++i)
        t->appendRow({num(i * 15, 3), V(QString::number(i * 15) + " dias")});
    l.push_back(std::move(t));
    return l;
}

qint64 linhas(const TListaCDS &l)
{
    qint64 n = 0;
    for (const auto &t : l)
        n += t->recordCount();
    return n;
}

// CPU seconds of the whole process: the embedded engine works in it too,
// so this leaves out only the waits on the disk and other processes.
double cpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct Medida {
    double segundos = 0;
    double cpu = 0;
    double maiorIntervaloMs = 0;
    QString ondeIntervalo; // the table, and whether the gap came before its rows
    double commitMs = 0;
};

// One side's time, summed over its steps.
struct Cronometro {
    Medida &m;
    QElapsedTimer relogio;
    double cpu0;
    explicit Cronometro(Medida &medida)
        : m(medida)
        , cpu0(cpu())
    {
        relogio.start();
    }
    ~Cronometro()
    {
        m.segundos += relogio.nsecsElapsed() / 1e9;
        m.cpu += cpu() - cpu0;
    }
};

// Tables through GravaDados in one held unit, committed at the end; the
// longest gap between two progress calls across them.
class Carregador {
public:
    Carregador(TDMRepres &dm, TClientModule1 &cm)
        : m_dm(dm)
        , m_cm(cm)
        , m_retencao(std::make_unique<RetencaoCommits>(*dm.XRTransaction))
    {
    }

    void tabela(DataSet &t)
    {
        Cronometro c(m);
        m_intervalo.start();
        const auto desdeUltima = [&] { return m_antes + m_intervalo.nsecsElapsed() / 1e6; };
        const bool ok = m_cm.GravaDados(
            &t,
            [&](int pos, int) {
                const double ms = desdeUltima();
                if (ms > m.maiorIntervaloMs) {
                    m.maiorIntervaloMs = ms;
                    m.ondeIntervalo = t.objectName() + (pos == 0 ? " (before its rows)" : " (rows)");
                }
                m_antes = 0;
                m_intervalo.restart();
            },
            true);
        m_antes = desdeUltima();
        if (!ok) {
            std::fprintf(stderr, "load failed on %s: %s\n", qPrintable(t.objectName()),
                         qPrintable(static_cast<DialogRecorder &>(dialogs()).texts().join(" | ")));
            std::exit(1);
        }
    }

    Medida conclui()
    {
        Cronometro c(m);
        m_retencao.reset();
        QElapsedTimer commit;
        commit.start();
        m_dm.XRTransaction->CommitRetaining();
        m.commitMs = commit.nsecsElapsed() / 1e6;
        return m;
    }

    Medida m;

private:
    TDMRepres &m_dm;
    TClientModule1 &m_cm;
    std::unique_ptr<RetencaoCommits> m_retencao;
    // since the last progress call, without the other side's steps
    // between two tables
    QElapsedTimer m_intervalo;
    double m_antes = 0;
};

Medida carrega(TDMRepres &dm, TClientModule1 &cm, TListaCDS &lista)
{
    Carregador c(dm, cm);
    for (auto &t : lista)
        c.tabela(*t);
    return c.conclui();
}

// The same rows as plain prepared INSERTs in one transaction: one statement
// per table, text parameters the engine converts, one message layout for all
// rows.
class Brutos {
public:
    explicit Brutos(TXRDatabase &db)
        : m_master(fb_get_master_interface())
        , m_st(m_master->getStatus())
        , m_att(db.Attachment().handle())
        , m_fbt(db.Transaction()->Engine())
    {
    }
    ~Brutos() { m_st.dispose(); }

    void tabela(const DataSet &t)
    {
        Cronometro c(m);
        const int n = t.fieldCount();
        const bool cliente = t.objectName() == QLatin1String("CLIENTE");
        const bool contato = t.objectName() == QLatin1String("CONTATO_CLI");
        const int faixa = t.objectName() == QLatin1String("TABPRE_PRODUTO") ? t.fieldIndex("PREC_FAIXA_TAM") : -1;
        QStringList cols = t.fieldNames(), marcas;
        if (cliente)
            cols << "CLI_CODCLIEMP";
        for (int i = 0; i < cols.size(); ++i)
            marcas << "?";
        const QByteArray sql = ("INSERT INTO " + t.objectName() + " (" + cols.join(',') + ") VALUES (" + marcas.join(',') + ")").toUtf8();
        IStatement *stmt = m_att->prepare(&m_st, m_fbt.handle(), 0, sql.constData(), SQL_DIALECT_V6, 0);
        IMetadataBuilder *b = m_master->getMetadataBuilder(&m_st, unsigned(cols.size()));
        for (unsigned i = 0; i < unsigned(cols.size()); ++i) {
            b->setType(&m_st, i, SQL_VARYING + 1);
            b->setCharSet(&m_st, i, 4);
            b->setLength(&m_st, i, 400);
        }
        IMessageMetadata *meta = b->getMetadata(&m_st);
        b->release();
        std::vector<unsigned char> buf(meta->getMessageLength(&m_st));
        std::vector<unsigned> off(cols.size()), nul(cols.size());
        for (unsigned i = 0; i < unsigned(cols.size()); ++i) {
            off[i] = meta->getOffset(&m_st, i);
            nul[i] = meta->getNullOffset(&m_st, i);
        }
        auto poe = [&](unsigned i, const QVariant &v) {
            auto *flag = reinterpret_cast<short *>(&buf[nul[i]]);
            if (v.isNull() || !v.isValid()) {
                *flag = -1;
                return;
            }
            *flag = 0;
            const QByteArray b8 = v.toString().toUtf8();
            const ISC_USHORT len = ISC_USHORT(b8.size());
            std::memcpy(&buf[off[i]], &len, sizeof len);
            std::memcpy(&buf[off[i]] + sizeof len, b8.constData(), size_t(len));
        };
        for (int r = 0; r < t.recordCount(); ++r) {
            const Row &row = t.rowAt(r);
            for (int c = 0; c < n; ++c)
                poe(unsigned(c), c == faixa && row[size_t(c)].isNull() ? QVariant("UU") : row[size_t(c)]);
            if (cliente) {
                poe(unsigned(t.fieldIndex("CLI_CODI")), num(m_codigo++, 5));
                poe(unsigned(n), row[size_t(t.fieldIndex("CLI_CODI"))]);
            }
            if (contato)
                poe(unsigned(t.fieldIndex("CONT_CCLI")), num(r + 1, 5));
            stmt->execute(&m_st, m_fbt.handle(), meta, buf.data(), nullptr, nullptr);
        }
        meta->release();
        stmt->free(&m_st);
    }

    Medida conclui()
    {
        Cronometro c(m);
        m_fbt.commitRetaining();
        return m;
    }

    Medida m;

private:
    IMaster *m_master;
    ThrowStatusWrapper m_st;
    IAttachment *m_att;
    fb::Transaction &m_fbt;
    int m_codigo = 1;
};

[[noreturn]] void falhaBruta(const FbException &e)
{
    char texto[2048] = {};
    fb_get_master_interface()->getUtilInterface()->formatStatus(texto, sizeof texto - 1, e.getStatus());
    std::fprintf(stderr, "raw insert failed: %s\n", texto);
    std::exit(1);
}

// The load into a fresh copy of the upgraded database, then again over
// itself; and the raw INSERTs into another fresh copy, table by table in
// turn with the load, so both sides meet the same drift of this machine's
// speed and of its disk (a floor timed before and after the whole load
// missed drifts of 1.3-2.4x between its two halves).
struct Carga {
    Medida primeira, recarga, bruto;
};
Carga medeCarga(const QString &modelo, TListaCDS &lista, bool porTabela = true)
{
    ScratchInstall instBruto;
    installTemplate(instBruto, modelo);
    auto dbBruto = instBruto.connect();
    ScratchInstall inst; // the program's paths lead here from now on
    installTemplate(inst, modelo);
    TDMRepres dm{TDMRepresGanchos{}};
    TClientModule1 cm;
    Carga c;
    try {
        Brutos brutos(*dbBruto);
        Carregador carregador(dm, cm);
        for (size_t i = 0; i < lista.size(); ++i) {
            const Medida b0 = brutos.m, c0 = carregador.m;
            // each side goes first on every other table
            if (i % 2 == 0)
                brutos.tabela(*lista[i]);
            carregador.tabela(*lista[i]);
            if (i % 2 == 1)
                brutos.tabela(*lista[i]);
            if (porTabela)
                std::printf("  %-15s %7d rows: load %6.2f s cpu %5.2f s, raw %6.2f s cpu %5.2f s\n",
                            qPrintable(lista[i]->objectName()), lista[i]->recordCount(),
                            carregador.m.segundos - c0.segundos, carregador.m.cpu - c0.cpu,
                            brutos.m.segundos - b0.segundos, brutos.m.cpu - b0.cpu);
        }
        c.bruto = brutos.conclui();
        c.primeira = carregador.conclui();
    } catch (const FbException &e) {
        falhaBruta(e);
    }
    dbBruto.reset();
    QStringList nomes;
    for (const auto &t : lista)
        nomes << t->objectName();
    AtualizaEstatisticas(*dm.XRDtRepres, nomes);
    dm.XRTransaction->CommitRetaining();
    c.recarga = carrega(dm, cm, lista);
    std::printf("after reload: %s customers, %s contacts\n",
                qPrintable(scalar(*dm.XRDtRepres, "SELECT COUNT(*) FROM CLIENTE").toString()),
                qPrintable(scalar(*dm.XRDtRepres, "SELECT COUNT(*) FROM CONTATO_CLI").toString()));
    return c;
}

} // namespace

// ------------------------------------------------------------------ the window
// The load window against a local fake back office: the longest stall of
// its event loop while a 200 000-cell catalogue downloads and decodes
// (goal < 100 ms), against the longest stall of the same idle loop (the
// floor), then while it is written and written again over itself (among
// the rows, where the bar moves, goal < 100 ms; and with the commit at the
// end), and after the rows until the load ends: commit, statistics, the
// back office's confirmation (goal < 100 ms); and a server that accepts the
// request and then says nothing: the window keeps answering and closing it
// ends the call (goal < 1 s).
namespace janela {

using nlohmann::json;

std::string txt(const QString &q) { return q.toStdString(); }

json catalogoGrande()
{
    json grade = json::array(), produtos = json::array(), precos = json::array();
    for (int i = 0; i < 200000; ++i)
        grade.push_back({{"PAIT_CODI", txt("P" + num(i / 10, 6))},
                         {"PAIT_COR", txt("C" + num(i / 5 % 2, 2))},
                         {"PAIT_DSCOR", "COR DA GRADE"},
                         {"PAIT_TAM", num(i % 5, 2).toStdString()},
                         {"PAIT_FAIXA_TAM", "UU"},
                         {"PAIT_POS_TAM", std::to_string(i % 5 + 1)},
                         {"PAIT_IDESGOTADO", "N"},
                         {"PAIT_QTDE", std::to_string(i % 50)}});
    for (int i = 0; i < 20000; ++i) {
        produtos.push_back({{"PROD_CODI", txt("P" + num(i, 6))},
                            {"PROD_DESC", txt("PRODUTO DE TESTE " + QString::number(i))},
                            {"PROD_UNID", "PC"},
                            {"PROD_PESO", "0.25"}});
        for (int f = 1; f <= 3; ++f)
            precos.push_back({{"PREC_PRODUTO", txt("P" + num(i, 6))},
                              {"PREC_TABELA", "T1"},
                              {"PREC_FAIXA", std::to_string(f)},
                              {"PREC_QTDMAXIMA", std::to_string(f * 50)},
                              {"PREC_PRECO", "12.5"},
                              {"PREC_PRECO_ORI", "13.75"},
                              {"PREC_FAIXA_TAM", "UU"}});
    }
    return {{"PRODUTO", produtos},
            {"TABPRECO", json::array({{{"TABP_REGIAO", "T1"}, {"TABP_DESCRICAO", "TABELA"}}})},
            {"TABPRE_PRODUTO", precos},
            {"PA_ITEN", grade}};
}

json cenario(const json &carga)
{
    return {{"versao", "9"},
            {"carga_dados", carga},
            {"configuracao",
             {{"conf_codigo", "7"}, {"conf_descricao", "Grande"}, {"conf_dtvalidade", "31-12-2030"},
              {"conf_dtdeentrega", "01-01-2025"}, {"conf_dtateentrega", "31-12-2030"}}}};
}

// A timer's beats while a condition holds: the longest gap that began
// while it held, and the longest between two beats that both counted (the
// other one ran past the condition's end: for the writing, the commit).
class Pulso {
public:
    explicit Pulso(std::function<bool()> conta)
        : m_conta(std::move(conta))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const qint64 agora = m_relogio.nsecsElapsed();
            const bool conta = m_conta();
            if (m_anterior >= 0 && m_contava) {
                const double ms = (agora - m_anterior) / 1e6;
                m_maior = std::max(m_maior, ms);
                if (conta)
                    m_maiorDentro = std::max(m_maiorDentro, ms);
            }
            m_contava = conta;
            m_anterior = agora;
            if (m_contava)
                ++batidas;
        });
        m_relogio.start();
        m_timer.start();
    }
    double maiorMs() const { return m_maior; }
    double maiorDentroMs() const { return m_maiorDentro; }
    int batidas = 0;

private:
    std::function<bool()> m_conta;
    QTimer m_timer;
    QElapsedTimer m_relogio;
    qint64 m_anterior = -1;
    bool m_contava = false;
    double m_maior = 0;
    double m_maiorDentro = 0;
};

void espera(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The fake back office stands for a server on another machine: started on
// the processors the bench leaves free, where the busy processes of
// BENCH_CARGA neither hold up its start (over ten seconds for a large
// catalogue on a loaded machine) nor its answers. Only this thread's
// affinity is widened, and only until the server has started.
struct ForaDoBench {
    cpu_set_t antes{};
    ForaDoBench()
    {
        sched_getaffinity(0, sizeof antes, &antes);
        cpu_set_t livres;
        CPU_ZERO(&livres);
        const long n = std::min<long>(CPU_SETSIZE, sysconf(_SC_NPROCESSORS_ONLN));
        for (int i = 0; i < n; ++i)
            if (!CPU_ISSET(i, &antes))
                CPU_SET(i, &livres);
        if (CPU_COUNT(&livres) > 0)
            sched_setaffinity(0, sizeof livres, &livres);
    }
    void volta() { sched_setaffinity(0, sizeof antes, &antes); }
};

// One scratch install with both clients on the fake and the window open.
struct Ambiente {
    explicit Ambiente(const QString &modelo, const json &c)
        : fake(c, 600)
    {
        fora.volta();
        installTemplate(inst, modelo);
        dmc.DsHost = cm.DsHost = QStringLiteral("127.0.0.1");
        dmc.NrPorta = cm.NrPorta = fake.porta;
        TDMRepresGanchos g;
        g.RetornaConexaoRest = [] { return true; };
        dm = std::make_unique<TDMRepres>(g);
        w = new TfmCargas();
        w->show();
        // the opening requests run once it is shown
        QElapsedTimer limite;
        limite.start();
        while (w && !w->Aberta() && limite.elapsed() < 30000) {
            medidas::esperaOcioso(20);
        }
        if (!w || !w->bConexao)
            throw std::runtime_error("the load window did not connect");
    }
    ~Ambiente()
    {
        delete w.data();
        dm.reset();
    }
    ScratchInstall inst;
    ForaDoBench fora;
    FakeBackOffice fake;
    TDMComunicacao dmc;
    TClientModule1 cm;
    std::unique_ptr<TDMRepres> dm;
    QPointer<TfmCargas> w;
};

int executa(int rodadas)
{
    ScopedDialogRecorder rec;
    const QString modelo = upgradedTemplate();
    const json grande = cenario(catalogoGrande());
    json parado = cenario(json{{"PRODUTO", json::array({{{"PROD_CODI", "P1"}}})}});
    parado["answers"] = {{"CarregaDados", {{"delay", 120}}}};
    std::printf("load window, %d rounds; catalogue of 200000 grid cells, %d processors, load %.2f\n", rodadas,
                medidas::processadores(), medidas::cargaMaquina());
    medidas::imprimeMeta("the window's longest stall < 100 ms while the catalogue downloads and decodes, and "
                         "while the rows of a load and of a reload are written (the bar repaints); closing a "
                         "call to a silent server ends it within 1000 ms; every round");
    bool ok = true;
    for (int r = 1; r <= rodadas; ++r) {
        {
            Ambiente a(modelo, grande);
            TfmCargas *w = a.w;
            // the floor: the same loop idle, beating for a second
            double piso = 0;
            {
                Pulso p([] { return true; });
                espera(1000);
                piso = p.maiorMs();
            }
            QElapsedTimer relogio;
            qint64 inicioEscrita = -1;
            Pulso servidor([w, &relogio, &inicioEscrita] {
                if (w->Carregando() && inicioEscrita < 0)
                    inicioEscrita = relogio.elapsed();
                return w->Ocupada() && !w->Carregando() && inicioEscrita < 0;
            });
            Pulso escrita([w] { return w->Carregando(); });
            // after the rows until the load ends: the commit, the plans'
            // statistics, the back office's confirmation, the last load read
            Pulso depois([w, &inicioEscrita] { return inicioEscrita >= 0 && !w->Carregando() && w->Ocupada(); });
            rec->clear();
            rec->pushAnswer(MsgResult::Yes);
            relogio.start();
            w->btnSincronizar->click();
            const qint64 total = relogio.elapsed();
            const bool concluida = rec->texts().contains(QStringLiteral("Sincronização Concluída"));
            ok = ok && concluida && servidor.maiorMs() < 100 && escrita.maiorDentroMs() < 100 &&
                 depois.maiorDentroMs() < 100;
            std::printf("round %d: download+decode %.2f s, longest stall %.1f ms (floor %.1f ms, goal < 100), "
                        "%d beats; writing %.2f s, longest stall %.1f ms (among the rows %.1f ms, goal < 100; "
                        "beyond them the final commit); after the rows %.1f ms (goal < 100); %s\n",
                        r, inicioEscrita / 1000.0, servidor.maiorMs(), piso, servidor.batidas,
                        (total - inicioEscrita) / 1000.0, escrita.maiorMs(), escrita.maiorDentroMs(),
                        depois.maiorDentroMs(),
                        concluida ? "loaded" : qPrintable(rec->texts().join(QStringLiteral(" | "))));

            // the same configuration again over the loaded rows
            Pulso recarga([w] { return w->Carregando(); });
            bool escreveu = false;
            Pulso depoisRecarga([w, &escreveu] {
                escreveu = escreveu || w->Carregando();
                return escreveu && !w->Carregando() && w->Ocupada();
            });
            rec->clear();
            rec->pushAnswer(MsgResult::Yes);
            relogio.restart();
            w->btnSincronizar->click();
            const bool recarregada = rec->texts().contains(QStringLiteral("Sincronização Concluída"));
            ok = ok && recarregada && recarga.maiorDentroMs() < 100 && depoisRecarga.maiorDentroMs() < 100;
            std::printf("round %d: reload %.2f s, writing: longest stall %.1f ms (among the rows %.1f ms, goal < 100; "
                        "beyond them the final commit); after the rows %.1f ms (goal < 100); %s\n", r,
                        relogio.elapsed() / 1000.0, recarga.maiorMs(), recarga.maiorDentroMs(),
                        depoisRecarga.maiorDentroMs(),
                        recarregada ? "loaded" : qPrintable(rec->texts().join(QStringLiteral(" | "))));
        }
        {
            Ambiente a(modelo, parado);
            TfmCargas *w = a.w;
            QElapsedTimer relogio;
            qint64 pedidoFechar = -1;
            Pulso p([w] { return w->Ocupada(); });
            QTimer::singleShot(1500, w, [w, &relogio, &pedidoFechar] {
                pedidoFechar = relogio.elapsed();
                w->close();
            });
            rec->clear();
            rec->pushAnswer(MsgResult::Yes);
            relogio.start();
            w->btnSincronizar->click();
            const qint64 fim = relogio.elapsed();
            const double cancelamento = pedidoFechar < 0 ? -1 : double(fim - pedidoFechar);
            ok = ok && cancelamento >= 0 && cancelamento < 1000 && p.maiorMs() < 100;
            std::printf("round %d: stalled server answered for %.2f s, longest stall %.1f ms, %d beats; "
                        "closing ended the call in %.0f ms (goal < 1000); messages: %s\n",
                        r, pedidoFechar / 1000.0, p.maiorMs(), p.batidas, cancelamento,
                        qPrintable(rec->texts().join(QStringLiteral(" | "))));
        }
    }
    return medidas::resultadoMetas(ok);
}

} // namespace janela

// bench_carga [scale]
// bench_carga janela [rounds]
int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    medidas::plataformaPadrao();
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "janela")
        return janela::executa(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
    const double escala = argc > 1 ? std::atof(argv[1]) : 1.0;
    ScopedDialogRecorder rec;
    const QString modelo = upgradedTemplate();

    {
        // The engine's first databases pay for its start; neither side should.
        TListaCDS aquecimento = catalogo(0.02);
        medeCarga(modelo, aquecimento, false);
    }
    medidas::imprimeMeta("load rows/s >= 0.65x raw prepared INSERTs; the longest gap between two progress calls "
                         "(each repaints the bar) < 100 ms while loading and while reloading");
    TListaCDS lista = catalogo(escala);
    const qint64 total = linhas(lista);
    std::printf("catalogue: %lld rows in %zu tables (scale %.2f)\n", static_cast<long long>(total), lista.size(), escala);

    const Carga c = medeCarga(modelo, lista);
    if (!rec->texts().isEmpty()) {
        std::fprintf(stderr, "load reported: %s\n", qPrintable(rec->texts().join(" | ")));
        return 1;
    }
    const Medida &bruto = c.bruto;
    const double taxaCarga = total / c.primeira.segundos, taxaBruta = total / bruto.segundos;
    std::printf("load (GravaDados):   %8.2f s  %10.0f rows/s  cpu %6.2f s  %10.0f rows/cpu-s\n", c.primeira.segundos,
                taxaCarga, c.primeira.cpu, total / c.primeira.cpu);
    std::printf("raw prepared INSERT: %8.2f s  %10.0f rows/s  cpu %6.2f s  %10.0f rows/cpu-s  (table by table in "
                "turn with the load)\n",
                bruto.segundos, taxaBruta, bruto.cpu, total / bruto.cpu);
    const bool taxaOk = taxaCarga / taxaBruta >= 0.65;
    std::printf("ratio load/raw:      %8.2f wall, %.2f cpu (goal >= 0.65)%s\n", taxaCarga / taxaBruta,
                bruto.cpu / c.primeira.cpu, taxaOk ? "" : "  UNDER");
    std::printf("reload over loaded:  %8.2f s  %10.0f rows/s  cpu %6.2f s\n", c.recarga.segundos,
                total / c.recarga.segundos, c.recarga.cpu);
    std::printf("longest progress gap: load %.1f ms, %s; reload %.1f ms, %s\n", c.primeira.maiorIntervaloMs,
                qPrintable(c.primeira.ondeIntervalo), c.recarga.maiorIntervaloMs, qPrintable(c.recarga.ondeIntervalo));
    std::printf("final commit (the bar stands full meanwhile): load %.1f ms, reload %.1f ms\n", c.primeira.commitMs,
                c.recarga.commitMs);
    bool ok = medidas::imprimeRodadasMs("longest progress gap while loading", {c.primeira.maiorIntervaloMs}, 100);
    ok = medidas::imprimeRodadasMs("longest progress gap while reloading", {c.recarga.maiorIntervaloMs}, 100) && ok;
    return medidas::resultadoMetas(ok && taxaOk);
}
