// Numbers in the spreadsheet export keep the decimals the grid shows them
// with: money and fixed-decimal fields never carry a binary sum's tail.
#include "components/XRDBGridExporta.h"
#include "platform/DataSet.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

namespace {

// "A2=90.04" for each number cell of the first sheet, as stored.
QStringList celulas(const QString &arquivo)
{
    const char *script = R"PY(
import sys, zipfile, re
sheet = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()
for ref, attrs, v in re.findall(r'<c r="([A-Z]+\d+)"([^>]*)><v>([^<]*)</v>', sheet):
    if 't="s"' not in attrs:
        print(ref + '=' + v)
)PY";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), arquivo});
    if (!py.waitForFinished(20000) || py.exitCode() != 0)
        return {QString::fromUtf8(py.readAllStandardError())};
    return QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(GridExportaCasas, NumbersGoToTheCellRoundedToTheDecimalsTheyAreShownWith)
{
    DataSet ds;
    FieldDef moeda{"MOEDA", FieldType::Float};
    moeda.currency = true;
    FieldDef fixo{"FIXO", FieldType::Bcd};
    fixo.scale = 3;
    ds.setFieldDefs({{"LIQUIDO", FieldType::Float}, moeda, fixo, {"LIVRE", FieldType::Float},
                     {"INTEIRO", FieldType::Float}});
    // 90.04 as a sum of prices misses it: 90.03999999999999
    const double soma = 10.0 + 10.13 + 69.91;
    ASSERT_NE(soma, 90.04);
    ds.setRows({{soma, 12.345678, 1.23456, 1.234567, 1234.6},
                {90.044999, -0.125, 2.0, 2.0, 0.4}});
    ds.open();
    ds.field(0)->displayFormat = QStringLiteral("#,##0.00");
    ds.field(4)->displayFormat = QStringLiteral("#,##0");
    ds.first();
    ASSERT_EQ(ds.field(0)->displayText(), QStringLiteral("90,04"));

    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("lista.xlsx"));
    xrexporta::ExportaXLSX(ds,
                           {{"LIQUIDO", "Valor Líquido"}, {"MOEDA", "Moeda"}, {"FIXO", "Fixo"}, {"LIVRE", "Livre"},
                            {"INTEIRO", "Inteiro"}},
                           arquivo, QStringLiteral("lista"));
    // as stored: the spreadsheet library alone would print 90.04 as "90.04000000000001"
    const QStringList lidos = celulas(arquivo);
    const QStringList esperado{"A2=90.04", "B2=12.35", "C2=1.235", "D2=1.23457", "E2=1235",
                               "A3=90.04", "B3=-0.13", "C3=2",     "D3=2",       "E3=0"};
    EXPECT_EQ(lidos, esperado) << lidos.join(QLatin1Char(' ')).toStdString();
}
