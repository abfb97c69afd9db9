/*
 * Splits the batch upload into a main-thread build step and an any-thread transfer step.
 * MontaPacoteLote fills a TPacoteLote with either the JSON request from DMComunicacao or the order
 * list, version and proxy for the DataSnap back-end, and TransfereLote sends whichever half was
 * filled. The rest deals with messages. TServicoRetencao installs a dialog service whose
 * showMessage hands each text to the innermost TRetencaoMensagens of the calling thread, tracked
 * in a thread-local stack. CausaFalhaLocal maps a database engine's text to a Portuguese cause.
 */
#include "sync/EnvioLoteServidor.h"

#include "components/untFormXRSkin.h"
#include "platform/DialogService.h"
#include "sync/untDMComunicacao.h"
#include "sync/untDMRemoto.h"

#include <stdexcept>

TPacoteLote MontaPacoteLote(const QString &sCodRep, const QString &sPedidos, int iNrLote)
{
    TPacoteLote p;
    p.bRest = Retaguarda().EhRest();
    p.sCodRep = sCodRep;
    p.iNrLote = iNrLote;
    // On the JSON back-end only requisicao is filled. With no DMComunicacao its url stays empty,
    // which TransfereLote reports as a failure.
    if (p.bRest) {
        if (DMComunicacao)
            p.requisicao = DMComunicacao->MontaEnvioPedidos(sCodRep, sPedidos, iNrLote);
        return p;
    }
    p.lista = TClientModule1::MontaListaPedidos(sPedidos);
    TfmXRSkin::GetVersao(p.sVersao);
    // made here: the proxy is a child of the module, which lives on this thread
    if (ClientModule1)
        p.proxy = ClientModule1->ServerMethods1Client();
    return p;
}

TRespostaLote TransfereLote(const TPacoteLote &p)
{
    if (!p.bRest)
        return TClientModule1::TransfereEnvioPedidos(p.proxy, p.sCodRep, p.iNrLote, p.lista, p.sVersao);
    // An empty url means MontaPacoteLote found no DMComunicacao. The missing module is reported
    // through ExecutaEnvio, using a callback that throws at once.
    if (p.requisicao.url.isEmpty())
        return ExecutaEnvio([](TRespostaLote &) { throw std::logic_error("DMComunicacao not created"); }, true);
    return TDMComunicacao::TransfereEnvioPedidos(p.requisicao);
}

// ---------------------------------------------------------------- held messages

namespace {
// Top of a per-thread stack. Each TRetencaoMensagens pushes itself on construction and restores
// the previous top on destruction. Holders must therefore end in reverse order of creation, and
// texts go to the innermost holder of the thread that shows them.
thread_local TRetencaoMensagens *t_retencao = nullptr;
} // namespace

TRetencaoMensagens::TRetencaoMensagens()
    : m_anterior(t_retencao)
{
    t_retencao = this;
}

TRetencaoMensagens::~TRetencaoMensagens() { t_retencao = m_anterior; }

class TServicoRetencao::Servico : public DialogService {
public:
    explicit Servico(std::unique_ptr<DialogService> anterior)
        : m_anterior(std::move(anterior))
    {
    }
    std::unique_ptr<DialogService> m_anterior;

    void showMessage(const QString &text) override
    {
        // A text is held only when the calling thread has a live holder. Otherwise it goes to the
        // wrapped service, or to the Qt warning log when there is none.
        if (t_retencao)
            t_retencao->m_textos << text;
        else if (m_anterior)
            m_anterior->showMessage(text);
        else
            qWarning("%s", qUtf8Printable(text));
    }
    MsgResult messageBox(const QString &text, const QString &title, MsgButtons buttons, MsgIcon icon,
                         int defaultButton) override
    {
        // With nothing wrapped, the question is not asked: the default answer for those buttons is
        // returned.
        if (!m_anterior)
            return defaultAnswer(buttons, defaultButton);
        return m_anterior->messageBox(text, title, buttons, icon, defaultButton);
    }
    bool inputQuery(const QString &title, const QString &prompt, QString &value, bool password) override
    {
        return m_anterior && m_anterior->inputQuery(title, prompt, value, password);
    }
    QString openFileName(const QString &title, const QString &filter, const QString &dir) override
    {
        return m_anterior ? m_anterior->openFileName(title, filter, dir) : QString();
    }
    QString saveFileName(const QString &title, const QString &filter, const QString &dir) override
    {
        return m_anterior ? m_anterior->saveFileName(title, filter, dir) : QString();
    }
};

TServicoRetencao::TServicoRetencao()
{
    // The service is created with nothing wrapped and then given the service that setDialogService
    // hands back. m_servico stays a raw pointer because the slot now owns the object.
    auto servico = std::make_unique<Servico>(nullptr);
    m_servico = servico.get();
    m_servico->m_anterior = setDialogService(std::move(servico));
}

TServicoRetencao::~TServicoRetencao()
{
    // Put the wrapped service back only when nothing was installed over
    // ours meanwhile; otherwise ours stays below, passing everything on.
    if (&dialogs() == m_servico) {
        // setDialogService returns our Servico, which is destroyed with the discarded result. Its
        // wrapped service is moved out first, so it goes back into the slot instead of being
        // destroyed along with ours.
        auto anterior = std::move(m_servico->m_anterior);
        setDialogService(std::move(anterior));
    }
}

QString CausaFalhaLocal(const QString &sTextoMotor)
{
    // Matching is done on lower-cased text, and the first group that matches wins. For example,
    // "Lock conflict ... timeout expired" gives the records-in-use cause, not the time-out one.
    const QString t = sTextoMotor.toLower();
    if (t.contains(QLatin1String("at trigger")) || t.contains(QLatin1String("exception ")))
        return QStringLiteral("Uma regra do banco de dados local (gatilho) recusou a gravação.");
    if (t.contains(QLatin1String("lock conflict")) || t.contains(QLatin1String("deadlock")))
        return QStringLiteral("Registros em uso por outra operação no banco de dados local.");
    if (t.contains(QLatin1String("timeout expired")))
        return QStringLiteral("Tempo esgotado aguardando o banco de dados local.");
    return QStringLiteral("Erro ao gravar no banco de dados local.");
}
