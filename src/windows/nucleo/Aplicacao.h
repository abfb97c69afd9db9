#pragma once

#include <QApplication>
#include <QString>

#include <exception>

// Ends the run: leaves every running event loop and keeps the message loop
// from starting when it has not started yet.
void TerminaAplicacao();
bool AplicacaoTerminada();
// Forgets an earlier TerminaAplicacao (a fresh start within one process).
void ReiniciaAplicacao();

// Makes SIGTERM, SIGINT and SIGHUP end the run from the event loop the way
// closing the main window does, but without its questions: open boxes are
// answered as Esc would, later ones are not shown and get the cancelling
// answer, and nothing half-typed is saved; the program then tears down as
// usual (settings written, transaction rolled back, database detached) and
// exits with 0. Call right after the application object exists; the handlers
// are taken back after every database attach, as its client library puts in
// handlers of its own then.
void InstalaSinaisTermino();
// Whether a termination signal has been taken.
bool TerminadaPorSinal();

// The text an uncaught error is shown with; empty for a silent abort.
QString TextoExcecao(std::exception_ptr erro);
// Shows an uncaught error in a box titled with the program's name.
void MostraExcecao(std::exception_ptr erro);

// Name of the window holding the focus (the active MDI child inside the
// main window), for the statement log.
QString NomeFormAtivo();

// Makes this thread's animation timer now. Every main window's first
// layout starts an animation, and the timer's first making takes the
// loader's lock: made while the engine is being loaded on another thread,
// it would wait for the whole load. Call before that load starts.
void PreparaAnimacoes();

// Reads the system's font configuration on a thread of its own. The first
// text a window lays out would otherwise read it then, on the main thread:
// some milliseconds that, started before the application object, pass
// beside its making. Call before the application object; call
// AguardaFontes() once it exists, before the first window.
void IniciaLeituraFontes();
void AguardaFontes();

// No exception crosses the event loop: each is shown where it is caught.
class TAplicacao : public QApplication {
    Q_OBJECT
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
