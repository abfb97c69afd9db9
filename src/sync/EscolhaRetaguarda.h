#pragma once

#include "platform/DataSet.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// How one server request ended, handed to the caller that made it: never
// read back from the shared client, which another call may be using.
struct TDesfecho {
    enum class Falha { Nenhuma, SemConexao, Incerta };
    Falha falha = Falha::Nenhuma;
    // No answer array came: a failure, or an empty body.
    bool semResposta = false;
    // Stopped through its cancel source; nothing was shown.
    bool cancelada = false;
};

// How an order upload ended. Incerto: the server may have stored the batch
// (time-out, dropped connection, unreadable or error answer), so nothing may
// be marked; Recusado: it surely holds nothing of it.
enum class TResultadoEnvio { Aceito, Recusado, Incerto };

// How an order upload's transfer ended; made on any thread.
struct TRespostaLote {
    TResultadoEnvio resultado = TResultadoEnvio::Recusado;
    QString sRejeitados;
    // The answer's customer codes (CodCliRep, CodCli), as a table.
    std::vector<FieldDef> camposClientes;
    std::vector<Row> clientes;
    // Why it failed: for the user (Portuguese) and for the error log.
    QString sCausa;
    QString sDetalhe;
};

// Runs an upload's transfer, which fills the answer and moves `resultado`
// to Incerto once the server may hold the batch. Its exceptions become the
// cause: a transfer that never reached the server is refused; on the JSON
// back-end (bRest) any other broken transfer may have been stored. Never throws.
TRespostaLote ExecutaEnvio(const std::function<void(TRespostaLote &)> &transfere, bool bRest);
// Shows a failed upload's cause (its detail goes to the error log).
void ReportaFalhaEnvio(const TRespostaLote &r);

// The server operations that exist once per back-end with the same
// arguments. The JSON side reports its own failures and answers "nothing";
// the DataSnap side raises them to the caller.
class IRetaguarda {
public:
    virtual ~IRetaguarda() = default;
    virtual bool EhRest() const = 0;
    virtual bool RetornaConexao() = 0; // with messages
    virtual int ConfereSenha(const QString &sUsuario, const QString &sSenha, const QString &sCodRep) = 0;
    // desfecho (may be null): how the request ended.
    virtual QString GetVersaoServ(TDesfecho *desfecho) = 0;
    virtual QDateTime DataServidor(const QString &sTipo) = 0;
    virtual void GetCfgDisponivel(int iConfig, const QString &sCodRep, DataSet *oCDSUltSinc, DataSet *oCDSCfgDisp) = 0;
    virtual bool CarregaTabelas(int iCodigo, const QString &sCodRep, bool bRecarregaClientes) = 0;
    virtual bool GravaDadosEmpresa(int iCodigo) = 0;
    virtual bool RetornaCodCliRepres(DataSet *oCodClientes) = 0;
    virtual QString AtualizaNmRepresentante(const QString &sCodRep) = 0;
    virtual QString AtualizaEmailFone(const QString &sCodRep, QString &sNrFone) = 0;
    virtual bool AtualizaConfigRepres(int iConfig, const QString &sCodRep) = 0;
    // Reports the program version (JSON: PostVersaoRepresen; DataSnap: GetVersaoRepresen).
    virtual void InformaVersao(const QString &sVersao, const QString &sCodRep) = 0;
    virtual bool ExistePedido(const QString &sCodRep, const QString &sPedido, int &iNrLote, QDateTime &dDataSinc,
                              QDateTime &dHoraSinc, TDesfecho *desfecho) = 0;

    // The order batch upload; its own failures are reported to the user.
    // Customer codes of the answer are appended to oCDSRetClientes.
    virtual TResultadoEnvio EnviaPedidos(const QString &sCodRep, const QString &sPedidos, int iNrLote,
                                         QString &sRejeitados, DataSet *oCDSRetClientes) = 0;
    // DataServidor that tells a missing answer from a date.
    virtual std::optional<QDateTime> DataServidorEnvio(const QString &sTipo) = 0;
};

// The twin of the run's back-end (DMRepres->bConexaoRest(), asked once per run).
IRetaguarda &Retaguarda();

// The server's date ("D") or time ("H") through the run's back-end; none
// when the server gave no answer (a JSON failure was shown already).
std::optional<QDateTime> DataHoraServidor(const QString &sTipo);

// Installs the silent JSON connection test as the local-database module's
// back-end probe; the program body calls it before creating that module.
void InstalaEscolhaRetaguarda();
