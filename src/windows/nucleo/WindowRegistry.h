#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Makes a window of a registered class; dono is the main window (or none).
using TFabricaJanela = std::function<QWidget *(QWidget *dono)>;
// Run by AbreForm right before the window is shown, new or already open.
using TPreparaJanela = std::function<void(QWidget *janela)>;

// Windows opened by class name. A window's objectName is its class name
// without the leading "T".
void RegisterClass(const QString &classe, TFabricaJanela fabrica, TPreparaJanela prepara = {});
void UnRegisterClass(const QString &classe);
bool ClasseRegistrada(const QString &classe);

// The component name a window of that class carries ("TfmCliente" -> "fmCliente").
QString NomeDaClasse(const QString &classe);

// The first open form whose objectName is the class name without its
// first "T", or none.
QWidget *BuscaForm(const QString &classe);

// Brings the open window of that class forward, or makes one owned by the
// main window and shows it. A class not registered only logs a warning.
// Returns the window, or none.
QWidget *AbreForm(const QString &classe);

// A class whose window may be built ahead, while the program is idle:
// PreparaReserva builds it hidden, not counted among the open windows, and
// the next AbreForm of the class takes it (running aoTomar first, before it
// joins the main window's area) when nothing was committed with writes
// since it was built; else it is dropped and a new one made. Windows read
// ConstruindoReserva() in their constructor to leave out what belongs to
// the moment they open. With `etapa`, the constructor builds only a first
// part; etapa then runs the next step of the building, each in an
// event-loop turn of its own, and returns true while more are left (the
// reserve is taken finished: what is left runs then).
using TEtapaJanela = std::function<bool(QWidget *janela)>;
void RegistraReserva(const QString &classe, TPreparaJanela aoTomar, TEtapaJanela etapa = {});
void PreparaReserva(const QString &classe);
bool ConstruindoReserva();
// Whether a reserve of the class waits, its building finished.
bool ReservaPronta(const QString &classe);

// The main window that owns the windows opened by AbreForm, and how it
// takes an MDI child into its area. The main window installs itself;
// DefineJanelaPrincipal(nullptr, {}) when it goes.
using TAdicionaFilhoMdi = std::function<void(QWidget *janela)>;
void DefineJanelaPrincipal(QWidget *dono, TAdicionaFilhoMdi adicionaFilho);
QWidget *JanelaPrincipal();

// Lets code below the windows ask whether a form is open and show the
// wait cursor (FormAberto and CursorEspera of the helper functions).
void InstalaConsultasJanelas();
