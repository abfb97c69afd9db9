/*
 * Connects the client to the server's remote methods and turns their answers into local memory
 * tables and database rows. The module owns the REST connection, two method proxies created on
 * first use, and the tables of the last configuration load, and it registers itself in the global
 * ClientModule1. Named answer lists are found by PorNome and copied with CopiaDataSet. Sending
 * orders takes three steps: MontaListaPedidos reads the local orders, TransfereEnvioPedidos makes
 * the remote calls and fills a TRespostaLote, and EnviaPedidos reports a failure or merges the
 * returned client codes.
 */
#include "sync/untDMRemoto.h"

#include "data/XRQuery.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "components/untFormXRSkin.h"
#include "platform/BackgroundCall.h"
#include "platform/DialogService.h"
#include "platform/net/HttpClient.h"
#include "sync/untDMComunicacao.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

TClientModule1 *ClientModule1 = nullptr;

namespace {

// Names given to the tables of a configuration load by their position in the server's answer. The
// first answer list becomes PRODUTO and the twelfth becomes PRODUTO_ORDEM.
const char *const kTabelasCarga[] = {
    "PRODUTO", "COLECAO",  "CONDICAO", "COTAS",         "TABPRECO", "TABPRE_PRODUTO",
    "CLIENTE", "CONTATO_CLI", "PA_ITEN", "CONFIG_IMAGEM", "TABPRZ",   "PRODUTO_ORDEM",
};

// Matches names without regard to case. The pointer stays owned by the list, so it is valid only
// while the list lives; it is null when no list has that name.
DataSet *PorNome(NamedDataSets &lista, const char *nome)
{
    for (auto &[n, ds] : lista)
        if (n.compare(QLatin1String(nome), Qt::CaseInsensitive) == 0)
            return ds.get();
    return nullptr;
}

} // namespace

void CopiaDataSet(const DataSet &origem, DataSet &destino, bool manterDestino)
{
    if (destino.active())
        destino.close();
    // When manterDestino is set and the destination already has fields, it keeps its own columns
    // and only loses its rows. Otherwise it takes the source's columns.
    if (!manterDestino || destino.fieldCount() == 0)
        destino.setFieldDefs(origem.fieldDefs());
    else
        destino.emptyTable();
    destino.open();
    // For each destination column, this holds the source column of the same name, or -1. With
    // destination (A, C) and source (A, B), the map is {0, -1}, so C stays unset in every copied
    // row.
    std::vector<int> mapa;
    for (const FieldDef &d : destino.fieldDefs())
        mapa.push_back(origem.fieldIndex(d.name));
    // An inactive source copies no rows but still leaves the destination open and with its fields
    // set.
    const int n = origem.active() ? origem.recordCount() : 0;
    for (int r = 0; r < n; ++r) {
        Row linha(mapa.size());
        for (size_t c = 0; c < mapa.size(); ++c)
            if (mapa[c] >= 0)
                linha[c] = coerceToFieldType(origem.valueAt(r, mapa[c]), destino.fieldDefs()[c].type);
        destino.appendRow(std::move(linha));
    }
    destino.first();
}

TClientModule1::TClientModule1(QObject *owner)
    : QObject(owner)
    , DSRestConnection(new TDSRestConnection(this))
    , CDSCodClientes(new DataSet(this))
{
    setObjectName(QStringLiteral("ClientModule1"));
    CDSCodClientes->setObjectName(QStringLiteral("CDSCodClientes"));
    CDSCodClientes->setFieldDefs({{QStringLiteral("CodCli"), FieldType::String, 5, 0, false},
                                  {QStringLiteral("CodCliEmp"), FieldType::String, 5, 0, false}});
    CDSCodClientes->open();
    // A changed address takes effect at the next call.
    DSRestConnection->AntesDeExecutar = [this](TDSRestConnection &c) {
        c.Host = DsHost;
        c.Port = NrPorta;
    };
    ClientModule1 = this;
}

TClientModule1::~TClientModule1()
{
    LimpaLista();
    if (ClientModule1 == this)
        ClientModule1 = nullptr;
}

TServerMethods1Client *TClientModule1::ServerMethods1Client()
{
    // Created on first use, owned by this module, and sharing the one REST connection.
    if (!FServerMethods1Client)
        FServerMethods1Client = new TServerMethods1Client(DSRestConnection, this);
    return FServerMethods1Client;
}

TFuncoesGClient *TClientModule1::FuncoesGClient()
{
    if (!FFuncoesGClient)
        FFuncoesGClient = new TFuncoesGClient(DSRestConnection, this);
    return FFuncoesGClient;
}

QString TClientModule1::NomeTabelaCarga(int posicao)
{
    // Returns an empty name past the twelve known tables, so extra answer lists are kept but
    // unnamed.
    if (posicao < 0 || posicao >= int(std::size(kTabelasCarga)))
        return {};
    return QString::fromLatin1(kTabelasCarga[posicao]);
}

bool TClientModule1::RetornaConexao() { return ServerMethods1Client()->TesteConexao(); }

int TClientModule1::ConfereSenha(const QString &sUsuario, const QString &sSenha, const QString &sCodRep)
{
    return ServerMethods1Client()->Login(sUsuario, sSenha, sCodRep, 0);
}

void TClientModule1::GetCfgDisponivel(int piConfig, const QString &psCodRep, DataSet *oCDSUltSinc,
                                      DataSet *oCDSCfgDisp)
{
    // Only protocol errors are caught and shown. Any other exception reaches the caller.
    try {
        NamedDataSets lista = ServerMethods1Client()->GetCfgDisponivel(piConfig, psCodRep);
        DataSet *ult = PorNome(lista, "CDSUltSincr");
        DataSet *cfg = PorNome(lista, "CDSCfgDisponivel");
        // A list missing from the answer, or a null target, leaves that target untouched.
        if (ult && oCDSUltSinc)
            CopiaDataSet(*ult, *oCDSUltSinc, false);
        if (cfg && oCDSCfgDisp)
            CopiaDataSet(*cfg, *oCDSCfgDisp, false);
    } catch (const EDSRestProtocolError &e) {
        MostraErroServidor(DSRestConnection, QStringLiteral("Erro na Consulta de Cargas"), e);
    }
}

bool TClientModule1::CarregaTabelas(int iCodigo, const QString &sCodRep, bool bRecarregaClientes)
{
    // Tables of an earlier load never mix with this one.
    LimpaLista();
    oLstCDS = std::make_unique<TListaCDS>();
    try {
        // If this call throws, the list made above stays empty and false is returned.
        NamedDataSets lista = ServerMethods1Client()->CarregaDadosConfig(iCodigo, sCodRep, bRecarregaClientes);
        int pos = 0;
        for (auto &par : lista) {
            std::unique_ptr<DataSet> tabela = std::move(par.second);
            // The unique_ptr in oLstCDS now owns the table. A remaining Qt parent would delete it
            // a second time.
            tabela->setParent(nullptr);
            tabela->setObjectName(NomeTabelaCarga(pos++));
            if (!tabela->active())
                tabela->open();
            oLstCDS->push_back(std::move(tabela));
        }
        return true;
    } catch (const EDSRestProtocolError &e) {
        dialogs().showMessage(e.message());
        return false;
    } catch (const DataSetStreamError &e) {
        // A list the client cannot read is the server's fault too.
        dialogs().showMessage(e.message());
        return false;
    }
}

bool TClientModule1::GravaDadosEmpresa(int iCodigo)
{
    // No try covers this call, so a protocol error here reaches the caller.
    NamedDataSets lista = ServerMethods1Client()->DadosEmpresa(iCodigo);
    DataSet *dados = PorNome(lista, "oCDSData");
    // An absent, closed or empty company list returns false and writes nothing.
    if (!dados || !dados->active() || dados->recordCount() == 0)
        return false;
    DataSet empresa;
    CopiaDataSet(*dados, empresa, false);
    empresa.first();

    try {
        TXRDatabase *db = DMRepres->XRDtRepres;
        TXRQuery existe;
        existe.SetDatabase(db);
        existe.SQL().SetText(SqlEmpresaExiste());
        const QString pat = empresa.fieldByName(QStringLiteral("EMP_PAT"))->asString();
        existe.ParamByName(QStringLiteral("EMPRESA"))->SetAsString(pat);
        existe.Open();
        // Whether a row with this EMP_PAT already exists decides which write statement
        // SqlGravaEmpresa returns.
        const bool atualiza = !existe.isEmpty();
        existe.Close();

        TXRQuery grava;
        grava.SetDatabase(db);
        grava.SQL().SetText(SqlGravaEmpresa(atualiza));
        std::vector<std::pair<QString, QVariant>> textos;
        for (const char *nome : {"EMP_PAT", "EMP_NOME", "EMP_ENDERECO", "EMP_BAIRRO", "EMP_CIDADE", "EMP_ESTADO",
                                 "EMP_TELEFONE", "EMP_EMAIL", "EMP_NUMERO", "EMP_CEP"}) {
            Field *f = empresa.findField(QString::fromLatin1(nome));
            // A field missing from the answer is written as an empty string, not as null.
            textos.emplace_back(QString::fromLatin1(nome), f ? f->asString() : QString());
        }
        // The texts are checked before the write, with the EMP_PAT value naming the record in any
        // message.
        ConfereTextosRecebidos(QStringLiteral("EMPRESA"), textos, QStringLiteral("EMP_PAT \"%1\"").arg(pat));
        for (const auto &[nome, valor] : textos)
            grava.ParamByName(nome)->SetAsString(valor.toString());
        // A missing or null logo clears the parameter, so the stored logo is emptied.
        Field *logo = empresa.findField(QStringLiteral("EMP_LOGO"));
        if (logo && !logo->isNull())
            grava.ParamByName(QStringLiteral("EMP_LOGO"))->SetAsBlob(logo->asBytes());
        else
            grava.ParamByName(QStringLiteral("EMP_LOGO"))->Clear();
        grava.ExecSQL();
        // Commits while keeping the transaction open for later work on the same database.
        db->Transaction()->CommitRetaining();
        return true;
    } catch (const std::exception &e) {
        // Database errors show their own message; any other std::exception shows what().
        const auto *db = dynamic_cast<const EDatabaseError *>(&e);
        dialogs().showMessage(db ? db->message() : QString::fromUtf8(e.what()));
        return false;
    }
}

bool TClientModule1::RetornaCodCliRepres(DataSet *oCodClientes)
{
    oCodClientes->close();
    oCodClientes->open(); // the list writer saves an open dataset
    // The codes travel as a single unnamed list in the encoded form.
    const QByteArray lista = encodeDataSetList({{QString(), oCodClientes}});
    return ServerMethods1Client()->RetornaCodCliRepres(lista);
}

void TClientModule1::LimpaLista() { oLstCDS.reset(); }

void TClientModule1::MostraErroServidor(TDSRestConnection *conexao, const QString &contexto,
                                        const EDSRestProtocolError &erro)
{
    const QByteArray texto = erro.ResponseText().toUtf8();
    // Parses without throwing. Text that is not JSON yields a value that is not an object, so the
    // raw response text is shown.
    const auto j = nlohmann::ordered_json::parse(texto.begin(), texto.end(), nullptr, false);
    QString mensagem = erro.ResponseText();
    if (j.is_object() && !j.empty()) {
        // Only the first key counts. {"SessionExpired":"x"} clears the session id and shows
        // "context: x", and a value that is not a string is shown as its JSON text.
        const auto par = j.begin();
        if (par.key() == "SessionExpired")
            conexao->SessionId.clear();
        mensagem = par.value().is_string() ? QString::fromStdString(par.value().get<std::string>())
                                           : QString::fromStdString(par.value().dump());
    }
    dialogs().showMessage(QStringLiteral("%1: %2").arg(contexto, mensagem));
}

// ---------------------------------------------------------------- order send

namespace {

std::unique_ptr<TXRQuery> AbreLocal(const QString &sql)
{
    // The caller owns the open query. The local database must already be set up in DMRepres.
    auto q = std::make_unique<TXRQuery>();
    q->SetDatabase(DMRepres->XRDtRepres);
    q->SQL().SetText(sql);
    q->Open();
    return q;
}

} // namespace

TResultadoEnvio TClientModule1::EnviaPedidos(const QString &sCodRep, const QString &sPedidos, int iNrLote,
                                             QString &sRejeitados, DataSet *oCDSRetClientes)
{
    const QByteArray lista = MontaListaPedidos(sPedidos);
    QString versao;
    TfmXRSkin::GetVersao(versao);
    const TRespostaLote r = TransfereEnvioPedidos(ServerMethods1Client(), sCodRep, iNrLote, lista, versao);
    // A failure carries a cause. It is reported unless a background source was cancelled, and the
    // rejected list is then left unchanged.
    if (!r.sCausa.isEmpty()) {
        if (!DSRestConnection->SegundoPlano || !DSRestConnection->SegundoPlano->cancelled())
            ReportaFalhaEnvio(r);
        return r.resultado;
    }
    sRejeitados = r.sRejeitados;
    // Client codes are merged only for an accepted batch; refused or uncertain sends leave the
    // dataset as it was.
    if (oCDSRetClientes && r.resultado == TResultadoEnvio::Aceito) {
        DataSet origem;
        origem.setFieldDefs(r.camposClientes);
        origem.setRows(std::vector<Row>(r.clientes));
        origem.open();
        DataSet &destino = *oCDSRetClientes;
        // A closed or field-less target takes the answer's shape. An open one gets each row
        // appended, and columns it lacks are dropped.
        if (!destino.active() || destino.fieldCount() == 0)
            CopiaDataSet(origem, destino, false);
        else
            for (int i = 0; i < origem.recordCount(); ++i) {
                destino.append();
                for (int c = 0; c < origem.fieldCount(); ++c)
                    if (Field *f = destino.findField(origem.fieldDefs()[size_t(c)].name))
                        f->setValue(origem.valueAt(i, c));
                destino.post();
            }
    }
    return r.resultado;
}

QByteArray TClientModule1::MontaListaPedidos(const QString &sPedidos)
{
    // The fingerprint travels with the header, so that a batch the server
    // stored without our knowing is recognised when it is sent again.
    QString sqlPedidos = SqlPedidosEnvio(sPedidos);
    // Adds PED_MD5 right after PED_TABPRZ. If the SQL text lacks exactly "PED_TABPRZ, ", nothing
    // is replaced and the batch goes without the fingerprint.
    sqlPedidos.replace(QLatin1String("PED_TABPRZ, "), QLatin1String("PED_TABPRZ, PED_MD5, "));
    const auto pedidos = AbreLocal(sqlPedidos);
    const auto itens = AbreLocal(SqlItensEnviar(sPedidos));
    const auto clientes = AbreLocal(SqlClientesEnviar());
    const auto contatos = AbreLocal(SqlContatosEnviar());
    // The queries stay open until the encoding returns, because the unique_ptrs live to the end of
    // this function.
    return encodeDataSetList({{QStringLiteral("PEDIDO"), pedidos.get()},
                              {QStringLiteral("PED_ITEN"), itens.get()},
                              {QStringLiteral("CLIENTE"), clientes.get()},
                              {QStringLiteral("CONTATO_CLI"), contatos.get()}});
}

TRespostaLote TClientModule1::TransfereEnvioPedidos(TServerMethods1Client *proxy, const QString &sCodRep,
                                                    int iNrLote, const QByteArray &lista, const QString &sVersao)
{
    return ExecutaEnvio(
        [&](TRespostaLote &r) {
            if (!proxy)
                throw std::logic_error("ClientModule1 not created");
            // The version is sent first. A failure here happens before the batch goes out.
            proxy->SetVersaoRepres(sVersao);
            // the version call went through; from here on the server may hold the batch
            r.resultado = TResultadoEnvio::Incerto;
            NamedDataSets codigos;
            QString rejeitados;
            const bool ok = proxy->CarregaPedidos(sCodRep, iNrLote, lista, rejeitados, codigos);
            // The rejected list is kept even when the server refuses the batch.
            r.sRejeitados = rejeitados;
            if (!ok) {
                r.resultado = TResultadoEnvio::Recusado;
                return;
            }
            // Exactly one list of client codes is expected. Any other count leaves the result
            // Incerto with a cause set, so the caller reports it.
            if (codigos.size() != 1) {
                r.sCausa = QStringLiteral("Resposta do servidor inválida.");
                r.sDetalhe = QStringLiteral("%1 listas de códigos de clientes na resposta").arg(codigos.size());
                return;
            }
            const DataSet &origem = *codigos.front().second;
            r.camposClientes = origem.fieldDefs();
            // Rows are copied into plain values so the answer no longer depends on the returned
            // datasets, which are freed when this lambda ends.
            for (int i = 0; i < origem.recordCount(); ++i) {
                Row linha;
                for (int c = 0; c < origem.fieldCount(); ++c)
                    linha.push_back(origem.valueAt(i, c));
                r.clientes.push_back(std::move(linha));
            }
            r.resultado = TResultadoEnvio::Aceito;
        },
        false);
}
