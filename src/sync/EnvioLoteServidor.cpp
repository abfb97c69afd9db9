#include "sync/EnvioLoteServidor.h"

#include "components/untFormXRSkin.h"
#include "data/XRQuery.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/DataSetStream.h"
#include "platform/DialogService.h"
#include "platform/net/HttpClient.h"
#include "sync/untDMCRemoto.h"
#include "sync/untDMComunicacao.h"
#include "sync/untDMRemoto.h"

#include <QUrl>

using nlohmann::ordered_json;

namespace {

// libcurl's codes for a server that was never reached: nothing was sent.
constexpr int kCurlSemProxy = 5;
constexpr int kCurlSemEndereco = 6;
constexpr int kCurlSemConexao = 7;

bool NaoChegouAoServidor(const NetError &e)
{
    const int c = e.curlCode();
    return !e.cancelled() && (c == kCurlSemProxy || c == kCurlSemEndereco || c == kCurlSemConexao);
}

std::unique_ptr<TXRQuery> AbreLocal(const QString &sql)
{
    auto q = std::make_unique<TXRQuery>();
    q->SetDatabase(DMRepres->XRDtRepres);
    q->SQL().SetText(sql);
    q->Open();
    return q;
}

void GuardaClientes(const DataSet &origem, TRespostaLote &r)
{
    r.camposClientes = origem.fieldDefs();
    r.clientes.clear();
    for (int i = 0; i < origem.recordCount(); ++i) {
        Row linha;
        for (int c = 0; c < origem.fieldCount(); ++c)
            linha.push_back(origem.valueAt(i, c));
        r.clientes.push_back(std::move(linha));
    }
}

void TransfereRest(const TPacoteLote &p, TRespostaLote &r)
{
    HttpRequest req;
    req.method = HttpMethod::Post;
    req.url = p.sUrl;
    req.timeoutMs = p.iTimeoutMs;
    req.headers = {
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"token", TDMComunicacao::kToken},
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "PUT, POST, GET, DELETE"},
        {"Access-Control-Allow-headers", "accept, authorization, origin"},
        {"Content-Type", "application/json"},
    };
    req.body = p.corpo;
    const HttpResponse resp = HttpClient().request(req);
    // from here on the server has read the batch: any doubt is "uncertain"
    r.resultado = TResultadoEnvio::Incerto;
    if (resp.status < 200 || resp.status >= 300) {
        r.sCausa = QStringLiteral("O servidor respondeu com erro (HTTP %1).").arg(resp.status);
        r.sDetalhe = QString::fromUtf8(resp.body.left(300)).trimmed();
        return;
    }
    const auto j = ordered_json::parse(resp.body.begin(), resp.body.end(), nullptr, false);
    if (resp.body.trimmed().isEmpty() || j.is_discarded() || !j.is_array() || j.empty() || !j[0].is_object()) {
        r.sCausa = QStringLiteral("Resposta do servidor inválida.");
        r.sDetalhe = QString::fromUtf8(resp.body.left(300));
        return;
    }
    const ordered_json &o = j[0];
    r.sRejeitados = TDMComunicacao::LeChave(o, "pedrejeitados");
    const auto it = o.find("CodClientes");
    if (it != o.end() && it->is_array()) {
        DataSet codigos;
        TDMComunicacao::PreencheAdaptador(*it, codigos);
        GuardaClientes(codigos, r);
    }
    r.resultado = TDMComunicacao::LeChave(o, "resultado", true) == QLatin1String("TRUE") ? TResultadoEnvio::Aceito
                                                                                          : TResultadoEnvio::Recusado;
}

void TransfereDataSnap(const TPacoteLote &p, TRespostaLote &r)
{
    p.proxy->SetVersaoRepres(p.sVersao);
    // the version call went through; from here on the server may hold the batch
    r.resultado = TResultadoEnvio::Incerto;
    NamedDataSets codigos;
    QString rejeitados;
    const bool ok = p.proxy->CarregaPedidos(p.sCodRep, p.iNrLote, p.lista, rejeitados, codigos);
    r.sRejeitados = rejeitados;
    if (!ok) {
        r.resultado = TResultadoEnvio::Recusado;
        return;
    }
    if (codigos.size() != 1) {
        r.sCausa = QStringLiteral("Resposta do servidor inválida.");
        r.sDetalhe = QStringLiteral("%1 listas de códigos de clientes na resposta").arg(codigos.size());
        return;
    }
    GuardaClientes(*codigos.front().second, r);
    r.resultado = TResultadoEnvio::Aceito;
}

} // namespace

TPacoteLote MontaPacoteLote(const QString &sCodRep, const QString &sPedidos, int iNrLote)
{
    TPacoteLote p;
    p.bRest = Retaguarda().EhRest();
    p.sCodRep = sCodRep;
    p.iNrLote = iNrLote;
    if (p.bRest) {
        p.corpo = QByteArray::fromStdString(TDMComunicacao::MontaCorpoPedidos(sPedidos).dump());
        if (DMComunicacao) {
            p.sUrl = DMComunicacao->UrlBase(QStringLiteral("UpdateEnviaInformacoes?lote=") + QString::number(iNrLote)
                                            + QStringLiteral("&codrep=")
                                            + QString::fromLatin1(QUrl::toPercentEncoding(sCodRep.trimmed())));
            p.iTimeoutMs = DMComunicacao->TimeoutMs;
        }
        return p;
    }
    // The fingerprint travels with the header, so that a batch the server
    // stored without our knowing is recognised when it is sent again.
    QString sqlPedidos = SqlPedidosEnvio(sPedidos);
    sqlPedidos.replace(QLatin1String("PED_TABPRZ, "), QLatin1String("PED_TABPRZ, PED_MD5, "));
    const auto pedidos = AbreLocal(sqlPedidos);
    const auto itens = AbreLocal(SqlItensEnviar(sPedidos));
    const auto clientes = AbreLocal(SqlClientesEnviar());
    const auto contatos = AbreLocal(SqlContatosEnviar());
    p.lista = encodeDataSetList({{QStringLiteral("PEDIDO"), pedidos.get()},
                                 {QStringLiteral("PED_ITEN"), itens.get()},
                                 {QStringLiteral("CLIENTE"), clientes.get()},
                                 {QStringLiteral("CONTATO_CLI"), contatos.get()}});
    TfmXRSkin::GetVersao(p.sVersao);
    // made here: the proxy is a child of the module, which lives on this thread
    if (ClientModule1)
        p.proxy = ClientModule1->ServerMethods1Client();
    return p;
}

TRespostaLote TransfereLote(const TPacoteLote &p)
{
    TRespostaLote r;
    r.resultado = TResultadoEnvio::Recusado;
    try {
        if (p.bRest) {
            if (p.sUrl.isEmpty())
                throw std::logic_error("DMComunicacao not created");
            TransfereRest(p, r);
        } else {
            if (!p.proxy)
                throw std::logic_error("ClientModule1 not created");
            TransfereDataSnap(p, r);
        }
    } catch (const NetError &e) {
        // a transfer broken after the request left may have been stored
        if (NaoChegouAoServidor(e))
            r.resultado = TResultadoEnvio::Recusado;
        else if (p.bRest)
            r.resultado = TResultadoEnvio::Incerto;
        r.sCausa = e.message();
        r.sDetalhe = e.detail();
    } catch (const EDSRestProtocolError &e) {
        r.sCausa = QStringLiteral("O servidor respondeu com erro (HTTP %1).").arg(e.Status());
        r.sDetalhe = e.message() + QStringLiteral(" ") + e.ResponseText().left(300);
    } catch (const DataSetStreamError &e) {
        r.sCausa = QStringLiteral("Resposta do servidor inválida.");
        r.sDetalhe = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        r.sCausa = QStringLiteral("Falha inesperada no envio.");
        r.sDetalhe = QString::fromUtf8(e.what());
    }
    return r;
}

// ---------------------------------------------------------------- held messages

namespace {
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
    auto servico = std::make_unique<Servico>(nullptr);
    m_servico = servico.get();
    m_servico->m_anterior = setDialogService(std::move(servico));
}

TServicoRetencao::~TServicoRetencao()
{
    // Put the wrapped service back only when nothing was installed over
    // ours meanwhile; otherwise ours stays below, passing everything on.
    if (&dialogs() == m_servico) {
        auto anterior = std::move(m_servico->m_anterior);
        setDialogService(std::move(anterior));
    }
}

QString CausaFalhaLocal(const QString &sTextoMotor)
{
    const QString t = sTextoMotor.toLower();
    if (t.contains(QLatin1String("at trigger")) || t.contains(QLatin1String("exception ")))
        return QStringLiteral("Uma regra do banco de dados local (gatilho) recusou a gravação.");
    if (t.contains(QLatin1String("lock conflict")) || t.contains(QLatin1String("deadlock")))
        return QStringLiteral("Registros em uso por outra operação no banco de dados local.");
    if (t.contains(QLatin1String("timeout expired")))
        return QStringLiteral("Tempo esgotado aguardando o banco de dados local.");
    return QStringLiteral("Erro ao gravar no banco de dados local.");
}
