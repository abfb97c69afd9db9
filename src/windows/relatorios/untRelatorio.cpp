/*
 * A generic report window: PreparaRelatorio takes the chosen report from IRelatoriosPrincipal,
 * filters a clone of its report row and its parameter rows by that code, and MontaTela builds one
 * label, edit or date box, and optional search button and description box per parameter row.
 * "&Confirmar" runs ExecutaRelatorio, which reads each parameter back from the control named after
 * its CAMPO, fills CDSParametros and sends the report's SQL either through BuscaDadosSQL (REST) or
 * ESelectComMensagem. The answer's rows are moved into CDSConsRelatorio by MostraResposta, shown
 * in DBGrid1, then number formats and column widths are adjusted. m_chamadas is shared by both
 * entry points: while it is busy neither a new report nor a new query starts.
 */
#include "windows/relatorios/untRelatorio.h"

#include "components/DataDigitada.h"
#include "components/XRDBGrid.h"
#include "components/untCpoPesquisa.h"
#include "data/UntFuncoes.h"
#include "data/untDMRepres.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"
#include "windows/nucleo/ConsultaServidor.h"

#include <QDateEdit>
#include <QDoubleValidator>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

using namespace relatorio;

namespace {
// Height shared by every parameter edit and description box, so that each parameter row lines up.
const int kAlturaEdit = 21;
} // namespace

// The four datasets are children of the window and go with it; CriaControles must run before
// TChamadasServidor is built, because btnConfirmar is handed to it and must already exist.
TfmGeraRel::TfmGeraRel(QWidget *dono, IServidorConsultas *servidor, int pausaEsperaMs)
    : TfmXRSkin(dono)
    , PausaEsperaMs(pausaEsperaMs)
    , m_servidor(servidor)
{
    setObjectName(QStringLiteral("fmGeraRel"));
    setWindowTitle(QStringLiteral("Gerador de Relatório"));
    SetFormStyleMdi(true);
    CDSRelatorio = new DataSet(this);
    CDSRelatorio->setObjectName(QStringLiteral("CDSRelatorio"));
    CDSRelParam = new DataSet(this);
    CDSRelParam->setObjectName(QStringLiteral("CDSRelParam"));
    CDSParametros = new DataSet(this);
    CDSParametros->setObjectName(QStringLiteral("CDSParametros"));
    CDSConsRelatorio = new DataSet(this);
    CDSConsRelatorio->setObjectName(QStringLiteral("CDSConsRelatorio"));
    CriaControles();
    m_chamadas = new TChamadasServidor(this, {btnConfirmar});
}

void TfmGeraRel::CriaControles()
{
    auto *central = new QWidget(this);
    auto *coluna = new QVBoxLayout(central);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    pnGeraRel = new QWidget(central);
    pnGeraRel->setObjectName(QStringLiteral("pnGeraRel"));
    // Starting height only; MontaTela resets it to the height computed for the report's
    // parameters.
    pnGeraRel->setFixedHeight(105);
    btnConfirmar = new QPushButton(QStringLiteral("&Confirmar"), pnGeraRel);
    btnConfirmar->setObjectName(QStringLiteral("btnConfirmar"));
    btnConfirmar->setGeometry(725, 41, 90, 25);
    btnFechar = new QPushButton(QStringLiteral("&Fechar"), pnGeraRel);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setGeometry(725, 70, 90, 25);
    // Hidden template: each search button made in CriaParametro copies its icon and text.
    PqImagem = new TPesquisa(pnGeraRel);
    PqImagem->setObjectName(QStringLiteral("PqImagem"));
    PqImagem->setText(QStringLiteral("..."));
    PqImagem->hide();
    DBGrid1 = new TXRDBGrid(central);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetExporta(true);
    DBGrid1->SetOrdenacao(true);
    // The grid stays bound to the result table except while ExecutaRelatorio is querying.
    DBGrid1->SetDataSet(CDSConsRelatorio);
    coluna->addWidget(pnGeraRel);
    coluna->addWidget(DBGrid1, 1);
    setCentralWidget(central);
    resize(900, 600);
    connect(btnConfirmar, &QPushButton::clicked, this, &TfmGeraRel::ExecutaRelatorio);
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
}

void TfmGeraRel::FormShow()
{
    // a plain window: no version in the caption
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->showMaximized();
}

// Free makes the window delete itself on close instead of hiding.
void TfmGeraRel::FormClose(TCloseAction &action) { action = TCloseAction::Free; }

// Order matters: the old controls go before the new parameter rows are filtered, and MontaTela
// reads CDSRelParam already filtered to this report.
void TfmGeraRel::PreparaRelatorio(IRelatoriosPrincipal &principal)
{
    // the answer on its way belongs to the report on screen
    if (m_chamadas->Ocupada())
        return;
    // Rows of the previous report's result are dropped; an inactive table has nothing to empty.
    if (CDSConsRelatorio->active())
        CDSConsRelatorio->emptyTable();
    // The same quoted code filters the report table by CODIGO and the parameter table by COD_REL.
    const QString filtroCodigo = QuotedStr(principal.RelatorioEscolhido());
    CDSRelatorio->cloneCursor(*principal.TabelaRelatorios());
    CDSRelatorio->setFilter(QStringLiteral("CODIGO = ") + filtroCodigo);
    CDSRelatorio->setFiltered(true);
    LimpaParametros();
    CDSRelParam->cloneCursor(*principal.TabelaParametros());
    CDSRelParam->setFilter(QStringLiteral("COD_REL = ") + filtroCodigo);
    CDSRelParam->setFiltered(true);
    MontaTela();
}

// QPointer turns null for a widget already destroyed, and delete on null does nothing, so each
// entry is freed once at most.
void TfmGeraRel::LimpaParametros()
{
    // deleted now: the next report may use the same names
    for (const QPointer<QWidget> &w : m_controles)
        delete w.data();
    m_controles.clear();
}

// Missing column gives an empty string instead of failing, so every caller treats absent and blank
// alike.
QString TfmGeraRel::ValorLinha(int linha, const char *campo) const
{
    const int i = CDSRelParam->fieldIndex(QString::fromLatin1(campo));
    return i < 0 ? QString() : CDSRelParam->valueAt(linha, i).toString();
}

// TIPO " 2 " trims to 2; a non-numeric TIPO becomes -1 so the layout can tell it from a real type.
void TfmGeraRel::MontaTela()
{
    std::vector<TParametroTela> linhas;
    for (int i = 0; i < CDSRelParam->recordCount(); ++i) {
        TParametroTela p;
        p.campo = ValorLinha(i, "CAMPO");
        bool ok = false;
        p.tipo = ValorLinha(i, "TIPO").trimmed().toInt(&ok);
        if (!ok)
            p.tipo = -1;
        p.tabBusca = ValorLinha(i, "TAB_BUSCA").trimmed();
        p.cpoCod = ValorLinha(i, "CPO_COD").trimmed();
        p.cpoDesc = ValorLinha(i, "CPO_DESC").trimmed();
        linhas.push_back(p);
    }
    const TLayoutParametros layout = LayoutParametros(linhas);
    // Entry i of the layout belongs to parameter row i, which CriaParametro reads again by the
    // same index.
    for (int i = 0; i < int(linhas.size()); ++i)
        CriaParametro(i, layout.itens[std::size_t(i)]);
    pnGeraRel->setFixedHeight(layout.alturaPainel);
    btnFechar->move(btnFechar->x(), layout.topoFechar);
    btnConfirmar->move(btnConfirmar->x(), layout.topoConfirmar);
}

// Here a non-numeric TIPO parses as 0 and falls to a plain text edit; guarda records each widget
// for LimpaParametros and shows it, since children added to a visible panel stay hidden until
// shown.
void TfmGeraRel::CriaParametro(int linha, const TPosicaoParametro &pos)
{
    const QString campo = ValorLinha(linha, "CAMPO");
    const int tipo = ValorLinha(linha, "TIPO").trimmed().toInt();
    const auto guarda = [this](QWidget *w) {
        m_controles.emplace_back(w);
        w->show();
        return w;
    };
    if (pos.rotulo) {
        auto *rotulo = new QLabel(ValorLinha(linha, "LABEL"), pnGeraRel);
        rotulo->setObjectName(QStringLiteral("lb_") + campo);
        rotulo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The label sits 5 px lower than the 21 px edit to line up with its text.
        rotulo->setGeometry(kEsquerdaRotulo, pos.topo + 5, 110, 13);
        guarda(rotulo);
    }
    if (!pos.edit)
        return;
    QWidget *controle = nullptr;
    // Type 2 is a date box starting at the EDIT date when it parses, else today; type 1 is a
    // right-aligned edit accepting Brazilian-style decimals; any other type is plain text.
    if (tipo == 2) {
        auto *data = NovaDataDigitada(QString(), pnGeraRel);
        QDate d;
        data->setDate(fmt::tryStrToDate(ValorLinha(linha, "EDIT").trimmed(), d) ? d : QDate::currentDate());
        controle = data;
    } else {
        auto *edit = new QLineEdit(ValorLinha(linha, "EDIT"), pnGeraRel);
        if (tipo == 1) {
            auto *validador = new QDoubleValidator(edit);
            validador->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
            validador->setNotation(QDoubleValidator::StandardNotation);
            edit->setValidator(validador);
            edit->setAlignment(Qt::AlignRight);
        }
        controle = edit;
    }
    // The name is the CAMPO: ExecutaRelatorio and ParametroExit find the control by it; the Tag
    // property carries COD_CAMPO.
    controle->setObjectName(campo);
    controle->setGeometry(kEsquerdaEdit, pos.topo, 120, kAlturaEdit);
    controle->setProperty("Tag", ValorLinha(linha, "COD_CAMPO").trimmed().toInt());
    guarda(controle);
    if (!pos.pesquisa)
        return;

    auto *edit = static_cast<QLineEdit *>(controle);
    const QString tabela = ValorLinha(linha, "TAB_BUSCA").trimmed();
    const QString cpoCod = ValorLinha(linha, "CPO_COD").trimmed();
    const QString cpoDesc = ValorLinha(linha, "CPO_DESC").trimmed();
    auto *pq = new TPesquisa(pnGeraRel);
    // PesquisaFechaPesquisa keeps the text after the first '_': "PqPesquisa_COD_CLI" gives back
    // "COD_CLI", so fields with underscores still resolve.
    pq->setObjectName(QStringLiteral("PqPesquisa_") + campo);
    pq->setGeometry(kEsquerdaPesquisa, pos.topo, 25, 24);
    pq->setAutoRaise(true);
    pq->setIcon(PqImagem->icon());
    pq->setText(PqImagem->text());
    pq->setFocusPolicy(Qt::NoFocus);
    pq->BaseDados = DMRepres ? DMRepres->XRDtRepres : nullptr;
    // The search lists code and description of the look-up table and returns the code column.
    pq->BuscaSQL = QStringList{QStringLiteral("SELECT ") + cpoCod + ',' + cpoDesc + QStringLiteral(" FROM ") + tabela};
    pq->BuscaCampo = cpoCod;
    pq->BuscaTipo = 1;
    pq->OnFechaPesquisa = [this](TPesquisa *p) { PesquisaFechaPesquisa(p); };
    guarda(pq);
    auto *desc = new QLineEdit(pnGeraRel);
    // The tooltip holds the look-up table; ParametroExit matches it against TAB_BUSCA to find this
    // parameter's row.
    desc->setObjectName(QStringLiteral("EdtDesc_") + campo);
    desc->setGeometry(kEsquerdaDescricao, pos.topo, 440, kAlturaEdit);
    desc->setEnabled(false);
    desc->setToolTip(tabela);
    guarda(desc);
    // The description follows every text change, typed or written back by a search.
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { ParametroExit(edit); });
}

// Takes the first parameter row whose TAB_BUSCA equals the description's table, so two parameters
// on one table share that row's fields; no matching row clears the description.
void TfmGeraRel::ParametroExit(QLineEdit *edit)
{
    auto *desc = pnGeraRel->findChild<QLineEdit *>(QStringLiteral("EdtDesc_") + edit->objectName());
    if (!desc)
        return;
    // the rows of the report on screen only
    for (int i = 0; i < CDSRelParam->recordCount(); ++i) {
        if (ValorLinha(i, "TAB_BUSCA").trimmed() != desc->toolTip())
            continue;
        TParametroTela p;
        p.tabBusca = ValorLinha(i, "TAB_BUSCA").trimmed();
        p.cpoCod = ValorLinha(i, "CPO_COD").trimmed();
        p.cpoDesc = ValorLinha(i, "CPO_DESC").trimmed();
        QString texto;
        if (TemPesquisa(p)) {
            try {
                texto = BuscaValorCampo(p.cpoDesc, p.tabBusca, p.cpoCod, edit->text()).toString();
            } catch (const std::exception &) {
                // a look-up table missing locally shows no description
                texto.clear();
            }
        }
        desc->setText(texto);
        return;
    }
    desc->clear();
}

// Writing the returned code into the edit fires textChanged, which refreshes the description.
void TfmGeraRel::PesquisaFechaPesquisa(QObject *sender)
{
    auto *pq = qobject_cast<TPesquisa *>(sender);
    if (!pq)
        return;
    const QString nome = pq->objectName().mid(pq->objectName().indexOf('_') + 1);
    if (auto *edit = pnGeraRel->findChild<QLineEdit *>(nome))
        edit->setText(pq->RetornoPesquisa(pq->BuscaCampo).toString());
}

// Sequencia holds the wait cursor for the whole call; the grid is unbound while tables change and
// Religa rebinds it on every exit from the inner block, early returns included.
void TfmGeraRel::ExecutaRelatorio()
{
    if (!m_servidor || m_chamadas->Ocupada())
        return;
    // with the wait cursor
    const TChamadasServidor::Sequencia sequencia(*m_chamadas);
    DBGrid1->SetDataSet(nullptr);
    bool respondeu = false;
    bool rest = false;
    {
        const TEsperaVisivel espera;
        // the grid comes back whatever happens below
        struct Religa {
            TfmGeraRel *j;
            ~Religa() { j->DBGrid1->SetDataSet(j->CDSConsRelatorio); }
        } religa{this};
        IServidorConsultas *servidor = m_servidor;
        try {
            // Even asking which path to use goes through m_chamadas; a failure here ends quietly.
            rest = m_chamadas->Executa([servidor] { return servidor->EhRest(); });
        } catch (const std::exception &) {
            return; // only a close stops this one
        }

        // The SQL comes from CODIGOSQL of the first filtered report row; no row or no column gives
        // empty text.
        const int iSql = CDSRelatorio->fieldIndex(QStringLiteral("CODIGOSQL"));
        const QString sql
            = SqlDoRelatorio(iSql >= 0 && CDSRelatorio->recordCount() > 0 ? CDSRelatorio->valueAt(0, iSql).toString()
                                                                            : QString());
        // The three string columns are defined once; each run only empties the rows.
        if (!CDSParametros->active()) {
            CDSParametros->setFieldDefs({{QStringLiteral("CAMPO"), FieldType::String, 30},
                                         {QStringLiteral("VALOR"), FieldType::String, 30},
                                         {QStringLiteral("TIPO"), FieldType::String, 10}});
            CDSParametros->open();
        }
        CDSParametros->emptyTable();
        // Without the data module the representative code is "-999".
        const QString codRep = DMRepres ? DMRepres->BuscaCodRep() : QStringLiteral("-999");
        std::vector<TValorParametro> valores;
        for (int i = 0; i < CDSRelParam->recordCount(); ++i) {
            const QString campo = ValorLinha(i, "CAMPO");
            TControleValor controle = TControleValor::Nenhum;
            QString texto;
            // A date box is looked up before an edit; its kind and the edit's validator tell
            // ValorParametro how to format, and a row with no control goes with Nenhum and empty
            // text.
            if (auto *data = pnGeraRel->findChild<QDateEdit *>(campo)) {
                controle = TControleValor::Data;
                texto = fmt::formatDate(data->date());
            } else if (auto *edit = pnGeraRel->findChild<QLineEdit *>(campo)) {
                controle = qobject_cast<const QDoubleValidator *>(edit->validator()) ? TControleValor::Numero
                                                                                    : TControleValor::Texto;
                texto = edit->text();
            }
            valores.push_back(ValorParametro(campo, ValorLinha(i, "TIPO").trimmed().toInt(), controle, texto, codRep,
                                             QDate::currentDate()));
        }
        // The extra CODREP row is sent only on the REST path and only when PrecisaLinhaCodRep asks
        // for it.
        if (rest && PrecisaLinhaCodRep(valores, sql))
            valores.push_back({QStringLiteral("CODREP"), codRep, QStringLiteral("ftString")});
        for (const TValorParametro &v : valores)
            CDSParametros->appendRow({v.campo, v.valor, v.tipo});

        // A close during the pause cancels the sequence and stops here.
        MostraEspera(QStringLiteral("Buscando os Dados "), PausaEsperaMs);
        if (m_chamadas->Cancelada())
            return;
        if (rest) {
            std::optional<DataSet::PreparedRows> resposta;
            try {
                // The closure captures the server pointer, the SQL and copies of the parameter
                // columns and rows by value, so it reads none of the window's datasets.
                resposta = m_chamadas->Executa([servidor, sql, campos = CDSParametros->fieldDefs(),
                                                linhas = LinhasDe(*CDSParametros)]()
                                                   -> std::optional<DataSet::PreparedRows> {
                    const auto parametros = CopiaNoWorker(campos, linhas);
                    DataSet answer;
                    answer.open();
                    if (!servidor->BuscaDadosSQL(sql, &answer, parametros.get()))
                        return std::nullopt;
                    return answer.adoptRows({});
                });
            } catch (const std::exception &e) {
                if (!m_chamadas->Cancelada())
                    dialogs().messageBox(TextoExcecao(e), windowTitle(), MsgButtons::Ok, MsgIcon::Information);
                return;
            }
            // A close while the server answered discards the answer.
            if (m_chamadas->Cancelada())
                return;
            // no answer (already told) leaves the table empty, as the client found it
            MostraResposta(resposta ? std::move(*resposta) : DataSet::PreparedRows());
            respondeu = resposta.has_value();
        } else {
            // The other path sends the parameters as a list member named PARAMETROS and reads the
            // member named SELECT from the answer.
            const auto lista = ESelectComMensagem(
                *m_chamadas, *m_servidor, sql, QStringLiteral("Problema em buscar os parâmetros."), windowTitle(),
                false, QString(), QString(), encodeDataSetList({{QStringLiteral("PARAMETROS"), CDSParametros}}));
            DataSet *select = lista ? MembroLista(*lista, QStringLiteral("SELECT")) : nullptr;
            if (select) {
                // the answer is not used again: its rows move over instead of being copied
                MostraResposta(select->adoptRows({}));
                respondeu = true;
            }
        }
        // Runs whether or not an answer arrived.
        FormataNumeros();
    }
    // Widths are fitted only for a REST answer, after the grid is rebound.
    if (rest && respondeu)
        AjustaColunas(DBGrid1);
}

// adoptRows swaps in the new rows and returns the old ones; the table is reopened and put on its
// first row.
void TfmGeraRel::MostraResposta(DataSet::PreparedRows resposta)
{
    CDSConsRelatorio->close();
    DataSet::PreparedRows antigas = CDSConsRelatorio->adoptRows(std::move(resposta));
    CDSConsRelatorio->open();
    CDSConsRelatorio->first();
    // the previous answer can be large: it is freed off the main thread
    QThreadPool::globalInstance()->start(
        [velhas = std::make_shared<DataSet::PreparedRows>(std::move(antigas))]() mutable { velhas.reset(); });
}

// Only Float and Bcd fields lose their display format; other types keep theirs.
void TfmGeraRel::FormataNumeros()
{
    for (int i = 0; i < CDSConsRelatorio->fieldCount(); ++i) {
        Field *f = CDSConsRelatorio->field(i);
        if (f->dataType() == FieldType::Float || f->dataType() == FieldType::Bcd)
            f->displayFormat.clear();
    }
}

// Width is the larger of the title and the widest value, plus 15: a title of 50 px and a widest
// value of 80 px give 95. Nothing changes without rows or columns.
void TfmGeraRel::AjustaColunas(TXRDBGrid *grid)
{
    DataSet *ds = grid ? grid->GetDataSet() : nullptr;
    if (!ds || !ds->active() || ds->isEmpty() || grid->ColumnCount() == 0)
        return;
    const QFontMetrics fm(font());
    // Widths summed per character from a table: half a million cells are
    // sized in a blink. The widest candidate is then measured as a whole.
    std::array<int, 256> larguraLatin1{};
    for (int c = 0; c < 256; ++c)
        larguraLatin1[std::size_t(c)] = fm.horizontalAdvance(QChar(c));
    const auto estimada = [&](const QString &t) {
        int w = 0;
        for (QChar c : t)
            w += c.unicode() < 256 ? larguraLatin1[c.unicode()] : fm.horizontalAdvance(c);
        return w;
    };
    // Controls are disabled while rows are read and re-enabled before the grid relays out.
    ds->disableControls();
    for (int c = 0; c < grid->ColumnCount(); ++c) {
        TXRColumn *col = grid->Column(c);
        const int campo = ds->fieldIndex(col->FieldName);
        int largura = fm.horizontalAdvance(col->Title);
        if (campo >= 0) {
            const Field *f = ds->field(campo);
            const FieldType tipo = f->dataType();
            QString maisLarga;
            int maior = -1;
            const bool texto = tipo == FieldType::String || tipo == FieldType::Memo;
            for (int r = 0; r < ds->recordCount(); ++r) {
                const QVariant &v = ds->rowAt(r)[std::size_t(campo)];
                // Text fields are measured raw; other types as displayTextOf renders them with the
                // field's format.
                const QString t = (texto ? v.toString() : Field::displayTextOf(v, tipo, f->displayFormat)).trimmed();
                const int w = estimada(t);
                // Strictly greater keeps the first of equally wide values.
                if (w > maior) {
                    maior = w;
                    maisLarga = t;
                }
            }
            // Only the chosen value is measured as a whole string, since a sum of character widths
            // can differ from it.
            largura = std::max(largura, fm.horizontalAdvance(maisLarga));
        }
        col->Width = largura + 15;
    }
    ds->enableControls();
    grid->LayoutChanged();
}
