/*
 * Converts a DataSet to a little-endian binary stream and back, and packs named datasets into a
 * JSON object whose values are Base64 text of zlib-compressed streams. Writer and writeValue build
 * a stream: magic and version, the field definitions, then for each row a null bitmap followed by
 * its non-null values. Reader, readFieldDefs and readRows parse that layout and check every count,
 * code, flag and range before anything reaches the target dataset. A list is decoded member by
 * member against one shared ListBudget, so the inflated-byte and cell limits bound the whole list
 * rather than each member. Size checks run as early as they can: a member's field count is peeked
 * from a prefix of its zlib data, and declared counts are compared with the bytes left before
 * anything is reserved.
 */
#include "platform/DataSetStream.h"

#include "platform/net/Base64.h"
#include "platform/net/ZlibCodec.h"

#include <QStringDecoder>
#include <QtEndian>

#include <zlib.h>

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <limits>

// Keeps the QString for message() and gives runtime_error its UTF-8 form.
DataSetStreamError::DataSetStreamError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

namespace {

// Every stream starts with these four bytes; decodeDataSet and fieldCountOf both check them.
constexpr char kMagic[4] = {'D', 'S', 'E', 'T'};
// Only this version is read; any other value in the header is refused.
constexpr quint16 kVersion = 1;
// Largest Bcd scale: 10^18 is the biggest power of ten a qint64 holds, so pow10 of any larger
// scale would overflow.
constexpr int kMaxScale = 18;
// name length, type, size, scale, flags
constexpr qint64 kMinFieldBytes = 4 + 1 + 4 + 4 + 1;
// The only flag bit defined; readFieldDefs rejects a definition with any other bit set.
constexpr quint8 kFlagRequired = 0x01;
// Dates are stored as days relative to this Julian day, so 1970-01-02 is 1 and 1969-12-31 is -1.
constexpr qint64 kUnixEpochJulianDay = 2440588; // 1970-01-01
// A stored time must be below this many milliseconds.
constexpr qint64 kMsPerDay = 86400000;

// Codes written to the stream; streams already written depend on these numbers staying as they
// are.
enum TypeCode : quint8 {
    CodeString = 1,
    CodeSmallInt = 2,
    CodeInteger = 3,
    CodeLargeInt = 4,
    CodeFloat = 5,
    CodeBcd = 6,
    CodeBoolean = 7,
    CodeDate = 8,
    CodeTime = 9,
    CodeDateTime = 10,
    CodeBlob = 11,
    CodeMemo = 12,
};

// False only for Unknown, which encodeDataSet reports as a type that cannot be saved.
bool typeToCode(FieldType t, quint8 &code)
{
    switch (t) {
    case FieldType::String: code = CodeString; return true;
    case FieldType::SmallInt: code = CodeSmallInt; return true;
    case FieldType::Integer: code = CodeInteger; return true;
    case FieldType::LargeInt: code = CodeLargeInt; return true;
    case FieldType::Float: code = CodeFloat; return true;
    case FieldType::Bcd: code = CodeBcd; return true;
    case FieldType::Boolean: code = CodeBoolean; return true;
    case FieldType::Date: code = CodeDate; return true;
    case FieldType::Time: code = CodeTime; return true;
    case FieldType::DateTime: code = CodeDateTime; return true;
    case FieldType::Blob: code = CodeBlob; return true;
    case FieldType::Memo: code = CodeMemo; return true;
    case FieldType::Unknown: break;
    }
    return false;
}

// The inverse of typeToCode; any byte outside 1..12, 0 included, gives false, and readFieldDefs
// reports it.
bool codeToType(quint8 code, FieldType &t)
{
    switch (code) {
    case CodeString: t = FieldType::String; return true;
    case CodeSmallInt: t = FieldType::SmallInt; return true;
    case CodeInteger: t = FieldType::Integer; return true;
    case CodeLargeInt: t = FieldType::LargeInt; return true;
    case CodeFloat: t = FieldType::Float; return true;
    case CodeBcd: t = FieldType::Bcd; return true;
    case CodeBoolean: t = FieldType::Boolean; return true;
    case CodeDate: t = FieldType::Date; return true;
    case CodeTime: t = FieldType::Time; return true;
    case CodeDateTime: t = FieldType::DateTime; return true;
    case CodeBlob: t = FieldType::Blob; return true;
    case CodeMemo: t = FieldType::Memo; return true;
    default: return false;
    }
}

// Zero or a negative n gives 1. Callers keep n within 0..kMaxScale through checkFieldDef, so the
// product never overflows.
qint64 pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Every format error leaves through here as a DataSetStreamError.
[[noreturn]] void fail(const QString &message) { throw DataSetStreamError(message); }

// ---------------------------------------------------------------- writing

class Writer {
public:
    // Appends v in little-endian byte order whatever the host order, so a stream reads the same on
    // any machine.
    template <typename T>
    void put(T v)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(v, bytes);
        m_out.append(bytes, sizeof(T));
    }
    // Stores the IEEE-754 bit pattern unchanged, so NaN, infinities and -0.0 survive a round trip.
    void putDouble(double v) { put(std::bit_cast<quint64>(v)); }
    void putRaw(const char *p, qsizetype n) { m_out.append(p, n); }
    // The length prefix is a 32-bit count; anything longer fails with a message naming what it
    // was.
    void putBytes(const QByteArray &b, const QString &what)
    {
        if (b.size() > qsizetype(std::numeric_limits<quint32>::max()))
            fail(QStringLiteral("%1 is too large to store").arg(what));
        put(quint32(b.size()));
        m_out.append(b);
    }
    qsizetype size() const { return m_out.size(); }
    // Lets a row's null bits be set in its bitmap after the values that follow the bitmap are
    // written.
    char &at(qsizetype i) { return m_out[i]; }
    void appendZeros(qsizetype n) { m_out.append(n, '\0'); }
    // Moves the buffer out, leaving the writer empty.
    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

// The message shows the value's text, the field name and the field's type name.
[[noreturn]] void badValue(const QVariant &v, const FieldDef &f)
{
    fail(QStringLiteral("Value '%1' does not fit field '%2' (%3)")
             .arg(v.toString(), f.name, fieldTypeName(f.type)));
}

qint64 integerValue(const QVariant &v, const FieldDef &f, qint64 lo, qint64 hi)
{
    bool ok = false;
    qint64 i = 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // a fraction in an integer field is an error, not a rounding
        ok = std::isfinite(d) && std::fabs(d) < 9.2e18 && std::trunc(d) == d;
        if (ok)
            i = qint64(d);
    } else if (v.typeId() == QMetaType::QString) {
        // Strings are trimmed first, so surrounding spaces are accepted but any other non-digit
        // text fails.
        i = v.toString().trimmed().toLongLong(&ok);
    } else {
        // Other types go through toLongLong, whose ok flag rejects what it cannot convert.
        i = v.toLongLong(&ok);
    }
    if (!ok || i < lo || i > hi)
        badValue(v, f);
    return i;
}

// A Bcd is stored as the integer value × 10^scale: with scale 2, the int 7 becomes 700 and the
// double 3.5 becomes 350.
qint64 bcdMantissa(const QVariant &v, const FieldDef &f)
{
    const qint64 factor = pow10(f.scale);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short: {
        // Whole numbers stay exact instead of passing through a double.
        qint64 m = 0;
        // Overflow of the product is reported as a bad value instead of wrapping.
        if (__builtin_mul_overflow(v.toLongLong(), factor, &m))
            badValue(v, f);
        return m;
    }
    default: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // A rough bound near the qint64 limit that rejects huge and non-finite values before they
        // are formatted; a value just under it that still overflows fails at the toLongLong below.
        if (!ok || !std::isfinite(d) || std::fabs(d) * double(factor) >= 9.3e18)
            badValue(v, f);
        // The exact decimal digits of the double: multiplying by the factor
        // would round away digits above 2^53.
        QByteArray digits = QByteArray::number(d, 'f', f.scale);
        // Removing the point turns "-3.50" into "-350"; with scale 0 there is no point and nothing
        // changes.
        digits.replace('.', QByteArray());
        const qint64 m = digits.toLongLong(&ok);
        if (!ok)
            badValue(v, f);
        return m;
    }
    }
}

// The inverse of bcdMantissa: mantissa 350 with scale 2 gives 3.5.
double bcdValue(qint64 mantissa, int scale)
{
    // Below 2^53 both operands are exact, so the quotient is the double
    // nearest the decimal; above it the decimal text gives that instead.
    constexpr qint64 exactLimit = qint64(1) << 53;
    if (mantissa > -exactLimit && mantissa < exactLimit)
        return double(mantissa) / double(pow10(scale));
    // Text path: the digits "5" with scale 3 are padded to "0005", then the point goes before the
    // last three digits, giving "0.005". A sign is removed first and put back afterwards.
    QByteArray digits = QByteArray::number(mantissa);
    const bool negative = digits.startsWith('-');
    if (negative)
        digits.remove(0, 1);
    if (digits.size() <= scale)
        digits.prepend(QByteArray(scale + 1 - digits.size(), '0'));
    digits.insert(digits.size() - scale, '.');
    if (negative)
        digits.prepend('-');
    return digits.toDouble();
}

// Fails with v and f in the message when the day count does not fit 32 bits.
qint32 daysOf(const QDate &d, const QVariant &v, const FieldDef &f)
{
    const qint64 days = d.toJulianDay() - kUnixEpochJulianDay;
    if (days < std::numeric_limits<qint32>::min() || days > std::numeric_limits<qint32>::max())
        badValue(v, f);
    return qint32(days);
}

// Writes one value; false when it is stored as null (invalid dates and times).
bool writeValue(Writer &w, const FieldDef &f, const QVariant &v)
{
    // Every case that returns false has written nothing, so the caller can mark the cell null
    // without leaving stray bytes.
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo:
        // The value is coerced to a string first, so a number or date in a text field is stored as
        // its text, UTF-8 encoded.
        w.putBytes(coerceToFieldType(v, f.type).toString().toUtf8(),
            QStringLiteral("Text of field '%1'").arg(f.name));
        return true;
    case FieldType::Blob:
        w.putBytes(coerceToFieldType(v, f.type).toByteArray(),
            QStringLiteral("Blob of field '%1'").arg(f.name));
        return true;
    case FieldType::SmallInt:
        w.put(qint16(integerValue(v, f, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max())));
        return true;
    case FieldType::Integer:
        w.put(qint32(integerValue(v, f, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())));
        return true;
    case FieldType::LargeInt:
        w.put(integerValue(v, f, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()));
        return true;
    case FieldType::Float: {
        bool ok = false;
        // Any value QVariant can turn into a double is accepted; anything else is a bad value.
        const double d = v.toDouble(&ok);
        if (!ok)
            badValue(v, f);
        w.putDouble(d);
        return true;
    }
    case FieldType::Bcd:
        w.put(bcdMantissa(v, f));
        return true;
    case FieldType::Boolean:
        // Every variant goes through toBool, so this case never fails.
        w.put(quint8(v.toBool() ? 1 : 0));
        return true;
    case FieldType::Date: {
        // A date that is invalid after coercion, such as text that does not parse, is stored as
        // null rather than reported.
        const QDate d = coerceToFieldType(v, f.type).toDate();
        if (!d.isValid())
            return false;
        w.put(daysOf(d, v, f));
        return true;
    }
    case FieldType::Time: {
        const QTime t = coerceToFieldType(v, f.type).toTime();
        if (!t.isValid())
            return false;
        // Milliseconds since midnight, 0..86399999.
        w.put(qint32(t.msecsSinceStartOfDay()));
        return true;
    }
    case FieldType::DateTime: {
        // Wall-clock date and time, no zone: what the database holds.
        const QDateTime dt = coerceToFieldType(v, f.type).toDateTime();
        if (!dt.isValid())
            return false;
        // Two 32-bit values, the days first and then the milliseconds, matching the reading order.
        w.put(daysOf(dt.date(), v, f));
        w.put(qint32(dt.time().msecsSinceStartOfDay()));
        return true;
    }
    case FieldType::Unknown:
        break;
    }
    // Only Unknown gets here, and encodeDataSet already refuses that type before any row is
    // written.
    badValue(v, f);
}

// Applied when definitions are written and again after they are read, so a stream never carries a
// negative size or a scale outside 0..18.
void checkFieldDef(const FieldDef &f)
{
    if (f.size < 0)
        fail(QStringLiteral("Field '%1' has a negative size").arg(f.name));
    if (f.scale < 0 || f.scale > kMaxScale)
        fail(QStringLiteral("Field '%1' has scale %2 outside 0..%3").arg(f.name).arg(f.scale).arg(kMaxScale));
}

// ---------------------------------------------------------------- reading

class Reader {
public:
    // Holds pointers into b, so b must outlive the reader and every view that bytes() returns.
    explicit Reader(const QByteArray &b)
        : m_p(b.constData())
        , m_end(b.constData() + b.size())
    {
    }
    qint64 remaining() const { return m_end - m_p; }
    // Every read passes through this check, so a short stream fails and names what was being read
    // instead of running past the end.
    void need(qint64 n, const char *what) const
    {
        if (n > remaining())
            fail(QStringLiteral("Dataset stream is truncated (%1)").arg(QLatin1String(what)));
    }
    template <typename T>
    T get(const char *what)
    {
        need(sizeof(T), what);
        // Reads from any alignment, little-endian, as Writer::put wrote it.
        const T v = qFromLittleEndian<T>(m_p);
        m_p += sizeof(T);
        return v;
    }
    // Returns a view into the source, not a copy; callers copy or decode it before the source is
    // gone.
    QByteArrayView bytes(qint64 n, const char *what)
    {
        need(n, what);
        const QByteArrayView v(m_p, qsizetype(n));
        m_p += n;
        return v;
    }
    // A 32-bit length followed by that many bytes; bytes() checks the length against what remains.
    QByteArrayView lengthPrefixed(const char *what) { return bytes(get<quint32>(what), what); }
    QString utf8(const char *what)
    {
        const QByteArrayView raw = lengthPrefixed(what);
        // A leading U+FEFF is text, not a marker to drop.
        QStringDecoder decoder(QStringDecoder::Utf8,
            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        // Decodes one complete value with no state carried over; any malformed sequence sets
        // hasError, which ends decoding.
        QString s = decoder.decode(raw);
        if (decoder.hasError())
            fail(QStringLiteral("Dataset stream has invalid UTF-8 (%1)").arg(QLatin1String(what)));
        return s;
    }

private:
    const char *m_p;
    const char *m_end;
};

// A day count that QDate cannot represent fails as an invalid date.
QDate dateOfDays(qint32 days)
{
    const QDate d = QDate::fromJulianDay(kUnixEpochJulianDay + days);
    if (!d.isValid())
        fail(QStringLiteral("Dataset stream has an invalid date"));
    return d;
}

// Only 0..86399999 is accepted; any other value is corrupt.
QTime timeOfMs(qint32 ms)
{
    if (ms < 0 || ms >= kMsPerDay)
        fail(QStringLiteral("Dataset stream has an invalid time"));
    return QTime::fromMSecsSinceStartOfDay(ms);
}

// Reads one value in the layout writeValue uses for the field's type; null cells never reach this
// function.
QVariant readValue(Reader &r, const FieldDef &f)
{
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo:
        return r.utf8("text value");
    case FieldType::Blob:
        return r.lengthPrefixed("blob value").toByteArray();
    case FieldType::SmallInt:
        // SmallInt and Integer come back as int, LargeInt as qint64.
        return int(r.get<qint16>("small integer"));
    case FieldType::Integer:
        return int(r.get<qint32>("integer"));
    case FieldType::LargeInt:
        return r.get<qint64>("large integer");
    case FieldType::Float:
        // Rebuilds the double from its raw bits, the inverse of putDouble.
        return std::bit_cast<double>(r.get<quint64>("float"));
    case FieldType::Bcd:
        return bcdValue(r.get<qint64>("decimal"), f.scale);
    case FieldType::Boolean: {
        const quint8 b = r.get<quint8>("boolean");
        // Only 0 and 1 are valid, the two bytes writeValue emits.
        if (b > 1)
            fail(QStringLiteral("Dataset stream has an invalid boolean"));
        return b == 1;
    }
    case FieldType::Date:
        return dateOfDays(r.get<qint32>("date"));
    case FieldType::Time:
        return timeOfMs(r.get<qint32>("time"));
    case FieldType::DateTime: {
        // The date is read before the time, in the order they were written.
        const QDate d = dateOfDays(r.get<qint32>("timestamp"));
        return QDateTime(d, timeOfMs(r.get<qint32>("timestamp")));
    }
    case FieldType::Unknown:
        break;
    }
    // readFieldDefs never produces Unknown, since codeToType has no code for it.
    fail(QStringLiteral("Dataset stream has a field of unknown type"));
}

// The cells a dataset of this shape costs, its field definitions included.
qint64 cellsOfShape(qint64 fields, qint64 rows) { return fields * (rows + kCellsPerFieldDef); }

// Refuses a field count past the cap or the budget before anything is kept.
void checkFieldCount(quint32 count, qint64 maxCells)
{
    // The fixed cap is checked first so its message names the limit; then the definitions alone,
    // with zero rows, are measured against maxCells.
    if (qint64(count) > kMaxDataSetFields)
        throw DataSetTooLarge(
            QStringLiteral("Dataset stream has %1 fields, more than %2").arg(count).arg(kMaxDataSetFields));
    if (cellsOfShape(count, 0) > maxCells)
        throw DataSetTooLarge(QStringLiteral("Dataset stream is too large (%1 fields)").arg(count));
}

// A definition costs far more in memory than on the wire: a stream of
// millions of them is refused before they are read.
std::vector<FieldDef> readFieldDefs(Reader &r, qint64 maxCells)
{
    const quint32 count = r.get<quint32>("field count");
    checkFieldCount(count, maxCells);
    // Each definition takes at least kMinFieldBytes (14 bytes), so a count that cannot fit in the
    // bytes left is refused before reserve allocates for it; 1000 fields need at least 14000
    // bytes.
    if (qint64(count) * kMinFieldBytes > r.remaining())
        fail(QStringLiteral("Dataset stream declares %1 fields, more than its data holds").arg(count));
    std::vector<FieldDef> defs;
    defs.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        FieldDef f;
        f.name = r.utf8("field name");
        const quint8 code = r.get<quint8>("field type");
        if (!codeToType(code, f.type))
            fail(QStringLiteral("Dataset stream has unknown type code %1 for field '%2'").arg(code).arg(f.name));
        f.size = r.get<qint32>("field size");
        f.scale = r.get<qint32>("field scale");
        const quint8 flags = r.get<quint8>("field flags");
        // Unknown flag bits are rejected, not ignored.
        if (flags & ~kFlagRequired)
            fail(QStringLiteral("Dataset stream has unknown flags for field '%1'").arg(f.name));
        f.required = flags & kFlagRequired;
        // Size and scale are checked as when writing, so a corrupt scale can never reach pow10 or
        // bcdValue.
        checkFieldDef(f);
        defs.push_back(std::move(f));
    }
    return defs;
}

std::vector<Row> readRows(Reader &r, const std::vector<FieldDef> &defs, qint64 maxCells)
{
    const quint32 count = r.get<quint32>("row count");
    const qint64 fields = qint64(defs.size());
    // Bytes of null bitmap per row, rounded up: 10 fields need (10 + 7) / 8 = 2.
    const qint64 bitmapBytes = (fields + 7) / 8;
    // With no fields each row takes zero bytes, so any row count would pass the checks below; such
    // a stream is refused.
    if (count > 0 && fields == 0)
        fail(QStringLiteral("Dataset stream has rows but no fields"));
    // Each row needs at least its bitmap, so the declared count is bounded by the bytes left
    // before anything is reserved.
    if (qint64(count) * bitmapBytes > r.remaining())
        fail(QStringLiteral("Dataset stream declares %1 rows, more than its data holds").arg(count));
    // The cell budget covers definitions and rows together and is checked before any row is built.
    if (cellsOfShape(fields, count) > maxCells)
        throw DataSetTooLarge(
            QStringLiteral("Dataset stream is too large (%1 rows of %2 fields)").arg(count).arg(fields));

    std::vector<Row> rows;
    rows.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        const QByteArrayView bitmap = r.bytes(bitmapBytes, "null bitmap");
        // Bits past the last field must be zero: with 10 fields the second byte may use only bits
        // 0 and 1, so that byte shifted right by 2 must be 0.
        if (fields % 8 != 0 && (quint8(bitmap.back()) >> (fields % 8)) != 0)
            fail(QStringLiteral("Dataset stream has stray bits in a null bitmap"));
        // Cells start as null QVariants; only those whose bit is clear are read.
        Row row(defs.size());
        for (qint64 c = 0; c < fields; ++c) {
            // Field c's null bit is bit c % 8 of byte c / 8, as encodeDataSet sets it; field 9 is
            // bit 1 of byte 1.
            const bool isNull = (quint8(bitmap[c / 8]) >> (c % 8)) & 1;
            if (!isNull)
                row[size_t(c)] = readValue(r, defs[size_t(c)]);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---------------------------------------------------------------- lists

// Collects the members of a top-level object of strings, keeping repeated
// names, which a JSON DOM would merge.
class ListCollector {
public:
    using json = nlohmann::ordered_json;
    // Key and value pairs in document order, repeated keys included.
    std::vector<std::pair<std::string, std::string>> members;
    // Set by the first rejected event; sax_parse stops as soon as a handler returns false.
    QString error;

    // Any value that is not a string, at the top level or as a member, is rejected.
    bool null() { return notString(); }
    bool boolean(bool) { return notString(); }
    bool number_integer(json::number_integer_t) { return notString(); }
    bool number_unsigned(json::number_unsigned_t) { return notString(); }
    bool number_float(json::number_float_t, const json::string_t &) { return notString(); }
    bool binary(json::binary_t &) { return notString(); }
    bool start_array(std::size_t) { return notString(); }
    // Never reached, because start_array always fails.
    bool end_array() { return true; }
    // Only the top-level object is accepted; a nested object counts as a member that is not a
    // string.
    bool start_object(std::size_t)
    {
        if (m_inObject)
            return notString();
        m_inObject = true;
        return true;
    }
    bool end_object() { return true; }
    // Holds the key until its value arrives in string().
    bool key(json::string_t &k)
    {
        m_key = k;
        return true;
    }
    bool string(json::string_t &s)
    {
        // A bare top-level string is not a list.
        if (!m_inObject)
            return notString();
        members.emplace_back(std::move(m_key), std::move(s));
        return true;
    }
    // Keeps the parser's message; returning false ends parsing.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        error = QStringLiteral("Dataset list is not valid JSON: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }

private:
    // Says the input is not an object when the failure comes before the top-level object opens,
    // and names the member's key otherwise.
    bool notString()
    {
        if (!m_inObject)
            error = QStringLiteral("Dataset list is not a JSON object");
        else
            error = QStringLiteral("Dataset list member '%1' is not a string").arg(QString::fromStdString(m_key));
        return false;
    }

    bool m_inObject = false;
    std::string m_key;
};

// Uses the dataset's visible record count; decodeMember charges this against the list's remaining
// cells.
qint64 cellsOf(const DataSet &ds)
{
    return cellsOfShape(qint64(ds.fieldDefs().size()), ds.recordCount());
}

// The first bytes a zlib stream inflates to (fewer when it is shorter or
// damaged; the whole inflation judges it). Enough to read a stream's header
// before paying for all of it.
QByteArray inflatePrefix(const QByteArray &zipped, int n)
{
    // The output buffer holds exactly n bytes; inflation stops once it is full.
    QByteArray out(n, '\0');
    z_stream z{};
    // When zlib cannot start, the empty result makes fieldCountOf return -1.
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zipped.constData()));
    // avail_in is a uInt, so input beyond its range is not offered; the header lies in the first
    // bytes anyway.
    z.avail_in = uInt(std::min<qsizetype>(zipped.size(), std::numeric_limits<uInt>::max()));
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(n);
    int rc = Z_OK;
    // Ends at the end of the stream, at any error, or once n bytes are produced.
    while (rc == Z_OK && z.avail_out > 0)
        rc = inflate(&z, Z_NO_FLUSH);
    // Keeps only the bytes actually produced.
    out.truncate(n - qsizetype(z.avail_out));
    inflateEnd(&z);
    return out;
}

// The field count a zlib-packed stream declares, read before the stream is
// inflated: a small list can unfold into gigabytes of definitions. -1 when
// the header cannot be read (the whole decoding then names what is wrong).
qint64 fieldCountOf(const QByteArray &zipped)
{
    // Magic (4 bytes), version (2) and field count (4): 10 bytes, with the count in the last four.
    constexpr int kHeaderBytes = sizeof kMagic + sizeof(quint16) + sizeof(quint32);
    const QByteArray head = inflatePrefix(zipped, kHeaderBytes);
    // The version is not checked here; the full decoding checks it.
    if (head.size() < kHeaderBytes || !head.startsWith(QByteArrayView(kMagic, sizeof kMagic)))
        return -1;
    // The same little-endian count that readFieldDefs reads later.
    return qFromLittleEndian<quint32>(head.constData() + kHeaderBytes - sizeof(quint32));
}

// For example, 3145728 bytes gives "3" and 1572864 gives "1.5".
QString mebibytes(qint64 bytes)
{
    return QString::number(double(bytes) / double(qint64(1) << 20), 'g', 6);
}

// The message names limits.maxCells, the limit of the whole list, not what is left of it.
QString excessoCelulas(const DataSetListLimits &limits)
{
    return QStringLiteral("Os dados enviados pelo servidor passam do limite de %1 células; nada foi gravado")
        .arg(limits.maxCells);
}

// What is left of a list's limits while its datasets are decoded in turn.
struct ListBudget {
    // Inflated bytes still allowed for the members not yet decoded.
    qint64 bytes;
    // Cells still allowed for the members not yet decoded.
    qint64 cells;
};

// position is 0-based and shown 1-based in messages. Each member's inflated size and cells are
// charged to budget, so the limits hold for the list as a whole: with 1000 cells and a first
// member costing 600, the second may cost at most 400.
std::unique_ptr<DataSet> decodeMember(size_t position, const QString &name, const std::string &text,
                                      ListBudget &budget, const DataSetListLimits &limits)
{
    const QString where = QStringLiteral("Dataset %1 ('%2') of the list").arg(position + 1).arg(name);
    QByteArray zipped;
    try {
        zipped = base64Decode(QByteArray::fromStdString(text));
    } catch (const Base64Error &e) {
        fail(QStringLiteral("%1 is not valid Base64: %2").arg(where, e.message()));
    }
    // Read before inflating, so an oversized member fails without its data ever being expanded.
    const qint64 fields = fieldCountOf(zipped);
    if (fields > kMaxDataSetFields)
        throw DataSetTooLarge(QStringLiteral("Os dados enviados pelo servidor passam do limite de %1 campos por tabela "
                                             "(uma tem %2); nada foi gravado")
                                  .arg(kMaxDataSetFields)
                                  .arg(fields));
    // Even with no rows, that many definitions would exceed what is left of the cell budget.
    if (cellsOfShape(fields, 0) > budget.cells)
        throw DataSetTooLarge(excessoCelulas(limits));
    QByteArray stream;
    try {
        // The inflation limit is the smaller of the list's remaining bytes and the cap for one
        // stream.
        stream = zlibInflate(zipped, std::min(budget.bytes, kMaxDataSetStreamBytes));
    } catch (const ZlibLimitError &) {
        throw DataSetTooLarge(
            QStringLiteral("Os dados enviados pelo servidor passam do limite de %1 MiB descompactados; "
                           "nada foi gravado")
                .arg(mebibytes(limits.maxInflatedBytes)));
    } catch (const ZlibError &e) {
        fail(QStringLiteral("%1 is not a valid zlib stream: %2").arg(where, e.message()));
    }
    // Charged as soon as the member is inflated.
    budget.bytes -= stream.size();
    auto ds = std::make_unique<DataSet>();
    try {
        // The member may use only what is left of the list's cell budget.
        decodeDataSet(stream, *ds, budget.cells);
    } catch (const DataSetTooLarge &) {
        throw DataSetTooLarge(excessoCelulas(limits));
    } catch (const DataSetStreamError &e) {
        fail(QStringLiteral("%1: %2").arg(where, e.message()));
    }
    budget.cells -= cellsOf(*ds);
    return ds;
}

} // namespace

// Writes the rows the dataset shows, in its current order, so rows its filter hides are not saved.
// An open dataset with no rows gives a stream of definitions only.
QByteArray encodeDataSet(const DataSet &dataSet)
{
    if (!dataSet.active())
        fail(QStringLiteral("Cannot save a closed dataset"));
    const std::vector<FieldDef> &defs = dataSet.fieldDefs();
    const int rowCount = dataSet.recordCount();
    // Such rows would have an empty bitmap and no values, a shape readRows refuses.
    if (rowCount > 0 && defs.empty())
        fail(QStringLiteral("Cannot save rows of a dataset without fields"));

    Writer w;
    w.putRaw(kMagic, sizeof kMagic);
    w.put(kVersion);
    w.put(quint32(defs.size()));
    // All definitions are checked and written before any row, so a type that cannot be saved fails
    // before any row data is produced.
    for (const FieldDef &f : defs) {
        quint8 code = 0;
        if (!typeToCode(f.type, code))
            fail(QStringLiteral("Field '%1' has a type that cannot be saved").arg(f.name));
        checkFieldDef(f);
        w.putBytes(f.name.toUtf8(), QStringLiteral("Field name"));
        w.put(code);
        w.put(qint32(f.size));
        w.put(qint32(f.scale));
        w.put(quint8(f.required ? kFlagRequired : 0));
    }
    w.put(quint32(rowCount));
    const qsizetype bitmapBytes = qsizetype((defs.size() + 7) / 8);
    for (int r = 0; r < rowCount; ++r) {
        // rowAt indexes the dataset's view, matching recordCount.
        const Row &row = dataSet.rowAt(r);
        const qsizetype bitmapAt = w.size();
        // A zeroed bitmap reserves its place ahead of the values; bits are set as null cells turn
        // up.
        w.appendZeros(bitmapBytes);
        for (size_t c = 0; c < defs.size(); ++c) {
            // A row shorter than the definitions stores its missing cells as null.
            const QVariant v = c < row.size() ? row[c] : QVariant();
            // Short-circuit order: writeValue runs only for non-null values, and its false (an
            // invalid date or time) marks the cell null too.
            const bool isNull = !v.isValid() || v.isNull() || !writeValue(w, defs[c], v);
            if (isNull)
                w.at(bitmapAt + qsizetype(c / 8)) |= char(1 << (c % 8));
        }
    }
    return w.take();
}

void decodeDataSet(const QByteArray &stream, DataSet &into)
{
    // Decodes with the default cell limit.
    decodeDataSet(stream, into, kMaxDataSetCells);
}

void decodeDataSet(const QByteArray &stream, DataSet &into, qint64 maxCells)
{
    // The whole stream is parsed and checked before into is touched, so a failing stream leaves
    // into as it was.
    Reader r(stream);
    const QByteArrayView magic = r.bytes(sizeof kMagic, "magic");
    if (magic != QByteArrayView(kMagic, sizeof kMagic))
        fail(QStringLiteral("Not a dataset stream"));
    const quint16 version = r.get<quint16>("version");
    if (version != kVersion)
        fail(QStringLiteral("Unsupported dataset stream version %1").arg(version));
    std::vector<FieldDef> defs = readFieldDefs(r, maxCells);
    std::vector<Row> rows = readRows(r, defs, maxCells);
    // Trailing bytes are refused: a stream must end exactly after its last row.
    if (r.remaining() != 0)
        fail(QStringLiteral("Dataset stream has %1 unexpected bytes at its end").arg(r.remaining()));

    // Rows are set after the definitions they are sized to, then the dataset is reopened with its
    // cursor on the first row.
    into.close();
    into.setFieldDefs(defs);
    into.setRows(std::move(rows));
    into.open();
    into.first();
}

QByteArray encodeDataSetList(const std::vector<std::pair<QString, const DataSet *>> &dataSets)
{
    // Written member by member so that repeated names survive.
    QByteArray json = "{";
    for (const auto &[name, ds] : dataSets) {
        // A null pointer fails and names its entry.
        if (!ds)
            fail(QStringLiteral("Dataset '%1' of the list is missing").arg(name));
        // A comma goes before every member but the first; until then the buffer holds only "{".
        if (json.size() > 1)
            json += ',';
        // The JSON library writes the name so that quotes and escapes come out right.
        json += QByteArray::fromStdString(nlohmann::ordered_json(name.toStdString()).dump());
        // Base64 text uses only characters JSON needs no escape for, so it goes between quotes as
        // it is.
        json += ":\"" + base64Encode(zlibDeflate(encodeDataSet(*ds))) + '"';
    }
    json += '}';
    return json;
}

NamedDataSets decodeDataSetList(const QByteArray &json, const DataSetListLimits &limits)
{
    ListCollector collector;
    // Streaming parse through ListCollector, so repeated names and their order survive.
    const bool ok = nlohmann::ordered_json::sax_parse(json.constData(), json.constData() + json.size(), &collector);
    // sax_parse returns false both on a syntax error and when the collector rejected a value; the
    // collector's message is used when it has one.
    if (!ok || !collector.error.isEmpty())
        fail(collector.error.isEmpty() ? QStringLiteral("Dataset list is not valid JSON") : collector.error);
    NamedDataSets out;
    out.reserve(collector.members.size());
    // One budget shared by every member of the list.
    ListBudget budget{limits.maxInflatedBytes, limits.maxCells};
    for (size_t i = 0; i < collector.members.size(); ++i) {
        const QString name = QString::fromStdString(collector.members[i].first);
        out.emplace_back(name, decodeMember(i, name, collector.members[i].second, budget, limits));
    }
    return out;
}

NamedDataSets decodeDataSetList(const nlohmann::ordered_json &object, const DataSetListLimits &limits)
{
    // Here the object is already parsed, so repeated names have been merged by the DOM; members
    // come in the object's order.
    if (!object.is_object())
        fail(QStringLiteral("Dataset list is not a JSON object"));
    NamedDataSets out;
    out.reserve(object.size());
    size_t i = 0;
    ListBudget budget{limits.maxInflatedBytes, limits.maxCells};
    for (const auto &[key, value] : object.items()) {
        const QString name = QString::fromStdString(key);
        // The first member that is not a string stops decoding; members before it are already
        // decoded but discarded with the exception.
        if (!value.is_string())
            fail(QStringLiteral("Dataset list member '%1' is not a string").arg(name));
        out.emplace_back(name, decodeMember(i++, name, value.get_ref<const std::string &>(), budget, limits));
    }
    return out;
}
