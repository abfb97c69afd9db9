/*
 * Drives the order-upload screen. It loads local orders into CDSPedidos, lets the user mark them,
 * checks them against the server, sends the marked ones as one batch and then marks them locally.
 * Every server call goes through NoServidor, which runs it on a worker via background::run with
 * the m_cancela token, holds its showMessage texts in m_retidos and signals Ocupado around the
 * call. Callers then run MostraRetidos and ParaSeCancelado. Envia and ConsiderarEnviado are the
 * entry points: each refuses to start while m_enviando is set, installs a TServicoRetencao for the
 * run, and turns any exception into one message through CausaDe.
 */
#include "sync/EnvioPedidosControle.h"

#include "data/UntFuncoes.h"
#include "data/XRFuncoesDB.h"
#include "data/XRQuery.h"
#include "data/XRTransaction.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/DialogService.h"
#include "platform/net/HttpClient.h"
#include "sync/EnvioLoteServidor.h"
#include "sync/EscolhaRetaguarda.h"
#include "sync/untDMCRemoto.h"
#include "sync/untDMComunicacao.h"
#include "sync/untDMRemoto.h"

#include <QScopeGuard>

namespace {

const QString kMarcado = QStringLiteral("S");

void RegistraLog(const QString &texto)
{
    // Log writing runs inside error paths and must not throw from them. If writing the log file
    // fails, the text goes to the Qt warning log instead.
    try {
        GravaLogArquivo(NomeMaquina(), QString(), QString(), texto);
    } catch (...) {
        qWarning("%s", qUtf8Printable(texto));
    }
}

// A JSON request of a JSON run failed; the client has already said why.
bool SemRespostaRest(const TDesfecho &d)
{
    // Only a failure on the JSON back-end stops the caller. On the DataSnap back-end a failed
    // TDesfecho is ignored here.
    return Retaguarda().EhRest() && d.falha != TDesfecho::Falha::Nenhuma;
}

QString MensagemIncerta(int nrLote)
{
    return QStringLiteral("Não foi possível confirmar o envio do lote %1. Verifique os pedidos com \"Considerar "
                          "Enviado\" antes de enviar novamente.")
        .arg(nrLote);
}

QString ComMotivo(const QString &mensagem, const QString &causa)
{
    // An empty cause leaves the message unchanged. Otherwise the cause is appended after a blank
    // line, for example "Falha no Envio de Pedidos!\r\rMotivo: <cause>".
    return causa.isEmpty() ? mensagem : mensagem + QStringLiteral("\r\rMotivo: ") + causa;
}

} // namespace

TEnvioPedidosControle::TEnvioPedidosControle(const QString &sTitulo)
    : m_titulo(sTitulo)
{
    CDSPedidos.setObjectName(QStringLiteral("CDSPedidos"));
    CDSPedidos.setFieldDefs({
        {QStringLiteral("IdSelecionado"), FieldType::String, 1},
        {QStringLiteral("PED_NUME"), FieldType::String, 5},
        {QStringLiteral("PED_DTCA"), FieldType::Date},
        {QStringLiteral("PED_CCLI"), FieldType::String, 20},
        {QStringLiteral("CLI_CNPJ"), FieldType::String, 20},
        {QStringLiteral("CLI_NOME"), FieldType::String, 100},
        {QStringLiteral("QTDTOTAL"), FieldType::Float},
        {QStringLiteral("VLRTOTAL"), FieldType::Bcd, 0, 4},
        {QStringLiteral("iSel"), FieldType::Boolean},
        {QStringLiteral("VLRLIQ"), FieldType::Float},
        {QStringLiteral("PED_MD5"), FieldType::String, 32},
    });
    const struct {
        const char *campo, *titulo;
    } titulos[] = {{"IdSelecionado", "Sel."},       {"PED_NUME", "Pedido"},      {"PED_DTCA", "Data"},
                   {"CLI_NOME", "Cliente"},         {"QTDTOTAL", "Qtd. Peças"}, {"VLRTOTAL", "Valor Pedido"},
                   {"VLRLIQ", "Valor Líquido"}};
    // Only the listed fields get a caption; the others, such as PED_MD5 or iSel, keep their
    // default label.
    for (const auto &t : titulos)
        CDSPedidos.fieldByName(QString::fromLatin1(t.campo))->displayLabel = QString::fromUtf8(t.titulo);
    CDSPedidos.fieldByName(QStringLiteral("VLRTOTAL"))->displayFormat = QStringLiteral("#,##0.00");
    CDSPedidos.fieldByName(QStringLiteral("VLRLIQ"))->displayFormat = QStringLiteral("#,##0.00");
    // rows come only from the database
    CDSPedidos.beforeInsert = [this](DataSet &) {
        // Rows may be added only while AtualizaListaPedidos has set bCarregando. Any other insert,
        // for example from the grid, is cancelled with EAbort.
        if (!bCarregando)
            throw EAbort();
    };
    CDSPedidos.open();
    CDSRetClientes.setObjectName(QStringLiteral("CDSRetClientes"));
}

void TEnvioPedidosControle::Mensagem(const QString &texto) const
{
    dialogs().messageBox(texto, m_titulo, MsgButtons::Ok, MsgIcon::Information);
}

template <class F>
auto TEnvioPedidosControle::NoServidor(F fn) -> std::invoke_result_t<F &>
{
    // m_retidos is cleared first so that it holds only this call's texts. The scope guard sends
    // Ocupado(false) even when the call throws.
    m_retidos.clear();
    if (Ocupado)
        Ocupado(true);
    const auto fim = qScopeGuard([this] {
        if (Ocupado)
            Ocupado(false);
    });
    // The worker writes into m_retidos through this pointer when it leaves. The guard is declared
    // after retencao, so it runs first during unwinding and still reads the holder's texts, even
    // when fn throws.
    QStringList *retidos = &m_retidos;
    return background::run(
        [fn, retidos]() mutable {
            // The holder must live on the worker thread, because t_retencao is thread-local. A
            // holder on the main thread would not see texts shown by the worker.
            TRetencaoMensagens retencao;
            const auto guarda = qScopeGuard([&] { *retidos = retencao.Textos(); });
            return fn();
        },
        m_cancela);
}

void TEnvioPedidosControle::MostraRetidos()
{
    // Every held text is logged. It is shown only when the run was not cancelled, so a cancelled
    // run shows the user nothing.
    for (const QString &t : std::as_const(m_retidos)) {
        RegistraLog(t);
        if (!m_cancela.cancelled())
            dialogs().showMessage(t);
    }
}

void TEnvioPedidosControle::ParaSeCancelado() const
{
    // Called after each server call, so a cancel becomes an EAbort. Envia and ConsiderarEnviado
    // catch EAbort without showing anything.
    if (m_cancela.cancelled())
        throw EAbort();
}

QString TEnvioPedidosControle::CausaDe(const std::exception &e) const
{
    // A NetError logs the transfer library's detail, and the user sees its short message. A REST
    // protocol error logs at most 300 characters of the answer body, and the user sees only the
    // HTTP status. A database error is mapped through CausaFalhaLocal. Any other error is shown as
    // its what() text.
    if (const auto *n = dynamic_cast<const NetError *>(&e)) {
        RegistraLog(n->detail());
        return n->message();
    }
    if (const auto *p = dynamic_cast<const EDSRestProtocolError *>(&e)) {
        RegistraLog(p->message() + QStringLiteral(" ") + p->ResponseText().left(300));
        return QStringLiteral("O servidor respondeu com erro (HTTP %1).").arg(p->Status());
    }
    const auto *d = dynamic_cast<const EDatabaseError *>(&e);
    const QString texto = d ? d->message() : QString::fromUtf8(e.what());
    RegistraLog(texto);
    return d ? CausaFalhaLocal(texto) : texto;
}

// ---------------------------------------------------------------- the list

void TEnvioPedidosControle::AtualizaListaPedidos()
{
    // bCarregando opens the beforeInsert check, and the guard closes it again even if a query
    // throws.
    bCarregando = true;
    const auto fim = qScopeGuard([this] { bCarregando = false; });
    TXRQuery *cfg = DMRepres->XRQConfigPed;
    cfg->Close();
    cfg->Open();
    // The offered batch number is the stored one plus one; for example, NRLOTE 41 gives NrLote 42.
    NrLote = cfg->fieldByName(QStringLiteral("NRLOTE"))->asInteger() + 1;
    CodRep = cfg->fieldByName(QStringLiteral("CODREP"))->asString();

    // Screen controls stay disabled while the table is emptied and refilled, and the guard enables
    // them again on any exit.
    CDSPedidos.disableControls();
    const auto libera = qScopeGuard([this] { CDSPedidos.enableControls(); });
    CDSPedidos.emptyTable();
    TXRQuery *q = DMRepres->XRQPedEnviar;
    q->Close();
    const QString cliente = Cliente.trimmed();
    // The customer filter is added to the SQL, and its parameter set, only when Cliente has text
    // other than blanks.
    q->SQL().SetText(SqlPedidosEnviar(!cliente.isEmpty()));
    q->ParamByName(QStringLiteral("DTINI"))->SetAsDate(DtIni);
    q->ParamByName(QStringLiteral("DTFIM"))->SetAsDate(DtFim);
    if (!cliente.isEmpty())
        q->ParamByName(QStringLiteral("CLIENTE"))->SetAsString(cliente);
    q->Open();
    static const char *const kCopiados[] = {"PED_NUME", "PED_DTCA", "PED_CCLI", "CLI_CNPJ", "CLI_NOME",
                                            "QTDTOTAL", "VLRTOTAL", "VLRLIQ",   "PED_MD5"};
    for (q->first(); !q->eof(); q->next()) {
        CDSPedidos.append();
        // Every loaded row starts unmarked ("N").
        CDSPedidos.fieldByName(QStringLiteral("IdSelecionado"))->setValue(QStringLiteral("N"));
        for (const char *c : kCopiados) {
            const QString campo = QString::fromLatin1(c);
            CDSPedidos.fieldByName(campo)->setValue(q->fieldByName(campo)->value());
        }
        CDSPedidos.post();
    }
    q->Close();
    CDSPedidos.first();
}

void TEnvioPedidosControle::Marca(bool marcado)
{
    // An empty table has no current row to edit.
    if (CDSPedidos.isEmpty())
        return;
    CDSPedidos.edit();
    CDSPedidos.fieldByName(QStringLiteral("IdSelecionado"))->setValue(marcado ? kMarcado : QStringLiteral("N"));
    CDSPedidos.post();
}

QStringList TEnvioPedidosControle::Marcados(const char *campo) const
{
    QStringList r;
    // Rows are read by index rather than through the cursor, so the current row is left alone.
    // Results follow table order, which is why Marcados("PED_NUME") and Marcados("CLI_CNPJ") line
    // up index by index.
    const int sel = CDSPedidos.fieldIndex(QStringLiteral("IdSelecionado"));
    const int col = CDSPedidos.fieldIndex(QString::fromLatin1(campo));
    for (int i = 0; i < CDSPedidos.recordCount(); ++i)
        if (CDSPedidos.valueAt(i, sel).toString() == kMarcado)
            r << CDSPedidos.valueAt(i, col).toString();
    return r;
}

// ---------------------------------------------------------------- server checks

bool TEnvioPedidosControle::LeVersaoChecagens()
{
    // Without the JSON module the version counts as 0. All server checks are then skipped, while
    // the local delivery-date check still runs.
    if (!DMComunicacao) {
        m_versao = 0;
        return true;
    }
    TDMComunicacao *rest = DMComunicacao;
    TDesfecho desfecho;
    const QString v = NoServidor([rest, &desfecho] { return rest->GetVersaoServ(&desfecho); });
    MostraRetidos();
    ParaSeCancelado();
    // without the version the checks that keep an order from being stored
    // twice would be skipped; the client has shown why
    if (SemRespostaRest(desfecho))
        return false;
    m_versao = VersaoComoNumero(v);
    return true;
}

std::vector<std::vector<QString>> TEnvioPedidosControle::ConsultaRemota(const QString &sBase, const QString &sSql,
                                                                        const std::vector<const char *> &chaves,
                                                                        bool &bFalhou)
{
    // bFalhou is set only by a failed request. An answer without a "dados" array just gives no
    // rows.
    bFalhou = false;
    std::vector<std::vector<QString>> linhas;
    // Without the JSON module no query is made: no rows and bFalhou false, which callers read as
    // "nothing found".
    if (!DMComunicacao)
        return linhas;
    TDMComunicacao *rest = DMComunicacao;
    TDesfecho desfecho;
    const auto r = NoServidor([rest, sBase, sSql, &desfecho] { return rest->ExecutaSqlSelect(sBase, sSql, &desfecho); });
    MostraRetidos();
    ParaSeCancelado();
    if (desfecho.falha != TDesfecho::Falha::Nenhuma) {
        bFalhou = true;
        return linhas;
    }
    if (!r || !r->contains("dados") || !(*r)["dados"].is_array())
        return linhas;
    // Each row holds the values of chaves in the order given, so a caller's l[0] and l[1] follow
    // its own key list.
    for (const auto &o : (*r)["dados"]) {
        std::vector<QString> linha;
        for (const char *c : chaves)
            linha.push_back(TDMComunicacao::LeChave(o, c));
        linhas.push_back(std::move(linha));
    }
    return linhas;
}

// A failed check cancels the send only on the JSON back-end. On the DataSnap back-end the send
// goes on without that check.
bool TEnvioPedidosControle::ChecagemFalhaCancela() const { return Retaguarda().EhRest(); }

bool TEnvioPedidosControle::ValidaPedidosEnviados()
{
    // Needs server version 7 or later; an unread version counts as 0.
    if (m_versao.value_or(0) < 7)
        return false;
    QStringList md5;
    // Blank hashes are dropped, and if none remain no query is made.
    for (const QString &m : Marcados("PED_MD5"))
        if (!m.trimmed().isEmpty())
            md5 << m;
    if (md5.isEmpty())
        return false;
    bool falhou = false;
    const auto linhas = ConsultaRemota(QStringLiteral("CONFIGURADOR"), SqlPedidosJaEnviados(md5), {"PED_MD5", "PED_NUME"},
                                       falhou);
    if (falhou)
        return ChecagemFalhaCancela();
    QString texto;
    // Each hash the server already has is looked up in the list, so the message pairs the local
    // order number with the server's number.
    for (const auto &l : linhas)
        if (CDSPedidos.locate({QStringLiteral("PED_MD5")}, {l[0]}))
            texto += QStringLiteral("Pedido ") + CDSPedidos.fieldByName(QStringLiteral("PED_NUME"))->asString()
                + QStringLiteral(", no configurador ") + l[1] + QStringLiteral(".\r");
    if (texto.isEmpty())
        return false;
    Mensagem(QStringLiteral("Envio cancelado. Pedido(s) já enviado(s) anteriormente: \r\r") + texto);
    return true;
}

bool TEnvioPedidosControle::ValidaClientesERP()
{
    if (m_versao.value_or(0) < 7)
        return false;
    bool falhou = false;
    const auto permitidos =
        ConsultaRemota(QStringLiteral("ERP"), SqlClientesPermitidos(DMRepres->BuscaCodRep()), {"CNPJ"}, falhou);
    if (falhou)
        return ChecagemFalhaCancela();
    QStringList cnpjs;
    for (const auto &l : permitidos)
        cnpjs << l[0];
    const QStringList numeros = Marcados("PED_NUME");
    const QStringList clientes = Marcados("CLI_CNPJ");
    QString texto;
    // clientes[i] belongs to numeros[i] because both come from Marcados over the same rows. A CNPJ
    // not in the allowed list is looked up again. The order is reported only when exactly one ERP
    // customer matches, so a CNPJ unknown to the ERP does not block the send.
    for (int i = 0; i < numeros.size(); ++i) {
        if (cnpjs.contains(clientes[i]))
            continue;
        const auto conhecido = ConsultaRemota(QStringLiteral("ERP"), SqlClienteERP(clientes[i]), {"CODCLI"}, falhou);
        if (falhou)
            return ChecagemFalhaCancela();
        if (conhecido.size() == 1)
            texto += QStringLiteral("Pedido ") + numeros[i] + '\r';
    }
    if (texto.isEmpty())
        return false;
    Mensagem(QStringLiteral("Envio cancelado. Pedido(s) com cliente não vinculado ao representante, inativo ou "
                            "bloqueado.\rFavor entrar em contato com o departamento comercial.\r\r")
             + texto);
    return true;
}

bool TEnvioPedidosControle::ValidaDataEntregaItens()
{
    // recNo is 1-based. The guard returns to that row if it is still in range, otherwise to the
    // first row, and unfreezes the grid on every exit.
    const int atual = CDSPedidos.recNo();
    if (CongelaGrade)
        CongelaGrade(true);
    const auto fim = qScopeGuard([&] {
        if (atual > 0 && atual <= CDSPedidos.recordCount())
            CDSPedidos.setRecNo(atual);
        else
            CDSPedidos.first();
        if (CongelaGrade)
            CongelaGrade(false);
    });
    const QStringList numeros = Marcados("PED_NUME");
    // Servers at version 17 or later need no check. For older servers the result is true (no
    // problem) only when SqlDataEntregaItens returns no rows for the marked orders.
    if (m_versao.value_or(0) >= 17 || numeros.isEmpty())
        return true;
    TXRQuery q;
    q.SetDatabase(DMRepres->XRDtRepres);
    q.SQL().SetText(SqlDataEntregaItens(numeros));
    q.Open();
    return q.isEmpty();
}

std::vector<std::pair<QString, QString>> TEnvioPedidosControle::BuscaPedidosRenumerar(bool &bFalhou)
{
    bFalhou = false;
    std::vector<std::pair<QString, QString>> r;
    const QStringList numeros = Marcados("PED_NUME");
    // Servers at version 6 or earlier, or an empty selection, skip renumbering.
    if (m_versao.value_or(0) <= 6 || numeros.isEmpty())
        return r;
    const auto linhas = ConsultaRemota(QStringLiteral("CONFIGURADOR"), SqlPedidosRenumerar(CodRep, numeros),
                                       {"ENVIADO", "MAIOR"}, bFalhou);
    for (const auto &l : linhas)
        r.emplace_back(l[0], l[1]);
    return r;
}

bool TEnvioPedidosControle::RenumeraPedidos(DataSet &marcados, TRenumeracao &r)
{
    bool falhou = false;
    const auto linhas = BuscaPedidosRenumerar(falhou);
    // A failed lookup stops the send only on the JSON back-end. Otherwise ConsultaRemota's empty
    // result makes the send go on as if nothing needed renumbering.
    if (falhou && ChecagemFalhaCancela())
        return false;
    if (linhas.empty())
        return true;
    QStringList numeros;
    for (marcados.first(); !marcados.eof(); marcados.next())
        numeros << marcados.fieldByName(QStringLiteral("PED_NUME"))->asString();
    // antigos[i] is paired with novos[i], and both lists are walked by the same index below.
    r = CalculaRenumeracao(linhas, ProximoCodigo(QStringLiteral("PEDIDO"), QStringLiteral("PED_NUME"), 5), numeros);
    if (r.vazia())
        return true;
    {
        // an order renumbered without its items would lose them
        SavepointGuard guarda(*DMRepres->XRTransaction, QStringLiteral("SP_RENUMERA"));
        TXRQuery q;
        q.SetDatabase(DMRepres->XRDtRepres);
        // Release is reached only after every order and its items were updated; an exception
        // leaves the block before it.
        for (int i = 0; i < r.antigos.size(); ++i) {
            q.SQL().SetText(SqlRenumeraPedido(r.antigos[i], r.novos[i]));
            q.ExecSQL();
            q.SQL().SetText(SqlRenumeraItens(r.antigos[i], r.novos[i]));
            q.ExecSQL();
        }
        guarda.Release();
    }
    // CommitRetaining makes the renumbering permanent while keeping the transaction open. The
    // change therefore stays even if the send fails later.
    DMRepres->XRTransaction->CommitRetaining();
    // The marked rows are updated too, so the batch list built from them later carries the new
    // numbers.
    for (int i = 0; i < r.antigos.size(); ++i)
        if (marcados.locate({QStringLiteral("PED_NUME")}, {r.antigos[i]})) {
            marcados.edit();
            marcados.fieldByName(QStringLiteral("PED_NUME"))->setValue(r.novos[i]);
            marcados.post();
        }
    return true;
}

// ---------------------------------------------------------------- the send

bool TEnvioPedidosControle::Conectado(IRetaguarda &servidor)
{
    try {
        const bool ok = NoServidor([&servidor] { return servidor.RetornaConexao(); });
        MostraRetidos();
        ParaSeCancelado();
        return ok;
    } catch (const EAbort &) {
        // A cancel passes through unchanged. For any other error, ParaSeCancelado runs first, so a
        // failure caused by cancelling shows no message.
        throw;
    } catch (const std::exception &e) {
        ParaSeCancelado();
        Mensagem(QStringLiteral("Erro de Comunicação:\r") + CausaDe(e));
        return false;
    }
}

void TEnvioPedidosControle::Envia()
{
    // A second call while a run is active returns at once.
    if (m_enviando)
        return;
    m_enviando = true;
    // The cancel token is cleared for this run. TServicoRetencao stays installed until Envia
    // returns, and m_versao is reset on exit so the next run reads the version again.
    m_cancela.reset();
    TServicoRetencao retencao;
    const auto fim = qScopeGuard([this] {
        m_enviando = false;
        m_versao.reset();
    });
    try {
        EnviaLote();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        // CausaDe logs the error even when the run was cancelled; only showing it to the user
        // depends on the cancel.
        const QString causa = CausaDe(e);
        if (!m_cancela.cancelled())
            Mensagem(causa);
    }
}

void TEnvioPedidosControle::EnviaLote()
{
    // nothing to send: say so before asking anything or calling the server
    if (Marcados("PED_NUME").isEmpty()) {
        Mensagem(QStringLiteral("Nenhum pedido selecionado para envio."));
        return;
    }
    // the proxies are children of the module: made here, on its thread
    if (!Retaguarda().EhRest() && ClientModule1)
        ClientModule1->ServerMethods1Client();
    IRetaguarda &servidor = Retaguarda();
    // Each failing step has already shown its own message, or none when cancelled.
    if (!Conectado(servidor) || CDSPedidos.isEmpty())
        return;
    if (!LeVersaoChecagens())
        return;
    // Each check returns true when it has shown a reason to cancel.
    if (ValidaPedidosEnviados() || ValidaClientesERP())
        return;
    m_listaLote.clear();
    m_rejeitados.clear();
    // The delivery-date question is asked only when that check fails. Any answer other than Yes
    // stops the send.
    if (!ValidaDataEntregaItens()
        && dialogs().messageBox(QStringLiteral("Há itens com data de entrega diferente da data de entrega do pedido.\r\n"
                                               "A versão do servidor está desatualizada e os itens receberão a data "
                                               "de entrega da capa do pedido.\r\n\r\nDeseja continuar?"),
                                m_titulo, MsgButtons::YesNo, MsgIcon::Information, 2)
            != MsgResult::Yes)
        return;
    DataSet marcados;
    marcados.cloneCursor(CDSPedidos);
    // marcados walks only the rows marked "S".
    marcados.setFilter(QStringLiteral("IdSelecionado = 'S'"));
    marcados.setFiltered(true);
    if (dialogs().messageBox(QStringLiteral("Confirma o Envio dos Pedidos Selecionados?"), m_titulo, MsgButtons::YesNo,
                             MsgIcon::Information, 2)
        != MsgResult::Yes)
        return;

    TXRQuery *u = DMRepres->XRQUltSincr;
    u->Close();
    u->Open();
    // The login uses the user and password stored with the last synchronization.
    const QString usuario = u->fieldByName(QStringLiteral("NMUSUARIO"))->asString();
    const QString senha = u->fieldByName(QStringLiteral("DSSENHA"))->asString();
    u->Close();
    const QString codRep = DMRepres->BuscaCodRep();
    const int login = NoServidor([&servidor, usuario, senha, codRep] { return servidor.ConfereSenha(usuario, senha, codRep); });
    ParaSeCancelado();
    // a login request that got no answer is reported as such, not as a
    // refused user
    if (!m_retidos.isEmpty()) {
        MostraRetidos();
        return;
    }
    if (login != 0) {
        Mensagem(TDMRepres::MensErroLogin(login));
        return;
    }

    TRenumeracao renumerados;
    if (!RenumeraPedidos(marcados, renumerados))
        return;

    QStringList numeros;
    // Progress is reported once before the loop and then once per order; for example, 3 marked
    // orders give 0/3, 1/3, 2/3 and 3/3.
    const int total = marcados.recordCount();
    if (Progresso)
        Progresso(0, total);
    for (marcados.first(); !marcados.eof(); marcados.next()) {
        numeros << marcados.fieldByName(QStringLiteral("PED_NUME"))->asString();
        if (Progresso)
            Progresso(int(numeros.size()), total);
    }
    m_listaLote = MontaListaLote(numeros);

    // An empty batch list sends nothing, and the method goes straight to reloading the list.
    if (!m_listaLote.isEmpty()) {
        const TPacoteLote pacote = MontaPacoteLote(CodRep, m_listaLote, NrLote);
        // The package is captured by value, so the worker uses its own copy while the main thread
        // waits.
        const TRespostaLote resposta = NoServidor([pacote] { return TransfereLote(pacote); });
        if (!resposta.sDetalhe.isEmpty())
            RegistraLog(QStringLiteral("Lote %1: %2").arg(NrLote).arg(resposta.sDetalhe));
        // The table's columns are rebuilt from the answer's field definitions before its rows are
        // added.
        CDSRetClientes.close();
        CDSRetClientes.setFieldDefs(resposta.camposClientes);
        CDSRetClientes.open();
        for (const Row &linha : resposta.clientes)
            CDSRetClientes.appendRow(linha);
        // Aceito counts as success and Incerto as unconfirmed; any other result is a failure.
        bool ok = resposta.resultado == TResultadoEnvio::Aceito;
        bool incerto = resposta.resultado == TResultadoEnvio::Incerto;
        QString causa = resposta.sCausa;
        QString avisoClientes;
        if (ok) {
            if (!CDSRetClientes.isEmpty()) {
                // the batch is on the server: the orders are marked whatever
                // happens to the customers
                try {
                    DMRepres->GravaCodCliEmp(&CDSRetClientes);
                } catch (const std::exception &e) {
                    avisoClientes = QStringLiteral("\r\rOs clientes enviados não foram marcados como enviados: ")
                        + CausaDe(e);
                }
            }
            CDSRetClientes.close();
            const TRejeicao rejeicao = TrataPedidosRejeitados(resposta.sRejeitados, m_listaLote, m_rejeitados);
            if (rejeicao.bNumeroIlegivel) {
                ok = false;
                // A rejection that cannot be tied to an order in the batch leaves the result
                // unconfirmed, and the raw text goes to the log.
                incerto = true;
                RegistraLog(QStringLiteral("Lote %1: rejeição sem número de pedido do lote: %2")
                                .arg(NrLote)
                                .arg(resposta.sRejeitados));
            } else if (!m_listaLote.trimmed().isEmpty() && !MarcaLote(m_listaLote, causa)) {
                ok = false;
                incerto = true;
            }
        }
        if (ok)
            Mensagem((m_rejeitados.isEmpty()
                          ? QStringLiteral("Envio de Pedidos efetuado com Sucesso!")
                          : QStringLiteral("Envio de Pedidos efetuado com Sucesso!\rPorém, contém Pedidos Rejeitados!"))
                     + avisoClientes);
        else if (incerto)
            Mensagem(ComMotivo(MensagemIncerta(NrLote), causa));
        else
            Mensagem(ComMotivo(QStringLiteral("Falha no Envio de Pedidos!"), causa));
        // Renumbering is reported whatever the outcome, because it was committed before the
        // transfer.
        if (!renumerados.vazia())
            Mensagem(MensagemRenumerados(renumerados));
    }
    // The list is reloaded after every transfer attempt, so it shows the new next batch number and
    // drops orders that are now marked as sent.
    AtualizaListaPedidos();
    if (!m_rejeitados.isEmpty() && MostraRejeitados)
        MostraRejeitados(m_rejeitados);
}

bool TEnvioPedidosControle::MarcaLote(const QString &lista, QString &sCausa)
{
    // a cancel here leaves no answer: the local clock stands in, the batch is on the server
    IRetaguarda &servidor = Retaguarda();
    // Both dates are read in one worker call. Texts held during that call are only logged, never
    // shown.
    const auto [data, hora] = NoServidor([&servidor] {
        return std::pair(servidor.DataServidorEnvio(QStringLiteral("D")), servidor.DataServidorEnvio(QStringLiteral("H")));
    });
    for (const QString &t : std::as_const(m_retidos))
        RegistraLog(QStringLiteral("Lote %1: %2").arg(NrLote).arg(t));
    const QDateTime agora = QDateTime::currentDateTime();
    // A missing date falls back to today's local date at 00:00, and a missing time to the local
    // current date and time.
    if (!data || !hora)
        RegistraLog(QStringLiteral("Lote %1: servidor sem data ou hora; marcado com a data e hora locais %2")
                        .arg(NrLote)
                        .arg(agora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
    // the module shows the engine's text itself: kept for the log, the user
    // reads the cause inside the send's own message
    TRetencaoMensagens motor;
    // This holder lives on the main thread and catches texts that AtualizaLote shows there,
    // through the TServicoRetencao installed by Envia.
    const bool ok = DMRepres->AtualizaLote(CodRep, NrLote, lista, data ? *data : QDateTime(agora.date(), QTime(0, 0)),
                                           hora ? *hora : agora);
    if (!ok) {
        const QString texto = motor.Textos().join(QLatin1Char('\n'));
        RegistraLog(QStringLiteral("Lote %1: marcação local falhou: %2").arg(NrLote).arg(texto));
        // When no text was caught, the joined text is empty and the generic local-database cause
        // is used.
        sCausa = CausaFalhaLocal(texto);
    }
    return ok;
}

// ---------------------------------------------------------------- one order

void TEnvioPedidosControle::ConsiderarEnviado()
{
    // Works on the current row of CDSPedidos only, and not while a send or another call is
    // running.
    if (CDSPedidos.isEmpty() || m_enviando)
        return;
    m_enviando = true;
    m_cancela.reset();
    TServicoRetencao retencao;
    const auto fim = qScopeGuard([this] { m_enviando = false; });
    try {
        ConsideraEnviado();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        const QString causa = CausaDe(e);
        if (!m_cancela.cancelled())
            Mensagem(QStringLiteral("Erro: ") + causa);
    }
}

void TEnvioPedidosControle::ConsideraEnviado()
{
    if (!Retaguarda().EhRest() && ClientModule1)
        ClientModule1->ServerMethods1Client();
    IRetaguarda &servidor = Retaguarda();
    if (!Conectado(servidor))
        return;
    TDesfecho desfechoVersao;
    const QString versaoTexto
        = NoServidor([&servidor, &desfechoVersao] { return servidor.GetVersaoServ(&desfechoVersao); });
    MostraRetidos();
    ParaSeCancelado();
    if (SemRespostaRest(desfechoVersao))
        return;
    // Servers at version 2 or earlier cannot answer this question.
    if (VersaoComoNumero(versaoTexto) <= 2) {
        Mensagem(QStringLiteral("Servidor da empresa desatualizado. Impossível considerar enviado."));
        return;
    }
    const QString numero = CDSPedidos.fieldByName(QStringLiteral("PED_NUME"))->asString();
    if (dialogs().messageBox(QStringLiteral("Deseja considerar o Pedido: ") + numero + QStringLiteral(" enviado? "),
                             m_titulo, MsgButtons::YesNo, MsgIcon::Question, 2)
        != MsgResult::Yes)
        return;
    struct Resposta {
        bool existe = false;
        int lote = 0;
        QDateTime data, hora;
    };
    const QString codRep = DMRepres->BuscaCodRep();
    TDesfecho desfechoExiste;
    // desfechoExiste is filled on the worker by reference and read only after NoServidor returns.
    const Resposta r = NoServidor([&servidor, codRep, numero, &desfechoExiste] {
        Resposta a;
        a.existe = servidor.ExistePedido(codRep, numero, a.lote, a.data, a.hora, &desfechoExiste);
        return a;
    });
    MostraRetidos();
    ParaSeCancelado();
    // a question that got no answer says nothing about the order
    if (SemRespostaRest(desfechoExiste))
        return;
    if (!r.existe) {
        Mensagem(QStringLiteral("Pedido não cadastrado no configurador da empresa."));
        return;
    }
    {
        SavepointGuard guarda(*DMRepres->XRTransaction, QStringLiteral("SP_CONSIDERAENVIADO"));
        TXRQuery q;
        q.SetDatabase(DMRepres->XRDtRepres);
        q.SQL().SetText(SqlLotePedidos(QuotedStr(numero)));
        q.ParamByName(QStringLiteral("NRLOTE"))->SetAsInteger(r.lote);
        // An invalid server date or time is stored as null rather than as a default value.
        q.ParamByName(QStringLiteral("DATA"))->Value = r.data.isValid() ? QVariant(r.data.date()) : QVariant();
        q.ParamByName(QStringLiteral("HORA"))->Value = r.hora.isValid() ? QVariant(r.hora.time()) : QVariant();
        q.ExecSQL();
        // the server's batch number is never handed out again
        TXRQuery c;
        c.SetDatabase(DMRepres->XRDtRepres);
        // The WHERE clause only raises the stored number. For example, a local 40 with server
        // batch 35 stays 40, while server batch 45 sets it to 45, and AtualizaListaPedidos then
        // offers 46.
        c.SQL().SetText(QStringLiteral("UPDATE CONFIG SET NRLOTE = :NRLOTE WHERE CODREP = :CODREP "
                                       "AND COALESCE(NRLOTE, 0) < :NRLOTE"));
        c.ParamByName(QStringLiteral("NRLOTE"))->SetAsInteger(r.lote);
        c.ParamByName(QStringLiteral("CODREP"))->SetAsString(CodRep);
        c.ExecSQL();
        guarda.Release();
    }
    DMRepres->XRTransaction->CommitRetaining();
    AtualizaListaPedidos();
}
