// The grade window's "Sortir" over 40 colours x 12 sizes (1,000 and 10,000
// pieces) and the order printout written as a PDF (200 and 2,000 rows), on a
// scratch copy of the upgraded database. Prints each run's cost per piece or
// per row and the large run's cost against the small one (goal: within 1.5x).
#include "MedidasBench.h"
#include "TestDb.h"

#include "data/untDMRepres.h"
#include "platform/DialogService.h"
#include "windows/pedido/regras/GradeItem.h"
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/regras/RegrasPedido.h"
#include "windows/pedido/regras/RelProdutos.h"
#include "windows/pedido/untImpressaoPedido.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sched.h>

namespace {

using medidas::mediana;
using medidas::processadores;

// 40 x 12 = 480 cells, each seeded as a PA_ITEN row and each checked by sortir.
constexpr int kCores = 40;
constexpr int kTamanhos = 12;
// Rounds per measure; the report uses their medians.
constexpr int kRepeticoes = 3;

// cor(3) gives "C03" and tamanho(11) gives "T11".
QString cor(int i) { return QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')); }
QString tamanho(int i) { return QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')); }

// SQL applied to the upgraded template: a CONFIG update, product G1 priced 12.5 on table SUL, and
// one PA_ITEN row per colour and size. Each PA_ITEN row has PAIT_POS_TAM = t + 1 and quantity
// 999999.
QStringList sementes()
{
    QStringList s{
        "UPDATE CONFIG SET NRULTCONFIG = 3, DTVALIDADE = CURRENT_DATE + 30, DTDEENTREGA = '2026-01-01', "
        "DTATEENTREGA = '2030-12-31'",
        "INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('G1', 'CAMISETA')",
        "INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, PREC_PRECO, "
        "PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('G1', 'SUL', 1, 99999, 12.5, 12.5, 'UU')",
    };
    for (int c = 0; c < kCores; ++c)
        for (int t = 0; t < kTamanhos; ++t)
            s << QStringLiteral("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_POS_TAM, "
                                "PAIT_IDESGOTADO, PAIT_QTDE) VALUES ('G1', '%1', 'COR %1', '%2', %3, 'N', 999999)")
                     .arg(cor(c), tamanho(t))
                     .arg(t + 1);
    return s;
}

// Prints the reason and any recorded dialog texts to stderr, then returns 1 so callers can return
// it as the exit status.
int falha(const char *oque, const QStringList &dialogos = {})
{
    std::fprintf(stderr, "FAILED: %s\n", oque);
    for (const QString &t : dialogos)
        std::fprintf(stderr, "  dialog: %s\n", qPrintable(t));
    return 1;
}

// Milliseconds of one "Sortir" of n pieces on a freshly loaded grade.
double sortir(TDMRepres &dm, ScopedDialogRecorder &rec, int n, bool &ok)
{
    PedidoControlador c(&dm);
    c.tabela = QStringLiteral("SUL");
    c.precos.nTaxa = 1;
    // A fresh controller and grade on every call, so each timed Sortir starts from a newly loaded
    // grade.
    GradeItem g(c, dm);
    g.FCodigo = QStringLiteral("G1");
    g.FTabelaPreco = QStringLiteral("SUL");
    g.CarregaProduto();
    rec->clear();
    // Clears earlier texts, then queues n as the answer to the input Sortir asks for.
    rec->pushInput(true, QString::number(n));
    QElapsedTimer t;
    t.start();
    g.Sortir();
    const double ms = t.nsecsElapsed() / 1e6;
    // ok requires all n pieces placed, all 480 cells in TbItens, and at most one dialog text
    // recorded.
    ok = g.qtdItem == n && g.TbItens.recordCount() == kCores * kTamanhos && rec->texts().size() <= 1;
    return ms;
}

// An order whose printout has the given number of rows: products of 10
// colours, one size each.
void itensDoPedido(DataSet &itens, int linhas)
{
    // Lines are grouped ten per product. i / 10 gives the code, i % 10 the colour, i % 12 the
    // size, and 1 + i % 5 the quantity. For example, i = 23 gives P0002, C03, T11 and Qtde 4, with
    // Valor 4 x 9.9 = 39.6.
    itens.setFieldDefs(CamposItensPedido());
    itens.open();
    for (int i = 0; i < linhas; ++i) {
        itens.append();
        itens.fieldByName(QStringLiteral("Codigo"))->setAsString(QStringLiteral("P%1").arg(i / 10, 4, 10, QLatin1Char('0')));
        itens.fieldByName(QStringLiteral("Descricao"))->setAsString(QStringLiteral("PRODUTO %1").arg(i / 10));
        itens.fieldByName(QStringLiteral("Cor"))->setAsString(cor(i % 10));
        itens.fieldByName(QStringLiteral("DsCor"))->setAsString(QStringLiteral("COR %1").arg(i % 10));
        itens.fieldByName(QStringLiteral("Tam"))->setAsString(tamanho(i % kTamanhos));
        itens.fieldByName(QStringLiteral("Qtde"))->setAsFloat(1 + i % 5);
        itens.fieldByName(QStringLiteral("Preco"))->setAsFloat(9.9);
        itens.fieldByName(QStringLiteral("Valor"))->setAsFloat((1 + i % 5) * 9.9);
        itens.post();
    }
}

// Milliseconds from the order lines to the written PDF.
double relatorio(int linhas, const QString &pdf, int &paginas, bool &ok)
{
    DataSet itens;
    itensDoPedido(itens, linhas);
    QStringList tams;
    for (int t = 0; t < kTamanhos; ++t)
        tams << tamanho(t);
    impressao_pedido::DadosImpressao d;
    d.empresa = {{QStringLiteral("EMP_NOME"), QStringLiteral("Malharia")}};
    d.pedido = {{QStringLiteral("PED_NUME"), QStringLiteral("00001")}, {QStringLiteral("PED_PDESC"), 5.0}};
    QElapsedTimer t;
    // Timing starts after the input dataset is filled. It covers MontaRelProdutos, the report's
    // assembly and the PDF export.
    t.start();
    DataSet rel;
    // The lambda gives every product the same twelve sizes.
    impressao_pedido::MontaRelProdutos(itens, [&tams](const QString &) { return tams; }, rel);
    auto r = MontaRelatorioPedido(d, rel, false, QDateTime::currentDateTime());
    // ok also requires one report row per input line.
    ok = r->ExportaPdf(pdf) && rel.recordCount() == linhas;
    paginas = r->Paginas();
    return t.nsecsElapsed() / 1e6;
}

// A named measure: its unit count and each round's milliseconds. porUnidade divides the median by
// the units.
struct Medida {
    const char *nome;
    int unidades;
    std::vector<double> ms;
    double porUnidade() const { return mediana(ms) / unidades; }
};

int executa()
{
    const QString modelo = upgradedTemplate(sementes());
    ScratchInstall inst;
    installTemplate(inst, modelo);
    // installTemplate reports its failures through gtest's ad-hoc result, which is checked here.
    if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed())
        return falha("preparing the scratch database");
    ScopedDialogRecorder rec;
    TDMRepres dm{TDMRepresGanchos{}};
    if (!dm.XRDtRepres->Connected())
        return falha("connecting to the scratch database");

    Medida s1{"Sortir 1,000 pieces", 1000, {}}, s2{"Sortir 10,000 pieces", 10000, {}};
    Medida r1{"PDF of 200 rows", 200, {}}, r2{"PDF of 2,000 rows", 2000, {}};
    QTemporaryDir dir;
    int paginas200 = 0, paginas2000 = 0;
    bool ok = false;
    // The warm-up's time and ok are neither recorded nor checked.
    sortir(dm, rec, 10, ok); // warm-up: first statement preparations
    for (int r = 0; r < kRepeticoes; ++r) {
        // The small and large runs alternate within each round, so both see similar conditions.
        for (Medida *m : {&s1, &s2}) {
            m->ms.push_back(sortir(dm, rec, m->unidades, ok));
            if (!ok)
                return falha("Sortir did not place every piece on every cell", rec->texts());
        }
        r1.ms.push_back(relatorio(200, dir.filePath(QStringLiteral("p200.pdf")), paginas200, ok));
        if (!ok)
            return falha("the 200-row report");
        r2.ms.push_back(relatorio(2000, dir.filePath(QStringLiteral("p2000.pdf")), paginas2000, ok));
        if (!ok)
            return falha("the 2,000-row report");
    }

    std::printf("grade %d colours x %d sizes; %d runs each, nproc %d, load average %.2f\n", kCores, kTamanhos,
                kRepeticoes, processadores(), medidas::cargaMaquina());
    medidas::imprimeMeta("the large run's cost per unit <= 1.5x the small run's of the same round, every round");
    std::printf("%-24s %10s %14s\n", "step", "median ms", "us per unit");
    for (const Medida *m : {&s1, &s2, &r1, &r2})
        std::printf("%-24s %10.1f %14.2f\n", m->nome, mediana(m->ms), m->porUnidade() * 1000);
    std::printf("report pages: %d (200 rows), %d (2,000 rows)\n", paginas200, paginas2000);
    // Ratios are taken per round rather than on medians, so each large run is judged against the
    // small run of its own round.
    const auto porUnidade = [](const Medida &m) {
        std::vector<double> v;
        for (double ms : m.ms)
            v.push_back(ms / m.unidades);
        return v;
    };
    bool metas = medidas::imprimeRodadas("Sortir per piece, 10,000 vs 1,000", porUnidade(s2), porUnidade(s1), 1.5);
    // metas comes after the call so that both comparisons are printed even when the first fails.
    metas = medidas::imprimeRodadas("PDF per row, 2,000 vs 200", porUnidade(r2), porUnidade(r1), 1.5) && metas;
    return medidas::resultadoMetas(metas);
}

} // namespace

int main(int argc, char **argv) { return medidas::executaOffscreen(argc, argv, executa); }
