/*
 * Lays out banded reports in millimetres and turns them into a ready document. DefineLinhas copies
 * the rows from a DataSet. Prepara walks those rows, finds group breaks and keeps running sums per
 * group level, then places the page header, group headers and footers, the data band and the
 * closing bands onto pages. Each placement records a state index (row plus a copy of the sums), so
 * its texts can be worked out later with the values of that moment. Impl::monta then builds a
 * Documento of primitives, backgrounds and an index; printing, export, mail and preview all draw
 * from that Documento.
 */
#include "components/RelatorioBandas.h"

#include "components/RelatorioPrevia.h"

#include "platform/DataSet.h"
#include "platform/DialogService.h"
#include "platform/Formats.h"
#include "platform/ImprimePdf.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QToolBar>

#include <algorithm>
#include <utility>

namespace bandas {

// Field names and a copy of every row's values, in field order.
struct Linhas {
    QStringList campos;
    std::vector<QVariantList> valores;
    // Case-insensitive lookup. Returns -1 when the name is absent, which callers treat as an empty
    // value or a zero.
    int Indice(const QString &nome) const
    {
        for (int i = 0; i < campos.size(); ++i)
            if (campos[i].compare(nome, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
};

namespace {

constexpr double kMmPorPolegada = 25.4;
constexpr double kDpiMedida = 300; // memo heights are measured at this resolution

// Process-wide hooks, empty until something is installed through the Instala methods.
Relatorio::Visualizador &visualizador()
{
    static Relatorio::Visualizador v;
    return v;
}

Relatorio::Lancador &lancador()
{
    static Relatorio::Lancador l;
    return l;
}

QString formata(const QVariant &v, const QString &mascara)
{
    // Null or invalid values print as empty text. Numbers use the mask when one is given; a QDate
    // ignores the mask; a QDateTime without a mask shows only its date.
    if (v.isNull() || !v.isValid())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return mascara.isEmpty() ? fmt::floatToStr(v.toDouble()) : fmt::formatFloat(mascara, v.toDouble());
    case QMetaType::QDate:
        return fmt::formatDate(v.toDate());
    case QMetaType::QDateTime:
        return mascara.isEmpty() ? fmt::formatDate(v.toDateTime().date())
                                 : fmt::formatDateTime(mascara, v.toDateTime());
    default:
        return v.toString();
    }
}

// Text height in mm of a memo wrapped to its width.
double alturaTexto(const Item &it, const QString &texto)
{
    if (texto.isEmpty())
        return 0;
    // The 1x1 image carries 300 dpi (about 11811 dots per metre), so text is measured the same way
    // whatever the screen.
    static QImage referencia = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        i.setDotsPerMeterX(qRound(kDpiMedida / 0.0254));
        i.setDotsPerMeterY(qRound(kDpiMedida / 0.0254));
        return i;
    }();
    // px is about 11.81 pixels per mm. A 50 mm wide memo wraps at about 590.6 px, and a text 118
    // px tall comes back as roughly 10 + 0.5 = 10.5 mm.
    const double px = kDpiMedida / kMmPorPolegada;
    const QFontMetricsF fm(it.fonte, &referencia);
    // The height of 1e7 px leaves the wrap width as the only limit on the text.
    const QRectF r = fm.boundingRect(QRectF(0, 0, it.mm.width() * px, 1e7), Qt::TextWordWrap | it.alinhamento, texto);
    return r.height() / px + 0.5; // a little room: other devices round differently
}

QImage sobreBranco(const QImage &figura)
{
    // Images without alpha are returned as they are; images with alpha are flattened onto a white
    // image of the same size.
    if (figura.isNull() || !figura.hasAlphaChannel())
        return figura;
    // A PDF would carry the transparency as a second image; paper is white.
    QImage branca(figura.size(), QImage::Format_RGB32);
    branca.fill(Qt::white);
    QPainter p(&branca);
    p.drawImage(0, 0, figura);
    return branca;
}

} // namespace

QFont Fonte(double pontos, bool negrito, bool sublinhado)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(pontos);
    f.setBold(negrito);
    f.setUnderline(sublinhado);
    return f;
}

QFont FonteMono(double pontos, bool negrito)
{
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    // The style hint lets font matching fall back to another monospace face.
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(pontos);
    f.setBold(negrito);
    return f;
}

QVariant Contexto::Campo(const QString &nome) const
{
    // Returns a null value when no rows are bound, when the current row is -1 or past the end, or
    // when the field is unknown. value(i) also gives null for a row shorter than the field list.
    if (!m_linhas || m_linha < 0 || m_linha >= int(m_linhas->valores.size()))
        return QVariant();
    const int i = m_linhas->Indice(nome);
    return i < 0 ? QVariant() : m_linhas->valores[size_t(m_linha)].value(i);
}

QString Contexto::Texto(const QString &nome, const QString &mascara) const { return formata(Campo(nome), mascara); }

double Contexto::Soma(const QString &campo, int nivel) const
{
    // Level -1 is the grand total and 0 to m_niveis - 1 are group levels. Sums are stored as one
    // block of m_somados->size() values per level, starting with level -1. With two summed fields,
    // Soma of the second field at level 0 reads index (0 + 1) * 2 + 1 = 3.
    if (!m_somados || !m_somas || nivel < -1 || nivel >= m_niveis)
        return 0;
    const auto it = std::find_if(m_somados->begin(), m_somados->end(),
                                 [&](const QString &c) { return c.compare(campo, Qt::CaseInsensitive) == 0; });
    if (it == m_somados->end())
        return 0;
    return m_somas[size_t(nivel + 1) * m_somados->size() + size_t(it - m_somados->begin())];
}

Item Texto(const QRectF &mm, const QString &texto, const QFont &fonte, int alinhamento)
{
    // Fixed text is also a function of the context, so every text item is drawn the same way.
    return Calculado(mm, [texto](const Contexto &) { return texto; }, fonte, alinhamento);
}

Item Campo(const QRectF &mm, const QString &campo, const QFont &fonte, const QString &mascara, int alinhamento)
{
    return Calculado(mm, [campo, mascara](const Contexto &c) { return c.Texto(campo, mascara); }, fonte, alinhamento);
}

Item Calculado(const QRectF &mm, TextoFn texto, const QFont &fonte, int alinhamento)
{
    Item it;
    it.mm = mm;
    it.texto = std::move(texto);
    it.fonte = fonte;
    it.alinhamento = alinhamento;
    return it;
}

Item Soma(const QRectF &mm, const QString &campo, int nivel, const QString &mascara, const QFont &fonte,
          int alinhamento)
{
    Item it = Calculado(
        mm, [campo, nivel, mascara](const Contexto &c) { return fmt::formatFloat(mascara, c.Soma(campo, nivel)); },
        fonte, alinhamento);
    // Only fields named here are summed by Prepara; asking Soma for any other field gives 0.
    it.somaCampo = campo;
    return it;
}

Item PaginaDeTotal(const QRectF &mm, const QString &prefixo, const QFont &fonte, int alinhamento)
{
    // Page number and total are filled in when monta builds each page's context. Prefix "Pág. " on
    // page 2 of 5 gives "Pág. 2/5".
    return Calculado(
        mm,
        [prefixo](const Contexto &c) {
            QString t = prefixo;
            t += QString::number(c.Pagina());
            t += QLatin1Char('/');
            t += QString::number(c.TotalPaginas());
            return t;
        },
        fonte, alinhamento);
}

Item Memo(const QRectF &mm, TextoFn texto, const QFont &fonte)
{
    Item it = Calculado(mm, std::move(texto), fonte, Qt::AlignLeft | Qt::AlignTop);
    // estica lets the band grow to fit the wrapped text; monta also turns it into the primitive's
    // quebra flag.
    it.estica = true;
    return it;
}

Item Regua(double yMm, double xMm, double larguraMm, Qt::PenStyle traco)
{
    Item it;
    it.tipo = Item::Tipo::Regua;
    // A rule is a zero-height rectangle at yMm, starting at xMm.
    it.mm = QRectF(xMm, yMm, larguraMm, 0);
    it.traco = traco;
    return it;
}

Item Figura(const QRectF &mm, const QImage &figura)
{
    Item it;
    it.tipo = Item::Tipo::Figura;
    it.mm = mm;
    // Transparency is flattened here, once, when the item is created.
    it.figura = sobreBranco(figura);
    return it;
}

// ---------------------------------------------------------------------------

namespace {

// A snapshot of the row index (-1 for none) and of every sum level. Placed bands refer to it by
// its index in Impl::estados.
struct Estado {
    int linha = -1;
    std::vector<double> somas;
};

// One band as placed on a page, with its height worked out and the state its texts will be
// computed with.
struct Colocada {
    const Banda *banda = nullptr;
    double yMm = 0; // from the top margin
    double alturaMm = 0;
    int estado = 0;
};

} // namespace

struct Relatorio::Impl {
    Linhas linhas;
    std::vector<QString> somados;
    std::vector<Estado> estados;
    std::vector<std::vector<Colocada>> paginas;
    std::vector<EntradaIndice> grupos; // group headers as placed
    std::shared_ptr<Documento> documento;
    bool preparado = false;

    void monta(const Relatorio &r);

    // The returned context points into this Impl, so it stays valid only until the next layout.
    // m_total is the number of pages so far, which is why Prepara measures heights with page 0.
    Contexto contexto(const Relatorio &r, int estado, int pagina) const
    {
        Contexto c;
        c.m_linhas = &linhas;
        c.m_somados = &somados;
        const Estado &e = estados[size_t(estado)];
        c.m_somas = e.somas.data();
        c.m_niveis = int(r.grupos.size());
        c.m_linha = e.linha;
        c.m_pagina = pagina;
        c.m_total = int(paginas.size());
        return c;
    }
};

Relatorio::Relatorio()
    : d(std::make_unique<Impl>())
{
}

Relatorio::~Relatorio() = default;

// Field names are always taken, but values only when the source is active. Rows are read through a
// clone of the cursor, not through fonte itself. Clearing preparado makes the next Preparado lay
// the report out again.
void Relatorio::DefineLinhas(DataSet &fonte)
{
    Linhas l;
    for (const FieldDef &f : fonte.fieldDefs())
        l.campos << f.name;
    if (fonte.active()) {
        DataSet c;
        c.cloneCursor(fonte, true);
        l.valores.reserve(size_t(c.recordCount()));
        for (c.first(); !c.eof(); c.next()) {
            QVariantList v;
            v.reserve(c.fieldCount());
            for (int i = 0; i < c.fieldCount(); ++i)
                v << c.field(i)->value();
            l.valores.push_back(std::move(v));
        }
    }
    d->linhas = std::move(l);
    d->preparado = false;
}

static QSizeF tamanhoMm(const QPageSize &pagina, bool paisagem)
{
    const QSizeF s = pagina.size(QPageSize::Millimeter);
    // Landscape swaps the sides: A4 at 210x297 mm becomes 297x210.
    return paisagem ? s.transposed() : s;
}

static double alturaBanda(const Banda &b, const Contexto &c)
{
    // The fixed height wins unless a stretching memo's top plus its measured text is taller. A
    // memo at 2 mm with 12.5 mm of text in a 10 mm band gives 14.5 mm.
    double h = b.alturaMm;
    for (const Item &it : b.itens)
        if (it.estica && it.texto)
            h = std::max(h, it.mm.top() + alturaTexto(it, it.texto(c)));
    return h;
}

int Relatorio::Prepara()
{
    Impl &m = *d;
    m.paginas.clear();
    m.estados.clear();
    m.somados.clear();
    m.grupos.clear();
    // Collects each summed field once, ignoring case, in the order first seen. That order sets the
    // field's column in every block of sums.
    auto registra = [&m](const Banda &b) {
        for (const Item &it : b.itens)
            if (!it.somaCampo.isEmpty()
                && std::none_of(m.somados.begin(), m.somados.end(), [&](const QString &s) {
                       return s.compare(it.somaCampo, Qt::CaseInsensitive) == 0;
                   }))
                m.somados.push_back(it.somaCampo);
    };
    for (const Banda *b : {&cabecalhoPagina, &rodapePagina, &dados, &rodapeDados, &filhoRodape})
        registra(*b);
    for (const Grupo &g : grupos) {
        registra(g.cabecalho);
        registra(g.rodape);
    }

    const size_t nSomas = m.somados.size();
    const int niveis = int(grupos.size());
    // One block of nSomas values per level: block 0 is the grand total, and block l + 1 belongs to
    // group l.
    std::vector<double> somas(size_t(niveis + 1) * nSomas, 0.0);
    std::vector<int> colunaSoma;
    for (const QString &s : m.somados)
        colunaSoma.push_back(m.linhas.Indice(s));
    std::vector<int> colunaChave;
    for (const Grupo &g : grupos)
        colunaChave.push_back(m.linhas.Indice(g.campo));

    // Every state takes its own copy of the current sums, so later rows do not change what an
    // earlier band shows.
    auto novoEstado = [&](int linha) {
        m.estados.push_back({linha, somas});
        return int(m.estados.size()) - 1;
    };
    // heights need the page count only through page texts, which never stretch
    auto altura = [&](const Banda &b, int estado) { return alturaBanda(b, m.contexto(*this, estado, 0)); };

    const QSizeF folha = tamanhoMm(pagina, paisagem);
    const double corpo = folha.height() - margensMm.top() - margensMm.bottom();
    // Body bands stop at limite, where the page footer is placed. A 297 mm page with 10 mm top and
    // bottom margins and a 15 mm footer gives corpo 277 and limite 262.
    const double limite = corpo - (rodapePagina.Vazia() ? 0 : rodapePagina.alturaMm);
    double y = 0;
    double inicioCorpo = 0;

    // inicioCorpo marks where the body starts below the page header, so coloca can tell whether a
    // page still holds no body band.
    auto novaPagina = [&](int estado) {
        m.paginas.emplace_back();
        y = 0;
        if (!cabecalhoPagina.Vazia()) {
            const double h = altura(cabecalhoPagina, estado);
            m.paginas.back().push_back({&cabecalhoPagina, 0, h, estado});
            y = h;
        }
        inicioCorpo = y;
    };
    auto coloca = [&](const Banda &b, int estado) {
        if (b.Vazia())
            return;
        const double h = altura(b, estado);
        // a band taller than a page goes on a page of its own, cut at the bottom
        if (y + h > limite + 1e-6 && y > inicioCorpo + 1e-6)
            novaPagina(estado);
        m.paginas.back().push_back({&b, y, h, estado});
        y += h;
    };
    // A group whose field is not among the rows always has an empty key, so it never breaks.
    auto chave = [&](int linha, int nivel) {
        const int col = colunaChave[size_t(nivel)];
        return col < 0 ? QString() : m.linhas.valores[size_t(linha)].value(col).toString();
    };

    const int n = int(m.linhas.valores.size());
    novaPagina(novoEstado(n > 0 ? 0 : -1));
    for (int i = 0; i < n; ++i) {
        // muda is the outermost level whose key changed; niveis means no break, and the first row
        // opens every level. Grouped by state, then city: a row with a new city in the same state
        // gives muda 1.
        int muda = i == 0 ? 0 : niveis;
        for (int l = 0; i > 0 && l < niveis; ++l)
            if (chave(i, l) != chave(i - 1, l)) {
                muda = l;
                break;
            }
        if (i > 0 && muda < niveis) {
            // Footers use a state made from the previous row, so they show sums up to that row.
            // They are placed innermost first.
            const int antes = novoEstado(i - 1);
            for (int l = niveis - 1; l >= muda; --l)
                coloca(grupos[size_t(l)].rodape, antes);
        }
        // Resets the sums of the levels that broke (blocks muda + 1 onward). The grand total is
        // never reset.
        for (int l = muda; l < niveis; ++l)
            std::fill_n(somas.begin() + std::ptrdiff_t(size_t(l + 1) * nSomas), nSomas, 0.0);
        const QVariantList &linha = m.linhas.valores[size_t(i)];
        // The row is added to every level before its state is taken, so the headers and data band
        // of this row already include it.
        for (size_t s = 0; s < nSomas; ++s) {
            const double v = colunaSoma[s] < 0 ? 0.0 : linha.value(colunaSoma[s]).toDouble();
            for (int l = 0; l <= niveis; ++l)
                somas[size_t(l) * nSomas + s] += v;
        }
        const int estado = novoEstado(i);
        for (int l = muda; l < niveis; ++l) {
            coloca(grupos[size_t(l)].cabecalho, estado);
            const QString k = chave(i, l).trimmed();
            // Only a visible header with a non-blank key goes into the index. It is recorded with
            // the page it landed on, and level l + 1, since level 0 is used by page entries.
            if (!grupos[size_t(l)].cabecalho.Vazia() && !k.isEmpty())
                m.grupos.push_back({k, int(m.paginas.size()) - 1, l + 1});
        }
        coloca(dados, estado);
    }
    // With no rows, fim has row -1, so fields in the closing bands come out empty.
    const int fim = novoEstado(n - 1);
    // With no rows, only groups marked mesmoSemLinhas get their header and footer.
    if (n == 0)
        for (const Grupo &g : grupos)
            if (g.mesmoSemLinhas)
                coloca(g.cabecalho, fim);
    for (int l = niveis - 1; l >= 0; --l)
        if (n > 0 || grupos[size_t(l)].mesmoSemLinhas)
            coloca(grupos[size_t(l)].rodape, fim);
    coloca(rodapeDados, fim);
    coloca(filhoRodape, fim);

    // The footer closes each page at limite with its fixed height, using the state of that page's
    // last band. A page holding nothing uses state 0.
    if (!rodapePagina.Vazia())
        for (auto &p : m.paginas)
            p.push_back({&rodapePagina, limite, rodapePagina.alturaMm, p.empty() ? 0 : p.back().estado});
    m.monta(*this);
    m.preparado = true;
    return int(m.paginas.size());
}

// The laid-out bands become what each page draws, texts worked out.
void Relatorio::Impl::monta(const Relatorio &r)
{
    // The document copies the title, file and mail fields and the page setup, so later edits to
    // the Relatorio do not reach it.
    auto doc = std::make_shared<Documento>();
    doc->titulo = r.titulo;
    doc->nomeArquivo = r.nomeArquivo;
    doc->emailPara = r.emailPara;
    doc->emailAssunto = r.emailAssunto;
    doc->pagina = r.pagina;
    doc->paisagem = r.paisagem;
    doc->margensMm = r.margensMm;
    const QSizeF folha = doc->FolhaMm();
    // Backgrounds are painted in pixels at Documento::kDpiFundo, not in millimetres.
    const double px = Documento::kDpiFundo / kMmPorPolegada;
    // Images are matched by cacheKey, so an image repeated on every page is stored once and
    // referred to by index.
    std::vector<qint64> chaves; // one stored picture per distinct image
    auto figura = [&](const QImage &img) {
        const auto it = std::find(chaves.begin(), chaves.end(), img.cacheKey());
        if (it != chaves.end())
            return int(it - chaves.begin());
        chaves.push_back(img.cacheKey());
        doc->figuras.push_back(img);
        return int(doc->figuras.size()) - 1;
    };
    for (size_t indice = 0; indice < paginas.size(); ++indice) {
        PaginaPronta pronta;
        if (r.fundo) {
            QPicture fig;
            QPainter p(&fig);
            // The fundo callback gets the whole sheet in pixels and a page number counted from 1.
            // Its drawing is kept as picture bytes.
            r.fundo(p, QRectF(0, 0, folha.width() * px, folha.height() * px), int(indice) + 1);
            p.end();
            pronta.fundo = QByteArray(fig.data(), qsizetype(fig.size()));
        }
        for (const Colocada &c : paginas[indice]) {
            // Texts are worked out only now, when the page number and the final page count are
            // both known.
            const Contexto ctx = contexto(r, c.estado, int(indice) + 1);
            const QPointF origem(r.margensMm.left(), r.margensMm.top() + c.yMm);
            for (const Item &it : c.banda->itens) {
                Primitiva pr;
                pr.tipo = it.tipo;
                pr.mm = QRectF(origem + it.mm.topLeft(), it.mm.size());
                // A stretching item takes all of the band's height below its own top, matching the
                // height alturaBanda measured.
                if (it.estica)
                    pr.mm.setHeight(c.alturaMm - it.mm.top());
                pr.fonte = it.fonte;
                pr.alinhamento = it.alinhamento;
                pr.cor = it.cor;
                pr.quebra = it.estica;
                pr.traco = it.traco;
                pr.espessuraMm = it.espessuraMm;
                // Text items without a function and null figures are skipped. Rules keep only
                // their geometry, pen style and thickness.
                if (it.tipo == Item::Tipo::Texto) {
                    if (!it.texto)
                        continue;
                    pr.texto = it.texto(ctx);
                } else if (it.tipo == Item::Tipo::Figura) {
                    if (it.figura.isNull())
                        continue;
                    pr.figura = figura(it.figura);
                }
                pronta.itens.push_back(std::move(pr));
            }
        }
        doc->paginas.push_back(std::move(pronta));
    }
    // Each page gets a level-0 "Página n" entry, followed by the group headers placed on it.
    // grupos is in page order, so one pass with g covers them all.
    for (size_t i = 0, g = 0; i < paginas.size(); ++i) {
        doc->indice.push_back({QStringLiteral("Página ") + QString::number(i + 1), int(i), 0});
        for (; g < grupos.size() && grupos[g].pagina == int(i); ++g)
            doc->indice.push_back(grupos[g]);
    }
    documento = std::move(doc);
}

std::shared_ptr<const Documento> Relatorio::Preparado()
{
    // Lays out only when no layout is current; DefineLinhas clears the flag. The export, print and
    // mail methods below call Prepara every time instead.
    if (!d->preparado)
        Prepara();
    return d->documento;
}

// The page count of the last layout, or 0 before any.
int Relatorio::Paginas() const { return int(d->paginas.size()); }

void Relatorio::PintaPagina(QPainter &p, int indice, double dpi) const
{
    // Does nothing before the first layout.
    if (d->documento)
        d->documento->PintaPagina(p, indice, dpi);
}

bool Relatorio::PintaEm(QPagedPaintDevice &dispositivo, double dpi) { return Preparado()->PintaEm(dispositivo, dpi); }

bool Relatorio::ExportaPdf(const QString &arquivo)
{
    Prepara();
    return d->documento->ExportaPdf(arquivo);
}

QStringList Relatorio::ExportaJpeg(const QString &arquivo, int dpi)
{
    Prepara();
    return d->documento->ExportaJpeg(arquivo, dpi);
}

bool Relatorio::ExportaRtf(const QString &arquivo, int dpi)
{
    Prepara();
    return d->documento->ExportaRtf(arquivo, dpi);
}

bool Relatorio::Imprime()
{
    Prepara();
    return d->documento->Imprime();
}

bool Relatorio::EnviaEMail()
{
    Prepara();
    return d->documento->EnviaEMail();
}

Relatorio::Visualizador Relatorio::InstalaVisualizador(Visualizador v)
{
    // Returns the previous viewer, so a caller can put it back later.
    return std::exchange(visualizador(), std::move(v));
}

Relatorio::Lancador Relatorio::InstalaLancador(Lancador l) { return std::exchange(lancador(), std::move(l)); }

const Relatorio::Lancador &Relatorio::LancadorInstalado() { return lancador(); }

void Relatorio::Visualiza(QWidget *pai)
{
    // An installed viewer takes over entirely; this method then neither lays out the report nor
    // opens the dialog.
    if (const Visualizador &v = visualizador()) {
        v(*this, pai);
        return;
    }
    Prepara(); // the fields set since the last layout count (title, mail)
    VisualizadorRelatorio dlg(d->documento, pai);
    dlg.exec();
}

} // namespace bandas
