#pragma once

#include "platform/DataSet.h"
#include "windows/pedido/regras/RegrasPedido.h"

#include <QDateTime>
#include <QString>

#include <QHash>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PedidoControlador;
class TDMRepres;
class TPrimeirasLinhas;
class TXRCustomDatabase;

// What a save found of its order's lines: each cell's checks and each tier
// by what was asked, the delivery window, and every line as the save left
// it stored (the values it bound, by item), the order stored and not sent.
// The next save takes them instead of asking again for as long as nothing
// was written since that save's commit; on a server, where other copies
// write unseen, never.
struct LidoNaGravacao {
    struct Celula {
        bool produto = false, naTabela = false, celula = false;
    };
    QHash<QStringList, Celula> celulas; // by product, price table, colour and size
    FaixasVistas faixas;
    // no bound where a date is not valid
    struct Periodo {
        QDate de, ate;
    };
    std::optional<Periodo> periodo;
    QString numero;
    QHash<int, QVariantList> linhas;
    // no other line of the order is stored (the save cleared the rest)
    bool soEssas = false;
    // The lines' version (DataSet::versaoLinhas) that this save checked and
    // stored as `linhas`, numbered as a next save walks them; 0 when none.
    // Still at it, or shown again with the same values in the same order
    // (`conferidas`), under the same prices, the lines need neither.
    quint64 versaoLinhas = 0;
    std::shared_ptr<const std::vector<Row>> conferidas;
    PrecosPedido precos;
    bool MesmasLinhas(DataSet &itens, const QString &numero, const PrecosPedido &p) const;
    TXRCustomDatabase *db = nullptr;
    std::uint64_t escritas = 0;
    bool Vale() const;
};

// Answers a save will ask of an order's lines, each key's first row of one
// statement, read on the reader connection by a worker: from a load, while
// the user looks at the order, after the user paused typing its lines, or
// from a save's start, while its other checks run. Once read, the reader
// goes back to the connection and the answers hold until anything is
// written; on a server, where other copies write unseen, none is read.
template <typename Chave>
class LidasPorChave {
public:
    // None with fewer than `minimo` keys (the worker's start would cost
    // more than it spares) or the reader busy. `sql` as the engine takes
    // it; each key's values go to `nomes`.
    static std::shared_ptr<LidasPorChave> Inicia(TDMRepres &dm, const QString &sql, const QStringList &nomes,
                                                 std::vector<std::pair<Chave, QVariantList>> pedidos, size_t minimo);
    ~LidasPorChave();
    // The row read for the key (none when the statement gave none),
    // waiting while the worker reads it; nothing when it was not asked, is
    // this thread's to read, or is not current.
    std::optional<std::optional<Row>> Toma(const Chave &k);
    bool Terminou() const;
    // Nothing written since the read began.
    bool Atual() const;

private:
    LidasPorChave() = default;
    QHash<Chave, size_t> m_indices;
    std::unique_ptr<TPrimeirasLinhas> m_leitura;
};

// The tiers the lines' re-pricing will ask (each product's total in the
// order's table, by size). None with prices typed.
using FaixasLidas = LidasPorChave<ChaveFaixa>;
std::shared_ptr<FaixasLidas> LeFaixasAdiante(TDMRepres &dm, DataSet &itens, const QString &tabela, bool digPreco);
std::optional<FaixaPreco> FaixaLida(FaixasLidas &lidas, const ChaveFaixa &k);

// What the save checks of each line's cell in the order's table (the
// product, the product in the table, the cell available), by the product,
// the table, the colour and the size as the lines hold them.
using CelulasLidas = LidasPorChave<QStringList>;
std::shared_ptr<CelulasLidas> LeCelulasAdiante(TDMRepres &dm, DataSet &itens, const QString &tabela);

// An order numbered `numero` is stored.
bool NumeroPedidoUsado(TDMRepres &dm, const QString &numero);

// The engine's number of the transaction the save runs in.
qint64 TransacaoAtual(TDMRepres &dm);
// The order numbered `numero` is stored as the transaction `transacao`
// wrote it.
bool PedidoGravadoPor(TDMRepres &dm, const QString &numero, qint64 transacao);

// Inserts a new order's header through `insere`, given the number to use,
// and answers the number it was stored under. When another copy of the
// program on the same database holds that number (stored before, or while
// this insert waited on its uncommitted order), the next free number is
// taken and the insert tried again: the table's key settles who has a
// number, never a look beforehand alone. Other failures pass through.
QString InsereComNumeroLivre(TDMRepres &dm, const QString &numero, const std::function<void(const QString &)> &insere);

// Checks, saving, closing and deleting of the order held by a controller.
// No widgets: refusals are shown through dialogs() and the control to focus
// is left in the controller's foco.
class GravacaoPedido {
public:
    GravacaoPedido(PedidoControlador &c, TDMRepres &dm);

    // "Pedido Fechado" ticked: the save stores "S" and the fingerprint.
    bool fechado = false;
    // Now, for PED_DTCA and the fingerprint; replaceable for tests.
    std::function<QDateTime()> agora = [] { return QDateTime::currentDateTime(); };
    // Run right before the save's commit; tests break the link there.
    std::function<void()> antesDoCommit;

    bool ValidaItens();
    bool ValidaPedido(bool pbFoco, bool pbValores);
    bool ValidaValorParcela();
    bool ValidaValorMinimoPedido();
    bool ValidaCnpjCliente(const QString &cliente);
    bool ValidaValorMinimoTabela();

    // Writes the order all-or-nothing. False when the order was already sent;
    // database errors are thrown after the partial work is undone.
    bool GravaPedido();

    // PED_MD5 of the order for the given date-time text.
    QString Impressao(const QString &momento) const;

    // "Confirmar": the checks of a plain save, then the save.
    bool Confirmar();
    // Ticking "Pedido Fechado" on the order being edited.
    bool FechaPedido();
    // "Fechar o Pedido" on a list row: loads the order and closes it.
    bool FechaPedidoLista(const QString &numero, const QString &codCliente);
    // "Fechar Todos os Pedidos" over the list (NUMERO, STATUS, SEL); true
    // when the list is to be refilled (the last attempt closed its order).
    bool FechaTodos(DataSet &lista);
    // "&Excluir" on the loaded order; true when it was deleted.
    bool ExcluiPedido();

    // Sent: a batch number other than 0, or a synchronisation date.
    static bool PedidoEnviado(TDMRepres &dm, const QString &numero);

    // Prepares on dm's connection the statements a save runs whatever the
    // order, as the save runs them: they stay kept for the first save.
    static void PreparaAntes(TDMRepres &dm);

    // Whether the tiers may be read ahead on a second thread: only with a
    // processor free for it (tests force either answer).
    static std::function<bool()> LeituraAdiantadaCabe;
    static bool LeituraCabe() { return LeituraAdiantadaCabe && LeituraAdiantadaCabe(); }

private:
    // Refuses, before any SQL, text the order's columns cannot hold.
    bool textosGravaveis();
    bool periodoOk();
    // The delivery date within the window CONFIG sets (the last save's, while it holds).
    bool periodoAceito(const LidoNaGravacao *antes);
    bool fechaCarregado(bool pbFoco);
    // Runs a step that writes; shows a database error and answers false.
    bool protegido(const std::function<bool()> &passo);
    // The tier prices of this step: the re-pricing and the stored list
    // price ask the same tiers, read once for both.
    FontePrecos precos();
    // The tiers the lines will ask for, read ahead on the reader connection
    // while the checks before the re-pricing run; the plain source when
    // that is not worth it or not possible, or no processor is free for it.
    FontePrecos fonteAdiantada();

    std::optional<FontePrecos> m_precos;
    // What this step read, for the next save: the tiers of m_precos, and
    // the cells ValidaItens checked with the writes committed when it began.
    std::shared_ptr<FaixasVistas> m_faixas;
    QHash<QStringList, LidoNaGravacao::Celula> m_celulas;
    std::optional<LidoNaGravacao::Periodo> m_periodo;
    std::optional<std::uint64_t> m_escritasValidacao;
    // Confirmar found this step's texts storable: its save does not check again
    bool m_textosOk = false;
    // ValidaItens found the lines as the last save checked and stored them
    bool m_linhasComoAntes = false;
    // Whether they are, asked once per step: the lines' version it was
    // asked at, and the answer
    std::optional<std::pair<quint64, bool>> m_mesmasLinhas;
    bool mesmasLinhas(const LidoNaGravacao *antes);
    // the lines' version ValidaItens passed, after its re-pricing, and their
    // values the checks and the save read; 0 and none when none
    quint64 m_linhasValidadas = 0;
    std::shared_ptr<const std::vector<Row>> m_conferidas;
    // The last save's, while it still holds.
    const LidoNaGravacao *anterior() const;

    PedidoControlador &c;
    TDMRepres &m_dm;
};
