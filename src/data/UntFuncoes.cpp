/*
 * Pure helpers for SQL text and input checks. They cover quoting, MD5 of text, locale-independent
 * number text and a bindable value for doubles, Brazilian tax-number check digits, an e-mail
 * syntax state machine, garment-size ordering and small statement builders. The tax-number
 * validators share one check-digit routine, and the e-mail machine shares character classes from
 * the anonymous namespace. The statement builders append to the caller's string through
 * ListaParaTexto.
 */
#include "data/UntFuncoes.h"

#include "platform/Formats.h"
#include "platform/fb/FbApi.h"

#include <QCryptographicHash>

#include <cmath>
#include <cstdlib>

#include <stdexcept>

// O'Brien becomes 'O''Brien'.
QString QuotedStr(const QString& texto)
{
    QString r = texto;
    r.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}

QString GeraMD5(const QString& texto)
{
    QByteArray bytes;
    bytes.reserve(texto.size());
    // Each UTF-16 unit is hashed on its own, so "é" and "ã" hash alike, and a surrogate pair gives
    // two "?".
    for (QChar c : texto)
        bytes.append(c.unicode() < 128 ? char(c.unicode()) : '?');
    // toHex produces lower-case digits, which are then upper-cased.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())
        .toUpper();
}

QString Aspas(const QString& texto)
{
    return QuotedStr(texto);
}

QString FloatParaSQL(double valor)
{
    // The pinned format is the same on every machine; only its comma changes.
    QString r = fmt::floatToStr(valor);
    // When floatToStr writes a decimal comma, the first comma becomes a point, e.g. "12,5" gives
    // "12.5".
    const qsizetype virgula = r.indexOf(QLatin1Char(','));
    if (virgula >= 0)
        r[virgula] = QLatin1Char('.');
    return r;
}

QVariant ValorSQL(double valor)
{
    // The double of a decimal of at most four places and fifteen digits is
    // written as that decimal: it is bound as one without writing the text
    // (a save binds three per line). The division is exact in its operands
    // and rounds once, as reading the decimal does.
    static constexpr double kPotencias[] = {1, 10, 100, 1000, 10000};
    // Zero, including -0.0 since it compares equal, is bound as the integer 0.
    if (valor == 0)
        return QVariant::fromValue(qlonglong(0));
    // Infinite values, NaN and magnitudes of 1e11 or more skip the decimal search.
    if (std::isfinite(valor) && std::fabs(valor) < 1e11) {
        for (int casas = 0; casas < 5; ++casas) {
            // Trace for 12.25: with 0 places it rounds to 12, which is not equal. With 1 place,
            // 122.5 rounds to 123, and 12.3 is not equal. With 2 places, 1225/100 equals 12.25, so
            // Decimal{1225, 2} is returned.
            const qint64 unidades = std::llround(valor * kPotencias[casas]);
            // The bound keeps the scaled value within fifteen digits.
            if (std::llabs(unidades) < 1000000000000000LL && double(unidades) / kPotencias[casas] == valor)
                return casas == 0 ? QVariant::fromValue(qlonglong(unidades))
                                  : QVariant::fromValue(fb::Decimal{unidades, casas});
        }
    }
    QVariant v;
    // an exponent form goes as the double it was read from, as the text would
    return fb::plainNumber(FloatParaSQL(valor), v) ? v : QVariant(valor);
}

QString SomenteNumeros(const QString& texto)
{
    // The letters of ISENTO are matched by case, so "Isento" keeps only "I", and "12.345-6" keeps
    // "123456".
    static const QString kValidos = QStringLiteral("1234567890ISENTO");
    QString r;
    for (QChar c : texto)
        if (kValidos.contains(c))
            r += c;
    return r;
}

namespace {

// Weighted sum modulo 11: a remainder of 0 or 1 gives the digit 0, and any other remainder r gives
// 11 - r. For the CPF base 111444777 the sum is 162, the remainder 8, so the digit is 3. The base
// must have at least as many characters as there are weights.
int DigitoVerificador(const QString& base, const std::initializer_list<int>& pesos)
{
    int soma = 0;
    qsizetype i = 0;
    for (int peso : pesos)
        soma += (base[i++].unicode() - '0') * peso;
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

// Tax numbers: n digits, the last two being check digits over the others.
bool ConfereDigitos(const QString& texto, qsizetype n, const std::initializer_list<int>& pesos1,
                    const std::initializer_list<int>& pesos2)
{
    // Mask punctuation is dropped and only the first n kept characters count, so digits beyond n
    // are ignored.
    const QString s = SomenteNumeros(texto).left(n);
    if (s.size() != n)
        return false;
    bool soZeros = true;
    for (QChar c : s) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false; // a letter of ISENTO
        soZeros = soZeros && c == QLatin1Char('0');
    }
    // All zeros passes the arithmetic; typed with a mask it must still fail.
    if (soZeros)
        return false;
    // Both check digits are recomputed from the first n-2 digits, the second one over the base
    // plus the first. The CPF 111.444.777 gets 3 and then 5, so 111.444.777-35 passes.
    QString base = s.left(n - 2);
    base += QChar('0' + DigitoVerificador(base, pesos1));
    base += QChar('0' + DigitoVerificador(base, pesos2));
    return s == base;
}

bool EhAtomo(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    // Characters in the Latin-1 range 128 to 255 also count as atom characters.
    if (u >= 128 && u <= 255)
        return true;
    return u < 128 && QByteArrayView("!#$%&'*+-=?^_`{|}~").contains(char(u));
}

bool EhLetra(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool EhDigito(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool TemLetra(const QString& s)
{
    for (QChar c : s)
        if (EhLetra(c))
            return true;
    return false;
}

} // namespace

// Only the exact empty mask is rejected here; partly typed masks fail later on the length check.
bool ValidaCNPJ(const QString& texto)
{
    if (texto.isEmpty() || texto == QLatin1String("00000000000000") ||
        texto == QLatin1String("  .   .   /    -"))
        return false;
    return ConfereDigitos(texto, 14, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2},
                          {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
}

bool ValidaCPF(const QString& texto)
{
    if (texto.isEmpty() || texto == QLatin1String("00000000000") ||
        texto == QLatin1String("   .   .   -  "))
        return false;
    return ConfereDigitos(texto, 11, {10, 9, 8, 7, 6, 5, 4, 3, 2},
                          {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
}

// States: 0 is the start, 1 an unquoted word, 2 inside quotes, 3 after a backslash in quotes, 4
// after the closing quote, 5 after a dot in the local part, 6 the start of a domain label, 7
// inside a label and 8 after hyphens. For example "a.b@x-y.com" passes, while "a@b" fails because
// its domain has no dot.
bool ValidaEmail(const QString& texto)
{
    int estado = 0;
    bool pontoNoDominio = false;
    for (QChar c : texto) {
        switch (estado) {
        case 0:
        case 5:
            if (EhAtomo(c))
                estado = 1;
            else if (c == QLatin1Char('"'))
                estado = 2;
            else
                return false;
            break;
        case 1:
            if (EhAtomo(c))
                estado = 1;
            else if (c == QLatin1Char('@'))
                estado = 6;
            else if (c == QLatin1Char('.'))
                estado = 5;
            else
                return false;
            break;
        case 2:
            // Inside quotes any character up to 255 is accepted except carriage return.
            if (c == QLatin1Char('\r') || c.unicode() > 255)
                return false;
            if (c == QLatin1Char('"'))
                estado = 4;
            else if (c == QLatin1Char('\\'))
                estado = 3;
            break;
        case 3:
            estado = 2;
            break;
        case 4:
            if (c == QLatin1Char('@'))
                estado = 6;
            else if (c == QLatin1Char('.'))
                estado = 5;
            else
                return false;
            break;
        case 6:
            if (!EhLetra(c))
                return false;
            estado = 7;
            break;
        case 7:
            if (EhLetra(c) || EhDigito(c))
                estado = 7;
            else if (c == QLatin1Char('-'))
                estado = 8;
            else if (c == QLatin1Char('.')) {
                estado = 6;
                pontoNoDominio = true;
            } else
                return false;
            break;
        case 8:
            if (c == QLatin1Char('-'))
                estado = 8;
            else if (EhLetra(c) || EhDigito(c))
                estado = 7;
            else
                return false;
            break;
        }
    }
    // An address that ends after a dot (state 6) or after a hyphen (state 8) fails.
    return texto.isEmpty() || (estado == 7 && pontoNoDominio);
}

void OrdenaTamanhos(QStringList& lista)
{
    QStringList nova;
    auto contem = [](const QStringList& l, const QString& s) {
        return l.contains(s, Qt::CaseInsensitive);
    };
    // Fixed sizes are matched ignoring case but are appended in upper case.
    for (const char* t : {"BP", "BM", "BG"})
        if (contem(lista, QLatin1String(t)))
            nova.append(QLatin1String(t));
    // K sizes are entries starting with K in any case, those with 2 trimmed characters before
    // those with 3, appended upper-cased.
    for (qsizetype tamanho : {2, 3})
        for (const QString& s : lista)
            if (s.toUpper().startsWith(QLatin1Char('K')) && s.trimmed().size() == tamanho)
                nova.append(s.toUpper());
    // Entries without letters come single-character first, then the longer ones, each group in
    // list order: {"10","2","M","k4"} gives K4, 2, 10, M.
    for (bool curto : {true, false})
        for (const QString& s : lista)
            if (!TemLetra(s) && (s.trimmed().size() <= 1) == curto)
                nova.append(s);
    for (const char* t : {"PP", "P", "M", "G", "GG"})
        if (contem(lista, QLatin1String(t)))
            nova.append(QLatin1String(t));
    // The rest are entries not already present, compared ignoring case, so "k4" is not added again
    // after "K4".
    for (const QString& s : lista)
        if (!contem(nova, s))
            nova.append(s);
    lista = nova;
}

QString ZerosEsquerda(int valor, int largura)
{
    QString r = QString::number(valor);
    // 42 with width 5 gives "00042".
    if (r.size() < largura)
        r.prepend(QString(largura - r.size(), QLatin1Char('0')));
    return r;
}

void ListaParaTexto(const QStringList& lista, QString& resultado)
{
    for (const QString& linha : lista)
        resultado += linha + QLatin1Char(' ');
}

void MontaInsert(const QString& tabela, const QStringList& campos, QString& resultado)
{
    QStringList linhas;
    // For table T with fields A and B the appended text is "Insert into T ( A, B ) values ( :A,
    // :B) ".
    linhas << "Insert into " + tabela + " (";
    for (qsizetype i = 0; i < campos.size(); ++i)
        linhas << (i + 1 < campos.size() ? QString(campos[i] + ",") : campos[i]);
    linhas << QStringLiteral(") values (");
    for (qsizetype i = 0; i < campos.size(); ++i)
        linhas << ":" + campos[i] + (i + 1 < campos.size() ? "," : ")");
    ListaParaTexto(linhas, resultado);
}

QString MontaFiltroLike(const QString& campos, const QString& valores)
{
    const QStringList c = campos.split(QLatin1Char(';'));
    const QStringList v = valores.split(QLatin1Char(';'));
    // Counts are compared after splitting, so "A;B" with "'x'" throws.
    if (c.size() != v.size())
        throw std::invalid_argument("MontaFiltroLike: fields and values differ in number");
    QString r = QStringLiteral(" 1=1 ");
    for (qsizetype i = 0; i < c.size(); ++i)
        r += " and " + c[i] + " like " + v[i];
    return r;
}
