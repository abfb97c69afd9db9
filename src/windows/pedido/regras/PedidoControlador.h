#pragma once

#include "platform/DataSet.h"
#include "windows/pedido/regras/RegrasPedido.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TDMRepres;
class TXRCustomDatabase;
class TLeituraAdiantada;
template <typename Chave>
class LidasPorChave;
struct ChaveFaixa;
struct LidoNaGravacao;
using FaixasLidas = LidasPorChave<ChaveFaixa>;
using CelulasLidas = LidasPorChave<QStringList>;
namespace pedido {
struct CodigoCabecalho;
}

// What a read of an order's lines gave. For each cell, beyond the line:
// the product's columns, the cell's stock less the other open orders'
// lines, and what a save checks of the line. None of it depends on the
// order's own lines, so it holds across the order's own saves for as long
// as nothing else is written. And the lines as stored, which hold until
// anything at all is written.
class ItensLidos {
public:
    // Kept from a read of order `numero`'s lines, made when the process's
    // committed writes were `escritas`.
    void Guarda(DataSet &linhas, const QString &numero, std::uint64_t escritas);
    // The same, sharing the read's rows: they are sorted out at the first
    // question asked here, not on the click that shows the order.
    void GuardaDepois(DataSet &linhas, const QString &numero, std::uint64_t escritas);
    // What GuardaDepois kept, sorted out now (once the window is idle); the
    // answers are the same either way, so the questions below call it too.
    void Conclui() const;
    // Still true for order `numero` on db's connection.
    bool Valem(const QString &numero, TXRCustomDatabase *db) const;
    // The order's own save took the count from `antes` to `depois`: still
    // true when nothing else was committed meanwhile.
    void Segue(std::uint64_t antes, std::uint64_t depois);
    // Only the stored lines of order `numero`: the read left its cells'
    // stock out.
    void GuardaSoLinhas(DataSet &linhas, const QString &numero, std::uint64_t escritas);
    // Fills the columns SqlItensPedidoRelido leaves null; false, rows left
    // as they are, when some line's cell was never read.
    bool Completa(DataSet &linhas) const;
    // The same for lines shaped as `itens` (CamposItensPedido), the stock as
    // shown.
    bool CompletaMostradas(std::vector<Row> &linhas, const DataSet &itens) const;
    void Esquece();

    // What the read found of a line's checks in price table `tabela`; none
    // when it did not check that cell against that table.
    struct Verificacao {
        bool produto = false, naTabela = false, celula = false;
    };
    std::optional<Verificacao> Verificada(const QString &codigo, const QString &cor, const QString &tam,
                                          const QString &tabela) const;

    // The stored lines of the read (item, code, quantity, colour, size,
    // price, type, list price, delivery date) by item, and each column's
    // decimals.
    struct Linhas {
        QHash<int, Row> porItem;
        QList<int> escalas;
    };
    void GuardaLinhas(DataSet &linhas, std::uint64_t escritas);
    // Order `numero`'s lines, while nothing at all was written since they
    // were read; none otherwise.
    const Linhas *Gravadas(const QString &numero, TXRCustomDatabase *db) const;

private:
    // Each line's cell columns `valores` from the cell of its key columns
    // `chave` (code, colour, size); false, lines left as they are, when a
    // cell was never read.
    bool completa(std::vector<Row> &linhas, const std::array<int, 3> &chave, const std::array<int, 5> &valores,
                  bool mostradas) const;
    std::unique_ptr<DataSet> m_pendente;

    QString m_numero;
    std::optional<std::uint64_t> m_escritas;
    QHash<QStringList, Row> m_celulas;
    QHash<QStringList, Verificacao> m_verificadas;
    QString m_tabela; // the one they were checked against
    Linhas m_linhas; // of order m_numero
    std::optional<std::uint64_t> m_escritasLinhas;
};

// The order being entered and its header rules, without widgets: the order
// window copies its controls into these members, calls the rule of the
// control being left and copies the members back.
class PedidoControlador {
public:
    enum class Pesquisa { Cli, Tab, Condicao, Prazo };

    explicit PedidoControlador(TDMRepres *dm);

    // Header
    QString numero, cliente, descCliente, tabela, descTabela, condicao, descCondicao, prazo, descPrazo, obs;
    QDate emissao, fatura, entrega;
    int cif = 0;
    DescontosPedido descontos;
    QString FCampo;

    // Customer data shown beside the header
    QString infNome, infCidade, infSituacao, infEndereco, infNumero, infBairro, infCEP, infCNPJ, infInscEst;

    // Synchronisation data of the loaded order
    QString statusPedido, lotePedido;
    QDate sincronizacao;

    // Window state
    PrecosPedido precos; // nTaxa, nDescMax, FbDigPreco
    int NrDias = 0;
    QString FIdStatus;
    int FCliPrazoMedio = 0;
    QString FCondPrazoMedio;
    QStringList FCondicoesSel;
    bool bData = false, bFocoCli = false, bFocoCond = false, bFocoPrz = false;
    bool FbFechado = false, FbEnviado = false, FbDigColecao = false;
    // some product has a product line: asked of the database on first need
    std::optional<bool> FbLinha;
    bool TemLinha();
    QString FColecao;              // the order's collection while one per order applies
    QStringList oSLCodigos;        // codes whose price may be typed; one entry per addition

    // Limits read from CONFIG
    double nVlrMinimo = 0, nVlrMinimoPed = 0, vQtdeMaxItem = 0;
    QDateTime DtValidade;
    bool bBloqValidade = false;
    int NrConfiguracao = 0;

    DataSet CDSItens;
    TotaisPedido totais;

    // objectName of the control a rule wants focused; empty for none.
    QString foco;

    // Opens a look-up and answers the chosen code ("" when none).
    std::function<QString(Pesquisa)> abrePesquisa;
    // Fills CDSItens from the item query of a loaded order.
    std::function<void(DataSet &query)> carregaItens;
    // The same from lines already shaped as CDSItens's.
    std::function<void(std::vector<Row> linhas)> carregaLinhas;
    // The next load's lines, read ahead; taken only while they serve.
    std::shared_ptr<TLeituraAdiantada> linhasAdiantadas;
    // Spares a save the checks and the stored lines it would read again,
    // and the read after it the products' and the stock's look-ups.
    ItensLidos itensLidos;
    // What the last save read of the lines and left stored, for the next.
    std::shared_ptr<const LidoNaGravacao> lidoNaGravacao;
    // The tiers of the loaded order's lines, read while it is shown; the
    // next save takes them.
    std::shared_ptr<FaixasLidas> faixasLidas;
    // Starts that read for the order just opened, once it is shown.
    void AdiantaFaixas();
    // What the save checks of the lines' cells, read after the user paused
    // typing them; the next save takes them.
    std::shared_ptr<CelulasLidas> celulasLidas;
    // The lines being edited changed: their tiers and cells are to be read
    // again, by AdiantaDigitadas once the user pauses.
    void LinhasMudaram() { m_digitadasPorLer = PorLer::Faixas; }
    // Starts the next of those reads, the tiers first, in price table
    // `tabelaDigitada` (the window's, before the save reads it): one
    // reader, one read at a time. True while one is left for later (the
    // reader was busy, or the tiers took it).
    bool AdiantaDigitadas(const QString &tabelaDigitada);
    // Some of those reads is still to start or still reading.
    bool DigitadasPendentes() const;
    // The lines a save shows again are the window's own, as the save wrote
    // them, without their cells' stock: AdiantaEstoque reads them as stored
    // on the reader once they are shown (here, when the reader is not free)
    // and they replace the shown ones when the read is over.
    bool EstoquePendente() const { return m_estoquePorLer; }
    void AdiantaEstoque();
    // Puts the stored lines in now, waiting for their read or reading them
    // here, and keeps what the read found of the cells for the next save.
    // Lines typed since only take their cells' stock.
    void CompletaEstoque();
    // Keeps CDSItens as a save just wrote it (novo: it inserted the order),
    // for EdtNumeroExitGravado to show; the lines may be taken out of it.
    // True when the lines shown stay as they are: untouched since they were
    // shown as stored, in stored order, so the save wrote them as shown.
    bool GuardaGravadas(bool novo);
    // The stored lines replaced the shown ones: the totals changed with them.
    std::function<void()> aoCompletarLinhas;
    // Today's date; replaceable for tests.
    std::function<QDate()> hoje = [] { return QDate::currentDate(); };

    // The SQL lines each look-up lists.
    QStringList SqlPesquisa(Pesquisa p) const;

    double BuscaConfigPedido();
    double BuscaQtdeMaxItem();
    // NRULTCONFIG, IDDIGPRECO and IDDIGCOLECAO of CONFIG.
    void LeConfigPedido();
    bool ExisteLinhaProduto();

    void LimpaTela();
    // The checks of starting a new order; clears the order when they pass.
    bool Incluir();
    // Loads the order whose number is in numero; false when there is none.
    bool BuscaPedidos();

    QString BuscaNumeroConfig();
    // The number handed out for a new order and not stored yet. Another
    // copy of the program on the same database may store an order under it
    // first: the save then takes the next free number instead of changing
    // that order.
    QString numeroNovo;
    // The engine's transaction of the last save that stored numeroNovo
    // without seeing its commit through (0: none): an order found as that
    // transaction wrote it is this one.
    qint64 transacaoNovo = 0;
    void EdtNumeroExit();
    // The number exit right after a save: what EdtNumeroExit shows, the
    // lines the save kept by GuardaGravadas shown without reading back what
    // this transaction just wrote, or, none kept, read back with
    // SqlItensPedidoRelido while itensLidos holds every line's cell, or else
    // with SqlItensPedidoSemEstoque; their stock left to AdiantaEstoque.
    void EdtNumeroExitGravado();

    void edtCodClienteChange();
    bool edtCodClienteExit();
    // Status letter to its text; FIdStatus := the letter ("S" for blank).
    QString DescreveSituacaoCliente(const QString &status);
    void BuscaCondicoesCliente();

    void edtCodTabChange();
    bool edtCodTabExit();
    void edtCodCondChange();
    bool edtCodCondExit();
    void edtCodPrazoChange();
    bool edtCodPrazoExit();

    void dtDt_EmiExit();
    bool edtVen_FaturaExit();
    bool EdtEntregaExit();

    // Leaving a discount field: "1".."4", "5" for the unified one.
    ResultadoDesconto SaiDesconto(const QString &campo);
    void GeraTotais();

private:
    // gravado: the lines as EdtNumeroExitGravado reads them
    bool buscaPedidos(bool gravado);
    void saiNumero(bool gravado);
    bool confereData(QDate data, const QString &campo);
    // Shows why the database cannot hold a typed code and focuses its
    // control; true when it can.
    bool codigoAceito(const pedido::CodigoCabecalho &k, const QString &texto);
    QString pesquisa(Pesquisa p);

    TDMRepres *m_dm;
    bool m_faixasPorLer = false; // an order was opened: AdiantaFaixas reads its tiers
    enum class PorLer { Nada, Faixas, Celulas };
    PorLer m_digitadasPorLer = PorLer::Nada;
    bool m_estoquePorLer = false;
    // the shown lines are the save's, not the stored ones: replaced whole
    bool m_linhasPorLer = false;
    std::shared_ptr<TLeituraAdiantada> m_estoqueLido;
    std::unique_ptr<DataSet> m_gravadas; // kept by GuardaGravadas, shaped as the lines' read
    // or, the lines already in the order the read gives, as they will show
    std::optional<std::vector<Row>> m_mostradas;
    // or the shown ones, left in CDSItens
    bool m_mantidas = false;
    // CDSItens's rows version when its lines were last shown as stored
    quint64 m_versaoComoGravadas = 0;
    void limpa(bool linhas);
    // what was read, or is being read, ahead for the order shown
    void esqueceLeituras();
    QString m_condAceita; // the condition whose factor the prices carry
    // the number the exit proposed for a new order, not yet stored: leaving
    // the field again with it is not typing an unknown number
    QString m_numeroProposto;
};
