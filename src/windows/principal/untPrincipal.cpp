#include "windows/principal/untPrincipal.h"

#include "components/XRUnZip.h"
#include "windows/principal/AquecimentoPedidos.h"
#include "components/XRWidget.h"
#include "components/XRWidgetGrafico.h"
#include "components/XRWidgetTrabalho.h"
#include "data/XRTraduzSQL.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/fb/FbApi.h"
#include "data/XRQuery.h"
#include "platform/AppPaths.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"
#include "platform/IniFile.h"
#include "platform/ServerTurn.h"
#include "windows/nucleo/Aplicacao.h"
#include "windows/principal/regras/AtualizacaoSaida.h"
#include "windows/principal/regras/Configuracao.h"
#include "windows/principal/regras/EstadoFTP.h"
#include "windows/principal/regras/RegrasPrincipal.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/principal/untLogin.h"

#include <QAction>
#include <QBackingStore>
#include <QFutureWatcher>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <utility>

TfmPrincipal *fmPrincipal = nullptr;

namespace {
const QColor kCorLateral(0x40, 0x40, 0x40);
const QColor kCorDestaque(0x00, 0x66, 0xFF);

void pintaFundo(QWidget *w, const QColor &cor)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, cor);
    w->setPalette(p);
}

// A picture that keeps its proportions inside whatever room it gets.
class ImagemProporcional : public QLabel {
public:
    using QLabel::QLabel;
    void DefineImagem(const QPixmap &p)
    {
        m_original = p;
        ajusta();
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        ajusta();
    }

private:
    void ajusta()
    {
        if (m_original.isNull() || width() <= 0 || height() <= 0)
            return;
        // shrunk to fit, never blown up
        const bool cabe = m_original.width() <= width() && m_original.height() <= height();
        setPixmap(cabe ? m_original : m_original.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    QPixmap m_original;
};

QPixmap logoPadrao()
{
    QPixmap p(640, 240);
    p.fill(Qt::transparent);
    QPainter pintor(&p);
    pintor.setRenderHint(QPainter::Antialiasing);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(96);
    f.setBold(true);
    pintor.setFont(f);
    pintor.setPen(QColor(0xC8, 0xC8, 0xC8));
    pintor.drawText(QRect(0, 0, 640, 150), Qt::AlignCenter, QStringLiteral("ORVAN"));
    pintor.setPen(kCorDestaque);
    f.setPixelSize(64);
    pintor.setFont(f);
    pintor.drawText(QRect(0, 140, 640, 100), Qt::AlignCenter, QStringLiteral("ZID"));
    return p;
}

// The desktop's taskbar height: what the screen keeps from the windows.
int alturaBarraTarefas(const QScreen *tela)
{
    return tela->geometry().height() - tela->availableGeometry().height();
}
} // namespace

TfmPrincipal::TfmPrincipal(TGanchosPrincipal ganchos, QWidget *parent)
    : TfmXRSkin(parent)
    , m_ganchos(std::move(ganchos))
{
    setObjectName(QStringLiteral("fmPrincipal"));
    setWindowTitle(QStringLiteral("ORVAN ZID"));
    fmPrincipal = this;
    DefineJanelaPrincipal(this, [this](QWidget *janela) { AdicionaFilhoMdi(janela); });
    for (std::size_t i = 0; i < m_widgets.size(); ++i) {
        m_widgets[i].nome = QString::fromLatin1(DefinicoesGraficos()[i].nome);
        m_widgets[i].titulo = QString::fromUtf8(DefinicoesGraficos()[i].titulo);
    }
    CriaControles();
    XRUnZip1 = new TXRUnZip(this);
    if (DMRepres) {
        QryGrafico->SetDatabase(DMRepres->XRDtRepres);
        DMRepres->SetJanelaPrincipal(this);
    }
    IniciaVerificacaoGraficos();
    FormCreate();
    // made once the login has been answered: the login window shows sooner,
    // and nothing reaches the tiles before the main window shows
    CriaWidgets();
}

TfmPrincipal::~TfmPrincipal()
{
    FormDestroy();
    // a newer main window keeps its own registration
    if (fmPrincipal != this)
        return;
    fmPrincipal = nullptr;
    DefineJanelaPrincipal(nullptr, {});
    if (DMRepres)
        DMRepres->SetJanelaPrincipal(nullptr);
}

void TfmPrincipal::CriaControles()
{
    auto *central = new QWidget(this);
    auto *coluna = new QVBoxLayout(central);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    coluna->addWidget(CriaBarraSuperior());

    auto *linhaAzul = new QWidget(central);
    linhaAzul->setFixedHeight(3);
    pintaFundo(linhaAzul, kCorDestaque);
    coluna->addWidget(linhaAzul);

    auto *corpo = new QWidget(central);
    auto *linha = new QHBoxLayout(corpo);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(0);
    linha->addWidget(CriaBarraLateral());

    // The pictures lie under the MDI area, which paints no background.
    auto *area = new QWidget(corpo);
    auto *camadas = new QGridLayout(area);
    camadas->setContentsMargins(0, 0, 0, 0);
    ImgFundo = new QLabel(area);
    ImgFundo->setObjectName(QStringLiteral("ImgFundo"));
    ImgFundo->setScaledContents(true);
    ImgFundo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    ImgFundo->hide();
    auto *xr = new ImagemProporcional(area);
    imgFundoXR = xr;
    imgFundoXR->setObjectName(QStringLiteral("imgFundoXR"));
    imgFundoXR->setAlignment(Qt::AlignCenter);
    imgFundoXR->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_logo = logoPadrao();
    xr->DefineImagem(m_logo);
    imgFundoXR->hide();
    MdiArea = new QMdiArea(area);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    MdiArea->setBackground(Qt::NoBrush);
    MdiArea->setFrameShape(QFrame::NoFrame);
    MdiArea->viewport()->setAutoFillBackground(false);
    // a window of its own size keeps it when it takes the focus from a maximised one
    MdiArea->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    camadas->addWidget(ImgFundo, 0, 0);
    camadas->addWidget(imgFundoXR, 0, 0);
    camadas->addWidget(MdiArea, 0, 0);
    connect(MdiArea, &QMdiArea::subWindowActivated, this, &TfmPrincipal::GraficosAbaixoDasJanelas);
    linha->addWidget(area, 1);
    coluna->addWidget(corpo, 1);
    setCentralWidget(central);

    CriaBarraStatus();

    PMenuRelatorio = new QMenu(this);
    PMenuRelatorio->setObjectName(QStringLiteral("PMenuRelatorio"));
    CriaTabelasRelatorio();

    QryGrafico = new TXRQuery(this);
    QryGrafico->setObjectName(QStringLiteral("QryGrafico"));

    TimerBar = new QTimer(this);
    TimerBar->setObjectName(QStringLiteral("TimerBar"));
    TimerBar->setInterval(1000);
    connect(TimerBar, &QTimer::timeout, this, &TfmPrincipal::TimerBarTimer);
    TimerBar->start();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfmPrincipal::Timer1Timer);

    AEditorSQL = new QAction(this);
    AEditorSQL->setObjectName(QStringLiteral("AEditorSQL"));
    AEditorSQL->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
    AEditorSQL->setShortcutContext(Qt::WindowShortcut);
    addAction(AEditorSQL);
    connect(AEditorSQL, &QAction::triggered, this, &TfmPrincipal::AEditorSQLExecute);
}

QWidget *TfmPrincipal::CriaBarraSuperior()
{
    auto *topo = new QWidget;
    topo->setFixedHeight(40);
    pintaFundo(topo, Qt::white);
    auto *linha = new QHBoxLayout(topo);
    linha->setContentsMargins(8, 0, 8, 0);
    const auto botao = [topo](const char *nome, const QString &texto, const QString &dica) {
        auto *b = new QToolButton(topo);
        b->setObjectName(QString::fromLatin1(nome));
        b->setText(texto);
        b->setToolTip(dica);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QToolButton { color: #404040; font-size: 22px; border: none; }"));
        return b;
    };
    QToolButton *menu = botao("Menu", QStringLiteral("☰"), QStringLiteral("Menu"));
    QToolButton *fechar = botao("Fechar", QStringLiteral("✕"), QStringLiteral("Fechar"));
    auto *titulo = new QLabel(QStringLiteral("ORVAN ZID"), topo);
    QFont f = titulo->font();
    f.setPixelSize(16);
    f.setBold(true);
    titulo->setFont(f);
    linha->addWidget(menu);
    linha->addSpacing(8);
    linha->addWidget(titulo);
    linha->addStretch(1);
    linha->addWidget(fechar);
    connect(menu, &QToolButton::clicked, this, &TfmPrincipal::AlternaBarraLateral);
    connect(fechar, &QToolButton::clicked, this, &QWidget::close);
    return topo;
}

QWidget *TfmPrincipal::CriaEntradaLateral(const QString &nome, const QString &dica, const QString &simbolo)
{
    auto *painel = new QWidget(pnlLateral);
    painel->setObjectName(nome);
    painel->setFixedSize(50, 50);
    painel->setToolTip(dica);
    painel->setCursor(Qt::PointingHandCursor);
    pintaFundo(painel, kCorLateral);
    auto *imagem = new QLabel(simbolo, painel);
    imagem->setObjectName(QStringLiteral("img") + nome.mid(3));
    imagem->setToolTip(dica);
    imagem->setAlignment(Qt::AlignCenter);
    imagem->setGeometry(0, 0, 50, 50);
    imagem->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 24px; }"));
    painel->installEventFilter(this);
    return painel;
}

QWidget *TfmPrincipal::CriaBarraLateral()
{
    pnlLateral = new QWidget;
    pnlLateral->setObjectName(QStringLiteral("pnlLateral"));
    pnlLateral->setFixedWidth(50);
    pintaFundo(pnlLateral, kCorLateral);
    auto *coluna = new QVBoxLayout(pnlLateral);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    pnlCliente = CriaEntradaLateral(QStringLiteral("pnlCliente"), QStringLiteral("Cadastro de Clientes"),
                                    QStringLiteral("☺"));
    pnlPedido = CriaEntradaLateral(QStringLiteral("pnlPedido"), QStringLiteral("Cadastro de Pedidos"),
                                   QStringLiteral("✎"));
    pnlCarga = CriaEntradaLateral(QStringLiteral("pnlCarga"), QStringLiteral("Sincronização de Cargas"),
                                  QStringLiteral("⇅"));
    pnlEnvio = CriaEntradaLateral(QStringLiteral("pnlEnvio"), QStringLiteral("Envio de Pedidos"),
                                  QStringLiteral("✉"));
    pnlRelatorio = CriaEntradaLateral(QStringLiteral("pnlRelatorio"), QStringLiteral("Relatórios"),
                                      QStringLiteral("▤"));
    pnlAtt = CriaEntradaLateral(QStringLiteral("pnlAtt"), QStringLiteral("Atualização"), QStringLiteral("⟳"));
    pnlConfig = CriaEntradaLateral(QStringLiteral("pnlConfig"), QStringLiteral("Configurações"),
                                   QStringLiteral("⚙"));
    for (QWidget *p : {pnlCliente, pnlPedido, pnlCarga, pnlEnvio, pnlRelatorio, pnlAtt, pnlConfig})
        coluna->addWidget(p);
    coluna->addStretch(1);

    QWidget *imagemRelatorio = pnlRelatorio->findChild<QLabel *>();
    imagemRelatorio->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(imagemRelatorio, &QWidget::customContextMenuRequested, this,
            [this, imagemRelatorio](const QPoint &pos) { PMenuRelatorio->popup(imagemRelatorio->mapToGlobal(pos)); });
    return pnlLateral;
}

void TfmPrincipal::CriaBarraStatus()
{
    sBar = new QStatusBar(this);
    sBar->setObjectName(QStringLiteral("sBar"));
    sBar->setSizeGripEnabled(false);
    const int larguras[] = {120, 120, 50};
    for (int i = 0; i < 3; ++i) {
        m_paineis[i] = new QLabel(sBar);
        m_paineis[i]->setObjectName(QStringLiteral("sBarPainel%1").arg(i));
        m_paineis[i]->setMinimumWidth(larguras[i]);
        if (i < 2)
            m_paineis[i]->setFixedWidth(larguras[i]);
        sBar->addWidget(m_paineis[i], i == 2 ? 1 : 0);
    }
    auto *posiciona = new QToolButton(sBar);
    posiciona->setObjectName(QStringLiteral("btnPosicionaWidgets"));
    posiciona->setText(QStringLiteral("⊞"));
    posiciona->setToolTip(QStringLiteral("Reposicionar"));
    posiciona->setAutoRaise(true);
    auto *alterna = new QToolButton(sBar);
    alterna->setObjectName(QStringLiteral("btnVisibilidadeWidgets"));
    alterna->setText(QStringLiteral("◐"));
    alterna->setToolTip(QStringLiteral("Mostrar/Ocultar"));
    alterna->setAutoRaise(true);
    sBar->addPermanentWidget(posiciona);
    sBar->addPermanentWidget(alterna);
    connect(posiciona, &QToolButton::clicked, this, &TfmPrincipal::PosicionaWidgets);
    connect(alterna, &QToolButton::clicked, this, &TfmPrincipal::AlternaWidgets);
    setStatusBar(sBar);
}

QString TfmPrincipal::TextoPainel(int painel) const
{
    return painel >= 0 && painel < 3 ? m_paineis[std::size_t(painel)]->text() : QString();
}

void TfmPrincipal::FormCreate()
{
    const QString pasta = QDir::cleanPath(apppaths::executableDir());
    const QString nome = QFileInfo(apppaths::executablePath()).fileName();
    if (auto restos = RestosInstalacaoAntiga(pasta, nome, QDir::homePath()))
        ApagaRestosInstalacaoAntiga(*restos, pasta, QDir::homePath());

    m_bLogin = false;
    FbAtualizar = false;
    FbBaixou = false;

    if (m_ganchos.Login) {
        m_bLogin = m_ganchos.Login(this);
    } else {
        AqueceListaPedidos();
        auto *login = new TfmLogin(this);
        fmLogin = login;
        login->ShowModal();
        EncerraAquecimentoNoServidor();
        m_bLogin = login->FLoginOk;
        delete login;
        fmLogin = nullptr;
    }
    if (m_bLogin)
        m_paineis[2]->setText(QStringLiteral("ORVAN Duzovuve"));
}

std::unique_ptr<TfmPrincipal> TfmPrincipal::ConstroiDuranteLogin(TGanchosPrincipal ganchos)
{
    ganchos.Login = [](QWidget *) { return true; };
    auto principal = std::make_unique<TfmPrincipal>(std::move(ganchos));
    principal->PreparaExibicao();
    // The order window too, in turns, while the password is typed: built
    // once the tiles were drawn, it took the first 100-250 ms after the
    // login on a busy machine, and a click before that built it on the
    // spot while the tiles loaded. Its list is read when it is taken.
    QTimer::singleShot(0, principal.get(), [janela = principal.get()] {
        if (!janela->isVisible() && DMRepres && DMRepres->XRDtRepres->Connected()) {
            PreparaReserva(QStringLiteral("TfmPedido"));
            janela->AqueceMolduraFilha();
        }
    });
    return principal;
}

void TfmPrincipal::PreparaExibicao()
{
    if (const QScreen *tela = QGuiApplication::primaryScreen())
        setGeometry(tela->availableGeometry());
    ensurePolished();
    if (layout())
        layout()->activate();
    // the window's drawing memory is taken and touched now: the first show
    // otherwise waits on the system for every page of it
    winId();
    if (QBackingStore *memoria = backingStore()) {
        const QRect tudo(QPoint(), size());
        memoria->resize(tudo.size());
        memoria->beginPaint(tudo);
        if (QPaintDevice *d = memoria->paintDevice()) {
            QPainter p(d);
            p.fillRect(tudo, palette().window());
        }
        memoria->endPaint();
    }
    // the settings the show reads, read now, while the password is typed
    if (DMRepres && DMRepres->XRDtRepres->Connected()) {
        try {
            LeConfiguracaoExibicao();
            m_configLidaAntes = true;
        } catch (const std::exception &) {
            // the show reads them again and says what is wrong
        }
    }
    AqueceGraficos(0);
}

void TfmPrincipal::LeConfiguracaoExibicao()
{
    LeServidorDoConfig();
    DMRepres->BuscaImagemFundo();
    DMRepres->BuscaConfigAcesso();
}

void TfmPrincipal::AqueceGraficos(std::size_t tile)
{
    // a tile per turn, while the login is up; once the window shows, the
    // tiles draw their own and this would only hold them up
    QTimer::singleShot(0, this, [this, tile] {
        if (isVisible() || tile >= m_widgets.size())
            return;
        try {
            if (TXRWidget *w = m_widgets[tile].widget; w && w->Kind() == TXRKind::wdChart)
                TGraficoWidget::Aquece(w->Chart());
        } catch (const std::exception &) {
            // a tile that cannot be drawn says so when it is; no word here
        }
        AqueceGraficos(tile + 1);
    });
}

void TfmPrincipal::FormDestroy()
{
    // a package downloaded in this run is applied even when the user chose
    // to go on working
    AplicaAtualizacaoSaida(FbAtualizar, FbBaixou, LocalProgramaAtual(), [] {
        if (DMRepres && DMRepres->XRDtRepres->Connected())
            DMRepres->XRDtRepres->Close();
    });
}

void TfmPrincipal::setVisible(bool visible)
{
    // without a login the window never shows: the run ends
    if (visible && !m_bLogin) {
        TerminaAplicacao();
        return;
    }
    TfmXRSkin::setVisible(visible);
}

void TfmPrincipal::FormShow()
{
    if (!m_bLogin) {
        TerminaAplicacao();
        return;
    }
    TfmXRSkin::FormShow();
    if (std::exchange(m_configLidaAntes, false)) {
        AplicaServidoresDoConfig();
    } else if (DMRepres && DMRepres->XRDtRepres->Connected()) {
        LeConfiguracaoExibicao();
        AplicaServidoresDoConfig();
    }
    Timer1->start();
    PosicionaWidgets();
    // drawn busy from the first frame: starting them then draws nothing again
    for (const TWidgetPainel &t : m_widgets) {
        if (t.widget)
            t.widget->MostraAguardando();
    }
    // once the dashboard is drawn, the order window is built ahead; in a
    // turn of its own, after the last tile's drawing, not inside it
    for (const TWidgetPainel &t : m_widgets) {
        if (t.widget)
            connect(t.widget, &TXRWidget::Atualizado, this, &TfmPrincipal::PreparaReservaOciosa,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    // The tiles' threads would compete with the window's first drawing:
    // they start once it is drawn, or after a while if no drawing comes.
    m_graficosAguardamPintura = true;
    QTimer::singleShot(kEsperaMaximaPintura, this, &TfmPrincipal::IniciaGraficosAposPintura);
}

void TfmPrincipal::paintEvent(QPaintEvent *event)
{
    TfmXRSkin::paintEvent(event);
    // after this drawing reaches the screen, and after what came meanwhile
    // (a key, a click): the tiles' readers then take the processors
    if (m_graficosAguardamPintura)
        QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, &TfmPrincipal::IniciaGraficosAposPintura); });
}

void TfmPrincipal::IniciaGraficosAposPintura()
{
    if (!m_graficosAguardamPintura)
        return;
    m_graficosAguardamPintura = false;
    if (m_verificacao.isValid() && !m_verificacao.isFinished()) {
        // the tiles' check begun with the login is still running: the
        // tiles start once it answers
        auto *espera = new QFutureWatcher<std::shared_ptr<TVerificacaoGraficos>>(this);
        connect(espera, &QFutureWatcherBase::finished, this, [this, espera] {
            espera->deleteLater();
            IniciaGraficos();
            PreparaReservaOciosa();
        });
        espera->setFuture(m_verificacao);
        return;
    }
    IniciaGraficos();
    PreparaReservaOciosa();
}

void TfmPrincipal::IniciaGraficos()
{
    if (!AplicaVerificacaoGraficos()) {
        try {
            MontaGraficos();
        } catch (...) {
            // a failing tile text leaves the dashboard as it is, without a word
        }
    }
    // shown busy at the show; a tile that did not start is not
    for (const TWidgetPainel &t : m_widgets) {
        if (t.widget && !t.widget->Trabalhando())
            t.widget->Ocupado(false);
    }
}

void TfmPrincipal::PreparaReservaOciosa()
{
    // the tiles have not started yet: asked again once they have
    if (m_reservaPreparada || m_graficosAguardamPintura || m_verificacao.isValid() || !DMRepres
        || !DMRepres->XRDtRepres->Connected())
        return;
    for (const TWidgetPainel &t : m_widgets) {
        if (t.widget && t.widget->Trabalhando())
            return; // asked again when that tile is drawn
    }
    m_reservaPreparada = true;
    PreparaReserva(QStringLiteral("TfmPedido"));
    AqueceMolduraFilha();
}

void TfmPrincipal::AqueceMolduraFilha()
{
    // The first frame of a child window loads the icon theme (plugins) and
    // the style's title-bar images: done once, while the program is idle,
    // rather than on the first click that opens a window; in a turn of its
    // own, so it does not lengthen the reserve's first step. Marked done
    // only once made: a window closed before that turn leaves it to the next.
    static bool molduraPronta = false;
    if (!molduraPronta)
        QTimer::singleShot(0, this, [] {
            if (!std::exchange(molduraPronta, true))
                delete new QMdiSubWindow;
        });
}

void TfmPrincipal::LeServidorDoConfig()
{
    m_servidorConfig.reset();
    TXRQuery *q = DMRepres->XRQEnderecoServ;
    q->Close();
    q->Open();
    if (!q->isEmpty()) {
        q->first();
        m_servidorConfig.emplace(EnderecoServidorConfig(q->fieldByName(QStringLiteral("DSENDERECOSERV"))->asString(),
                                                        q->fieldByName(QStringLiteral("DSHOSTSERV"))->asString()),
                                 q->fieldByName(QStringLiteral("NRPORTASERV"))->asInteger());
    }
    q->Close();
}

void TfmPrincipal::AplicaServidoresDoConfig()
{
    if (!m_servidorConfig)
        return;
    for (IServidorEndereco *s : m_servidores)
        s->SetEndereco(m_servidorConfig->first, m_servidorConfig->second);
}

std::vector<std::pair<TGrafico, QString>> TfmPrincipal::TextosGraficos(const QDate &dia)
{
    std::vector<std::pair<TGrafico, QString>> textos;
    const auto texto = [](const QStringList &linhas) {
        TXRQuery q;
        for (const QString &l : linhas)
            q.SQL().Add(l);
        return q.SQL().Text();
    };
    for (const TDefGrafico &def : DefinicoesGraficos()) {
        if (def.grafico != TGrafico::Mes)
            textos.emplace_back(def.grafico, texto(LinhasGrafico(def.grafico)));
    }
    textos.emplace_back(TGrafico::Mes, texto(LinhasGraficoMes(dia)));
    return textos;
}

void TfmPrincipal::AplicaGraficos(const std::vector<std::pair<TGrafico, QString>> &textos, int primeiraFalha)
{
    for (int i = 0; i < int(textos.size()); ++i) {
        // a broken text stops the building: no tile runs
        if (i == primeiraFalha)
            return;
        TWidgetPainel &w = m_widgets[std::size_t(textos[std::size_t(i)].first)];
        w.sql = textos[std::size_t(i)].second;
        w.sql.replace('"', '\'');
        if (w.widget)
            w.widget->SQL().SetText(w.sql);
    }
    ExecutaWidgets();
}

void TfmPrincipal::MontaGraficos()
{
    // Each text is only prepared here: a broken one stops the building, and
    // no query runs in this thread.
    TXRDatabase *db = QryGrafico->Database() ? QryGrafico->Database() : (DMRepres ? DMRepres->XRDtRepres : nullptr);
    if (!db)
        throw EDatabaseError(QStringLiteral("Consulta sem conexão com o banco de dados."));
    const auto textos = TextosGraficos(QDate::currentDate());
    int falha = -1;
    std::exception_ptr erro;
    for (int i = 0; i < int(textos.size()) && falha < 0; ++i) {
        try {
            PreparaConsultaWidget(*db, textos[std::size_t(i)].second);
        } catch (...) {
            falha = i;
            erro = std::current_exception();
        }
    }
    AplicaGraficos(textos, falha);
    if (erro)
        std::rethrow_exception(erro);
}

struct TfmPrincipal::TVerificacaoGraficos {
    std::vector<std::pair<TGrafico, QString>> textos;
    QDate dia;
    std::unique_ptr<fb::Attachment> leitor;
    int primeiraFalha = -1;
    bool verificou = false;
};

void TfmPrincipal::IniciaVerificacaoGraficos()
{
    TXRDatabase *db = QryGrafico->Database();
    if (!db || !db->Connected() || db->DriverName != QLatin1String("FB"))
        return;
    auto v = std::make_shared<TVerificacaoGraficos>();
    v->dia = QDate::currentDate();
    v->textos = TextosGraficos(v->dia);
    const auto conecta = db->ConectorLeitor();
    const QString driver = db->DriverName;
    auto ctl = std::make_shared<TControleTrabalho>();
    RegistraTrabalho(ctl);
    m_verificacao = QtConcurrent::run(PoolApoio(), [v, conecta, driver, ctl] {
        try {
            v->leitor = conecta();
            ctl->Liga(v->leitor.get());
            fb::Transaction tra(*v->leitor);
            tra.startReadOnly();
            for (int i = 0; i < int(v->textos.size()) && v->primeiraFalha < 0; ++i) {
                try {
                    fb::Statement st(*v->leitor, tra, TraduzSQL(v->textos[std::size_t(i)].second, driver));
                } catch (const std::exception &) {
                    v->primeiraFalha = i;
                }
            }
            tra.commit();
            ctl->Desliga();
            v->verificou = !ctl->Cancelado();
        } catch (...) {
            ctl->Desliga();
            v->verificou = false;
        }
        if (!v->verificou)
            v->leitor.reset();
        RemoveTrabalho(ctl);
        return v;
    });
}

bool TfmPrincipal::AplicaVerificacaoGraficos()
{
    if (!m_verificacao.isValid())
        return false;
    // done while the login was up; a show without a login waits for it here
    const std::shared_ptr<TVerificacaoGraficos> v = m_verificacao.result();
    m_verificacao = {};
    if (!v || !v->verificou || v->dia != QDate::currentDate())
        return false;
    // the connection that checked the texts serves the first query read
    // without freezing, which then finds it attached and warm
    TXRDatabase *db = QryGrafico->Database();
    if (db && v->leitor && db->LeitorLivre()) {
        std::unique_ptr<fb::Attachment> atual = db->TomaLeitor();
        db->DevolveLeitor(atual ? std::move(atual) : std::move(v->leitor));
    }
    AplicaGraficos(v->textos, v->primeiraFalha);
    // A connection nobody took is let go on a worker: its detach held the
    // window's first answer for up to a tenth of a second on a busy machine.
    if (v->leitor) {
        auto sobra = std::make_shared<std::unique_ptr<fb::Attachment>>(std::move(v->leitor));
        PoolApoio()->start([sobra] { sobra->reset(); });
    }
    return true;
}

std::optional<std::array<QRect, kNumGraficos>> TfmPrincipal::PosicoesNaTela() const
{
    const QScreen *tela = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!tela)
        return std::nullopt;
    return PosicoesGraficos(tela->geometry().size(), alturaBarraTarefas(tela), sBar->height(),
                            pnlLateral->isHidden() ? 0 : pnlLateral->width());
}

void TfmPrincipal::PosicionaWidgets()
{
    const auto posicoes = PosicoesNaTela();
    if (!posicoes)
        return;
    const bool telaAberta = ExisteTelaAberta();
    for (std::size_t i = 0; i < m_widgets.size(); ++i) {
        m_widgets[i].retangulo = (*posicoes)[i];
        if (TXRWidget *w = m_widgets[i].widget) {
            w->setGeometry((*posicoes)[i]);
            // open windows stay in front of the dashboard
            if (telaAberta)
                w->lower();
        }
    }
}

void TfmPrincipal::AlternaBarraLateral()
{
    pnlLateral->setVisible(pnlLateral->isHidden());
    const auto posicoes = PosicoesNaTela();
    if (!posicoes)
        return;
    // the tiles take the room the side bar left (or give it back); one the
    // user has moved stays where it was put
    for (std::size_t i = 0; i < m_widgets.size(); ++i) {
        if (TXRWidget *w = m_widgets[i].widget; w && w->pos() == m_widgets[i].retangulo.topLeft())
            w->setGeometry((*posicoes)[i]);
        m_widgets[i].retangulo = (*posicoes)[i];
    }
}

void TfmPrincipal::GraficosAbaixoDasJanelas()
{
    // Lowered from the top one down, the tiles keep their order among
    // themselves and lie under every window, minimised ones included
    // (the area lowers those when another window takes the focus).
    const QObjectList filhos = MdiArea->viewport()->children();
    for (auto it = filhos.rbegin(); it != filhos.rend(); ++it) {
        for (const TWidgetPainel &t : m_widgets)
            if (t.widget && t.widget == *it)
                t.widget->lower();
    }
}

void TfmPrincipal::AlternaWidgets()
{
    for (TWidgetPainel &w : m_widgets) {
        w.visivel = !w.visivel;
        if (w.widget)
            w.widget->setVisible(w.visivel);
    }
}

bool TfmPrincipal::ExisteTelaAberta() const
{
    for (const char *classe :
         {"TfmCliente", "TfmPedido", "TfmCargas", "TfmEnvioPedidos", "TfmConfig", "TfmEditorSQL"}) {
        if (BuscaForm(QString::fromLatin1(classe)))
            return true;
    }
    return false;
}

void TfmPrincipal::TimerBarTimer()
{
    const QDateTime agora = QDateTime::currentDateTime();
    m_paineis[0]->setText(QStringLiteral("Data: ") + fmt::formatDate(agora.date()));
    m_paineis[1]->setText(QStringLiteral("Hora: ") + fmt::formatTime(agora.time()));
}

void TfmPrincipal::Timer1Timer()
{
    Timer1->stop();
    const QString ini = TDMRepres::ArquivoIni(apppaths::executableDir());
    if (!ini.isEmpty())
        IniFile(ini).writeString(QStringLiteral("Banco"), QStringLiteral("Data"), fmt::formatDate(QDate::currentDate()));
    AbreForm(QStringLiteral("TfmAtualizacao"));
    if (m_ganchos.VerificaAtualizacao)
        m_ganchos.VerificaAtualizacao();
    if (QWidget *atualizacao = BuscaForm(QStringLiteral("TfmAtualizacao")))
        atualizacao->hide();
}

void TfmPrincipal::AEditorSQLExecute()
{
    if (BuscaForm(QStringLiteral("TfmEditorSQL")))
        return;
    QString resposta;
    if (dialogs().inputQuery(QStringLiteral("EditorSQL"), QStringLiteral("Senha:"), resposta, true)
        && CodigoAcessoEditorSQL(resposta))
        AbreForm(QStringLiteral("TfmEditorSQL"));
}

void TfmPrincipal::pnlRelatorioClick()
{
    if (PMenuRelatorio->isEmpty())
        ConfirmaSincronizacaoRelatorios();
    QWidget *imagem = pnlRelatorio->findChild<QLabel *>();
    PMenuRelatorio->popup(imagem->mapToGlobal(QPoint(imagem->width() / 2, imagem->height() / 2)));
}

void TfmPrincipal::CliqueLateral(QWidget *painel)
{
    if (painel == pnlRelatorio) {
        pnlRelatorioClick();
        return;
    }
    static const std::pair<const char *, const char *> classes[] = {
        {"pnlCliente", "TfmCliente"}, {"pnlPedido", "TfmPedido"}, {"pnlCarga", "TfmCargas"},
        {"pnlEnvio", "TfmEnvioPedidos"}, {"pnlAtt", "TfmAtualizacao"}, {"pnlConfig", "TfmConfig"},
    };
    for (const auto &[nome, classe] : classes) {
        if (painel->objectName() == QLatin1String(nome))
            AbreForm(QString::fromLatin1(classe));
    }
}

void TfmPrincipal::DestacaBotao(QWidget *painel, bool destaca)
{
    pintaFundo(painel, destaca ? kCorDestaque : kCorLateral);
}

bool TfmPrincipal::eventFilter(QObject *obj, QEvent *event)
{
    auto *painel = qobject_cast<QWidget *>(obj);
    if (painel && painel->parentWidget() == pnlLateral) {
        switch (event->type()) {
        case QEvent::Enter: DestacaBotao(painel, true); break;
        case QEvent::Leave: DestacaBotao(painel, false); break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
                && painel->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
                CliqueLateral(painel);
                return true;
            }
            break;
        default: break;
        }
    }
    return TfmXRSkin::eventFilter(obj, event);
}

bool TfmPrincipal::PedidoEmEdicao() const
{
    const auto *pedido = dynamic_cast<const IPedidoEmEdicao *>(BuscaForm(QStringLiteral("TfmPedido")));
    return pedido && pedido->EmEdicao();
}

void TfmPrincipal::FormCloseQuery(bool &canClose)
{
    // A conversation with the back office is never cut: a batch the server
    // stored would stay unmarked here, a load would end unconfirmed.
    if (!serverturn::holder().isEmpty()) {
        dialogs().showMessage(serverturn::busyMessage());
        canClose = false;
        return;
    }
    canClose = ConfereFechamento(PedidoEmEdicao(), IdFTP.get(), windowTitle());
}

void TfmPrincipal::FormClose(TCloseAction &action)
{
    (void)action;
    TerminaAplicacao();
}

void TfmPrincipal::AdicionaFilhoMdi(QWidget *janela)
{
    QMdiSubWindow *sub = MdiArea->addSubWindow(janela);
    sub->setObjectName(janela->objectName() + QStringLiteral("Moldura"));
    // A window opens maximised; after that the user decides: brought
    // forward again it comes back as the user last left it, maximised or
    // restored (a minimised one as it was before).
    if (TfmXRSkin::EhMaximizada(janela))
        sub->setProperty(kFicaMaximizada, true);
    connect(sub, &QMdiSubWindow::windowStateChanged, this, [this, sub](Qt::WindowStates antes, Qt::WindowStates agora) {
        // the focus coming or going changes the state too: only a new size counts
        constexpr Qt::WindowStates tamanho = Qt::WindowMaximized | Qt::WindowMinimized;
        if ((antes & tamanho) == (agora & tamanho))
            return;
        if (agora & Qt::WindowMaximized)
            sub->setProperty(kFicaMaximizada, true);
        else if (!(agora & Qt::WindowMinimized))
            sub->setProperty(kFicaMaximizada, false);
        else
            QTimer::singleShot(0, this, &TfmPrincipal::GraficosAbaixoDasJanelas);
    });
}

void TfmPrincipal::MostraImagemPadrao(bool visivel) { imgFundoXR->setVisible(visivel); }

bool TfmPrincipal::MostraImagemFundo(const QByteArray &jpeg)
{
    QPixmap p;
    if (!p.loadFromData(jpeg))
        return false;
    ImgFundo->setPixmap(p);
    ImgFundo->show();
    return true;
}

void TfmPrincipal::LimpaImagemFundo()
{
    ImgFundo->clear();
    ImgFundo->hide();
}

void TfmPrincipal::EscondeRelatorio() { pnlRelatorio->hide(); }

// ---------------------------------------------------------------- dashboard tiles

void TfmPrincipal::CriaWidgets()
{
    for (const TDefGrafico &def : DefinicoesGraficos()) {
        // behind the MDI windows: children of the area's viewport, lowered
        auto *w = new TXRWidget(MdiArea->viewport());
        w->setObjectName(QString::fromLatin1(def.nome));
        ConfiguraWidget(def.grafico, w);
        w->lower();
        m_widgets[std::size_t(def.grafico)].widget = w;
    }
}

namespace {
TXRKind KindGrafico(TGrafico g)
{
    switch (g) {
    case TGrafico::Produto:
    case TGrafico::Cliente:
    case TGrafico::Cidade:
    case TGrafico::Mes: return TXRKind::wdChart;
    case TGrafico::VlrTotPed:
    case TGrafico::QtdeCliComp:
    case TGrafico::MedCliComp: break;
    }
    return TXRKind::wdGauge;
}
} // namespace

bool PainelUsaNavegadorWeb()
{
    const auto &defs = DefinicoesGraficos();
    return std::any_of(defs.begin(), defs.end(), [](const TDefGrafico &d) { return KindWeb(KindGrafico(d.grafico)); });
}

void TfmPrincipal::ConfiguraWidget(TGrafico g, TXRWidget *w)
{
    w->SetTitle(QString::fromUtf8(DefinicoesGraficos()[std::size_t(g)].titulo));
    w->SetAlignment(Qt::AlignLeft);
    if (DMRepres)
        w->SetDataBase(DMRepres->XRDtRepres);
    const auto grafico = [w, g](TStyle estilo, const char *campoY, int pontos, bool legenda, bool corPorPonto) {
        w->SetKind(KindGrafico(g));
        TSeriesItem &s = w->Chart().Series().Add();
        s.FieldX = QStringLiteral("VALOR");
        s.FieldY = QString::fromLatin1(campoY);
        s.Style = estilo;
        s.ColorEachPoint = corPorPonto;
        w->Chart().SetPontosPagina(pontos);
        w->Chart().SetLegenda(legenda);
    };
    const auto cartao = [w, g](const QString &mascara) {
        w->Gauge().Card = true;
        w->Gauge().MaskValues = mascara;
        w->SetKind(KindGrafico(g));
        w->SetButtons({TWButton::btFilter, TWButton::btRefresh, TWButton::btMinimize});
    };
    switch (g) {
    case TGrafico::Produto: grafico(TStyle::wtpHorizontalBar, "PRODUTO", 10, false, true); break;
    case TGrafico::Cliente: grafico(TStyle::wtpHorizontalBar, "CLIENTE", 10, false, true); break;
    case TGrafico::Cidade: grafico(TStyle::wtpPie, "CIDADE", 10, true, true); break;
    case TGrafico::Mes: grafico(TStyle::wtpLine, "MES", 12, false, false); break;
    case TGrafico::VlrTotPed: cartao(QStringLiteral("'R$:' #,##0.00#")); break;
    case TGrafico::QtdeCliComp: cartao(QStringLiteral("0")); break;
    case TGrafico::MedCliComp: cartao(QStringLiteral("'R$:' #,##0.00#")); break;
    }
}

void TfmPrincipal::ExecutaWidgets()
{
    for (TGrafico g : {TGrafico::MedCliComp, TGrafico::QtdeCliComp, TGrafico::VlrTotPed, TGrafico::Produto,
                       TGrafico::Cliente, TGrafico::Mes, TGrafico::Cidade}) {
        if (TXRWidget *w = m_widgets[std::size_t(g)].widget)
            w->Execute();
    }
}
