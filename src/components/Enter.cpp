#include "components/Enter.h"

#include "components/untCpoPesquisa.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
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

#include <cstdlib>
#include <map>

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

TZVEnter *CriaZVEnterPrincipal(QObject *dono)
{
    auto *z = new TZVEnter(dono);
    z->ClassList = {QStringLiteral("TMaskEdit"),   QStringLiteral("TEdit"),          QStringLiteral("TDBEdit"),
                    QStringLiteral("TDBCheckBox"), QStringLiteral("TTabbedNoteBook"), QStringLiteral("TDBCheckDocEdit"),
                    QStringLiteral("TZVDBExtEdit"), QStringLiteral("TDBDateEdit"),    QStringLiteral("TComboBox"),
                    QStringLiteral("TCurrencyEdit"), QStringLiteral("TXRDBGrid"),     QStringLiteral("TDateEdit")};
    return z;
}
