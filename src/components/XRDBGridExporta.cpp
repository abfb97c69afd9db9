/*
 * Turns the records of a DataSet into export files and reads semicolon-separated text back into
 * it. The TXT, XML, HTML and RTF writers each build their whole output in memory, walking the
 * records with ParaCadaRegistro, and GravaArquivo writes it out. ExportaXLSX writes its own file
 * through libxlsxwriter under a ".part" name, rewrites the sheet numbers inside the zip, and then
 * renames the file. Import runs LinhasDoArquivo, then ImportaLinhas, then DefineTexto, with the
 * first line naming the fields. TXT and import share the ";" separator and the "*13*" line-break
 * marker, so an exported TXT reads back in; failures found here are thrown as ErroExportacao.
 */
#include "components/XRDBGridExporta.h"

#include "components/XlsxZipSobDemanda.h"

#include "platform/Cp1252.h"
#include "platform/DataSet.h"
#include "platform/Formats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamWriter>

#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace xrexporta {

namespace {

// Runs fn once per record, from the first record to eof, and leaves the cursor at eof; an empty
// dataset calls fn zero times.
void ParaCadaRegistro(DataSet &ds, const std::function<void()> &fn)
{
    ds.first();
    while (!ds.eof()) {
        fn();
        ds.next();
    }
}

QString Texto(const DataSet &ds, int i) { return ds.field(i)->displayText(); }

// CR LF, a lone CR and a lone LF each count as one line break.
QString TrocaQuebras(const QString &s, const QString &por)
{
    // Text with no CR and no LF comes back unchanged, without building a copy.
    if (!s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n')))
        return s;
    QString r;
    r.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // A CR followed by LF uses up both characters: "a\r\nb\rc\nd" with "<br>" gives
        // "a<br>b<br>c<br>d".
        if (c == QLatin1Char('\r')) {
            if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n'))
                ++i;
            r += por;
        } else if (c == QLatin1Char('\n')) {
            r += por;
        } else {
            r += c;
        }
    }
    return r;
}

// Whether code point c may open an XML element name: ASCII letters, underscore, colon and the
// listed non-ASCII blocks; digits, '-' and '.' are allowed only later, through CaractereNomeXML.
bool InicioNomeXML(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool CaractereNomeXML(char32_t c)
{
    return InicioNomeXML(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Escapes the four markup characters first and only then turns line breaks into <br>, so the
// inserted tags are not escaped themselves.
QString EscapaHTML(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '&': r += QLatin1String("&amp;"); break;
        case '<': r += QLatin1String("&lt;"); break;
        case '>': r += QLatin1String("&gt;"); break;
        case '"': r += QLatin1String("&quot;"); break;
        default: r += c;
        }
    }
    return TrocaQuebras(r, QStringLiteral("<br>"));
}

QByteArray EscapaRTF(const QString &s)
{
    QByteArray r;
    r.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const ushort u = s.at(i).unicode();
        if (u == '\\' || u == '{' || u == '}') {
            r += '\\';
            r += char(u);
        } else if (u == '\r' || u == '\n') {
            if (u == '\r' && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n'))
                ++i;
            r += "\\line ";
        } else if (u == '\t') {
            r += "\\tab ";
        } else if (u < 0x80) {
            r += char(u);
        } else {
            // \uN takes a signed 16-bit number; "?" is what old readers show
            r += "\\u" + QByteArray::number(int(short(u))) + '?';
        }
    }
    return r;
}

// The decimals a number keeps in a cell: money two, a fixed-decimal field
// its scale, a field shown through a mask the mask's decimals; -1 for any
// other number.
int CasasDaCelula(const Field &f)
{
    // A display format takes precedence over the field type: for "#,##0.00;-#,##0.00" only the
    // part before ';' is read, its '.' is at index 5 and the two '0's after it give 2; "#,##0" has
    // no '.' and gives 0.
    const QString &mascara = f.displayFormat;
    if (!mascara.isEmpty()) {
        const QString positiva = mascara.section(QLatin1Char(';'), 0, 0);
        const qsizetype ponto = positiva.indexOf(QLatin1Char('.'));
        if (ponto < 0)
            return positiva.contains(QLatin1Char('0')) || positiva.contains(QLatin1Char('#')) ? 0 : -1;
        int casas = 0;
        for (qsizetype i = ponto + 1; i < positiva.size() && (positiva[i] == QLatin1Char('0') || positiva[i] == QLatin1Char('#')); ++i)
            ++casas;
        return casas;
    }
    if (f.dataType() == FieldType::Bcd)
        return f.scale();
    // Otherwise two decimals come only from a field definition flagged as currency; an index past
    // the end of the definitions list counts as not currency.
    const auto &defs = f.dataSet()->fieldDefs();
    return f.index() < int(defs.size()) && defs[size_t(f.index())].currency ? 2 : -1;
}

// Little-endian readers and writers for zip header fields; they do no bounds checks of their own.
quint32 Le32(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 Le16(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}
void Poe32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}
void Poe16(QByteArray &b, qsizetype at, quint16 v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}

// Raw deflate streams, as a zip entry holds them; empty on failure.
QByteArray Infla(const QByteArray &dados, qint64 tamanho)
{
    // The output buffer is exactly the size the zip entry declares, so one inflate call with
    // Z_FINISH either ends the stream or fails; negative window bits read raw deflate data with no
    // zlib header.
    QByteArray saida(qsizetype(tamanho), Qt::Uninitialized);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.constData()));
    z.avail_in = uInt(dados.size());
    z.next_out = reinterpret_cast<Bytef *>(saida.data());
    z.avail_out = uInt(saida.size());
    const int r = inflate(&z, Z_FINISH);
    // A stream that ends early, yields a different byte count, or returns any other zlib result
    // counts as failure.
    const bool ok = r == Z_STREAM_END && z.total_out == uLong(tamanho);
    inflateEnd(&z);
    return ok ? saida : QByteArray();
}
QByteArray Desinfla(const QByteArray &dados)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the worst-case compressed size, so a single Z_FINISH call can finish; the
    // buffer is then cut to the bytes actually written.
    QByteArray saida(qsizetype(deflateBound(&z, uLong(dados.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.constData()));
    z.avail_in = uInt(dados.size());
    z.next_out = reinterpret_cast<Bytef *>(saida.data());
    z.avail_out = uInt(saida.size());
    const bool ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
    saida.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return ok ? saida : QByteArray();
}

// Number cells of a sheet written with their shortest text (the same double).
QByteArray NumerosCurtos(const QByteArray &xml)
{
    // Matches a cell whose only attributes are r and an optional s, followed by its <v> text;
    // cells with a t attribute, such as shared-string indexes, don't match and keep their text.
    static const QRegularExpression numero(QStringLiteral("(<c r=\"[A-Z]+[0-9]+\"(?: s=\"[0-9]+\")?><v>)([^<]+)(</v>)"));
    const QString texto = QString::fromUtf8(xml);
    QString saida;
    saida.reserve(texto.size());
    qsizetype ultimo = 0;
    for (auto it = numero.globalMatch(texto); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        bool ok = false;
        const double v = m.captured(2).toDouble(&ok);
        // A value that does not parse is skipped without moving ultimo, so its original text is
        // copied along with the next stretch.
        if (!ok)
            continue;
        saida += QStringView(texto).mid(ultimo, m.capturedStart(2) - ultimo);
        // FloatingPointShortest prints the fewest digits that read back as the same double, so the
        // stored value itself never changes.
        saida += QString::number(v, 'g', QLocale::FloatingPointShortest);
        ultimo = m.capturedEnd(2);
    }
    saida += QStringView(texto).mid(ultimo);
    return saida.toUtf8();
}

// The spreadsheet library prints every number with 16 significant digits,
// so 90.04 (the double nearest it) is stored as "90.04000000000001": the
// sheets of the finished file get their numbers rewritten as their shortest
// text. A file this does not understand (zip64, another method) is left as
// it is: its values are the same.
bool NumerosCurtosNoArquivo(const QString &arquivo)
{
    // The whole archive is held in memory, and the rebuilt one is put together from its pieces.
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray zip = f.readAll();
    f.close();
    // Searches from the back for the end-of-central-directory signature, whose fixed part is 22
    // bytes.
    const qsizetype fim = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (fim < 0 || fim + 22 > zip.size())
        return false;
    // That record holds the total entry count at offset 10 and the start of the central directory
    // at offset 16.
    const int entradas = Le16(zip, fim + 10);
    qsizetype cd = Le32(zip, fim + 16);
    QByteArray corpo, diretorio;
    for (int i = 0; i < entradas; ++i) {
        // Each central header has a 46-byte fixed part and its own signature; anything else stops
        // the rewrite with the file untouched.
        if (cd + 46 > zip.size() || Le32(zip, cd) != 0x02014b50)
            return false;
        const quint16 metodo = Le16(zip, cd + 10);
        const quint32 comprimido = Le32(zip, cd + 20), tamanho = Le32(zip, cd + 24);
        // The header's full size adds the name, extra-field and comment lengths stored at offsets
        // 28, 30 and 32.
        const qsizetype tamEntrada = 46 + Le16(zip, cd + 28) + Le16(zip, cd + 30) + Le16(zip, cd + 32);
        const QByteArray nome = zip.mid(cd + 46, Le16(zip, cd + 28));
        const qsizetype local = Le32(zip, cd + 42);
        // Sizes of 0xffffffff mean the real sizes are in a zip64 extra field, which is not read
        // here, so such files are left as they are.
        if (comprimido == 0xffffffff || tamanho == 0xffffffff || local + 30 > zip.size()
            || Le32(zip, local) != 0x04034b50)
            return false;
        // A local header is 30 fixed bytes plus the name and extra-field lengths stored at offsets
        // 26 and 28.
        const qsizetype tamLocal = 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
        QByteArray cabecalho = zip.mid(local, tamLocal);
        // Only the compressed bytes are copied, so any data descriptor that followed them is
        // dropped; the flag cleared below then says there is none.
        QByteArray dados = zip.mid(local + tamLocal, comprimido);
        QByteArray entrada = zip.mid(cd, tamEntrada);
        if (dados.size() != qsizetype(comprimido))
            return false;
        quint32 crc = Le32(zip, cd + 16), novoTamanho = tamanho;
        // Only deflated worksheet parts are rewritten; every other entry keeps its data as it is.
        if (nome.startsWith("xl/worksheets/") && nome.endsWith(".xml") && metodo == Z_DEFLATED) {
            const QByteArray xml = Infla(dados, tamanho);
            // An empty result from a nonempty entry means inflation failed.
            if (xml.isEmpty() && tamanho > 0)
                return false;
            const QByteArray novo = NumerosCurtos(xml);
            dados = Desinfla(novo);
            if (dados.isEmpty())
                return false;
            // The CRC is computed over the new uncompressed XML, as the zip format requires.
            crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(novo.constData()), uInt(novo.size())));
            novoTamanho = quint32(novo.size());
        }
        // sizes in the headers, no trailing descriptor
        for (QByteArray *h : {&cabecalho, &entrada}) {
            // The central header has a 2-byte version-made-by field before the fields it shares
            // with the local header, so it keeps the flags at 8, the CRC at 16 and the sizes at 20
            // and 24, against 6, 14, 18 and 22 in the local header.
            const qsizetype base = h == &cabecalho ? 0 : 2;
            // Bit 3 announces a trailing data descriptor; it is cleared because the CRC and sizes
            // are now in the headers.
            Poe16(*h, base + 6, Le16(*h, base + 6) & ~0x0008);
            Poe32(*h, base + 14, crc);
            Poe32(*h, base + 18, quint32(dados.size()));
            Poe32(*h, base + 22, novoTamanho);
        }
        // The central entry's offset field at 42 is set to where this local header lands in the
        // new body.
        Poe32(entrada, 42, quint32(corpo.size()));
        corpo += cabecalho + dados;
        diretorio += entrada;
        cd += tamEntrada;
    }
    // The end record keeps its tail, comment included; only the directory size at 12 and the
    // directory offset at 16 change, and the entry counts stay valid because every entry is
    // copied.
    QByteArray eocd = zip.mid(fim);
    Poe32(eocd, 12, quint32(diretorio.size()));
    Poe32(eocd, 16, quint32(corpo.size()));
    // QSaveFile replaces the target only on commit, so a failed write leaves the original archive
    // in place.
    QSaveFile s(arquivo);
    if (!s.open(QIODevice::WriteOnly) || s.write(corpo + diretorio + eocd) != corpo.size() + diretorio.size() + eocd.size())
        return false;
    return s.commit();
}

} // namespace

// Splits texto at every sep; a trailing separator adds no empty item but inner ones do, so "A;;B;"
// gives ["A", "", "B"]. An empty sep yields the whole text as one item, and empty text yields an
// empty list.
QStringList TextoParaLista(const QString &texto, const QString &sep)
{
    QStringList r;
    if (sep.isEmpty()) {
        if (!texto.isEmpty())
            r << texto;
        return r;
    }
    qsizetype ini = 0;
    for (;;) {
        const qsizetype p = texto.indexOf(sep, ini);
        if (p < 0)
            break;
        r << texto.mid(ini, p - ini);
        ini = p + sep.size();
    }
    if (ini < texto.size())
        r << texto.mid(ini);
    return r;
}

// Appends ext unless it already appears anywhere in the name, compared case-sensitively:
// "rel.pdf.txt" with ".pdf" is returned unchanged.
QString ComExtensao(const QString &nome, const QString &ext)
{
    return nome.contains(ext, Qt::CaseSensitive) ? nome : nome + ext;
}

// The field's display label, or its field name when the label is empty.
QString RotuloCampo(const DataSet &ds, int field)
{
    const Field *f = ds.field(field);
    return f->displayLabel.isEmpty() ? f->fieldName() : f->displayLabel;
}

bool NomeXMLValido(const QString &nome)
{
    // Checks whole code points, so a character beyond U+FFFF is judged once rather than as two
    // surrogates; an empty name is invalid.
    const QList<uint> cps = nome.toUcs4();
    if (cps.isEmpty() || !InicioNomeXML(cps.front()))
        return false;
    return std::all_of(cps.begin() + 1, cps.end(), [](uint c) { return CaractereNomeXML(c); });
}

// Writes one line per record, each value followed by ';', encoded in code page 1252 with CR LF
// endings; the header line holds the display labels.
QByteArray ExportaTXT(DataSet &ds)
{
    const int n = ds.fieldCount();
    QString linha;
    QByteArray out;
    for (int i = 0; i < n; ++i)
        linha += RotuloCampo(ds, i) + QLatin1Char(';');
    out += toCp1252(linha) + "\r\n";
    ParaCadaRegistro(ds, [&] {
        linha.clear();
        for (int i = 0; i < n; ++i)
            linha += TrocaQuebras(Texto(ds, i), QStringLiteral("*13*")) + QLatin1Char(';');
        out += toCp1252(linha) + "\r\n";
    });
    return out;
}

// Every label is checked as an element name before anything is written, so an invalid label throws
// with no partial output; a label containing a space, or one starting with a digit, is refused.
QByteArray ExportaXML(DataSet &ds)
{
    const int n = ds.fieldCount();
    QStringList nomes;
    for (int i = 0; i < n; ++i) {
        nomes << RotuloCampo(ds, i);
        if (!NomeXMLValido(nomes.back()))
            throw ErroExportacao(QStringLiteral("O título \"%1\" do campo %2 não é um nome válido em XML.")
                                     .arg(nomes.back(), ds.field(i)->fieldName()));
    }
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("DataSet"));
    ParaCadaRegistro(ds, [&] {
        w.writeStartElement(QStringLiteral("row"));
        for (int i = 0; i < n; ++i) {
            // a raw CR would be read back as a plain line feed
            const QStringList partes = Texto(ds, i).split(QLatin1Char('\r'));
            w.writeStartElement(nomes[i]);
            for (qsizetype p = 0; p < partes.size(); ++p) {
                if (p > 0)
                    w.writeEntityReference(QStringLiteral("#13"));
                w.writeCharacters(partes[p]);
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    });
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Builds one bordered table: a header row of escaped display labels, then one row per record, with
// CR LF between rows, encoded as UTF-8 after a byte order mark.
QByteArray ExportaHTML(DataSet &ds)
{
    const int n = ds.fieldCount();
    QString s = QStringLiteral("<table border=\"1\">\r\n<tr>");
    for (int i = 0; i < n; ++i)
        s += QLatin1String("<th>") + EscapaHTML(RotuloCampo(ds, i)) + QLatin1String("</th>");
    s += QLatin1String("</tr>\r\n");
    ParaCadaRegistro(ds, [&] {
        s += QLatin1String("<tr>");
        for (int i = 0; i < n; ++i)
            s += QLatin1String("<td>") + EscapaHTML(Texto(ds, i)) + QLatin1String("</td>");
        s += QLatin1String("</tr>\r\n");
    });
    s += QLatin1String("</table>\r\n");
    return QByteArray("\xEF\xBB\xBF") + s.toUtf8();
}

QByteArray ExportaRTF(DataSet &ds)
{
    const int n = ds.fieldCount();
    // A4 text width with 2 cm margins, shared by the columns
    const int largura = 9638 / std::max(n, 1);
    QByteArray linhaDef = "\\trowd\\trgaph70";
    for (int i = 1; i <= n; ++i)
        linhaDef += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
                    QByteArray::number(largura * i);
    linhaDef += '\n';
    // Declares code page 1252 and one Arial font at size fs18, which counts half-points, so 9
    // points.
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs18\n";
    auto linha = [&](const std::function<QString(int)> &texto) {
        out += linhaDef;
        for (int i = 0; i < n; ++i)
            out += "\\pard\\intbl " + EscapaRTF(texto(i)) + "\\cell\n";
        out += "\\row\n";
    };
    // The RTF header row uses field names, while the other formats use display labels.
    linha([&](int i) { return ds.field(i)->fieldName(); });
    ParaCadaRegistro(ds, [&] { linha([&](int i) { return Texto(ds, i); }); });
    out += "\\pard\\par\n}\n";
    return out;
}

QString NomePlanilha(const QString &arquivo)
{
    QString nome = QFileInfo(arquivo).fileName();
    static const QString proibidos = QStringLiteral("[]:*?/\\");
    nome.removeIf([](QChar c) { return proibidos.contains(c); });
    // an apostrophe may neither open nor close a sheet name
    while (nome.startsWith(QLatin1Char('\'')))
        nome.remove(0, 1);
    nome = nome.left(31);
    while (nome.endsWith(QLatin1Char('\'')))
        nome.chop(1);
    return nome.trimmed().isEmpty() ? QStringLiteral("Plan1") : nome;
}

// Writes the columns in the given order, with row 0 holding the titles and then one row per
// record; a column whose campo is not a field of ds gets its title and empty cells.
void ExportaXLSX(DataSet &ds, const std::vector<ColunaPlanilha> &colunas, const QString &caminho,
                 const QString &nomePlanilha)
{
    // built under a temporary name so a failure never leaves a partial file
    const QString temp = caminho + QStringLiteral(".part");
    // Any temp file left over from an earlier run is removed first.
    QFile::remove(temp);
    lxw_workbook *wb = workbook_new(QFile::encodeName(temp).constData());
    if (!wb) {
        // FalhaBibliotecaPlanilha supplies a reason when it has one; otherwise the message names
        // the target path.
        const QString semBiblioteca = FalhaBibliotecaPlanilha();
        throw ErroExportacao(semBiblioteca.isEmpty()
                                 ? QStringLiteral("Não foi possível criar o arquivo %1.").arg(caminho)
                                 : QStringLiteral("Não foi possível criar a planilha: %1").arg(semBiblioteca));
    }
    // Closes the workbook and deletes the temp file before throwing, so nothing written so far
    // stays on disk; it never returns.
    const auto falha = [&](const QString &msg) {
        workbook_close(wb);
        QFile::remove(temp);
        throw ErroExportacao(msg);
    };
    lxw_worksheet *ws = workbook_add_worksheet(wb, nomePlanilha.toUtf8().constData());
    if (!ws)
        falha(QStringLiteral("Nome de planilha inválido: %1").arg(nomePlanilha));
    lxw_format *fmtTexto = workbook_add_format(wb);
    // "@" is the spreadsheet's Text number format; it is applied to String and Memo cells.
    format_set_num_format(fmtTexto, "@");
    lxw_format *fmtData = workbook_add_format(wb);
    format_set_num_format(fmtData, "dd/mm/yyyy");

    std::vector<int> campos;
    std::vector<int> larguras;
    for (const ColunaPlanilha &c : colunas) {
        campos.push_back(ds.fieldIndex(c.campo));
        // Each width starts at the title's length in characters and grows to the longest display
        // text in the column.
        larguras.push_back(int(c.titulo.size()));
        worksheet_write_string(ws, 0, lxw_col_t(campos.size() - 1), c.titulo.toUtf8().constData(), nullptr);
    }
    // base is day zero of spreadsheet date serials; only dates after it are written as dates.
    const QDate base(1899, 12, 30);
    lxw_row_t linha = 0;
    ParaCadaRegistro(ds, [&] {
        ++linha;
        for (size_t c = 0; c < campos.size(); ++c) {
            if (campos[c] < 0)
                continue;
            const Field *f = ds.field(campos[c]);
            const QString t = f->displayText();
            larguras[c] = std::max(larguras[c], int(t.size()));
            const auto col = lxw_col_t(c);
            const FieldType tipo = f->dataType();
            if (tipo == FieldType::Date || tipo == FieldType::DateTime || tipo == FieldType::Time) {
                QDateTime dt;
                if (!f->isNull())
                    dt = tipo == FieldType::Time ? QDateTime(base, f->asTime()) : f->asDateTime();
                // A Time field is placed on base itself, which is not after base, so times are
                // written as their display text; so are null fields, blank texts and dates up to
                // base.
                if (!t.trimmed().isEmpty() && dt.isValid() && dt.date() > base) {
                    lxw_datetime x{dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(),
                                   dt.time().minute(), dt.time().second() + dt.time().msec() / 1000.0};
                    worksheet_write_datetime(ws, linha, col, &x, fmtData);
                } else {
                    worksheet_write_string(ws, linha, col, t.toUtf8().constData(), nullptr);
                }
            } else if (tipo == FieldType::String || tipo == FieldType::Memo) {
                // String and Memo values are always written as text, even when they look numeric.
                worksheet_write_string(ws, linha, col, t.toUtf8().constData(), fmtTexto);
            } else {
                double v = 0;
                // Null or non-numeric fields fall back to parsing their display text; if that also
                // fails, nonempty text is written as a string and empty text leaves the cell
                // blank.
                if (!f->isNull() && isNumericType(tipo))
                    v = f->asFloat();
                if ((!f->isNull() && isNumericType(tipo)) || fmt::tryStrToFloat(t, v)) {
                    // the value the grid shows, not the binary sum's tail (90.04, not 90.04000000000001)
                    const int casas = CasasDaCelula(*f);
                    // When casas is known the value is rounded to it, so 90.04000000000001 with 2
                    // gives 90.04; otherwise it is rounded to 5 decimals through its text.
                    v = casas >= 0 ? fmt::roundTo(v, casas) : QString::number(v, 'f', 5).toDouble();
                    worksheet_write_number(ws, linha, col, v, nullptr);
                }
                else if (!t.isEmpty())
                    worksheet_write_string(ws, linha, col, t.toUtf8().constData(), nullptr);
            }
        }
    });
    // Column width is the longest text plus 2, kept between 8 and 60: a 3-letter title with values
    // of at most 4 characters gets 8.
    for (size_t c = 0; c < larguras.size(); ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::clamp(larguras[c] + 2, 8, 60), nullptr);
    // The file is produced only here, at close; on failure the temp file is removed and the
    // library's error text is reported.
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) {
        QFile::remove(temp);
        throw ErroExportacao(QString::fromUtf8(lxw_strerror(err)));
    }
    // Its result is not checked: if the archive can't be rewritten, the temp file keeps the
    // library's number text and is still renamed.
    NumerosCurtosNoArquivo(temp);
    // The old target is removed first because QFile::rename does not overwrite an existing file.
    QFile::remove(caminho);
    if (!QFile::rename(temp, caminho)) {
        QFile::remove(temp);
        throw ErroExportacao(QStringLiteral("Não foi possível gravar o arquivo %1.").arg(caminho));
    }
}

// Writes through QSaveFile, so the target is replaced only when both the write and the commit
// succeed; the file's error text is added to the message.
void GravaArquivo(const QString &caminho, const QByteArray &conteudo)
{
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(conteudo) != conteudo.size() || !f.commit())
        throw ErroExportacao(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(caminho, f.errorString()));
}

// Decodes by the byte order mark when one is found, removing the U+FEFF it leaves, and otherwise
// as code page 1252; it then turns CR LF and lone CR into LF and splits. A final line break adds
// no trailing empty line, but blank lines inside are kept.
QStringList LinhasDoArquivo(const QByteArray &bytes)
{
    QString texto;
    if (const auto enc = QStringConverter::encodingForData(bytes)) {
        QStringDecoder dec(*enc);
        texto = dec(bytes);
        if (texto.startsWith(QChar(0xFEFF)))
            texto.remove(0, 1);
    } else {
        texto = fromCp1252(bytes);
    }
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList linhas = texto.split(QLatin1Char('\n'));
    if (!linhas.isEmpty() && linhas.back().isEmpty())
        linhas.removeLast();
    return linhas;
}

namespace {

// The text typed into a field, read the way the grid shows it.
void DefineTexto(Field &f, const QString &texto)
{
    // Empty text clears the field instead of being parsed.
    if (texto.isEmpty()) {
        f.clear();
        return;
    }
    const auto recusa = [&] {
        throw ErroExportacao(QStringLiteral("'%1' não é um valor válido para o campo %2.").arg(texto, f.fieldName()));
    };
    const FieldType tipo = f.dataType();
    if (isNumericType(tipo)) {
        double v = 0;
        if (!fmt::tryStrToFloat(texto, v))
            recusa();
        // Integer fields refuse a value with a fraction instead of truncating it.
        if ((tipo == FieldType::SmallInt || tipo == FieldType::Integer || tipo == FieldType::LargeInt) &&
            v != std::floor(v))
            recusa();
        f.setValue(v);
    } else if (tipo == FieldType::Date || tipo == FieldType::DateTime) {
        // Tries a full date and time first, then a date alone at midnight through the shared date
        // parser.
        QDateTime dt = QDateTime::fromString(texto, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        if (!dt.isValid()) {
            QDate d;
            if (!fmt::tryStrToDate(texto, d))
                recusa();
            dt = QDateTime(d, QTime(0, 0));
        }
        f.setValue(dt);
    } else if (tipo == FieldType::Time) {
        QTime t = QTime::fromString(texto, QStringLiteral("HH:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(texto, QStringLiteral("HH:mm"));
        if (!t.isValid())
            recusa();
        f.setValue(t);
    } else if (tipo == FieldType::Boolean) {
        // Accepts only "True" or "False", in any letter case.
        if (texto.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            f.setValue(true);
        else if (texto.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            f.setValue(false);
        else
            recusa();
    } else {
        // Any other type takes the text as it is.
        f.setAsString(texto);
    }
}

} // namespace

// Each line after the first becomes one appended record, and the return value is how many were
// posted; the first line's names are looked up with findField, and a name that matches no field
// makes its column ignored.
int ImportaLinhas(DataSet &ds, const QStringList &linhas)
{
    if (linhas.isEmpty())
        return 0;
    const QString sep = QStringLiteral(";");
    const QStringList nomes = TextoParaLista(linhas.front(), sep);
    int importados = 0;
    for (qsizetype l = 1; l < linhas.size(); ++l) {
        const QStringList valores = TextoParaLista(linhas[l], sep);
        const auto erro = [&](const QString &motivo) {
            return ErroExportacao(QStringLiteral("Importação interrompida na linha %1 do arquivo:\r%2")
                                      .arg(l + 1)
                                      .arg(motivo));
        };
        // More values than names stops the import before appending; fewer values leave the
        // remaining fields as append left them.
        if (valores.size() > nomes.size())
            throw erro(QStringLiteral("a linha tem %1 valores e a primeira linha nomeia %2 campos.")
                           .arg(valores.size())
                           .arg(nomes.size()));
        ds.append();
        bool algum = false;
        try {
            for (qsizetype j = 0; j < valores.size(); ++j) {
                Field *f = ds.findField(nomes[j]);
                if (!f)
                    continue;
                // "*13*" turns back into the CR LF that ExportaTXT encoded.
                DefineTexto(*f, QString(valores[j]).replace(QLatin1String("*13*"), QLatin1String("\r\n")));
                algum = true;
            }
            // A line whose values match no field is cancelled and not counted; an empty line has
            // no values and goes this way too.
            if (algum) {
                ds.post();
                ++importados;
            } else {
                ds.cancel();
            }
        } catch (const ErroExportacao &e) {
            ds.cancel();
            throw erro(e.mensagem());
        } catch (const EDatabaseError &e) {
            ds.cancel();
            throw erro(e.message());
        }
    }
    return importados;
}

} // namespace xrexporta
