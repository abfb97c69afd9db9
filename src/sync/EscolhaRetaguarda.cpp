/*
 * Chooses which of two server back-ends answers the shared order and sync operations, and turns an
 * upload's transfer failures into a result and a message. Retaguarda() returns one of two static
 * adapters. One forwards each IRetaguarda call to the JSON module (DMComunicacao), the other to
 * the DataSnap module (ClientModule1), and the choice is re-read from DMRepres->bConexaoRest() on
 * every call. ExecutaEnvio runs a transfer and maps its exceptions onto Recusado or Incerto, plus
 * a cause for the user and a detail for the log; ReportaFalhaEnvio later logs the detail and shows
 * the cause. DataHoraServidor and InstalaEscolhaRetaguarda are thin helpers over the same two
 * modules.
 */
#include "sync/EscolhaRetaguarda.h"

#include "data/XRFuncoesDB.h"
#include "data/untDMRepres.h"
#include "platform/DataSetStream.h"
#include "platform/DialogService.h"
#include "platform/net/HttpClient.h"
#include "sync/untDMComunicacao.h"
#include "sync/untDMRemoto.h"

#include <stdexcept>

namespace {

// libcurl's codes for a server that was never reached: nothing was sent.
constexpr int kCurlSemProxy = 5;
constexpr int kCurlSemEndereco = 6;
constexpr int kCurlSemConexao = 7;

// True only for one of these connection failures that the user did not cancel. A cancelled
// transfer carrying one of these codes still counts as possibly reached, so on the JSON back-end
// it ends as Incerto.
bool NaoChegouAoServidor(const NetError &e)
{
    const int c = e.curlCode();
    return !e.cancelled() && (c == kCurlSemProxy || c == kCurlSemEndereco || c == kCurlSemConexao);
}

// Throws std::logic_error rather than dereferencing a null global when the JSON module does not
// exist yet; every RetaguardaRest call goes through here.
TDMComunicacao &Rest()
{
    if (!DMComunicacao)
        throw std::logic_error("DMComunicacao not created");
    return *DMComunicacao;
}

// The same guard for the DataSnap module, used by every RetaguardaDataSnap call and by
// DataHoraServidor's DataSnap path.
TClientModule1 &Modulo()
{
    if (!ClientModule1)
        throw std::logic_error("ClientModule1 not created");
    return *ClientModule1;
}

// Forwards each operation unchanged to the JSON module. Its connection test passes false to
// RetornaConexao, while the probe installed by InstalaEscolhaRetaguarda passes true.
class RetaguardaRest final : public IRetaguarda {
public:
    bool EhRest() const override { return true; }
    bool RetornaConexao() override { return Rest().RetornaConexao(false); }
    int ConfereSenha(const QString &u, const QString &s, const QString &c) override { return Rest().ConfereSenha(u, s, c); }
    QString GetVersaoServ(TDesfecho *d) override { return Rest().GetVersaoServ(d); }
    QDateTime DataServidor(const QString &t) override { return Rest().DataServidor(t); }
    void GetCfgDisponivel(int i, const QString &c, DataSet *u, DataSet *d) override { Rest().GetCfgDisponivel(i, c, u, d); }
    bool CarregaTabelas(int i, const QString &c, bool r) override { return Rest().CarregaTabelas(i, c, r); }
    bool GravaDadosEmpresa(int i) override { return Rest().GravaDadosEmpresa(i); }
    bool RetornaCodCliRepres(DataSet *t) override { return Rest().RetornaCodCliRepres(t); }
    QString AtualizaNmRepresentante(const QString &c) override { return Rest().AtualizaNmRepresentante(c); }
    QString AtualizaEmailFone(const QString &c, QString &f) override { return Rest().AtualizaEmailFone(c, f); }
    bool AtualizaConfigRepres(int i, const QString &c) override { return Rest().AtualizaConfigRepres(i, c); }
    void InformaVersao(const QString &v, const QString &c) override { Rest().PostVersaoRepresen(v, c); }
    bool ExistePedido(const QString &c, const QString &p, int &l, QDateTime &d, QDateTime &h,
                      TDesfecho *desfecho) override
    {
        return Rest().ExistePedido(c, p, l, d, h, desfecho);
    }
    TResultadoEnvio EnviaPedidos(const QString &c, const QString &p, int l, QString &r, DataSet *t) override
    {
        return Rest().EnviaPedidos(c, p, l, r, t);
    }
    std::optional<QDateTime> DataServidorEnvio(const QString &t) override { return Rest().RespostaDataServidor(t); }
};

// Forwards to the DataSnap module, mostly through its ServerMethods1Client proxy. Every TDesfecho
// pointer is ignored, so a caller's outcome record stays at its defaults on this back-end.
class RetaguardaDataSnap final : public IRetaguarda {
public:
    bool EhRest() const override { return false; }
    bool RetornaConexao() override { return Modulo().RetornaConexao(); }
    int ConfereSenha(const QString &u, const QString &s, const QString &c) override { return Modulo().ConfereSenha(u, s, c); }
    QString GetVersaoServ(TDesfecho *) override { return Modulo().ServerMethods1Client()->GetVersaoServ(); }
    QDateTime DataServidor(const QString &t) override { return Modulo().ServerMethods1Client()->DataServidor(t); }
    void GetCfgDisponivel(int i, const QString &c, DataSet *u, DataSet *d) override { Modulo().GetCfgDisponivel(i, c, u, d); }
    bool CarregaTabelas(int i, const QString &c, bool r) override { return Modulo().CarregaTabelas(i, c, r); }
    bool GravaDadosEmpresa(int i) override { return Modulo().GravaDadosEmpresa(i); }
    bool RetornaCodCliRepres(DataSet *t) override { return Modulo().RetornaCodCliRepres(t); }
    QString AtualizaNmRepresentante(const QString &c) override
    {
        return Modulo().ServerMethods1Client()->AtualizaNmRepresentante(c);
    }
    QString AtualizaEmailFone(const QString &c, QString &f) override
    {
        return Modulo().ServerMethods1Client()->AtualizaEmailFone(c, f);
    }
    bool AtualizaConfigRepres(int i, const QString &c) override
    {
        return Modulo().ServerMethods1Client()->AtualizaConfigRepres(i, c);
    }
    void InformaVersao(const QString &v, const QString &c) override
    {
        Modulo().ServerMethods1Client()->GetVersaoRepresen(v, c);
    }
    bool ExistePedido(const QString &c, const QString &p, int &l, QDateTime &d, QDateTime &h, TDesfecho *) override
    {
        return Modulo().ServerMethods1Client()->ExistePedido(c, p, l, d, h);
    }
    TResultadoEnvio EnviaPedidos(const QString &c, const QString &p, int l, QString &r, DataSet *t) override
    {
        return Modulo().EnviaPedidos(c, p, l, r, t);
    }
    // A std::exception and an invalid date both become nullopt, so the caller cannot tell a failed
    // call from an empty answer. Exceptions not derived from std::exception still propagate.
    std::optional<QDateTime> DataServidorEnvio(const QString &t) override
    {
        try {
            const QDateTime d = Modulo().ServerMethods1Client()->DataServidor(t);
            if (d.isValid())
                return d;
        } catch (const std::exception &) {
        }
        return std::nullopt;
    }
};

} // namespace

// Both adapters are function-local statics, built once on first use. The choice between them is
// made again on every call, and a missing DMRepres falls to DataSnap.
IRetaguarda &Retaguarda()
{
    static RetaguardaRest rest;
    static RetaguardaDataSnap dataSnap;
    if (DMRepres && DMRepres->bConexaoRest())
        return rest;
    return dataSnap;
}

// Same split as DataServidorEnvio: the JSON side returns RespostaDataServidor's optional as is,
// and the DataSnap side turns an exception or an invalid date into nullopt.
std::optional<QDateTime> DataHoraServidor(const QString &sTipo)
{
    if (Retaguarda().EhRest())
        return Rest().RespostaDataServidor(sTipo);
    try {
        const QDateTime dt = Modulo().ServerMethods1Client()->DataServidor(sTipo);
        if (dt.isValid())
            return dt;
    } catch (const std::exception &) {
        // the caller falls back to the local clock and logs it
    }
    return std::nullopt;
}

void InstalaEscolhaRetaguarda()
{
    // The lambda re-checks DMComunicacao on every probe, so it answers false instead of
    // dereferencing null while the JSON module does not exist; that lets it be installed before
    // the module is created.
    TDMRepres::GanchosPadrao().RetornaConexaoRest = [] { return DMComunicacao && DMComunicacao->RetornaConexao(true); };
}

TRespostaLote ExecutaEnvio(const std::function<void(TRespostaLote &)> &transfere, bool bRest)
{
    // Starts as Recusado, so a transfer that throws before it has moved the result stays refused.
    TRespostaLote r;
    r.resultado = TResultadoEnvio::Recusado;
    try {
        // Only a NetError on the JSON back-end is rewritten to Incerto. Every other exception
        // keeps whatever result the transfer had already set and only fills in the cause and
        // detail.
        transfere(r);
    } catch (const NetError &e) {
        // a transfer broken after the request left may have been stored
        if (NaoChegouAoServidor(e))
            r.resultado = TResultadoEnvio::Recusado;
        else if (bRest)
            r.resultado = TResultadoEnvio::Incerto;
        r.sCausa = e.message();
        r.sDetalhe = e.detail();
    } catch (const EDSRestProtocolError &e) {
        // For example, a 500 answer gives the cause "...(HTTP 500)." and a detail made of the
        // message plus at most 300 characters of the response body.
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

void ReportaFalhaEnvio(const TRespostaLote &r)
{
    // ExecutaEnvio sets a cause only in its catch blocks, so an upload that raised nothing shows
    // nothing here.
    if (r.sCausa.isEmpty())
        return;
    // The detail is logged only when it adds something. An empty detail, or one equal to the
    // cause, goes to neither place, and only the cause is shown.
    if (!r.sDetalhe.isEmpty() && r.sDetalhe != r.sCausa) {
        try {
            GravaLogArquivo(NomeMaquina(), QString(), DMRepres ? DMRepres->sCodRep : QString(),
                            r.sCausa + QStringLiteral(" (") + r.sDetalhe + QLatin1Char(')'));
        } catch (...) {
            // the log is a courtesy
        }
    }
    dialogs().showMessage(r.sCausa);
}
