/*
 * Shows a prepared report (Documento) in a print-preview window and asks for its page setup.
 * VisualizadorRelatorio builds on QPrintPreviewDialog: its paintRequested signal has the current
 * document paint itself, passing the marked find hit. It puts an outline tree beside the pages, a
 * find bar below them, and a toolbar row for the report's own actions. Every document that becomes
 * current, whether at start, after a page setup or after a load, goes through Mostra. Mostra drops
 * the old find results, sets the printer's sheet, rebuilds the outline and repaints. Page setups
 * always start from m_original through NaFolha, so one setup is never applied on top of another.
 * ConfiguracaoPagina is shown through the replaceable static Exibe.
 */
#include "components/RelatorioPrevia.h"

#include "platform/DialogService.h"
#include "platform/ImprimePdf.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>

namespace bandas {

namespace {

// Filter for the report's own file type, shared by the load and save dialogs; Salvar adds a PDF
// choice after it.
const QString kFiltroRelatorio = QStringLiteral("Relatório (*.zrel)");

// Sheets the page-setup combo offers. Their order is the combo's item order, which Papel() relies
// on to map an index back to a size.
struct TipoPapel {
    QPageSize::PageSizeId id;
    const char *nome;
};
const TipoPapel kPapeis[] = {{QPageSize::A4, "A4"},           {QPageSize::A3, "A3"},
                         {QPageSize::A5, "A5"},           {QPageSize::Letter, "Carta"},
                         {QPageSize::Legal, "Ofício"}};

// Builds one margin box in millimetres, from 0 to 50 with one decimal. A starting value outside
// that range is clamped by the spin box.
QDoubleSpinBox *margem(QWidget *pai, const char *nome, double mm)
{
    auto *e = new QDoubleSpinBox(pai);
    e->setObjectName(QLatin1String(nome));
    e->setRange(0, 50);
    e->setDecimals(1);
    e->setSuffix(QStringLiteral(" mm"));
    e->setValue(mm);
    return e;
}

} // namespace

// By default the dialog runs modally and counts only Accepted (OK) as confirmed. Replacing this
// function lets code answer without showing the window.
std::function<bool(ConfiguracaoPagina &)> ConfiguracaoPagina::Exibe = [](ConfiguracaoPagina &d) {
    return d.exec() == QDialog::Accepted;
};

ConfiguracaoPagina::ConfiguracaoPagina(const QPageSize &papel, bool paisagem, const QMarginsF &margensMm, QWidget *pai)
    : QDialog(pai)
{
    setObjectName(QStringLiteral("ConfiguracaoPagina"));
    setWindowTitle(QStringLiteral("Configurar página"));
    auto *form = new QFormLayout(this);
    cbPapel = new QComboBox(this);
    cbPapel->setObjectName(QStringLiteral("cbPapel"));
    // Stays -1 unless one of the listed sheets is equivalent to the report's sheet; equivalence
    // compares sizes, not names.
    int atual = -1;
    for (const TipoPapel &p : kPapeis) {
        if (QPageSize(p.id).isEquivalentTo(papel))
            atual = cbPapel->count();
        cbPapel->addItem(QString::fromUtf8(p.nome));
    }
    // The report's own sheet is added after the listed ones and kept in m_proprio, which Papel()
    // returns for that last index.
    if (atual < 0) { // a sheet of the report's own stays on offer
        m_proprio = papel;
        atual = cbPapel->count();
        cbPapel->addItem(papel.name());
    }
    // Selects the matching listed sheet, or the appended own sheet when none matched.
    cbPapel->setCurrentIndex(atual);
    form->addRow(QStringLiteral("Papel"), cbPapel);

    auto *orientacao = new QHBoxLayout;
    rbRetrato = new QRadioButton(QStringLiteral("Retrato"), this);
    rbRetrato->setObjectName(QStringLiteral("rbRetrato"));
    rbPaisagem = new QRadioButton(QStringLiteral("Paisagem"), this);
    rbPaisagem->setObjectName(QStringLiteral("rbPaisagem"));
    (paisagem ? rbPaisagem : rbRetrato)->setChecked(true);
    orientacao->addWidget(rbRetrato);
    orientacao->addWidget(rbPaisagem);
    form->addRow(QStringLiteral("Orientação"), orientacao);

    auto *margens = new QGroupBox(QStringLiteral("Margens"), this);
    auto *g = new QGridLayout(margens);
    edtEsquerda = margem(margens, "edtEsquerda", margensMm.left());
    edtSuperior = margem(margens, "edtSuperior", margensMm.top());
    edtDireita = margem(margens, "edtDireita", margensMm.right());
    edtInferior = margem(margens, "edtInferior", margensMm.bottom());
    g->addWidget(new QLabel(QStringLiteral("Esquerda"), margens), 0, 0);
    g->addWidget(edtEsquerda, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Direita"), margens), 0, 2);
    g->addWidget(edtDireita, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Superior"), margens), 1, 0);
    g->addWidget(edtSuperior, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Inferior"), margens), 1, 2);
    g->addWidget(edtInferior, 1, 3);
    form->addRow(margens);

    auto *botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    botoes->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(botoes);
}

QPageSize ConfiguracaoPagina::Papel() const
{
    const int i = cbPapel->currentIndex();
    // Indices 0 to 4 map straight to kPapeis. Any other index means the appended own sheet, so
    // m_proprio comes back. For example, with a custom sheet it sits at index 5, and choosing it
    // returns m_proprio unchanged.
    return i >= 0 && i < int(std::size(kPapeis)) ? QPageSize(kPapeis[i].id) : m_proprio;
}

bool ConfiguracaoPagina::Paisagem() const { return rbPaisagem->isChecked(); }

QMarginsF ConfiguracaoPagina::Margens() const
{
    // QMarginsF takes left, top, right, bottom, hence the spin boxes in that order; the values
    // stay in millimetres.
    return QMarginsF(edtEsquerda->value(), edtSuperior->value(), edtDireita->value(), edtInferior->value());
}

// m_doc and m_original start as the same document; a page setup later replaces only m_doc.
VisualizadorRelatorio::VisualizadorRelatorio(std::shared_ptr<const Documento> doc, QWidget *pai)
    : QPrintPreviewDialog(pai)
    , m_doc(std::move(doc))
    , m_original(m_doc)
{
    setObjectName(QStringLiteral("VisualizadorRelatorio"));
    // The dialog's inner page view; it can be null, and every use below checks for that.
    m_previa = findChild<QPrintPreviewWidget *>();
    connect(this, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter *pr) { m_doc->PintaEm(*pr, pr->resolution(), Marcado()); });
    // Order matters here. MontaBarra reads m_indice's visibility and hooks m_barraBusca and
    // m_busca, so the outline and the find bar come first. Mostra needs the actIndice action to
    // exist so it can set its check. AjustaLargura needs every toolbar in place.
    MontaIndice();
    MontaBusca();
    MontaBarra();
    Mostra(m_doc);
    AjustaLargura();
}

// The width is the larger of the dialog's size hint and the widest toolbar plus the layout's left
// and right margins. The height stays at the size hint.
void VisualizadorRelatorio::AjustaLargura()
{
    // wide enough for every button of the widest toolbar row
    int barras = 0;
    for (const QToolBar *b : findChildren<QToolBar *>())
        barras = std::max(barras, b->sizeHint().width());
    int margens = 0;
    if (const QLayout *l = layout())
        margens = l->contentsMargins().left() + l->contentsMargins().right();
    const QSize dica = sizeHint();
    resize(std::max(dica.width(), barras + margens), dica.height());
}

VisualizadorRelatorio::~VisualizadorRelatorio() = default;

// Returns 0 when the dialog has no inner page view.
int VisualizadorRelatorio::PaginaAtual() const { return m_previa ? m_previa->currentPage() : 0; }

const Achado *VisualizadorRelatorio::Marcado() const
{
    // Null while no hit is selected (m_achado is -1) or once the index is outside the current
    // results.
    return m_achado >= 0 && m_achado < int(m_achados.size()) ? &m_achados[size_t(m_achado)] : nullptr;
}

void VisualizadorRelatorio::MontaBarra()
{
    // The dialog's built-in toolbar; without it no report buttons are added at all.
    auto *padrao = findChild<QToolBar *>();
    if (!padrao)
        return;
    // Printing goes through the program's print helper, like every other
    // print, and the sheet is set in one place, "Configurar página", which
    // the preview, the print and every export follow: the dialog's own
    // orientation buttons turned only the preview's sheet.
    for (QAction *a : padrao->actions()) {
        // Mnemonic ampersands are stripped before comparing, since the dialog's texts may carry
        // them.
        const QString t = a->text().remove(QLatin1Char('&'));
        // Matched against the dialog's own texts translated in the QPrintPreviewDialog context, so
        // hiding works in whatever language Qt is loaded with.
        for (const char *oculta : {"Print", "Page setup", "Portrait", "Landscape"})
            if (t == QCoreApplication::translate("QPrintPreviewDialog", oculta))
                a->setVisible(false);
    }
    // no two separators side by side, none at the end
    QAction *anterior = nullptr;
    // Hiding actions can leave separators at the start, next to each other or at the end. Each
    // visible separator that follows nothing visible, or follows another separator, is hidden too.
    for (QAction *a : padrao->actions()) {
        if (!a->isVisible())
            continue;
        if (a->isSeparator() && (!anterior || anterior->isSeparator()))
            a->setVisible(false);
        else
            anterior = a;
    }
    if (anterior && anterior->isSeparator())
        anterior->setVisible(false);
    // the report's buttons on a row of their own: on one row with the page
    // buttons they did not fit and hid behind the toolbar's extension
    QToolBar *barra = padrao;
    // When the toolbar sits in an inner QMainWindow, a toolbar break puts the new bar on a row of
    // its own. Otherwise the report's buttons go on the same bar after a separator.
    if (auto *janela = qobject_cast<QMainWindow *>(padrao->parentWidget())) {
        barra = new QToolBar(janela);
        barra->setObjectName(QStringLiteral("barraRelatorio"));
        barra->setMovable(false);
        barra->setFloatable(false);
        janela->addToolBarBreak();
        janela->addToolBar(barra);
    } else {
        barra->addSeparator();
    }
    // Adds one named action to the chosen bar and runs f when it is triggered. The object names
    // are what other code can find the actions by.
    auto acao = [&](const char *nome, const QString &texto, std::function<void()> f) {
        QAction *a = barra->addAction(texto);
        a->setObjectName(QLatin1String(nome));
        connect(a, &QAction::triggered, this, std::move(f));
        return a;
    };
    acao("actImprimir", QStringLiteral("Imprimir"), [this] { m_doc->Imprime(); });
    acao("actCarregar", QStringLiteral("Carregar"), [this] { Carregar(); });
    acao("actSalvar", QStringLiteral("Salvar"), [this] { Salvar(); });
    acao("actPdf", QStringLiteral("PDF"), [this] { ExportaPdf(); });
    acao("actRtf", QStringLiteral("RTF"), [this] {
        // The empty extension means the name picked for RTF is used as typed.
        Exporta(QStringLiteral("RTF (*.rtf *.doc)"), QString(), [this](const QString &a) { return m_doc->ExportaRtf(a); });
    });
    acao("actJpeg", QStringLiteral("JPEG"), [this] {
        Exporta(QStringLiteral("JPEG (*.jpg)"), QString(),
                [this](const QString &a) { return !m_doc->ExportaJpeg(a).isEmpty(); });
    });
    acao("actEMail", QStringLiteral("E-mail"), [this] { m_doc->EnviaEMail(); });
    acao("actPagina", QStringLiteral("Configurar página"), [this] { ConfiguraPagina(); });
    barra->addSeparator();
    QAction *localizar = acao("actLocalizar", QStringLiteral("Localizar"), [this] {
        m_barraBusca->show();
        m_busca->setFocus();
        m_busca->selectAll();
    });
    // QKeySequence::Find binds the platform's find shortcut, Ctrl+F on most systems.
    localizar->setShortcut(QKeySequence::Find);
    // The triggered handler does nothing. The checkable action's toggled signal, connected below,
    // shows and hides the tree.
    QAction *indice = acao("actIndice", QStringLiteral("Índice"), [] {});
    indice->setCheckable(true);
    // isVisibleTo is used because the dialog itself is not shown yet, so isVisible would read
    // false.
    indice->setChecked(m_indice->isVisibleTo(this));
    connect(indice, &QAction::toggled, m_indice, &QWidget::setVisible);
}

void VisualizadorRelatorio::MontaIndice()
{
    m_indice = new QTreeWidget(this);
    m_indice->setObjectName(QStringLiteral("arvIndice"));
    m_indice->setHeaderHidden(true);
    m_indice->setColumnCount(1);
    auto vai = [this](QTreeWidgetItem *item) {
        // Each outline item stores a 0-based page, and IrParaPagina takes pages from 1, hence the
        // +1.
        if (item)
            IrParaPagina(item->data(0, Qt::UserRole).toInt() + 1);
    };
    // Clicking, activating with Enter and moving the current item with the arrow keys all jump to
    // the item's page.
    connect(m_indice, &QTreeWidget::itemClicked, this, vai);
    connect(m_indice, &QTreeWidget::itemActivated, this, vai);
    connect(m_indice, &QTreeWidget::currentItemChanged, this, vai);
    // the outline beside the pages: the page view sits in an inner main window
    if (!m_previa)
        return;
    // Without an inner page view the tree is created but not placed anywhere.
    auto *divisor = new QSplitter(Qt::Horizontal, this);
    divisor->setObjectName(QStringLiteral("divisorIndice"));
    // If the page view is its window's central widget, the splitter takes its place there.
    // Otherwise the dialog's layout swaps it, and the layout item it gives back is deleted.
    if (auto *janela = qobject_cast<QMainWindow *>(m_previa->parentWidget()); janela && janela->centralWidget() == m_previa) {
        janela->takeCentralWidget();
        janela->setCentralWidget(divisor);
    } else if (QLayout *topo = layout()) {
        delete topo->replaceWidget(m_previa, divisor);
    }
    divisor->addWidget(m_indice);
    divisor->addWidget(m_previa);
    divisor->setStretchFactor(1, 1);
    // Starting widths in pixels: 180 for the outline, 800 for the pages. Stretch factor 1 gives
    // later resizing to the pages.
    divisor->setSizes({180, 800});
}

void VisualizadorRelatorio::MontaBusca()
{
    m_barraBusca = new QWidget(this);
    m_barraBusca->setObjectName(QStringLiteral("barraLocalizar"));
    auto *l = new QHBoxLayout(m_barraBusca);
    l->setContentsMargins(4, 2, 4, 2);
    l->addWidget(new QLabel(QStringLiteral("Localizar:"), m_barraBusca));
    m_busca = new QLineEdit(m_barraBusca);
    m_busca->setObjectName(QStringLiteral("edtLocalizar"));
    l->addWidget(m_busca, 1);
    auto *anterior = new QPushButton(QStringLiteral("Anterior"), m_barraBusca);
    anterior->setObjectName(QStringLiteral("btnAnterior"));
    auto *proximo = new QPushButton(QStringLiteral("Próximo"), m_barraBusca);
    proximo->setObjectName(QStringLiteral("btnProximo"));
    // Without autoDefault, Enter in the search field does not also press one of these buttons;
    // returnPressed already searches.
    anterior->setAutoDefault(false);
    proximo->setAutoDefault(false);
    l->addWidget(anterior);
    l->addWidget(proximo);
    m_aviso = new QLabel(m_barraBusca);
    m_aviso->setObjectName(QStringLiteral("lblLocalizar"));
    l->addWidget(m_aviso);
    connect(m_busca, &QLineEdit::returnPressed, this, [this] { Localiza(m_busca->text(), true); });
    connect(proximo, &QPushButton::clicked, this, [this] { Localiza(m_busca->text(), true); });
    connect(anterior, &QPushButton::clicked, this, [this] { Localiza(m_busca->text(), false); });
    // Sits below the dialog's other content and stays hidden until Localizar opens it.
    layout()->addWidget(m_barraBusca);
    m_barraBusca->hide();
}

void VisualizadorRelatorio::Mostra(std::shared_ptr<const Documento> doc)
{
    // The find results and their counter belong to the previous document, so they are cleared with
    // it.
    m_doc = std::move(doc);
    m_achados.clear();
    m_achado = -1;
    m_procurado.clear();
    if (m_aviso)
        m_aviso->clear();
    setWindowTitle(m_doc->titulo);
    QPrinter *pr = printer();
    pr->setPageSize(m_doc->pagina);
    pr->setPageOrientation(m_doc->paisagem ? QPageLayout::Landscape : QPageLayout::Portrait);
    // A full-page printer measures from the paper's corner rather than from inside the printer's
    // own printable margins.
    pr->setFullPage(true);

    m_indice->clear();
    // Each entry hangs under the nearest earlier entry of a lower level. For levels 0, 1, 2, 0, 2:
    // the level-2 entry goes under the level-1 one. The final 2 goes under the second 0, because
    // resizing to level 0 dropped the deeper slots. The null slot left at level 1 is skipped by
    // the loop.
    std::vector<QTreeWidgetItem *> ultimos; // the last entry of each level
    for (const EntradaIndice &e : m_doc->indice) {
        // Negative levels count as 0, so they hang at the top.
        const int nivel = std::max(0, e.nivel);
        QTreeWidgetItem *pai = nullptr;
        for (int n = std::min(nivel, int(ultimos.size())) - 1; n >= 0 && !pai; --n)
            pai = ultimos[size_t(n)];
        auto *item = pai ? new QTreeWidgetItem(pai) : new QTreeWidgetItem(m_indice);
        item->setText(0, e.titulo);
        item->setData(0, Qt::UserRole, e.pagina);
        ultimos.resize(size_t(nivel) + 1, nullptr);
        ultimos[size_t(nivel)] = item;
    }
    m_indice->expandAll();
    // With a single page the outline starts hidden, and the Índice action's check follows it.
    m_indice->setVisible(m_doc->Paginas() > 1);
    if (auto *a = findChild<QAction *>(QStringLiteral("actIndice")))
        a->setChecked(m_doc->Paginas() > 1);
    // Only a view already on screen is refreshed here. During construction the dialog paints when
    // it is first shown.
    if (m_previa && m_previa->isVisible()) {
        m_previa->updatePreview();
        IrParaPagina(1);
    }
}

void VisualizadorRelatorio::IrParaPagina(int n)
{
    if (!m_previa)
        return;
    // The page view fixes its own limits. The extra signal keeps the dialog's page box in step.
    m_previa->setCurrentPage(n);
    // the dialog's page box and arrows follow only this signal, which a
    // page set from here does not send
    emit m_previa->previewChanged();
}

void VisualizadorRelatorio::ConfiguraPagina()
{
    // The dialog opens with the current document's sheet, orientation and margins.
    ConfiguracaoPagina dlg(m_doc->pagina, m_doc->paisagem, m_doc->margensMm, this);
    if (!ConfiguracaoPagina::Exibe(dlg))
        return;
    // Built from m_original, not from m_doc, so each setup is applied to the report as prepared or
    // loaded. A null result means the margins leave no room on that sheet.
    std::shared_ptr<const Documento> novo = m_original->NaFolha(dlg.Papel(), dlg.Paisagem(), dlg.Margens());
    if (!novo) {
        dialogs().showMessage(QStringLiteral("As margens não deixam espaço para o relatório nesta folha."));
        return;
    }
    // The page shown before the setup is shown again after the re-layout.
    const int pagina = PaginaAtual();
    Mostra(std::move(novo));
    IrParaPagina(pagina);
}

bool VisualizadorRelatorio::Localiza(const QString &texto, bool proximo)
{
    // Searches again only when the text changed or the last search found nothing. Otherwise it
    // steps through the results already found.
    if (texto != m_procurado || m_achados.empty()) {
        m_procurado = texto;
        m_achados = m_doc->Procura(texto);
        m_achado = -1;
    }
    const int n = int(m_achados.size());
    if (n == 0) {
        m_achado = -1;
        m_aviso->setText(QStringLiteral("Texto não encontrado."));
        if (m_previa)
            m_previa->updatePreview();
        return false;
    }
    // Steps in a circle. With n = 3 and the hit at index 2, next gives (2 + 1) % 3 = 0, and
    // previous from 0 gives (0 + 2) % 3 = 2. The first press picks index 0 going forward, or n - 1
    // going back.
    m_achado = m_achado < 0 ? (proximo ? 0 : n - 1) : (m_achado + (proximo ? 1 : n - 1)) % n;
    // Counter shown 1-based, e.g. "1 de 3".
    m_aviso->setText(QString::number(m_achado + 1) + QStringLiteral(" de ") + QString::number(n));
    if (m_previa) {
        // Repainted first so the newly marked hit shows. A hit's page is 0-based, hence the +1.
        m_previa->updatePreview();
        IrParaPagina(m_achados[size_t(m_achado)].pagina + 1);
    }
    return true;
}

void VisualizadorRelatorio::Exporta(const QString &filtro, const QString &extensao,
                                     const std::function<bool(const QString &)> &grava)
{
    // The report's file name is the suggested name. A non-empty extension goes to
    // ArquivoComExtensao, whose empty answer cancels the export.
    QString arquivo = dialogs().saveFileName(QStringLiteral("Exportar"), filtro, m_doc->nomeArquivo);
    if (!extensao.isEmpty())
        arquivo = impressao::ArquivoComExtensao(arquivo, extensao, QStringLiteral("Exportar"));
    if (arquivo.isEmpty())
        return;
    // grava returns false when the file could not be written; the user is told which file.
    if (!grava(arquivo))
        dialogs().showMessage(QStringLiteral("Não foi possível gravar o arquivo ") + arquivo);
}

void VisualizadorRelatorio::ExportaPdf()
{
    Exporta(QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"), [this](const QString &a) { return m_doc->ExportaPdf(a); });
}

void VisualizadorRelatorio::Salvar()
{
    QString arquivo = dialogs().saveFileName(QStringLiteral("Salvar"), kFiltroRelatorio + QStringLiteral(";;PDF (*.pdf)"),
                                             m_doc->nomeArquivo);
    if (arquivo.isEmpty())
        return;
    // A name ending in .pdf, in any letter case, is exported as PDF instead of saved in the
    // report's own format.
    if (arquivo.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        if (!m_doc->ExportaPdf(arquivo))
            dialogs().showMessage(QStringLiteral("Não foi possível gravar o arquivo ") + arquivo);
        return;
    }
    // The report's extension is passed without its first character. An empty answer from
    // ArquivoComExtensao means nothing is saved.
    arquivo = impressao::ArquivoComExtensao(arquivo, Documento::Extensao().mid(1), QStringLiteral("Salvar"));
    if (arquivo.isEmpty())
        return;
    QString erro;
    // Grava fills erro with the text shown when writing fails.
    if (!m_doc->Grava(arquivo, &erro))
        dialogs().showMessage(erro);
}

void VisualizadorRelatorio::Carregar()
{
    const QString arquivo = dialogs().openFileName(QStringLiteral("Carregar"), kFiltroRelatorio);
    if (arquivo.isEmpty())
        return;
    QString erro;
    std::shared_ptr<const Documento> doc = Documento::Carrega(arquivo, &erro);
    if (!doc) {
        dialogs().showMessage(erro);
        return;
    }
    // A loaded report replaces m_original too, so later page setups start from it.
    m_original = doc;
    Mostra(std::move(doc));
}

} // namespace bandas
