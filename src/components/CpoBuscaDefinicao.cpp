/*
 * Helpers behind the search form: reading a statement's column definitions without running it,
 * building stored-search SQL texts, mapping fields to column titles, and checking and splitting
 * text. It also keeps one installable factory for registration windows and restyles such a window
 * once it is opened. The restyling walks every descendant widget and looks up its runtime class
 * name in kClasses. The matching row's Trato then picks which font, palette, frame and button
 * changes trata applies.
 */
#include "components/CpoBuscaDefinicao.h"

#include "data/UntFuncoes.h"
#include "data/XRDatabase.h"
#include "data/XRTransaction.h"
#include "data/XRTraduzSQL.h"
#include "platform/Cp1252.h"
#include "platform/fb/FbApi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableView>
#include <QToolButton>

#include <map>

namespace {

TCriaTelaCadastro &criaTela()
{
    // One factory for the whole program, empty until InstalaCriaTelaCadastro replaces it;
    // CriaTelaCadastro returns nullptr while it is empty.
    static TCriaTelaCadastro cria;
    return cria;
}

enum class Trato { Botao, BotaoRapido, Pesquisa, Fonte, GradeSimples, Grade, GradeXR };

// Rows are matched on nossa, not classeDaTela. Stored classes that share a widget class, such as
// TEdit and TDBEdit, therefore reach the first such row; their treatments are the same.
struct ClasseVisual {
    const char *classeDaTela; // as the stored forms name it
    const char *nossa;        // the widget class here
    Trato trato;
};

// One row per class of the stored forms; those without a widget class of
// their own here (tab sheets) have none.
constexpr ClasseVisual kClasses[] = {
    {"TBitBtn", "QPushButton", Trato::Botao},
    {"TSpeedButton", "QToolButton", Trato::BotaoRapido},
    {"TPesquisa", "TPesquisa", Trato::Pesquisa},
    {"TLabel", "QLabel", Trato::Fonte},
    {"TEdit", "QLineEdit", Trato::Fonte},
    {"TDBEdit", "QLineEdit", Trato::Fonte},
    {"TDBText", "QLabel", Trato::Fonte},
    {"TComboBox", "QComboBox", Trato::Fonte},
    {"TDBComboBox", "QComboBox", Trato::Fonte},
    {"TMemo", "QPlainTextEdit", Trato::Fonte},
    {"TDBMemo", "QPlainTextEdit", Trato::Fonte},
    {"TRadioGroup", "QRadioButton", Trato::Fonte},
    {"TDBRadioGroup", "QRadioButton", Trato::Fonte},
    {"TCheckBox", "QCheckBox", Trato::Fonte},
    {"TDBCheckBox", "QCheckBox", Trato::Fonte},
    {"TGroupBox", "QGroupBox", Trato::Fonte},
    {"TTabSheet", nullptr, Trato::Fonte},
    {"TPageControl", "QTabWidget", Trato::Fonte},
    {"TXREditGridPesquisa", "TXREditGridPesquisa", Trato::Fonte},
    {"TStringGrid", "QTableWidget", Trato::GradeSimples},
    {"TDBGrid", "QTableView", Trato::Grade},
    {"TXRDBGrid", "TXRDBGrid", Trato::GradeXR},
};

const QColor kCorFonte(0x40, 0x40, 0x40);

void aplicaFonte(QWidget *w)
{
    // Keeps the widget's point size but forces the Tahoma family and clears bold, italic,
    // underline and strike-out. Text, window text and button text are painted in kCorFonte.
    QFont f = w->font();
    f.setFamily(QStringLiteral("Tahoma"));
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    w->setFont(f);
    QPalette p = w->palette();
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(r, kCorFonte);
    w->setPalette(p);
}

void trataBotao(QAbstractButton *b)
{
    // Every button gets the font. Only a button carrying a dynamic "Tag" property is changed
    // further: its icon is cleared and it is enabled only if its tag is in the list.
    aplicaFonte(b);
    // the stored forms' convention: a tagged button loses its picture (the
    // numbered pictures are not kept here) and only the tags for a new
    // record stay usable; our windows carry no tags and keep both
    const QVariant tag = b->property("Tag");
    if (!tag.isValid())
        return;
    b->setIcon(QIcon());
    static const QList<int> liberados{1, 2, 5, 7, 10, 11};
    b->setEnabled(liberados.contains(tag.toInt()));
}

void trata(QWidget *w, Trato t)
{
    switch (t) {
    case Trato::Botao:
        // Each button and grid branch is guarded by a qobject_cast. A widget whose name matched
        // but is not of that Qt type gets nothing for the button kinds and only the font for the
        // grid kinds.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            trataBotao(b);
        break;
    case Trato::BotaoRapido:
        if (auto *b = qobject_cast<QToolButton *>(w)) {
            // A speed button under 30 pixels wide is only made auto-raised and keeps its font and
            // tag state; a wider one is handled like a full button.
            if (b->width() < 30)
                b->setAutoRaise(true);
            else
                trataBotao(b);
        }
        break;
    case Trato::Pesquisa:
        if (auto *b = qobject_cast<QToolButton *>(w)) {
            if (b->width() < 30)
                b->setAutoRaise(true);
            aplicaFonte(b);
        }
        break;
    case Trato::Fonte: aplicaFonte(w); break;
    case Trato::GradeSimples:
    case Trato::Grade:
    case Trato::GradeXR:
        aplicaFonte(w);
        if (auto *g = qobject_cast<QTableView *>(w)) {
            g->setFrameShadow(QFrame::Plain);
            // Every grid loses its raised shadow. Only the plain string grid keeps its frame
            // shape, and only the XR grid's column header also gets the font.
            if (t != Trato::GradeSimples)
                g->setFrameShape(QFrame::NoFrame);
            if (t == Trato::GradeXR)
                aplicaFonte(g->horizontalHeader());
        }
        break;
    }
}

} // namespace

std::vector<FieldDef> CamposDaConsulta(TXRDatabase &db, const QString &sql)
{
    // The statement is prepared with the connection's driver translation and current transaction
    // and is never executed. Its columns are known even when it would return no rows.
    fb::Statement st(db.Attachment(), db.Transaction()->Engine(), TraduzSQL(sql, db.DriverName));
    std::vector<FieldDef> defs;
    for (const fb::Column &c : st.columns())
        defs.push_back(fb::fieldDefFor(c));
    return defs;
}

QString UsuarioRegistro()
{
    QSettings s(QStringLiteral("Venda"));
    return s.value(QStringLiteral("Parametros/Usuario")).toString();
}

QStringList SqlSufixoEmpresa(const QString &tabela)
{
    // Finds a table's suffixed copies. For "cli" the pattern is 'CLI_%' and the length must be 3 +
    // 4 = 7, so "CLI_001" matches and "CLI_0001" does not. The copies come highest first.
    return {QStringLiteral(" SELECT ARQUIVO FROM ARQLOCAL WHERE ARQUIVO LIKE ")
            + QuotedStr(tabela.toUpper() + QStringLiteral("_%")) + QStringLiteral(" AND UDF_LEN(ARQUIVO) = (UDF_LEN(")
            + QuotedStr(tabela) + QStringLiteral(")+4) ") + QStringLiteral(" ORDER BY ARQUIVO DESCENDING ")};
}

QStringList SqlArquivoLocal(const QString &nome)
{
    // Same match as SqlSufixoEmpresa, plus the bare name itself, so a database without suffixed
    // copies still returns the plain table. Sorted descending, a suffixed name such as "CLI_001"
    // comes before "CLI".
    return {QStringLiteral("SELECT ARQUIVO FROM ARQLOCAL WHERE (ARQUIVO LIKE ")
                + QuotedStr(nome.toUpper() + QStringLiteral("_%")),
            QStringLiteral("AND UDF_LEN(ARQUIVO) = (UDF_LEN(") + QuotedStr(nome) + QStringLiteral(")+4)) "),
            QStringLiteral("OR (ARQUIVO = ") + QuotedStr(nome) + QStringLiteral(") "),
            QStringLiteral("ORDER BY ARQUIVO DESCENDING ")};
}

QStringList SqlVerificaAcesso(const QString &classe, const QString &usuario)
{
    // Rows come back only for the named user with ALTERA = 'Sim' on a menu entry whose form name
    // equals the class. The class is compared in upper case; the user name is compared as given.
    return {QStringLiteral("SELECT ACESSO_USUARIOS.NOME, ACESSO_USUARIOS.TIPO, ACESSO_MENU.DESCRICAO "),
            QStringLiteral("FROM ACESSO "),
            QStringLiteral("INNER JOIN ACESSO_USUARIOS ON (ACESSO.USUARIO = ACESSO_USUARIOS.CODIGO) "),
            QStringLiteral("INNER JOIN ACESSO_MENU ON (ACESSO.LOCAL = ACESSO_MENU.NIVEL) "),
            QStringLiteral("WHERE ACESSO_USUARIOS.NOME = ") + QuotedStr(usuario),
            QStringLiteral("AND UPPER(ACESSO_MENU.NOME_FORM) = ") + QuotedStr(classe.toUpper()),
            QStringLiteral("AND ACESSO.ALTERA  = 'Sim'")};
}

QString TituloCampoBusca(const QString &campo)
{
    static const std::map<QString, QString> titulos{
        {QStringLiteral("CLI_CODI"), QStringLiteral("Código")},
        {QStringLiteral("CLI_NOME"), QStringLiteral("Razão Social/Nome do Cliente")},
        {QStringLiteral("CLI_CNPJ"), QStringLiteral("CNPJ / CPF")},
        {QStringLiteral("CLI_FANT"), QStringLiteral("Fantasia")},
        {QStringLiteral("CLI_TELE"), QStringLiteral("Telefone")},
        {QStringLiteral("CLI_MAIL"), QStringLiteral("E-Mail")},
        {QStringLiteral("CLI_UF"), QStringLiteral("UF")},
        {QStringLiteral("CLI_NOMCID"), QStringLiteral("Cidade")},
        {QStringLiteral("TABP_REGIAO"), QStringLiteral("Tabela")},
        {QStringLiteral("TABP_DESCRICAO"), QStringLiteral("Descrição")},
        {QStringLiteral("TABP_VLRMINIMO"), QStringLiteral("Valor Mínimo")},
        {QStringLiteral("TABP_PRAZO"), QStringLiteral("Prazo")},
        {QStringLiteral("COND_CODCOND"), QStringLiteral("Condição")},
        {QStringLiteral("COND_DESCRICAO"), QStringLiteral("Descrição")},
        {QStringLiteral("COL_COLECAO"), QStringLiteral("Coleção")},
        {QStringLiteral("COL_DESCRICAO"), QStringLiteral("Descrição")},
        {QStringLiteral("PROD_CODI"), QStringLiteral("Código")},
        {QStringLiteral("PROD_DESC"), QStringLiteral("Descrição")},
        {QStringLiteral("PROD_UNID"), QStringLiteral("Unidade")},
        {QStringLiteral("PROD_PESO"), QStringLiteral("Peso")},
        {QStringLiteral("PROD_COLECAO"), QStringLiteral("Coleção")},
        {QStringLiteral("PROD_LINHA"), QStringLiteral("Linha")},
        {QStringLiteral("PROD_DESCLINHA"), QStringLiteral("Desc. Linha")},
        {QStringLiteral("PROD_DT_ENTREGA"), QStringLiteral("Data Entrega")},
        {QStringLiteral("PAIT_CODI"), QStringLiteral("Produto")},
        {QStringLiteral("PAIT_COR"), QStringLiteral("Cor")},
        {QStringLiteral("PAIT_DSCOR"), QStringLiteral("Desc. Cor")},
        {QStringLiteral("PAIT_TAM"), QStringLiteral("Tam.")},
    };
    // The lookup ignores surrounding blanks and case, so " cli_nome " finds its title. An unknown
    // name is returned exactly as passed, blanks included.
    const auto it = titulos.find(campo.trimmed().toUpper());
    return it == titulos.end() ? campo : it->second;
}

QString TextoBuscaRecusado(const QString &campo, const QString &texto)
{
    const std::optional<char32_t> cp = firstCharOutsideCp1252(texto);
    if (!cp)
        return {};
    // A NUL gets its own wording instead of being quoted back; any other character outside the
    // code page, such as a CJK ideograph, is named in the message.
    if (*cp == 0)
        return campo + QStringLiteral(": o texto contém um caractere nulo, que não pode ser pesquisado.");
    return campo + QStringLiteral(": o caractere \"") + QString::fromUcs4(&*cp, 1)
        + QStringLiteral("\" não pode ser pesquisado. Remova-o para continuar.");
}

QStringList LinhasDoTexto(const QString &texto)
{
    // "\r\n" is tried first, so a CR LF pair is one break. For example, "a\r\nb\n" splits into
    // "a", "b", "" and the trailing "" is dropped. An empty text gives no line, and "a\n\n" keeps
    // one empty line.
    static const QRegularExpression quebra(QStringLiteral("\r\n|\n|\r"));
    QStringList linhas = texto.split(quebra);
    if (!linhas.isEmpty() && linhas.last().isEmpty())
        linhas.removeLast();
    return linhas;
}

void InstalaCriaTelaCadastro(TCriaTelaCadastro cria) { criaTela() = std::move(cria); }

QWidget *CriaTelaCadastro(const QString &classe)
{
    return criaTela() ? criaTela()(classe) : nullptr;
}

void AplicaVisualCadastro(QWidget *form)
{
    QPalette p = form->palette();
    p.setColor(QPalette::Window, Qt::white);
    form->setPalette(p);
    form->setAutoFillBackground(true);
    // findChildren reaches every descendant. The compared name is the most derived Q_OBJECT class,
    // so a subclass with its own meta-object is left alone.
    for (QWidget *w : form->findChildren<QWidget *>()) {
        const QLatin1String nome(w->metaObject()->className());
        for (const ClasseVisual &c : kClasses) {
            if (c.nossa && nome == QLatin1String(c.nossa)) {
                trata(w, c.trato);
                break;
            }
        }
    }
    // Pending events are handled once before the caller goes on with the restyled window.
    QApplication::processEvents();
}
