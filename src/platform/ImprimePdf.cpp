/*
 * Routes a finished PDF either to a printing function installed at run time or, when none is
 * installed, to the system: the "lp" command when it is on PATH, otherwise the desktop viewer. The
 * installed function lives in one global guarded by a mutex. ImprimePdf copies it under the lock
 * and calls the copy outside it. ArquivoComExtensao adds a missing extension to a file name chosen
 * in a save dialog and asks before an existing file is reused.
 */
#include "ImprimePdf.h"

#include "DialogService.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>

namespace impressao {

namespace {
// Guards g_impressora. InstalaImpressora swaps under it and ImprimePdf copies under it.
std::mutex g_trava;
Impressora g_impressora;

QString ComCaminho(const QString& texto, const QString& arquivoPdf)
{
    return texto + QStringLiteral("\nArquivo: ") + QFileInfo(arquivoPdf).absoluteFilePath();
}
}  // namespace

Impressora InstalaImpressora(Impressora impressora)
{
    std::lock_guard<std::mutex> trava(g_trava);
    std::swap(g_impressora, impressora);
    return impressora;
}

Resultado ImprimePdf(const QString& arquivoPdf)
{
    Impressora atual;
    {
        std::lock_guard<std::mutex> trava(g_trava);
        // The copy is called after the lock is dropped. An installed printer that calls
        // InstalaImpressora itself then cannot deadlock on this non-recursive mutex.
        atual = g_impressora;
    }
    if (!QFileInfo::exists(arquivoPdf))
        return {false, ComCaminho(QStringLiteral("Arquivo para impressão não encontrado."), arquivoPdf)};
    // An empty std::function tests false, so nothing installed, or an empty one installed, means
    // the system path.
    return atual ? atual(arquivoPdf) : ImprimeComSistema(arquivoPdf);
}

Resultado ImprimeComSistema(const QString& arquivoPdf, int esperaMs)
{
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty()) {
        // Only the viewer's launch is checked here; success means the viewer started, not that
        // anything was printed.
        const QString visualizador = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (visualizador.isEmpty() ||
            !QProcess::startDetached(visualizador, {QFileInfo(arquivoPdf).absoluteFilePath()}))
            return {false, ComCaminho(QStringLiteral("Nenhum comando de impressão encontrado."), arquivoPdf)};
        return {true, {}};
    }
    QProcess processo;
    // "--" ends lp's options, so a path beginning with '-' is not read as one.
    processo.start(lp, {QStringLiteral("--"), QFileInfo(arquivoPdf).absoluteFilePath()});
    if (!processo.waitForStarted(esperaMs))
        return {false, ComCaminho(QStringLiteral("Erro ao imprimir: ") + processo.errorString(), arquivoPdf)};
    if (!processo.waitForFinished(esperaMs)) {
        processo.kill();
        // After the kill, a short wait lets the process be collected before the QProcess goes out
        // of scope.
        processo.waitForFinished(1000);
        return {false, ComCaminho(QStringLiteral("Erro ao imprimir: o comando de impressão não respondeu."),
                                  arquivoPdf)};
    }
    if (processo.exitStatus() != QProcess::NormalExit || processo.exitCode() != 0) {
        // lp's own error text is preferred; the exit code is used only when it wrote nothing.
        QString erro = QString::fromLocal8Bit(processo.readAllStandardError()).trimmed();
        if (erro.isEmpty())
            erro = QStringLiteral("código de saída %1").arg(processo.exitCode());
        return {false, ComCaminho(QStringLiteral("Erro ao imprimir: ") + erro, arquivoPdf)};
    }
    return {true, {}};
}

QString ArquivoComExtensao(const QString& escolhido, const QString& extensao, const QString& titulo)
{
    // An empty name, which is a cancelled dialog, and a name that already has a suffix are both
    // returned unchanged.
    if (escolhido.isEmpty() || !QFileInfo(escolhido).suffix().isEmpty())
        return escolhido;
    const QString nome = escolhido + QLatin1Char('.') + extensao;
    if (QFileInfo::exists(nome)
        && dialogs().messageBox(QStringLiteral("O arquivo ") + nome + QStringLiteral(" já existe.\nDeseja substituí-lo?"),
                                titulo, MsgButtons::YesNo, MsgIcon::Question, 2)
               != MsgResult::Yes)
        return QString();
    return nome;
}

}  // namespace impressao
