#pragma once

#include "platform/DataSet.h"
#include "platform/net/HttpClient.h"
#include "sync/EscolhaRetaguarda.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The JSON REST API back-end. Every operation is one blocking request; a
// failed request is reported once with ShowMessage (never in the silent
// connection test) and then behaves as "no answer".
namespace background {
class CancelSource;
}

class TDMComunicacao : public QObject {
    Q_OBJECT
public:
    explicit TDMComunicacao(QObject *owner = nullptr);
    ~TDMComunicacao() override;

    QString DsHost;
    int NrPorta = 0;
    int TimeoutMs = 90000;

    static constexpr const char *kToken = "d1c0b2e9f4a7d5c8b6e3f0a1c9d2e7b4";

    // desfecho (may be null everywhere): how the request ended.
    bool RetornaConexao(bool pbInicio);
    QString GetVersaoServ(TDesfecho *desfecho = nullptr);
    int ConfereSenha(const QString &psUsuario, const QString &psSenha, const QString &psCodRep);
    QDateTime DataServidor(const QString &psTipo);
    // The same, but none when the server gave no answer.
    std::optional<QDateTime> RespostaDataServidor(const QString &psTipo);
    void GetCfgDisponivel(int piConfig, const QString &psCodRep, DataSet *poCDSUltSinc, DataSet *poCDSCfgDisp);
    bool CarregaTabelas(int piCodigo, const QString &psCodRep, bool pbRecarregaClientes);
    bool GravaDadosEmpresa(int piCodigo);
    QString AtualizaNmRepresentante(const QString &psCodRep);
    QString AtualizaEmailFone(const QString &psCodRep, QString &psNrFone);
    bool AtualizaConfigRepres(int psConfig, const QString &psRepres);
    void PostVersaoRepresen(const QString &psVersao, const QString &psCodRep);
    // Progress: (position, maximum). Throws EAbort after showing an error.
    void AtualizaEstoque(int piCodigo, const std::function<void(int, int)> &pBarraProgresso = {});
    bool ExistePedido(const QString &psCodRep, const QString &psPedido, int &piNrLote, QDateTime &pDataSinc,
                      QDateTime &pHoraSinc, TDesfecho *desfecho = nullptr);
    bool RetornaCodCliRepres(DataSet *poCodClientes);
    bool CarregaPedidos(const QString &psCodRep, const QString &psPedidos, int piNrLote, QString &psLPedRejeitados,
                        DataSet *poCDSCodCliente);
    // CarregaPedidos telling a refused upload from one the server may have stored.
    TResultadoEnvio EnviaPedidos(const QString &psCodRep, const QString &psPedidos, int piNrLote,
                                 QString &psLPedRejeitados, DataSet *poCDSCodCliente);
    // EnviaPedidos in two halves: the request made from the listed local
    // orders (main thread: it reads the database), and its transfer with
    // the answer read (any thread; never throws).
    HttpRequest MontaEnvioPedidos(const QString &psCodRep, const QString &psPedidos, int piNrLote);
    static TRespostaLote TransfereEnvioPedidos(const HttpRequest &req);

    // The send must tell "the server never got it" from "it may have acted on it".
    using TFalha = TDesfecho::Falha;
    // While set, requests made on the main thread (and the decoding of a
    // load) run on a thread of their own, so the calling window keeps
    // painting; cancelling the source ends them at once. The caller keeps
    // its buttons off meanwhile. Null: requests block the caller as before.
    void DefineSegundoPlano(const background::CancelSource *cancelamento) { m_segundoPlano = cancelamento; }
    // A transfer error that happened before the server could read anything.
    static bool FalhaDeConexao(const QString &mensagem);
    void BuscaDadosSQL(const QString &psSQL, DataSet *poResultado, DataSet *poParametros,
                       TDesfecho *desfecho = nullptr);
    std::optional<nlohmann::ordered_json> ExecutaSqlSelect(const QString &sBaseDados, const QString &sSQL,
                                                           TDesfecho *desfecho = nullptr);

    static QString TrataCampo(const QString &psCampo, bool bMaiuscula);

    // Pure helpers, public for tests.
    static double ConverteNumero(const QString &texto);
    static QDate ConverteData(const QString &texto);
    static QVariant ConverteValorCampo(FieldType tipo, const QString &texto);
    // Text form of a JSON value as the key readers see it.
    static QString TextoValor(const nlohmann::ordered_json &v);
    // Reads a key of an answer object: cleaned text, empty when missing.
    static QString LeChave(const nlohmann::ordered_json &obj, const char *chave, bool bMaiuscula = false);
    // A row list as the adapter reads it: text columns named by the keys.
    struct TabelaMontada {
        std::vector<FieldDef> defs;
        std::vector<Row> linhas;
    };
    static TabelaMontada MontaAdaptador(const nlohmann::ordered_json &linhas);
    // Both ways of filling a memory table from a row list.
    static void PreencheAdaptador(const nlohmann::ordered_json &linhas, DataSet &tabela);
    static void PreencheChaves(const nlohmann::ordered_json &linhas, DataSet &tabela, bool nomesMaiusculos);
    // The order-upload body from the local orders listed (quoted, ", ").
    static nlohmann::ordered_json MontaCorpoPedidos(const QString &psPedidos);
    // Query text of BuscaDadosSQL's parameter table ("a=1&b=2").
    static QString MontaParametrosSQL(DataSet *poParametros);

    // The base URL of a resource: scheme added when missing, trailing "/" dropped.
    QString UrlBase(const QString &recurso) const;

private:
    enum class Verbo { Get, Get1, Post, Put };
    // How one transfer ended; made on any thread, reported on the caller's.
    struct Recebido {
        std::optional<nlohmann::ordered_json> json;
        QString erro, detalhe; // what the user reads; the log's English
        bool cancelada = false;
        TFalha falha = TFalha::Nenhuma;
    };
    // A request's query parameters and body, made by the caller for its own call.
    using Parametros = std::vector<std::pair<QString, QString>>;
    HttpRequest MontaRequisicao(const QString &recurso, Verbo verbo, const Parametros &parametros = {},
                                const std::optional<nlohmann::ordered_json> &corpo = std::nullopt) const;
    static Recebido Transfere(const HttpRequest &req);
    // Shows and logs a failure (never in the silent test or when
    // cancelled) and hands the outcome to desfecho; true when an answer
    // array came.
    static bool Reporta(const Recebido &r, Verbo verbo, TDesfecho *desfecho);
    bool SegundoPlano() const;
    // The request core: the answer array, or none (reported unless silent).
    std::optional<nlohmann::ordered_json> ExecutaRequisicao(
        const QString &recurso, Verbo verbo, const Parametros &parametros = {},
        const std::optional<nlohmann::ordered_json> &corpo = std::nullopt, TDesfecho *desfecho = nullptr);
    // Element 0 of an answer when it is an object.
    static const nlohmann::ordered_json *Objeto(const std::optional<nlohmann::ordered_json> &resposta);

    const background::CancelSource *m_segundoPlano = nullptr;
};

extern TDMComunicacao *DMComunicacao;
