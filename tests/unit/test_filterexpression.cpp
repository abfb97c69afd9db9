/*
 * Tests FilterExpression, which compiles a filter text against a list of field definitions and
 * then matches rows against it, and likeMatch, its LIKE matcher. defs and row build a fixed
 * five-field schema and rows whose values follow the same order, so values are matched to fields
 * by position. Bad text surfaces as EDatabaseError. The last test applies the same kind of
 * expression through DataSet's filter and compares the kept count with one computed directly from
 * the generated data.
 */
#include "platform/FilterExpression.h"

#include <gtest/gtest.h>


namespace {

// NOME is a String of width 40; the other fields take the FieldDef defaults.
std::vector<FieldDef> defs()
{
    return {{"NOME", FieldType::String, 40}, {"QTD", FieldType::Integer}, {"PRECO", FieldType::Float},
            {"DATA", FieldType::Date}, {"OBS", FieldType::Memo}};
}

// NOME, QTD, PRECO, DATA, OBS
Row row(const QString &nome, int qtd, double preco, QDate data, QVariant obs = {})
{
    // The order must match defs(). obs defaults to an invalid QVariant, which is how a null is
    // given.
    return {nome, qtd, preco, data, obs};
}

// Compiles anew on each call and throws on bad text, so every case is independent.
bool eval(const QString &text, const Row &r) { return FilterExpression::compile(text, defs())->matches(r); }

} // namespace

TEST(FilterExpression, EvaluatesTheGrammar)
{
    // The apostrophe exercises quote doubling, and the accented capital exercises case-sensitive
    // comparison of non-ASCII text.
    const Row r = row(QStringLiteral("D'Ávila abc"), 5, 10.5, QDate(2024, 3, 15), QStringLiteral("x"));
    // String literals are converted to the field's type before comparing: '5' for QTD, '10,5' with
    // a decimal comma for PRECO, and both dd/mm/yyyy and yyyy-mm-dd for DATA. Field names match in
    // any case but string values do not, as the two NOME rows show.
    struct Case {
        const char *expr;
        bool expected;
    } cases[] = {
        {"(1=1)", true},
        {"1 = 2", false},
        {"nome = 'D''Ávila abc'", true},
        {"Nome = 'd''ávila abc'", false},
        {"UPPER(nome) = UPPER('d''ávila ABC')", true},
        {"NOME LIKE '%abc'", true},
        {"NOME LIKE 'D_Á%'", true},
        {"NOME LIKE 'abc%'", false},
        {"NOT NOME LIKE '%zz%'", true},
        {"NOME NOT LIKE '%abc%'", false},
        {"QTD = '5'", true},
        {"QTD >= 5 AND QTD < 6", true},
        {"QTD <> 5 OR PRECO > 10", true},
        {"PRECO = '10,5'", true},
        {"PRECO <= 10.4", false},
        {"DATA = '15/03/2024'", true},
        {"DATA > '2024-03-14'", true},
        {"DATA < '01/01/2024'", false},
        {"(1=1) AND (3=3) AND (UPPER(NOME) LIKE UPPER('%ABC%') OR QTD = '7')", true},
        {"QTD = 7 OR QTD = 8 AND 1 = 1", false},
        {"NOT (QTD = 5)", false},
        {"qtd = -5", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(QString::fromUtf8(c.expr), r), c.expected) << c.expr;
}

TEST(FilterExpression, NullNeverCompares)
{
    // OBS is left as an empty QVariant, so it is null in this row.
    const Row r = row(QString(), 0, 0, QDate());
    // A null NOME does not even equal the empty string.
    EXPECT_FALSE(eval("NOME = ''", Row{QVariant(), 1, 1.0, QVariant(), QVariant()}));
    // '%' matches any text, even empty, but not a null.
    EXPECT_FALSE(eval("OBS LIKE '%'", r));
    // NOT over a comparison with null yields true: the null comparison counts as plain false.
    EXPECT_TRUE(eval("NOT OBS LIKE '%x%'", r));
}

TEST(FilterExpression, MalformedTextsAreRefusedWithAClearError)
{
    // Each text fails a different way: empty input, a missing operand, unbalanced parentheses, an
    // unterminated string, an unknown field, a literal that cannot convert to the field's type, an
    // impossible date, a dangling AND, an unknown operator, and a function without parentheses.
    const char *bad[] = {"", "NOME =", "(QTD = 1", "QTD = 1)", "NOME = 'abc", "XPTO = 1", "QTD = 'abc'",
                         "DATA = '31/02/2024'", "QTD = 1 AND", "QTD == 1", "UPPER NOME"};
    for (const char *b : bad) {
        try {
            FilterExpression::compile(QString::fromUtf8(b), defs());
            ADD_FAILURE() << "accepted: " << b;
        } catch (const EDatabaseError &e) {
            // Only that the message has text is checked, not its wording.
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(FilterExpression, LikeWildcards)
{
    // % matches any run of characters, including none, and _ exactly one, so 'a_' fails on 'abc'
    // and 'a%b%c' fails on 'ab'.
    struct Case {
        const char *text, *pattern;
        bool expected;
    } cases[] = {{"abc", "abc", true}, {"abc", "a%", true}, {"abc", "%c", true},   {"abc", "%b%", true},
                 {"abc", "a_c", true}, {"abc", "a_", false}, {"", "%", true},      {"aXbXc", "%b%c", true},
                 {"abc", "%%%", true}, {"ab", "a%b%c", false}, {"a%b", "a%b", true}};
    for (const Case &c : cases)
        EXPECT_EQ(likeMatch(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)), c.expected)
            << c.text << " LIKE " << c.pattern;
}

// How fast is bench_grid's to say; here, that a large filter keeps exactly the rows it should.
TEST(FilterExpression, FiltersAHundredThousandRows)
{
    DataSet ds;
    ds.setFieldDefs(defs());
    std::vector<Row> rows;
    for (int i = 0; i < 100000; ++i)
        rows.push_back(row(QStringLiteral("CLIENTE %1").arg(i), i % 100, i * 0.5, QDate(2024, 1, 1).addDays(i % 365)));
    ds.setRows(std::move(rows));
    ds.open();
    // (1=1) AND (3=3) are always-true prefixes, so which rows are kept rests on the OR.
    ds.setFilter(QStringLiteral("(1=1) AND (3=3) AND (UPPER(NOME) LIKE UPPER('%99%') OR QTD = '7')"));
    ds.setFiltered(true);
    // Derived from the same data: UPPER leaves the digits of "CLIENTE i" alone, so a row passes
    // when i's decimal text holds 99 (e.g. 99, 1990) or i % 100 is 7 (e.g. 107).
    int expected = 0;
    for (int i = 0; i < 100000; ++i)
        expected += (QString::number(i).contains(QLatin1String("99")) || i % 100 == 7) ? 1 : 0;
    // With setFiltered(true), recordCount is expected to count only the rows the filter keeps.
    EXPECT_EQ(ds.recordCount(), expected);
}
