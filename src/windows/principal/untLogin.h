#pragma once

#include "components/untFormXRSkin.h"

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// Asks for the local user and password against the CONFIG row.
class TfmLogin : public TfmXRSkin {
    Q_OBJECT
public:
    explicit TfmLogin(QWidget *dono = nullptr);

    bool FLoginOk = false;
    int nrTentativas = 0;

    QLineEdit *edtUsuario;
    QLineEdit *edtSenha;
    QPushButton *btnEntrar;
    QLabel *lblAlerta;
    QToolButton *imgFechar;

    void btnEntrarClick();
    // The user name of the CONFIG row in the user box (a window built before
    // the database was open asks again once it is).
    void PropoeUsuario();
    // Work run once: after the window's first painting, or at the latest
    // when Acessar is pressed or by ExecutaTrabalhoInicial.
    void DefineTrabalhoInicial(std::function<void()> trabalho);
    void ExecutaTrabalhoInicial();
    // Shown, modal, and painted before the database is open: on the screen
    // while the engine starts. Keys typed before the name is proposed are
    // kept and handed, in order, to the field the proposal leaves the focus
    // in, as if typed then; clicks meanwhile are dropped.
    void MostraCedo();

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void CriaControles();
    // Esc and Enter; true when handled.
    bool TeclaDoForm(int tecla);

    std::function<void()> m_trabalhoInicial;
    bool m_pintada = false;
    void DevolveTeclas();

    // shown early, the name not yet proposed: keys are kept meanwhile
    std::unique_ptr<QObject> m_retencao;
    bool m_devolucaoMarcada = false;
};

extern TfmLogin *fmLogin;
