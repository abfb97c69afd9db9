/*
 * Draws prepared report pages, searches their text, exports them (PDF, per-page JPEG, RTF with
 * page pictures), prints or mails them through a temporary PDF, refits them onto another sheet,
 * and saves and loads them as a compressed binary file. Each page holds primitives positioned in
 * millimetres on the whole sheet, plus an optional background recorded as a QPicture in 300-dpi
 * pixels. Every visual output goes through PintaPagina, which converts millimetres with dpi / 25.4
 * and scales the background by dpi / kDpiFundo. Grava and Carrega write and read the fields in the
 * same fixed order, so a change to one must be mirrored in the other.
 */
#include "components/RelatorioBandas.h"

#include "platform/DialogService.h"
#include "platform/ImprimePdf.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

namespace bandas {

namespace {

// Millimetres per inch; every mm-to-pixel factor below is dpi / 25.4, e.g. about 11.81 pixels per
// mm at 300 dpi.
constexpr double kMmPorPolegada = 25.4;
// Carrega checks this value before reading anything else and rejects a file whose leading word
// differs.
constexpr quint32 kAssinatura = 0x5A52454C; // "ZREL"
// Carrega accepts only this exact version, so any change to the field order in Grava needs a new
// value here.
constexpr quint16 kVersao = 1;

QString semExtensao(const QString &arquivo, const QString &extensao)
{
    // The suffix is stripped regardless of letter case: "Vendas.JPG" with ".jpg" gives "Vendas"; a
    // name without the suffix comes back unchanged.
    return arquivo.endsWith(extensao, Qt::CaseInsensitive) ? arquivo.left(arquivo.size() - extensao.size()) : arquivo;
}

// A reference device at the resolution text is measured with.
const QImage &referencia()
{
    // Built once, on first use; its dots per metre (300 / 0.0254, about 11811) make QFontMetricsF
    // measure in 300-dpi pixels, the same unit trecho divides by.
    static const QImage i = [] {
        QImage r(1, 1, QImage::Format_RGB32);
        r.setDotsPerMeterX(qRound(Documento::kDpiFundo / 0.0254));
        r.setDotsPerMeterY(qRound(Documento::kDpiFundo / 0.0254));
        return r;
    }();
    return i;
}

// The part of a one-line text item that holds texto[inicio, inicio + n).
QRectF trecho(const Primitiva &pr, qsizetype inicio, qsizetype n)
{
    if (pr.quebra)
        return pr.mm; // wrapped: the whole memo is marked
    // Pixels per millimetre at the reference resolution; dividing font advances by this turns them
    // into millimetres.
    const double px = Documento::kDpiFundo / kMmPorPolegada;
    const QFontMetricsF fm(pr.fonte, &referencia());
    const double total = fm.horizontalAdvance(pr.texto) / px;
    const double antes = fm.horizontalAdvance(pr.texto.left(inicio)) / px;
    const double largura = fm.horizontalAdvance(pr.texto.mid(inicio, n)) / px;
    // Mirrors how drawText places a single line. For example, a right-aligned text 30 mm wide in a
    // rect spanning x 10 to 60 starts at x 30.
    double x = pr.mm.left();
    if (pr.alinhamento & Qt::AlignRight)
        x = pr.mm.right() - total;
    else if (pr.alinhamento & Qt::AlignHCenter)
        x = pr.mm.center().x() - total / 2;
    // Clipped to the item's own height so the highlight never reaches outside the item.
    const double altura = std::min(pr.mm.height(), fm.height() / px);
    double y = pr.mm.top();
    if (pr.alinhamento & Qt::AlignVCenter)
        y = pr.mm.center().y() - altura / 2;
    else if (pr.alinhamento & Qt::AlignBottom)
        y = pr.mm.bottom() - altura;
    // The match starts after the width of the characters before it: if "Pág.: " is 8 mm wide and
    // the text starts at x 150, a match at index 6 starts at x 158.
    return QRectF(x + antes, y, largura, altura);
}

// Renders one page onto a white sheet image; A4 (210×297 mm) at 150 dpi gives 1240×1754 pixels.
QImage imagemPagina(const Documento &doc, int indice, int dpi)
{
    const double px = dpi / kMmPorPolegada;
    const QSizeF folha = doc.FolhaMm();
    QImage img(qRound(folha.width() * px), qRound(folha.height() * px), QImage::Format_RGB32);
    // Besides being stored in the saved file, the image's dots per metre set its logical dpi, so
    // point-sized fonts come out at the size the page expects.
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    img.fill(Qt::white);
    QPainter p(&img);
    doc.PintaPagina(p, indice, dpi);
    p.end();
    return img;
}

// Shared by Imprime and EnviaEMail, always under the same folder and name, so each call overwrites
// the previous PDF. Characters other than letters, digits, '_', '.' and '-' become '_': "Estoque
// Geral" gives "Estoque_Geral.pdf", and an empty name gives "relatorio.pdf".
QString arquivoTemporario(const Documento &doc)
{
    const QString pasta = QDir::temp().filePath(QStringLiteral("zid-relatorios"));
    QDir().mkpath(pasta);
    QString nome = doc.nomeArquivo.isEmpty() ? QStringLiteral("relatorio") : doc.nomeArquivo;
    nome.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return QDir(pasta).filePath(nome + QStringLiteral(".pdf"));
}

} // namespace

QSizeF Documento::FolhaMm() const
{
    const QSizeF s = pagina.size(QPageSize::Millimeter);
    // Landscape swaps the sides: A4 becomes 297×210 mm.
    return paisagem ? s.transposed() : s;
}

void Documento::PintaPagina(QPainter &p, int indice, double dpi, const Achado *marca) const
{
    // An index out of range draws nothing; the outer save/restore returns the caller's painter
    // exactly as it was.
    if (indice < 0 || indice >= Paginas())
        return;
    const double px = dpi / kMmPorPolegada;
    const PaginaPronta &pg = paginas[size_t(indice)];
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!pg.fundo.isEmpty()) {
        QPicture fig;
        fig.setData(pg.fundo.constData(), uint(pg.fundo.size()));
        p.save();
        // The background's coordinates are 300-dpi pixels, so at 150 dpi it is drawn at half
        // scale.
        p.scale(dpi / kDpiFundo, dpi / kDpiFundo);
        p.drawPicture(0, 0, fig);
        p.restore();
    }
    auto emPx = [px](const QRectF &r) { return QRectF(r.x() * px, r.y() * px, r.width() * px, r.height() * px); };
    // Only a mark on this page is painted, translucent yellow and before the items so their text
    // stays on top.
    if (marca && marca->pagina == indice)
        p.fillRect(emPx(marca->mm), QColor(255, 230, 0, 150));
    for (const Primitiva &pr : pg.itens) {
        const QRectF rp = emPx(pr.mm);
        switch (pr.tipo) {
        case Item::Tipo::Texto:
            p.setFont(pr.fonte);
            p.setPen(pr.cor);
            p.drawText(rp, pr.alinhamento | (pr.quebra ? Qt::TextWordWrap : 0), pr.texto);
            break;
        case Item::Tipo::Regua:
            // The pen is never thinner than one device pixel: 0.2 mm at 72 dpi would be about 0.57
            // pixels and is raised to 1.
            p.setPen(QPen(pr.cor, std::max(1.0, pr.espessuraMm * px), pr.traco));
            // A rule uses only the top edge of its rect; the height is ignored.
            p.drawLine(QPointF(rp.left(), rp.top()), QPointF(rp.right(), rp.top()));
            break;
        case Item::Tipo::Figura:
            // A picture index outside figuras draws nothing.
            if (pr.figura >= 0 && pr.figura < int(figuras.size())) {
                const QImage &img = figuras[size_t(pr.figura)];
                // Fits the image in the rect keeping its proportions, anchored at the top left
                // corner rather than centred.
                const QSizeF s = QSizeF(img.size()).scaled(rp.size(), Qt::KeepAspectRatio);
                p.drawImage(QRectF(rp.topLeft(), s), img);
            }
            break;
        }
    }
    p.restore();
}

// One painter spans all pages; newPage is called only between pages, so page 0 goes onto the
// device's current page. The first failure stops the output.
bool Documento::PintaEm(QPagedPaintDevice &dispositivo, double dpi, const Achado *marca) const
{
    QPainter p;
    if (!p.begin(&dispositivo))
        return false;
    for (int i = 0; i < Paginas(); ++i) {
        if (i > 0 && !dispositivo.newPage())
            return false;
        PintaPagina(p, i, dpi, marca);
    }
    return p.end();
}

std::vector<Achado> Documento::Procura(const QString &texto) const
{
    std::vector<Achado> achados;
    // An empty search returns no matches; only text primitives are searched below.
    if (texto.isEmpty())
        return achados;
    for (int pg = 0; pg < Paginas(); ++pg) {
        const auto &itens = paginas[size_t(pg)].itens;
        std::vector<int> ordem;
        for (int i = 0; i < int(itens.size()); ++i)
            if (itens[size_t(i)].tipo == Item::Tipo::Texto)
                ordem.push_back(i);
        // top to bottom, then left to right, as the page is read
        std::stable_sort(ordem.begin(), ordem.end(), [&itens](int a, int b) {
            const QRectF &ra = itens[size_t(a)].mm, &rb = itens[size_t(b)].mm;
            // Tops within 0.5 mm count as the same line and are ordered by their left edges; the
            // stable sort keeps drawing order for exact ties.
            if (std::abs(ra.top() - rb.top()) > 0.5)
                return ra.top() < rb.top();
            return ra.left() < rb.left();
        });
        for (int i : ordem) {
            const Primitiva &pr = itens[size_t(i)];
            // Resuming at at + 1 finds overlapping matches: "aa" in "aaa" is found at 0 and at 1.
            for (qsizetype at = pr.texto.indexOf(texto, 0, Qt::CaseInsensitive); at >= 0;
                 at = pr.texto.indexOf(texto, at + 1, Qt::CaseInsensitive))
                achados.push_back({pg, i, trecho(pr, at, texto.size())});
        }
    }
    return achados;
}

bool Documento::ExportaPdf(const QString &arquivo) const
{
    QPdfWriter w(arquivo);
    w.setPageSize(pagina);
    w.setPageOrientation(paisagem ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The primitives already include the sheet margins in their coordinates, so the writer adds
    // none. A resolution of 300 matches kDpiFundo, so the background is drawn at scale 1.
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    w.setResolution(300);
    w.setTitle(titulo);
    w.setCreator(QCoreApplication::applicationName());
    return PintaEm(w, w.resolution());
}

std::unique_ptr<Documento> Documento::NaFolha(const QPageSize &folha, bool emPaisagem, const QMarginsF &margens) const
{
    // The copy takes the new sheet before the check below, but on failure it is simply discarded.
    auto novo = std::make_unique<Documento>(*this);
    novo->pagina = folha;
    novo->paisagem = emPaisagem;
    novo->margensMm = margens;
    const QRectF de = QRectF(QPointF(0, 0), FolhaMm()).marginsRemoved(margensMm);
    const QRectF para = QRectF(QPointF(0, 0), novo->FolhaMm()).marginsRemoved(margens);
    if (!folha.isValid() || de.width() <= 0 || de.height() <= 0 || para.width() <= 0 || para.height() <= 0)
        return nullptr;
    // A single factor keeps the proportions. A4 portrait with 5 mm margins (200×287 mm usable)
    // onto A4 landscape (287×200) gives k = min(1.435, 0.697) = 0.697.
    const double k = std::min(para.width() / de.width(), para.height() / de.height());
    // Centres across and aligns tops. In that example the content is 139.4 mm wide, so dx = 5 +
    // 73.8 − 3.5 ≈ 75.3 and dy = 5 − 3.5 ≈ 1.5.
    const double dx = para.left() + (para.width() - de.width() * k) / 2 - de.left() * k;
    const double dy = para.top() - de.top() * k;
    const auto leva = [&](const QRectF &r) { return QRectF(r.x() * k + dx, r.y() * k + dy, r.width() * k, r.height() * k); };
    const double px = kDpiFundo / kMmPorPolegada;
    for (PaginaPronta &pg : novo->paginas) {
        if (!pg.fundo.isEmpty()) {
            QPicture antes, depois;
            antes.setData(pg.fundo.constData(), uint(pg.fundo.size()));
            QPainter p(&depois);
            // The background is in 300-dpi pixels, so the millimetre offsets are converted before
            // being replayed into a fresh picture.
            p.translate(dx * px, dy * px);
            p.scale(k, k);
            p.drawPicture(0, 0, antes);
            p.end();
            pg.fundo = QByteArray(depois.data(), qsizetype(depois.size()));
        }
        for (Primitiva &pr : pg.itens) {
            pr.mm = leva(pr.mm);
            // Line widths and fonts shrink or grow by the same factor so text fits its moved rect
            // as before; pixel-sized fonts are rounded and kept at least 1.
            pr.espessuraMm *= k;
            if (pr.fonte.pointSizeF() > 0)
                pr.fonte.setPointSizeF(pr.fonte.pointSizeF() * k);
            else if (pr.fonte.pixelSize() > 0)
                pr.fonte.setPixelSize(std::max(1, qRound(pr.fonte.pixelSize() * k)));
        }
    }
    return novo;
}

QStringList Documento::ExportaJpeg(const QString &arquivo, int dpi) const
{
    // Strips both ".jpg" and ".jpeg": "vendas.jpeg" produces vendas_1.jpg, vendas_2.jpg, and so
    // on.
    const QString base = semExtensao(semExtensao(arquivo, QStringLiteral(".jpg")), QStringLiteral(".jpeg"));
    QStringList feitos;
    for (int i = 0; i < Paginas(); ++i) {
        const QString nome = base + QLatin1Char('_') + QString::number(i + 1) + QStringLiteral(".jpg");
        // The first failed save returns an empty list; pages already written are left on disk.
        if (!imagemPagina(*this, i, dpi).save(nome, "JPG", 95))
            return {};
        feitos << nome;
    }
    return feitos;
}

bool Documento::ExportaRtf(const QString &arquivo, int dpi) const
{
    // RTF measures in twips, 1440 per inch: a 210 mm width becomes 11906.
    constexpr double twipPorMm = 1440.0 / kMmPorPolegada;
    const QSizeF folha = FolhaMm();
    const double px = dpi / kMmPorPolegada;
    auto tw = [&](double mm) { return QByteArray::number(qRound(mm * twipPorMm)); };
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 DejaVu Sans;}}\\paperw" + tw(folha.width())
                     + "\\paperh" + tw(folha.height()) + "\\margl" + tw(margensMm.left()) + "\\margr"
                     + tw(margensMm.right()) + "\\margt" + tw(margensMm.top()) + "\\margb" + tw(margensMm.bottom())
                     + "\n";
    // the picture is the page inside the margins, so it fits the RTF page
    const QRect dentro(qRound(margensMm.left() * px), qRound(margensMm.top() * px),
                       qRound((folha.width() - margensMm.left() - margensMm.right()) * px),
                       qRound((folha.height() - margensMm.top() - margensMm.bottom()) * px));
    for (int i = 0; i < Paginas(); ++i) {
        // Each page is rendered whole and then cropped to the area inside the margins. picwgoal
        // and pichgoal convert the pixel size back to twips so the picture shows at its physical
        // size.
        const QImage img = imagemPagina(*this, i, dpi).copy(dentro);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        if (!img.save(&buf, "PNG"))
            return false;
        if (i > 0)
            rtf += "\\page\n";
        rtf += "\\pard\\plain{\\pict\\pngblip\\picw" + QByteArray::number(img.width()) + "\\pich"
               + QByteArray::number(img.height()) + "\\picwgoal" + tw(img.width() / px) + "\\pichgoal"
               + tw(img.height() / px) + "\n";
        // RTF picture data is hexadecimal; it is split into lines of 128 characters.
        const QByteArray hex = png.toHex();
        for (qsizetype k = 0; k < hex.size(); k += 128)
            rtf += hex.mid(k, 128) + '\n';
        rtf += "}\n";
    }
    rtf += "}\n";
    // The file is opened only after every page has been encoded, so a PNG failure never leaves a
    // partial file. Success requires every byte to be written and flushed.
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(rtf) == rtf.size() && f.flush();
}

bool Documento::Imprime() const
{
    // Any failure is shown to the user and also returned.
    const QString pdf = arquivoTemporario(*this);
    if (!ExportaPdf(pdf)) {
        dialogs().showMessage(QStringLiteral("Não foi possível gravar o arquivo ") + pdf);
        return false;
    }
    const impressao::Resultado r = impressao::ImprimePdf(pdf);
    if (!r.ok)
        dialogs().showMessage(r.mensagem);
    return r.ok;
}

bool Documento::EnviaEMail() const
{
    const QString pdf = arquivoTemporario(*this);
    if (!ExportaPdf(pdf)) {
        dialogs().showMessage(QStringLiteral("Não foi possível gravar o arquivo ") + pdf);
        return false;
    }
    // The recipient goes last, and only when it is not blank after trimming.
    QStringList args{QStringLiteral("--subject"), emailAssunto, QStringLiteral("--attach"), pdf};
    if (!emailPara.trimmed().isEmpty())
        args << emailPara.trimmed();
    const Relatorio::Lancador &l = Relatorio::LancadorInstalado();
    // An installed launcher replaces QProcess::startDetached. Success means the mail program was
    // started, not that a message was sent.
    const bool ok = l ? l(QStringLiteral("xdg-email"), args)
                      : QProcess::startDetached(QStringLiteral("xdg-email"), args);
    if (!ok)
        dialogs().showMessage(QStringLiteral("Não foi possível abrir o programa de e-mail (xdg-email)."));
    return ok;
}

// ------------------------------------------------------------------ file

const QString &Documento::Extensao()
{
    static const QString e = QStringLiteral(".zrel");
    return e;
}

// Layout: the signature and version, then the rest zlib-compressed as a
// QDataStream (Qt 6.4 encoding): texts, sheet, pictures as PNG, pages with
// their background picture and items, the outline.
bool Documento::Grava(const QString &arquivo, QString *erro) const
{
    // Built in its own scope so the stream is finished before the body is compressed.
    QByteArray corpo;
    {
        QDataStream s(&corpo, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_4);
        s << titulo << nomeArquivo << emailPara << emailAssunto;
        // Both the id and the size are written; Carrega uses the size only when the id is Custom.
        s << qint32(pagina.id()) << pagina.size(QPageSize::Millimeter) << paisagem;
        s << margensMm.left() << margensMm.top() << margensMm.right() << margensMm.bottom();
        s << quint32(figuras.size());
        for (const QImage &img : figuras) {
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            // Pictures are stored as PNG bytes, which Carrega decodes with QImage::fromData.
            img.save(&buf, "PNG");
            s << png;
        }
        s << quint32(paginas.size());
        for (const PaginaPronta &pg : paginas) {
            s << pg.fundo << quint32(pg.itens.size());
            for (const Primitiva &pr : pg.itens)
                s << quint8(pr.tipo) << pr.mm << pr.texto << pr.fonte << qint32(pr.alinhamento) << pr.cor << pr.quebra
                  << qint32(pr.traco) << pr.espessuraMm << qint32(pr.figura);
        }
        s << quint32(indice.size());
        for (const EntradaIndice &e : indice)
            s << e.titulo << qint32(e.pagina) << qint32(e.nivel);
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves any existing file
    // untouched.
    QSaveFile f(arquivo);
    bool ok = f.open(QIODevice::WriteOnly);
    if (ok) {
        QDataStream s(&f);
        // The signature and version stay outside the compression so Carrega can reject a foreign
        // file before decompressing.
        s << kAssinatura << kVersao << qCompress(corpo);
        ok = s.status() == QDataStream::Ok && f.commit();
    }
    // erro is written only on failure.
    if (!ok && erro)
        *erro = QStringLiteral("Não foi possível gravar o arquivo ") + arquivo;
    return ok;
}

std::unique_ptr<Documento> Documento::Carrega(const QString &arquivo, QString *erro)
{
    // Every rejection goes through here: the partly built document is dropped and null is
    // returned, with the reason when erro is given.
    auto falha = [&](const QString &motivo) {
        if (erro)
            *erro = motivo;
        return std::unique_ptr<Documento>();
    };
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return falha(QStringLiteral("Não foi possível abrir o arquivo ") + arquivo);
    const QString invalido = QStringLiteral("O arquivo ") + arquivo + QStringLiteral(" não é um relatório gravado.");
    // Like the header stream in Grava, this one keeps the default stream version; it reads only
    // fixed-width integers and one byte array.
    QDataStream cab(&f);
    quint32 assinatura = 0;
    quint16 versao = 0;
    QByteArray comprimido;
    cab >> assinatura >> versao;
    if (assinatura != kAssinatura || versao != kVersao)
        return falha(invalido);
    cab >> comprimido;
    // qUncompress gives an empty result on damaged data, which the check below treats as invalid.
    const QByteArray corpo = qUncompress(comprimido);
    if (cab.status() != QDataStream::Ok || corpo.isEmpty())
        return falha(invalido);

    auto doc = std::make_unique<Documento>();
    QDataStream s(corpo);
    s.setVersion(QDataStream::Qt_6_4);
    qint32 id = 0;
    QSizeF mm;
    double m[4] = {};
    quint32 n = 0;
    s >> doc->titulo >> doc->nomeArquivo >> doc->emailPara >> doc->emailAssunto >> id >> mm >> doc->paisagem;
    s >> m[0] >> m[1] >> m[2] >> m[3] >> n;
    // The id must lie within QPageSize's range and the stored size must be positive before a page
    // size is built.
    if (id < 0 || id > QPageSize::LastPageSize || !mm.isValid() || mm.isEmpty())
        return falha(invalido);
    // Custom sheets are rebuilt from the stored millimetres; standard ones come from the id alone.
    doc->pagina = id == QPageSize::Custom ? QPageSize(mm, QPageSize::Millimeter)
                                          : QPageSize(QPageSize::PageSizeId(id));
    doc->margensMm = QMarginsF(m[0], m[1], m[2], m[3]);
    // counts are checked against what is left, so a damaged file cannot ask for huge lists
    auto contagemValida = [&](quint32 c) { return s.status() == QDataStream::Ok && c <= quint32(corpo.size()); };
    if (!contagemValida(n))
        return falha(invalido);
    for (quint32 i = 0; i < n; ++i) {
        QByteArray png;
        s >> png;
        QImage img = QImage::fromData(png, "PNG");
        if (s.status() != QDataStream::Ok || img.isNull())
            return falha(invalido);
        doc->figuras.push_back(std::move(img));
    }
    s >> n;
    if (!contagemValida(n))
        return falha(invalido);
    for (quint32 i = 0; i < n; ++i) {
        PaginaPronta pg;
        quint32 itens = 0;
        s >> pg.fundo >> itens;
        if (!contagemValida(itens))
            return falha(invalido);
        for (quint32 k = 0; k < itens; ++k) {
            Primitiva pr;
            quint8 tipo = 0;
            qint32 alinhamento = 0, traco = 0, figura = -1;
            s >> tipo >> pr.mm >> pr.texto >> pr.fonte >> alinhamento >> pr.cor >> pr.quebra >> traco
                >> pr.espessuraMm >> figura;
            // The type, the upper bound of the picture index and the pen style are checked before
            // they are cast to enums.
            if (s.status() != QDataStream::Ok || tipo > quint8(Item::Tipo::Figura)
                || figura >= qint32(doc->figuras.size()) || traco < 0 || traco > Qt::CustomDashLine)
                return falha(invalido);
            pr.tipo = Item::Tipo(tipo);
            pr.alinhamento = alinhamento;
            pr.traco = Qt::PenStyle(traco);
            pr.figura = figura;
            pg.itens.push_back(std::move(pr));
        }
        doc->paginas.push_back(std::move(pg));
    }
    s >> n;
    if (!contagemValida(n))
        return falha(invalido);
    for (quint32 i = 0; i < n; ++i) {
        EntradaIndice e;
        qint32 pagina = 0, nivel = 0;
        s >> e.titulo >> pagina >> nivel;
        // Each outline entry must point to a page that was loaded; its level is kept as read.
        if (s.status() != QDataStream::Ok || pagina < 0 || pagina >= doc->Paginas())
            return falha(invalido);
        e.pagina = pagina;
        e.nivel = nivel;
        doc->indice.push_back(std::move(e));
    }
    // Catches a file cut short in its last read.
    if (s.status() != QDataStream::Ok)
        return falha(invalido);
    return doc;
}

} // namespace bandas
