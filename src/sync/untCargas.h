#pragma once

#include "components/untTelaSimples.h"
#include "platform/BackgroundCall.h"
#include "platform/DataSet.h"

#include <QPointer>
#include <QVariant>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TXRDBGrid;

// "Verificação de Cargas": loads the back office's master data for the
// representative, or only its stock quantities.
class TfmCargas : public TfmTelaSimples {
    Q_OBJECT
public:
    explicit TfmCargas(QWidget *dono = nullptr);
    ~TfmCargas() override;

    bool bConexao = false;
    int iVersaoServ = 0;

    DataSet *CDSUltimo;
    DataSet *CDSUltSincr;
    DataSet *CDSCfgDisponivel;

    QGroupBox *gbUltimaSincronizacao;
    QLineEdit *edtCarga;
    QLineEdit *edtSincronizacao;
    QLineEdit *edtHora;
    QLineEdit *edtDescricao;
    QLineEdit *edtLiberacao;
    QLineEdit *edtValidade;
    TXRDBGrid *grdCfgDisponivel;
    QCheckBox *chkRecarregarClientes;
    QPushButton *btnSincronizar;
    QPushButton *BtnEstoque;
    QPushButton *BtFechar;
    QProgressBar *ProgressBar1;

    void btnSincronizarClick();
    void BtnEstoqueClick();
    void BtFecharClick();

    // A load or stock update is being written.
    bool Carregando() const { return m_carregando; }
    // A server call is running (off the main thread; the window paints).
    bool Ocupada() const { return m_ocupada > 0; }
    // The opening requests (connection, login, version, offer) have ended,
    // whatever their outcome; they start once the window is first shown.
    bool Aberta() const { return m_aberta; }
    // The program version ("a.b.c.d") reported and gated on; the
    // executable's own unless set.
    QString VersaoPrograma() const { return m_versao; }
    void SetVersaoPrograma(const QString &versao) { m_versao = versao; }

protected:
    void FormShow() override;
    void FormCloseQuery(bool &canClose) override;
    void FormClose(TCloseAction &action) override;

private:
    void CriaControles();
    void FormCreate();
    // The opening requests, run after the first show so the window paints
    // while they wait; then what showing does with their outcome.
    void Abre();
    void Conecta();
    void MostraResultadoAbertura();
    QVariant ValorConfig(const QString &nome, char tipo) const;
    // The offered configurations (and the last loaded one) from the server.
    void LeCfgDisponivel();
    void RelerCfgDisponivel();
    void MostraCfgDisponivel();
    bool TemOferta() const;
    // The load after its checks and question; the stock-only update.
    void Sincroniza(const QString &codigo);
    void AtualizaSoEstoque(int carga);
    // Runs a handler's server work with the requests off the main thread,
    // the window marked busy and its buttons off; closing cancels it.
    // False, with a message, while another window talks to the server.
    template <class F>
    bool ComServidor(F &&trabalho);
    bool Cancelada() const { return m_cancela.cancelled(); }
    void CarregaUltimaSincronizacao();
    void MostraUltimaSincronizacao();
    bool GravaTabelasCarga();
    // Everything a load writes, as one unit committed at its end; false
    // after the failed step's message, with the unit rolled back.
    bool GravaCarga(const QString &codRep, int config);
    // The unit's steps; the failed step's message, empty when all went well.
    QString GravaUnidadeCarga(const QString &codRep, int config);
    // The representative's data and the offered configuration into CONFIG.
    bool GravaConfiguracao(const QString &codRep, int config);
    void Informa(const QString &texto);
    bool Confirma();
    bool PedidoAberto();
    // Bar moved, repainted and the event loop run (user input held back).
    void Progresso(int posicao, int maximo);

    QString m_versao;
    bool m_carregando = false;
    int m_ocupada = 0;
    bool m_fecharAoTerminar = false;
    bool m_gravando = false;
    bool m_aberta = false;
    bool m_aberturaPedida = false;
    bool m_fechada = false;
    background::CancelSource m_cancela;
};

// What the window registry makes for the class name "TfmCargas".
QWidget *CriaJanelaCargas(QWidget *dono);
