#pragma once

#include "components/untTelaSimples.h"
#include "windows/nucleo/InterfacesJanelas.h"
#include "windows/nucleo/ListaPedidos.h"
#include "windows/pedido/regras/ItensPedido.h"
#include "windows/pedido/regras/PedidoControlador.h"

#include <QDate>

#include <functional>
#include <QPointer>

#include <memory>

class TLeituraAdiantada;

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;
class QChartView;
class QPieSeries;
class TPesquisa;
class TXRDBGrid;

// What the grade window receives of the order for one product.
struct EntregaGradeItem {
    DataSet *CDSProdutos = nullptr; // a copy of every item line
    QString FCodigo;
    QDate FDtEntrega;
    QDate FDtEntregaPedido; // the header's delivery date, invalid when none is typed
    QString FColecao; // blank unless one collection per order applies
    QString FNumeroPedido;
    QString FTabelaPreco;
    double FQtdeMaxGrade = 0;
};

// The orders: their list, and one order's header, items and totals.
class QTimer;

class TfmPedido : public TfmTelaSimples, public IPedidoEmEdicao {
    Q_OBJECT
public:
    explicit TfmPedido(QWidget *dono = nullptr);
    ~TfmPedido() override;

    bool EmEdicao() const override;

    PedidoControlador &Pedido() { return *m_c; }
    // Built ahead and now opened: what belongs to the moment it opens.
    void TomadaDaReserva();
    // Built ahead, the window is made in steps: runs the next one, true
    // while more are left.
    bool ContinuaConstrucao();
    ItensPedido &Itens() { return *m_itens; }
    DataSet *CDSItens() const { return &m_c->CDSItens; }
    DataSet *CDSConsulta;

    QTabWidget *PControlCliente;
    QWidget *TabAcesso = nullptr, *TabManutencao = nullptr;

    // Order list and its filters
    QLineEdit *edtCodCli, *edtDescCli, *edtCodTabela, *edtDescTabela, *EdtNum, *edtCidade, *EdtCnpj;
    QDateEdit *EdtEmiIni, *EdtEmiFim;
    QRadioButton *RGOrdemDesc, *RGOrdemCresc;
    QCheckBox *CBStatus;
    TPesquisa *PqCliente, *PqTabela;
    QPushButton *BtnConsultar, *btFechar;
    TXRDBGrid *DBGrid2;
    QLineEdit *edtQtdeTotPed, *edtValorTotPed, *edtValorLiqPed;
    QMenu *PMConsulta;
    QAction *FechamentodePedido1, *FecharTodososPedidos1;

    // Header
    QWidget *PnPedidos;
    QLineEdit *EdtNumero, *edtCodCliente, *edtDescCliente, *edtCodTab, *edtDescTab, *edtCodPrazo, *edtDescPrazo,
        *edtCodCond, *edtDescCond;
    QLineEdit *edtDesc1, *edtDesc2, *edtDesc3, *edtDesc4, *EdtDesc;
    QCheckBox *CBFechado;
    QDateEdit *dtDt_Emi, *edtVen_Fatura, *EdtEntrega;
    QComboBox *CbCif;
    QPlainTextEdit *EdtObs;
    TPesquisa *PqCli, *PqTab, *PqCondicao, *PqPrazo;
    QLineEdit *edtinfCliEndereco, *edtInfCliNumero, *edtInfCliBairro, *edtInfCliCEP, *edtInfCliCidade, *edtInfCliCNPJ,
        *edtInfCliInscEstadual, *edtInfCliSituacao;
    QLineEdit *edtSincStatus, *edtSincLote, *edtSincData;

    // Items and totals
    TXRDBGrid *XRDBGrid2 = nullptr;
    QWidget *pnTotaisPed;
    QLineEdit *EdtTotQtde, *EdtVAlBruto, *EdtTotDesc, *EdtTotVal;
    QMenu *PMGrade;
    QAction *GradeItens1;
    QPushButton *btnExcluiItem, *btnGradeGeral;

    // "Resumo": per delivery date and per product line
    QWidget *TabSheet2 = nullptr, *PnlGraficoLinha = nullptr;
    TXRDBGrid *XRDBGrid1;
    QChartView *DBChart2;
    QPieSeries *Series1;

    // The grade window and the order matrix, installed by their own unit;
    // without them their entries stay disabled.
    static std::function<void(TfmPedido &, EntregaGradeItem &)> AbreGradeItem;
    static std::function<void(TfmPedido &)> AbreGradeGeral;

    QWidget *pnConf, *PnManBotoes;
    QPushButton *BtnConfirmar, *BtnDesistir;
    QPushButton *btnNovo, *btnAltera, *btnCopia, *btnExclui, *btnImprime, *btn_Fechar;

    // mostra: the controls show the cleared order (not when another is shown next)
    void LimpaTela(bool mostra = true);
    void BuscaPedidos(bool pbMostraTela);
    // Once the window turns again: the opened order's tiers for its save, the
    // saved order's stock for its lines.
    void AdiantaLeiturasDepois();
    // The stored lines of an order just saved, in now if their read is still to come.
    void TomaGravadas();
    void ModoConsulta(bool Value);
    void btnNovoClick();
    void btnAlteraClick();
    void BtnDesistirClick();
    void BtnConsultarClick();
    // Lists now when the list is in sight, else when its page is next shown.
    void AtualizaListaQuandoVisivel();
    void PerguntaLinhaCedo();
    void ConcluiConstrucao();
    void DBGrid2DblClick();
    void BtnConfirmarClick();
    void CBFechadoClick(bool marcado);
    void FechamentodePedido1Click();
    void FecharTodososPedidos1Click();
    void btnExcluiClick();
    void btnCopiaClick();
    void btnImprimeClick();

    void XRDBGrid2KeyDown(int &key, Qt::KeyboardModifiers shift);
    void XRDBGrid2ColEnter();
    void XRDBGrid2ColExit();
    void XRDBGrid2Exit();
    void XRDBGrid2Enter();
    void CDSItensAfterScroll();
    void btnExcluiItemClick();
    void btnGradeGeralClick();
    void GradeItensClick();
    void MontaTotalItem();
    void AtualizaGrafico();

protected:
    void FormShow() override;
    void FormClose(TCloseAction &action) override;
    bool eventFilter(QObject *obj, QEvent *event) override;
    // Fills the item table from a loaded order's item query.
    virtual void CarregaItens(DataSet &query);

private:
    // The lines' tiers and cells, read once the user pauses editing them.
    void AdiantaDigitadas();
    QTimer *m_adiantaDigitadas = nullptr;

    void CriaAcesso();
    void CriaManutencao();
    QWidget *CriaCabecalho();
    void CriaConsulta();
    void Conecta();
    // Tab order, page keys and the list's way to "&Incluir".
    void ConectaTeclas();

    void Le();     // controls -> order
    void Mostra(); // order -> controls
    void MostraTotais();
    // The closed box and the modes of a loaded order.
    void MostraCarregado(bool pbMostraTela);
    void FocaPedido();
    void SaiCampo(QObject *campo);
    QString AbreBusca(PedidoControlador::Pesquisa p);
    void FechaBusca(PedidoControlador::Pesquisa p, TPesquisa *pq);
    void CDSConsultaAfterScroll();
    // The lines of the order under the list's cursor, read ahead for the
    // double click that loads it.
    void LeLinhasAdiantadas();
    void AdiantaListaAbertura();
    void PreparaLeituraEGravacao();

    // item grid and summaries
    void CriaItens(QVBoxLayout *v);
    void CriaResumo(QTabWidget *paginas);
    void ConectaItens();
    void ColunasItens();
    void LiberaMenuGrade(bool liberar);
    void MenuGradeItens(bool edicao);
    void TravaColunaPreco(bool porLinha);
    void ConfirmaLinha();
    void AbrePesquisaItem(const QString &nome, const QStringList &sql);
    void AbreGradeItemAtual();
    bool GradeAbreLinhaVazia();
    void DesenhaGrafico();

    // first: started before the rest of the window is built
    std::shared_ptr<TLeituraAdiantada> m_listaAdiantada;
    bool m_construida = false;
    bool m_colunasItens = false; // the item grid's columns are built
    std::shared_ptr<TLeituraAdiantada> m_linhasAdiantadas;
    QString m_pedidoAdiantado; // whose lines those are
    bool m_linhasAgendadas = false;
    std::unique_ptr<PedidoControlador> m_c;
    std::unique_ptr<ItensPedido> m_itens;
    bool m_mostrando = false;
    bool m_graficoPendente = false; // a chart draw waits for the next turn
    bool m_buscando = false;
    bool m_consultando = false; // the list query runs
    bool m_listaConsultada = false; // the list was read once: nothing to read ahead for it
    bool m_listaVelha = false;  // a save changed the orders while the list was out of sight
    QString m_escolha;
    // a field left while the window was inactive (a look-up or another window
    // had it): its exit runs when the focus comes back elsewhere
    QPointer<QObject> m_saidaPendente;
};

extern TfmPedido *fmPedido;

// Makes the order window openable by its class name.
void RegistraJanelaPedido();

