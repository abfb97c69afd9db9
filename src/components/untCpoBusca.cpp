/*
 * A search-and-pick dialog: it builds a SELECT from a given SQL text or from a stored definition
 * in the PESQUISA table, runs it in the background on each typed change, and lists the rows in a
 * grid the user confirms from. CarregaDefinicao fills three parallel combos (field names,
 * captions, type names) that share one index, then ExecutaBusca hands the built lines to a
 * TConsultaSegundoPlano, whose answer arrives in RecebeBusca and is loaded into QryBusca. In
 * multi-select mode a copy with a leading "Sel" checkbox column, TbBusca, is shown and filtered
 * locally instead of re-queried. Confirma records the current and ticked rows into the linked
 * search field and closes.
 */
#include "components/untCpoBusca.h"

#include "components/ConsultaSegundoPlano.h"
#include "components/CpoBuscaDefinicao.h"
#include "components/Enter.h"
#include "components/XRDBGrid.h"
#include "components/untCpoPesquisa.h"
#include "data/UntFuncoes.h"
#include "data/XRDatabase.h"
#include "data/XRQuery.h"
#include "data/XRTable.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Tracks the open dialog; as a QPointer it reads null once the dialog is deleted.
QPointer<TfrmCpoBusca> frmCpoBusca;

namespace {

// Returns an empty string when the SQL text already holds "WHERE " (case-sensitive, with the
// space), in which case the filter lines are not added. Otherwise it starts a WHERE clause, with
// "1 = 1" when there is no filter, so the "AND ..." condition MontaSQL appends always has
// something to follow.
QString parteWhere(const QString &sql, const QStringList &filtro)
{
    if (sql.contains(QLatin1String("WHERE ")))
        return QString();
    if (!filtro.isEmpty())
        return QStringLiteral("WHERE ") + filtro.join(QLatin1Char('\n'));
    return QStringLiteral("WHERE 1 = 1");
}

} // namespace

// Maps a field type to the type-name text kept in CbDataTypes; MontaSQL compares against
// "ftString", "ftDate" and "ftDateTime". Unknown, and any value not listed, gives "ftUnknown".
QString TfrmCpoBusca::NomeTipo(FieldType t)
{
    switch (t) {
    case FieldType::String: return QStringLiteral("ftString");
    case FieldType::SmallInt: return QStringLiteral("ftSmallint");
    case FieldType::Integer: return QStringLiteral("ftInteger");
    case FieldType::LargeInt: return QStringLiteral("ftLargeint");
    case FieldType::Float: return QStringLiteral("ftFloat");
    case FieldType::Bcd: return QStringLiteral("ftBCD");
    case FieldType::Boolean: return QStringLiteral("ftBoolean");
    case FieldType::Date: return QStringLiteral("ftDate");
    case FieldType::Time: return QStringLiteral("ftTime");
    case FieldType::DateTime: return QStringLiteral("ftDateTime");
    case FieldType::Blob: return QStringLiteral("ftBlob");
    case FieldType::Memo: return QStringLiteral("ftMemo");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("ftUnknown");
}

// Each value goes through QuotedStr, the results are joined with commas, and then the first and
// last character of the joined text are dropped. An empty list, or a joined text shorter than two
// characters, gives an empty string.
QString TfrmCpoBusca::JuntaSelecao(const QStringList &valores)
{
    QStringList partes;
    for (const QString &v : valores)
        partes << QuotedStr(v);
    const QString t = partes.join(QLatin1Char(','));
    return t.size() >= 2 ? t.mid(1, t.size() - 2) : QString();
}

// Returns the statement as separate lines, or an empty list for blank SQL. tipoBusca 1 searches
// "contains" (text "AB" gives pattern "%AB%"); any other value searches "starting with" ("AB%").
// Blank text adds no condition at all. On a PG driver, non-string columns cannot take UPPER
// directly, so dates are compared through to_char as DD/MM/YYYY and other types through a cast to
// TEXT.
QStringList TfrmCpoBusca::MontaSQL(const QString &sql, const QStringList &filtro, const QString &coluna,
                                   const QString &tipoColuna, const QString &texto, int tipoBusca,
                                   const QString &ordem, const QString &driver)
{
    if (sql.trimmed().isEmpty())
        return {};
    const QString padrao = tipoBusca == 1 ? QString(QLatin1Char('%') + texto + QLatin1Char('%')) : QString(texto + QLatin1Char('%'));
    QString condicao;
    if (!texto.trimmed().isEmpty()) {
        if (driver != QLatin1String("PG") || tipoColuna == QLatin1String("ftString"))
            condicao = QStringLiteral("AND UPPER(") + coluna + QStringLiteral(") LIKE ") + QuotedStr(padrao);
        else if (tipoColuna == QLatin1String("ftDate") || tipoColuna == QLatin1String("ftDateTime"))
            condicao = QStringLiteral("AND to_char(") + coluna + QStringLiteral(",'DD/MM/YYYY') LIKE ") + QuotedStr(padrao);
        else
            condicao = QStringLiteral("AND UPPER(CAST(") + coluna + QStringLiteral(" AS TEXT)) LIKE ") + QuotedStr(padrao);
    }
    QStringList linhas;
    // Drops empty pieces, such as the empty result of parteWhere when the SQL already has a WHERE.
    auto junta = [&linhas](const QString &l) {
        if (!l.isEmpty())
            linhas << l;
    };
    // The check is case-sensitive. A plain statement gets, in order, its text, a WHERE part, the
    // condition and an optional ORDER BY.
    if (!sql.contains(QLatin1String("UNION"))) {
        junta(sql);
        junta(parteWhere(sql, filtro));
        junta(condicao);
        if (!ordem.isEmpty())
            linhas << QStringLiteral(" ORDER BY ") + ordem;
        return linhas;
    }
    // For a UNION each branch is given its own WHERE part and condition, since one trailing WHERE
    // would only reach the last branch. For example, "SELECT A FROM X UNION SELECT A FROM Y" with
    // no filter becomes the X branch, "WHERE 1 = 1", the condition, "UNION", the Y branch, "WHERE
    // 1 = 1" and the condition. No ORDER BY is added in this case.
    const QString separador = sql.trimmed().contains(QLatin1String("UNION ALL")) ? QStringLiteral("UNION ALL")
                                                                                  : QStringLiteral("UNION");
    QStringList partes;
    for (const QString &p : sql.split(separador))
        if (!p.trimmed().isEmpty())
            partes << p;
    for (int i = 0; i < partes.size(); ++i) {
        junta(partes[i]);
        junta(parteWhere(partes[i], filtro));
        junta(condicao);
        if (i + 1 < partes.size())
            linhas << separador;
    }
    return linhas;
}

TfrmCpoBusca::TfrmCpoBusca(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCpoBusca"));
    setWindowTitle(QStringLiteral("Pesquisa Padrão"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Four queries: QryBusca holds the rows on show, QryAux reads the stored definition,
    // QryDbLocal resolves {table} names and QryAcesso checks the right to open the registration
    // window.
    QryBusca = new TXRQuery(this);
    QryBusca->setObjectName(QStringLiteral("QryBusca"));
    QryAux = new TXRQuery(this);
    QryAux->setObjectName(QStringLiteral("QryAux"));
    QryDbLocal = new TXRQuery(this);
    QryDbLocal->setObjectName(QStringLiteral("QryDbLocal"));
    QryAcesso = new TXRQuery(this);
    QryAcesso->setObjectName(QStringLiteral("QryAcesso"));
    m_busca = new TConsultaSegundoPlano(this);
    // Every background result goes to RecebeBusca, which loads it into QryBusca.
    m_busca->Pronto = [this](TConsultaSegundoPlano::Resultado &r) { RecebeBusca(r.campos, r.linhas, r.erro); };
    TbBusca = new DataSet(this);
    TbBusca->setObjectName(QStringLiteral("TbBusca"));
    // Started in showEvent with a one-second period; each tick runs a new search only when the
    // typed text has changed.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, &TfrmCpoBusca::Timer1Timer);
    BuildUi();
}

TfrmCpoBusca::~TfrmCpoBusca()
{
    delete m_busca; // a search still running is cancelled before the rest goes
}

void TfrmCpoBusca::BuildUi()
{
    setStyleSheet(QStringLiteral("TfrmCpoBusca { background: white; }"));
    auto *root = new QVBoxLayout(this);
    auto *topo = new QHBoxLayout();
    auto *lPor = new QLabel(QStringLiteral("Por"), this);
    lPor->setObjectName(QStringLiteral("lblPor"));
    CbCaption = new QComboBox(this);
    CbCaption->setObjectName(QStringLiteral("CbCaption"));
    CbTipo = new QComboBox(this);
    CbTipo->setObjectName(QStringLiteral("CbTipo"));
    CbTipo->addItems({QStringLiteral("Iniciando"), QStringLiteral("Contendo")});
    auto *lProcurar = new QLabel(QStringLiteral("Procurar"), this);
    lProcurar->setObjectName(QStringLiteral("lblProcurar"));
    EdtBusca = new QLineEdit(this);
    EdtBusca->setObjectName(QStringLiteral("EdtBusca"));
    imgConsulta = new QToolButton(this);
    imgConsulta->setObjectName(QStringLiteral("imgConsulta"));
    imgConsulta->setToolTip(QStringLiteral("Consultar"));
    imgConsulta->setText(QStringLiteral("Consultar"));
    ImgCadastra = new QToolButton(this);
    ImgCadastra->setObjectName(QStringLiteral("ImgCadastra"));
    ImgCadastra->setToolTip(QStringLiteral("Incluir novo"));
    // CbChave (field names) and CbDataTypes (type names) stay hidden and are kept on the same
    // index as CbCaption, so the visible caption selects the search column and its type.
    CbChave = new QComboBox(this);
    CbChave->setObjectName(QStringLiteral("CbChave"));
    CbChave->hide();
    CbDataTypes = new QComboBox(this);
    CbDataTypes->setObjectName(QStringLiteral("CbDataTypes"));
    CbDataTypes->hide();
    topo->addWidget(lPor);
    topo->addWidget(CbCaption);
    topo->addWidget(CbTipo);
    topo->addWidget(lProcurar);
    topo->addWidget(EdtBusca, 1);
    topo->addWidget(imgConsulta);
    topo->addWidget(ImgCadastra);
    root->addLayout(topo);

    DBGrid1 = new TXRDBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetZebrado(true);
    DBGrid1->Zeb_Cor1 = Qt::white;
    DBGrid1->Zeb_Cor2 = QColor(0xF0, 0xF0, 0xF0);
    DBGrid1->SetOrdenacao(true);
    DBGrid1->SetReadOnly(true);
    // Enter confirms the row and Tab leaves the grid: it is a list to pick from
    TZVEnter::MantemEnter(DBGrid1);
    DBGrid1->setTabKeyNavigation(false);
    root->addWidget(DBGrid1, 1);

    auto *rodape = new QHBoxLayout();
    rodape->addStretch();
    BitBtn2 = new QPushButton(QStringLiteral("Confirmar"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setToolTip(QStringLiteral("Confirmar Consulta"));
    BitBtn2->setAutoDefault(false);
    BitBtn3 = new QPushButton(QStringLiteral("Cancelar"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setToolTip(QStringLiteral("Cancelar Consulta"));
    BitBtn3->setAutoDefault(false);
    rodape->addWidget(BitBtn2);
    rodape->addWidget(BitBtn3);
    root->addLayout(rodape);

    EdtBusca->installEventFilter(this);
    // typed text is upper case
    connect(EdtBusca, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (t != t.toUpper()) {
            const int pos = EdtBusca->cursorPosition();
            EdtBusca->setText(t.toUpper());
            EdtBusca->setCursorPosition(pos);
        }
    });
    // In multi-select mode the rows are already loaded, so only the local filter changes;
    // otherwise the query runs again with the current text.
    connect(imgConsulta, &QToolButton::clicked, this, [this] {
        if (FMultiCel)
            FiltraLocal();
        else
            ExecutaBusca(FSQL, CampoBusca(), EdtBusca->text());
    });
    // The registration window opens on its own and the search dialog closes right away.
    connect(ImgCadastra, &QToolButton::clicked, this, [this] {
        AbreCadastro(vbpl, vForm);
        close();
    });
    connect(CbCaption, &QComboBox::currentIndexChanged, this, &TfrmCpoBusca::CbCaptionChange);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Confirma(false); });
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    // Setting key to 0 consumes the key, so the grid does not act on it as well; Ctrl+Delete is
    // swallowed the same way.
    DBGrid1->OnKeyDown = [this](TXRDBGrid *, int &key, Qt::KeyboardModifiers mods) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            key = 0;
            // text typed just before: its rows, not the former ones, are confirmed
            BuscaPendente();
            // Waits, at most for the default limit, so that Confirma reads the new rows.
            AguardaBusca();
            Confirma(true);
        } else if (key == Qt::Key_Delete && (mods & Qt::ControlModifier)) {
            key = 0;
        }
    };
    DBGrid1->OnDblClick = [this](TXRDBGrid *) { Confirma(true); };
    DBGrid1->OnTitleClick = [this](TXRDBGrid *, TXRColumn *c) {
        if (c)
            TituloClick(DBGrid1->IndexOfColumn(c));
    };
}

bool TfrmCpoBusca::eventFilter(QObject *watched, QEvent *event)
{
    // leaving the text goes to the grid, unless the column choice takes the focus
    if (watched == EdtBusca && event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
        // Deferred by one event-loop pass so that focusWidget already names the widget that took
        // the focus.
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && QApplication::focusWidget() != CbCaption && QApplication::focusWidget() != EdtBusca) {
                BuscaPendente();
                DBGrid1->setFocus();
            }
        });
    }
    return QDialog::eventFilter(watched, event);
}

// All four queries share one connection; ExecutaBusca and CarregaDefinicao read it back from
// QryBusca and QryAux.
void TfrmCpoBusca::SetDatabase(TXRDatabase *db)
{
    QryBusca->SetDatabase(db);
    QryAux->SetDatabase(db);
    QryDbLocal->SetDatabase(db);
    QryAcesso->SetDatabase(db);
}

QString TfrmCpoBusca::CampoBusca() const { return CbChave->currentText(); }

// In multi-select mode the grid shows TbBusca, the copy with the Sel column; otherwise it shows
// QryBusca itself.
DataSet *TfrmCpoBusca::Mostrado() const { return FMultiCel ? TbBusca : static_cast<DataSet *>(QryBusca); }

void TfrmCpoBusca::MostraFalha(const std::exception &e) { MostraFalha(MensagemExcecao(e)); }

void TfrmCpoBusca::MostraFalha(const QString &texto)
{
    dialogs().messageBox(QStringLiteral("A Consulta não pode ser executada.") + QStringLiteral("\r\r") + texto,
                         windowTitle(), MsgButtons::Ok, MsgIcon::Error);
}

void TfrmCpoBusca::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Runs once: while a load is in progress, or when columns were already loaded by an earlier
    // showing, nothing is set up again.
    if (m_carregando || CbChave->count() > 0)
        return;
    DBGrid1->Filtrar = true;
    Timer1->start(1000);
    // Multi-select needs editable cells for the Sel checkbox, so whole-row selection and read-only
    // are turned off only then.
    DBGrid1->SetRowSelect(!FMultiCel);
    DBGrid1->SetReadOnly(!FMultiCel);
    EdtBusca->setFocus();
    m_localizaTabela = true; // once the first rows are shown
    CarregaDefinicao();
    // With no key given, the first column of the definition serves as the key used to locate rows.
    if (vChave.isEmpty() && CbChave->count() > 0)
        vChave = CbChave->itemText(0);
}

// Moves the shown rows to the row whose key matches the current record of FTable, when both sides
// have the key field and are open.
void TfrmCpoBusca::LocalizaTabela()
{
    if (FTable && FTable->active() && !vChave.isEmpty() && FTable->findField(vChave)) {
        if (Mostrado()->active() && Mostrado()->findField(vChave))
            Mostrado()->locate({vChave}, {FTable->fieldByName(vChave)->value()});
    }
}

// Takes the SQL from FSQL or, when that is blank, from the stored definition for vTabela, and
// returns early when neither can be had. m_carregando stays true while the combos are refilled, so
// CbCaptionChange does not start a search for each item added. It ends with a first search with
// empty text, ordered by the first column.
void TfrmCpoBusca::CarregaDefinicao()
{
    ImgCadastra->hide();
    TXRDatabase *db = QryAux->Database();
    if (FSQL.trimmed().isEmpty() && (vTabela.trimmed().isEmpty() || !db))
        return;
    m_carregando = true;
    try {
        QString sql = FSQL;
        QStringList titulos;
        const bool gravada = sql.trimmed().isEmpty();
        if (gravada) {
            if (!LeDefinicaoGravada(sql, titulos)) {
                m_carregando = false;
                return; // no definition: an empty form
            }
        }
        // the columns come from preparing the text: its rows are the search's business
        std::vector<FieldDef> defs;
        try {
            // Without a database the column list stays empty and all three combos end up empty.
            if (db)
                defs = CamposDaConsulta(*db, sql);
        } catch (const std::exception &e) {
            throw EDatabaseError(QStringLiteral("Erro XRQuery.Open: ") + MensagemExcecao(e)); // as an opening says it
        }
        CbChave->clear();
        CbCaption->clear();
        CbDataTypes->clear();
        for (const FieldDef &d : defs) {
            CbChave->addItem(d.name);
            CbDataTypes->addItem(NomeTipo(d.type));
        }
        if (gravada)
            CbCaption->addItems(titulos); // captions by position
        else
            for (const FieldDef &d : defs)
                CbCaption->addItem(TituloCampoBusca(d.name));
        FSQL = sql;
        CbChave->setCurrentIndex(0);
        CbCaption->setCurrentIndex(0);
        CbDataTypes->setCurrentIndex(0);
    } catch (const std::exception &e) {
        m_carregando = false;
        MostraFalha(e);
        return;
    }
    m_carregando = false;
    ExecutaBusca(FSQL, CbChave->itemText(0), QString());
}

// Reads the row of PESQUISA for vTabela: the window title, the registration window's class and
// package, one caption per line, and the SQL. Returns false when there is no row, which leaves the
// form empty. The include button is shown only when a class is named and the user has access to
// it.
bool TfrmCpoBusca::LeDefinicaoGravada(QString &sql, QStringList &titulos)
{
    const QString usuario = UsuarioRegistro();
    QryAux->close();
    QryAux->SQL().Clear();
    QryAux->SQL().Add(QStringLiteral("SELECT * FROM PESQUISA WHERE PESQ_TAB = ") + QuotedStr(vTabela));
    QryAux->Open();
    if (QryAux->isEmpty()) {
        QryAux->close();
        return false;
    }
    CbChave->clear();
    CbCaption->clear();
    setWindowTitle(QryAux->fieldByName(QStringLiteral("PESQ_DESC"))->asString());
    vForm = QryAux->fieldByName(QStringLiteral("PESQ_FORM"))->asString();
    vbpl = QryAux->fieldByName(QStringLiteral("PESQ_BPL"))->asString();
    titulos = LinhasDoTexto(QryAux->fieldByName(QStringLiteral("PESQ_CAPT"))->asString());
    sql = QryAux->fieldByName(QStringLiteral("PESQ_SQL"))->asString();
    QryAux->close();
    if (!vForm.isEmpty() && VerificaAcesso(vForm, usuario))
        ImgCadastra->show();
    // Any {name} in the stored SQL is replaced by a real table name before it is prepared.
    sql = ResolveTabela(sql);
    return true;
}

// Replaces each {name} in turn with the ARQUIVO value from the local lookup, or with the name plus
// VEmpresa when the lookup finds no row. For example, "{CLIENTE}" with no lookup row becomes
// "CLIENTE" followed by the trimmed VEmpresa. An empty "{}" is just removed.
QString TfrmCpoBusca::ResolveTabela(const QString &sql)
{
    QString texto = sql;
    for (;;) {
        const qsizetype abre = texto.indexOf(QLatin1Char('{'));
        const qsizetype fecha = texto.indexOf(QLatin1Char('}'));
        if (abre < 0 || fecha < 0)
            break;
        if (fecha < abre) {
            texto.remove(fecha, 1); // a stray '}' would never close a name
            continue;
        }
        const QString nome = texto.mid(abre + 1, fecha - abre - 1).trimmed();
        texto.remove(abre, fecha - abre + 1);
        if (nome.isEmpty())
            continue;
        QryDbLocal->close();
        QryDbLocal->SQL().Clear();
        for (const QString &l : SqlArquivoLocal(nome))
            QryDbLocal->SQL().Add(l);
        QryDbLocal->Open();
        const QString troca = QryDbLocal->isEmpty() ? nome + VEmpresa.trimmed()
                                                    : QryDbLocal->fieldByName(QStringLiteral("ARQUIVO"))->asString().trimmed();
        QryDbLocal->close();
        texto.insert(abre, troca);
    }
    return texto;
}

// Access is granted when the check query returns any row.
bool TfrmCpoBusca::VerificaAcesso(const QString &classe, const QString &usuario)
{
    QryAcesso->close();
    QryAcesso->SQL().Clear();
    for (const QString &l : SqlVerificaAcesso(classe, usuario))
        QryAcesso->SQL().Add(l);
    QryAcesso->Open();
    const bool pode = !QryAcesso->isEmpty();
    QryAcesso->close();
    return pode;
}

void TfrmCpoBusca::AbreCadastro(const QString &pacote, const QString &classe)
{
    Q_UNUSED(pacote); // no run-time packages here: every window is built in
    QWidget *tela = CriaTelaCadastro(classe);
    if (!tela) {
        dialogs().messageBox(QStringLiteral("Não foi possível encontrar a classe da Tela!"), QStringLiteral("Erro"),
                             MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    try {
        tela->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // The window opens over the dialog's own area and stays on top, so it is not hidden behind
        // other windows.
        tela->setGeometry(geometry());
        AplicaVisual(tela);
        tela->show();
    } catch (const std::exception &e) {
        dialogs().messageBox(QStringLiteral("Não foi possível carregar Tela!") + QLatin1Char('\n') + MensagemExcecao(e),
                             QStringLiteral("Erro"), MsgButtons::Ok, MsgIcon::Error);
        // Only a window that failed while being set up is deleted here; a shown one lives on its
        // own.
        delete tela;
    }
}

void TfrmCpoBusca::AplicaVisual(QWidget *form) { AplicaVisualCadastro(form); }

void TfrmCpoBusca::ExecutaBusca(const QString &sql, const QString &ordem, const QString &texto)
{
    // Any local filter from an earlier search is cleared before the new rows replace it.
    QryBusca->setFiltered(false);
    QryBusca->setFilter(QString());
    if (sql.trimmed().isEmpty())
        return;
    // the engine would answer in its own words, and only after the statement ran
    if (const QString motivo = TextoBuscaRecusado(QStringLiteral("Procurar"), texto); !motivo.isEmpty()) {
        dialogs().messageBox(motivo, windowTitle(), MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    TXRDatabase *db = QryBusca->Database();
    // The column type and search mode are those selected now; ordem becomes the ORDER BY.
    const QStringList linhas = MontaSQL(sql, FWhere, CampoBusca(), CbDataTypes->currentText(), texto,
                                        CbTipo->currentIndex(), ordem, db ? db->DriverName : QString());
    // Without a database the query is opened directly, so that its failure reaches MostraFalha as
    // a message.
    if (!db) {
        // nothing to search in: the query says why
        try {
            QryBusca->close();
            QryBusca->SQL().Clear();
            for (const QString &l : linhas)
                QryBusca->SQL().Add(l);
            QryBusca->Open();
        } catch (const std::exception &e) {
            MostraFalha(e);
        }
        return;
    }
    // Kept so that RecebeBusca can put the same statement text on QryBusca once the rows come
    // back.
    m_linhasPedidas = linhas;
    m_busca->Executa(*db, linhas, {});
    AqueceBuscaDigitada(*db, sql);
}

void TfrmCpoBusca::AqueceBuscaDigitada(const TXRDatabase &db, const QString &sql)
{
    // The engine loads its case tables on the first UPPER the process runs,
    // a pause the first typed letter would show. Once per process, on a
    // connection of its own, beside the list's own search; unordered, so its
    // one row comes without a sort.
    static bool aquecida = false;
    // exchange returns the former value, so only the first call in the process goes on.
    if (std::exchange(aquecida, true))
        return;
    auto *aquece = new TConsultaSegundoPlano(this);
    // The warm-up object deletes itself when it signals Aquecida.
    connect(aquece, &TConsultaSegundoPlano::Aquecida, aquece, &QObject::deleteLater);
    aquece->Aquece(db, MontaSQL(sql, FWhere, CampoBusca(), CbDataTypes->currentText(), QStringLiteral("A"),
                                CbTipo->currentIndex(), QString(), db.DriverName));
}

bool TfrmCpoBusca::Buscando() const { return m_busca->Ocupada(); }

// Returns true at once when no search is running. Otherwise it runs a local event loop until the
// search signals Concluida or limiteMs passes, and returns whether the search has ended. Other
// events, timer ticks included, are handled while it waits.
bool TfrmCpoBusca::AguardaBusca(int limiteMs)
{
    if (!Buscando())
        return true;
    QEventLoop laco;
    connect(m_busca, &TConsultaSegundoPlano::Concluida, &laco, &QEventLoop::quit);
    QTimer::singleShot(limiteMs, &laco, &QEventLoop::quit);
    laco.exec();
    return !Buscando();
}

// Rebuilds QryBusca from rows already fetched: it sets the statement text, field definitions and
// rows, then opens it. Controls stay disabled while this happens and are re-enabled even when it
// throws. The selection table and grid columns are then rebuilt from the new fields; only the
// first result after showEvent also locates FTable's row. An EAbort is dropped without a message.
void TfrmCpoBusca::RecebeBusca(std::vector<FieldDef> &campos, std::vector<Row> &linhas, const QString &erro)
{
    if (!erro.isEmpty()) {
        MostraFalha(erro); // the grid keeps what it showed
        return;
    }
    try {
        QryBusca->disableControls();
        try {
            QryBusca->close();
            QryBusca->SQL().Clear();
            for (const QString &l : m_linhasPedidas)
                QryBusca->SQL().Add(l);
            QryBusca->setFieldDefs(campos);
            QryBusca->setRows(std::move(linhas));
            QryBusca->DataSet::open(); // the rows are here already: nothing to run
            QryBusca->first();
        } catch (...) {
            QryBusca->enableControls();
            throw;
        }
        QryBusca->enableControls();
        CriaTabelaSelecao();
        MontaColunas();
        if (std::exchange(m_localizaTabela, false))
            LocalizaTabela();
        SelecionaAtual();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        MostraFalha(e);
    }
}

// The rows just found show their current one (the first) selected, so
// Enter in the grid confirms what the eye sees.
void TfrmCpoBusca::SelecionaAtual()
{
    DataSet *ds = Mostrado();
    if (!ds->active() || ds->isEmpty() || !DBGrid1->Model())
        return;
    // recNo counts from 1 and model rows from 0; max keeps the index at 0 at least.
    const QModelIndex i = DBGrid1->Model()->index(std::max(0, ds->recNo() - 1), 0);
    DBGrid1->setCurrentIndex(i);
    if (DBGrid1->RowSelect())
        DBGrid1->selectRow(i.row());
}

// Gives TbBusca a leading boolean "Sel" field followed by every field of QryBusca, so QryBusca
// field i is TbBusca field i + 1. BCD fields show with thousands separators and two decimals. The
// rows themselves are copied in MontaColunas.
void TfrmCpoBusca::CriaTabelaSelecao()
{
    TbBusca->close();
    std::vector<FieldDef> defs{{QStringLiteral("Sel"), FieldType::Boolean}};
    for (const FieldDef &d : QryBusca->fieldDefs())
        defs.push_back(d);
    TbBusca->setFieldDefs(defs);
    TbBusca->open();
    for (int i = 0; i < QryBusca->fieldCount(); ++i)
        if (QryBusca->fieldDefs()[size_t(i)].type == FieldType::Bcd)
            TbBusca->field(i + 1)->displayFormat = QStringLiteral("#,0.00");
}

void TfrmCpoBusca::MontaColunas()
{
    // Detaching first keeps the grid from reading the old dataset while its columns are rebuilt.
    DBGrid1->SetDataSet(nullptr);
    const std::vector<FieldDef> &defs = QryBusca->fieldDefs();
    const int busca = std::max(0, int(CbChave->currentIndex()));
    DataSet *alvo = FMultiCel ? TbBusca : static_cast<DataSet *>(QryBusca);
    DBGrid1->SetDataSet(alvo);
    const QSignalBlocker block(DBGrid1);
    DBGrid1->ClearColumns();
    int base = 0;
    if (FMultiCel) {
        TXRColumn *sel = DBGrid1->AddColumn(QStringLiteral("Sel"), QStringLiteral("Sel"));
        sel->Width = 20;
        sel->CheckBox = true;
        sel->CheckAll = true;
        sel->ValueChecked = QStringLiteral("True");
        sel->ValueUnChecked = QStringLiteral("False");
        base = 1;
    }
    for (int i = 0; i < int(defs.size()); ++i) {
        if (i >= CbCaption->count()) // a stored definition with fewer captions than columns
            throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(i));
        DBGrid1->AddColumn(defs[size_t(i)].name, CbCaption->itemText(i));
    }
    // Index 0 is already first, so only a later search column is swapped. For example, with search
    // column 2 in multi-select mode, base is 1 and grid columns 1 and 3 exchange their field,
    // title and alignment.
    if (busca < int(defs.size()) && busca > 0) {
        // the search column comes first
        TXRColumn *a = DBGrid1->Column(base);
        TXRColumn *b = DBGrid1->Column(base + busca);
        std::swap(a->FieldName, b->FieldName);
        std::swap(a->Title, b->Title);
        std::swap(a->Alignment, b->Alignment);
    }
    DBGrid1->LayoutChanged();
    if (FMultiCel) {
        std::vector<Row> linhas;
        linhas.reserve(size_t(QryBusca->recordCount()));
        // Each copied row gets false prepended for the Sel field, so every row starts unticked.
        for (int r = 0; r < QryBusca->recordCount(); ++r) {
            Row l{false};
            const Row &o = QryBusca->rowAt(r);
            l.insert(l.end(), o.begin(), o.end());
            linhas.push_back(std::move(l));
        }
        TbBusca->setRows(std::move(linhas));
    }
}

// Filters TbBusca's rows in memory instead of querying again, after sorting by the search column.
// Empty text shows all rows. A column TbBusca lacks clears the text and turns filtering on with an
// empty filter. The filter stays "1 = 2", which matches no row, when the text cannot be read as
// the column's number or date: "ABC" on a numeric column shows nothing.
void TfrmCpoBusca::FiltraLocal()
{
    const QString coluna = CampoBusca();
    try {
        TbBusca->setFiltered(false);
        TbBusca->setFilter(QString());
        if (TbBusca->findField(coluna))
            TbBusca->setIndexFieldNames(coluna);
        const QString texto = EdtBusca->text();
        if (texto.isEmpty())
            return;
        const Field *f = TbBusca->findField(coluna);
        if (!f) {
            EdtBusca->clear();
            TbBusca->setFiltered(true);
            return;
        }
        QString filtro = QStringLiteral("1 = 2");
        const QString padrao = CbTipo->currentIndex() == 1 ? QString(QLatin1Char('%') + texto + QLatin1Char('%'))
                                                           : QString(texto + QLatin1Char('%'));
        if (isNumericType(f->dataType())) {
            double n = 0;
            if (fmt::tryStrToFloat(texto, n))
                filtro = f->fieldName() + QStringLiteral(" = ") + QString::number(n, 'g', 15);
        } else if (isDateType(f->dataType())) {
            QDate d;
            if (fmt::tryStrToDate(texto.trimmed(), d))
                filtro = f->fieldName() + QStringLiteral(" = ") + QuotedStr(d.toString(QStringLiteral("yyyy-MM-dd")));
        } else {
            filtro = QStringLiteral("UPPER(") + f->fieldName() + QStringLiteral(") LIKE ") + QuotedStr(padrao);
        }
        TbBusca->setFilter(filtro);
        TbBusca->setFiltered(true);
    } catch (const std::exception &e) {
        MostraFalha(e);
    }
}

// Runs the timer's work now when a change is still waiting for the next tick, so the caller acts
// on the current text.
void TfrmCpoBusca::BuscaPendente()
{
    if (Timer1->isActive() && EdtBusca->text().trimmed() != sTexto.trimmed())
        Timer1Timer();
}

void TfrmCpoBusca::Timer1Timer()
{
    // Compared trimmed, so adding or removing spaces at either end does not start a search; sTexto
    // records the text last searched.
    if (EdtBusca->text().trimmed() == sTexto.trimmed())
        return;
    sTexto = EdtBusca->text();
    if (FMultiCel)
        FiltraLocal();
    else
        ExecutaBusca(FSQL, CampoBusca(), EdtBusca->text());
}

// Keeps the hidden combos on the caption's index so that the search column and its type follow the
// caption. In multi-select mode the matching column is moved to position 1, right after Sel, and
// only the local filter is rerun.
void TfrmCpoBusca::CbCaptionChange(int index)
{
    if (m_carregando)
        return;
    CbChave->setCurrentIndex(index);
    CbDataTypes->setCurrentIndex(index);
    if (FMultiCel) {
        for (int c = 2; c < DBGrid1->ColumnCount(); ++c)
            if (DBGrid1->Column(c)->FieldName.compare(CbChave->currentText(), Qt::CaseInsensitive) == 0)
                DBGrid1->MoveColumn(c, 1);
        FiltraLocal();
    } else {
        ExecutaBusca(FSQL, CampoBusca(), EdtBusca->text());
    }
}

void TfrmCpoBusca::TituloClick(int column)
{
    if (FMultiCel) {
        FiltraLocal();
        return;
    }
    const TXRColumn *c = DBGrid1->Column(column);
    // The clicked column's field becomes the ORDER BY; the search column stays the one chosen in
    // the combo.
    if (c)
        ExecutaBusca(FSQL, c->FieldName, EdtBusca->text());
}

QString TfrmCpoBusca::ListaSelecao(const QString &Campo) const
{
    if (!TbBusca->active())
        return QString();
    const int sel = TbBusca->fieldIndex(QStringLiteral("Sel"));
    const int f = TbBusca->fieldIndex(Campo);
    if (f < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(Campo));
    QStringList valores;
    // every ticked row, also those the local filter hides
    DataSet todos;
    todos.cloneCursor(*TbBusca);
    for (int r = 0; r < todos.recordCount(); ++r)
        if (todos.valueAt(r, sel).toBool())
            valores << Field::displayTextOf(todos.valueAt(r, f), todos.fieldDefs()[size_t(f)].type, {});
    return JuntaSelecao(valores);
}

// Runs only once per dialog, so Enter followed by a double click does not confirm twice. With
// marcaAtual in multi-select mode the current row is ticked first. FTable is then moved to the
// chosen key. If that step throws, the dialog stays open and can be confirmed again.
void TfrmCpoBusca::Confirma(bool marcaAtual)
{
    if (m_confirmado)
        return;
    DataSet *ds = Mostrado();
    try {
        if (FMultiCel && marcaAtual && ds->active() && !ds->isEmpty()) {
            ds->edit();
            ds->fieldByName(QStringLiteral("Sel"))->setValue(true);
            ds->post();
        }
        if (FTable && ds->active() && !vChave.isEmpty() && ds->findField(vChave) && FTable->findField(vChave))
            FTable->locate({vChave}, {ds->fieldByName(vChave)->value()});
    } catch (const std::exception &e) {
        MostraFalha(e);
        return;
    }
    m_confirmado = true;
    Timer1->stop();
    if (fPesquisa) {
        // The current row's values, keyed by field name in upper case.
        std::map<QString, QVariant> linha;
        std::vector<std::map<QString, QVariant>> marcadas;
        if (ds->active() && !ds->isEmpty())
            for (int i = 0; i < ds->fieldCount(); ++i)
                linha[ds->fieldDefs()[size_t(i)].name.toUpper()] = ds->currentValue(i);
        if (FMultiCel && TbBusca->active()) {
            DataSet todos;
            todos.cloneCursor(*TbBusca);
            for (int r = 0; r < todos.recordCount(); ++r) {
                // Column 0 is Sel, so each ticked row is stored from column 1 on, as display text.
                if (!todos.valueAt(r, 0).toBool())
                    continue;
                std::map<QString, QVariant> m;
                for (int i = 1; i < todos.fieldCount(); ++i)
                    m[todos.fieldDefs()[size_t(i)].name.toUpper()] = Field::displayTextOf(
                        todos.valueAt(r, i), todos.fieldDefs()[size_t(i)].type, {});
                marcadas.push_back(std::move(m));
            }
        }
        fPesquisa->GuardaRetorno(std::move(linha), std::move(marcadas));
    }
    // The close callback runs before accept, while the dialog is still open.
    if (EOnFecha)
        EOnFecha(fPesquisa);
    accept();
}
