/*
 * Shows message boxes, input boxes and file dialogs through Qt widgets. Each public method puts
 * its dialog in a lambda and hands it to naThreadDaInterface, which runs it on the GUI thread. A
 * worker thread blocks until the dialog closes, so the lambdas can capture locals by reference.
 * Dialogs are parented to the active window, and message boxes fall back to the application
 * display name as their title. Button captions come from TextoBotao, and pipe-style filters are
 * turned into Qt filters by FiltroQt.
 */
#include "components/QtDialogService.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

#include <functional>
#include <map>

namespace {
void naThreadDaInterface(const std::function<void()> &f)
{
    // With no application object, or when already on the GUI thread, f runs at once. A blocking
    // queued call to the caller's own thread would deadlock.
    if (!qApp || QThread::currentThread() == qApp->thread()) {
        f();
        return;
    }
    // Returns only after f has run on the GUI thread, so every reference captured by f is still
    // alive while it runs.
    QMetaObject::invokeMethod(qApp, f, Qt::BlockingQueuedConnection);
}

// Null when no window of the application is active; the dialog then opens as a top-level window.
QWidget *janelaMae() { return QApplication::activeWindow(); }

QMessageBox::Icon iconeQt(MsgIcon icone)
{
    switch (icone) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::None: break;
    }
    // MsgIcon::None, and any value outside the switch, gives a box without an icon.
    return QMessageBox::NoIcon;
}

// Ok, Yes and Retry accept; Cancel and Abort reject; No gets the no role. Ignore, and any value
// outside the enum, gets the action role.
QMessageBox::ButtonRole papel(MsgResult botao)
{
    switch (botao) {
    case MsgResult::Ok:
    case MsgResult::Yes:
    case MsgResult::Retry: return QMessageBox::AcceptRole;
    case MsgResult::No: return QMessageBox::NoRole;
    case MsgResult::Cancel:
    case MsgResult::Abort: return QMessageBox::RejectRole;
    case MsgResult::Ignore: return QMessageBox::ActionRole;
    }
    return QMessageBox::ActionRole;
}

QString tituloPadrao() { return QApplication::applicationDisplayName(); }
} // namespace

QString TextoBotao(MsgResult botao)
{
    switch (botao) {
    case MsgResult::Ok: return QStringLiteral("OK");
    case MsgResult::Cancel: return QStringLiteral("Cancelar");
    case MsgResult::Abort: return QStringLiteral("Abortar");
    case MsgResult::Retry: return QStringLiteral("Repetir");
    case MsgResult::Ignore: return QStringLiteral("Ignorar");
    case MsgResult::Yes: return QStringLiteral("Sim");
    case MsgResult::No: return QStringLiteral("Não");
    }
    // Only a value outside the enum gets an empty caption.
    return QString();
}

QString FiltroQt(const QString &filtro)
{
    // A filter already in Qt form, such as "Texto (*.txt)", has no pipe and is returned unchanged.
    if (!filtro.contains('|'))
        return filtro;
    const QStringList partes = filtro.split('|');
    QStringList saida;
    // Elements are read in pairs of description and masks. For "A|*.a;*.b|B", this gives "A (*.a
    // *.b)", and the unpaired trailing "B" is dropped.
    for (int i = 0; i + 1 < partes.size(); i += 2) {
        QString mascaras = partes[i + 1];
        mascaras.replace(';', ' ');
        saida << partes[i] + QStringLiteral(" (") + mascaras + ')';
    }
    return saida.join(QStringLiteral(";;"));
}

void QtDialogService::showMessage(const QString &text)
{
    naThreadDaInterface([&] {
        QMessageBox box(QMessageBox::NoIcon, tituloPadrao(), text, QMessageBox::NoButton, janelaMae());
        box.addButton(TextoBotao(MsgResult::Ok), QMessageBox::AcceptRole);
        box.exec();
    });
}

MsgResult QtDialogService::messageBox(const QString &text, const QString &title, MsgButtons buttons, MsgIcon icon,
                                      int defaultButton)
{
    // This starting answer from defaultAnswer is kept when the clicked button is not one of the
    // buttons added below.
    MsgResult resposta = defaultAnswer(buttons, defaultButton);
    naThreadDaInterface([&] {
        QMessageBox box(iconeQt(icon), title.isEmpty() ? tituloPadrao() : title, text, QMessageBox::NoButton,
                        janelaMae());
        std::map<QAbstractButton *, MsgResult> mapa;
        const std::vector<MsgResult> resultados = buttonResults(buttons);
        QPushButton *padrao = nullptr;
        QPushButton *escape = nullptr;
        for (std::size_t i = 0; i < resultados.size(); ++i) {
            QPushButton *b = box.addButton(TextoBotao(resultados[i]), papel(resultados[i]));
            mapa[b] = resultados[i];
            // defaultButton counts from 1. With Yes, No, Cancel and defaultButton 2, the No button
            // becomes the default.
            if (int(i) + 1 == defaultButton)
                padrao = b;
            // Whichever of Cancel or No comes later in the list becomes the escape button.
            if (resultados[i] == MsgResult::Cancel || resultados[i] == MsgResult::No)
                escape = b;
        }
        if (!padrao)
            padrao = qobject_cast<QPushButton *>(mapa.begin()->first);
        box.setDefaultButton(padrao);
        // A box with a single button lets Escape close it with that button. Several buttons
        // without Cancel or No get no escape button set here.
        box.setEscapeButton(escape ? escape : (resultados.size() == 1 ? padrao : nullptr));
        box.exec();
        auto it = mapa.find(box.clickedButton());
        if (it != mapa.end())
            resposta = it->second;
    });
    return resposta;
}

// value is both input and output: it prefills the box and is replaced only when OK is pressed.
// Cancelling returns false and leaves value as it was.
bool QtDialogService::inputQuery(const QString &title, const QString &prompt, QString &value, bool password)
{
    bool ok = false;
    naThreadDaInterface([&] {
        QInputDialog dlg(janelaMae());
        dlg.setWindowTitle(title);
        dlg.setLabelText(prompt);
        dlg.setTextValue(value);
        dlg.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
        dlg.setOkButtonText(TextoBotao(MsgResult::Ok));
        dlg.setCancelButtonText(TextoBotao(MsgResult::Cancel));
        ok = dlg.exec() == QDialog::Accepted;
        if (ok)
            value = dlg.textValue();
    });
    return ok;
}

QString QtDialogService::openFileName(const QString &title, const QString &filter, const QString &dir)
{
    QString nome;
    // Empty when the user cancels.
    naThreadDaInterface([&] { nome = QFileDialog::getOpenFileName(janelaMae(), title, dir, FiltroQt(filter)); });
    return nome;
}

QString SufixoDoFiltro(const QString &filtro)
{
    static const QRegularExpression padrao(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch m = padrao.match(filtro);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString QtDialogService::saveFileName(const QString &title, const QString &filter, const QString &dir)
{
    QString nome;
    naThreadDaInterface([&] {
        QFileDialog dlg(janelaMae(), title, dir, FiltroQt(filter));
        dlg.setObjectName(QStringLiteral("dlgSalvar"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        // a name typed without extension gets the filter's, before the dialog
        // asks about replacing a file of that name
        dlg.setDefaultSuffix(SufixoDoFiltro(dlg.selectedNameFilter()));
        // Picking another filter swaps the suffix. After choosing "Texto (*.txt)", typing "nota"
        // yields a name ending in "nota.txt".
        QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg,
                         [&dlg](const QString &f) { dlg.setDefaultSuffix(SufixoDoFiltro(f)); });
        // nome stays empty when the dialog is cancelled or returns no file.
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            nome = dlg.selectedFiles().constFirst();
    });
    return nome;
}
