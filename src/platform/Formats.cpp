/*
 * Converts numbers and dates to and from text in one fixed style: a comma as decimal separator, a
 * dot between thousands, and day/month/year dates. A double is first turned into decimal text of
 * 15 significant digits (Decimal) and rounded half away from zero on those digits. The result is
 * then either rebuilt as a double (roundTo) or laid out by a mask of 0, #, ',', '.' and quoted
 * literals, with optional positive;negative;zero sections. formatDateTime reads its own letter
 * codes, and the tryStrTo functions accept the same separators the formatters write.
 */
#include "platform/Formats.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>

#include <charconv>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>

namespace fmt {

namespace {

// These separators are used both for writing and for parsing: tryStrToFloat strips kThousandSep
// and expects kDecimalSep.
constexpr QChar kDecimalSep = u',';
constexpr QChar kThousandSep = u'.';

// A finite double as decimal text: value = 0.<digits> x 10^exponent.
// Working on the text is what makes 1.005 round up like the user expects.
struct Decimal
{
    bool negative = false;
    std::string digits; // no leading or trailing zeros; empty means zero
    // Places the decimal point relative to digits: 12.5 is digits "125" with exponent 2, and 0.05
    // is "5" with exponent -1.
    int exponent = 0;

    bool isZero() const { return digits.empty(); }
};

// Restores the digits invariant after rounding. A zero result also drops its sign and exponent, so
// a rounded -0 never prints a minus.
void normalize(Decimal& d)
{
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty()) {
        d.negative = false;
        d.exponent = 0;
    }
}

// Example: 1.005 is written as "1.00500000000000e+00"; its digits become "1005" once the trailing
// zeros go, with exponent 1.
Decimal toDecimal(double v)
{
    Decimal d;
    char buf[64];
    // 15 significant digits; to_chars ignores the C locale Qt may have set.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    const std::string text(buf, res.ptr);
    std::size_t i = 0;
    if (text[i] == '-') {
        d.negative = true;
        ++i;
    }
    const std::size_t e = text.find('e');
    for (; i < e; ++i) {
        if (text[i] != '.')
            d.digits += text[i];
    }
    // to_chars puts one digit before the point (d.ddd x 10^k), while Decimal reads 0.ddd x
    // 10^exponent, hence the +1.
    d.exponent = std::stoi(text.substr(e + 1)) + 1;
    normalize(d);
    return d;
}

// Half away from zero: the sign is separate, so rounding the magnitude up is it.
void roundDecimal(Decimal& d, int decimals)
{
    // keep counts the leading digits that survive. Example: 9.995 to two decimals has digits
    // "9995" and exponent 1, so keep is 3. The fourth digit 5 rounds up, the carry turns "999"
    // into "000" and then "1000", the exponent becomes 2, and the result is 10.
    const long keep = long(d.exponent) + decimals;
    if (keep >= long(d.digits.size()))
        return;
    // A negative keep means the first digit lies more than one place past the last kept decimal,
    // so the value becomes zero. A keep of 0 can still round up: 0.06 to one decimal gives 0.1.
    if (keep < 0) {
        d.digits.clear();
        normalize(d);
        return;
    }
    const bool up = d.digits[std::size_t(keep)] >= '5';
    d.digits.resize(std::size_t(keep));
    if (up) {
        long i = keep - 1;
        while (i >= 0 && d.digits[std::size_t(i)] == '9') {
            d.digits[std::size_t(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[std::size_t(i)];
        }
    }
    normalize(d);
}

// Rebuilds the double by parsing "0.<digits>e<exponent>", so the result is the double nearest
// those decimal digits.
double toDouble(const Decimal& d)
{
    if (d.isZero())
        return 0.0;
    const std::string text = (d.negative ? "-0." : "0.") + d.digits + 'e' + std::to_string(d.exponent);
    double v = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Digits of the integer part ("" when below one).
std::string integerDigits(const Decimal& d)
{
    // Pads with zeros up to the exponent: digits "15" with exponent 3 give "150".
    if (d.exponent <= 0)
        return {};
    std::string s = d.digits.substr(0, std::size_t(d.exponent));
    s.append(std::size_t(d.exponent) - s.size(), '0');
    return s;
}

// The first `count` digits after the decimal point.
std::string fractionDigits(const Decimal& d, int count)
{
    // Positions outside the digits read as 0: digits "1234" with exponent 2 (12.34) and count 3
    // give "340".
    std::string s;
    for (int i = 0; i < count; ++i) {
        const long pos = long(d.exponent) + i;
        s += (pos >= 0 && pos < long(d.digits.size())) ? d.digits[std::size_t(pos)] : '0';
    }
    return s;
}

// A separator goes before each digit that leaves a multiple of three behind it: "1234567" becomes
// "1.234.567".
QString groupThousands(const std::string& digits)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += kThousandSep;
        out += QChar(digits[std::size_t(i)]);
    }
    return out;
}

QString nonFinite(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// What one mask section asks for: literal text before and after the placeholders, grouping, at
// least minInt integer digits, and between minDec and maxDec decimals.
struct Mask
{
    QString prefix;
    QString suffix;
    bool hasPlaceholder = false;
    bool thousands = false;
    int minInt = 0;
    int minDec = 0;
    int maxDec = 0;
};

// Examples: "#,##0.00" gives grouping, minInt 1 and two fixed decimals; "0.0#" gives minDec 1 and
// maxDec 2. Literal text goes to prefix until the first placeholder or point, and to suffix after
// it.
Mask parseMask(const QString& mask)
{
    Mask m;
    bool inDecimal = false;
    bool zeroSeen = false;
    auto literal = [&m](const QString& text) {
        (m.hasPlaceholder ? m.suffix : m.prefix) += text;
    };
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        // Quoted text is copied without its quotes; an unclosed quote runs to the end of the mask.
        if (c == u'"' || c == u'\'') {
            const qsizetype end = mask.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? mask.size() : end;
            literal(mask.mid(i + 1, stop - i - 1));
            i = stop;
        } else if (c == u'0' || c == u'#') {
            m.hasPlaceholder = true;
            if (inDecimal) {
                ++m.maxDec;
                if (c == u'0')
                    m.minDec = m.maxDec;
            } else {
                // Integer digits are forced from the first 0 onwards, so "#0" asks for one digit
                // and "0#" for two.
                zeroSeen = zeroSeen || c == u'0';
                if (zeroSeen)
                    ++m.minInt;
            }
        } else if (c == u'.') {
            m.hasPlaceholder = true;
            inDecimal = true;
        } else if (c == u',') {
            // A comma in the integer part only switches grouping on, wherever it stands; after the
            // point it is dropped.
            if (!inDecimal)
                m.thousands = true;
        } else {
            literal(QString(c));
        }
    }
    return m;
}

// Two-digit years pivot at 50: 49 gives 2049 and 50 gives 1950.
int twoDigitYear(int yy)
{
    return yy < 50 ? 2000 + yy : 1900 + yy;
}

// Zero-pads to at least width digits; wider values keep all their digits.
QString number(int v, int width)
{
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

} // namespace

double roundTo(double v, int decimals)
{
    // Most values (prices, quantities) already have no more decimals than
    // asked: v is then the double nearest an integer k over 10^decimals, and
    // with k of at most 15 digits the text below gives back v itself (an
    // infinity or NaN never passes the test and goes to the text).
    static constexpr double kPotencias[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Example: 12.5 to two decimals gives k = 1250, and 1250 / 100 equals v, so v is returned as
    // is. 1.005 gives a k whose quotient is 1 or 1.01, never v, so it goes through the text.
    if (decimals >= 0 && decimals < int(std::size(kPotencias))) {
        const double p = kPotencias[decimals];
        const double k = std::nearbyint(v * p);
        if (std::fabs(k) < 1e15 && k / p == v)
            return v == 0 ? 0.0 : v; // no negative zero, as the text gives none
    }
    return roundToPorTexto(v, decimals);
}

double roundToPorTexto(double v, int decimals)
{
    // Infinities and NaN have no decimal text and are returned unchanged.
    if (!std::isfinite(v))
        return v;
    Decimal d = toDecimal(v);
    roundDecimal(d, decimals);
    return toDouble(d);
}

double round2(double v)
{
    return roundTo(v, 2);
}

namespace {

// Splits "positive;negative;zero" at the semicolons outside quotes.
QStringList maskSections(const QString& mask)
{
    // Starts with one empty section, so a mask without semicolons gives one section and "a;" gives
    // two, the second empty. Quotes stay in the sections for parseMask to read.
    QStringList sections{QString()};
    QChar quote;
    for (const QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections.append(QString());
            continue;
        }
        sections.last() += c;
    }
    return sections;
}

QString formatSection(const QString& mask, double v)
{
    // A section without placeholders prints only its literal text, whatever v is.
    const Mask m = parseMask(mask);
    if (!m.hasPlaceholder)
        return m.prefix;

    Decimal d = toDecimal(v);
    // Rounded to the most decimals the mask shows, then padded. Example: 3.14159 with "00.0#"
    // gives integer "03" and fraction "14", so "03,14"; 2.5 with "0.0#" trims "50" to "5", so
    // "2,5".
    roundDecimal(d, m.maxDec);

    std::string intDigits = integerDigits(d);
    if (int(intDigits.size()) < m.minInt)
        intDigits.insert(0, std::size_t(m.minInt) - intDigits.size(), '0');
    std::string frac = fractionDigits(d, m.maxDec);
    while (int(frac.size()) > m.minDec && frac.back() == '0')
        frac.pop_back();

    QString out;
    // The sign goes before the prefix, so mask "$0" with -3 gives "-$3".
    if (d.negative)
        out += u'-';
    out += m.prefix;
    out += m.thousands ? groupThousands(intDigits) : QString::fromLatin1(intDigits);
    if (!frac.empty())
        out += kDecimalSep + QString::fromLatin1(frac);
    out += m.suffix;
    return out;
}

} // namespace

QString formatFloat(const QString& mask, double v)
{
    // An empty mask falls back to floatToStr's plain form.
    if (mask.isEmpty())
        return floatToStr(v);
    if (!std::isfinite(v))
        return nonFinite(v);
    const QStringList sections = maskSections(mask);
    if (sections.size() == 1)
        return formatSection(mask, v);
    // The section is chosen on the value as the positive section would show
    // it, so -0.001 with two decimals counts as zero, never as "-0,00".
    Decimal shown = toDecimal(v);
    roundDecimal(shown, parseMask(sections[0]).maxDec);
    if (shown.isZero())
        return formatSection(sections.size() > 2 && !sections[2].isEmpty() ? sections[2] : sections[0], 0.0);
    // A negative value uses the second section only when it has text; otherwise the first section
    // shows it with a leading minus.
    if (v < 0 && !sections[1].isEmpty())
        return formatSection(sections[1], -v); // the section writes its own sign
    return formatSection(sections[0], v);
}

QString floatToStr(double v)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    const Decimal d = toDecimal(v);
    if (d.isZero())
        return QStringLiteral("0");
    QString out = d.negative ? QStringLiteral("-") : QString();
    const int digitCount = int(d.digits.size());
    // Scientific form is used past 15 integer digits or below 0.0001. Example: 1e-5 (digits "1",
    // exponent -4) gives "1E-5", and 1.5e16 gives "1,5E16", while 0.00012 stays "0,00012".
    if (d.exponent > 15 || d.exponent < -3) {
        out += QChar(d.digits[0]);
        if (digitCount > 1)
            out += kDecimalSep + QString::fromLatin1(d.digits.substr(1));
        return out + u'E' + QString::number(d.exponent - 1);
    }
    const std::string intDigits = integerDigits(d);
    out += intDigits.empty() ? QStringLiteral("0") : QString::fromLatin1(intDigits);
    // Counts the digits past the point: 1234.5 (digits "12345", exponent 4) has one and prints
    // "1234,5"; 0.05 (digits "5", exponent -1) has two and prints "0,05".
    const int fracCount = digitCount - d.exponent;
    if (fracCount > 0)
        out += kDecimalSep + QString::fromLatin1(fractionDigits(d, fracCount));
    return out;
}

QString formatDateTime(const QString& pattern, const QDateTime& dt)
{
    if (!dt.isValid())
        return {};
    return formatDateTime(pattern, dt.date(), dt.time());
}

QString formatDateTime(const QString& pattern, const QDate& date) { return formatDateTime(pattern, date, QTime(0, 0)); }

QString formatDateTime(const QString& pattern, const QDate& date, const QTime& time)
{
    if (!date.isValid() || !time.isValid())
        return {};
    QString out;
    QChar lastToken;
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    // Counts the consecutive letters from i that match upper, ignoring case.
    auto runOf = [&](QChar upper) {
        qsizetype count = 0;
        while (i + count < n && pattern[i + count].toUpper() == upper)
            ++count;
        return int(count);
    };
    while (i < n) {
        const QChar c = pattern[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype end = pattern.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        QChar token = c.toUpper();
        if (token < u'A' || token > u'Z') {
            // "/" and ":" are the pinned separators, so everything else is literal too.
            out += c;
            ++i;
            continue;
        }
        // In "hh:mm" the colon does not reset lastToken, so mm means minutes, while in "dd/mm" it
        // means the month.
        if (token == u'M' && lastToken == u'H')
            token = u'N';
        lastToken = token;
        const int run = runOf(c.toUpper());
        int used = run;
        switch (token.unicode()) {
        case u'D':
            // Day and month take at most two letters per turn, so i advances by used, not by run.
            used = qMin(run, 2);
            out += number(date.day(), used);
            break;
        case u'M':
            used = qMin(run, 2);
            out += number(date.month(), used);
            break;
        case u'Y':
            // Two or fewer Y letters give the year modulo 100, padded to two digits; more give
            // four digits, and the whole run is consumed.
            out += run <= 2 ? number(date.year() % 100, 2) : number(date.year(), 4);
            break;
        case u'H':
            out += number(time.hour(), run >= 2 ? 2 : 1);
            break;
        case u'N':
            // Minutes spelled with M consume at most two letters; spelled with N they consume the
            // whole run.
            if (c.toUpper() == u'M')
                used = qMin(run, 2);
            out += number(time.minute(), used >= 2 ? 2 : 1);
            break;
        case u'S':
            out += number(time.second(), run >= 2 ? 2 : 1);
            break;
        case u'Z':
            out += number(time.msec(), run >= 3 ? 3 : 1);
            break;
        // Any other letter is copied as written, the whole run at once.
        default:
            out += pattern.mid(i, run);
            break;
        }
        i += used;
    }
    return out;
}

QString formatDate(const QDate& d)
{
    if (!d.isValid())
        return {};
    // Always day/month/year with zero padding, independent of any pattern.
    return number(d.day(), 2) + u'/' + number(d.month(), 2) + u'/' + number(d.year(), 4);
}

QString formatTime(const QTime& t)
{
    if (!t.isValid())
        return {};
    return number(t.hour(), 2) + u':' + number(t.minute(), 2) + u':' + number(t.second(), 2);
}

bool tryStrToFloat(const QString& text, double& out)
{
    // Accepts an optional sign and an integer part that is either grouped in threes with dots
    // ("1.234.567") or plain digits. An optional comma fraction and exponent may follow. "1234.5"
    // is refused, because a dot is only a group separator.
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?)(\\d{1,3}(?:\\.\\d{3})+|\\d*)(?:,(\\d*))?(?:[eE]([+-]?\\d+))?$"));
    const auto match = re.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    QString intPart = match.captured(2);
    const QString fracPart = match.captured(3);
    // A lone sign or "," has neither part and is refused; ",5" reads as 0.5.
    if (intPart.isEmpty() && fracPart.isEmpty())
        return false;
    intPart.remove(kThousandSep);
    QString plain = match.captured(1) + (intPart.isEmpty() ? QStringLiteral("0") : intPart);
    if (!fracPart.isEmpty())
        plain += u'.' + fracPart;
    if (match.hasCaptured(4))
        plain += u'e' + match.captured(4);

    const QByteArray ascii = plain.toLatin1();
    const char* begin = ascii.constData();
    // from_chars does not accept a leading plus sign, so it is skipped.
    if (*begin == '+')
        ++begin;
    double v = 0.0;
    const auto res = std::from_chars(begin, ascii.constData() + ascii.size(), v);
    // Out-of-range text such as "1e999" fails here and leaves out unchanged.
    if (res.ec != std::errc() || res.ptr != ascii.constData() + ascii.size())
        return false;
    out = v;
    return true;
}

double strToFloat(const QString& text)
{
    double v = 0.0;
    // Throws std::invalid_argument when the text does not parse.
    if (!tryStrToFloat(text, v))
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return v;
}

bool tryStrToDate(const QString& text, QDate& out)
{
    // Day and month take one or two digits, and the year two or four: "5/3/24" gives 5 March 2024.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4}|\\d{2})$"));
    const auto match = re.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    int year = match.captured(3).toInt();
    if (match.capturedLength(3) == 2)
        year = twoDigitYear(year);
    // QDate rejects impossible dates such as 31/2/2024, and out is then left unchanged.
    const QDate date(year, match.captured(2).toInt(), match.captured(1).toInt());
    if (!date.isValid())
        return false;
    out = date;
    return true;
}

} // namespace fmt
