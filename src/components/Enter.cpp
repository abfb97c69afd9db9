#include "components/Enter.h"

#include "components/untCpoPesquisa.h"

#include <QAbstractItemView>
#include <QAbstractNativeEventFilter>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShortcutEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>

namespace {
std::function<QDate()> &relogio()
{
    static std::function<QDate()> f;
    return f;
}

QDate hoje() { return relogio() ? relogio()() : QDate::currentDate(); }

// The original toolkit's class names and the class a focused widget must
// be, exactly, to match them. Names not here match nothing.
const std::map<QString, QString> &mapaClasses()
{
    static const std::map<QString, QString> m{
        {QStringLiteral("TEDIT"), QStringLiteral("QLineEdit")},
        {QStringLiteral("TMASKEDIT"), QStringLiteral("QLineEdit")},
        {QStringLiteral("TDBEDIT"), QStringLiteral("QLineEdit")},
        {QStringLiteral("TCOMBOBOX"), QStringLiteral("QComboBox")},
        {QStringLiteral("TDBCHECKBOX"), QStringLiteral("QCheckBox")},
        {QStringLiteral("TDATEEDIT"), QStringLiteral("QDateEdit")},
        {QStringLiteral("TDBDATEEDIT"), QStringLiteral("QDateEdit")},
        {QStringLiteral("TGROUPBOX"), QStringLiteral("QGroupBox")},
        {QStringLiteral("TXRDBGRID"), QStringLiteral("TXRDBGrid")},
    };
    return m;
}

// The replacement keys being sent, so our own filters let them through. Only
// these events: a modal window the replacement opens gets its keys handled.
const QEvent *g_enviadas[2] = {nullptr, nullptr};

bool enviada(const QEvent *e) { return e == g_enviadas[0] || e == g_enviadas[1]; }

const char *const kMantemEnter = "xrMantemEnter";

void enviaTecla(QWidget *alvo, int tecla, Qt::KeyboardModifiers mods)
{
    QKeyEvent press(QEvent::KeyPress, tecla, mods);
    QKeyEvent release(QEvent::KeyRelease, tecla, mods);
    const QEvent *antes[2] = {g_enviadas[0], g_enviadas[1]};
    g_enviadas[0] = &press;
    g_enviadas[1] = &release;
    // the press may close what had the focus: a grid's cell editor goes
    // when the value it holds is refused in a message
    const QPointer<QWidget> vivo(alvo);
    QApplication::sendEvent(alvo, &press);
    if (vivo)
        QApplication::sendEvent(alvo, &release);
    g_enviadas[0] = antes[0];
    g_enviadas[1] = antes[1];
}

QString textoEdit(const QWidget *w, bool &ehEdit)
{
    ehEdit = true;
    if (const auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (const auto *s = qobject_cast<const QAbstractSpinBox *>(w))
        return s->text();
    ehEdit = false;
    return {};
}
} // namespace

TZVEnter::TZVEnter(QObject *dono)
    : QObject(dono)
{
    setObjectName(QStringLiteral("ZVEnter"));
    AbreBusca = [](TPesquisa *p) { p->AbrePesquisa(); };
    if (qApp)
        qApp->installEventFilter(this);
}

TZVEnter::~TZVEnter()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void TZVEnter::DefineHoje(std::function<QDate()> f) { relogio() = std::move(f); }

bool TZVEnter::ClasseNaLista(const QString &classe) const
{
    for (const QString &c : ClassList)
        if (c.compare(classe, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TZVEnter::ClasseCorresponde(const QWidget *w, const QString &classe)
{
    const auto it = mapaClasses().find(classe.toUpper());
    return w && it != mapaClasses().end()
        && QString::fromLatin1(w->metaObject()->className()).compare(it->second, Qt::CaseInsensitive) == 0;
}

void TZVEnter::MantemEnter(QWidget *w)
{
    if (w)
        w->setProperty(kMantemEnter, true);
}

bool TZVEnter::DialogoPadrao(const QWidget *w)
{
    static const char *const dialogos[] = {"QFileDialog",    "QInputDialog",      "QMessageBox",
                                           "QColorDialog",   "QFontDialog",       "QProgressDialog",
                                           "QErrorMessage",  "QAbstractPrintDialog", "QPageSetupDialog",
                                           "QPrintPreviewDialog", "QWizard"};
    const QWidget *janela = w ? w->window() : nullptr;
    if (!janela)
        return false;
    for (const char *d : dialogos)
        if (janela->inherits(d))
            return true;
    return false;
}

bool TZVEnter::Listado(const QWidget *w) const
{
    if (DialogoPadrao(w))
        return false;
    // a grid's cell editor belongs to the grid: its keys stay the grid's
    for (const QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView *>(p))
            return false;
    for (const QString &c : ClassList)
        if (ClasseCorresponde(w, c))
            return true;
    return false;
}

namespace {
// Enter on a focused push button presses it, as Space does.
bool pressionaBotao(QWidget *foco, const QKeyEvent *tecla)
{
    auto *botao = qobject_cast<QPushButton *>(foco);
    const bool enter = tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter;
    if (!botao || !enter || (tecla->modifiers() & ~Qt::KeypadModifier) || TZVEnter::DialogoPadrao(botao)
        || !botao->isEnabled())
        return false;
    botao->click();
    return true;
}

// An accelerator several visible buttons of a window share presses the first
// of them in tab order, instead of only moving the focus between them.
bool atalhoAmbiguo(QObject *obj, QShortcutEvent *atalho)
{
    auto *botao = qobject_cast<QAbstractButton *>(obj);
    if (!botao || !atalho->isAmbiguous() || TZVEnter::DialogoPadrao(botao))
        return false;
    QWidget *raiz = botao->window();
    for (QWidget *p = botao->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QMdiSubWindow *>(p)) {
            raiz = p;
            break;
        }
    for (QWidget *w = raiz->nextInFocusChain(); w && w != raiz; w = w->nextInFocusChain()) {
        auto *b = qobject_cast<QAbstractButton *>(w);
        if (b && raiz->isAncestorOf(b) && b->isVisible() && b->isEnabled() && b->shortcut() == atalho->key()) {
            b->click();
            return true;
        }
    }
    return false;
}
} // namespace

bool TZVEnter::eventFilter(QObject *obj, QEvent *event)
{
    bool descartada = false;
    const QPointer<QObject> vivo(obj);
    if (event->type() == QEvent::KeyPress && !enviada(event)) {
        QWidget *foco = QApplication::focusWidget();
        // a key bubbling up to a parent is not seen a second time
        if (foco && obj == foco) {
            auto *tecla = static_cast<QKeyEvent *>(event);
            descartada = pressionaBotao(foco, tecla) || TrataMensagem(foco, tecla);
        }
    } else if (event->type() == QEvent::Shortcut) {
        descartada = atalhoAmbiguo(obj, static_cast<QShortcutEvent *>(event));
    }
    if (OnMessage && vivo)
        OnMessage(obj, event);
    return descartada;
}

// The cell editor open in a listed grid: Enter leaves the cell as Tab
// does, so what was typed is kept and the cursor moves on in one key.
bool TZVEnter::EditorDeGradeListada(const QWidget *foco) const
{
    if (!foco || DialogoPadrao(foco) || qobject_cast<const QPlainTextEdit *>(foco)
        || qobject_cast<const QTextEdit *>(foco))
        return false;
    for (const QWidget *p = foco->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView *>(p)) {
            if (p->property(kMantemEnter).toBool())
                return false;
            for (const QString &c : ClassList)
                if (ClasseCorresponde(p, c))
                    return true;
            return false;
        }
    return false;
}

bool TZVEnter::TrataMensagem(QWidget *foco, QKeyEvent *evento)
{
    const bool enter = evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter;
    if (enter && !(evento->modifiers() & ~Qt::KeypadModifier) && EditorDeGradeListada(foco)) {
        enviaTecla(foco, Qt::Key_Tab, Qt::NoModifier);
        return true;
    }
    if (!foco || !Listado(foco))
        return false;
    const int original = evento->key();
    int tecla = original;
    const bool numpad = evento->modifiers().testFlag(Qt::KeypadModifier);

    if ((tecla == Qt::Key_Return || tecla == Qt::Key_Enter) && !foco->property(kMantemEnter).toBool())
        tecla = Qt::Key_Tab;
    if (tecla == Qt::Key_Plus && numpad) {
        bool ehEdit = false;
        const QString texto = textoEdit(foco, ehEdit);
        if (!ehEdit || texto.isEmpty())
            tecla = Qt::Key_F4;
    }
    if (tecla == Qt::Key_F4)
        AbrePesquisaAoLado(foco);

    if ((tecla == Qt::Key_H || tecla == Qt::Key_I || tecla == Qt::Key_F)
        && (ClasseCorresponde(foco, QStringLiteral("TDateEdit")) || ClasseCorresponde(foco, QStringLiteral("TDBDateEdit")))) {
        PreencheData(foco, tecla);
        return true;
    }
    if ((tecla == Qt::Key_A || tecla == Qt::Key_M || tecla == Qt::Key_S)
        && ClasseCorresponde(foco, QStringLiteral("TDateEdit"))) {
        PreenchePeriodo(foco, tecla);
        return true;
    }
    if (tecla == original)
        return false;
    // Tab walks a date's day, month and year first: Enter leaves the field
    if (auto *data = qobject_cast<QDateTimeEdit *>(foco); data && tecla == Qt::Key_Tab && data->sectionCount() > 0)
        data->setCurrentSectionIndex(data->sectionCount() - 1);
    // the key is replaced: the original never arrives, the new one does
    enviaTecla(foco, tecla, evento->modifiers() & ~Qt::KeypadModifier);
    return true;
}

void TZVEnter::AbrePesquisaAoLado(QWidget *foco)
{
    QWidget *pai = foco->parentWidget();
    if (!pai)
        return;
    const QRect f = foco->geometry();
    const int direita = f.x() + f.width();
    TPesquisa *escolhida = nullptr;
    // direct children come in creation order: the last candidate wins
    for (TPesquisa *p : pai->findChildren<TPesquisa *>(Qt::FindDirectChildrenOnly)) {
        const QRect g = p->geometry();
        if (std::abs(g.y() - f.y()) < 3 && g.x() < direita + 5 && g.x() + g.width() > direita + 5)
            escolhida = p;
    }
    if (escolhida && AbreBusca)
        AbreBusca(escolhida);
}

void TZVEnter::PreencheData(QWidget *foco, int tecla)
{
    auto *edit = qobject_cast<QDateEdit *>(foco);
    if (!edit)
        return;
    const QDate d = hoje();
    if (tecla == Qt::Key_H)
        edit->setDate(d);
    else if (tecla == Qt::Key_I)
        edit->setDate(QDate(d.year(), d.month(), 1));
    else
        edit->setDate(QDate(d.year(), d.month(), d.daysInMonth()));
}

void TZVEnter::PreenchePeriodo(QWidget *foco, int tecla)
{
    auto *edit = qobject_cast<QDateEdit *>(foco);
    auto *grupo = foco->parentWidget();
    if (!edit || !grupo || !ClasseCorresponde(grupo, QStringLiteral("TGroupBox")))
        return;
    QList<QDateEdit *> datas;
    for (QDateEdit *d : grupo->findChildren<QDateEdit *>(Qt::FindDirectChildrenOnly))
        if (ClasseCorresponde(d, QStringLiteral("TDateEdit")))
            datas << d;
    if (datas.size() != 2)
        return;
    const QDate d = hoje();
    QDate inicio, fim;
    if (tecla == Qt::Key_M) {
        inicio = QDate(d.year(), d.month(), 1);
        fim = QDate(d.year(), d.month(), d.daysInMonth());
    } else if (tecla == Qt::Key_S) {
        inicio = d.addDays(1 - d.dayOfWeek());
        fim = inicio.addDays(6);
    } else {
        inicio = QDate(d.year(), 1, 1);
        fim = QDate(d.year(), 12, 31);
    }
    QDateEdit *primeira = datas[0], *segunda = datas[1];
    if (primeira->x() > segunda->x() || (primeira->x() == segunda->x() && primeira == foco))
        std::swap(primeira, segunda);
    primeira->setDate(inicio);
    segunda->setDate(fim);
}

namespace {

// The X protocol's key event as the window system hands it over (32 bytes).
struct TeclaX {
    uint8_t tipo;
    uint8_t codigo;
    uint16_t sequencia;
    uint32_t tempo, raiz, janela, filha;
    int16_t raizX, raizY, x, y;
    uint16_t estado;
    uint8_t mesmaTela, livre;
};
static_assert(sizeof(TeclaX) == 32);
constexpr uint8_t kXPressiona = 2, kXSolta = 3, kXReenviada = 0x80;

// Whether Qt would hand a key to this window now: shown, and not behind a
// modal window (a pop-up of the modal one takes its keys).
bool RecebeTeclas(const QWindow *w)
{
    if (!w || !w->isVisible())
        return false;
    const QWidget *modal = QApplication::activeModalWidget();
    if (!modal || QApplication::activePopupWidget())
        return true;
    for (QWidget *topo : QApplication::topLevelWidgets())
        if (topo->windowHandle() == w)
            for (const QWidget *p = topo; p; p = p->parentWidget())
                if (p == modal)
                    return true;
    return modal->windowHandle() == w;
}

// Keys typed ahead of a window change. A key the window system hands to a
// window that can take none (a modal window opened after the key was typed,
// before the window manager moved the keyboard to it; or a message box the
// previous key already closed) is dropped by Qt. Such keys, and every key
// after them, wait here and go, in the order typed, to the window that has
// the keyboard once it can take them.
class RetencaoTeclas : public QObject, public QAbstractNativeEventFilter {
public:
    explicit RetencaoTeclas(QObject *dono)
        : QObject(dono)
    {
        m_espera.setInterval(20);
        connect(&m_espera, &QTimer::timeout, this, [this] { Entrega(); });
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { Entrega(); });
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
    }
    ~RetencaoTeclas() override
    {
        qApp->removeNativeEventFilter(this);
        qApp->removeEventFilter(this);
    }
    Q_DISABLE_COPY_MOVE(RetencaoTeclas)

protected:
    // Keys reaching a window: those for one gone or blocked, and those
    // behind keys still waiting, wait too.
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if ((e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) || !obj->isWindowType())
            return false;
        auto *janela = static_cast<QWindow *>(obj);
        const bool nossa = m_postadas.erase(e) > 0;
        if (RecebeTeclas(janela) && (nossa || Livre()))
            return false;
        Retida r;
        r.evento.reset(e->clone());
        Guarda(std::move(r), nossa);
        return true;
    }

    bool nativeEventFilter(const QByteArray &tipo, void *mensagem, qintptr *) override
    {
        if (tipo != "xcb_generic_event_t")
            return false;
        const auto *x = static_cast<const TeclaX *>(mensagem);
        const uint8_t t = x->tipo & ~kXReenviada;
        if (t != kXPressiona && t != kXSolta)
            return false;
        const bool nossa = (x->tipo & kXReenviada) && m_xEmTransito > 0;
        if (nossa)
            --m_xEmTransito;
        // without a focus window Qt sends the key where the server did
        QWindow *foco = QGuiApplication::focusWindow();
        if (!foco || (RecebeTeclas(foco) && (nossa || Livre()))) {
            if (nossa && m_xEmTransito == 0)
                QTimer::singleShot(0, this, [this] { Entrega(); });
            return false;
        }
        Retida r;
        r.x = *x;
        r.nativa = true;
        Guarda(std::move(r), nossa);
        return true;
    }

private:
    struct Retida {
        std::unique_ptr<QEvent> evento;
        TeclaX x{};
        bool nativa = false;
    };

    bool Livre() const { return m_fila.empty() && m_xEmTransito == 0 && m_postadas.empty(); }

    // A key sent on and bounced again goes back before those typed later.
    void Guarda(Retida r, bool devolvida)
    {
        if (devolvida)
            m_fila.insert(m_fila.begin() + std::min<qsizetype>(m_devolvidas++, qsizetype(m_fila.size())), std::move(r));
        else
            m_fila.push_back(std::move(r));
        if (!m_espera.isActive()) {
            m_desde.start();
            m_espera.start();
        }
    }

    // Sends the waiting keys to the window that has the keyboard, once it can
    // take them; a run of one kind at a time, so they arrive in order.
    void Entrega()
    {
        // keys handed on to a window that went before taking them never
        // come back: they must not hold up the keyboard
        if ((m_xEmTransito > 0 || !m_postadas.empty()) && m_desde.elapsed() > kPerdidasMs) {
            m_xEmTransito = 0;
            m_postadas.clear();
        }
        if (Livre())
            m_espera.stop();
        if (m_fila.empty() || m_xEmTransito > 0 || !m_postadas.empty())
            return;
        QWindow *foco = QGuiApplication::focusWindow();
        if (!RecebeTeclas(foco)) {
            // no window takes them for too long: dropped, as they were before
            if (m_desde.elapsed() > kDesisteMs) {
                m_fila.clear();
                m_espera.stop();
            }
            return;
        }
        m_devolvidas = 0;
        const bool nativa = m_fila.front().nativa;
        while (!m_fila.empty() && m_fila.front().nativa == nativa) {
            Retida r = std::move(m_fila.front());
            m_fila.pop_front();
            if (nativa) {
                ReenviaX(r.x, foco);
                continue;
            }
            QEvent *e = r.evento.release();
            m_postadas.insert(e);
            QCoreApplication::postEvent(foco, e);
        }
        m_desde.start();
        m_espera.start(); // until they are back
    }

    // Hands a key back to the X server for the window now holding the
    // keyboard; it comes back through the filter above, after the keys
    // the server had already queued.
    void ReenviaX(TeclaX x, QWindow *foco)
    {
        using Envia = uint32_t (*)(void *, uint8_t, uint32_t, uint32_t, const char *);
        using Descarrega = int (*)(void *);
        static void *const lib = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
        static const auto envia = lib ? reinterpret_cast<Envia>(dlsym(lib, "xcb_send_event")) : nullptr;
        static const auto descarrega = lib ? reinterpret_cast<Descarrega>(dlsym(lib, "xcb_flush")) : nullptr;
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!envia || !descarrega || !x11 || !x11->connection())
            return;
        x.janela = uint32_t(foco->winId());
        x.filha = 0;
        envia(x11->connection(), 0, x.janela, 0, reinterpret_cast<const char *>(&x));
        descarrega(x11->connection());
        ++m_xEmTransito;
    }

    static constexpr qint64 kDesisteMs = 5000, kPerdidasMs = 2000;
    std::deque<Retida> m_fila;
    std::set<const QEvent *> m_postadas; // handed on, not yet delivered
    int m_xEmTransito = 0;
    qsizetype m_devolvidas = 0;
    QTimer m_espera;
    QElapsedTimer m_desde;
};

} // namespace

TZVEnter *CriaZVEnterPrincipal(QObject *dono)
{
    auto *z = new TZVEnter(dono);
    new RetencaoTeclas(z);
    z->ClassList = {QStringLiteral("TMaskEdit"),   QStringLiteral("TEdit"),          QStringLiteral("TDBEdit"),
                    QStringLiteral("TDBCheckBox"), QStringLiteral("TTabbedNoteBook"), QStringLiteral("TDBCheckDocEdit"),
                    QStringLiteral("TZVDBExtEdit"), QStringLiteral("TDBDateEdit"),    QStringLiteral("TComboBox"),
                    QStringLiteral("TCurrencyEdit"), QStringLiteral("TXRDBGrid"),     QStringLiteral("TDateEdit")};
    return z;
}
