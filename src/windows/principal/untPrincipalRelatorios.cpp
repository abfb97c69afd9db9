// The main window's reports menu: the definitions downloaded from the
// server and the items that open the report generator.
#include "windows/principal/untPrincipal.h"

#include "platform/DialogService.h"
#include "windows/nucleo/ConsultaServidor.h"
#include "windows/nucleo/WindowRegistry.h"
#include "windows/relatorios/regras/RegrasRelatorio.h"

#include <QAction>
#include <QMenu>

namespace {
// The generator window's class name. It is looked up to refuse a JSON sync while that window is
// open, and it is opened by each report item.
const char *const kFormGerador = "TfmGeraRel";
} // namespace

// Both tables are parented to the window and live as long as it does. A sync refills them in place
// and never swaps the pointers, so TabelaRelatorios and TabelaParametros keep returning the same
// objects.
void TfmPrincipal::CriaTabelasRelatorio()
{
    CDSRelatorio = new DataSet(this);
    CDSRelatorio->setObjectName(QStringLiteral("CDSRelatorio"));
    CDSRelParam = new DataSet(this);
    CDSRelParam->setObjectName(QStringLiteral("CDSRelParam"));
}

namespace {
// The reports download's server calls: the side-bar entry and the menu
// are off while it runs; closing the main window stops it first.
TChamadasServidor &ChamadasRelatorios(TfmPrincipal &principal)
{
    const QString nome = QStringLiteral("ChamadasRelatorios");
    // The lookup by object name among direct children keeps one shared instance per window. The
    // first call creates it and later calls get the same one, so sync, download and confirm all
    // see one Ocupada state.
    auto *chamadas = principal.findChild<TChamadasServidor *>(nome, Qt::FindDirectChildrenOnly);
    if (!chamadas) {
        // Parented to the window, so it goes with it. The side-bar reports panel and the reports
        // menu are the widgets it blocks.
        chamadas = new TChamadasServidor(&principal, {principal.pnlRelatorio, principal.PMenuRelatorio});
        chamadas->setObjectName(nome);
    }
    return *chamadas;
}
} // namespace

void TfmPrincipal::ConfirmaSincronizacaoRelatorios()
{
    // A request made while a download runs is dropped before the question is asked.
    if (ChamadasRelatorios(*this).Ocupada())
        return;
    if (dialogs().messageBox(QStringLiteral("Deseja sincronizar os relatórios com o ERP XR?"), windowTitle(),
                             MsgButtons::YesNo, MsgIcon::Question, 2)
        == MsgResult::No)
        return;
    // A set hook replaces the built-in sync entirely; the method below runs only when the hook is
    // empty.
    if (m_ganchos.SincronizaRelatorios)
        m_ganchos.SincronizaRelatorios();
    else
        SincronizaRelatorios();
}

void TfmPrincipal::SincronizaRelatorios()
{
    // Without a server given through DefineServidorRelatorios, nothing happens and no message is
    // shown.
    if (!m_servidorRelatorios)
        return;
    TChamadasServidor &chamadas = ChamadasRelatorios(*this);
    if (chamadas.Ocupada())
        return;
    IServidorConsultas &servidor = *m_servidorRelatorios;
    const QString titulo = windowTitle();
    const auto mostra = [&titulo](const QString &texto) {
        dialogs().messageBox(texto, titulo, MsgButtons::Ok, MsgIcon::Information);
    };
    // Both locals are held for the whole method, so every return below also leaves their scope.
    const TChamadasServidor::Sequencia sequencia(chamadas);
    const TEsperaVisivel espera;
    MostraEspera(QStringLiteral("Verificando conexão com o servidor de dados."), PausaEsperaMs);
    bool rest = false;
    QString versao;
    try {
        // the run's first reading of the back-end asks the server
        rest = chamadas.Executa([&servidor] { return servidor.EhRest(); });
        // the JSON download replaces the tables the generator is showing
        if (rest && BuscaForm(QString::fromLatin1(kFormGerador))) {
            mostra(QStringLiteral("Favor fechar a tela de relatórios antes de sincronizar as informações."));
            return;
        }
        // A false connection answer ends the sync without a message. Exceptions from any of these
        // three calls land in the catch below.
        if (!chamadas.Executa([&servidor, rest] { return servidor.RetornaConexao(rest); }))
            return;
        versao = chamadas.Executa([&servidor, rest] { return servidor.GetVersaoServ(rest); });
    } catch (const std::exception &e) {
        // A run cancelled by closing the window ends quietly; only real failures are shown.
        if (!chamadas.Cancelada())
            mostra(QStringLiteral("Erro de Comunicação: \r\n") + TextoExcecao(e));
        return;
    }
    // Cancellation can arrive without an exception, so it is checked again after the calls.
    if (chamadas.Cancelada())
        return;
    // An incompatible version stops the sync before either table is touched.
    if (!relatorio::VersaoCompativel(versao)) {
        mostra(QStringLiteral("Versão não compátivel com a atual versão do servidor. Impossível Continuar."));
        return;
    }

    // both tables arrive before either replaces what the menu shows
    MostraEspera(QStringLiteral("Buscando os Relatórios "), PausaEsperaMs);
    if (chamadas.Cancelada())
        return;
    // The chosen code is cleared even if a download then fails.
    FRelatorio.clear();
    DataSet relatorios;
    // These definitions reach the JSON download because definicoes is true below. The parameters
    // table is passed false, so it takes the answer's own fields.
    relatorios.setFieldDefs({{QStringLiteral("CODIGO"), FieldType::String, 4},
                             {QStringLiteral("DESCRICAO"), FieldType::String, 100},
                             {QStringLiteral("CODIGOSQL"), FieldType::Memo}});
    if (!BaixaTabelaRelatorio(relatorio::SqlRelatorios(), relatorios, true,
                              QStringLiteral("Problema em buscar os relatórios.")))
        return;
    MostraEspera(QStringLiteral("Buscando os Parâmetros "), PausaEsperaMs);
    DataSet parametros;
    if (chamadas.Cancelada()
        || !BaixaTabelaRelatorio(relatorio::SqlParametros(), parametros, false,
                                 QStringLiteral("Problema em buscar os parâmetros.")))
        return;

    // The member table's structure is reset from the temporary, each row is copied in, and the
    // cursor is left on the first row. Both downloads finish before this point, so a failed second
    // download leaves the menu's old tables untouched.
    const auto substitui = [](DataSet &destino, DataSet &origem) {
        destino.close();
        destino.setFieldDefs(origem.fieldDefs());
        destino.open();
        std::vector<Row> linhas;
        for (int i = 0; i < origem.recordCount(); ++i)
            linhas.push_back(origem.rowAt(i));
        destino.setRows(std::move(linhas));
        destino.first();
    };
    substitui(*CDSRelatorio, relatorios);
    substitui(*CDSRelParam, parametros);
    EscondeEspera();
    MontaMenuRelatorios();
}

// One download into destino. definicoes: destino keeps its field
// definitions (JSON); otherwise the answer's fields are taken. The answer
// is read and decoded off the main thread.
bool TfmPrincipal::BaixaTabelaRelatorio(const QString &sql, DataSet &destino, bool definicoes, const QString &falha)
{
    // Dereferenced without a check; the caller in this file reaches it only after finding the
    // server set.
    IServidorConsultas &servidor = *m_servidorRelatorios;
    TChamadasServidor &chamadas = ChamadasRelatorios(*this);
    if (servidor.EhRest()) {
        // The fields are copied by value so the worker-side lambda never touches destino.
        const std::vector<FieldDef> campos = definicoes ? destino.fieldDefs() : std::vector<FieldDef>{};
        std::optional<DataSet::PreparedRows> linhas;
        try {
            // The lambda builds its own DataSet from the captured sql and fields. It returns
            // nullopt when BuscaDadosSQL reports failure, which ends without a message. Otherwise
            // adoptRows hands back the prepared rows.
            linhas = chamadas.Executa([&servidor, sql, campos]() -> std::optional<DataSet::PreparedRows> {
                DataSet resposta;
                resposta.setFieldDefs(campos);
                resposta.open();
                if (!servidor.BuscaDadosSQL(sql, &resposta, nullptr))
                    return std::nullopt;
                return resposta.adoptRows({});
            });
        } catch (const std::exception &e) {
            if (!chamadas.Cancelada())
                dialogs().messageBox(falha + TextoExcecao(e), windowTitle(), MsgButtons::Ok, MsgIcon::Information);
            return false;
        }
        // On a missing answer or a cancel, destino is left unchanged.
        if (!linhas || chamadas.Cancelada())
            return false;
        destino.open();
        destino.adoptRows(std::move(*linhas));
        return true;
    }
    // The non-REST path. The helper shows its own failure message, so an empty result only returns
    // false.
    const auto lista = ESelectComMensagem(chamadas, servidor, sql, falha, windowTitle());
    if (!lista)
        return false;
    DataSet *select = MembroLista(*lista, QStringLiteral("SELECT"));
    if (!select) {
        dialogs().messageBox(falha + QStringLiteral(" Resposta sem dados."), windowTitle(), MsgButtons::Ok,
                             MsgIcon::Information);
        return false;
    }
    // The parameters take the answer's fields; the definitions keep the three fields declared by
    // the caller.
    if (!definicoes)
        destino.setFieldDefs(select->fieldDefs());
    destino.open();
    destino.copyRowsFrom(*select);
    return true;
}

void TfmPrincipal::MontaMenuRelatorios()
{
    // the item that asked for this rebuild may still be running its signal
    for (QAction *a : PMenuRelatorio->actions()) {
        PMenuRelatorio->removeAction(a);
        // Only actions owned by the menu, which addAction created, are deleted. Actions with
        // another parent are only removed.
        if (a->parent() == PMenuRelatorio)
            a->deleteLater();
    }
    QAction *recarregar = PMenuRelatorio->addAction(QStringLiteral("Recarregar Relatórios"));
    recarregar->setObjectName(QStringLiteral("RecarregarRelatorios"));
    // Queued, so the confirmation, and any rebuild it triggers, runs after this action's signal
    // has returned.
    connect(recarregar, &QAction::triggered, this, &TfmPrincipal::ConfirmaSincronizacaoRelatorios,
            Qt::QueuedConnection);
    PMenuRelatorio->addSeparator()->setObjectName(QStringLiteral("N1"));
    const int codigo = CDSRelatorio->fieldIndex(QStringLiteral("CODIGO"));
    const int descricao = CDSRelatorio->fieldIndex(QStringLiteral("DESCRICAO"));
    // If either column is missing, the loop never runs and the menu holds only the reload item and
    // the separator.
    for (int i = 0; i < CDSRelatorio->recordCount() && codigo >= 0 && descricao >= 0; ++i) {
        const QString cod = CDSRelatorio->valueAt(i, codigo).toString();
        QAction *item = PMenuRelatorio->addAction(cod + QStringLiteral(" - ")
                                                  + CDSRelatorio->valueAt(i, descricao).toString());
        // The object name carries the code, e.g. code 0012 gives "Item_0012", which
        // ItemRelatorioClick reads back.
        item->setObjectName(QStringLiteral("Item_") + cod);
        connect(item, &QAction::triggered, this, [this, item] { ItemRelatorioClick(item); });
    }
}

void TfmPrincipal::ItemRelatorioClick(QAction *item)
{
    const QString nome = item->objectName();
    // Takes the text after the first underscore: "Item_0012" gives "0012". A code that itself
    // contains underscores survives, because only the first underscore is searched.
    FRelatorio = nome.mid(nome.indexOf('_') + 1);
    // The chosen code stays in FRelatorio, which RelatorioEscolhido returns.
    AbreForm(QString::fromLatin1(kFormGerador));
}
