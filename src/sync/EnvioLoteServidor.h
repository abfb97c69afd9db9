#pragma once

#include "platform/DataSet.h"
#include "platform/net/HttpClient.h"
#include "sync/EscolhaRetaguarda.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TServerMethods1Client;

// The batch upload in two halves, so the transfer can run off the main
// thread: what goes to the server is read from the local database first (on
// the main thread, which owns the connection) by the run's back-end client,
// then sent by that client's transfer, which touches nothing but the network.
struct TPacoteLote {
    bool bRest = true;
    // JSON back-end: the request
    HttpRequest requisicao;
    // DataSnap back-end: the proxy call's inputs
    TServerMethods1Client *proxy = nullptr;
    QString sCodRep;
    int iNrLote = 0;
    QByteArray lista;
    QString sVersao;
};

// Main thread: reads the listed orders ("'00012', '00015'") for the run's back-end.
TPacoteLote MontaPacoteLote(const QString &sCodRep, const QString &sPedidos, int iNrLote);
// Any thread: the upload and its answer. Never throws.
TRespostaLote TransfereLote(const TPacoteLote &p);

// Keeps the texts that server clients show with showMessage on the calling
// thread while it lives, instead of showing them: the send then reports a
// failure once, in its own message. Texts of other threads pass through.
// Needs a TServicoRetencao installed for its messages to be caught.
class TRetencaoMensagens {
public:
    TRetencaoMensagens();
    ~TRetencaoMensagens();
    TRetencaoMensagens(const TRetencaoMensagens &) = delete;
    TRetencaoMensagens &operator=(const TRetencaoMensagens &) = delete;

    QStringList Textos() const { return m_textos; }

private:
    friend class TServicoRetencao;
    QStringList m_textos;
    TRetencaoMensagens *m_anterior;
};

// Installs, for its life, the dialog service that lets TRetencaoMensagens
// catch texts; every other call goes to the service it wraps.
class TServicoRetencao {
public:
    TServicoRetencao();
    ~TServicoRetencao();
    TServicoRetencao(const TServicoRetencao &) = delete;
    TServicoRetencao &operator=(const TServicoRetencao &) = delete;

private:
    class Servico;
    Servico *m_servico; // owned by the dialog-service slot while installed
};

// A Portuguese cause for a local database failure (the engine's text goes to the log).
QString CausaFalhaLocal(const QString &sTextoMotor);
