#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <array>
#include <bit>
#include <functional>
#include <memory>
#include <vector>

class DataSet;
class TDMRepres;
struct FieldDef;
using Row = std::vector<QVariant>;

// Money rules of an order: prices of the lines, order discounts and totals.
// No widgets here; the order window maps its controls onto these values.

extern const QString TituloPedido; // caption and message title of the order window

// The line fields of the order item table, in order.
std::vector<FieldDef> CamposItensPedido();
// Opens ds empty with the order item layout, its money and quantity
// columns shown with two decimals.
void AbreItensPedido(DataSet &ds);

// Appends the saved lines of an order (its item query) to itens, with the
// discount each line's prices imply.
void CopiaItensPedido(DataSet &query, DataSet &itens);
// The lines of `itens` (CamposItensPedido), taken out of it, as
// CopiaItensPedido shows them from a read of what a save stored of them:
// line i numbered numeros[i], its price and list price to the cent, its
// value and discount from those, its stock unknown.
std::vector<Row> LinhasComoGravadas(DataSet &itens, const std::vector<int> &numeros);
// The values of `linha` at `colunas`, in that order.
template <typename Colunas>
Row ValoresDasColunas(const Row &linha, const Colunas &colunas)
{
    Row v;
    v.reserve(std::size(colunas));
    for (int c : colunas)
        v.push_back(linha[size_t(c)]);
    return v;
}
// A line's stock column from the query's PAIT_QTDE: whole units, never
// below 0; null while not read.
QVariant EstoqueDaCelula(const QVariant &paitQtde);

// Price factor of a payment condition; pnTaxa is a monthly percentage.
double CalculaTaxa(int pnParcelas, int pnDiasInter, int pnPrzInicial, double pnTaxa);

// Unified percentage of percentages joined by "+" ("010+05" -> 14.5).
// Throws std::invalid_argument when a part is not a number.
double DescontoUnificado(const QString &sDescontos);

// The tier of a product size that holds a total quantity: its table price
// and its list price (0 when it has none); both 0 when no tier holds it.
struct FaixaPreco {
    double preco = 0;
    double precoOri = 0;
};
// What tells one tier look-up from another: the quantity by its bits, so
// equal keys are the ones that ask the same thing.
struct ChaveFaixa {
    QString codigo, tabela, tam;
    quint64 qtde = 0;
    ChaveFaixa(const QString &c, const QString &t, const QString &z, double q)
        : codigo(c), tabela(t), tam(z), qtde(std::bit_cast<quint64>(q))
    {
    }
    double quantidade() const { return std::bit_cast<double>(qtde); }
    bool operator==(const ChaveFaixa &) const = default;
};
inline size_t qHash(const ChaveFaixa &k, size_t semente = 0)
{
    return qHashMulti(semente, k.codigo, k.tabela, k.tam, k.qtde);
}
// Where the tiers come from (the database's look-up, one read per tier).
struct FontePrecos {
    std::function<FaixaPreco(const QString &codigo, const QString &tabela, const QString &tam, double qtde)> faixa;
    // Many look-ups at once, answered in their order; where it is empty the
    // keys are asked one by one.
    std::function<std::vector<FaixaPreco>(const std::vector<ChaveFaixa> &)> lote;
    // already keeps what it read: memorizing it again only copies its answers
    bool memorizada = false;
};
FontePrecos FontePrecosDe(TDMRepres &dm);
// The same source reading each tier once however many lines share it.
FontePrecos FonteMemorizada(const FontePrecos &f);
// The same, keeping what it reads in `lidas` and answering from what is there.
using FaixasVistas = QHash<ChaveFaixa, FaixaPreco>;
FontePrecos FonteMemorizada(const FontePrecos &f, std::shared_ptr<FaixasVistas> lidas);

// Discount of a line from its prices: 0 when at most 0.01, else rounded.
double DescontoDosPrecos(double preco, double precoOrig);
// Rounded discount amount of a line.
double DescontoValorLinha(double qtde, double preco, double precoOrig);
// Net price from the undiscounted price and a discount.
double PrecoDoDesconto(double precoOrig, double desconto);
// Price and undiscounted price of a line, both from the tier that the total
// quantity of its product picks, times the factor. A tier without a list
// price gives its price as list price; no tier gives 0 for both.
struct PrecosLinha {
    double preco = 0;
    double precoOrig = 0;
};
PrecosLinha PrecosDaFaixa(const FontePrecos &f, const QString &codigo, const QString &tabela, const QString &tam,
                          double totalProduto, double nTaxa);
// Sum of Qtde of every line with this product code.
double TotalProduto(DataSet &itens, const QString &codigo);
// The same for every product code of the lines, in one pass.
QHash<QString, double> TotaisPorProduto(DataSet &itens);

struct TotaisPedido {
    double qtde = 0;
    double bruto = 0;
    double desconto = 0;
    double liquido = 0;
};
// Totals of the lines less the order discount; the cursor of itens is kept.
TotaisPedido GeraTotais(DataSet &itens, double descontoPedido);

// The four typed order discounts and the unified one computed from them.
struct DescontosPedido {
    std::array<QString, 4> campos; // texts of the four fields, pt-BR numbers
    double unificado = 0;

    void zera();
    // "0" + field1 + "+0" + field2 ..., so an empty field reads as 0.
    QString texto() const;
};

struct ResultadoDesconto {
    enum class Foco { Nenhum, Condicao, Campo, Unificado };
    bool aceito = true;         // the unified discount stands; totals are to be recomputed
    Foco foco = Foco::Nenhum;
    int campo = 0;              // 1..4 with Foco::Campo
};

// Recomputes the unified discount after leaving field fCampo ("1".."4", "5"
// for the unified one) and checks it against the condition's limit.
ResultadoDesconto CalculaDesconto(DescontosPedido &d, bool condicaoVazia, double nDescMax, const QString &fCampo);

// The figures of a payment condition that matter for prices.
struct CondicaoPreco {
    int parcelas = 0;
    int diasIntervalo = 0;
    int prazoInicial = 0;
    double taxa = 0;
    double descMax = 0;
};

// State of an order the condition change works on.
struct PrecosPedido {
    double nTaxa = 1;
    double nDescMax = 0;
    bool digPreco = false; // prices may be typed: lines keep theirs
    QString tabela;
};

// Applies a new payment condition: new factor, all lines re-priced or none,
// new limit, and the order discount zeroed when above it. False (nothing
// changed) when a re-priced line's discount exceeds the new limit.
bool AplicaCondicao(PrecosPedido &p, DescontosPedido &d, DataSet &itens, const FontePrecos &f,
                    const CondicaoPreco &c);

// Re-pricing before an order is saved; false (lines unchanged) when a line's
// discount exceeds the limit.
bool RecalculaItensGravacao(const PrecosPedido &p, DataSet &itens, const FontePrecos &f);
