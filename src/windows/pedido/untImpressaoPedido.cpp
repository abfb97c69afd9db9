/*
 * Builds the printed order report as bands of items placed in millimetres inside 5 mm margins on
 * an A4 page. The bands are filled from the order, company and representative maps and from a
 * dataset of product rows. MontaRelatorioPedido puts the bands into a Relatorio with two groups:
 * the order, which opens once, and the product code, whose footer sums quantity and value. The
 * totals band and the representative's note follow the data. btnImprimeClick builds the product
 * rows from the order's items, reads the header data, assembles the report and opens its preview.
 * An order that is not closed gets a grey "ABERTO" watermark drawn behind every page.
 */
#include "windows/pedido/untImpressaoPedido.h"

#include "windows/pedido/untPedido.h"

#include "data/UntFuncoes.h"
#include "data/untDMRepres.h"
#include "platform/Cp1252.h"
#include "platform/DataSet.h"
#include "platform/Formats.h"

#include <QLineEdit>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace {

using namespace bandas;
using impressao_pedido::DadosImpressao;

// Format patterns passed to the numeric fields and sums below: whole quantities and two-decimal
// money values.
const QString kInteiro = QStringLiteral("#,##0");
const QString kValor = QStringLiteral("#,##0.00");

// A map field as display text. Null gives an empty string, dates and date-times show only the
// date, byte arrays are decoded from Windows-1252, and other values are converted; text results
// are trimmed.
QString texto(const QVariantMap &m, const char *campo)
{
    const QVariant v = m.value(QLatin1String(campo));
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDate)
        return fmt::formatDate(v.toDate());
    if (v.typeId() == QMetaType::QDateTime)
        return fmt::formatDate(v.toDateTime().date());
    if (v.typeId() == QMetaType::QByteArray) // binary text blobs hold Windows-1252
        return fromCp1252(v.toByteArray()).trimmed();
    return v.toString().trimmed();
}

// Non-empty parts joined by " - ".
QString junta(const QVariantMap &m, std::initializer_list<const char *> campos)
{
    // Empty parts are skipped, so no separator is doubled: "Rua A", an empty district and "Cidade"
    // give "Rua A - Cidade".
    QStringList partes;
    for (const char *c : campos)
        if (const QString t = texto(m, c); !t.isEmpty())
            partes << t;
    return partes.join(QStringLiteral(" - "));
}

// Text widths in mm, measured at a fine resolution: a font's point size is
// the same length on paper whatever the device.
constexpr double kDpiMedida = 720;

double larguraMm(const QFont &f, const QString &t)
{
    // Built once on first use: a 1x1 image whose resolution is set to 720 dpi, used only as the
    // paint device for the font metrics.
    static const QImage referencia = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        i.setDotsPerMeterX(qRound(kDpiMedida / 0.0254));
        i.setDotsPerMeterY(qRound(kDpiMedida / 0.0254));
        return i;
    }();
    // The advance in device units is scaled to mm: 720 units are one inch, so 720 × 25.4 / 720 =
    // 25.4 mm.
    return QFontMetricsF(f, &referencia).horizontalAdvance(t) * 25.4 / kDpiMedida;
}

// The text cut with an ellipsis to a width in mm.
QString cabeEm(const QFont &f, const QString &t, double mm)
{
    // Text that already fits is returned unchanged, with no ellipsis.
    if (larguraMm(f, t) <= mm)
        return t;
    const QString reticencias(QChar(0x2026));
    QString r = t;
    // Drops one character at a time from the end and remeasures with the ellipsis, until it fits.
    // If nothing fits, only the ellipsis is left.
    while (!r.isEmpty() && larguraMm(f, r + reticencias) > mm)
        r.chop(1);
    // Trimming keeps a space left at the cut from showing before the ellipsis.
    return r.trimmed() + reticencias;
}

// A line of "label: value" fields across the page, left to right. Each field
// gets the room its text needs and the spare room is shared out; when the
// line is too full, the widest fields give way and their text is cut, so no
// field ever runs into the next one.
void linhaDeCampos(Banda &b, double y, double altura, const QStringList &campos, const QFont &f,
                   double inicio = 0, double fim = 200)
{
    constexpr double kVao = 3; // mm between two fields
    const qsizetype n = campos.size();
    if (n == 0)
        return;
    // Width left for text once the 3 mm gaps are taken out: three fields over 0..200 leave 200 − 6
    // = 194 mm.
    const double livre = fim - inicio - kVao * double(n - 1);
    std::vector<double> w;
    double soma = 0;
    for (const QString &c : campos) {
        // Each field asks for its measured text width plus 0.5 mm.
        w.push_back(larguraMm(f, c) + 0.5);
        soma += w.back();
    }
    // When everything fits, the spare width is split evenly. Widths of 40, 50 and 60 in 194 mm
    // each gain about 14.67 mm.
    if (soma <= livre) {
        const double extra = (livre - soma) / double(n);
        for (double &x : w)
            x += extra;
    } else {
        // the largest share every field can have and still fill the line exactly
        std::vector<double> ordem = w;
        // Walks the widths from smallest to largest. A field narrower than an even share of what
        // is left keeps its width, and the first one that reaches the share sets the cap. With 100
        // mm and widths 20, 50 and 70: the share 33.3 keeps 20, then 80/2 = 40 caps the others,
        // giving 20, 40 and 40.
        std::sort(ordem.begin(), ordem.end());
        double resto = livre, teto = 0;
        for (size_t i = 0; i < ordem.size(); ++i) {
            const double cada = resto / double(ordem.size() - i);
            if (ordem[i] >= cada) {
                teto = cada;
                break;
            }
            resto -= ordem[i];
            teto = ordem[i];
        }
        for (double &x : w)
            x = std::min(x, teto);
    }
    // Fields are placed left to right. Each text is cut by cabeEm to its final width, so a capped
    // field ends in an ellipsis.
    double x = inicio;
    for (qsizetype i = 0; i < n; ++i) {
        b.itens.push_back(Texto({x, y, w[size_t(i)], altura}, cabeEm(f, campos[i], w[size_t(i)]), f));
        x += w[size_t(i)] + kVao;
    }
}

// Column layout of the item lines (mm inside the margins); sizes and
// quantities share one column in a fixed-pitch font so their slots line up.
constexpr double xSlots = 45, wSlots = 100, xQtde = 145, wQtde = 17, xPreco = 162, wPreco = 18, xValor = 180,
                 wValor = 20, largura = 200;

// 30 mm band with the logo on the left, the centred company block between 40 and 160 mm, and the
// right-hand column with the date, time and page text. A rule is drawn at 29 mm.
Banda cabecalhoPagina(const DadosImpressao &d, const QDateTime &em)
{
    Banda b;
    b.alturaMm = 30;
    // Missing or undecodable logo bytes give a null image, and the figure is then left out.
    const QImage logo = QImage::fromData(d.empresa.value(QStringLiteral("EMP_LOGO")).toByteArray());
    if (!logo.isNull())
        b.itens.push_back(Figura({0, 0, 38, 24}, logo));
    const int centro = Qt::AlignHCenter | Qt::AlignVCenter;
    b.itens.push_back(Texto({40, 0, 120, 8}, texto(d.empresa, "EMP_NOME"), Fonte(16, true), centro));
    b.itens.push_back(Texto({40, 8, 120, 8}, QStringLiteral("Emissão de Pedido"), Fonte(16, false, true), centro));
    b.itens.push_back(Texto({40, 17, 120, 5},
                            junta(d.empresa, {"EMP_ENDERECO", "EMP_BAIRRO", "EMP_CIDADE", "EMP_ESTADO"}), Fonte(9),
                            centro));
    b.itens.push_back(Texto({40, 22, 120, 5}, junta(d.empresa, {"EMP_TELEFONE", "EMP_EMAIL"}), Fonte(9), centro));
    const int direita = Qt::AlignRight | Qt::AlignVCenter;
    b.itens.push_back(Texto({162, 0, 38, 4}, fmt::formatDateTime(QStringLiteral("dd/mm/yy"), em), Fonte(9), direita));
    b.itens.push_back(Texto({162, 4, 38, 4}, fmt::formatTime(em.time()), Fonte(9), direita));
    b.itens.push_back(PaginaDeTotal({162, 8, 38, 4}, QStringLiteral("Pág.: "), Fonte(9), direita));
    b.itens.push_back(Texto({162, 12, 38, 4}, QStringLiteral("wEspelhoPF"), Fonte(9), direita));
    b.itens.push_back(Regua(29, 0, largura));
    return b;
}

Banda cabecalhoPedido(const DadosImpressao &d)
{
    const QVariantMap &p = d.pedido;
    const QVariantMap &r = d.representante;
    Banda b;
    b.alturaMm = 44;
    const QFont forte = Fonte(13, true);
    // two columns, each text kept inside its own
    const auto coluna = [&b, &forte](double x, double y, const QString &t) {
        b.itens.push_back(Texto({x, y, 97, 6}, cabeEm(forte, t, 97), forte));
    };
    coluna(0, 0, QStringLiteral("Numero: ") + texto(p, "PED_NUME"));
    coluna(100, 0, QStringLiteral("Ped. Cliente: ") + texto(p, "PED_CCLI"));
    coluna(0, 6, QStringLiteral("Emissão: ") + texto(p, "PED_DTEM"));
    coluna(100, 6, QStringLiteral("Entrega: ") + texto(p, "PED_DTEN"));
    b.itens.push_back(Regua(12.5, 0, largura));
    // The later rows are offset from this value, so the first plain row at y + 8 = 14 mm sits
    // below the rule at 12.5 mm.
    constexpr double y = 6; // the rest sits below the two bold lines

    const QFont f = Fonte(9);
    const double pdesc = p.value(QStringLiteral("PED_PDESC")).toDouble();
    // Only a trimmed PED_CIF of "0" prints CIF. Any other value, empty included, prints FOB.
    const bool cif = p.value(QStringLiteral("PED_CIF")).toString().trimmed() == QLatin1String("0");
    linhaDeCampos(b, y + 8, 5,
                  {QStringLiteral("Condições Pagt: ") + texto(p, "COND_DESCRICAO"),
                   QStringLiteral("Desconto: ") + fmt::formatFloat(kValor, pdesc) + '%',
                   QStringLiteral("Tipo de Frete: ") + (cif ? QStringLiteral("CIF") : QStringLiteral("FOB"))},
                  f);
    b.itens.push_back(Regua(y + 13.5, 0, largura));

    linhaDeCampos(b, y + 14, 5,
                  {QStringLiteral("Cliente: ") + texto(p, "CLI_NOME"), QStringLiteral("CNPJ: ") + texto(p, "CLI_CNPJ")},
                  f);
    linhaDeCampos(b, y + 19, 5,
                  {QStringLiteral("Inscricao: ") + texto(p, "CLI_IEST"), QStringLiteral("Telefone: ") + texto(p, "CLI_TELE"),
                   QStringLiteral("e-mail: ") + texto(p, "CLI_MAIL")},
                  f);
    linhaDeCampos(b, y + 24, 5,
                  {QStringLiteral("Entrega: ") + texto(p, "CLI_ENDE"), QStringLiteral("CEP: ") + texto(p, "CLI_CEP"),
                   junta(p, {"CLI_NOMCID", "CLI_UF"})},
                  f);
    b.itens.push_back(Regua(y + 29.5, 0, largura));

    // The representative's code and name share one field, so a long name is cut together with the
    // code.
    linhaDeCampos(b, y + 30, 5,
                  {QStringLiteral("Representante: ") + texto(r, "CODREP") + QStringLiteral(" - ")
                       + texto(r, "NMREPRESENTANTE"),
                   QStringLiteral("e-mail: ") + texto(r, "DSEMAIL"), QStringLiteral("Fone: ") + texto(r, "NRFONE"),
                   QStringLiteral("Celular: ") + texto(r, "NRCELULAR")},
                  f);
    b.itens.push_back(Regua(y + 35.5, 0, largura));
    return b;
}

// Header printed when each product group opens: code and description on top, then the row of
// sizes.
Banda cabecalhoProduto()
{
    Banda b;
    b.alturaMm = 9;
    const QFont f = Fonte(8, true);
    const int direita = Qt::AlignRight | Qt::AlignVCenter;
    b.itens.push_back(Campo({0, 0, 30, 4}, QStringLiteral("Codigo"), f));
    b.itens.push_back(Campo({30, 0, 170, 4}, QStringLiteral("Descricao"), f));
    // Sizes use the same fixed-pitch font and column as DsQuantidade in the item lines, so each
    // size stands over its quantity.
    b.itens.push_back(Campo({xSlots, 4, wSlots, 4}, QStringLiteral("DsTamanho"), FonteMono(8)));
    b.itens.push_back(Texto({xQtde, 4, wQtde, 4}, QStringLiteral("Qtde."), f, direita));
    b.itens.push_back(Texto({xPreco, 4, wPreco, 4}, QStringLiteral("Preço"), f, direita));
    b.itens.push_back(Texto({xValor, 4, wValor, 4}, QStringLiteral("Valor"), f, direita));
    b.itens.push_back(Regua(8.5, 0, largura));
    return b;
}

// One item line per data row: colour, the quantities as a slot string, total quantity, price and
// value, then a dotted rule.
Banda linha()
{
    Banda b;
    b.alturaMm = 4.5;
    const QFont f = Fonte(8);
    const int direita = Qt::AlignRight | Qt::AlignVCenter;
    b.itens.push_back(Campo({0, 0, xSlots, 4}, QStringLiteral("DsCor"), f));
    b.itens.push_back(Campo({xSlots, 0, wSlots, 4}, QStringLiteral("DsQuantidade"), FonteMono(8)));
    b.itens.push_back(Campo({xQtde, 0, wQtde, 4}, QStringLiteral("Quantidade"), f, kInteiro, direita));
    b.itens.push_back(Campo({xPreco, 0, wPreco, 4}, QStringLiteral("Preco"), f, kValor, direita));
    b.itens.push_back(Campo({xValor, 0, wValor, 4}, QStringLiteral("Valor"), f, kValor, direita));
    b.itens.push_back(Regua(4.3, 0, largura, Qt::DotLine));
    return b;
}

// Closes each product group with "Total do Produto:" and the sums of Quantidade and Valor.
Banda rodapeProduto()
{
    Banda b;
    b.alturaMm = 6;
    const QFont f = Fonte(8, true);
    b.itens.push_back(Texto({xSlots, 0, xQtde - xSlots - 2, 5}, QStringLiteral("Total do Produto:"), f,
                            Qt::AlignRight | Qt::AlignVCenter));
    b.itens.push_back(Soma({xQtde, 0, wQtde, 5}, QStringLiteral("Quantidade"), 1, kInteiro, f));
    b.itens.push_back(Soma({xValor, 0, wValor, 5}, QStringLiteral("Valor"), 1, kValor, f));
    b.itens.push_back(Regua(5.5, 0, largura));
    return b;
}

// Band printed after the last data row. The discount and the net total are computed at print time
// from the summed Valor, and the order's observation follows as a memo at 16 mm.
Banda totais(const DadosImpressao &d)
{
    Banda b;
    b.alturaMm = 21;
    const QFont f = Fonte(9, true);
    const int direita = Qt::AlignRight | Qt::AlignVCenter;
    const double pdesc = d.pedido.value(QStringLiteral("PED_PDESC")).toDouble();
    b.itens.push_back(Texto({xSlots, 0, xQtde - xSlots - 2, 5}, QStringLiteral("Totais:"), f, direita));
    b.itens.push_back(Soma({xQtde, 0, wQtde, 5}, QStringLiteral("Quantidade"), -1, kInteiro, f));
    b.itens.push_back(Soma({xValor, 0, wValor, 5}, QStringLiteral("Valor"), -1, kValor, f));
    b.itens.push_back(Texto({xSlots, 5, xValor - xSlots - 2, 5}, QStringLiteral("Desconto:"), f, direita));
    b.itens.push_back(Calculado(
        {xValor, 5, wValor, 5},
        [pdesc](const Contexto &c) {
            // The discount comes from DescontoImpresso on the summed value and the order's
            // PED_PDESC percentage.
            return fmt::formatFloat(kValor, impressao_pedido::DescontoImpresso(c.Soma(QStringLiteral("Valor")), pdesc));
        },
        f, direita));
    b.itens.push_back(
        Texto({xSlots, 10, xValor - xSlots - 2, 5}, QStringLiteral("Total Liquido do Pedido:"), f, direita));
    b.itens.push_back(Calculado(
        {xValor, 10, wValor, 5},
        [pdesc](const Contexto &c) {
            const double soma = c.Soma(QStringLiteral("Valor"));
            // Net total is the sum less that same discount, so both lines come from the same
            // formula.
            return fmt::formatFloat(kValor, soma - impressao_pedido::DescontoImpresso(soma, pdesc));
        },
        f, direita));
    const QString obs = texto(d.pedido, "PED_OBSE");
    b.itens.push_back(Memo({0, 16, largura, 5}, [obs](const Contexto &) { return obs; }, Fonte(9)));
    return b;
}

// The representative's OBSERVACAO as a memo. MontaRelatorioPedido sets this band as filhoRodape.
Banda observacaoRepresentante(const DadosImpressao &d)
{
    Banda b;
    const QString obs = texto(d.representante, "OBSERVACAO");
    b.alturaMm = 1;
    b.itens.push_back(Memo({0, 1, largura, 4}, [obs](const Contexto &) { return obs; }, Fonte(9)));
    return b;
}

// Page footer: a rule and the "Documento sem valor fiscal" notice at the right.
Banda rodapePagina()
{
    Banda b;
    b.alturaMm = 6;
    b.itens.push_back(Regua(0.5, 0, largura));
    b.itens.push_back(Texto({0, 1, largura, 5}, QStringLiteral("Documento sem valor fiscal"), Fonte(8),
                            Qt::AlignRight | Qt::AlignVCenter));
    return b;
}

// "ABERTO" in large grey letters from the top left to the bottom right.
void marcaAberto(QPainter &p, const QRectF &folha, int)
{
    // The box is rotated along the sheet's diagonal, centred on the middle of the sheet. The
    // font's pixel size is 17% of the diagonal's length.
    const double diagonal = std::hypot(folha.width(), folha.height());
    p.translate(folha.center());
    p.rotate(qRadiansToDegrees(std::atan2(folha.height(), folha.width())));
    QFont f = Fonte(10, true);
    f.setPixelSize(qRound(diagonal * 0.17));
    p.setFont(f);
    p.setPen(QColor(205, 205, 205));
    // Text box centred on the new origin: as long as the diagonal and half of it tall.
    p.drawText(QRectF(-diagonal / 2, -diagonal / 4, diagonal, diagonal / 2), Qt::AlignCenter,
               QStringLiteral("ABERTO"));
}

} // namespace

std::unique_ptr<Relatorio> MontaRelatorioPedido(const DadosImpressao &dados, DataSet &relProdutos, bool fechado,
                                                const QDateTime &impressoEm)
{
    auto r = std::make_unique<Relatorio>();
    r->titulo = QStringLiteral("Emissão de Pedido");
    const QString numero = texto(dados.pedido, "PED_NUME");
    // File name comes from the order number, e.g. "Pedido_123", or "Pedido_novo" when the number
    // is empty.
    r->nomeArquivo = QStringLiteral("Pedido_") + (numero.isEmpty() ? QStringLiteral("novo") : numero);
    r->pagina = QPageSize(QPageSize::A4);
    r->margensMm = QMarginsF(5, 5, 5, 5);
    r->cabecalhoPagina = cabecalhoPagina(dados, impressoEm);
    r->rodapePagina = rodapePagina();
    // the order's own group: its key is not among the rows, so it opens once
    Grupo pedido{QStringLiteral("PED_NUME"), cabecalhoPedido(dados), Banda{}, true};
    r->grupos.push_back(std::move(pedido));
    // Product group keyed on Codigo: a new header and footer each time the code changes between
    // rows.
    r->grupos.push_back({QStringLiteral("Codigo"), cabecalhoProduto(), rodapeProduto(), false});
    r->dados = linha();
    r->rodapeDados = totais(dados);
    r->filhoRodape = observacaoRepresentante(dados);
    // Only orders that are not closed get the watermark.
    if (!fechado)
        r->fundo = marcaAberto;
    // The rows are bound last, after every band and group is set.
    r->DefineLinhas(relProdutos);
    return r;
}

void TfmPedido::btnImprimeClick()
{
    // Without the data module nothing is printed and no message is shown.
    if (!DMRepres)
        return;
    // Turns on the wait cursor while in scope and restores it on leaving, exceptions included.
    struct Espera {
        Espera() { CursorEspera(true); }
        ~Espera() { CursorEspera(false); }
    };
    std::unique_ptr<Relatorio> r;
    {
        Espera espera;
        DataSet rel;
        rel.setFieldDefs(impressao_pedido::CamposRelProdutos());
        TDMRepres &dm = *DMRepres;
        // Product rows come from the order's item dataset. Each product's sizes are looked up by
        // code through the data module.
        impressao_pedido::MontaRelProdutos(
            *CDSItens(), [&dm](const QString &codigo) { return impressao_pedido::TamanhosDoProduto(dm, codigo); },
            rel);
        const QString numero = EdtNumero->text().trimmed();
        // The header data is read by the number typed in the window, trimmed.
        const auto dados = impressao_pedido::LeDadosImpressao(dm, numero, Pedido().FbFechado);
        r = MontaRelatorioPedido(dados, rel, Pedido().FbFechado, QDateTime::currentDateTime());
        // Preview email defaults: the client's address from its code, and the order number in the
        // subject.
        r->emailPara = dm.BuscaEMailCliente(edtCodCliente->text().trimmed());
        r->emailAssunto = QStringLiteral("Pedido :") + numero;
    }
    r->Visualiza(this);
}
