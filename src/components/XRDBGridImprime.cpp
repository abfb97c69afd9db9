/*
 * Lays out a grid report as pages of drawing operations and writes them to an A4 PDF. MontaPaginas
 * turns a Documento (page size, font size, columns with widths, rows of cell text) into Pagina
 * lists of text, line and image operations. It opens each page with IniciaPagina's header and
 * footer and measures text through a Medida function, which MedidaPdf builds on the PDF device.
 * GravaPdf replays the operations with a QPainter at the same 96-dpi resolution, so layout pixels
 * are device units. TXRDBGrid::ExpPDF collects the grid's columns and record texts, runs both
 * steps, passes the file on for printing and reports the outcome.
 */
#include "components/XRDBGridImprime.h"

#include "components/XRDBGrid.h"
#include "data/XRTable.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"
#include "platform/ImprimePdf.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace impressaograde {

namespace {

// The layout and the PDF writer share this resolution; A4 at 96 dpi is 794 by 1123 pixels.
constexpr int kResolucao = 96;
// The left and right margin in layout pixels; the logo and the top texts also start 25 pixels from
// the top.
constexpr int kMargem = 25;

// Top of the first text line of a page.
int PrimeiraLinha(int F) { return F + 78; }

// Empty texts add no operation, so blank cells and missing header texts produce nothing.
void Texto(Pagina &p, Fonte f, int x, int y, const QString &t)
{
    if (t.isEmpty())
        return;
    Operacao op;
    op.tipo = Operacao::Tipo::Texto;
    op.fonte = f;
    op.p1 = QPoint(x, y);
    op.texto = t;
    p.ops.push_back(std::move(op));
}

void IniciaPagina(std::vector<Pagina> &paginas, const Documento &d, const Medida &mede)
{
    paginas.emplace_back();
    Pagina &p = paginas.back();
    const int W = d.W, H = d.H, F = d.F;
    // Centered texts are centered on (W − 50) / 2, which is 372 on a 794-wide page.
    const int meio = (W - 50) / 2;
    if (d.temEmpresa) {
        if (d.temLogo) {
            Operacao op;
            op.tipo = Operacao::Tipo::Imagem;
            // Only the logo's box is recorded; the image is supplied at drawing time, and GravaPdf
            // skips the box when the image is null.
            op.retangulo = QRect(QPoint(25, 25), QPoint(115, 75));
            p.ops.push_back(op);
        }
        Texto(p, Fonte::Cabecalho, meio - mede(Fonte::Cabecalho, d.empresa) / 2, 25, d.empresa);
    }
    // The title sits at F + 39, which is 47 for an 8-point grid.
    Texto(p, Fonte::Cabecalho, meio - mede(Fonte::Cabecalho, d.titulo) / 2, (F + 4) + 35, d.titulo);

    int x = kMargem;
    for (const Coluna &c : d.colunas) {
        const auto medeTitulo = [&](const QString &s) { return mede(Fonte::Titulo, s); };
        // A hidden column has width -1, so its title is cut to nothing and the next column starts
        // 1 pixel further on.
        Texto(p, Fonte::Titulo, x, 75, AjustaTexto(c.titulo.trimmed(), c.largura, x, W, medeTitulo));
        x += c.largura + 2;
    }

    Operacao linha;
    linha.tipo = Operacao::Tipo::Linha;
    // The footer rule and footer text sit F + 26 and F + 25 above the page bottom; the date and
    // page number go at the top right.
    linha.p1 = QPoint(kMargem, H - F - 26);
    linha.p2 = QPoint(W - kMargem, H - F - 26);
    p.ops.push_back(linha);
    Texto(p, Fonte::Rodape, W - mede(Fonte::Rodape, d.rodape) - kMargem, H - F - 25, d.rodape);

    Texto(p, Fonte::Rodape, W - mede(Fonte::Rodape, d.data) - kMargem, 25, d.data);
    // paginas already holds the new page, so numbering starts at 1.
    const QString pag = QStringLiteral("Pág.: ") + QString::number(paginas.size());
    Texto(p, Fonte::Rodape, W - mede(Fonte::Rodape, pag) - kMargem, F + 30, pag);
}

} // namespace

QSize TamanhoPagina(bool paisagem)
{
    // A4 in pixels at kResolucao; landscape swaps width and height.
    const QSize s = QPageSize(QPageSize::A4).sizePixels(kResolucao);
    return paisagem ? s.transposed() : s;
}

QString AjustaTexto(const QString &texto, int largura, int x, int W, const std::function<int(const QString &)> &mede)
{
    QString t = texto;
    if (t.isEmpty())
        return t;
    // A text that is too wide is first cut to about as many characters as the column holds, judged
    // by the width of its first character, plus 5. A 50-pixel column with a 7-pixel first letter
    // keeps 12 characters before the loop chops further.
    if (largura < mede(t)) {
        const int primeiro = mede(t.left(1));
        const int n = primeiro > 0 ? largura / primeiro : 0;
        if (n > 0)
            t = t.left(n + 5);
    }
    // stops at the empty text: a column past the margin prints nothing
    while (!t.isEmpty() && (mede(t) > largura || x + mede(t) > W - kMargem))
        t.chop(1);
    return t;
}

std::vector<Pagina> MontaPaginas(const Documento &d, const Medida &mede)
{
    std::vector<Pagina> paginas;
    IniciaPagina(paginas, d, mede);
    const auto medeCelula = [&](const QString &s) { return mede(Fonte::Celula, s); };
    int y = PrimeiraLinha(d.F);
    for (size_t r = 0; r < d.linhas.size(); ++r) {
        const QStringList &linha = d.linhas[r];
        int x = kMargem;
        for (size_t c = 0; c < d.colunas.size(); ++c) {
            const int largura = d.colunas[c].largura;
            // A row shorter than the column list prints empty trailing cells.
            const QString t = c < size_t(linha.size()) ? linha[qsizetype(c)] : QString();
            Texto(paginas.back(), Fonte::Celula, x, y, AjustaTexto(t, largura, x, d.W, medeCelula));
            x += largura + 2;
        }
        y += d.F + 3;
        // Rows start at F + 78 and move down by F + 3; a page ends once y reaches H − 2F − 32, and
        // only if rows remain. With F = 8 and H = 1123, rows start at 86 and each page holds 90 of
        // them.
        if (y >= d.H - 2 * d.F - 32 && r + 1 < d.linhas.size()) {
            IniciaPagina(paginas, d, mede);
            y = PrimeiraLinha(d.F);
        }
    }
    return paginas;
}

Fontes::Fontes(const QFont &grade)
    : celula(grade)
{
    // pointSize is -1 for a font sized in pixels, so the rounded fractional size is tried next,
    // and 8 points is the last fallback.
    F = grade.pointSize() > 0 ? grade.pointSize() : int(std::lround(grade.pointSizeF()));
    if (F <= 0)
        F = 8;
    // Titles and footer are one point smaller (at least 1), titles bold and footer italic; the
    // header is bold and 4 points larger.
    celula.setPointSize(F);
    titulo = celula;
    titulo.setBold(true);
    titulo.setPointSize(std::max(1, F - 1));
    cabecalho = celula;
    cabecalho.setBold(true);
    cabecalho.setPointSize(F + 4);
    rodape = celula;
    rodape.setItalic(true);
    rodape.setPointSize(std::max(1, F - 1));
}

const QFont &Fontes::fonte(Fonte f) const
{
    // Celula, and any value not listed, returns the cell font.
    switch (f) {
    case Fonte::Titulo: return titulo;
    case Fonte::Cabecalho: return cabecalho;
    case Fonte::Rodape: return rodape;
    case Fonte::Celula: break;
    }
    return celula;
}

namespace {

void Configura(QPdfWriter &w, bool paisagem)
{
    w.setResolution(kResolucao);
    // Page margins are zero because the layout's own coordinates already include the 25-pixel
    // margins.
    w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), paisagem ? QPageLayout::Landscape : QPageLayout::Portrait,
                                QMarginsF(0, 0, 0, 0)));
    w.setCreator(QStringLiteral("ORVAN ZID"));
}

} // namespace

Medida MedidaPdf(const Fontes &fontes)
{
    // widths on the PDF device itself, whatever the screen's resolution
    struct Dispositivo {
        QBuffer buffer;
        std::unique_ptr<QPdfWriter> writer;
        std::vector<QFontMetricsF> metricas;
    };
    // The shared Dispositivo keeps the buffer, writer and metrics alive as long as the returned
    // function is held.
    auto d = std::make_shared<Dispositivo>();
    d->buffer.open(QIODevice::WriteOnly);
    d->writer = std::make_unique<QPdfWriter>(&d->buffer);
    // Measures in portrait, since text widths don't depend on page orientation.
    Configura(*d->writer, false);
    // metricas[size_t(f)] finds the right font only if Fonte's values run from 0 to 3 in this
    // order.
    for (Fonte f : {Fonte::Celula, Fonte::Titulo, Fonte::Cabecalho, Fonte::Rodape})
        d->metricas.emplace_back(fontes.fonte(f), d->writer.get());
    return [d](Fonte f, const QString &s) {
        // Widths round up to whole pixels, so a text never measures narrower than it draws.
        return int(std::ceil(d->metricas[size_t(f)].horizontalAdvance(s)));
    };
}

void GravaPdf(const QString &caminho, bool paisagem, const Fontes &fontes, const QColor &corTexto,
              const std::vector<Pagina> &paginas, const QImage &logo)
{
    QPdfWriter writer(caminho);
    Configura(writer, paisagem);
    writer.setTitle(QFileInfo(caminho).completeBaseName());
    QPainter p;
    if (!p.begin(&writer))
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar o arquivo %1.").arg(caminho).toStdString());
    for (size_t i = 0; i < paginas.size(); ++i) {
        // A new page starts before every page but the first; on failure the painter is ended
        // before throwing.
        if (i > 0 && !writer.newPage()) {
            p.end();
            throw std::runtime_error(
                QStringLiteral("Não foi possível gravar o arquivo %1.").arg(caminho).toStdString());
        }
        for (const Operacao &op : paginas[i].ops) {
            switch (op.tipo) {
            case Operacao::Tipo::Texto: {
                const QFont &f = fontes.fonte(op.fonte);
                p.setFont(f);
                p.setPen(corTexto);
                // the layout places a text by its top; the painter by its baseline
                const qreal base = op.p1.y() + QFontMetricsF(f, &writer).ascent();
                p.drawText(QPointF(op.p1.x(), base), op.texto);
                break;
            }
            case Operacao::Tipo::Linha:
                p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
                p.drawLine(op.p1, op.p2);
                break;
            case Operacao::Tipo::Imagem:
                if (!logo.isNull())
                    p.drawImage(QRectF(op.retangulo), logo);
                break;
            }
        }
    }
    // end() finishes the file, and its failure is reported like the others.
    if (!p.end())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo %1.").arg(caminho).toStdString());
}

} // namespace impressaograde

// ---------------------------------------------------------------- the grid's printing

namespace {

// A cell as printed: numbers through their display format, the rest as typed.
QString TextoCelula(const Field &f)
{
    // Null and blob fields print nothing.
    if (f.isNull() || f.dataType() == FieldType::Blob)
        return QString();
    // Only numeric fields with a display format go through displayText; other values print their
    // plain string, with line breaks turned into spaces and the ends trimmed.
    const QString t = isNumericType(f.dataType()) && !f.displayFormat.isEmpty() ? f.displayText() : f.asString();
    // one line per record
    return QString(t).replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
}

QImage Logo(const Field *f)
{
    // A missing or null field gives a null image, which leaves doc.temLogo false.
    if (!f || f->isNull())
        return QImage();
    return QImage::fromData(f->asBytes());
}

} // namespace

void TXRDBGrid::ExpPDF(bool pbPaisagem)
{
    using namespace impressaograde;
    // With no dataset or an inactive one, as with a cancelled file choice below, the method ends
    // silently.
    if (!m_ds || !m_ds->active())
        return;
    const QString kTitulo = QStringLiteral("ORVAN ERP");
    const QString nome = impressao::ArquivoComExtensao(
        dialogs().saveFileName(QStringLiteral("Imprimir"), QStringLiteral("Arquivos PDF (*.pdf)")),
        QStringLiteral("pdf"), kTitulo);
    if (nome.isEmpty())
        return;

    CursorEspera(true);
    // The record position is saved and controls are disabled because the scan below moves the
    // cursor through every record; both are restored afterwards, even after a failure.
    const int recNo = m_ds->recNo();
    m_ds->disableControls();
    bool gerado = false;
    impressao::Resultado impresso;
    QString erro;
    try {
        const Fontes fontes(font());
        const QSize pagina = TamanhoPagina(pbPaisagem);
        Documento doc;
        doc.W = pagina.width();
        doc.H = pagina.height();
        doc.F = fontes.F;
        doc.titulo = window()->windowTitle();
        doc.data = fmt::formatDate(QDate::currentDate());
        doc.rodape = QStringLiteral("ORVAN ZID");
        QImage logo;
        if (Empresa && Empresa->active()) {
            doc.temEmpresa = true;
            if (const Field *n = Empresa->findField(QStringLiteral("EMP_NOME")))
                doc.empresa = n->asString();
            logo = Logo(Empresa->findField(QStringLiteral("EMP_LOGO")));
            doc.temLogo = !logo.isNull();
        }
        std::vector<int> campos;
        for (int i = 0; i < ColumnCount(); ++i) {
            const TXRColumn *c = Column(i);
            const bool visivel = c->Visible && !isColumnHidden(i);
            // Every column gets an entry, hidden ones with width -1, so doc.colunas and campos
            // stay aligned by index.
            doc.colunas.push_back({c->Title, visivel ? columnWidth(i) : -1});
            // A column bound to no field gets -1 and prints empty cells.
            campos.push_back(m_ds->fieldIndex(c->FieldName));
        }
        m_ds->last();
        for (m_ds->first(); !m_ds->eof(); m_ds->next()) {
            QStringList linha;
            for (int f : campos)
                linha << (f >= 0 ? TextoCelula(*m_ds->field(f)) : QString());
            doc.linhas.push_back(std::move(linha));
        }
        // All record texts are collected before layout, so the dataset is not used once writing
        // starts.
        const std::vector<Pagina> paginas = MontaPaginas(doc, MedidaPdf(fontes));
        GravaPdf(nome, pbPaisagem, fontes, palette().text().color(), paginas, logo);
        // gerado is set before printing, so a print failure gets its own message and the PDF stays
        // on disk.
        gerado = true;
        impresso = impressao::ImprimePdf(nome);
    } catch (const std::exception &e) {
        // When the error is an EDatabaseError, its message() is used instead of what().
        const auto *db = dynamic_cast<const EDatabaseError *>(&e);
        erro = db ? db->message() : QString::fromUtf8(e.what());
    }
    m_ds->enableControls();
    // The saved position is restored only when it still lies within the record count.
    if (recNo > 0 && recNo <= m_ds->recordCount())
        m_ds->setRecNo(recNo);
    CursorEspera(false);
    if (!gerado)
        dialogs().messageBox(erro, kTitulo, MsgButtons::Ok, MsgIcon::Error);
    else if (!impresso.ok)
        dialogs().messageBox(impresso.mensagem, kTitulo, MsgButtons::Ok, MsgIcon::Error);
    else
        dialogs().messageBox(QStringLiteral("PDF gerado com sucesso."), kTitulo, MsgButtons::Ok, MsgIcon::Information);
}
