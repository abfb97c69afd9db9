/*
 * A dashboard tile: a framed widget with a title line, a button bar (oCategory), and a grid or
 * chart area below it, filled from an SQL query run off the GUI thread. Setting the SQL rebuilds
 * FParams from the query's parameters. Execute and Atualiza prepare oQry, and IniciaTrabalho
 * copies the connection, SQL, parameters, kind and columns into a job that QtConcurrent runs on
 * PoolWidgets, watched by m_watcher. TrabalhoPronto brings each result back while letting only one
 * tile finish per event-loop pass. FimTrabalho then loads the rows into oCds and calls
 * MontaWidget, or shows the error in the tooltip with a red title. The tile is dragged by its
 * title label and resized from its edges.
 */
#include "components/XRWidget.h"

#include "components/XRDBGrid.h"
#include "components/XRWidgetBarra.h"
#include "components/XRWidgetGrafico.h"
#include "components/XRWidgetWeb.h"
#include "components/uConfig.h"
#include "components/uFiltro.h"
#include "data/XRDatabase.h"
#include "data/XRQuery.h"
#include "platform/DialogService.h"

#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

// ---------------------------------------------------------------- pure helpers

TBordaWidget BordaWidget(const QRect &r, const QPoint &p)
{
    // Sorts p into an edge zone of r. Left and right bands are 5 pixels wide, with corners decided
    // inside them; top and bottom bands are 4 pixels. For r = (0,0,280,170) and p = (277,100), 280
    // - 277 = 3 gives Direita. The left test comes first, so it wins on a tile 10 pixels wide or
    // less.
    const int l = r.left();
    const int t = r.top();
    const int rt = l + r.width();
    const int b = t + r.height();
    const int x = p.x();
    const int y = p.y();
    if (x - l <= 5) {
        if (y - t <= 5)
            return TBordaWidget::TopoEsquerda;
        if (b - y <= 5)
            return TBordaWidget::BaseEsquerda;
        return TBordaWidget::Esquerda;
    }
    if (rt - x <= 5) {
        if (y - t <= 5)
            return TBordaWidget::TopoDireita;
        if (b - y <= 5)
            return TBordaWidget::BaseDireita;
        return TBordaWidget::Direita;
    }
    if (y - t <= 4)
        return TBordaWidget::Topo;
    if (b - y <= 4)
        return TBordaWidget::Base;
    return TBordaWidget::Nenhuma;
}

QRect RedimensionaWidget(const QRect &inicial, TBordaWidget borda, const QPoint &d)
{
    // Only the edges named by borda move by d. An edge pulled past the 60-pixel minimum is pushed
    // back while the opposite edge stays put. From (100,100,200,150), Esquerda with d = (180,0)
    // gives l = 280 and a width of 20, so l becomes 240 and the result is (240,100,60,150).
    int l = inicial.left();
    int t = inicial.top();
    int r = inicial.left() + inicial.width();
    int b = inicial.top() + inicial.height();
    switch (borda) {
    case TBordaWidget::Esquerda: l += d.x(); break;
    case TBordaWidget::Direita: r += d.x(); break;
    case TBordaWidget::Topo: t += d.y(); break;
    case TBordaWidget::Base: b += d.y(); break;
    case TBordaWidget::TopoEsquerda: l += d.x(), t += d.y(); break;
    case TBordaWidget::TopoDireita: r += d.x(), t += d.y(); break;
    case TBordaWidget::BaseEsquerda: l += d.x(), b += d.y(); break;
    case TBordaWidget::BaseDireita: r += d.x(), b += d.y(); break;
    case TBordaWidget::Nenhuma: break;
    }
    // never smaller than the title and the button handle
    constexpr int kMinimo = 60;
    if (r - l < kMinimo) {
        if (borda == TBordaWidget::Esquerda || borda == TBordaWidget::TopoEsquerda || borda == TBordaWidget::BaseEsquerda)
            l = r - kMinimo;
        else
            r = l + kMinimo;
    }
    if (b - t < kMinimo) {
        if (borda == TBordaWidget::Topo || borda == TBordaWidget::TopoEsquerda || borda == TBordaWidget::TopoDireita)
            t = b - kMinimo;
        else
            b = t + kMinimo;
    }
    return QRect(l, t, r - l, b - t);
}

double CalculaPercentual(double todo, double parte) { return todo == 0 ? 0.0 : parte * 100.0 / todo; }

// ---------------------------------------------------------------- construction

TXRWidget::TXRWidget(QWidget *parent)
    : QWidget(parent)
    , FSQL(std::make_unique<TSQLStrings>([this] { SQLChange(); }))
{
    // paintEvent fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse moves arrive with no button held, so the edge cursor can follow the pointer.
    setMouseTracking(true);
    FClientColor = palette().color(QPalette::Base);
    FColor = FClientColor;
    CriaPopupAtualiza();

    // Polls every 100 ms while the refresh button is held; MostraPopupAtualiza opens the period
    // menu only after a long press.
    oTimer = new QTimer(this);
    oTimer->setObjectName(QStringLiteral("oTimer"));
    oTimer->setInterval(100);
    connect(oTimer, &QTimer::timeout, this, &TXRWidget::MostraPopupAtualiza);

    // The automatic refresh timer; SetTimer starts it with the chosen period.
    oTimerAtualiza = new QTimer(this);
    oTimerAtualiza->setObjectName(QStringLiteral("oTimerThread"));
    oTimerAtualiza->setTimerType(Qt::PreciseTimer);
    connect(oTimerAtualiza, &QTimer::timeout, this, &TXRWidget::AtualizaWidget);

    oCategory = new TBarraWidget(this);
    oCategory->OnClick = [this](TWButton b) { BotaoAcao(b); };
    // Pressing the button records the start time and starts polling. Releasing it stops the
    // polling, so a short click only refreshes.
    oCategory->OnRefreshMouse = [this](bool pressionado) {
        if (pressionado) {
            HoraIni = Relogio();
            oTimer->start();
        } else {
            oTimer->stop();
        }
    };

    oQry = new TXRQuery(this);
    oCds = new DataSet(this);
    oGrid = new TXRDBGrid(this);
    oGrid->hide();
    oGrid->setProperty("tag", 1);
    oDBChart = new TGraficoWidget(this);
    oDBChart->hide();
    oDBChart->setProperty("tag", 1);

    // The finished signal runs TrabalhoPronto on the GUI thread when a background job ends.
    m_watcher = new QFutureWatcher<TResultadoWidget>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, &TXRWidget::TrabalhoPronto);

    FButtons = {TWButton::btFilter, TWButton::btRefresh, TWButton::btMinimize, TWButton::btChart};
    resize(280, 170);
    AjustaBotoes();
}

TXRWidget::~TXRWidget()
{
    // the job keeps only copies; without the watcher nothing comes back
    oTimerAtualiza->stop();
    m_watcher->disconnect(this);
    FChart.oChart = {};
}

void TXRWidget::CriaPopupAtualiza()
{
    // One checkable item per refresh period. Its data holds the minutes, with 0 meaning off, and
    // only that item starts checked.
    FPopupAtualiza = new QMenu(this);
    FPopupAtualiza->setObjectName(QStringLiteral("FPopupAtualiza"));
    const std::pair<const char *, int> itens[] = {{"Desligar", 0},     {"01 minuto", 1}, {"05 minutos", 5},
                                                  {"15 minutos", 15}, {"30 minutos", 30}, {"01 hora", 60},
                                                  {"04 horas", 240}};
    for (const auto &[texto, tag] : itens) {
        QAction *a = FPopupAtualiza->addAction(QString::fromUtf8(texto));
        a->setCheckable(true);
        a->setData(tag);
        a->setChecked(tag == 0);
        // SetTimer re-marks the check marks of the whole menu, and the bar is folded after each
        // choice.
        connect(a, &QAction::triggered, this, [this, tag] {
            SetTimer(tag);
            oCategory->SetExpandida(false);
        });
    }
}

// ---------------------------------------------------------------- properties

void TXRWidget::SetTitle(const QString &v)
{
    FTitle = v;
    // FTitleOrig keeps the last title that is not the timeout title, so that FimTrabalho can put
    // it back after a successful run.
    if (v.trimmed() != TituloTempoLimite())
        FTitleOrig = v;
}

void TXRWidget::SetSQL(const QStringList &linhas)
{
    // FSQL was built with a callback to SQLChange.
    FSQL->SetText(linhas.join('\n'));
}

void TXRWidget::SQLChange()
{
    oQry->SQL().SetText(FSQL->Text());
    // FParams is rebuilt with only the name and value of each query parameter; the other fields of
    // the old entries are dropped.
    TParamsWidget novos;
    for (const auto &p : oQry->Params()) {
        TParamWidget w;
        w.Name = p->Name;
        w.Value = p->Value;
        novos.push_back(w);
    }
    FParams = std::move(novos);
}

void TXRWidget::SetKind(TXRKind k)
{
    FKind = k;
    // btChart shows for chart kinds and for gauges without a card. btReport is only added here;
    // SetArquivo removes it when the file is empty.
    const bool gaugeSemCartao = (k == TXRKind::wdGauge || k == TXRKind::wdWebGauge) && !FGauge.Card;
    if (k == TXRKind::wdChart || k == TXRKind::wdWebChart || gaugeSemCartao)
        FButtons.insert(TWButton::btChart);
    else
        FButtons.remove(TWButton::btChart);
    if (k == TXRKind::wdChart)
        FButtons.insert(TWButton::btReport);
    AjustaBotoes();
}

void TXRWidget::SetButtons(const TWButtons &b)
{
    // The same set changes nothing, so the bar is not laid out again.
    if (b == FButtons)
        return;
    FButtons = b;
    AjustaBotoes();
}

void TXRWidget::SetArquivo(const QString &v)
{
    FArquivo = v;
    if (v.isEmpty())
        FButtons.remove(TWButton::btReport);
    else
        FButtons.insert(TWButton::btReport);
    AjustaBotoes();
}

void TXRWidget::SetCaption(const QString &v)
{
    if (v != FCaption) {
        FCaption = v;
        update();
    }
}

void TXRWidget::SetAlignment(Qt::Alignment a)
{
    if (a != FAlignment) {
        FAlignment = a;
        update();
    }
}

void TXRWidget::SetBorderColor(const QColor &c)
{
    if (c != FBorderColor) {
        FBorderColor = c;
        update();
    }
}

void TXRWidget::SetClientColor(const QColor &c)
{
    if (c != FClientColor) {
        FClientColor = c;
        update();
    }
}

void TXRWidget::SetTimer(int minutos)
{
    FTimer = minutos;
    oTimerAtualiza->stop();
    // Minutes become milliseconds: 15 gives 900000. Zero or a negative value leaves the timer
    // stopped.
    if (minutos > 0)
        oTimerAtualiza->start(minutos * 60000);
    // Only items whose data equals the period are checked, so a period missing from the menu
    // leaves none checked.
    for (QAction *a : FPopupAtualiza->actions())
        a->setChecked(a->data().toInt() == minutos);
}

bool TXRWidget::TemBotoes() const
{
    // btReport alone does not count. The answer decides the 36 pixels kept free beside the title
    // and the space below the grid.
    return FButtons.contains(TWButton::btFilter) || FButtons.contains(TWButton::btRefresh)
        || FButtons.contains(TWButton::btMinimize) || FButtons.contains(TWButton::btChart);
}

QChartView *TXRWidget::Grafico() const { return oDBChart; }
QWidget *TXRWidget::BarraBotoes() const { return oCategory; }
QToolButton *TXRWidget::Botao(TWButton b) const { return oCategory->Botao(b); }
QString TXRWidget::TextoRodape() const { return oDBChart->TextoRodape(); }
QStringList TXRWidget::MarcasValores() const { return oDBChart->Marcas(); }

// ---------------------------------------------------------------- the bar

void TXRWidget::AjustaBotoes()
{
    // m_ajustando stops Reposiciona from calling back into AjustaBotoes while the bar is being
    // laid out.
    m_ajustando = true;
    for (TWButton b : {TWButton::btFilter, TWButton::btRefresh, TWButton::btChart, TWButton::btReport,
                       TWButton::btMinimize})
        oCategory->Mostra(b, FButtons.contains(b));
    oCategory->setVisible(!FButtons.isEmpty());
    Reposiciona();
    // The bar is pinned 34 pixels from the right edge and 12 from the top.
    oCategory->move(width() - 34, 12);
    oCategory->raise();
    m_ajustando = false;
}

void TXRWidget::BotaoAcao(TWButton b)
{
    switch (b) {
    case TWButton::btFilter: AbreFiltros(); break;
    case TWButton::btRefresh: Atualiza(); break;
    case TWButton::btChart: AbreConfiguracao(); break;
    case TWButton::btReport: ImprimeGrafico(); break;
    case TWButton::btMinimize: Minimiza(); break;
    }
}

void TXRWidget::AbreFiltros()
{
    oCategory->SetExpandida(false);
    // Filters need both SQL text and at least one parameter.
    if (oQry->SQL().Text().trimmed().isEmpty() || FParams.empty())
        return;
    // bFiltroAplicado is set only when the dialog asks for a refresh. AtualizaWidget then reuses
    // the query's current values instead of the designed ones.
    bFiltroAplicado = false;
    TFFiltros janela(this);
    MostraModal(janela);
    if (janela.bAtualiza) {
        bFiltroAplicado = true;
        Atualiza();
    }
}

void TXRWidget::AbreConfiguracao()
{
    oCategory->SetExpandida(false);
    TFmWidConfig janela(this);
    MostraModal(janela);
    if (janela.bAtualiza)
        Atualiza();
}

void TXRWidget::MostraPopupAtualiza()
{
    // Called every 100 ms while the button is held. After more than 500 ms it stops polling and
    // opens the menu under the refresh button.
    if (HoraIni.msecsTo(Relogio()) <= 500)
        return;
    oTimer->stop();
    QToolButton *b = Botao(TWButton::btRefresh);
    FPopupAtualiza->popup(b->mapToGlobal(QPoint(0, b->height())));
}

// ---------------------------------------------------------------- refresh

void TXRWidget::Ocupado(bool status)
{
    // unchanged: no drawing again (a tile shown busy before its start)
    if (status == m_ocupado)
        return;
    m_ocupado = status;
    if (status)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
    update();
}

// m_controle stays set until FimTrabalho, so a job that has ended but is not yet handled still
// counts.
bool TXRWidget::Trabalhando() const { return m_watcher->isRunning() || m_controle != nullptr; }

void TXRWidget::CriaTituloPai()
{
    // kept from an earlier run: showing a new one draws the title again
    if (oLPai) {
        oLPai->setGeometry(0, 0, width(), 35);
        oLPai->setFont(font());
        oCategory->raise();
        return;
    }
    // A translucent label over the 35-pixel title strip. Its events go through eventFilter, which
    // turns presses there into drags or resizes.
    auto *l = new QLabel(this);
    l->setObjectName(QStringLiteral("LbPai"));
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setGeometry(0, 0, width(), 35);
    l->setFont(font());
    l->installEventFilter(this);
    l->show();
    oLPai = l;
    // The bar is raised above the label so that its buttons still get clicks.
    oCategory->raise();
}

void TXRWidget::MostraAguardando()
{
    Ocupado(true);
    CriaTituloPai();
}

bool TXRWidget::IniciaExecucao()
{
    Ocupado(true);
    CriaTituloPai();
    // Each run starts with a black title, clearing the red left by Falha, and brings back the
    // tooltip Falha saved in sHint.
    m_corTitulo = Qt::black;
    setToolTip(sHint);
    // Without a database the tile stays busy here; IniciaTrabalho then draws an empty result,
    // which clears it.
    if (!FDataBase)
        return false;
    oQry->SetDatabase(FDataBase);
    // Closed before its parameters are rewritten.
    oQry->Close();
    return true;
}

void TXRWidget::Execute()
{
    if (IniciaExecucao()) {
        oQry->SQL().SetText(FSQL->Text());
        for (TParamWidget &p : FParams) {
            if (p.Value.isNull() || !p.Value.isValid()) {
                // written into the design parameter: later refreshes keep this date
                if (p.DataType == TParamWidget::Tipo::Data || p.DataType == TParamWidget::Tipo::DataHora)
                    p.Value = QDate::currentDate();
                else
                    p.Value = QStringLiteral("0");
            }
            // Only parameters the query actually has receive a value.
            if (TParam *q = oQry->FindParam(p.Name))
                q->Value = p.Value;
        }
    }
    IniciaTrabalho();
}

void TXRWidget::Execute(const TParamsWidget &oParams)
{
    // The query's SQL is not reloaded here; the job still takes its SQL from FSQL in
    // IniciaTrabalho.
    if (IniciaExecucao()) {
        for (const TParamWidget &p : oParams)
            if (TParam *q = oQry->FindParam(p.Name))
                q->Value = p.Value;
    }
    IniciaTrabalho();
}

void TXRWidget::IniciaTrabalho()
{
    if (Trabalhando()) {
        // one job per tile; the newest preparation runs when it ends
        m_pendente = true;
        return;
    }
    if (!FDataBase) {
        Redesenhar(TResultadoWidget{});
        return;
    }
    // The job gets copies of everything it needs and shares only ctl with the tile.
    TTrabalhoWidget t;
    t.Conexao = TConexaoWidget::De(*FDataBase);
    t.SQL = FSQL->Text();
    for (const auto &p : oQry->Params())
        t.Parametros.emplace_back(p->Name, p->Value);
    t.Kind = FKind;
    t.Field = Field;
    for (const TColunaWidget &c : FGridColumns)
        t.Colunas.push_back({c.FieldName, c.ImeName});
    t.TempoLimiteMs = TempoLimiteMs;
    t.AoIniciar = AoIniciarTrabalho;
    auto ctl = std::make_shared<TControleTrabalho>();
    m_controle = ctl;
    RegistraTrabalho(ctl);
    m_watcher->setFuture(QtConcurrent::run(PoolWidgets(), [t, ctl] {
        PrioridadeDeTile();
        TResultadoWidget r = ExecutaTrabalhoWidget(t, ctl);
        RemoveTrabalho(ctl);
        return r;
    }));
}

namespace {
// Shared by every tile: true once a tile has finished its work in the current event-loop pass.
bool g_tileDesenhadoNestaVolta = false;
}

void TXRWidget::TrabalhoPronto()
{
    // Another tile already finished in this pass, so this one re-posts itself. If three jobs end
    // together, their tiles are drawn over three successive passes.
    if (g_tileDesenhadoNestaVolta) {
        QTimer::singleShot(0, this, &TXRWidget::TrabalhoPronto);
        return;
    }
    g_tileDesenhadoNestaVolta = true;
    // The reset is posted after any re-posts already queued in this pass, so those re-posts run
    // after it with the flag clear.
    QTimer::singleShot(0, qApp, [] { g_tileDesenhadoNestaVolta = false; });
    FimTrabalho();
}

void TXRWidget::FimTrabalho()
{
    // taken, not copied: a large answer would be copied twice on this thread
    TResultadoWidget r = m_watcher->future().takeResult();
    // Cleared before any pending restart, so that Trabalhando is false when IniciaTrabalho runs
    // again.
    m_controle.reset();
    // The first error is shown even when the run as a whole succeeded.
    if (!r.PrimeiroErro.isEmpty())
        setToolTip(r.PrimeiroErro);
    if (r.Ok) {
        // A success after a timeout brings back the saved title and clears the timeout tooltip.
        if (FTitle.trimmed() == TituloTempoLimite() && !FTitleOrig.trimmed().isEmpty()) {
            SetTitle(FTitleOrig);
            setToolTip(QString());
        }
        Redesenhar(std::move(r));
    } else {
        Falha(r.Erro);
    }
    // The rerun reads oQry's parameters afresh, so it uses the last values prepared while the old
    // job ran.
    if (m_pendente) {
        m_pendente = false;
        Ocupado(true);
        IniciaTrabalho();
    }
    // Emitted after each finished job, whether it succeeded or failed.
    emit Atualizado();
}

void TXRWidget::Redesenhar(TResultadoWidget r)
{
    if (FDataBase) {
        // The grid is detached before the dataset swaps its rows. Without a database, oCds is left
        // as it was and only MontaWidget runs.
        oGrid->SetDataSet(nullptr);
        oCds->close();
        oCds->adoptRows(std::move(r.Linhas));
        oCds->open();
        oCds->first();
    }
    MontaWidget();
    Ocupado(false);
    update();
}

void TXRWidget::Falha(const QString &mensagem)
{
    m_corTitulo = QColor(255, 0, 0);
    // sHint keeps the tooltip as it was before the error text; IniciaExecucao puts it back on the
    // next run.
    sHint = toolTip();
    // Case-insensitive test for timeout text, which gets a fixed message and the timeout title.
    if (mensagem.toUpper().contains(QLatin1String("TIMEOUT EXPIRED"))) {
        setToolTip(QStringLiteral("Consulta dos dados excedeu o tempo limite. Reveja as configurações."));
        SetTitle(TituloTempoLimite());
    } else {
        setToolTip(mensagem);
    }
    Ocupado(false);
    LimpaControles();
    update();
}

void TXRWidget::Atualiza()
{
    oCategory->SetExpandida(false);
    if (oQry->SQL().Text().trimmed().isEmpty())
        return;
    AtualizaWidget();
}

void TXRWidget::AtualizaWidget()
{
    // With data already open or a filter applied, the run reuses the query's current values.
    // Otherwise Execute() fills in the designed FParams. The automatic timer calls this directly,
    // without Atualiza's empty-SQL check.
    if (oCds->active() || bFiltroAplicado) {
        TParamsWidget atuais;
        for (const auto &p : oQry->Params())
            atuais.push_back({p->Name, QString(), TParamWidget::Tipo::Desconhecido, p->Value});
        Execute(atuais);
    } else {
        Execute();
    }
}

// ---------------------------------------------------------------- frame, title and layout

void TXRWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(FBorderColor, 1));
    p.setBrush(FClientColor);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(m_corTitulo);
    p.setFont(font());
    // The title starts at x = 20 and is 35 pixels tall; a 280-pixel tile with buttons leaves 224
    // pixels for it.
    const QRect r(20, 0, width() - 20 - (TemBotoes() ? 36 : 0), 35);
    const QString texto = p.fontMetrics().elidedText(FTitle, Qt::ElideRight, r.width());
    p.drawText(r, int(FAlignment | Qt::AlignVCenter) | Qt::TextSingleLine, texto);
    // A busy tile shows its title line in blue, 2 pixels thick.
    if (m_ocupado)
        p.setPen(QPen(QColor(0, 0, 255), 2));
    else
        p.setPen(QPen(FBorderColor, 1));
    p.drawLine(20, 30, width(), 30);
}

QRect TXRWidget::AreaAbaixoTitulo(int reducao) const
{
    const int topo = 35;
    // At height 170 with reducao 20, altura goes from 135 to 115, giving (1,35,278,115). When
    // altura is not above reducao, only 2 pixels are taken off, and the height is never negative.
    int altura = height() - topo;
    if (altura > reducao)
        altura -= reducao;
    else
        altura -= 2;
    return QRect(1, topo, width() - 2, std::max(0, altura));
}

void TXRWidget::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (oLPai)
        oLPai->setGeometry(0, 0, width(), 35);
    Reposiciona();
    oCategory->move(width() - 34, 12);
}

void TXRWidget::Reposiciona()
{
    // Skipped while m_ajustando or m_desenhando is set. Since AjustaBotoes calls back into
    // Reposiciona, this also stops the recursion.
    if (!m_ajustando && !m_desenhando) {
        m_ajustando = true;
        AjustaBotoes();
        m_ajustando = false;
    }
    const QRect area = AreaAbaixoTitulo(TemBotoes() ? 20 : 2);
    // The grid and chart share the same area; the one not in use is kept hidden.
    for (QWidget *w : {static_cast<QWidget *>(oGrid), static_cast<QWidget *>(oDBChart)}) {
        w->setGeometry(area);
        w->raise();
    }
    oCategory->raise();
    if (m_desenhando)
        return;
    switch (FKind) {
    case TXRKind::wdGauge:
        if (oCds->active() || oImage || oLabel)
            MontaWidget();
        // a gauge is never taller than wide
        if (height() > width())
            resize(width(), width());
        break;
    case TXRKind::wdField:
        if (oPanel) {
            QFont f = oPanel->font();
            // Fonts follow the width: at 280 pixels the panel gets 28 points and the label 9.
            f.setPointSize(std::max(1, width() / 10));
            oPanel->setFont(f);
            if (oLabel) {
                QFont fl = oLabel->font();
                fl.setPointSize(std::max(1, width() / 30));
                oLabel->setFont(fl);
            }
        }
        break;
    case TXRKind::wdWebChart:
    case TXRKind::wdWebCard:
        MontaWidget();
        if (height() > width())
            resize(width(), width());
        break;
    case TXRKind::wdWebGauge:
        MontaWidget();
        if (height() > width())
            resize(width(), std::max(1, width() - ReducaoAltura(height())));
        break;
    default: break;
    }
    if (oWebBrowser)
        oWebBrowser->setGeometry(AreaNavegador());
}

// ---------------------------------------------------------------- moving and sizing

bool TXRWidget::eventFilter(QObject *obj, QEvent *e)
{
    // Only the title label is filtered. Its events are mapped from global positions, because the
    // mouse handlers work in the tile's coordinates, not the label's.
    if (obj == oLPai) {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(e);
            const QPoint local = mapFromGlobal(me->globalPosition().toPoint());
            // A press near a tile edge starts a resize; anywhere else on the title starts a drag.
            if (BordaWidget(rect(), local) != TBordaWidget::Nenhuma) {
                mousePressEvent(me);
                return true;
            }
            m_arrastando = true;
            m_posArrasto = me->globalPosition().toPoint();
            SobeSobJanelas();
            return true;
        }
        case QEvent::MouseMove: {
            auto *me = static_cast<QMouseEvent *>(e);
            if (m_borda != TBordaWidget::Nenhuma) {
                mouseMoveEvent(me);
                return true;
            }
            if (m_arrastando) {
                const QPoint agora = me->globalPosition().toPoint();
                // Moves by the change since the last event, then makes the new point the
                // reference.
                move(pos() + (agora - m_posArrasto));
                m_posArrasto = agora;
                if (OnMoving)
                    OnMoving(this);
            } else {
                const QPoint local = mapFromGlobal(me->globalPosition().toPoint());
                mouseMoveEvent(me);
                // The label shows a move cursor away from the edges, or copies the edge cursor
                // that mouseMoveEvent just set on the tile.
                if (BordaWidget(rect(), local) == TBordaWidget::Nenhuma)
                    oLPai->setCursor(Qt::SizeAllCursor);
                else
                    oLPai->setCursor(cursor());
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (m_borda != TBordaWidget::Nenhuma) {
                mouseReleaseEvent(static_cast<QMouseEvent *>(e));
                return true;
            }
            m_arrastando = false;
            if (OnAfterMove)
                OnAfterMove(this);
            return true;
        default: break;
        }
    }
    return QWidget::eventFilter(obj, e);
}

namespace {
Qt::CursorShape cursorDaBorda(TBordaWidget b)
{
    // Opposite corners share one diagonal cursor.
    switch (b) {
    case TBordaWidget::Esquerda:
    case TBordaWidget::Direita: return Qt::SizeHorCursor;
    case TBordaWidget::Topo:
    case TBordaWidget::Base: return Qt::SizeVerCursor;
    case TBordaWidget::TopoEsquerda:
    case TBordaWidget::BaseDireita: return Qt::SizeFDiagCursor;
    case TBordaWidget::TopoDireita:
    case TBordaWidget::BaseEsquerda: return Qt::SizeBDiagCursor;
    case TBordaWidget::Nenhuma: break;
    }
    return Qt::ArrowCursor;
}
} // namespace

// A tile moved or resized comes over the other tiles, never over the
// windows open in the same area.
void TXRWidget::SobeSobJanelas()
{
    // Raised first, then lowered under the lowest sub-window.
    raise();
    QWidget *pai = parentWidget();
    if (!pai)
        return;
    // children run from the bottom of the stack up: the first window is the lowest
    for (QObject *o : pai->children())
        if (auto *janela = qobject_cast<QMdiSubWindow *>(o)) {
            stackUnder(janela);
            return;
        }
}

void TXRWidget::mousePressEvent(QMouseEvent *e)
{
    const QPoint local = mapFromGlobal(e->globalPosition().toPoint());
    // Only the left button starts a resize.
    m_borda = e->button() == Qt::LeftButton ? BordaWidget(rect(), local) : TBordaWidget::Nenhuma;
    if (m_borda != TBordaWidget::Nenhuma) {
        // The start geometry and point are kept so each move is measured from the start, not added
        // step by step.
        m_geometriaInicial = geometry();
        m_posInicial = e->globalPosition().toPoint();
        SobeSobJanelas();
    }
    QWidget::mousePressEvent(e);
}

void TXRWidget::mouseMoveEvent(QMouseEvent *e)
{
    if (m_borda != TBordaWidget::Nenhuma) {
        // From (100,100,200,150) on BaseDireita with the pointer 30 pixels right and 20 down, the
        // result is (100,100,230,170).
        setGeometry(RedimensionaWidget(m_geometriaInicial, m_borda, e->globalPosition().toPoint() - m_posInicial));
        return;
    }
    // The cursor is left alone while busy, so the wait cursor stays.
    if (!m_ocupado) {
        const TBordaWidget b = BordaWidget(rect(), mapFromGlobal(e->globalPosition().toPoint()));
        if (b == TBordaWidget::Nenhuma)
            unsetCursor();
        else
            setCursor(cursorDaBorda(b));
    }
    QWidget::mouseMoveEvent(e);
}

void TXRWidget::mouseReleaseEvent(QMouseEvent *e)
{
    m_borda = TBordaWidget::Nenhuma;
    QWidget::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------- print and minimise

void TXRWidget::ImprimeGrafico()
{
    // Prints only a chart tile whose chart is showing.
    if (FKind != TXRKind::wdChart || !oDBChart->isVisible())
        return;
    oDBChart->chart()->setTitle(FTitle);
    QString sub;
    const auto &params = oQry->Params();
    for (std::size_t i = 0; i < params.size(); ++i) {
        // The label is paired by index: the DataTypeName of the FParams entry at the same position
        // if set, else the parameter's name.
        const QString rotulo = i < FParams.size() && !FParams[i].DataTypeName.isEmpty() ? FParams[i].DataTypeName
                                                                                         : params[i]->Name;
        sub += QStringLiteral(" / ") + rotulo + QStringLiteral(": ") + params[i]->Value.toString();
    }
    // mid(3) drops the leading " / ", so one parameter gives just "Cliente: 5".
    oDBChart->SetSubtitulo(sub.mid(3));
    if (AbrePreview) {
        AbrePreview(oDBChart);
    } else {
        QPrinter impressora(QPrinter::HighResolution);
        impressora.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter);
        QPrintPreviewDialog dlg(&impressora, this);
        connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) {
            QPainter pintor(p);
            oDBChart->render(&pintor);
        });
        dlg.exec();
    }
    // The title and subtitle exist only for printing and are cleared afterwards.
    oDBChart->chart()->setTitle(QString());
    oDBChart->SetSubtitulo(QString());
}

void TXRWidget::Minimiza()
{
    // With a tray, the tile hides and a 24x24 button on the tray brings it back.
    if (FTray) {
        hide();
        auto *b = new QToolButton(FTray);
        b->setObjectName(QStringLiteral("btTray") + objectName());
        b->setAutoRaise(true);
        b->setToolTip(FTitle);
        b->setIcon(TBarraWidget::Icone(4));
        const bool deitado = FTray->width() > FTray->height();
        b->setFixedSize(24, 24);
        if (deitado)
            b->move(FTray->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly).size() * 24 - 24, 0);
        else
            b->move(0, FTray->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly).size() * 24 - 24);
        b->show();
        QPointer<TXRWidget> eu(this);
        // QPointer guards against the tile having been deleted before the click; the button
        // removes itself in either case.
        connect(b, &QToolButton::clicked, b, [eu, b] {
            if (eu)
                eu->show();
            b->deleteLater();
        });
        return;
    }
    // Without a tray, the tile is deleted only after the user answers Yes.
    if (dialogs().messageBox(QStringLiteral("Tem certeza que deseja eliminar esse Widget?"), QStringLiteral("ORVAN ERP"),
                             MsgButtons::YesNo, MsgIcon::Question, 2)
        == MsgResult::Yes)
        deleteLater();
}
