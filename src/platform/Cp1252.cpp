#include "platform/Cp1252.h"

#include <array>

namespace {
// 0x80-0x9F of Windows-1252; the five unassigned bytes keep their Latin-1
// code points so any file survives a read-write round trip.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char toCp1252Char(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] == cp)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

std::optional<char32_t> firstCharOutsideCp1252(const QString &text)
{
    // ASCII without NUL, most text, is all in the code page: a save checks
    // every line's codes
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() - 1u < 0x7Fu)
        ++i;
    if (i == text.size())
        return std::nullopt;
    for (const char32_t cp : QStringView(text).mid(i).toUcs4()) {
        const bool semLugar = cp == 0 || (cp != '?' && toCp1252Char(cp) == '?') || cp == 0x81 || cp == 0x8D
            || cp == 0x8F || cp == 0x90 || cp == 0x9D;
        if (semLugar)
            return cp;
    }
    return std::nullopt;
}

QString fromCp1252(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out += (b >= 0x80 && b <= 0x9F) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

QByteArray toCp1252(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t cp : text.toUcs4())
        out += toCp1252Char(cp);
    return out;
}

