/*
 * A stock report window. The user sets a collection, product or description filter. CarregaEstoque
 * checks the connection, the server version and the login stored at the last sync, then fetches
 * the warehouse code and the stock rows with their pictures into CDSEstoques and CDSImagens.
 * MontaRelatorio turns those two tables into print lines. Server calls go through one
 * TChamadasServidor, which blocks the buttons and filter edits while it runs; each step after a
 * call checks Cancelada before going on. Local lookups such as the company suffix, the price
 * regions and the descriptions read DMRepres's database.
 */
#include "windows/relatorios/untRelEstoque.h"

#include "components/XRDBGrid.h"
#include "components/untCpoPesquisa.h"
#include "data/UntFuncoes.h"
#include "data/XRQuery.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/AppPaths.h"
#include "platform/DialogService.h"
#include "windows/nucleo/ConsultaServidor.h"
#include "windows/relatorios/regras/RegrasRelatorio.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace estoque;

namespace {

// DMRepres is dereferenced without a check. The constructor tests it first, and PesquisaEstoque
// runs only after CarregaEstoque did. The query is opened before it returns and is owned by the
// caller.
std::unique_ptr<TXRQuery> consultaLocal(const QString &sql)
{
    auto q = std::make_unique<TXRQuery>();
    q->SetDatabase(DMRepres->XRDtRepres);
    q->SQL().SetText(sql);
    q->Open();
    return q;
}

QLineEdit *novoEdit(const QString &nome, QWidget *pai)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(nome);
    return e;
}

// The table of an answer, structure and rows, into a window's table; the
// answer's rows move over instead of being copied.
void substitui(DataSet &destino, DataSet *origem)
{
    // With an answer table, its rows move in and the cursor goes to the first one. Without one, a
    // table that has fields is reopened empty, so the grid shows no old rows. A table with no
    // fields stays closed.
    destino.close();
    if (origem) {
        destino.adoptRows(origem->adoptRows({}));
        destino.open();
        destino.first();
    } else if (destino.fieldCount() > 0) {
        destino.open();
        destino.emptyTable();
    }
}

} // namespace

TfmRelEstoque::TfmRelEstoque(QWidget *dono, IServidorConsultas *servidor, int pausaEsperaMs,
                             std::function<bool(QString &)> verificaInternet)
    : TfmTelaSimples(dono)
    , PausaEsperaMs(pausaEsperaMs)
    , m_servidor(servidor)
    , m_verificaInternet(std::move(verificaInternet))
{
    setObjectName(QStringLiteral("fmRelEstoque"));
    setWindowTitle(Titulo());
    // Declared and opened empty, so the grid has its columns before any load.
    CDSEstoques = new DataSet(this);
    CDSEstoques->setObjectName(QStringLiteral("CDSEstoques"));
    CDSEstoques->setFieldDefs({{QStringLiteral("CODIGO"), FieldType::String, 15},
                               {QStringLiteral("DESCRICAO"), FieldType::String, 100},
                               {QStringLiteral("COR"), FieldType::String, 6},
                               {QStringLiteral("DESC_COR"), FieldType::String, 80},
                               {QStringLiteral("TAM"), FieldType::String, 4},
                               {QStringLiteral("ESTOQUE"), FieldType::Float},
                               {QStringLiteral("POSICAO"), FieldType::Integer}});
    CDSEstoques->open();
    CDSImagens = new DataSet(this);
    CDSImagens->setObjectName(QStringLiteral("CDSImagens"));
    CDSImagens->setFieldDefs({{QStringLiteral("CODIGO"), FieldType::String, 15},
                              {QStringLiteral("IMAGEM"), FieldType::Blob}});
    CDSImagens->open();
    CriaControles();
    // the filters must stay those the query is built from
    m_chamadas = new TChamadasServidor(
        this, {btnCarregar, btnImprimir, edtColecao, PqColecao, edtProduto, PqProduto, edtDescricao});
    FWidthOri = 800;
    FHeigthOri = 500;
    resize(FWidthOri, FHeigthOri);
    FormCreate();

    FsCodigo.clear();
    FsColecao.clear();
    FsDescricao.clear();
    // "_001" stays when DMRepres is null, when the company table has no row, or when the read
    // throws. BuscaDeposito validates whichever suffix results.
    FEmpPat = QStringLiteral("_001");
    if (DMRepres) {
        try {
            const auto q = consultaLocal(SqlEmpresa());
            if (!q->isEmpty()) {
                q->first();
                FEmpPat = q->fieldByName(QStringLiteral("EMP_PAT"))->asString();
            }
        } catch (const std::exception &) {
            // no company row readable: the default suffix stays
        }
    }
}

void TfmRelEstoque::CriaControles()
{
    QWidget *corpo = Corpo();
    auto *coluna = new QVBoxLayout(corpo);
    auto *filtros = new QGridLayout;
    // Each lookup button searches the local database with one fixed SQL and returns the named
    // column. Without DMRepres its database stays null.
    const auto pesquisa = [corpo](const QString &nome, const QString &sql, const QString &campo) {
        auto *pq = new TPesquisa(corpo);
        pq->setObjectName(nome);
        pq->setText(QStringLiteral("..."));
        pq->setFocusPolicy(Qt::NoFocus);
        pq->BaseDados = DMRepres ? DMRepres->XRDtRepres : nullptr;
        pq->BuscaSQL = QStringList{sql};
        pq->BuscaCampo = campo;
        return pq;
    };
    edtColecao = novoEdit(QStringLiteral("edtColecao"), corpo);
    edtColecao->setMaxLength(4);
    PqColecao = pesquisa(QStringLiteral("PqColecao"), QStringLiteral("SELECT COL_COLECAO, COL_DESCRICAO FROM COLECAO"),
                         QStringLiteral("COL_COLECAO"));
    edtDescColecao = novoEdit(QStringLiteral("edtDescColecao"), corpo);
    // The description edits are read-only displays filled by MostraDescricao.
    edtDescColecao->setEnabled(false);
    edtProduto = novoEdit(QStringLiteral("edtProduto"), corpo);
    PqProduto = pesquisa(QStringLiteral("PqProduto"), QStringLiteral("SELECT PROD_CODI, PROD_DESC FROM PRODUTO"),
                         QStringLiteral("PROD_CODI"));
    edtDescProduto = novoEdit(QStringLiteral("edtDescProduto"), corpo);
    edtDescProduto->setEnabled(false);
    edtDescricao = novoEdit(QStringLiteral("edtDescricao"), corpo);
    filtros->addWidget(new QLabel(QStringLiteral("Coleção"), corpo), 0, 0);
    filtros->addWidget(edtColecao, 0, 1);
    filtros->addWidget(PqColecao, 0, 2);
    filtros->addWidget(edtDescColecao, 0, 3);
    filtros->addWidget(new QLabel(QStringLiteral("Produto"), corpo), 1, 0);
    filtros->addWidget(edtProduto, 1, 1);
    filtros->addWidget(PqProduto, 1, 2);
    filtros->addWidget(edtDescProduto, 1, 3);
    filtros->addWidget(new QLabel(QStringLiteral("Descrição"), corpo), 2, 0);
    filtros->addWidget(edtDescricao, 2, 1, 1, 3);
    filtros->setColumnStretch(3, 1);
    coluna->addLayout(filtros);

    ProgressBar1 = new QProgressBar(corpo);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    coluna->addWidget(ProgressBar1);
    DBGrid1 = new TXRDBGrid(corpo);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetExporta(true);
    // POSICAO stays in the table without a grid column; it still goes into the print lines.
    for (const auto &[campo, titulo] : {std::pair{"CODIGO", "Código"}, {"DESCRICAO", "Descrição"}, {"COR", "Cor"},
                                        {"DESC_COR", "Descrição Cor"}, {"TAM", "Tamanho"}, {"ESTOQUE", "Estoque"}})
        DBGrid1->AddColumn(QString::fromLatin1(campo), QString::fromUtf8(titulo));
    DBGrid1->SetDataSet(CDSEstoques);
    coluna->addWidget(DBGrid1, 1);

    btnCarregar = new QPushButton(QStringLiteral("&Carregar"), PnBotoes);
    btnCarregar->setObjectName(QStringLiteral("btnCarregar"));
    btnImprimir = new QPushButton(QStringLiteral("&Imprimir"), PnBotoes);
    btnImprimir->setObjectName(QStringLiteral("btnImprimir"));
    BtnFechar->setText(QStringLiteral("Fechar"));
    // The two buttons are placed in front of the base bar's buttons only when that layout is a
    // QHBoxLayout.
    if (auto *botoes = qobject_cast<QHBoxLayout *>(PnBotoes->layout())) {
        botoes->insertWidget(0, btnCarregar);
        botoes->insertWidget(1, btnImprimir);
    }
    PnBotoes->show();

    // Each change of a code, typed or picked, looks up its description at once.
    connect(edtColecao, &QLineEdit::textChanged, this, [this](const QString &t) {
        MostraDescricao(edtDescColecao, QStringLiteral("COL_DESCRICAO"), QStringLiteral("COLECAO"),
                        QStringLiteral("COL_COLECAO"), t);
    });
    connect(edtProduto, &QLineEdit::textChanged, this, [this](const QString &t) {
        MostraDescricao(edtDescProduto, QStringLiteral("PROD_DESC"), QStringLiteral("PRODUTO"),
                        QStringLiteral("PROD_CODI"), t);
    });
    // Tied to textEdited, which fires for typing only, so the setText inside does not loop. The
    // cursor is restored because setText moves it to the end.
    connect(edtDescricao, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtDescricao->cursorPosition();
        edtDescricao->setText(t.toUpper());
        edtDescricao->setCursorPosition(pos);
    });
    for (QLineEdit *e : {edtColecao, edtProduto, edtDescricao})
        connect(e, &QLineEdit::editingFinished, this, &TfmRelEstoque::TomaFiltros);
    // A pick sets the text without a later editingFinished, so both buttons call TomaFiltros
    // themselves before using the filters.
    PqColecao->OnFechaPesquisa = [this](TPesquisa *p) {
        edtColecao->setText(p->RetornoPesquisa(QStringLiteral("COL_COLECAO")).toString());
    };
    PqProduto->OnFechaPesquisa = [this](TPesquisa *p) {
        edtProduto->setText(p->RetornoPesquisa(QStringLiteral("PROD_CODI")).toString());
    };
    connect(btnCarregar, &QPushButton::clicked, this, &TfmRelEstoque::CarregaEstoque);
    connect(btnImprimir, &QPushButton::clicked, this, &TfmRelEstoque::MontaRelatorio);
}

void TfmRelEstoque::MostraDescricao(QLineEdit *desc, const QString &campo, const QString &tabela,
                                    const QString &chave, const QString &valor)
{
    try {
        // A lookup that throws leaves the description empty instead of showing stale text.
        desc->setText(BuscaValorCampo(campo, tabela, chave, valor).toString());
    } catch (const std::exception &) {
        desc->clear();
    }
}

// What leaving each filter edit stores; a click on a button always comes
// after it.
void TfmRelEstoque::TomaFiltros()
{
    // Blank-only codes become empty, while other codes keep their spaces; the description is
    // always trimmed. For example, "  " gives an empty code, and " 12 " stays " 12 ".
    FsColecao = edtColecao->text().trimmed().isEmpty() ? QString() : edtColecao->text();
    FsCodigo = edtProduto->text().trimmed().isEmpty() ? QString() : edtProduto->text();
    FsDescricao = edtDescricao->text().trimmed();
}

void TfmRelEstoque::CarregaEstoque()
{
    // Returns silently when there is no server or local module, or when a run is already busy.
    if (!m_servidor || !DMRepres || m_chamadas->Ocupada())
        return;
    // with the wait cursor
    const TChamadasServidor::Sequencia sequencia(*m_chamadas);
    const TEsperaVisivel espera;
    const auto mostra = [this](const QString &texto, const QString &titulo) {
        dialogs().messageBox(texto, titulo, MsgButtons::Ok, MsgIcon::Information);
    };
    IServidorConsultas *servidor = m_servidor;
    MostraEspera(QStringLiteral("Verificando conexão com o servidor de dados."), PausaEsperaMs);
    int versao = 0;
    try {
        if (!m_chamadas->Executa([servidor] { return servidor->RetornaConexao(false); }))
            return;
        // The number is checked only after the login. A value of 4 or less, including 0 from an
        // unreadable answer, is then refused.
        versao = relatorio::VersaoServidor(m_chamadas->Executa([servidor] { return servidor->GetVersaoServ(false); }))
                     .value_or(0);
    } catch (const std::exception &e) {
        if (!m_chamadas->Cancelada())
            mostra(QStringLiteral("Erro de Comunicação:\r") + TextoExcecao(e), windowTitle());
        return;
    }
    if (m_chamadas->Cancelada())
        return;
    TomaFiltros();
    // a product code wins over the collection
    if (!FsCodigo.isEmpty())
        FsColecao.clear();
    // Description alone is not enough to load, though MontaRelatorio accepts it for printing.
    if (FsCodigo.isEmpty() && FsColecao.isEmpty()) {
        EscondeEspera();
        mostra(QStringLiteral("Favor informar uma Coleção ou um Produto"), Titulo());
        return;
    }
    QString mensagem;
    // The code is 0 when connected and 9 when not; a failed check ends the load here.
    FnrOkConnect = (m_verificaInternet ? m_verificaInternet(mensagem) : VerificaInternet(mensagem)) ? 0 : 9;
    if (FnrOkConnect != 0)
        return;

    QString usuario, senha, codRep;
    {
        // The credentials come from the local last-sync record. With no row, all three stay empty
        // and are sent empty.
        TXRQuery *q = DMRepres->XRQUltSincr;
        q->Close();
        q->Open();
        if (!q->isEmpty()) {
            q->first();
            usuario = q->fieldByName(QStringLiteral("NMUSUARIO"))->asString();
            senha = q->fieldByName(QStringLiteral("DSSENHA"))->asString();
            codRep = q->fieldByName(QStringLiteral("CODREP"))->asString();
        }
        q->Close();
    }
    try {
        // The server's login code is stored. A nonzero code is turned into text by MensErroLogin
        // below.
        FnrOkConnect = m_chamadas->Executa(
            [servidor, usuario, senha, codRep] { return servidor->ConfereSenhaDataSnap(usuario, senha, codRep); });
    } catch (const std::exception &e) {
        FnrOkConnect = 9;
        if (!m_chamadas->Cancelada())
            mostra(QStringLiteral("Erro de Comunicação:\r") + TextoExcecao(e), windowTitle());
        return;
    }
    if (m_chamadas->Cancelada()) {
        FnrOkConnect = 9;
        return;
    }
    // a refused login queries nothing
    if (FnrOkConnect != 0) {
        EscondeEspera();
        mostra(TDMRepres::MensErroLogin(FnrOkConnect), QStringLiteral("Login"));
        return;
    }
    if (versao <= 4) {
        EscondeEspera();
        mostra(QStringLiteral("Versão não compátivel com a atual versão do servidor. Impossível Continuar."),
               windowTitle());
        return;
    }
    try {
        // A false answer from BuscaDeposito, after an invalid suffix or a failed select with its
        // own message, skips the stock query.
        if (BuscaDeposito()) {
            MostraEspera(QStringLiteral("Consultando o Estoque."), PausaEsperaMs);
            PesquisaEstoque();
        }
    } catch (const std::exception &e) {
        FnrOkConnect = 9;
        EscondeEspera();
        if (!m_chamadas->Cancelada())
            mostra(QStringLiteral("Problema ao buscar os dados do estoque") + TextoExcecao(e), windowTitle());
    }
    // A cancel at any step leaves the code at 9.
    if (m_chamadas->Cancelada())
        FnrOkConnect = 9;
}

bool TfmRelEstoque::BuscaDeposito()
{
    const QString falha = QStringLiteral("Problema ao buscar os dados \r\n\r\n");
    // the suffix is written into table names
    if (!EmpPatValido(FEmpPat)) {
        EscondeEspera();
        dialogs().messageBox(falha + QStringLiteral("Código de empresa inválido: ") + FEmpPat, windowTitle(),
                             MsgButtons::Ok, MsgIcon::Information);
        return false;
    }
    const auto lista = ESelectComMensagem(*m_chamadas, *m_servidor, SqlDeposito(FEmpPat), falha, windowTitle());
    if (!lista)
        return false;
    // "0000" stays when the answer has no rows or no CODIGO field; otherwise the first row's code
    // is used.
    FDeposito = QStringLiteral("0000");
    if (DataSet *select = MembroLista(*lista, QStringLiteral("SELECT")); select && !select->isEmpty()) {
        select->first();
        if (const Field *f = select->findField(QStringLiteral("CODIGO")))
            FDeposito = f->asString();
    }
    return true;
}

void TfmRelEstoque::PesquisaEstoque()
{
    // The config number is 0 when the local table has no row.
    int nrConfig = 0;
    {
        TXRQuery *q = DMRepres->XRQConfigPed;
        q->Close();
        q->Open();
        if (!q->isEmpty()) {
            q->first();
            nrConfig = q->fieldByName(QStringLiteral("NRULTCONFIG"))->asInteger();
        }
        q->Close();
    }
    IServidorConsultas *servidor = m_servidor;
    const QString tipoItem = m_chamadas->Executa([servidor, nrConfig] { return servidor->BuscaTipoItem(nrConfig); });
    if (m_chamadas->Cancelada())
        return;
    QStringList regioes;
    {
        const auto q = consultaLocal(QStringLiteral("SELECT TABP_REGIAO FROM TABPRECO"));
        // Every price region in the local table is collected and passed to RegioesSql.
        for (q->first(); !q->eof(); q->next())
            regioes << q->field(0)->asString();
    }
    // Only "P" selects the product table; any other item type reads the material table.
    const bool produtos = tipoItem == QLatin1String("P");
    const QString sql = SqlEstoque(tipoItem, FEmpPat, RegioesSql(regioes), {FsColecao, FsCodigo, FsDescricao, FDeposito});
    const auto lista = ESelectComMensagem(*m_chamadas, *m_servidor, sql,
                                          QStringLiteral("Problema ao buscar os dados do estoque"), windowTitle(), true,
                                          produtos ? QStringLiteral("PRODUTO") : QStringLiteral("MATERIAL"),
                                          QStringLiteral("CODIGO"));
    if (!lista)
        return;
    // The grid is detached while both tables are replaced, then reattached so it binds to the new
    // structure.
    DBGrid1->SetDataSet(nullptr);
    substitui(*CDSEstoques, MembroLista(*lista, QStringLiteral("SELECT")));
    // An answer without an IMAGENS table leaves the pictures table empty.
    substitui(*CDSImagens, MembroLista(*lista, QStringLiteral("IMAGENS")));
    DBGrid1->SetDataSet(CDSEstoques);
}

void TfmRelEstoque::MontaRelatorio()
{
    TomaFiltros();
    // Prints what CDSEstoques already holds; nothing is fetched again here.
    if (FsCodigo.isEmpty() && FsColecao.isEmpty() && FsDescricao.isEmpty()) {
        dialogs().messageBox(QStringLiteral("Favor informar uma Coleção, Produto ou uma Descrição"), windowTitle(),
                             MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    CursorEspera(true);
    const auto valor = [this](int linha, const char *campo) {
        const int i = CDSEstoques->fieldIndex(QString::fromLatin1(campo));
        // A missing field yields a null QVariant, which converts to an empty string or zero.
        return i < 0 ? QVariant() : CDSEstoques->valueAt(linha, i);
    };
    std::vector<TLinhaEstoque> linhas;
    for (int i = 0; i < CDSEstoques->recordCount(); ++i) {
        TLinhaEstoque l;
        l.codigo = valor(i, "CODIGO").toString();
        l.descricao = valor(i, "DESCRICAO").toString();
        l.cor = valor(i, "COR").toString();
        l.descCor = valor(i, "DESC_COR").toString();
        l.tam = valor(i, "TAM").toString();
        l.estoque = valor(i, "ESTOQUE").toDouble();
        l.posicao = valor(i, "POSICAO").toInt();
        linhas.push_back(l);
    }
    std::map<QString, QByteArray> imagens;
    const int iCodigo = CDSImagens->fieldIndex(QStringLiteral("CODIGO"));
    const int iImagem = CDSImagens->fieldIndex(QStringLiteral("IMAGEM"));
    for (int i = 0; i < CDSImagens->recordCount() && iCodigo >= 0 && iImagem >= 0; ++i) {
        const QString codigo = CDSImagens->valueAt(i, iCodigo).toString();
        // Only the first picture for each code is kept; later rows with the same code are ignored.
        if (!imagens.count(codigo))
            imagens[codigo] = CDSImagens->valueAt(i, iImagem).toByteArray();
    }
    // The bar's range is the row count, and the callback below moves it.
    ProgressBar1->setRange(0, int(linhas.size()));
    ProgressBar1->setValue(0);
    CDSRelProdutos = LinhasImpressao(linhas, imagens, ImagemPadrao(apppaths::executableDir()),
                                     [this](int n) { ProgressBar1->setValue(n); });
    // The wait cursor ends before the print call.
    CursorEspera(false);
    ImprimeRelatorioEstoque(this, CDSRelProdutos);
}
