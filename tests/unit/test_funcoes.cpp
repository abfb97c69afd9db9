/*
 * Tests the general helpers of UntFuncoes: MD5 of text, SQL quoting and number text, digit
 * extraction, CPF and CNPJ check digits, e-mail checks, OrdenaTamanhos ordering, zero padding and
 * small SQL text builders. valorDoTexto and mesmoValor let the ValorSQL test check its value
 * against what FloatParaSQL's text reads back as through fb::plainNumber, matching type first and
 * then value exactly. Two tests change QLocale's default to show the output does not follow it.
 */
#include "data/UntFuncoes.h"
#include "platform/fb/FbApi.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <stdexcept>

// Characters outside 7-bit ASCII become one '?' per UTF-16 unit before hashing, so the emoji, a
// surrogate pair, counts as two.
TEST(Funcoes, GeraMD5HashesSevenBitAsciiInUpperHex)
{
    struct Caso {
        QString texto;
        const char* md5;
    };
    const Caso casos[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {QString::fromUtf8("ação"), "B4A84869C331443BCBBB49FF63DCA3AA"}, // as "a??o"
        {QString::fromUtf8("a😀"), "DD59FECEDD4C2BF8682C6CC05F051F53"},   // as "a??"
    };
    for (const Caso& c : casos)
        EXPECT_EQ(GeraMD5(c.texto), QLatin1String(c.md5)) << c.texto.toStdString();
}

TEST(Funcoes, QuotingDoublesEmbeddedQuotes)
{
    EXPECT_EQ(QuotedStr(""), "''");
    // Each embedded quote is doubled and the whole is wrapped in single quotes; Aspas gives the
    // same form.
    EXPECT_EQ(QuotedStr("D'Ávila"), QString::fromUtf8("'D''Ávila'"));
    EXPECT_EQ(Aspas("O'Neil's"), "'O''Neil''s'");
}

TEST(Funcoes, FloatParaSQLIgnoresTheLocale)
{
    // The restore at the end still runs when a check fails, since EXPECT does not leave the test.
    const QLocale antes;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    struct Caso {
        double valor;
        const char* texto;
    };
    // At most 15 significant digits, so 0.1 + 0.2 prints 0.3 and 1/3 prints fifteen 3s. Very small
    // and very large values use E with no plus sign, as in 1.5E-6 and 1.23456789012346E17.
    const Caso casos[] = {
        {1.5, "1.5"},
        {0.1 + 0.2, "0.3"},
        {100, "100"},
        {-2.25, "-2.25"},
        {1234567.891, "1234567.891"},
        {0, "0"},
        {0.0001, "0.0001"},
        {0.0000015, "1.5E-6"},
        {1e20, "1E20"},
        {123456789012345678.0, "1.23456789012346E17"},
        {999999999999999.0, "999999999999999"},
        {1.0 / 3, "0.333333333333333"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(FloatParaSQL(c.valor), QLatin1String(c.texto)) << c.valor;
    QLocale::setDefault(antes);
}

// What a number's SQL text reads back as: the value ValorSQL must bind.
QVariant valorDoTexto(double v)
{
    QVariant r;
    // When plainNumber does not read the text, the double itself is what ValorSQL is expected to
    // bind.
    return fb::plainNumber(FloatParaSQL(v), r) ? r : QVariant(v);
}

bool mesmoValor(const QVariant& a, const QVariant& b)
{
    // A Decimal and a double of the same value are different bindings.
    if (a.metaType() != b.metaType())
        return false;
    // Decimals compare by units and scale, so units 150 at scale 2 differs from units 15 at scale
    // 1.
    if (a.metaType() == QMetaType::fromType<fb::Decimal>())
        return a.value<fb::Decimal>().units == b.value<fb::Decimal>().units &&
               a.value<fb::Decimal>().scale == b.value<fb::Decimal>().scale;
    // Doubles compare by bits, so -0.0 differs from 0.0.
    if (a.typeId() == QMetaType::Double)
        return std::bit_cast<quint64>(a.toDouble()) == std::bit_cast<quint64>(b.toDouble());
    return a == b;
}

TEST(Funcoes, ValorSQLBindsWhatTheNumbersTextReads)
{
    // Signed zero, binary rounding cases such as 2.675 and 4.35 * 100, values at 15 digits,
    // infinity and NaN.
    const double casos[] = {0,       -0.0,    1,          -1,        0.1 + 0.2,         2.675,   1.005,
                            0.29,    12.5,    -3.5,       0.0001,    0.00015,           0.00001, 1.0 / 3,
                            1e11,    99999999999.9999, 123456789.1234, 999999999999999.0, 1e15,    1e20,
                            1e-20,   -7.125,  4.35 * 100, 0.7 * 3,   std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (double v : casos)
        EXPECT_TRUE(mesmoValor(ValorSQL(v), valorDoTexto(v))) << v;
    // money and quantities as lines carry them, and sums and products of them
    std::mt19937_64 gerador(42);
    for (int i = 0; i < 200000; ++i) {
        const int casas = int(gerador() % 7);
        const double escala = std::pow(10.0, casas);
        // v has 0 to 6 decimals over about ±1e12 scaled down; w is a sum and product built from
        // it, and the third value is a random bit pattern.
        const double v = double(qint64(gerador() % 2000000000000ULL) - 1000000000000LL) / escala;
        const double w = v * 1.1 + double(gerador() % 1000) / 100;
        for (double x : {v, w, std::bit_cast<double>(gerador() | 0x3000000000000000ULL)})
            ASSERT_TRUE(mesmoValor(ValorSQL(x), valorDoTexto(x))) << std::setprecision(17) << x;
    }
}

TEST(Funcoes, SomenteNumerosKeepsDigitsAndIsento)
{
    EXPECT_EQ(SomenteNumeros("12.345.678/0001-95"), "12345678000195");
    EXPECT_EQ(SomenteNumeros("ISENTO"), "ISENTO");
    EXPECT_EQ(SomenteNumeros("Isento x"), "I");
    // Texts longer than 255 characters are read to the end.
    EXPECT_EQ(SomenteNumeros(QString(300, QLatin1Char('a')) + "12"), "12");
}

TEST(Funcoes, TaxNumberCheckDigits)
{
    struct Caso {
        const char* texto;
        bool cnpj;
        bool valido;
    };
    // Masks are stripped. All-zero numbers, masks with no digits and numbers one digit short all
    // fail.
    const Caso casos[] = {
        {"11.222.333/0001-81", true, true},
        {"12345678000195", true, true},
        {"11.222.333/0001-82", true, false},
        {"11.222.333/0001-18", true, false},
        {"00000000000000", true, false},
        {"00.000.000/0000-00", true, false},
        {"ISENTO", true, false},
        {"", true, false},
        {"  .   .   /    -", true, false},
        {"1122233300018", true, false},
        {"529.982.247-25", false, true},
        {"12345678909", false, true},
        {"529.982.247-24", false, false},
        {"000.000.000-00", false, false},
        {"   .   .   -  ", false, false},
        {"5299822472", false, false},
        {"", false, false},
    };
    for (const Caso& c : casos) {
        // cnpj picks which validator reads the same kind of text.
        const bool r = c.cnpj ? ValidaCNPJ(c.texto) : ValidaCPF(c.texto);
        EXPECT_EQ(r, c.valido) << c.texto;
    }
}

TEST(Funcoes, ValidaEmail)
{
    struct Caso {
        QString texto;
        bool valido;
    };
    // An empty address counts as valid, and quoted local parts and accented Latin letters pass. A
    // domain without a dot, a label that starts with a digit or ends in '-', doubled dots, a
    // trailing space, a CJK character and a bare CR in quotes all fail.
    const Caso casos[] = {
        {"", true},
        {"a@b.com", true},
        {"nome.sobrenome@loja-x.com.br", true},
        {"\"a\\\"b\"@x.com", true},
        {QString::fromUtf8("joão@x.com"), true},
        {"a@b", false},
        {"a@1b.com", false},
        {"a..b@x.com", false},
        {"a@b..com", false},
        {"a@b.c-", false},
        {"a@b.com ", false},
        {"@b.com", false},
        {QString::fromUtf8("中@x.com"), false},
        {"\"a\rb\"@x.com", false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ValidaEmail(c.texto), c.valido) << c.texto.toStdString();
}

TEST(Funcoes, OrdenaTamanhos)
{
    struct Caso {
        QStringList entrada;
        QStringList saida;
    };
    // Order follows the size codes rather than text order, and lower-case input comes back
    // upper-cased, as 'gg' and 'p' show.
    const Caso casos[] = {
        {{"G", "10", "P", "2", "BM", "K2", "M", "GG", "PP", "U"},
         {"BM", "K2", "2", "10", "PP", "P", "M", "G", "GG", "U"}},
        {{"K10", "k2", "M", "1", "BG", "BP"}, {"BP", "BG", "K2", "K10", "1", "M"}},
        {{"42", "38", "4", "1"}, {"4", "1", "42", "38"}},
        {{"gg", "p", "XG"}, {"P", "GG", "XG"}},
        {{}, {}},
    };
    for (const Caso& c : casos) {
        QStringList l = c.entrada;
        OrdenaTamanhos(l);
        EXPECT_EQ(l, c.saida) << c.entrada.join(',').toStdString();
    }
}

TEST(Funcoes, ZerosEsquerda)
{
    EXPECT_EQ(ZerosEsquerda(1, 5), "00001");
    EXPECT_EQ(ZerosEsquerda(100, 5), "00100");
    // Padding never truncates: 123456 keeps six digits.
    EXPECT_EQ(ZerosEsquerda(123456, 5), "123456");
    EXPECT_EQ(ZerosEsquerda(-5, 3), "0-5");
}

TEST(Funcoes, TextBuildersAppend)
{
    // ListaParaTexto appends to r, each item followed by a space, and leaves r as it was for an
    // empty list.
    QString r = "x";
    ListaParaTexto({}, r);
    EXPECT_EQ(r, "x");
    ListaParaTexto({"A", "B"}, r);
    EXPECT_EQ(r, "xA B ");

    QString ins;
    // One parameter per field, named after it.
    MontaInsert("PEDIDO", {"PED_NUME", "PED_CCLI", "PED_DTEM"}, ins);
    EXPECT_EQ(ins, "Insert into PEDIDO ( PED_NUME, PED_CCLI, PED_DTEM ) values ( :PED_NUME, "
                   ":PED_CCLI, :PED_DTEM) ");
}

TEST(Funcoes, MontaFiltroLikePairsFieldsAndValues)
{
    // Fields and values are split on ';' and paired by position, each pair added with 'and' after
    // the ' 1=1 ' prefix.
    EXPECT_EQ(MontaFiltroLike("CLI_CODI;CLI_NOME", "'00001';'A%'"),
              " 1=1  and CLI_CODI like '00001' and CLI_NOME like 'A%'");
    // Unequal counts throw std::invalid_argument.
    EXPECT_THROW(MontaFiltroLike("A;B", "'1'"), std::invalid_argument);
}
