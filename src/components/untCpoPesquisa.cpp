/*
 * Implements the search button. A click builds a TfrmCpoBusca form, hands it the button's table,
 * key field, filter, SELECT lines, connection and multi-selection flag, and runs it modally. The
 * form reports its confirmed row, or its marked rows, back through GuardaRetorno. RetornoPesquisa
 * reads a field from that stored result, or from the open form's current rows while nothing is
 * stored yet.
 */
#include "components/untCpoPesquisa.h"

#include "components/CpoBuscaDefinicao.h"
#include "components/untCpoBusca.h"
#include "data/XRQuery.h"
#include "data/XRTable.h"
#include "platform/DialogService.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>

TPesquisa::TPesquisa(QWidget *parent)
    : QToolButton(parent)
{
    connect(this, &QToolButton::clicked, this, [this] { AbrePesquisa(); });
}

TPesquisa::~TPesquisa() = default;

TfrmCpoBusca *TPesquisa::CriaPesquisa()
{
    auto *f = new TfrmCpoBusca();
    frmCpoBusca = f;
    m_form = f;
    // Clearing the stored result makes RetornoPesquisa read from this new form until it calls
    // GuardaRetorno, so a value confirmed in an earlier search is not returned for this one.
    m_temRetorno = false;
    m_linha.clear();
    m_marcadas.clear();
    f->vTabela = BuscaTabela;
    f->SetDatabase(BaseDados);
    f->VEmpresa = BuscaSufixoEmpresa();
    f->FTable = BuscaTable;
    f->EOnFecha = OnFechaPesquisa;
    f->vChave = BuscaCampo;
    f->fPesquisa = this;
    f->FMultiCel = MultiSelecao;
    f->FWhere = Filtro;
    f->FSQL = BuscaSQL.join(QLatin1Char('\n'));
    f->resize(980, 550);
    // centred on the screen, wherever the button that opens it sits
    if (const QScreen *tela = window()->screen() ? window()->screen() : QGuiApplication::primaryScreen()) {
        QRect quadro(QPoint(0, 0), f->size());
        quadro.moveCenter(tela->availableGeometry().center());
        f->move(quadro.topLeft());
    }
    QFont fonte = f->font();
    fonte.setFamily(font().family());
    // A point size of -1 means the button's font is sized in pixels; the form then keeps its own
    // point size and takes only the family.
    fonte.setPointSize(font().pointSize() > 0 ? font().pointSize() : fonte.pointSize());
    f->setFont(fonte);
    // A BuscaTipo of 1 selects the second search type; any other value selects the first.
    f->CbTipo->setCurrentIndex(BuscaTipo == 1 ? 1 : 0);
    return f;
}

// With no TabelaEmpresa the suffix is empty. When the query for BuscaTabela returns no row, the
// suffix is the company's trimmed EMP_PAT; otherwise it is the last four characters of the trimmed
// ARQUIVO, e.g. "CLIENTES0012" gives "0012".
QString TPesquisa::BuscaSufixoEmpresa()
{
    if (!TabelaEmpresa)
        return QString();
    TXRQuery q;
    q.SetDatabase(BaseDados);
    for (const QString &l : SqlSufixoEmpresa(BuscaTabela))
        q.SQL().Add(l);
    q.Open();
    if (q.isEmpty())
        return TabelaEmpresa->fieldByName(QStringLiteral("EMP_PAT"))->asString().trimmed();
    return q.fieldByName(QStringLiteral("ARQUIVO"))->asString().trimmed().right(4);
}

void TPesquisa::AbrePesquisa()
{
    TfrmCpoBusca *f = CriaPesquisa();
    // exec blocks until the form closes; whatever GuardaRetorno stored stays available to
    // RetornoPesquisa afterwards.
    f->exec();
}

void TPesquisa::GuardaRetorno(std::map<QString, QVariant> linha, std::vector<std::map<QString, QVariant>> marcadas)
{
    m_linha = std::move(linha);
    m_marcadas = std::move(marcadas);
    m_temRetorno = true;
}

QVariant TPesquisa::RetornoPesquisa(const QString &Campo)
{
    // Stored rows are looked up by the trimmed, upper-cased name, so " codigo " finds the key
    // "CODIGO".
    const QString chave = Campo.trimmed().toUpper();
    if (m_temRetorno) {
        if (MultiSelecao) {
            if (m_marcadas.empty())
                return QString();
            // Only the first marked row is checked for the field; every marked row is then read
            // with at, which throws if a later row lacks it.
            if (m_marcadas.front().count(chave)) {
                QStringList valores;
                for (const auto &l : m_marcadas)
                    valores << l.at(chave).toString();
                // The outer quotes are left to the caller: values A and B'C give A','B''C.
                return TfrmCpoBusca::JuntaSelecao(valores);
            }
        } else if (auto it = m_linha.find(chave); it != m_linha.end()) {
            return it->second;
        }
    } else if (m_form) {
        // the form is open and nothing is confirmed yet: its current rows
        if (MultiSelecao) {
            // While the form is open, Campo is passed as given, not upper-cased.
            if (m_form->TbBusca->active() && m_form->TbBusca->findField(Campo))
                return m_form->ListaSelecao(Campo);
        } else if (Field *f = m_form->QryBusca->active() ? m_form->QryBusca->findField(Campo) : nullptr) {
            return f->value();
        }
    }
    // A field found nowhere, or neither a result nor a form, shows the message and returns an
    // empty string.
    dialogs().showMessage(QStringLiteral("Chave não encontrada na pesquisa!"));
    return QString();
}
