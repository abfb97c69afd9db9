/*
 * Builds a Qt chart view from a chart configuration and a dataset, then draws over it the overlays
 * that Qt Charts does not provide itself: value marks, subtitle, legend and page foot. Monta reads
 * the first page of rows for each series definition and creates pie, stacked-bar or XY series. It
 * records the value marks, legend entries and category labels in members, and drawForeground and
 * the Ajusta methods later read them. LimpaSeries has to run before any rebuild because the
 * recorded marks hold pointers to the chart's series. AjustaLegenda and AjustaRotulos depend on
 * the widget's width, so resizeEvent runs them again.
 */
#include "components/XRWidgetGrafico.h"

#include "platform/DataSet.h"
#include "platform/Formats.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QGraphicsTextItem>
#include <QBarSet>
#include <QChart>
#include <QHorizontalStackedBarSeries>
#include <QImage>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QScatterSeries>
#include <QSplineSeries>
#include <QStackedBarSeries>
#include <QResizeEvent>
#include <QValueAxis>

#include <algorithm>

#include <cmath>
#include <set>
#include <tuple>

namespace {
// Turns a packed colour into a QColor, reading red from the low byte, green from the next byte and
// blue from the third.
QColor bgr(unsigned v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }

const QString kMascaraValores = QStringLiteral("#,##0.00");
} // namespace

const QList<QColor> &TGraficoWidget::Paleta()
{
    // Built once on first use and shared by every chart; callers pick from it with an index modulo
    // its size, so the colours repeat after the last entry.
    static const QList<QColor> p{bgr(0x9CBC1A), bgr(0x404040), bgr(0x3C4CE7), bgr(0x227EE6),
                                 bgr(0x0FC4F1), bgr(0xDB9834), bgr(0xB6599B), bgr(0xA6A595)};
    return p;
}

TGraficoWidget::TGraficoWidget(QWidget *parent)
    : QChartView(parent)
{
    setRenderHint(QPainter::Antialiasing);
    auto *c = new QChart;
    c->setBackgroundBrush(Qt::white);
    c->setBackgroundRoundness(0);
    // The right margin set here is replaced by AjustaLegenda, which adds room for the legend that
    // this view draws itself.
    c->setMargins(QMargins(5, 0, 5, 5));
    c->legend()->hide();
    // axis numbers in the program's format (1.000, not 1000)
    c->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Value-axis tick labels then use the chart locale's group separator, the same one
    // RotulosValores uses.
    c->setLocalizeNumbers(true);
    setChart(c);
}

void TGraficoWidget::LimpaSeries()
{
    // removeAllSeries deletes the series, and m_pontosMarca holds raw pointers to them, so the
    // marks below must be cleared here as well or drawForeground would read deleted objects.
    chart()->removeAllSeries();
    for (QAbstractAxis *a : chart()->axes())
        chart()->removeAxis(a), delete a;
    m_marcas.clear();
    m_pontosMarca.clear();
    m_pontos.clear();
}

int TGraficoWidget::Pontos(int serie) const
{
    // An index out of range, including a negative one, gives 0 rather than failing.
    return serie >= 0 && serie < int(m_pontos.size()) ? m_pontos[std::size_t(serie)] : 0;
}

int TGraficoWidget::NumSeries() const { return int(chart()->series().size()); }


void TGraficoWidget::SetValores(bool v)
{
    m_valoresVisiveis = v;
    // Only pie series carry their own labels; the marks of every other series are painted in
    // drawForeground from m_valoresVisiveis, which is why the viewport is repainted.
    for (QAbstractSeries *s : chart()->series())
        if (auto *pie = qobject_cast<QPieSeries *>(s))
            pie->setLabelsVisible(v);
    viewport()->update();
}

void TGraficoWidget::SetPontosPagina(int v)
{
    m_pontosPagina = v;
    AtualizaRodape();
}

void TGraficoWidget::SetRodape(bool v)
{
    m_rodapeVisivel = v;
    viewport()->update();
}

void TGraficoWidget::AtualizaRodape()
{
    // Ceiling division with a floor of one page: 25 rows at 10 per page give (25 + 9) / 10 = 3,
    // and 0 rows still give 1. A non-positive page size means no paging at all.
    m_paginas = m_pontosPagina > 0 ? std::max(1, (m_totalLinhas + m_pontosPagina - 1) / m_pontosPagina) : 1;
    m_rodape = QStringLiteral("Pág. ") + QString::number(PaginaAtual()) + QStringLiteral(" de ")
        + QString::number(m_paginas);
    viewport()->update();
}

TGraficoWidget::Escala TGraficoWidget::EscalaInteira(double lo, double hi)
{
    // Zero is always inside the range, and both ends are widened to whole numbers.
    lo = std::floor(std::min(0.0, lo));
    hi = std::ceil(std::max(0.0, hi));
    // Guards the case where both inputs round to the same value, for example all zeros, so the
    // step computation never sees an empty span.
    if (hi <= lo)
        hi = lo + 1;
    // about five steps of 1, 2 or 5 times a power of ten, never below 1
    const double bruto = (hi - lo) / 5;
    double passo = 1;
    // A span of 5 or less keeps a step of 1, so ticks are never fractional. Example: lo 0 and hi
    // 37 give bruto 7.4 and potencia 1; 1, 2 and 5 are all below 7.4, so the step becomes 10.
    if (bruto > 1) {
        const double potencia = std::pow(10.0, std::floor(std::log10(bruto)));
        for (const double m : {1.0, 2.0, 5.0, 10.0})
            if (m * potencia >= bruto) {
                passo = m * potencia;
                break;
            }
    }
    Escala e;
    e.minimo = std::floor(lo / passo) * passo;
    e.maximo = std::ceil(hi / passo) * passo;
    // Continuing the example, minimo is 0, maximo is ceil(3.7) × 10 = 40 and marcas is 40 / 10 + 1
    // = 5. lround absorbs floating-point error in the division.
    e.marcas = int(std::lround((e.maximo - e.minimo) / passo)) + 1;
    return e;
}

// Uses monotone cubic Hermite interpolation in the Fritsch–Carlson form. It computes secant slopes
// d, derives tangents m from them and limits those tangents, then samples each segment passos
// times.
QList<QPointF> TGraficoWidget::Curva(const QList<QPointF> &pontos, int passos)
{
    const qsizetype n = pontos.size();
    // With fewer than three points there is no middle tangent to shape, so the points are returned
    // unchanged.
    if (n < 3)
        return pontos;
    // monotone cubic: slopes that keep each segment between its two ends
    const auto tamanho = static_cast<std::size_t>(n);
    // The x values are assumed to increase strictly, because each secant divides by the x gap.
    std::vector<double> d(tamanho - 1), m(tamanho);
    for (qsizetype i = 0; i + 1 < n; ++i)
        d[std::size_t(i)] = (pontos[i + 1].y() - pontos[i].y()) / (pontos[i + 1].x() - pontos[i].x());
    m[0] = d[0];
    // End tangents copy the slope of their only neighbouring segment.
    m[std::size_t(n - 1)] = d[std::size_t(n - 2)];
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const double a = d[std::size_t(i - 1)], b = d[std::size_t(i)];
        // Where the secants change sign or one is zero the point is a local extremum, and a zero
        // tangent keeps the curve from passing it.
        m[std::size_t(i)] = (a * b <= 0) ? 0.0 : (a + b) / 2;
    }
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const double di = d[std::size_t(i)];
        // A flat segment forces both of its tangents to zero, which keeps that stretch exactly
        // flat.
        if (di == 0) {
            m[std::size_t(i)] = m[std::size_t(i + 1)] = 0;
            continue;
        }
        const double a = m[std::size_t(i)] / di, b = m[std::size_t(i + 1)] / di;
        const double soma = a * a + b * b;
        // When the tangent ratios fall outside the circle of radius 3, both are scaled back onto
        // it. That bound preserves monotonicity on the segment.
        if (soma > 9) {
            const double t = 3 / std::sqrt(soma);
            m[std::size_t(i)] = t * a * di;
            m[std::size_t(i + 1)] = t * b * di;
        }
    }
    QList<QPointF> out;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF p0 = pontos[i], p1 = pontos[i + 1];
        const double h = p1.x() - p0.x();
        // Each segment contributes passos samples, from t = 0 up to but not including 1. With 3
        // points and passos 8 the result holds 2 × 8 + 1 = 17 points.
        for (int k = 0; k < passos; ++k) {
            const double t = double(k) / passos;
            const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
            const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
            const double y = h00 * p0.y() + h10 * h * m[std::size_t(i)] + h01 * p1.y() + h11 * h * m[std::size_t(i + 1)];
            // rounding must not take it past its ends either
            const double baixo = std::min(p0.y(), p1.y()), alto = std::max(p0.y(), p1.y());
            out << QPointF(p0.x() + t * h, std::clamp(y, baixo, alto));
        }
    }
    // The sampling loops never reach t = 1, so the final input point is appended here to close the
    // curve.
    out << pontos.last();
    return out;
}

QStringList TGraficoWidget::Legenda() const
{
    QStringList out;
    for (const ItemLegenda &i : m_legenda)
        out << i.texto;
    return out;
}

QStringList TGraficoWidget::RotulosValores() const
{
    QStringList out;
    for (QAbstractAxis *a : chart()->axes()) {
        auto *v = qobject_cast<QValueAxis *>(a);
        if (!v)
            continue;
        const int n = v->tickCount();
        for (int i = 0; i < n; ++i)
            out << chart()->locale().toString(v->min() + i * (v->max() - v->min()) / (n - 1), 'f', 0);
    }
    return out;
}

// The previous series, axes and marks are dropped first, then every overlay setting is reloaded
// from cfg. Only the first page of rows is charted, but m_totalLinhas keeps the full row count for
// the page foot.
void TGraficoWidget::Monta(TChart &cfg, const DataSet &cds, const QString &titulo)
{
    Q_UNUSED(titulo);
    LimpaSeries();
    QChart *c = chart();
    c->setTitle(QString());
    m_subtitulo.clear();
    m_legenda.clear();
    m_rotulosCategorias.clear();
    m_valoresVisiveis = cfg.Valores();
    m_pontosPagina = cfg.PontosPagina();
    m_rodapeVisivel = cfg.Rodape();
    m_totalLinhas = cds.recordCount();
    m_legendaVisivel = cfg.Legenda();
    c->legend()->hide(); // drawn by the view: its entries carry the values
    QFont fonte = cfg.Font;
    fonte.setPointSize(8);
    // With page size 10 and 25 rows, n is 10; without paging all 25 rows are charted.
    const int n = m_pontosPagina > 0 ? std::min(m_totalLinhas, m_pontosPagina) : m_totalLinhas;
    AtualizaRodape();

    auto *eixoCat = new QBarCategoryAxis;
    auto *eixoVal = new QValueAxis;
    for (QAbstractAxis *a : {static_cast<QAbstractAxis *>(eixoCat), static_cast<QAbstractAxis *>(eixoVal)}) {
        a->setGridLineVisible(false);
        a->setLabelsFont(fonte);
        a->setLabelsColor(Qt::black);
    }
    eixoCat->setLabelsAngle(-cfg.Angulo);
    eixoVal->setLabelFormat(QStringLiteral("%.0f"));
    QStringList rotulos;
    double maximo = 0;
    double minimo = 0;
    bool horizontal = false;
    bool usaEixos = false;
    struct PontoLegenda {
        QColor cor;
        QString texto;
    };
    std::vector<std::vector<PontoLegenda>> pontosLegenda; // per visible series
    std::vector<ItemLegenda> porSerie;
    for (int s = 0; s < cfg.Series().Count(); ++s) {
        const TSeriesItem &def = cfg.Series().Items(s);
        // fieldByName is dereferenced directly, so a missing field throws and leaves the chart
        // with the series already added.
        const int fx = cds.fieldByName(def.FieldX)->index();
        const int fy = cds.fieldByName(def.FieldY)->index();
        const FieldType tipoY = cds.fieldDefs()[std::size_t(fy)].type;
        QStringList rotulosSerie;
        QList<double> valores;
        for (int r = 0; r < n; ++r) {
            const QVariant vy = cds.valueAt(r, fy);
            // FieldY supplies the display text of each point and FieldX its numeric value; a null
            // value counts as 0.
            rotulosSerie << Field::displayTextOf(vy, tipoY, QString());
            const QVariant vx = cds.valueAt(r, fx);
            valores << (vx.isNull() ? 0.0 : vx.toDouble());
        }
        m_pontos.push_back(int(valores.size()));
        // Category labels come from the first series that has rows, and every axis series shares
        // them.
        if (rotulos.isEmpty())
            rotulos = rotulosSerie;
        // An explicit series colour takes priority; otherwise the series index picks from the
        // palette, so series 9 takes the same colour as series 1.
        QColor cor = def.Color.isValid() ? def.Color : Paleta()[s % Paleta().size()];
        // Pie slices are always coloured per point, so their legend entries follow the slice
        // colours.
        const bool corPorPonto = def.ColorEachPoint || def.Style == TStyle::wtpPie;
        // Hidden series are still built and added to the chart, but they take no part in the
        // legend.
        if (def.Visible) {
            std::vector<PontoLegenda> itens;
            for (int i = 0; i < valores.size(); ++i)
                itens.push_back({corPorPonto ? Paleta()[i % Paleta().size()] : cor,
                                 rotulosSerie[i] + QLatin1Char(' ') + fmt::formatFloat(kMascaraValores, valores[i])});
            pontosLegenda.push_back(std::move(itens));
            porSerie.push_back({cor, def.Titulo()});
        }
        QAbstractSeries *serie = nullptr;
        switch (def.Style) {
        case TStyle::wtpPie: {
            auto *pie = new QPieSeries;
            for (int i = 0; i < valores.size(); ++i) {
                const QString marca = fmt::formatFloat(kMascaraValores, valores[i]);
                QPieSlice *fatia = pie->append(rotulosSerie[i] + ' ' + marca, valores[i]);
                fatia->setColor(Paleta()[i % Paleta().size()]);
                fatia->setLabelFont(QFont(QStringLiteral("Tahoma"), 7));
                // Pie marks are collected here in slice order, while marks for other kinds are
                // collected after the series is added. Only non-pie marks are positioned and drawn
                // by drawForeground.
                m_marcas << marca;
            }
            pie->setLabelsVisible(m_valoresVisiveis);
            serie = pie;
            break;
        }
        case TStyle::wtpBar:
        case TStyle::wtpArrow:
        case TStyle::wtpShape:
        case TStyle::wtpHorizontalBar:
        case TStyle::wtpGantt: {
            // When several bar series are present, the style of the last one decides which way the
            // axes are placed.
            horizontal = def.Style == TStyle::wtpHorizontalBar || def.Style == TStyle::wtpGantt;
            QAbstractBarSeries *barras = horizontal ? static_cast<QAbstractBarSeries *>(new QHorizontalStackedBarSeries)
                                                    : static_cast<QAbstractBarSeries *>(new QStackedBarSeries);
            // Each set holds a value only at its own category and 0 everywhere else. Stacked, this
            // draws a single bar per category in that point's palette colour.
            if (def.ColorEachPoint) {
                // one set per point, each with its own colour at its own place
                for (int i = 0; i < valores.size(); ++i) {
                    auto *set = new QBarSet(rotulosSerie[i]);
                    for (int k = 0; k < valores.size(); ++k)
                        *set << (k == i ? valores[i] : 0.0);
                    set->setColor(Paleta()[i % Paleta().size()]);
                    set->setBorderColor(Qt::transparent);
                    barras->append(set);
                }
            } else {
                auto *set = new QBarSet(def.Titulo());
                for (double v : valores)
                    *set << v;
                set->setColor(cor);
                set->setBorderColor(Qt::transparent);
                barras->append(set);
            }
            barras->setBarWidth(0.7);
            serie = barras;
            usaEixos = true;
            break;
        }
        case TStyle::wtpArea:
        case TStyle::wtpLine:
        case TStyle::wtpFastLine:
        case TStyle::wtpPoint: {
            QXYSeries *linha = nullptr;
            QList<QPointF> pontos;
            for (int i = 0; i < valores.size(); ++i)
                pontos << QPointF(i, valores[i]);
            if (def.Style == TStyle::wtpPoint) {
                linha = new QScatterSeries;
            } else {
                linha = new QLineSeries;
                // a curve, but one that never swings past the values it joins
                if (def.Style != TStyle::wtpFastLine)
                    pontos = Curva(pontos);
            }
            linha->append(pontos);
            QPen caneta(cor);
            // Line styles get a thick pen, while area edges and scatter points use a width of 2.
            caneta.setWidth(def.Style == TStyle::wtpLine || def.Style == TStyle::wtpFastLine ? 5 : 2);
            linha->setPen(caneta);
            linha->setColor(cor);
            if (def.Style == TStyle::wtpArea) {
                // the line is the area's upper edge (a plain QXYSeries pointer would
                // pick the QObject-parent constructor and leave the area empty)
                auto *area = new QAreaSeries(static_cast<QLineSeries *>(linha));
                area->setColor(cor);
                serie = area;
            } else {
                serie = linha;
            }
            usaEixos = true;
            break;
        }
        }
        serie->setName(def.Titulo());
        serie->setVisible(def.Visible);
        c->addSeries(serie);
        if (def.Style != TStyle::wtpPie) {
            for (int i = 0; i < valores.size(); ++i) {
                const QString marca = fmt::formatFloat(kMascaraValores, valores[i]);
                m_marcas << marca;
                // The stored point uses the category index as x and the value as y; drawForeground
                // maps it back through the series.
                m_pontosMarca.push_back({serie, QPointF(i, valores[i]), marca});
                maximo = std::max(maximo, valores[i]);
                // Both extremes start at 0, so the scale built from them always includes zero.
                minimo = std::min(minimo, valores[i]);
            }
        }
    }
    // one series lists its points with their values; several list themselves
    if (pontosLegenda.size() == 1) {
        // A single visible series lists its points, in the same colours its points or series use.
        for (const PontoLegenda &p : pontosLegenda.front())
            m_legenda.push_back({p.cor, p.texto});
    } else {
        m_legenda = porSerie;
    }
    if (usaEixos) {
        m_rotulosCategorias = rotulos;
        eixoCat->append(rotulos); // their lines are set by AjustaRotulos
        // room above the tallest bar for its value mark
        const Escala e = EscalaInteira(minimo, maximo > 0 ? maximo * 1.1 : maximo);
        eixoVal->setRange(e.minimo, e.maximo);
        eixoVal->setTickCount(e.marcas);
        // Horizontal bars swap the roles of the axes: categories run down the left side and values
        // along the bottom.
        c->addAxis(eixoCat, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
        c->addAxis(eixoVal, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
        for (QAbstractSeries *s : c->series()) {
            if (qobject_cast<QPieSeries *>(s))
                continue;
            // Pie series are skipped because they take no axes.
            s->attachAxis(eixoCat);
            s->attachAxis(eixoVal);
        }
    } else {
        // These axes were never handed to the chart, which would otherwise own them, so they are
        // deleted here. This happens when every series is a pie.
        delete eixoCat;
        delete eixoVal;
    }
    AjustaLegenda();
    AjustaRotulos();
    viewport()->update();
}

// Uses a throwaway dataset and widget so that the chart code, fonts and text layout for each new
// kind of series are exercised once before a real tile needs them.
void TGraficoWidget::Aquece(const TChart &modelo)
{
    // once per process for each kind of series
    static std::set<std::tuple<int, bool, bool>> feitos;
    bool novo = false;
    for (int i = 0; i < modelo.Series().Count(); ++i) {
        const TSeriesItem &s = modelo.Series().Items(i);
        // The key is the style, ColorEachPoint and the legend setting. The || keeps novo true once
        // any series adds a new key, and every series is still registered.
        novo = feitos.emplace(int(s.Style), s.ColorEachPoint, modelo.Legenda()).second || novo;
    }
    if (!novo)
        return;
    std::vector<FieldDef> campos;
    // A name that is already listed is skipped, so a field used by several series keeps the type
    // from its first use, and FieldX is registered before FieldY.
    const auto campo = [&campos](const QString &nome, FieldType tipo) {
        if (std::none_of(campos.begin(), campos.end(), [&](const FieldDef &f) { return f.name == nome; }))
            campos.push_back({nome, tipo, tipo == FieldType::String ? 20 : 0});
    };
    for (int i = 0; i < modelo.Series().Count(); ++i) {
        campo(modelo.Series().Items(i).FieldX, FieldType::Float);
        campo(modelo.Series().Items(i).FieldY, FieldType::String);
    }
    DataSet cds;
    cds.setFieldDefs(campos);
    cds.open();
    // Three rows are enough for a curve to need smoothing and for a legend to have several
    // entries.
    for (int r = 1; r <= 3; ++r) {
        cds.append();
        for (int c = 0; c < cds.fieldCount(); ++c) {
            if (campos[std::size_t(c)].type == FieldType::String)
                cds.field(c)->setAsString(QStringLiteral("Nome %1").arg(r));
            else
                cds.field(c)->setAsFloat(1000.5 * r);
        }
        cds.post();
    }
    TChart cfg;
    cfg.Assign(modelo);
    // Value marks are switched on so that their text layout is warmed as well.
    cfg.SetValores(true);
    TGraficoWidget g;
    g.resize(320, 240);
    g.Monta(cfg, cds, {});
    // Flushing the chart's pending layout request gives the chart its geometry before it is
    // rendered; otherwise the render could paint an empty layout.
    QCoreApplication::sendPostedEvents(g.chart(), QEvent::LayoutRequest);
    QImage imagem(g.size(), QImage::Format_ARGB32_Premultiplied);
    // Rendering through QWidget runs drawForeground too, so the marks, legend and foot are laid
    // out. The image is thrown away.
    static_cast<QWidget &>(g).render(&imagem);
}

void TGraficoWidget::SetLegenda(bool v)
{
    m_legendaVisivel = v;
    AjustaLegenda();
    viewport()->update();
}

namespace {
QFont fonteLegenda() { return QFont(QStringLiteral("Tahoma"), 7); }
constexpr int kQuadrado = 8; // the colour box of a legend entry
} // namespace

void TGraficoWidget::AjustaLegenda()
{
    // A hidden or empty legend leaves a width of 0, so the right margin falls back to 5.
    int largura = 0;
    if (m_legendaVisivel && !m_legenda.empty()) {
        const QFontMetrics fm(fonteLegenda());
        for (const ItemLegenda &i : m_legenda)
            largura = std::max(largura, fm.horizontalAdvance(i.texto));
        // never more than a third of the chart
        largura = std::min(largura + kQuadrado + 14, std::max(60, width() / 3));
    }
    QMargins m = chart()->margins();
    m.setRight(5 + largura);
    chart()->setMargins(m);
}

void TGraficoWidget::AjustaRotulos()
{
    // Looks up the chart's first category axis; there is none when Monta built only pies or has
    // not run yet.
    auto *cat = [this]() -> QBarCategoryAxis * {
        for (QAbstractAxis *a : chart()->axes())
            if (auto *b = qobject_cast<QBarCategoryAxis *>(a))
                return b;
        return nullptr;
    }();
    if (!cat || m_rotulosCategorias.isEmpty())
        return;
    // one label per row: the width of the axis follows the text
    const bool horizontal = cat->alignment().testFlag(Qt::AlignLeft);
    // a label of several words takes a line per word; when a word does not
    // fit its slot the labels stand upright, each on one line, as lines side
    // by side would not fit the slot either and the chart would cut them.
    // Words are measured as the chart draws them, in a text item.
    // A text item lays out a document per word: only the words the font's
    // metrics put near the widest are measured that way.
    const QFontMetricsF metricas(cat->labelsFont());
    // The metrics pass is cheap and finds the widest advance. The text-item pass that follows is
    // slower, so only words within 2 of that width use it.
    std::vector<std::pair<qreal, QString>> palavras;
    qreal largura = 0;
    for (const QString &r : m_rotulosCategorias)
        for (const QString &palavra : r.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            palavras.emplace_back(metricas.horizontalAdvance(palavra), palavra);
            largura = std::max(largura, palavras.back().first);
        }
    QGraphicsTextItem medida;
    medida.setFont(cat->labelsFont());
    qreal maior = 0;
    for (const auto &[avanco, palavra] : palavras)
        if (avanco >= largura - 2) {
            medida.setPlainText(palavra);
            maior = std::max(maior, medida.boundingRect().width());
        }
    // the plot is the view less the margins and the value axis' labels; the
    // chart gives each label a share of one more than their number, less a
    // padding of 5 on each side
    const QMargins m = chart()->margins();
    // The 60 stands for the value axis labels. Example: width 600 with margins 5 and 5 leaves 530;
    // four labels get 530 / 5 − 10 = 96 each.
    const double area = width() - m.left() - m.right() - 60.0;
    const double vaga = area / double(m_rotulosCategorias.size() + 1) - 10.0;
    // Horizontal charts never stand their labels upright, because there the labels stack
    // vertically.
    const bool empe = !horizontal && maior > vaga;
    QStringList categorias;
    for (const QString &r : m_rotulosCategorias)
        categorias << (empe ? r.toHtmlEscaped() : r.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("<br>")));
    // Resetting the same categories would relayout the chart on every resize, so they are set only
    // when they change.
    if (cat->categories() != categorias)
        cat->setCategories(categorias);
    if (!horizontal)
        cat->setLabelsAngle(empe ? -90 : 0);
}

void TGraficoWidget::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    // The legend cap and the label slots both depend on width(), so both are recomputed after the
    // base class has resized the view.
    AjustaLegenda();
    AjustaRotulos();
}

void TGraficoWidget::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    painter->save();
    if (m_valoresVisiveis) {
        painter->setFont(QFont(QStringLiteral("Tahoma"), 7));
        painter->setPen(Qt::black);
        for (const Marca &m : m_pontosMarca) {
            if (!m.serie->isVisible())
                continue;
            // A horizontal series has its category axis vertical, so x and y are swapped before
            // mapping to a scene position.
            const bool horizontal = qobject_cast<QHorizontalStackedBarSeries *>(m.serie) != nullptr;
            const QPointF ponto = horizontal ? QPointF(m.ponto.y(), m.ponto.x()) : m.ponto;
            const QPointF p = chart()->mapToScene(chart()->mapToPosition(ponto, m.serie));
            painter->save();
            // The text starts just right of and above its point, and on vertical charts it is
            // turned 45° upward so that neighbouring marks overlap less.
            painter->translate(p + QPointF(2, -4));
            if (!horizontal)
                painter->rotate(-45);
            painter->drawText(QPointF(0, 0), m.texto);
            painter->restore();
        }
    }
    if (!m_subtitulo.isEmpty()) {
        QFont f(QStringLiteral("Tahoma"));
        f.setPointSize(6);
        painter->setFont(f);
        painter->drawText(QRectF(8, 2, width() - 16, 14), Qt::AlignLeft, m_subtitulo);
    }
    if (m_legendaVisivel && !m_legenda.empty()) {
        painter->setFont(fonteLegenda());
        const QFontMetrics fm(painter->font());
        const int direita = chart()->margins().right();
        // Entries are drawn inside the right margin that AjustaLegenda reserved, starting level
        // with the plot area but never above y = 4.
        const double x = width() - direita + 4;
        double y = std::max(4.0, chart()->plotArea().top());
        for (const ItemLegenda &i : m_legenda) {
            // The bottom 16 pixels are left free for the page foot.
            if (y + fm.height() > height() - 16)
                break; // what does not fit is left out, like a page of it
            painter->fillRect(QRectF(x, y + (fm.height() - kQuadrado) / 2.0, kQuadrado, kQuadrado), i.cor);
            painter->setPen(Qt::black);
            // Text is cut with an ellipsis to the margin width, less the colour box and the
            // padding.
            const QString texto = fm.elidedText(i.texto, Qt::ElideRight, direita - kQuadrado - 12);
            painter->drawText(QPointF(x + kQuadrado + 4, y + fm.ascent()), texto);
            y += fm.height() + 2;
        }
    }
    if (m_rodapeVisivel) {
        painter->setFont(QFont(QStringLiteral("Tahoma"), 7));
        painter->setPen(QColor(0, 0, 0, 180));
        // Right-aligned in the bottom 14 pixels, drawn in a translucent black.
        painter->drawText(QRectF(0, height() - 14, width() - 6, 14), Qt::AlignRight | Qt::AlignVCenter, m_rodape);
    }
    painter->restore();
}
