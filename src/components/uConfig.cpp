/*
 * Builds a dialog that edits one widget tile, which is a gauge or a chart, each in a desktop or a
 * web form, and converts colours to and from text. FormShow runs on each programmatic show and
 * copies the widget's data into the controls, leaving only the matching tab visible. The chart tab
 * keeps a preview built from fixed sample data: RgEstiloClick rebuilds it when the style changes,
 * and AjustaExemplo adjusts it when the legend, label or points-per-page controls change. The
 * gauge tab edits its bands as rows of a two-column dataset shown in a grid. OK first checks that
 * the bands are in order, then writes the controls back according to the widget's kind and sets
 * bAtualiza.
 */
#include "components/uConfig.h"

#include "components/XRCurrencyEdit.h"
#include "components/XRDBGrid.h"
#include "platform/DataSet.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPainter>
#include <QPieSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <array>
#include <climits>
#include <cmath>

namespace {

// A name paired with its colour value, red in the low byte and blue in bits 16–23.
struct NomeCor {
    const char *nome;
    QRgb bgr; // as stored: $00BBGGRR
};

// ColorToString returns the first entry that matches, and StringToColor reads the names back. All
// twenty values differ, so each named colour makes the round trip to the same name.
constexpr std::array<NomeCor, 20> kCores{{
    {"clBlack", 0x000000},   {"clMaroon", 0x000080}, {"clGreen", 0x008000},    {"clOlive", 0x008080},
    {"clNavy", 0x800000},    {"clPurple", 0x800080}, {"clTeal", 0x808000},     {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},  {"clRed", 0x0000FF},    {"clLime", 0x00FF00},     {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
}};

// Drops alpha and leaves the top byte zero. Example: QColor(0,0,255) gives 0xFF0000, which is the
// clBlue entry.
QRgb paraBgr(const QColor &c)
{
    return QRgb(c.red()) | QRgb(c.green()) << 8 | QRgb(c.blue()) << 16;
}

// The inverse of paraBgr. Bits above 23 are ignored and the result is opaque.
QColor deBgr(quint32 v)
{
    return QColor(int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF));
}

// Ten category labels for the preview, one per sample value. The preview loops use a fixed count
// of 10.
const char *const kMeses[10] = {"Janeiro", "Fevereiro", "Março",  "Abril",    "Maio",
                                "Junho",   "Julho",     "Agosto", "Setembro", "Outubro"};
// kValores1 feeds every preview style. kValores2 feeds only the line in the bar-and-line preview.
// All values lie within the 0..12 value axis.
constexpr int kValores1[10] = {8, 9, 9, 10, 8, 10, 11, 10, 11, 10};
constexpr int kValores2[10] = {10, 11, 10, 11, 10, 8, 10, 9, 9, 8};

// These values are the radio-button ids, which follow the order of the itens list in
// CriaPaginaGrafico. AplicaWebChart also indexes kTipos by them, so the three must stay in the
// same order.
enum Estilo { BarraVertical, BarraHorizontal, Pizza, Linha, Area, BarraELinha };

// The Cor column shows the colour itself; a colour is chosen, never typed.
class CorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A cell whose text parses as a colour is filled with it and its text is not drawn. Any other
    // text is painted normally.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QColor cor;
        if (StringToColor(index.data(Qt::DisplayRole).toString(), cor)) {
            p->fillRect(option.rect, cor);
            return;
        }
        QStyledItemDelegate::paint(p, option, index);
    }
    // No in-place editor opens. The colour changes only through the picker in DbgGaugeDblClick.
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return nullptr;
    }
};

// The definitions are bars and lines with both present (scanning stops at
// the first that is neither).
bool SoBarrasELinhas(const TSeries &series)
{
    // Example: {bar, line, bar} gives true, and {bar, pie, line} gives false at pie. An empty
    // list, or a list of bars only, also gives false.
    bool barra = false;
    bool linha = false;
    for (int i = 0; i < series.Count(); ++i) {
        const TStyle s = series.Items(i).Style;
        if (s == TStyle::wtpBar)
            barra = true;
        else if (s == TStyle::wtpLine)
            linha = true;
        else
            return false;
    }
    return barra && linha;
}

// The text is trimmed before parsing, so " 5 " gives 5. Empty or non-integer text gives padrao.
int numeroOu(const QString &texto, int padrao)
{
    bool ok = false;
    const int v = texto.trimmed().toInt(&ok);
    return ok ? v : padrao;
}

// If fmt::tryStrToFloat cannot parse the text, padrao is returned.
double realOu(const QString &texto, double padrao)
{
    double v = 0;
    return fmt::tryStrToFloat(texto, v) ? v : padrao;
}

} // namespace

// Example: QColor(1,2,3) becomes 0x030201, which matches no name, so the result is "$00030201".
// QColor(255,0,0) becomes 0x0000FF and returns "clRed".
QString ColorToString(const QColor &cor)
{
    const QRgb bgr = paraBgr(cor);
    for (const NomeCor &c : kCores)
        if (c.bgr == bgr)
            return QString::fromLatin1(c.nome);
    return QStringLiteral("$%1").arg(bgr, 8, 16, QLatin1Char('0')).toUpper();
}

// Names are matched case-insensitively after trimming. On failure it returns false and leaves cor
// as the caller passed it.
bool StringToColor(const QString &nome, QColor &cor)
{
    const QString t = nome.trimmed();
    for (const NomeCor &c : kCores) {
        if (t.compare(QLatin1String(c.nome), Qt::CaseInsensitive) == 0) {
            cor = deBgr(c.bgr);
            return true;
        }
    }
    bool ok = false;
    // Only a leading '$' marks hex, so "$FF" and "255" both give 0xFF, which is red. "0xFF" fails
    // the base-10 parse.
    const quint32 v = t.startsWith(u'$') ? t.mid(1).toUInt(&ok, 16) : t.toUInt(&ok, 10);
    // Values wider than 24 bits are refused, e.g. "$1000000".
    if (!ok || v > 0xFFFFFF)
        return false;
    cor = deBgr(v);
    return true;
}

// CustomizeWindowHint replaces the default title-bar buttons with only the hints listed here.
// FWidget may be null, and FormShow and BitBtn1Click then do nothing.
TFmWidConfig::TFmWidConfig(TXRWidget *widget, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint),
      FWidget(widget)
{
    setObjectName(QStringLiteral("FmWidConfig"));
    setWindowTitle(QStringLiteral("Configurações"));
    resize(544, 392);
    // The picker is held as a callable, and DbgGaugeDblClick calls whatever is stored here. A
    // returned invalid colour means nothing is changed.
    ColorDialog1 = [this](const QColor &inicial) { return QColorDialog::getColor(inicial, this); };
    // Every control must exist before the first show, because FormShow and the Aplica methods use
    // them without checks.
    CriaControles();
}

TFmWidConfig::~TFmWidConfig() = default;

void TFmWidConfig::CriaControles()
{
    auto *grupoTitulo = new QGroupBox(QStringLiteral("Título do Widget"), this);
    EdtTitulo = new QLineEdit(grupoTitulo);
    EdtTitulo->setObjectName(QStringLiteral("EdtTitulo"));
    EdtTitulo->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(grupoTitulo))->addWidget(EdtTitulo);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    TsGrafico = CriaPaginaGrafico();
    TsGauge = CriaPaginaGauge();
    PageControl->addTab(TsGrafico, QStringLiteral("Gráfico"));
    PageControl->addTab(TsGauge, QStringLiteral("Indicador"));

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Cancelar"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Neither button becomes the dialog's default, so pressing Enter in an edit field should not
    // press OK or Cancel.
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    auto *botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(BitBtn1);
    botoes->addWidget(BitBtn2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grupoTitulo);
    layout->addWidget(PageControl, 1);
    layout->addLayout(botoes);

    connect(BitBtn1, &QPushButton::clicked, this, &TFmWidConfig::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFmWidConfig::BitBtn2Click);
}

QWidget *TFmWidConfig::CriaPaginaGrafico()
{
    auto *pagina = new QWidget;
    pagina->setObjectName(QStringLiteral("TsGrafico"));
    auto *grupoValores = new QGroupBox(QStringLiteral("Valores"), pagina);
    ClValores = new QListWidget(grupoValores);
    ClValores->setObjectName(QStringLiteral("ClValores"));
    (new QVBoxLayout(grupoValores))->addWidget(ClValores);

    RgEstilo = new QGroupBox(QStringLiteral("Estilo"), pagina);
    RgEstilo->setObjectName(QStringLiteral("RgEstilo"));
    // Ids are the list positions, which equal the Estilo values. checkedId() is -1 while no button
    // is checked.
    m_estilos = new QButtonGroup(this);
    auto *grade = new QGridLayout(RgEstilo);
    const QStringList itens{"Barra Vertical", "Barra Horizontal", "Pizza", "Linha", "Área", "Barra e Linha"};
    for (int i = 0; i < itens.size(); ++i) {
        auto *r = new QRadioButton(itens[i], RgEstilo);
        r->setObjectName(QStringLiteral("RgEstilo%1").arg(i));
        m_estilos->addButton(r, i);
        // The six choices are laid out in two rows of three.
        grade->addWidget(r, i / 3, i % 3);
    }
    // idClicked fires only on user clicks, so SelecionaEstilo calls RgEstiloClick itself after
    // checking a button in code.
    connect(m_estilos, &QButtonGroup::idClicked, this, [this](int) { RgEstiloClick(); });

    EdPontosPagina = new QSpinBox(pagina);
    EdPontosPagina->setObjectName(QStringLiteral("EdPontosPagina"));
    // Any int is accepted. The Aplica methods store only a positive value, and AjustaExemplo
    // limits the preview only for a positive value below the category count.
    EdPontosPagina->setRange(INT_MIN, INT_MAX);
    cbLegenda = new QCheckBox(QStringLiteral("Legenda"), pagina);
    cbLegenda->setObjectName(QStringLiteral("cbLegenda"));
    cbValores = new QCheckBox(QStringLiteral("Valores"), pagina);
    cbValores->setObjectName(QStringLiteral("cbValores"));
    // These signals only adjust the current preview. Rebuilding it is left to RgEstiloClick.
    connect(cbLegenda, &QCheckBox::toggled, this, [this] { AjustaExemplo(); });
    connect(cbValores, &QCheckBox::toggled, this, [this] { AjustaExemplo(); });
    connect(EdPontosPagina, &QSpinBox::valueChanged, this, [this] { AjustaExemplo(); });

    auto *chart = new QChart;
    // The preview's number labels are formatted for Brazilian Portuguese.
    chart->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    chart->setLocalizeNumbers(true);
    chart->setTitle(QStringLiteral("Exemplo"));
    Chart1 = new QChartView(chart, pagina);
    Chart1->setObjectName(QStringLiteral("Chart1"));

    auto *opcoes = new QHBoxLayout;
    opcoes->addWidget(new QLabel(QStringLiteral("Pontos por página"), pagina));
    opcoes->addWidget(EdPontosPagina);
    opcoes->addWidget(cbLegenda);
    opcoes->addWidget(cbValores);
    auto *direita = new QVBoxLayout;
    direita->addWidget(RgEstilo);
    direita->addLayout(opcoes);
    direita->addWidget(Chart1, 1);
    auto *layout = new QHBoxLayout(pagina);
    layout->addWidget(grupoValores);
    layout->addLayout(direita, 2);
    return pagina;
}

QWidget *TFmWidConfig::CriaPaginaGauge()
{
    auto *pagina = new QWidget;
    pagina->setObjectName(QStringLiteral("TsGauge"));
    auto *grupoSessoes = new QGroupBox(QStringLiteral("Sessões do Gauge"), pagina);
    TbGauge = new DataSet(this);
    TbGauge->setObjectName(QStringLiteral("TbGauge"));
    // Valor is column 0 and Cor is column 1. SessoesEmOrdem and AplicaGauge read the rows by these
    // positions, and the delegate is set for column 1.
    TbGauge->setFieldDefs({{QStringLiteral("Valor"), FieldType::Float, 0}, {QStringLiteral("Cor"), FieldType::String, 10}});
    DbgGauge = new TXRDBGrid(grupoSessoes);
    DbgGauge->setObjectName(QStringLiteral("DbgGauge"));
    DbgGauge->SetDataSet(TbGauge);
    DbgGauge->AddColumn(QStringLiteral("Valor"), QStringLiteral("% Inicial"))->Width = 48;
    DbgGauge->AddColumn(QStringLiteral("Cor"), QStringLiteral("Cor"));
    DbgGauge->LayoutChanged();
    DbgGauge->setItemDelegateForColumn(1, new CorDelegate(DbgGauge));
    DbgGauge->OnDblClick = [this](TXRDBGrid *) { DbgGaugeDblClick(); };
    (new QVBoxLayout(grupoSessoes))->addWidget(DbgGauge);

    auto *grupoConfig = new QGroupBox(QStringLiteral("Configurações do Gauge"), pagina);
    LblQtLegenda = new QLabel(QStringLiteral("Qtde. Legendas"), grupoConfig);
    EdtQtLegenda = new QLineEdit(grupoConfig);
    EdtQtLegenda->setObjectName(QStringLiteral("EdtQtLegenda"));
    // Accepts digits only or empty text. An empty count becomes 3 through numeroOu in AplicaGauge.
    EdtQtLegenda->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), EdtQtLegenda));
    cbTemLegenda = new QCheckBox(QStringLiteral("Tem Legenda"), grupoConfig);
    cbTemLegenda->setObjectName(QStringLiteral("cbTemLegenda"));
    CbPercento = new QCheckBox(QStringLiteral("Percentual"), grupoConfig);
    CbPercento->setObjectName(QStringLiteral("CbPercento"));
    EdtMascara = new QLineEdit(QStringLiteral("#0.00"), grupoConfig);
    EdtMascara->setObjectName(QStringLiteral("EdtMascara"));
    // Leaving the mask field passes the mask on to the display formats of the minimum and maximum
    // fields.
    connect(EdtMascara, &QLineEdit::editingFinished, this, &TFmWidConfig::EdtMascaraExit);

    auto *grupoIntervalo = new QGroupBox(QStringLiteral("Intervalo"), grupoConfig);
    EdtMinimo = new TXRCurrEdit(grupoIntervalo);
    EdtMinimo->setObjectName(QStringLiteral("EdtMinimo"));
    EdtMaximo = new TXRCurrEdit(grupoIntervalo);
    EdtMaximo->setObjectName(QStringLiteral("EdtMaximo"));
    for (TXRCurrEdit *e : {EdtMinimo, EdtMaximo}) {
        e->SetDecimalPlaces(2);
        e->SetDisplayFormat(QStringLiteral("#0.00"));
    }
    auto *intervalo = new QGridLayout(grupoIntervalo);
    intervalo->addWidget(new QLabel(QStringLiteral("Mínimo"), grupoIntervalo), 0, 0);
    intervalo->addWidget(EdtMinimo, 0, 1);
    intervalo->addWidget(new QLabel(QStringLiteral("Máximo"), grupoIntervalo), 1, 0);
    intervalo->addWidget(EdtMaximo, 1, 1);

    auto *config = new QGridLayout(grupoConfig);
    config->addWidget(LblQtLegenda, 0, 0);
    config->addWidget(EdtQtLegenda, 0, 1);
    config->addWidget(cbTemLegenda, 1, 0, 1, 2);
    config->addWidget(CbPercento, 2, 0, 1, 2);
    config->addWidget(new QLabel(QStringLiteral("Máscara"), grupoConfig), 3, 0);
    config->addWidget(EdtMascara, 3, 1);
    config->addWidget(grupoIntervalo, 4, 0, 1, 2);

    auto *layout = new QHBoxLayout(pagina);
    layout->addWidget(grupoSessoes);
    layout->addWidget(grupoConfig);
    return pagina;
}

void TFmWidConfig::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Spontaneous shows come from the window system, for example restoring from minimized. Only a
    // show() or exec() call reloads the controls, so restoring the window keeps unsaved edits.
    if (!e->spontaneous())
        FormShow();
}

int TFmWidConfig::EstiloSelecionado() const
{
    return m_estilos->checkedId();
}

// Passing -1 unchecks every button and returns without rebuilding the preview. For any other value
// the preview is rebuilt from whatever is checked afterwards.
void TFmWidConfig::SelecionaEstilo(int item)
{
    if (item < 0) {
        // an exclusive group cannot uncheck its last button
        m_estilos->setExclusive(false);
        for (QAbstractButton *b : m_estilos->buttons())
            b->setChecked(false);
        m_estilos->setExclusive(true);
        return;
    }
    if (QAbstractButton *b = m_estilos->button(item))
        b->setChecked(true);
    RgEstiloClick();
}

// Tabs are found by indexOf, so the order in which they were added does not matter here.
void TFmWidConfig::MostraSoPagina(QWidget *pagina)
{
    PageControl->setTabVisible(PageControl->indexOf(TsGrafico), pagina == TsGrafico);
    PageControl->setTabVisible(PageControl->indexOf(TsGauge), pagina == TsGauge);
    PageControl->setCurrentWidget(pagina);
}

void TFmWidConfig::FormShow()
{
    // The flag is cleared on every show, so after the dialog closes it is true only if OK applied
    // changes during this showing.
    bAtualiza = false;
    if (!FWidget)
        return;
    EdtTitulo->setText(FWidget->Title());
    // A web gauge has a yes/no legend checkbox, and the other kinds have a legend count field.
    const bool web = FWidget->Kind() == TXRKind::wdWebGauge;
    LblQtLegenda->setVisible(!web);
    EdtQtLegenda->setVisible(!web);
    cbTemLegenda->setVisible(web);
    switch (FWidget->Kind()) {
    case TXRKind::wdWebGauge: CarregaGauge(FWidget->WebGauge(), true); break;
    case TXRKind::wdGauge: CarregaGauge(FWidget->Gauge(), false); break;
    case TXRKind::wdChart: {
        const TChart &c = FWidget->Chart();
        CarregaGrafico(c.Series(), c.Legenda(), c.Valores(), c.PontosPagina());
        break;
    }
    case TXRKind::wdWebChart: {
        const TWebChart &c = FWidget->WebChart();
        CarregaGrafico(c.Series, c.Legenda, c.Valores, c.PontosPagina);
        break;
    }
    default: break;
    }
}

void TFmWidConfig::CarregaGauge(const TGauge &g, bool web)
{
    MostraSoPagina(TsGauge);
    // The table is closed and reopened before one record per session is appended, in session
    // order.
    TbGauge->close();
    TbGauge->open();
    for (int i = 0; i < g.Sessions().Count(); ++i) {
        const TSessionsItem &s = g.Sessions().Items(i);
        TbGauge->append();
        TbGauge->fieldByName(QStringLiteral("Valor"))->setValue(double(s.PercentStart));
        TbGauge->fieldByName(QStringLiteral("Cor"))->setValue(ColorToString(s.Color));
        TbGauge->post();
    }
    TbGauge->first();
    // The count is filled in for both forms. For a web gauge, any count above zero checks the box.
    EdtQtLegenda->setText(QString::number(g.LegendsQuantity));
    if (web)
        cbTemLegenda->setChecked(g.LegendsQuantity > 0);
    EdtMascara->setText(g.MaskValues);
    EdtMinimo->SetText(fmt::floatToStr(g.MinValue));
    EdtMaximo->SetText(fmt::floatToStr(g.MaxValue));
    CbPercento->setChecked(g.PercentFormat);
    // The display formats are set after the texts, from the mask just loaded.
    EdtMinimo->SetDisplayFormat(g.MaskValues);
    EdtMaximo->SetDisplayFormat(g.MaskValues);
}

void TFmWidConfig::CarregaGrafico(const TSeries &series, bool legenda, bool valores, int pontos)
{
    MostraSoPagina(TsGrafico);
    int item = -1;
    if (series.Count() > 0) {
        // The style comes from the first series, and any style not listed maps to vertical bars.
        // Example: series {line, bar} start as Linha, then SoBarrasELinhas turns them into
        // BarraELinha.
        switch (series.Items(0).Style) {
        case TStyle::wtpArea: item = Area; break;
        case TStyle::wtpHorizontalBar: item = BarraHorizontal; break;
        case TStyle::wtpLine: item = Linha; break;
        case TStyle::wtpPie: item = Pizza; break;
        default: item = BarraVertical; break;
        }
        if (series.Count() > 1 && SoBarrasELinhas(series))
            item = BarraELinha;
    }
    // With no series the item is -1, and every radio button is left unchecked.
    SelecionaEstilo(item);
    // One entry per definition, so entry i always belongs to definition i.
    ClValores->clear();
    for (int i = 0; i < series.Count(); ++i) {
        // a series without a title of its own is listed by its value field
        auto *entrada = new QListWidgetItem(series.Items(i).Titulo(), ClValores);
        entrada->setFlags(entrada->flags() | Qt::ItemIsUserCheckable);
        entrada->setCheckState(series.Items(i).Visible ? Qt::Checked : Qt::Unchecked);
    }
    cbLegenda->setChecked(legenda);
    cbValores->setChecked(valores);
    // A stored value of zero or less keeps the spin box's current value.
    if (pontos > 0)
        EdPontosPagina->setValue(pontos);
    AjustaExemplo();
}

void TFmWidConfig::RgEstiloClick()
{
    QChart *chart = Chart1->chart();
    // removeAllSeries deletes the series. removeAxis only hands the axis back to the caller, hence
    // the delete that follows it.
    chart->removeAllSeries();
    for (QAbstractAxis *a : chart->axes())
        chart->removeAxis(a), delete a;
    PreencheExemplo();
    AjustaExemplo();
}

void TFmWidConfig::PreencheExemplo()
{
    QChart *chart = Chart1->chart();
    QStringList meses;
    for (const char *m : kMeses)
        meses << QString::fromUtf8(m);
    // With no button checked this is -1, and the switch below draws vertical bars.
    const int item = EstiloSelecionado();
    auto linha = [](const int (&y)[10]) {
        auto *s = new QLineSeries;
        for (int i = 0; i < 10; ++i)
            s->append(i, y[i]);
        return s;
    };
    auto barras = [&meses](QAbstractBarSeries *s, const int (&y)[10]) {
        auto *set = new QBarSet(QString());
        for (int i = 0; i < 10; ++i)
            *set << y[i];
        s->append(set);
        return s;
    };
    // A pie has no axes, so it returns before any axis is created.
    if (item == Pizza) {
        auto *s = new QPieSeries;
        for (int i = 0; i < 10; ++i)
            s->append(meses[i], kValores1[i]);
        chart->addSeries(s);
        return;
    }
    QList<QAbstractSeries *> series;
    switch (item) {
    case BarraHorizontal: series << barras(new QHorizontalBarSeries, kValores1); break;
    case Linha: series << linha(kValores1); break;
    // The area is filled below the line built from kValores1.
    case Area: series << new QAreaSeries(linha(kValores1)); break;
    case BarraELinha: series << barras(new QBarSeries, kValores1) << linha(kValores2); break;
    default: series << barras(new QBarSeries, kValores1); break;
    }
    auto *categorias = new QBarCategoryAxis;
    categorias->append(meses);
    categorias->setLabelsAngle(-90);
    auto *valores = new QValueAxis;
    // Horizontal bars put the categories on the left and the values at the bottom. All other
    // styles use the reverse.
    const bool horizontal = item == BarraHorizontal;
    chart->addAxis(categorias, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(valores, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    for (QAbstractSeries *s : series) {
        chart->addSeries(s);
        // Bar series use the month categories. Line and area series get a hidden 0..9 value axis
        // instead, so their ten points line up under the ten labels.
        if (qobject_cast<QAbstractBarSeries *>(s)) {
            s->attachAxis(categorias);
        } else {
            // lines run on x 0..9 under the category labels
            auto *x = new QValueAxis;
            x->setRange(0, 9);
            x->setVisible(false);
            chart->addAxis(x, Qt::AlignBottom);
            s->attachAxis(x);
        }
        s->attachAxis(valores);
    }
    // The range 0..12 covers the largest sample value, 11.
    valores->setRange(0, 12);
}

// Legend, marks and points per page of the preview follow the controls.
void TFmWidConfig::AjustaExemplo()
{
    QChart *chart = Chart1->chart();
    chart->legend()->setVisible(cbLegenda->isChecked());
    const bool marcas = cbValores->isChecked();
    for (QAbstractSeries *s : chart->series()) {
        if (auto *b = qobject_cast<QAbstractBarSeries *>(s))
            b->setLabelsVisible(marcas);
        else if (auto *l = qobject_cast<QLineSeries *>(s))
            l->setPointLabelsVisible(marcas);
        else if (auto *a = qobject_cast<QAreaSeries *>(s))
            a->setPointLabelsVisible(marcas);
        else if (auto *p = qobject_cast<QPieSeries *>(s))
            p->setLabelsVisible(marcas);
    }
    const int pontos = EdPontosPagina->value();
    for (QAbstractAxis *a : chart->axes(Qt::Horizontal | Qt::Vertical)) {
        if (auto *c = qobject_cast<QBarCategoryAxis *>(a)) {
            // Example: with 4 points and 10 months, the axis shows Janeiro to Abril. A value of 0,
            // a negative value, or 10 or more shows all months.
            if (pontos > 0 && pontos < c->count())
                c->setRange(c->at(0), c->at(pontos - 1));
            else if (c->count() > 0)
                c->setRange(c->at(0), c->at(c->count() - 1));
        }
    }
}

void TFmWidConfig::DbgGaugeDblClick()
{
    TXRColumn *coluna = DbgGauge->Column(DbgGauge->SelectedIndex());
    // The picker opens only for the Cor column, and only while the table is open and has a current
    // row.
    if (!coluna || coluna->FieldName != QLatin1String("Cor") || !TbGauge->active() || TbGauge->isEmpty())
        return;
    QColor inicial;
    // Text that does not parse leaves inicial as a default QColor.
    StringToColor(TbGauge->fieldByName(QStringLiteral("Cor"))->asString(), inicial);
    const QColor cor = ColorDialog1(inicial);
    if (!cor.isValid())
        return;
    // The picked colour is stored in the current row as its name or $-hex text.
    TbGauge->edit();
    TbGauge->fieldByName(QStringLiteral("Cor"))->setValue(ColorToString(cor));
    TbGauge->post();
}

void TFmWidConfig::EdtMascaraExit()
{
    EdtMinimo->SetDisplayFormat(EdtMascara->text());
    EdtMaximo->SetDisplayFormat(EdtMascara->text());
}

bool TFmWidConfig::SessoesEmOrdem()
{
    // Posting first makes a row still being edited in the grid take part in the check.
    TbGauge->postIfEditing();
    long anterior = LONG_MIN;
    for (int i = 0; i < TbGauge->recordCount(); ++i) {
        // Values are rounded before being compared, and equal neighbours pass. Example: 0, 30, 30,
        // 70 passes, while 0, 50, 40 fails at 40. An empty table passes.
        const long v = std::lround(TbGauge->valueAt(i, 0).toDouble());
        if (v < anterior) {
            dialogs().messageBox(QStringLiteral("Os valores das sessões do Gauge devem estar em ordem crescente."),
                                 QStringLiteral("Atenção"), MsgButtons::Ok, MsgIcon::Information);
            return false;
        }
        anterior = v;
    }
    return true;
}

void TFmWidConfig::AplicaGauge(TGauge &g, bool web)
{
    // The sessions are rebuilt from the table rows in their current order.
    g.Sessions().Clear();
    for (int i = 0; i < TbGauge->recordCount(); ++i) {
        TSessionsItem &s = g.Sessions().Add();
        // lround rounds halves away from zero, so 33.5 becomes 34.
        s.PercentStart = int(std::lround(TbGauge->valueAt(i, 0).toDouble()));
        QColor cor;
        StringToColor(TbGauge->valueAt(i, 1).toString(), cor);
        s.Color = cor;
    }
    // Text that cannot be parsed becomes 0 for the minimum and 100 for the maximum.
    g.MinValue = realOu(EdtMinimo->Text(), 0);
    g.MaxValue = realOu(EdtMaximo->Text(), 100);
    // A web gauge stores 1 or 0 from the checkbox. The others store the typed count, or 3 if it is
    // empty or invalid.
    if (web)
        g.LegendsQuantity = cbTemLegenda->isChecked() ? 1 : 0;
    else
        g.LegendsQuantity = numeroOu(EdtQtLegenda->text(), 3);
    g.MaskValues = EdtMascara->text();
    g.PercentFormat = CbPercento->isChecked();
}

bool TFmWidConfig::AplicaVisibilidade(TSeries &series)
{
    bool achou = false;
    // Entry i is set only on series i whose title still equals the entry's text. Extra entries or
    // extra series are skipped.
    for (int i = 0; i < ClValores->count() && i < series.Count(); ++i) {
        const QListWidgetItem *entrada = ClValores->item(i);
        if (entrada->text() == series.Items(i).Titulo()) {
            series.Items(i).Visible = entrada->checkState() == Qt::Checked;
            achou = true;
        }
    }
    // The result reports whether any title matched, whatever the check states. On false, the
    // callers leave the widget unchanged.
    if (!achou)
        dialogs().messageBox(QStringLiteral("É necessário visualizar ao menos um valor."), QStringLiteral("Atenção"),
                             MsgButtons::Ok, MsgIcon::Information);
    return achou;
}

void TFmWidConfig::AplicaEstilo(TSeries &series, TStyle escolhido)
{
    // Bar-and-line with two or more series keeps an existing bar/line mix untouched. Otherwise the
    // first series becomes a bar and the rest become lines, e.g. three pies become bar, line,
    // line.
    if (EstiloSelecionado() == BarraELinha && series.Count() > 1) {
        if (SoBarrasELinhas(series))
            return;
        for (int i = 0; i < series.Count(); ++i)
            series.Items(i).Style = i == 0 ? TStyle::wtpBar : TStyle::wtpLine;
        return;
    }
    // Every other case gives all series the same style. This includes bar-and-line with a single
    // series.
    for (int i = 0; i < series.Count(); ++i)
        series.Items(i).Style = escolhido;
}

void TFmWidConfig::AplicaGrafico()
{
    TChart &c = FWidget->Chart();
    if (!AplicaVisibilidade(c.Series()))
        return;
    c.SetLegenda(cbLegenda->isChecked());
    c.SetValores(cbValores->isChecked());
    if (EdPontosPagina->value() > 0)
        c.SetPontosPagina(EdPontosPagina->value());
    // Vertical bars, bar-and-line and no selection all map to wtpBar.
    TStyle tipo = TStyle::wtpBar;
    switch (EstiloSelecionado()) {
    case BarraHorizontal: tipo = TStyle::wtpHorizontalBar; break;
    case Pizza: tipo = TStyle::wtpPie; break;
    case Linha: tipo = TStyle::wtpLine; break;
    case Area: tipo = TStyle::wtpArea; break;
    default: break;
    }
    AplicaEstilo(c.Series(), tipo);
}

void TFmWidConfig::AplicaWebChart()
{
    TWebChart &c = FWidget->WebChart();
    if (!AplicaVisibilidade(c.Series))
        return;
    c.Legenda = cbLegenda->isChecked();
    c.Valores = cbValores->isChecked();
    if (EdPontosPagina->value() > 0)
        c.PontosPagina = EdPontosPagina->value();
    // The web form keeps the radio id in CodEstilo and a chart-type fragment in Estilo.
    const int item = EstiloSelecionado();
    // Bar-and-line clears the fragment and stores 0, and the bar/line mix is kept in the series
    // styles instead.
    if (item == BarraELinha && c.Series.Count() > 1) {
        c.CodEstilo = 0;
        c.Estilo.clear();
        AplicaEstilo(c.Series, TStyle::wtpBar);
        return;
    }
    static const char *const kTipos[] = {"column", "bar", "pie", "line", "area"};
    // Example: Pizza (2) gives "pie", and Estilo becomes " chart: {  type: 'pie' },". Bar-and-line
    // with one series (5) or no selection (-1) falls back to "bar".
    const QString tipo = QString::fromLatin1(item >= 0 && item < 5 ? kTipos[item] : "bar");
    c.CodEstilo = item;
    c.Estilo = QStringLiteral(" chart: {  type: '") + tipo + QStringLiteral("' },");
}

void TFmWidConfig::BitBtn1Click()
{
    // With no widget the dialog stays open and nothing is set.
    if (!FWidget)
        return;
    const TXRKind kind = FWidget->Kind();
    const bool gauge = kind == TXRKind::wdGauge || kind == TXRKind::wdWebGauge;
    // Refused bands leave the tile as it was, title included.
    if (gauge && !SessoesEmOrdem())
        return;
    // The title is written only after the band check passes. Each kind then writes only its own
    // part of the widget.
    FWidget->SetTitle(EdtTitulo->text());
    switch (kind) {
    case TXRKind::wdWebGauge: AplicaGauge(FWidget->WebGauge(), true); break;
    case TXRKind::wdGauge: AplicaGauge(FWidget->Gauge(), false); break;
    case TXRKind::wdChart: AplicaGrafico(); break;
    case TXRKind::wdWebChart: AplicaWebChart(); break;
    default: break;
    }
    // The flag is set even when AplicaVisibilidade refused the chart changes, so only the title
    // may have changed.
    bAtualiza = true;
    accept();
}

// bAtualiza stays false, as FormShow left it.
void TFmWidConfig::BitBtn2Click()
{
    reject();
}
