/*
 * Keeps class names mapped to factories and hooks, opens windows by class name, and builds hidden
 * reserve windows ahead of use. PreparaReserva makes a reserve with the factory, marks it with the
 * reserve property and, when the class has an etapa, runs the remaining steps one per event-loop
 * turn through ContinuaReserva. AbreForm first looks for an open window by objectName, then takes
 * a reserve that is still current (finishing its steps on the spot), else calls the factory; it
 * then runs prepara and shows the window, through its MDI subwindow when it has one. Once a taken
 * reserve is destroyed, another is built on a later turn.
 */
#include "windows/nucleo/WindowRegistry.h"

#include "components/CpoBuscaDefinicao.h"
#include "components/untFormXRSkin.h"
#include "data/UntFuncoes.h"
#include "platform/fb/FbApi.h"

#include <QApplication>
#include <QDate>
#include <QPointer>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <QScopeGuard>
#include <QTimer>

#include <map>

namespace {
// fabrica and prepara come from RegisterClass, which empties the other two; aoTomarReserva and
// etapa come from RegistraReserva.
struct TRegistro {
    TFabricaJanela fabrica;
    TPreparaJanela prepara;
    TPreparaJanela aoTomarReserva;
    TEtapaJanela etapa;
};

// A window built ahead while the program was idle, hidden and not counted
// among the open ones. What it read when built holds only while nothing
// was committed with writes since, and only on the day it was built.
struct TReserva {
    QPointer<QWidget> janela;
    // The committed-write count when the building began; a commit since makes the reserve stale.
    std::uint64_t escritas = 0;
    QDate dia;
    bool pronta = false; // every step of its building run
};

std::map<QString, TReserva> &reservas()
{
    static std::map<QString, TReserva> r;
    return r;
}

// Set only while a factory or an etapa runs for a reserve; windows read it through
// ConstruindoReserva.
bool g_construindoReserva = false;

bool ReservaAtual(const TReserva &r)
{
    // Example: a reserve built at count 5 today goes stale once a commit makes the count 6, once
    // the date changes, or once its window is deleted.
    return r.janela && r.escritas == fb::committedWrites() && r.dia == QDate::currentDate();
}

std::map<QString, TRegistro> &registro()
{
    static std::map<QString, TRegistro> r;
    return r;
}

// Runs the next step of a reserve's building (every one left when `todas`);
// false when the window is gone or a step failed.
bool AvancaReserva(TReserva &r, const TEtapaJanela &etapa, bool todas)
{
    g_construindoReserva = true;
    // The guard clears the flag on every way out, the early return and a thrown step included.
    const auto fim = qScopeGuard([] { g_construindoReserva = false; });
    try {
        do {
            if (!r.janela)
                return false;
            // Done when the class has no etapa or etapa returns false; with todas the loop runs
            // until then.
            r.pronta = !etapa || !etapa(r.janela);
        } while (todas && !r.pronta);
    } catch (const std::exception &) {
        // A step that throws counts as a failure, and the caller deletes the window.
        return false;
    }
    return true;
}

// The reserve of the class when still current, its building finished; a
// stale one is dropped.
QWidget *TomaReserva(const QString &classe)
{
    auto it = reservas().find(classe);
    if (it == reservas().end())
        return nullptr;
    // Copied and erased before any step runs, so a reserve is never handed out twice and a failed
    // one leaves no entry.
    TReserva r = it->second;
    reservas().erase(it);
    // The steps left run here at once, before the window is handed out.
    if (!ReservaAtual(r) || (!r.pronta && !AvancaReserva(r, registro()[classe].etapa, true))) {
        delete r.janela.data();
        return nullptr;
    }
    // Cleared so the window now counts as an open one.
    r.janela->setProperty(kPropriedadeReserva, false);
    return r.janela;
}

// The next step of the reserve's building, each in a turn of its own.
void ContinuaReserva(const QString &classe)
{
    auto it = reservas().find(classe);
    // The chain stops when the reserve was taken or dropped meanwhile, or has no step left.
    if (it == reservas().end() || it->second.pronta)
        return;
    if (!AvancaReserva(it->second, registro()[classe].etapa, false)) {
        delete it->second.janela.data();
        reservas().erase(it);
        return;
    }
    if (!it->second.pronta)
        QTimer::singleShot(0, it->second.janela, [classe] { ContinuaReserva(classe); });
}

struct TPrincipal {
    QWidget *dono = nullptr;
    TAdicionaFilhoMdi adicionaFilho;
};

TPrincipal &principal()
{
    static TPrincipal p;
    return p;
}
} // namespace

void DefineJanelaPrincipal(QWidget *dono, TAdicionaFilhoMdi adicionaFilho)
{
    // A null dono makes PreparaReserva build nothing and AbreForm make windows without an owner.
    principal() = TPrincipal{dono, std::move(adicionaFilho)};
}

QWidget *JanelaPrincipal() { return principal().dono; }

void RegisterClass(const QString &classe, TFabricaJanela fabrica, TPreparaJanela prepara)
{
    registro()[classe] = TRegistro{std::move(fabrica), std::move(prepara), {}, {}};
}

void UnRegisterClass(const QString &classe)
{
    registro().erase(classe);
    if (auto r = reservas().find(classe); r != reservas().end()) {
        delete r->second.janela.data();
        reservas().erase(r);
    }
}

bool ClasseRegistrada(const QString &classe) { return registro().count(classe) > 0; }

QString NomeDaClasse(const QString &classe)
{
    // indexOf gives -1 when there is no 'T', so the whole name is kept. "TfmCliente" gives
    // "fmCliente"; "xTab" gives "ab".
    const qsizetype t = classe.indexOf('T');
    return classe.mid(t + 1);
}

QWidget *BuscaForm(const QString &classe)
{
    const QString nome = NomeDaClasse(classe);
    const QList<QWidget *> forms = FormsAbertos();
    for (QWidget *f : forms) {
        if (f->objectName() == nome)
            return f;
    }
    return nullptr;
}

void RegistraReserva(const QString &classe, TPreparaJanela aoTomar, TEtapaJanela etapa)
{
    registro()[classe].aoTomarReserva = std::move(aoTomar);
    // For a class not registered, operator[] makes an entry without a factory, and PreparaReserva
    // then builds nothing for it.
    registro()[classe].etapa = std::move(etapa);
}

bool ConstruindoReserva() { return g_construindoReserva; }

void PreparaReserva(const QString &classe)
{
    // A reserve needs a factory, an aoTomar hook, a main window, and no window of the class
    // already open.
    auto it = registro().find(classe);
    if (it == registro().end() || !it->second.fabrica || !it->second.aoTomarReserva || !principal().dono
        || BuscaForm(classe))
        return;
    // A current reserve is kept; a stale one is deleted here, and its map entry is overwritten
    // below.
    if (auto r = reservas().find(classe); r != reservas().end()) {
        if (ReservaAtual(r->second))
            return;
        delete r->second.janela.data();
    }
    // Read before the factory runs, so a commit made during the building leaves the reserve stale.
    const std::uint64_t escritas = fb::committedWrites();
    const QDate dia = QDate::currentDate();
    QWidget *janela = nullptr;
    {
        g_construindoReserva = true;
        const auto fim = qScopeGuard([] { g_construindoReserva = false; });
        try {
            janela = it->second.fabrica(principal().dono);
        } catch (const std::exception &) {
            return; // built again when opened, and reported then
        }
    }
    if (!janela)
        return;
    // no open window, even before its building ends
    janela->setProperty(kPropriedadeReserva, true);
    // Without an etapa the constructor did all the work, and the reserve is ready at once.
    const bool pronta = !it->second.etapa;
    reservas()[classe] = TReserva{janela, escritas, dia, pronta};
    if (!pronta)
        QTimer::singleShot(0, janela, [classe] { ContinuaReserva(classe); });
}

bool ReservaPronta(const QString &classe)
{
    const auto r = reservas().find(classe);
    // A reserve whose window was deleted does not count, even when marked ready.
    return r != reservas().end() && r->second.janela && r->second.pronta;
}

QWidget *AbreForm(const QString &classe)
{
    auto it = registro().find(classe);
    QWidget *janela = BuscaForm(classe);
    // An open window wins; only when none is found is a reserve taken.
    if (!janela && (janela = TomaReserva(classe)) != nullptr) {
        // aoTomar runs before the window joins the MDI area.
        if (it != registro().end() && it->second.aoTomarReserva)
            it->second.aoTomarReserva(janela);
        // closed, it is built ahead again once the program is idle
        if (QWidget *dono = principal().dono) {
            // The main window is the context, so the rebuild is dropped once it is gone; it is
            // posted to a later turn rather than run inside the deletion.
            QObject::connect(janela, &QObject::destroyed, dono, [dono, classe] {
                QTimer::singleShot(0, dono, [classe] { PreparaReserva(classe); });
            });
        }
        if (principal().adicionaFilho && TfmXRSkin::EhFilhoMdi(janela))
            principal().adicionaFilho(janela);
    }
    if (!janela) {
        // Reached only when no open window and no reserve was found.
        if (it == registro().end() || !it->second.fabrica) {
            qWarning("AbreForm: janela não registrada: %s", qPrintable(classe));
            return nullptr;
        }
        janela = it->second.fabrica(principal().dono);
        if (!janela)
            return nullptr;
        if (principal().adicionaFilho && TfmXRSkin::EhFilhoMdi(janela))
            principal().adicionaFilho(janela);
    }
    // prepara runs on every path: an already open window, a taken reserve or a new one.
    if (it != registro().end() && it->second.prepara)
        it->second.prepara(janela);

    if (auto *sub = qobject_cast<QMdiSubWindow *>(janela->parentWidget())) {
        janela->show();
        // The kFicaMaximizada property of the subwindow decides whether it is shown maximized.
        if (sub->property(kFicaMaximizada).toBool())
            sub->showMaximized();
        else
            sub->show();
        if (sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
        sub->raise();
    } else {
        janela->show();
        janela->raise();
        janela->activateWindow();
    }
    return janela;
}

void InstalaConsultasJanelas()
{
    InstalaFormAberto([](const QString &nomeComponente) {
        // The "T" is put back, since BuscaForm compares what follows the first 'T'.
        return BuscaForm(QStringLiteral("T") + nomeComponente) != nullptr;
    });
    InstalaCursorEspera([](bool espera) {
        if (espera)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    // "Incluir novo" of a stored search: a new window of the class, shown by the search form
    InstalaCriaTelaCadastro([](const QString &classe) -> QWidget * {
        // Unlike AbreForm, no open window is looked up, no reserve is taken, and the window is
        // neither added to the MDI area nor shown.
        auto it = registro().find(classe);
        if (it == registro().end() || !it->second.fabrica)
            return nullptr;
        QWidget *janela = it->second.fabrica(principal().dono);
        if (janela && it->second.prepara)
            it->second.prepara(janela);
        return janela;
    });
}
