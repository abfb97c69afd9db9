// The program's own classes, offscreen, on a generated representative's
// database at several scales (default 0.0625, 0.25, 1 and 2). Each step is
// printed next to a floor measured in the same run on the same database:
//   start to the login window   vs attaching the database and showing a widget,
//                               each after 50 ms of rest (the process's first
//                               login window shown before, untimed:
//                               bench_inicio times it cold); keys are taken
//                               from then: one typed at the show is checked
//                               in the password field once the window is ready
//   login to the main window    painted and answering, vs an empty window's
//                               show; then the longest stall until the program
//                               is idle (tiles drawn, the order window built
//                               ahead and its list read ahead), vs the same
//                               timer idle
//   order window open + list    vs the list SQL alone, prepared, all rows
//                               fetched; timed from the click on the side bar
//                               after a login as main() runs it (its warm-up
//                               read of the list started with the login
//                               window and kept), once right after the main
//                               window shows, while the tiles load and the
//                               warm-up may still be reading, and once idle
//   load of a 500-line order    vs its two statements alone, prepared, all rows
//                               fetched; from the double click on a row the
//                               list's cursor is not on: nothing read ahead
//   saves through the window    new order: vs one prepared INSERT x 500 + commit,
//                               after a pause and on a quick click (22 ms after
//                               the last edit); every line changed: vs delete +
//                               INSERT x 500 + commit; nothing changed: vs the
//                               header's update and commit and the header's
//                               read (the window shows the lines it saved and
//                               reads the stored ones once it answers)
// BENCH_CARGA=n adds n busy processes on the bench's processors;
// BENCH_RODADAS=n sets the rounds of each step (3).
// BENCH_BASES=folder keeps each scale's generated database there and starts
// from a copy of it in later runs (generation is minutes at scale 2);
// BENCH_SO_GERA=1 only generates them.
//   typing a line into it       longest main-thread stall (5 ms timer lateness)
// Every round is printed with its goal. Usage: bench_escala [scale ...]
#include "MedidasBench.h"
#include "GeraBase.h"
#include "PilhasTravamento.h"
#include "TestDb.h"

#include "components/Enter.h"
#include "components/XRWidget.h"
#include "components/XRWidgetTrabalho.h"
#include "data/UntScriptsRep.h"
#include "data/XREstatisticas.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/AppPaths.h"
#include "platform/DialogService.h"
#include "platform/fb/FbApi.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/nucleo/ListaPedidos.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/pedido/regras/CamposPedido.h"
#include "windows/pedido/regras/GravacaoPedido.h"
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/untPedido.h"
#include "windows/principal/untLogin.h"
#include "windows/principal/AquecimentoPedidos.h"
#include "windows/principal/untPrincipal.h"

#include "components/XRDBGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QSet>
#include <QPushButton>
#include <QRadioButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <sched.h>

namespace {

using medidas::cargaMaquina;
using medidas::processadores;

// rounds of each step; BENCH_RODADAS=n for more
const int kRepeticoes = std::max(1, qEnvironmentVariableIntValue("BENCH_RODADAS") > 0
                                        ? qEnvironmentVariableIntValue("BENCH_RODADAS")
                                        : 3);
// ms a user rests between picking one order and the next
constexpr int kIntervaloDuploClique = 100;
// ms from a fast typist's last edit to the Enter that saves
constexpr int kCliqueRapidoMs = 22;
// ms the event loop idles before each timed start
constexpr int kRepousoMs = 50;
// ms before each save and its floor, as a user's hand pauses before
// "Confirmar": the engine's own threads finish what the step before left
// them (versions to collect, pages to write), where without it they ran
// inside the next timed step, on a busy machine against its main thread
constexpr int kPausaGravacaoMs = 300;

struct Falha : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void exige(bool ok, const QString &oque, const QStringList &dialogos = {})
{
    if (!ok)
        throw Falha(QString(oque + (dialogos.isEmpty() ? QString() : " [" + dialogos.join(" | ") + "]"))
                        .toStdString());
}

double ms(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

// Runs until the condition holds, answering events; false after the limit.
bool espera(const std::function<bool()> &pronto, int limiteMs = 120000)
{
    return medidas::esperaEventos(pronto, limiteMs, 2);
}

int contaLinhas(TXRDatabase &db, const QString &numero)
{
    return scalar(db, QStringLiteral("SELECT COUNT(*) FROM PED_ITEN WHERE PEDIT_NUME = '%1'").arg(numero)).toInt();
}

// Prepares a statement of its own, opens it and reads every row; returns how
// many. Its own: the program's statements of the same text, kept by its
// transaction, would spare the floor the prepare the program pays.
int abreTudo(TXRDatabase &db, const QString &sql, const QString &pedido = {})
{
    fb::Statement st(db.Attachment(), db.Transaction()->Engine(), sql);
    if (!pedido.isEmpty())
        st.setParam(QStringLiteral("PEDIDO"), pedido);
    st.execute();
    Row r;
    int n = 0;
    while (st.fetch(r))
        ++n;
    st.closeCursor();
    return n;
}

// A step's rounds; its goal is a ratio to the floor, or (emMs) a time.
struct Linha {
    const char *passo;
    std::vector<double> programa, piso;
    double meta;
    bool emMs = false;
};

bool imprime(double escala, const gerabase::Escala &e, double geracao, const std::vector<Linha> &linhas)
{
    std::printf("\nscale %g: %d customers, %d products, %d cells, %d tiers, %d orders, %d lines (generated in %.1f s), "
                "load average %.2f\n",
                escala, e.clientes, e.produtos, e.celulas(), e.faixas(), e.pedidos, e.itens(), geracao / 1000,
                cargaMaquina());
    bool ok = true;
    for (const Linha &l : linhas) {
        if (l.meta <= 0) {
            std::printf("%s (no goal)\n", l.passo);
            for (size_t r = 0; r < l.programa.size() && r < l.piso.size(); ++r)
                std::printf("  round %zu: program %9.1f ms  floor %9.1f ms  ratio %5.2f\n", r + 1, l.programa[r],
                            l.piso[r], l.piso[r] > 0 ? l.programa[r] / l.piso[r] : 0.0);
            continue;
        }
        ok = (l.emMs ? medidas::imprimeRodadasMs(l.passo, l.programa, l.meta, l.piso)
                     : medidas::imprimeRodadas(l.passo, l.programa, l.piso, l.meta))
            && ok;
    }
    return ok;
}

// The program's start as main() runs it after the application object, on
// an install in use: the early attach started, the login window built and
// shown meanwhile, then the module connected and checked and the user name
// proposed. Times the window painted (the step's goal) and, apart, the
// window ready: the window's own after-painting work, the upgrade, begins
// then; it runs after the timing, as there.
struct Inicio {
    double janela = -1; // painted, keys kept from then
    double pronta = -1; // module connected, name proposed
    double tecla = -1;  // the key typed at the show in the password field
};

Inicio inicioAteLogin()
{
    QElapsedTimer t;
    t.start();
    Inicio r;
    {
        PreparaAnimacoes();
        TDMRepres::IniciaAquecimentoBanco(apppaths::executableDir());
        auto login = std::make_unique<TfmLogin>();
        exige(TDMRepres::InstalacaoEmUso(apppaths::executableDir()), QStringLiteral("the install is not in use"));
        login->MostraCedo();
        r.janela = ms(t);
        // a rep types the password at once, as the window shows
        QObject::connect(login->edtSenha, &QLineEdit::textChanged, login.get(), [&](const QString &texto) {
            if (r.tecla < 0 && texto == QLatin1String("X"))
                r.tecla = ms(t);
        });
        QTest::keyClick(login->windowHandle(), 'x');
        TDMRepresGanchos ganchos = TDMRepres::GanchosPadrao();
        ganchos.AtualizacaoAdiada = true;
        TDMRepres dm(ganchos);
        login->PropoeUsuario();
        login->DefineTrabalhoInicial([&] {
            r.pronta = ms(t);
            dm.ConcluiAtualizacao();
        });
        login->show();
        espera([&] { return r.pronta >= 0; }, 30000);
        espera([&] { return r.tecla >= 0; }, 30000);
        login->ExecutaTrabalhoInicial();
    }
    ReiniciaAplicacao();
    exige(r.pronta >= 0, QStringLiteral("the login window was never ready"));
    exige(r.tecla >= 0, QStringLiteral("the key typed at the show did not land in the password field"));
    return r;
}

// A minimal Qt program's part of the same: attach the database, show a
// window and have it painted.
double pisoInicio(const ScratchInstall &inst)
{
    QElapsedTimer t;
    t.start();
    auto db = inst.connect();
    QWidget w;
    w.show();
    espera([&] { return w.windowHandle() && w.windowHandle()->isExposed(); });
    const double r = ms(t);
    db->Transaction()->Commit();
    return r;
}

// The process's first login window: the first making of its widgets, its
// fonts and the text libraries, paid once per process whatever the
// database, and by no part of the floor, whose window is empty. Paid here,
// untimed, so the rounds time what the start costs at each scale; the cold
// start with it is what bench_inicio times, program and floor each a
// process of its own.
void mostraPrimeiroLogin()
{
    TfmLogin login;
    login.MostraCedo();
    login.close();
    QCoreApplication::processEvents();
}

// The 5 ms timer's largest lateness while it runs.
class Travamento {
public:
    Travamento()
    {
        m_tique.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tique, &QTimer::timeout, [this] {
            const qint64 agora = m_relogio.nsecsElapsed();
            m_pior = std::max(m_pior, (agora - m_ultimo) / 1e6 - 5);
            m_ultimo = agora;
        });
    }
    void inicia()
    {
        m_pior = 0;
        m_relogio.start();
        m_ultimo = m_relogio.nsecsElapsed();
        m_tique.start(5);
    }
    double para()
    {
        m_tique.stop();
        return m_pior;
    }

private:
    QTimer m_tique;
    QElapsedTimer m_relogio;
    qint64 m_ultimo = 0;
    double m_pior = 0;
};

// Notes the first paint of a widget.
class Pintura : public QObject {
public:
    bool pintou = false;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        pintou = pintou || e->type() == QEvent::Paint;
        return QObject::eventFilter(o, e);
    }
};

// Until a zero timer posted now has run: the thread answers again.
void esperaResposta()
{
    bool respondeu = false;
    QTimer::singleShot(0, [&] { respondeu = true; });
    espera([&] { return respondeu; });
}

struct Entrada {
    double ateResponder = 0; // the login accepted -> painted and answering
    double travamento = 0;   // longest stall from then until the program is idle
    double tempoTiles = 0;
};

// The login as main() runs it on an install in use: the login window shown,
// and, once it is drawn, the main window built hidden while the password is
// typed (a second here). Then what follows Return: the main window shown,
// painted and answering, its tiles loading and drawn, then the order window
// built ahead and its list read ahead. The stall is timed from then until
// all that is done: a tile that has not started yet is not a tile that is
// done.
constexpr int kDigitacaoMs = 1000;

// The login as main() runs it: once the window is shown its first work
// starts the order list's warm-up read on the reader and builds the main
// window hidden while the password is typed; Return (the timer started)
// closes it. The warm-up reads on: its rows are the first list's.
std::unique_ptr<TfmPrincipal> loginComoPrograma(QElapsedTimer &retorno)
{
    std::unique_ptr<TfmPrincipal> principal;
    {
        TfmLogin login;
        login.PropoeUsuario();
        login.DefineTrabalhoInicial([&] {
            AqueceListaPedidos();
            QTimer::singleShot(0, &login, [&] { principal = TfmPrincipal::ConstroiDuranteLogin({}); });
        });
        login.show();
        espera([] { return false; }, kDigitacaoMs);
        exige(principal != nullptr, QStringLiteral("the main window was not built while the password was typed"));
        retorno.start();
        login.close();
    }
    EncerraAquecimentoNoServidor();
    CriaZVEnterPrincipal(principal.get());
    return principal;
}

Entrada entradaNaJanela()
{
    Entrada r;
    QElapsedTimer t;
    Travamento trava;
    {
        // the tiles read through the module's connection: without it they
        // draw nothing and there is no stall to measure
        TDMRepres dm;
        exige(dm.XRDtRepres->Connected(), QStringLiteral("connecting"));
        std::unique_ptr<TfmPrincipal> principal = loginComoPrograma(t);
        const auto tiles = principal->findChildren<TXRWidget *>();
        exige(!tiles.isEmpty(), QStringLiteral("the main window made no tiles"));
        QSet<TXRWidget *> desenhados;
        for (TXRWidget *w : tiles)
            QObject::connect(w, &TXRWidget::Atualizado, principal.get(), [&desenhados, w] { desenhados.insert(w); });
        Pintura pintura;
        principal->installEventFilter(&pintura);
        principal->show();
        // the update check a second after the show is not the dashboard's
        principal->Timer1->stop();
        exige(espera([&] { return pintura.pintou; }, 30000), QStringLiteral("the main window never painted"));
        esperaResposta();
        r.ateResponder = ms(t);
        principal->removeEventFilter(&pintura);
        pilhas::Amostrador amostras;
        trava.inicia();
        exige(espera([&] {
                  return desenhados.size() == tiles.size() &&
                         std::none_of(tiles.begin(), tiles.end(), [](TXRWidget *w) { return w->Trabalhando(); });
              }),
              QStringLiteral("the dashboard's tiles never finished"), [&] {
                  QStringList l;
                  for (TXRWidget *w : tiles)
                      l << w->objectName() + (desenhados.contains(w) ? "+" : "-") + (w->Trabalhando() ? "*" : "");
                  return l;
              }());
        exige(espera([] { return ReservaPronta(QStringLiteral("TfmPedido")); }),
              QStringLiteral("the order window was not built ahead"));
        exige(espera([&] { return dm.XRDtRepres->LeitorLivre(); }), QStringLiteral("the list read ahead never ended"));
        esperaResposta();
        r.travamento = trava.para();
        r.tempoTiles = ms(t);
        EncerraTrabalhosWidgets(3000);
    }
    ReiniciaAplicacao();
    return r;
}

// The floor of the same: an empty window of the same size shown, painted and
// answering.
double pisoEntrada()
{
    QElapsedTimer t;
    t.start();
    QMainWindow w;
    if (const QScreen *tela = QGuiApplication::primaryScreen())
        w.setGeometry(tela->availableGeometry());
    Pintura pintura;
    w.installEventFilter(&pintura);
    w.show();
    espera([&] { return pintura.pintou; }, 30000);
    esperaResposta();
    w.removeEventFilter(&pintura);
    return ms(t);
}

// The machine's own noise: the same timer with nothing to do.
double ruidoOcioso(double duracaoMs)
{
    Travamento trava;
    trava.inicia();
    espera([] { return false; }, int(std::clamp(duracaoMs, 100.0, 3000.0)));
    return trava.para();
}

class Medicao {
public:
    Medicao(const ScratchInstall &inst, const gerabase::Escala &e) : m_inst(inst), m_e(e) {}

    std::vector<Linha> linhas;

    void executa()
    {
        {
            std::vector<double> janela, pronta, tecla, piso;
            for (int r = 0; r < kRepeticoes; ++r) {
                // Each side starts from rest, as a new process's thread does.
                // Run straight after the generation's seconds of processor on
                // this thread, a first round under busy processes often waited
                // behind them for a turn, 15-20 ms for a 2 ms step.
                medidas::esperaOcioso(kRepousoMs);
                piso.push_back(pisoInicio(m_inst));
                medidas::esperaOcioso(kRepousoMs);
                const Inicio i = inicioAteLogin();
                janela.push_back(i.janela);
                pronta.push_back(i.pronta);
                tecla.push_back(i.tecla);
            }
            linhas.push_back({"start to login window painted, taking keys from then", janela, piso, 1.3});
            linhas.push_back({"start to login window ready: module connected, name proposed", pronta, piso, 0});
            linhas.push_back({"start to the key typed at the show in the password field", tecla, piso, 0});
        }
        {
            std::vector<double> login, pisoLogin, trava, ruido;
            for (int r = 0; r < kRepeticoes; ++r) {
                pisoLogin.push_back(pisoEntrada());
                const Entrada e = entradaNaJanela();
                login.push_back(e.ateResponder);
                trava.push_back(e.travamento);
                ruido.push_back(ruidoOcioso(e.tempoTiles));
            }
            linhas.push_back({"login to main window painted and answering, ms", login, pisoLogin, 50, true});
            linhas.push_back({"after login until idle (tiles drawn, order window built ahead, its list read "
                              "ahead): longest main-thread stall, ms (floor: idle)",
                              trava, ruido, 50, true});
        }

        ScopedDialogRecorder rec;
        TDMRepres dm{TDMRepresGanchos{}};
        exige(dm.XRDtRepres->Connected(), QStringLiteral("connecting"));
        TXRDatabase &db = *dm.XRDtRepres;
        const QString grande = gerabase::NumeroGrande(m_e);
        exige(contaLinhas(db, grande) == gerabase::Escala::kLinhasGrande, QStringLiteral("the large order"));

        // The program reads the order list once while the login window is
        // up, so the first list finds its pages in the engine's cache; the
        // bench skips the login, so the same read stands in for it here.
        {
            const bool aquecimento = AqueceListaPedidos();
            exige(aquecimento && espera([&] { return db.LeitorLivre(); }),
                  QStringLiteral("the order list read during the login"));
        }

        // The window's list, opened from the side bar as a user does: right
        // after the main window shows, while its tiles load, and once the
        // program is idle. The floor is read once the tiles are done.
        std::vector<double> janelaTiles, listaTiles, janela, lista;
        int pendentes = 0;
        for (int r = 0; r < kRepeticoes; ++r) {
            for (const bool duranteTiles : {true, false}) {
                std::unique_ptr<TfmPrincipal> principal;
                TfmPedido *p = abreJanela(principal, db, duranteTiles);
                if (duranteTiles) {
                    pendentes += m_tilesPendentes;
                    esperaTiles(*principal);
                }
                QElapsedTimer t;
                t.start();
                const int esperado = abreTudo(db, sqlLista(*p));
                (duranteTiles ? listaTiles : lista).push_back(ms(t));
                (duranteTiles ? janelaTiles : janela).push_back(m_abertura);
                exige(p->CDSConsulta->recordCount() == esperado, QStringLiteral("the list shows %1 orders, its SQL %2")
                                                                     .arg(p->CDSConsulta->recordCount())
                                                                     .arg(esperado));
                if (r == 0 && !duranteTiles)
                    medeJanelaPedido(*p, db, grande, rec);
                fecha(principal);
            }
        }
        std::printf("(tiles still loading at the first open's click: %d of %d in all rounds)\n", pendentes,
                    kRepeticoes * 7);
        // a small list: the window's own fixed work beside a few ms of SQL,
        // whose goal is within 10 ms of it; otherwise <= 1.2x
        const bool pequena = m_e.pedidos < 5000;
        const auto abertura = [&](const char *passo, const char *passoMs, const std::vector<double> &programa,
                                  const std::vector<double> &sql) {
            if (!pequena) {
                linhas.push_back({passo, programa, sql, 1.2});
                return;
            }
            std::vector<double> alem(programa.size());
            for (size_t k = 0; k < programa.size(); ++k)
                alem[k] = programa[k] - sql[k];
            linhas.push_back({passoMs, alem, sql, 10, true});
        };
        abertura("order window first open while the tiles load",
                 "order window first open while the tiles load: ms beyond its list's SQL", janelaTiles, listaTiles);
        abertura("order window open once idle", "order window open once idle: ms beyond its list's SQL", janela, lista);
        linhas.insert(linhas.end(), m_daJanela.begin(), m_daJanela.end());
        exige(rec->texts().isEmpty(), QStringLiteral("unexpected messages"), rec->texts());

        // The same save without the window: the rules on a loaded
        // controller, every line's quantity changed.
        std::vector<double> regras, piso;
        for (int r = 0; r < kRepeticoes; ++r) {
            PedidoControlador c(&dm);
            c.carregaItens = [&c](DataSet &q) { CopiaItensPedido(q, c.CDSItens); };
            c.numero = grande;
            exige(c.BuscaPedidos(), QStringLiteral("loading the large order into the rules"));
            const double antes = somaQtde(db, grande);
            mudaQuantidades(c);
            GravacaoPedido g(c, dm);
            medidas::esperaOcioso(kPausaGravacaoMs);
            piso.push_back(pisoGravacao(db, grande));
            medidas::esperaOcioso(kPausaGravacaoMs);
            QElapsedTimer t;
            t.start();
            const bool ok = g.Confirmar();
            regras.push_back(ms(t));
            exige(ok && rec->texts().isEmpty(), QStringLiteral("save without the window"), rec->texts());
            exige(contaLinhas(db, grande) == gerabase::Escala::kLinhasGrande, QStringLiteral("lines after the save"));
            exige(somaQtde(db, grande) == antes + gerabase::Escala::kLinhasGrande,
                  QStringLiteral("the changed quantities were not saved by the rules"));
        }
        linhas.push_back({"save of 500 lines each changed, rules only", regras, piso, 3});
    }

private:
    static int tilesPendentes(TfmPrincipal &principal)
    {
        const auto &tiles = principal.Widgets();
        // (they start once the check of their texts begun with the login has
        // answered: until then none has a text)
        return int(std::count_if(tiles.begin(), tiles.end(), [](const TWidgetPainel &w) {
            return w.sql.isEmpty() || w.widget->Trabalhando();
        }));
    }

    static void esperaTiles(TfmPrincipal &principal)
    {
        exige(espera([&] { return tilesPendentes(principal) == 0; }), QStringLiteral("the dashboard's tiles never finished"));
    }

    // The order window opened from the side bar after a login: right after
    // the main window is painted and answers (duranteTiles), or once the
    // program is idle.
    TfmPedido *abreJanela(std::unique_ptr<TfmPrincipal> &principal, TXRDatabase &db, bool duranteTiles)
    {
        QElapsedTimer retorno;
        principal = loginComoPrograma(retorno);
        Pintura pintura;
        principal->installEventFilter(&pintura);
        principal->show();
        QApplication::setActiveWindow(principal.get());
        principal->Timer1->stop(); // the update check is not the dashboard's
        exige(espera([&] { return pintura.pintou; }, 30000), QStringLiteral("the main window never painted"));
        principal->removeEventFilter(&pintura);
        esperaResposta();
        if (duranteTiles) {
            m_tilesPendentes = tilesPendentes(*principal);
        } else {
            // A user clicks once the program is idle: the order window is
            // built ahead once the tiles are drawn, and its list read ahead
            // right after.
            esperaTiles(*principal);
            exige(espera([] { return ReservaPronta(QStringLiteral("TfmPedido")); }),
                  QStringLiteral("the order window was not built ahead"));
            exige(espera([&] { return db.LeitorLivre(); }), QStringLiteral("the list read ahead never ended"));
            medidas::esperaOcioso(kRepousoMs);
        }
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(principal->pnlPedido, Qt::LeftButton);
        auto *p = qobject_cast<TfmPedido *>(BuscaForm(QStringLiteral("TfmPedido")));
        exige(p != nullptr, QStringLiteral("the order window did not open"));
        p->BtnConsultar->click();
        // the list may fill after the window paints: wait until its totals show
        exige(espera([&] { return !p->edtQtdeTotPed->text().isEmpty() && p->CDSConsulta->recordCount() > 0; }),
              QStringLiteral("the order list never filled"));
        m_abertura = ms(t);
        return p;
    }

    static QString sqlLista(TfmPedido &p)
    {
        return SqlConsultaPedidos(p.edtCodCli->text().trimmed(), p.edtCodTabela->text().trimmed(),
                                  p.EdtNum->text().trimmed(), p.EdtCnpj->text().trimmed(), p.edtCidade->text().trimmed(),
                                  p.CBStatus->isChecked(), p.EdtEmiIni->date(), p.EdtEmiFim->date(),
                                  p.RGOrdemCresc->isChecked());
    }

    void fecha(std::unique_ptr<TfmPrincipal> &principal)
    {
        EncerraTrabalhosWidgets(3000);
        principal.reset();
        UnRegisterClass(QStringLiteral("TfmPedido"));
        ReiniciaAplicacao();
        RegistraJanelaPedido();
    }

    // The row of an order in the list, without moving the list's cursor.
    static int linhaDe(TfmPedido &p, const QString &numero)
    {
        DataSet &d = *p.CDSConsulta;
        const int col = d.fieldIndex(QStringLiteral("NUMERO"));
        for (int i = 0; i < d.recordCount(); ++i)
            if (d.valueAt(i, col).toString().trimmed() == numero)
                return i;
        return -1;
    }

    // Load, saves and typing in the window, on the large order.
    void medeJanelaPedido(TfmPedido &p, TXRDatabase &db, const QString &grande, ScopedDialogRecorder &rec)
    {
        std::vector<double> carga, sqlCarga, igual, pisoIgual, alterada, pisoAlterada, nova, pisoNova, novaRapida,
            pisoNovaRapida;
        // A freshly generated table has no free space: whichever deletes and
        // writes the lines first pays for new pages. One untimed rewrite, so
        // the window and its floor find the table as every later save does,
        // and a scan of the table that collects the versions it left: the
        // first timed save would otherwise collect them and write their
        // pages at its commit (under six busy processes, 190-230 ms where
        // the later rounds took 75-105).
        pisoGravacao(db, grande);
        abreTudo(db, QStringLiteral("SELECT COUNT(*) FROM PED_ITEN"));
        db.Transaction()->CommitRetaining();
        for (int r = 0; r < kRepeticoes; ++r) {
            // The list just read pushed the order's pages out of the engine's
            // cache: read once untimed, so the window and its floor both find
            // them there, whichever runs first.
            abreTudo(db, SqlPedido(), grande);
            abreTudo(db, SqlItensPedido(), grande);
            // The unchanged save's floor commits: timed before the order is
            // opened, as between a user's open and save nothing else is
            // written (the program's reads of the order would otherwise be
            // outdated by the floor's own commit). The window shows the
            // saved order again: the header's read is part of the floor;
            // the lines it shows are the ones it saved, the stored ones read
            // on the reader after the click.
            {
                medidas::esperaOcioso(kPausaGravacaoMs);
                QElapsedTimer tp;
                tp.start();
                pisoCabecalho(db, grande);
                abreTudo(db, SqlPedido(), grande);
                pisoIgual.push_back(ms(tp));
            }
            // the list's cursor on another order, whose lines the window
            // reads ahead, done before the user reaches for the large one
            const int linha = linhaDe(p, grande);
            exige(linha >= 0 && p.CDSConsulta->recordCount() > 1, QStringLiteral("the large order in the list"));
            p.CDSConsulta->setRecNo(linha == 0 ? 2 : 1);
            medidas::esperaOcioso(kIntervaloDuploClique);
            exige(espera([&] { return db.LeitorLivre(); }), QStringLiteral("the other order's lines read ahead"));
            const QModelIndex indice = p.DBGrid2->model()->index(linha, 0);
            p.DBGrid2->scrollTo(indice);
            QCoreApplication::processEvents();
            const QPoint onde = p.DBGrid2->visualRect(indice).center();
            // a double click on the row: its first press picks it, nothing
            // of it was read ahead; timed from that press
            QElapsedTimer t;
            t.start();
            QTest::mouseClick(p.DBGrid2->viewport(), Qt::LeftButton, {}, onde);
            QTest::mouseDClick(p.DBGrid2->viewport(), Qt::LeftButton, {}, onde);
            exige(p.CDSConsulta->fieldByName(QStringLiteral("NUMERO"))->asString().trimmed() == grande,
                  QStringLiteral("the click did not pick the large order's row"));
            exige(espera([&] { return p.CDSItens()->recordCount() == gerabase::Escala::kLinhasGrande; }),
                  QStringLiteral("the large order did not load"), rec->texts());
            carga.push_back(ms(t));
            // once the order is shown its tiers may be read on the reader,
            // for its save: its SQL is timed after that, as a user's next
            // click comes
            esperaResposta();
            exige(espera([&] { return db.LeitorLivre(); }), QStringLiteral("the reads after the load never ended"));
            // after the same pause as the click: the first work after an
            // idle spell runs slower, for the floor as for the program
            medidas::esperaOcioso(kIntervaloDuploClique);
            t.start();
            abreTudo(db, SqlPedido(), grande);
            abreTudo(db, SqlItensPedido(), grande);
            sqlCarga.push_back(ms(t));

            // nothing changed: no line to write
            p.btnAlteraClick();
            exige(p.EmEdicao(), QStringLiteral("Alterar did not start editing"), rec->texts());
            medidas::esperaOcioso(kPausaGravacaoMs);
            t.start();
            p.BtnConfirmar->click();
            igual.push_back(ms(t));
            exige(!p.EmEdicao() && rec->texts().isEmpty(), QStringLiteral("the window's save"), rec->texts());
            exige(contaLinhas(db, grande) == gerabase::Escala::kLinhasGrande, QStringLiteral("lines after the save"));
            esperaSemPendencias(p);

            // every line's quantity changed
            p.btnAlteraClick();
            exige(p.EmEdicao(), QStringLiteral("Alterar did not start editing"), rec->texts());
            const double antes = somaQtde(db, grande);
            // the floors commit: timed before the user's edit, which nothing
            // but the user's own save follows
            medidas::esperaOcioso(kPausaGravacaoMs);
            pisoAlterada.push_back(pisoGravacao(db, grande));
            mudaQuantidades(p.Pedido());
            esperaLeiturasDigitadas(p);
            medidas::esperaOcioso(kPausaGravacaoMs);
            t.start();
            p.BtnConfirmar->click();
            alterada.push_back(ms(t));
            exige(!p.EmEdicao() && rec->texts().isEmpty(), QStringLiteral("the changed order's save"), rec->texts());
            exige(somaQtde(db, grande) == antes + gerabase::Escala::kLinhasGrande,
                  QStringLiteral("the changed quantities were not saved"));
            esperaSemPendencias(p);

            // a new order of 500 lines, as typed: saved after a pause, and
            // on a quick click, the window's reads of the last edits running
            for (const bool rapido : {false, true}) {
                medidas::esperaOcioso(kPausaGravacaoMs);
                (rapido ? pisoNovaRapida : pisoNova).push_back(pisoInsercao(db));
                p.btnNovoClick();
                preencheNovo(p);
                if (rapido) {
                    medidas::esperaOcioso(kCliqueRapidoMs);
                } else {
                    esperaLeiturasDigitadas(p);
                    medidas::esperaOcioso(kPausaGravacaoMs);
                }
                t.start();
                p.BtnConfirmarClick();
                (rapido ? novaRapida : nova).push_back(ms(t));
                const QString numero = p.EdtNumero->text().trimmed();
                exige(!p.EmEdicao() && rec->texts().isEmpty() && !numero.isEmpty(),
                      QStringLiteral("the new order's save"), rec->texts());
                exige(contaLinhas(db, numero) == gerabase::Escala::kLinhasGrande,
                      QStringLiteral("the new order's lines"));
                esperaSemPendencias(p);
                p.BtnConsultarClick();
                espera([&] { return p.CDSConsulta->recordCount() > 0; });
            }
        }
        m_daJanela.push_back({"load of a 500-line order, from the first click (floor: its SQL)", carga, sqlCarga, 1.3});
        m_daJanela.push_back({"save of a new 500-line order, window confirm after a pause", nova, pisoNova, 3});
        m_daJanela.push_back({"save of a new 500-line order, window confirm on a quick click (22 ms after the last edit)",
                              novaRapida, pisoNovaRapida, 3});
        m_daJanela.push_back({"save of 500 lines each changed, window confirm", alterada, pisoAlterada, 3});
        m_daJanela.push_back({"save of an unchanged 500-line order, window confirm (floor: header update, commit, "
                              "and the header read again as the window shows it)",
                              igual, pisoIgual, 3});
        // the last step: a failure here is printed and fails its goal, the
        // figures above are kept
        double pior = std::numeric_limits<double>::infinity();
        try {
            pior = digitaLinha(p, grande, rec);
        } catch (const Falha &f) {
            std::printf("typing a line FAILED: %s\n", f.what());
            if (p.EmEdicao()) {
                rec->pushAnswer(MsgResult::Yes);
                p.BtnDesistir->click();
            }
            rec->clear();
        }
        m_daJanela.push_back({"typing a line: longest stall, ms", {pior}, {}, 50, true});
    }

    static void esperaSemPendencias(TfmPedido &p)
    {
        exige(espera([&] { return !p.Pedido().EstoquePendente(); }), QStringLiteral("the saved lines' stock never came"));
    }

    // A user pauses after the last line before the save: what the window
    // reads in that pause is over before the save is timed.
    static void esperaLeiturasDigitadas(TfmPedido &p)
    {
        exige(espera([&] { return !p.Pedido().DigitadasPendentes(); }),
              QStringLiteral("the lines' reads after the pause never ended"));
    }

    static double somaQtde(TXRDatabase &db, const QString &numero)
    {
        return scalar(db, QStringLiteral("SELECT SUM(PEDIT_QTDE) FROM PED_ITEN WHERE PEDIT_NUME = '%1'").arg(numero))
            .toDouble();
    }

    // Each line's quantity one more, as typed over.
    static void mudaQuantidades(PedidoControlador &c)
    {
        {
            pedido::LinhasEmLote lote(c.CDSItens);
            DataSet &d = c.CDSItens;
            for (d.first(); !d.eof(); d.next()) {
                d.edit();
                Field *q = d.fieldByName(QStringLiteral("Qtde"));
                q->setAsFloat(q->asFloat() + 1);
                d.fieldByName(QStringLiteral("Valor"))->setAsFloat(q->asFloat() * d.fieldByName(QStringLiteral("Preco"))->asFloat());
                d.post();
            }
        }
        c.GeraTotais();
    }

    // A new order's header and lines as a user types them: the large
    // order's cells, for the first customer.
    static void preencheNovo(TfmPedido &janela)
    {
        PedidoControlador &c = janela.Pedido();
        {
            pedido::LinhasEmLote lote(c.CDSItens);
            c.CDSItens.emptyTable();
            DataSet &d = c.CDSItens;
            for (int n = 1; n <= gerabase::Escala::kLinhasGrande; ++n) {
                const int cor = n % gerabase::Escala::kCores;
                int tam = n % gerabase::Escala::kTamanhos;
                if (gerabase::Esgotado(n, cor, tam))
                    tam = (tam + 1) % gerabase::Escala::kTamanhos;
                const double qtde = 1 + n % 7, preco = gerabase::PrecoBase(n);
                d.append();
                d.fieldByName(QStringLiteral("Codigo"))->setAsString(gerabase::CodProduto(n));
                d.fieldByName(QStringLiteral("Cor"))->setAsString(gerabase::CorDe(n, cor));
                d.fieldByName(QStringLiteral("Tam"))->setAsString(gerabase::Tamanhos()[tam]);
                d.fieldByName(QStringLiteral("Qtde"))->setAsFloat(qtde);
                d.fieldByName(QStringLiteral("Preco"))->setAsFloat(preco);
                d.fieldByName(QStringLiteral("PrecoOrig"))->setAsFloat(preco);
                d.fieldByName(QStringLiteral("Valor"))->setAsFloat(qtde * preco);
                d.fieldByName(QStringLiteral("Tipo"))->setAsString(QStringLiteral("N"));
                d.post();
            }
        }
        c.GeraTotais();
        janela.EdtNumero->setText(QString());
        janela.edtCodCliente->setText(gerabase::CodCliente(1));
        janela.edtCodTab->setText(QStringLiteral("SUL"));
        janela.edtCodCond->setText(QStringLiteral("45"));
        janela.dtDt_Emi->setDate(QDate(2026, 12, 1));
        janela.edtVen_Fatura->setDate(QDate(2026, 12, 5));
        janela.EdtEntrega->setDate(QDate(2026, 12, 31));
    }

    // The header's update and the commit: what a save that writes no line
    // cannot do without.
    static double pisoCabecalho(TXRDatabase &db, const QString &numero)
    {
        db.Transaction()->Commit();
        QElapsedTimer t;
        t.start();
        {
            fb::Statement up(db.Attachment(), db.Transaction()->Engine(),
                             QStringLiteral("UPDATE PEDIDO SET PED_OBSE = PED_OBSE WHERE PED_NUME = ?"));
            up.setParam(0, numero);
            up.execute();
        }
        db.Transaction()->Commit();
        return ms(t);
    }

    // The versions a floor's own deletes left behind, collected untimed:
    // they are the bench's doing, not the user's, and the program's save
    // that follows writes to the same pages and would pay for collecting
    // them (a third of its processor time at scale 1).
    static void recolheVersoes(TXRDatabase &db, const QString &numero)
    {
        abreTudo(db, QStringLiteral("SELECT PEDIT_ITEM FROM PED_ITEN WHERE PEDIT_NUME = :PEDIDO"), numero);
        db.Transaction()->Commit();
    }

    // A new order's 500 lines through one prepared INSERT, commit; then
    // deleted, untimed.
    static double pisoInsercao(TXRDatabase &db)
    {
        const QString numero = QStringLiteral("ZZZZZ");
        db.Transaction()->Commit();
        QElapsedTimer t;
        t.start();
        {
            fb::Statement ins(db.Attachment(), db.Transaction()->Engine(),
                              QStringLiteral("INSERT INTO PED_ITEN (PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, "
                                             "PEDIT_QTDE, PEDIT_PREC, PEDIT_PREC_ORI, PEDIT_TIPO, PEDIT_DT_ENTREGA, "
                                             "PEDIT_NUME) VALUES (?, ?, ?, ?, ?, ?, ?, 'N', ?, ?)"));
            for (int n = 1; n <= gerabase::Escala::kLinhasGrande; ++n) {
                const int cor = n % gerabase::Escala::kCores;
                const QVariantList v{n, gerabase::CodProduto(n), gerabase::CorDe(n, cor),
                                     gerabase::Tamanhos()[n % gerabase::Escala::kTamanhos], 1 + n % 7,
                                     gerabase::PrecoBase(n), gerabase::PrecoBase(n), QDate(2026, 12, 31), numero};
                for (int k = 0; k < v.size(); ++k)
                    ins.setParam(k, v[k]);
                ins.execute();
            }
        }
        db.Transaction()->Commit();
        const double r = ms(t);
        {
            fb::Statement del(db.Attachment(), db.Transaction()->Engine(),
                              QStringLiteral("DELETE FROM PED_ITEN WHERE PEDIT_NUME = ?"));
            del.setParam(0, numero);
            del.execute();
        }
        db.Transaction()->Commit();
        recolheVersoes(db, numero);
        return r;
    }

    // Delete the lines and write them back with one prepared INSERT, commit.
    static double pisoGravacao(TXRDatabase &db, const QString &numero)
    {
        struct Item {
            QVariant v[10];
        };
        std::vector<Item> itens;
        {
            TXRQuery q;
            q.SetDatabase(&db);
            q.SQL().Add("SELECT PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, PEDIT_QTDE, PEDIT_PREC, PEDIT_PREC_ORI, "
                        "PEDIT_TIPO, PEDIT_DT_ENTREGA, PEDIT_NUME FROM PED_ITEN WHERE PEDIT_NUME = :PEDIDO");
            q.ParamByName(QStringLiteral("PEDIDO"))->SetAsString(numero);
            q.Open();
            for (q.first(); !q.eof(); q.next()) {
                Item it;
                for (int k = 0; k < 10; ++k)
                    it.v[k] = q.field(k)->value();
                itens.push_back(it);
            }
            db.Transaction()->Commit();
        }
        QElapsedTimer t;
        t.start();
        {
            fb::Statement del(db.Attachment(), db.Transaction()->Engine(),
                              QStringLiteral("DELETE FROM PED_ITEN WHERE PEDIT_NUME = :PEDIDO"));
            del.setParam(0, numero);
            del.execute();
            fb::Statement ins(db.Attachment(), db.Transaction()->Engine(),
                              QStringLiteral("INSERT INTO PED_ITEN (PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, "
                                             "PEDIT_QTDE, PEDIT_PREC, PEDIT_PREC_ORI, PEDIT_TIPO, PEDIT_DT_ENTREGA, "
                                             "PEDIT_NUME) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            for (const Item &it : itens) {
                for (int k = 0; k < 10; ++k)
                    ins.setParam(k, it.v[k]);
                ins.execute();
            }
        }
        db.Transaction()->Commit();
        const double r = ms(t);
        recolheVersoes(db, numero);
        return r;
    }

    // Loads the large order, starts editing and types one more line cell by
    // cell; a 5 ms timer records how late the main thread answers.
    double digitaLinha(TfmPedido &p, const QString &grande, ScopedDialogRecorder &rec)
    {
        exige(p.CDSConsulta->locate({QStringLiteral("NUMERO")}, {grande}), QStringLiteral("the large order in the list"));
        p.DBGrid2DblClick();
        p.btnAlteraClick();
        exige(p.EmEdicao(), QStringLiteral("Alterar before typing"), rec->texts());
        QApplication::setActiveWindow(p.window());
        p.XRDBGrid2->setFocus();
        p.CDSItens()->last();
        QCoreApplication::processEvents();

        double pior = 0;
        QElapsedTimer relogio;
        relogio.start();
        qint64 ultimo = relogio.nsecsElapsed();
        QTimer tique;
        tique.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tique, &QTimer::timeout, [&] {
            const qint64 agora = relogio.nsecsElapsed();
            pior = std::max(pior, (agora - ultimo) / 1e6 - 5);
            ultimo = agora;
        });
        tique.start(5);
        auto foco = [] { return QApplication::focusWidget(); };
        auto tecla = [&](int k, QChar ch = {}) {
            QWidget *w = foco();
            exige(w != nullptr, QStringLiteral("no focus while typing"));
            if (ch.isNull())
                QTest::keyClick(w, Qt::Key(k));
            else
                QTest::keyClick(w, ch.toLatin1());
            QTest::qWait(8);
        };
        tecla(Qt::Key_Down); // a new line after the last
        const int produto = gerabase::Escala::kLinhasGrande + 1;
        // Tab steps over the columns nothing is typed into
        const QStringList celulas{gerabase::CodProduto(produto), gerabase::CorDe(produto, 0), "M", "2"};
        for (const QString &c : celulas) {
            for (const QChar ch : c)
                tecla(0, ch);
            tecla(Qt::Key_Tab);
        }
        // on through the line's other stops to the next line
        auto campo = [&] {
            const TXRColumn *c = p.XRDBGrid2->ColunaSelecionada();
            return c ? c->FieldName : QString();
        };
        for (int i = 0; i < 10 && campo() != QLatin1String("Codigo"); ++i)
            tecla(Qt::Key_Tab);
        exige(campo() == QLatin1String("Codigo"), QStringLiteral("Tab never reached the next line"), rec->texts());
        tique.stop();
        exige(rec->texts().isEmpty(), QStringLiteral("typing a line"), rec->texts());
        exige(p.CDSItens()->recordCount() >= gerabase::Escala::kLinhasGrande + 1,
              QStringLiteral("the typed line is not in the order"));
        rec->pushAnswer(MsgResult::Yes);
        p.BtnDesistir->click();
        rec->clear();
        return pior;
    }

    const ScratchInstall &m_inst;
    gerabase::Escala m_e;
    double m_abertura = 0;
    int m_tilesPendentes = 0;
    std::vector<Linha> m_daJanela;
};

bool escala(double s)
{
    const QString modelo = upgradedTemplate();
    ScratchInstall inst;
    installTemplate(inst, modelo);
    exige(!::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed(),
          QStringLiteral("preparing the scratch database"));
    gerabase::MarcaEmUso(inst.path(QStringLiteral("XR.ini")));
    const gerabase::Escala e = gerabase::Escala::De(s);
    QElapsedTimer t;
    t.start();
    const QString pasta = qEnvironmentVariable("BENCH_BASES");
    const QString guardada = pasta.isEmpty() ? QString() : QStringLiteral("%1/escala-%2.fdb").arg(pasta).arg(s);
    if (!guardada.isEmpty() && QFile::exists(guardada)) {
        QFile::remove(inst.dbPath());
        exige(QFile::copy(guardada, inst.dbPath()), QStringLiteral("copying the kept database"));
        QFile::setPermissions(inst.dbPath(), QFile::ReadOwner | QFile::WriteOwner);
        std::printf("scale %g: database copied from %s\n", s, qPrintable(guardada));
    } else {
        {
            auto db = inst.connect();
            gerabase::GeraBase(*db, s);
            AtualizaEstatisticas(*db, {"CLIENTE", "PRODUTO", "PA_ITEN", "TABPRE_PRODUTO", "PEDIDO", "PED_ITEN"});
            db->Transaction()->Commit();
        }
        if (!guardada.isEmpty()) {
            QDir().mkpath(pasta);
            QFile::copy(inst.dbPath(), guardada);
        }
    }
    const double geracao = ms(t);
    std::printf("scale %g generated in %.1f s\n", s, geracao / 1000);
    std::fflush(stdout);
    if (qEnvironmentVariableIntValue("BENCH_SO_GERA") > 0)
        return true; // only kept for later runs
    Medicao m(inst, e);
    m.executa();
    return imprime(s, e, geracao, m.linhas);
}

} // namespace

int main(int argc, char **argv)
{
    medidas::plataformaPadrao();
    // as main() does: the font configuration is read beside the making of
    // the application object, before the timed start
    IniciaLeituraFontes();
    QApplication app(argc, argv);
    AguardaFontes();
    InstalaAtualizaBase();
    InstalaConsultasJanelas();
    RegistraJanelaPedido();
    mostraPrimeiroLogin();
    std::vector<double> escalas;
    for (int i = 1; i < argc; ++i)
        escalas.push_back(QString::fromLocal8Bit(argv[i]).toDouble());
    if (escalas.empty())
        escalas = {0.0625, 0.25, 1, 2};
    std::printf("nproc %d, load average %.2f at start, %d rounds per step\n", processadores(), cargaMaquina(),
                kRepeticoes);
    medidas::imprimeMeta("every round of every step within the goal printed beside it");
    bool ok = true;
    try {
        for (double s : escalas)
            ok = escala(s) && ok;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "FAILED: %s\n", e.what());
        return 1;
    }
    return medidas::resultadoMetas(ok);
}
