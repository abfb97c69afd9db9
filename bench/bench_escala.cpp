// The program's own classes, offscreen, on a generated representative's
// database at several scales (default 0.0625, 0.25 and 1). Each step is
// printed next to a floor measured in the same run on the same database:
//   start to the login window   vs attaching the database and showing a widget,
//                               each after 50 ms of rest (the process's first
//                               login window shown before, untimed:
//                               bench_inicio times it cold)
//   order window open + list    vs the list SQL alone, prepared, all rows fetched
//   load of a 500-line order    vs its two statements alone, prepared, all rows
//                               fetched; from the double click's second click,
//                               100 ms after the first picked the row
//   save of it (window, rules)  vs delete + one prepared INSERT x 500 + commit,
//                               on the platform's statement
//   typing a line into it       longest main-thread stall (5 ms timer lateness)
//   login to the main window    painted and answering, vs an empty window's
//                               show; then the longest stall while the tiles
//                               load, vs the same timer idle
// Every round is printed with its goal. Usage: bench_escala [scale ...]
#include "MedidasBench.h"
#include "GeraBase.h"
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
#include "windows/nucleo/WindowRegistry.h"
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
#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sched.h>

namespace {

using medidas::cargaMaquina;
using medidas::processadores;

constexpr int kRepeticoes = 3;
// ms between the two clicks of a quick double click
constexpr int kIntervaloDuploClique = 100;
// ms the event loop idles before each timed start
constexpr int kRepousoMs = 50;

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
    double janela = -1; // painted
    double pronta = -1; // module connected, name proposed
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
        login->ExecutaTrabalhoInicial();
    }
    ReiniciaAplicacao();
    exige(r.pronta >= 0, QStringLiteral("the login window was never ready"));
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
    double travamento = 0;   // longest stall from then until the tiles are drawn
    double tempoTiles = 0;
};

// The login as main() runs it on an install in use: the login window shown,
// and, once it is drawn, the main window built hidden while the password is
// typed (a second here). Then what follows Return: the main window shown,
// painted and answering, its tiles loading and drawn. The stall is timed
// from then until every tile has drawn its first answer: a tile that has
// not started yet is not a tile that is done.
constexpr int kDigitacaoMs = 1000;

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
        std::unique_ptr<TfmPrincipal> principal;
        {
            TfmLogin login;
            login.PropoeUsuario();
            login.DefineTrabalhoInicial([&] {
                QTimer::singleShot(0, &login, [&] { principal = TfmPrincipal::ConstroiDuranteLogin({}); });
            });
            login.show();
            espera([] { return false; }, kDigitacaoMs);
            exige(principal != nullptr, QStringLiteral("the main window was not built while the password was typed"));
            // Return
            t.start();
            login.close();
        }
        CriaZVEnterPrincipal(principal.get());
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
            std::vector<double> janela, pronta, piso;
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
            }
            linhas.push_back({"start to login window painted", janela, piso, 1.3});
            linhas.push_back({"start to login window ready: module connected, name proposed", pronta, piso, 0});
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
            linhas.push_back({"tiles loading: longest main-thread stall, ms (floor: idle)", trava, ruido, 50, true});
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
            const auto aquecimento = AqueceListaPedidos();
            exige(aquecimento && espera([&] { return db.LeitorLivre(); }),
                  QStringLiteral("the order list read during the login"));
        }

        // The window's list, opened from the side bar as a user does.
        std::vector<double> janela, lista;
        for (int r = 0; r < kRepeticoes; ++r) {
            std::unique_ptr<TfmPrincipal> principal;
            TfmPedido *p = abreJanela(principal, db);
            int esperado = 0;
            QElapsedTimer t;
            t.start();
            esperado = abreTudo(db, sqlLista(*p));
            lista.push_back(ms(t));
            janela.push_back(m_abertura);
            exige(p->CDSConsulta->recordCount() == esperado,
                  QStringLiteral("the list shows %1 orders, its SQL %2").arg(p->CDSConsulta->recordCount()).arg(esperado));

            if (r == 0)
                medeJanelaPedido(*p, db, grande, rec);
            fecha(principal);
        }
        linhas.push_back({"order window open with its list", janela, lista, 1.2});
        linhas.insert(linhas.end(), m_daJanela.begin(), m_daJanela.end());
        exige(rec->texts().isEmpty(), QStringLiteral("unexpected messages"), rec->texts());

        // The same save without the window: the rules on a loaded controller.
        std::vector<double> regras, piso;
        for (int r = 0; r < kRepeticoes; ++r) {
            PedidoControlador c(&dm);
            c.carregaItens = [&c](DataSet &q) { CopiaItensPedido(q, c.CDSItens); };
            c.numero = grande;
            exige(c.BuscaPedidos(), QStringLiteral("loading the large order into the rules"));
            GravacaoPedido g(c, dm);
            QElapsedTimer t;
            t.start();
            const bool ok = g.Confirmar();
            regras.push_back(ms(t));
            exige(ok && rec->texts().isEmpty(), QStringLiteral("save without the window"), rec->texts());
            exige(contaLinhas(db, grande) == gerabase::Escala::kLinhasGrande, QStringLiteral("lines after the save"));
            piso.push_back(pisoGravacao(db, grande));
        }
        linhas.push_back({"save of 500 lines, rules only", regras, piso, 3});
    }

private:
    TfmPedido *abreJanela(std::unique_ptr<TfmPrincipal> &principal, TXRDatabase &db)
    {
        TGanchosPrincipal g;
        g.Login = [](QWidget *) { return true; };
        principal = std::make_unique<TfmPrincipal>(g);
        CriaZVEnterPrincipal(principal.get());
        principal->show();
        QApplication::setActiveWindow(principal.get());
        QCoreApplication::processEvents();
        // The dashboard's tiles read the same tables on their own threads and
        // draw their answers on this one: the window and its floor are timed
        // once every tile is done and drawn.
        // (they start once the check of their texts begun with the login
        // has answered: until then none has a text)
        exige(espera([&] {
                  const auto &tiles = principal->Widgets();
                  return std::none_of(tiles.begin(), tiles.end(), [](const TWidgetPainel &w) {
                      return w.sql.isEmpty() || w.widget->Trabalhando();
                  });
              }),
              QStringLiteral("the dashboard's tiles never finished"));
        // A user clicks once the program is idle: the order window is built
        // ahead once the tiles are drawn, and its list read ahead right
        // after. A click while that read is on waits for what is left of it.
        exige(espera([] { return ReservaPronta(QStringLiteral("TfmPedido")); }),
              QStringLiteral("the order window was not built ahead"));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        exige(espera([&] { return db.LeitorLivre(); }), QStringLiteral("the list read ahead never ended"));
        // The tiles just read other tables: the list is read once untimed so
        // that the window and its floor, timed after it, find the same cache.
        abreTudo(db, SqlListaPedidosAbertura());
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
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

    // Load, save and typing in the window, on the large order.
    void medeJanelaPedido(TfmPedido &p, TXRDatabase &db, const QString &grande, ScopedDialogRecorder &rec)
    {
        std::vector<double> carga, sqlCarga, gravacao, piso;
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
            // them there, whichever runs first. Read before the row is
            // picked: between a double click's two clicks nothing else runs.
            abreTudo(db, SqlPedido(), grande);
            abreTudo(db, SqlItensPedido(), grande);
            // A user picks a row in a list already drawn: otherwise the
            // first round's pick came before the list's first drawing, which
            // then ran between the two clicks beside the read they start.
            medidas::esperaOcioso(kIntervaloDuploClique);
            exige(p.CDSConsulta->locate({QStringLiteral("NUMERO")}, {grande}), QStringLiteral("the large order in the list"));
            // the first click picks the row, the second loads it; the event
            // loop runs in between, for the time a brisk double click takes
            medidas::esperaOcioso(kIntervaloDuploClique);
            QElapsedTimer t;
            t.start();
            p.DBGrid2DblClick();
            exige(espera([&] { return p.CDSItens()->recordCount() == gerabase::Escala::kLinhasGrande; }),
                  QStringLiteral("the large order did not load"), rec->texts());
            carga.push_back(ms(t));
            // once the order is shown its tiers are read on the reader, for
            // its save: its SQL is timed after that, as a user's next click
            // comes
            esperaResposta();
            exige(espera([&] { return db.LeitorLivre(); }), QStringLiteral("the tiers read after the load never ended"));
            exige(p.Pedido().faixasLidas && p.Pedido().faixasLidas->Terminou(),
                  QStringLiteral("the order's tiers were not read after the load"));
            t.start();
            abreTudo(db, SqlPedido(), grande);
            abreTudo(db, SqlItensPedido(), grande);
            sqlCarga.push_back(ms(t));

            p.btnAlteraClick();
            exige(p.EmEdicao(), QStringLiteral("Alterar did not start editing"), rec->texts());
            t.start();
            p.BtnConfirmar->click();
            gravacao.push_back(ms(t));
            exige(!p.EmEdicao() && rec->texts().isEmpty(), QStringLiteral("the window's save"), rec->texts());
            exige(contaLinhas(db, grande) == gerabase::Escala::kLinhasGrande, QStringLiteral("lines after the save"));
            piso.push_back(pisoGravacao(db, grande));
            p.BtnConsultarClick();
            espera([&] { return p.CDSConsulta->recordCount() > 0; });
        }
        m_daJanela.push_back({"load of a 500-line order", carga, sqlCarga, 1.3});
        m_daJanela.push_back({"save of 500 lines, window confirm", gravacao, piso, 3});
        m_daJanela.push_back({"typing a line: longest stall, ms", {digitaLinha(p, grande, rec)}, {}, 50, true});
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
        return ms(t);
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
        const QStringList celulas{gerabase::CodProduto(produto), "", gerabase::CorDe(produto, 0), "", "M", "2",
                                  "", "", "", "", ""};
        for (const QString &c : celulas) {
            for (const QChar ch : c)
                tecla(0, ch);
            tecla(Qt::Key_Tab);
        }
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
    {
        auto db = inst.connect();
        gerabase::GeraBase(*db, s);
        AtualizaEstatisticas(*db, {"CLIENTE", "PRODUTO", "PA_ITEN", "TABPRE_PRODUTO", "PEDIDO", "PED_ITEN"});
        db->Transaction()->Commit();
    }
    const double geracao = ms(t);
    std::printf("scale %g generated in %.1f s\n", s, geracao / 1000);
    std::fflush(stdout);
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
        escalas = {0.0625, 0.25, 1};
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
