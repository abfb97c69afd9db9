// The dashboard on generated data (20 000 orders, 200 000 lines) plus one
// slow tile: a 5 ms timer records how late the main thread answers while
// the tiles refresh, and whether the window paints before any tile has rows.
// Baseline in each round: the same statements opened one after the other in
// the main thread, the slow one's own time measured there rather than
// assumed, once before the dashboard and once after (their mean: this
// machine's speed drifts by a third from one run of seconds to the next).
// The slow statement is sized at start to twice the dashboard's own
// statements together (and at least 3.5 s): the other tiles then fit beside
// it even on two cores, where they share the processor with it.
#include "MedidasBench.h"
#include "test_shell_fixture.h"

#include "components/XRWidget.h"
#include "data/XRQuery.h"
#include "platform/DialogService.h"
#include "windows/principal/untPrincipal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QTimer>

#include <cstdio>

namespace {

constexpr double kLentoMinimoMs = 2000;

// Its time grows with n, a few milliseconds a step.
QString sqlLento(int n)
{
    return QStringLiteral("SELECT COUNT(*) AS VALOR FROM RDB$FIELDS A, RDB$FIELDS B, (SELECT FIRST %1 1 AS X FROM "
                          "RDB$FIELDS, (SELECT FIRST 20 1 AS Y FROM RDB$FIELDS) D) C")
        .arg(n);
}

QString kSqlLento;

void geraDados(const ScratchInstall &inst)
{
    auto db = inst.connect();
    execSql(*db, QStringLiteral(
                     "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN "
                     "WHILE (i <= 500) DO BEGIN "
                     "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_NOMCID) VALUES (LPAD(:i, 5, '0'), "
                     "'CLIENTE ' || :i, 'CIDADE ' || MOD(:i, 40)); i = i + 1; END "
                     "i = 1; WHILE (i <= 1000) DO BEGIN "
                     "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('P' || :i, 'PRODUTO ' || :i); i = i + 1; END "
                     "END"));
    execSql(*db, QStringLiteral(
                     "EXECUTE BLOCK AS DECLARE i INTEGER = 1; DECLARE j INTEGER; BEGIN "
                     "WHILE (i <= 20000) DO BEGIN "
                     "INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTEN, PED_PDESC) VALUES (LPAD(:i, 5, '0'), "
                     "LPAD(MOD(:i, 500) + 1, 5, '0'), CURRENT_DATE - MOD(:i, 360), MOD(:i, 10)); "
                     "j = 1; WHILE (j <= 10) DO BEGIN "
                     "INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC) VALUES "
                     "(LPAD(:i, 5, '0'), :j, 'P' || (MOD(:i * 7 + :j, 1000) + 1), MOD(:j, 6) + 1, 10 + MOD(:i, 50)); "
                     "j = j + 1; END i = i + 1; END END"));
    db->Transaction()->Commit();
}

// Largest delay of a 5 ms timer beyond its interval.
class Medidor : public QObject {
public:
    Medidor()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 agora = m_relogio.nsecsElapsed();
            if (m_ultimo >= 0 && (agora - m_ultimo) / 1e6 - 5.0 > m_maior) {
                m_maior = (agora - m_ultimo) / 1e6 - 5.0;
                m_quando = m_ultimo / 1e6;
            }
            m_ultimo = agora;
        });
    }
    void Inicia()
    {
        m_relogio.start();
        m_ultimo = -1;
        m_maior = 0;
        m_timer.start();
    }
    double Para()
    {
        m_timer.stop();
        return m_maior;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_relogio;
    qint64 m_ultimo = -1;
    double m_maior = 0;

public:
    double m_quando = 0;
};

class PrimeiraPintura : public QObject {
public:
    explicit PrimeiraPintura(const TfmPrincipal &fm)
        : m_fm(fm)
    {
    }
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && m_ms < 0) {
            m_ms = m_relogio.elapsed();
            for (const TWidgetPainel &w : m_fm.Widgets())
                m_comDados = m_comDados || w.widget->Dados()->active();
        }
        return QObject::eventFilter(obj, e);
    }
    void Inicia() { m_relogio.start(); }
    qint64 m_ms = -1;
    bool m_comDados = false;

private:
    const TfmPrincipal &m_fm;
    QElapsedTimer m_relogio;
};

// Runs until the condition holds or the limit passes, answering events.
void roda(const std::function<bool()> &fim, int limiteMs) { medidas::esperaEventos(fim, limiteMs, 5); }

// Every tile has its text and none is working. The tiles start once the
// check of their texts begun before the show has answered: until then none
// is working, and none has a text.
bool tilesParados(const TfmPrincipal &fm)
{
    for (const TWidgetPainel &w : fm.Widgets())
        if (w.sql.isEmpty() || w.widget->Trabalhando())
            return false;
    return true;
}

double abreNaThreadPrincipal(const QString &sql)
{
    QElapsedTimer c;
    c.start();
    TXRQuery q;
    q.SetDatabase(DMRepres->XRDtRepres);
    q.SQL().SetText(sql);
    q.Open();
    return double(c.nsecsElapsed()) / 1e6;
}

// The slow statement at twice the dashboard's own statements, at least 3.5 s.
QString calibraLento(const TGanchosPrincipal &g)
{
    double painel = 0;
    {
        TfmPrincipal fm(g);
        fm.show(); // the tiles take their statements from the settings here
        fm.Timer1->stop();
        roda([&fm] { return tilesParados(fm); }, 120000);
        for (const TWidgetPainel &w : fm.Widgets())
            if (!w.widget->SQL().Text().trimmed().isEmpty())
                painel += abreNaThreadPrincipal(w.widget->SQL().Text());
    }
    const double alvo = std::max(3500.0, 2 * painel);
    int n = 100;
    double ms = abreNaThreadPrincipal(sqlLento(n));
    for (int i = 0; i < 3 && (ms < alvo * 0.9 || ms > alvo * 1.2); ++i) {
        n = std::max(1, int(n * alvo / std::max(ms, 1.0)));
        ms = abreNaThreadPrincipal(sqlLento(n));
    }
    std::printf("dashboard's own statements %.0f ms together in the main thread; slow statement sized at %.0f ms\n",
                painel, ms);
    return sqlLento(n);
}

struct Rodada {
    double stall = 0, total = 0, lentoAntes = 0, lentoDepois = 0, maiorConsulta = 0;
    // the slow statement's own time about the dashboard's: measured just
    // before and just after it, as this machine's speed drifts from one
    // run of seconds to the next
    double lento() const { return (lentoAntes + lentoDepois) / 2; }
};

// One round: the slow statement alone in the main thread; the dashboard with
// the slow tile, from show until every tile is done; then its statements
// opened one after the other in the main thread. The slow one's own time,
// before and after, is the baseline of this round.
Rodada rodada(const TGanchosPrincipal &g, Medidor &medidor, bool conta)
{
    Rodada r;
    r.lentoAntes = abreNaThreadPrincipal(kSqlLento);
    QElapsedTimer t;
    QStringList textos;
    {
        TfmPrincipal fm(g);
        fm.resize(1280, 800);
        auto *lento = new TXRWidget(fm.MdiArea->viewport());
        lento->SetDataBase(DMRepres->XRDtRepres);
        lento->SetKind(TXRKind::wdField);
        lento->TempoLimiteMs = 60000;
        lento->SQL().SetText(kSqlLento);
        PrimeiraPintura pintura(fm);
        fm.installEventFilter(&pintura);

        pintura.Inicia();
        t.start();
        fm.show();
        lento->Execute();
        // the update check one second after the show is not the dashboard's
        fm.Timer1->stop();
        const qint64 mostra = t.elapsed();
        // measured from the first paint: from then on only the tiles work
        roda([&pintura] { return pintura.m_ms >= 0; }, 10000);
        medidor.Inicia();
        const auto parados = [&fm, lento] { return !lento->Trabalhando() && tilesParados(fm); };
        roda(parados, 120000);
        r.total = double(t.elapsed());
        r.stall = medidor.Para();
        if (conta) {
            std::printf("show (with the statements prepared) took %lld ms; first paint after %lld ms, a tile had rows "
                        "then: %s\n",
                        mostra, pintura.m_ms, pintura.m_comDados ? "yes" : "no");
            if (!lento->toolTip().isEmpty())
                std::printf("slow tile error: %s\n", qPrintable(lento->toolTip()));
        }
        for (const TWidgetPainel &w : fm.Widgets())
            textos << w.widget->SQL().Text();
        fm.removeEventFilter(&pintura);
    }
    textos << kSqlLento;
    for (const QString &sql : textos) {
        const double ms = abreNaThreadPrincipal(sql);
        r.maiorConsulta = std::max(r.maiorConsulta, ms);
        if (sql == kSqlLento)
            r.lentoDepois = ms;
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    medidas::plataformaPadrao();
    QApplication app(argc, argv);
    ScopedDialogRecorder rec;
    InstalacaoTeste instalacao;
    QElapsedTimer t;
    t.start();
    geraDados(instalacao.inst);
    std::printf("data: 20000 orders, 200000 lines generated in %lld ms; nproc %d, load average %.2f\n", t.elapsed(),
                medidas::processadores(), medidas::cargaMaquina());
    medidas::imprimeMeta("while the tiles refresh, the main thread's longest stall < 50 ms, and all of them done "
                         "within 1.5x the slowest statement's own time in the main thread (at least 2 s; the mean "
                         "of its time just before and just after), every round");

    TGanchosPrincipal g;
    g.Login = [](QWidget *) { return true; };
    kSqlLento = calibraLento(g);
    Medidor medidor;
    // the machine's own noise: the same timer with nothing to do
    medidor.Inicia();
    roda([] { return false; }, 2000);
    std::printf("idle: largest timer delay %.1f ms (machine noise)\n", medidor.Para());

    std::vector<double> stalls, totais, lentos, maiores, menoresLentos;
    for (int i = 0; i < 3; ++i) {
        const Rodada r = rodada(g, medidor, i == 0);
        stalls.push_back(r.stall);
        totais.push_back(r.total);
        lentos.push_back(r.lento());
        menoresLentos.push_back(std::min(r.lentoAntes, r.lentoDepois));
        std::printf("round %d: slow statement alone %.0f ms before the dashboard, %.0f ms after\n", i + 1,
                    r.lentoAntes, r.lentoDepois);
        maiores.push_back(r.maiorConsulta);
    }
    bool ok = medidas::imprimeRodadasMs("longest main-thread stall while the tiles refresh (floor: the longest "
                                        "statement in the main thread)",
                                        stalls, 50, maiores);
    ok = medidas::imprimeRodadas("all tiles refreshed vs the slow statement alone", totais, lentos, 1.5) && ok;
    for (size_t i = 0; i < menoresLentos.size(); ++i)
        if (menoresLentos[i] < kLentoMinimoMs) {
            std::printf("round %zu: the slow statement took %.0f ms, under %.0f ms: too short a baseline\n", i + 1,
                        menoresLentos[i], kLentoMinimoMs);
            ok = false;
        }
    return medidas::resultadoMetas(ok);
}
