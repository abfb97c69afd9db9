// Saves an order of 500 lines (new, then again over itself) and loads it
// back into a fresh controller, through the order window's own rules, then
// saves it through the order window's confirm button, on a scratch copy of
// the upgraded database that already keeps many orders (20,000 of 10 lines
// by default, as a representative's after a year or two; a new order's
// number is found among them). Prints every save's ratio to a floor
// measured beside it in the same round: the database work that save cannot
// do without (a new order: its header and one prepared INSERT per line;
// every line changed: each line's tier for its new total, the header and
// one prepared UPDATE per line; nothing changed: the header), then the
// commit. No floor commits between a save and the save again: a user's
// second click follows the first with nothing written in between.
// Usage: bench_pedido [orders kept]
#include "MedidasBench.h"
#include "TestDb.h"

#include "data/XREstatisticas.h"
#include "data/XRTransaction.h"

#include "data/XRDatabase.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/DialogService.h"
#include "platform/fb/FbApi.h"
#include "windows/pedido/regras/CamposPedido.h"
#include "windows/pedido/regras/GravacaoPedido.h"
#include "windows/pedido/regras/PedidoControlador.h"
#include "windows/pedido/regras/RegrasPedido.h"
#include "windows/pedido/untPedido.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <sched.h>

namespace {

using medidas::mediana;
using medidas::cargaMaquina;
using medidas::processadores;

constexpr int kLinhas = 500;
constexpr int kRepeticoes = 5;
// A user's hand between one click and the next: the machine idles, and the
// first database work after it runs slower (2-3x for a header's update and
// commit here). Each window click and each of its floors comes after one.
constexpr int kPausaMs = 300;

QString codigo(int i) { return QStringLiteral("B%1").arg(i, 4, 10, QLatin1Char('0')); }
double qtdeDe(int i) { return 1 + i % 7; }
double precoDe(int i) { return 10 + (i % 13) * 0.5; }

QStringList sementes()
{
    QStringList s{
        "UPDATE CONFIG SET NRULTCONFIG = 3, DTVALIDADE = CURRENT_DATE + 30, IDBLOQPEDDTSUP = 'S', "
        "DTDEENTREGA = '2026-01-01', DTATEENTREGA = '2026-12-31'",
        "INSERT INTO CLIENTE (CLI_CODI, CLI_NOME, CLI_IDSTATUS, CLI_NRDIAS, CLI_PRZMEDIO, CLI_NOMCID) "
        "VALUES ('00001', 'Loja Azul', NULL, 10, 60, 'Recife')",
        "INSERT INTO TABPRECO (TABP_REGIAO, TABP_DESCRICAO) VALUES ('SUL', 'Tabela Sul')",
        "INSERT INTO CONDICAO (COND_CODCOND, COND_DESCRICAO, COND_NRPAR, COND_NRDIA, COND_PRAZOINI, COND_TAXA, "
        "COND_DESCMAX) VALUES ('45', '45 dias', 1, 0, 45, 0, 0)",
    };
    for (int i = 0; i < kLinhas; ++i) {
        const QString p = codigo(i), preco = QString::number(precoDe(i));
        s << QStringLiteral("INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('%1', 'PRODUTO %1')").arg(p)
          << QStringLiteral("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_TAM, PAIT_IDESGOTADO) "
                            "VALUES ('%1', 'AZ', 'M', 'N')")
                 .arg(p)
          << QStringLiteral("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, "
                            "PREC_PRECO, PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('%1', 'SUL', 1, 999, %2, %2, 'UU')")
                 .arg(p, preco);
    }
    return s;
}

// The header and lines a user would have typed for a new order.
void preencheNovo(PedidoControlador &c)
{
    // the window's per-line hooks are setting up, not what is measured
    pedido::LinhasEmLote lote(c.CDSItens);
    c.LimpaTela();
    c.CDSItens.emptyTable();
    c.numero.clear();
    c.cliente = QStringLiteral("00001");
    c.FIdStatus = QStringLiteral("S");
    c.tabela = QStringLiteral("SUL");
    c.condicao = QStringLiteral("45");
    c.emissao = QDate(2026, 3, 1);
    c.fatura = QDate(2026, 3, 5);
    c.entrega = QDate(2026, 4, 1);
    c.NrConfiguracao = 3;
    c.precos.nTaxa = 1;
    DataSet &d = c.CDSItens;
    for (int i = 0; i < kLinhas; ++i) {
        d.append();
        d.fieldByName(QStringLiteral("Codigo"))->setAsString(codigo(i));
        d.fieldByName(QStringLiteral("Cor"))->setAsString(QStringLiteral("AZ"));
        d.fieldByName(QStringLiteral("Tam"))->setAsString(QStringLiteral("M"));
        d.fieldByName(QStringLiteral("Qtde"))->setAsFloat(qtdeDe(i));
        d.fieldByName(QStringLiteral("Preco"))->setAsFloat(precoDe(i));
        d.fieldByName(QStringLiteral("PrecoOrig"))->setAsFloat(precoDe(i));
        d.fieldByName(QStringLiteral("Valor"))->setAsFloat(qtdeDe(i) * precoDe(i));
        d.fieldByName(QStringLiteral("Tipo"))->setAsString(QStringLiteral("N"));
        d.post();
    }
    c.GeraTotais();
}

struct Passo {
    const char *nome;
    std::vector<double> ms;
};

bool igual(double a, double b) { return std::fabs(a - b) < 0.005; }

int falha(const char *oque, const QStringList &dialogos = {})
{
    std::fprintf(stderr, "FAILED: %s\n", oque);
    for (const QString &t : dialogos)
        std::fprintf(stderr, "  dialog: %s\n", qPrintable(t));
    return 1;
}

int contaLinhas(TDMRepres &dm, const QString &numero)
{
    return scalar(*dm.XRDtRepres, QStringLiteral("SELECT COUNT(*) FROM PED_ITEN WHERE PEDIT_NUME = '%1'").arg(numero))
        .toInt();
}

int g_pedidosGuardados = 20000;

// Orders already kept, sent long ago: numbers 00001 up, 10 lines each.
void geraPedidos(ScratchInstall &inst, int n)
{
    auto db = inst.connect();
    fb::Statement p(db->Attachment(), db->Transaction()->Engine(),
                    QStringLiteral("INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTCA, PED_DTEM, PED_DTEN, PED_DTFAT, "
                                   "PED_CONP, PED_PDESC, PED_CIF, PED_TABPRE, PED_CONFIG, PED_NRLOTE, "
                                   "PED_DTSINCRONIZACAO, PED_IDFECHADO) VALUES (?, '00001', ?, ?, ?, ?, '45', 0, '1', "
                                   "'SUL', 3, 1, ?, 'S')"));
    fb::Statement it(db->Attachment(), db->Transaction()->Engine(),
                     QStringLiteral("INSERT INTO PED_ITEN (PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, "
                                    "PEDIT_QTDE, PEDIT_PREC, PEDIT_PREC_ORI, PEDIT_TIPO) VALUES (?, ?, ?, 'AZ', 'M', "
                                    "?, ?, ?, 'N')"));
    for (int i = 1; i <= n; ++i) {
        const QString num = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        const QDate dia = QDate(2024, 1, 1).addDays(i * 700 / std::max(1, n));
        const QVariantList v{num, dia, dia, dia.addDays(30), dia.addDays(5), dia.addDays(1)};
        for (int k = 0; k < v.size(); ++k)
            p.setParam(k, v[k]);
        p.execute();
        for (int l = 1; l <= 10; ++l) {
            const int prod = (i * 7 + l) % kLinhas;
            const QVariantList w{num, l, codigo(prod), qtdeDe(prod), precoDe(prod), precoDe(prod)};
            for (int k = 0; k < w.size(); ++k)
                it.setParam(k, w[k]);
            it.execute();
        }
    }
    db->Transaction()->Commit();
    AtualizaEstatisticas(*db, {"PEDIDO", "PED_ITEN"});
    db->Transaction()->Commit();
}

int executa()
{
    const QString modelo = upgradedTemplate(sementes());
    ScratchInstall inst;
    installTemplate(inst, modelo);
    if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed())
        return falha("preparing the scratch database");
    geraPedidos(inst, g_pedidosGuardados);

    // a save that asks or refuses would otherwise wait on a real dialog
    ScopedDialogRecorder rec;
    TDMRepres dm{TDMRepresGanchos{}};
    if (!dm.XRDtRepres->Connected())
        return falha("connecting to the scratch database");

    double esperado = 0, qtdeEsperada = 0;
    for (int i = 0; i < kLinhas; ++i) {
        esperado += qtdeDe(i) * precoDe(i);
        qtdeEsperada += qtdeDe(i);
    }

    // The floors run on an order of their own, numbered below every kept
    // one (a new order's number stays the program's own), in a transaction
    // of their own on the same connection.
    fb::Attachment &att = dm.XRDtRepres->Attachment();
    const QString numeroPiso = QStringLiteral("00000");
    // A new order: its header and its lines through one prepared INSERT.
    // The previous floor's order goes first, untimed: a new order replaces nothing.
    auto pisoRodada = [&] {
        {
            fb::Transaction tra(att);
            fb::executeImmediate(att, tra, QStringLiteral("DELETE FROM PED_ITEN WHERE PEDIT_NUME = '%1'").arg(numeroPiso));
            fb::executeImmediate(att, tra, QStringLiteral("DELETE FROM PEDIDO WHERE PED_NUME = '%1'").arg(numeroPiso));
            tra.commit();
        }
        fb::Transaction tra(att);
        QElapsedTimer p;
        p.start();
        fb::Statement cab(att, tra,
                          QStringLiteral("INSERT INTO PEDIDO (PED_NUME, PED_CCLI, PED_DTCA, PED_DTEM, PED_DTEN, "
                                         "PED_DTFAT, PED_CONP, PED_PDESC, PED_CIF, PED_OBSE, PED_TABPRE, PED_CONFIG, "
                                         "PED_IDFECHADO, PED_TABPRZ, PED_MD5) VALUES (?, '00001', ?, ?, ?, ?, '45', 0, "
                                         "'0', '', 'SUL', 3, 'N', '', '')"));
        const QDate dia(2026, 3, 1);
        const QVariantList h{numeroPiso, dia, dia, dia.addDays(31), dia.addDays(4)};
        for (int k = 0; k < h.size(); ++k)
            cab.setParam(k, h[k]);
        cab.execute();
        fb::Statement ins(att, tra,
                          QStringLiteral("INSERT INTO PED_ITEN (PEDIT_ITEM, PEDIT_CODI, PEDIT_NUME, PEDIT_QTDE, "
                                         "PEDIT_COR, PEDIT_TAM, PEDIT_PREC, PEDIT_TIPO, PEDIT_PREC_ORI, "
                                         "PEDIT_DT_ENTREGA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < kLinhas; ++i) {
            const QVariantList v{i + 1, codigo(i), numeroPiso, qtdeDe(i), QStringLiteral("AZ"), QStringLiteral("M"),
                                 precoDe(i), QStringLiteral("N"), precoDe(i), QVariant()};
            for (int k = 0; k < v.size(); ++k)
                ins.setParam(k, v[k]);
            ins.execute();
        }
        tra.commit();
        return p.nsecsElapsed() / 1e6;
    };
    // A save that writes no line: the header's update and the commit.
    auto pisoCabecalho = [&](const QString &numero) {
        fb::Transaction tra(att);
        QElapsedTimer p;
        p.start();
        fb::Statement up(att, tra, QStringLiteral("UPDATE PEDIDO SET PED_OBSE = PED_OBSE WHERE PED_NUME = ?"));
        up.setParam(0, numero);
        up.execute();
        tra.commit();
        return p.nsecsElapsed() / 1e6;
    };
    // Every line's quantity changed: each product's tier for its new total
    // (what prices the line), the header's update and one prepared UPDATE
    // per line, on the floor's order that pisoRodada left.
    int mudancasPiso = 0;
    auto pisoQuantidades = [&] {
        ++mudancasPiso;
        fb::Transaction tra(att);
        QElapsedTimer p;
        p.start();
        {
            fb::Statement faixa(att, tra, dm.SqlFaixaPreco());
            const QStringList nomes = TDMRepres::ParametrosFaixaPreco();
            for (int i = 0; i < kLinhas; ++i)
                fb::firstRow(faixa, nomes,
                             TDMRepres::ValoresFaixaPreco(codigo(i), QStringLiteral("SUL"), QStringLiteral("M"),
                                                          qtdeDe(i) + mudancasPiso));
        }
        fb::Statement up(att, tra, QStringLiteral("UPDATE PEDIDO SET PED_OBSE = PED_OBSE WHERE PED_NUME = ?"));
        up.setParam(0, numeroPiso);
        up.execute();
        fb::Statement linha(att, tra,
                            QStringLiteral("UPDATE PED_ITEN SET PEDIT_QTDE = ? WHERE PEDIT_NUME = ? AND PEDIT_ITEM = ?"));
        for (int i = 0; i < kLinhas; ++i) {
            const QVariantList v{qtdeDe(i) + mudancasPiso, numeroPiso, i + 1};
            for (int k = 0; k < v.size(); ++k)
                linha.setParam(k, v[k]);
            linha.execute();
        }
        tra.commit();
        return p.nsecsElapsed() / 1e6;
    };
    PedidoControlador c(&dm);
    GravacaoPedido g(c, dm);
    Passo insere{"save new (insert)", {}}, atualiza{"save again, nothing changed", {}}, carrega{"load (BuscaPedidos)", {}},
        piso{"floor (raw inserts)", {}}, pisoIgualRegras{"floor: the header's update and commit", {}};
    QStringList numeros;
    QElapsedTimer t;
    for (int r = 0; r < kRepeticoes; ++r) {
        preencheNovo(c);
        rec->clear();
        piso.ms.push_back(pisoRodada());
        // before the first save: nothing is written between the two saves
        pisoIgualRegras.ms.push_back(pisoCabecalho(numeroPiso));
        t.start();
        const bool inseriu = g.Confirmar();
        insere.ms.push_back(t.nsecsElapsed() / 1e6);
        if (!inseriu || !rec->texts().isEmpty())
            return falha("first save", rec->texts());
        const QString numero = c.numero;
        if (numeros.contains(numero))
            return falha("a new order reused an earlier number");
        numeros << numero;
        if (contaLinhas(dm, numero) != kLinhas)
            return falha("first save did not store every line");

        t.start();
        const bool regravou = g.Confirmar();
        atualiza.ms.push_back(t.nsecsElapsed() / 1e6);
        if (!regravou || !rec->texts().isEmpty() || c.numero != numero)
            return falha("second save", rec->texts());
        if (contaLinhas(dm, numero) != kLinhas ||
            scalar(*dm.XRDtRepres, QStringLiteral("SELECT COUNT(*) FROM PEDIDO WHERE PED_NUME = '%1'").arg(numero))
                    .toInt() != 1)
            return falha("second save did not replace the lines of the one order");
        c.GeraTotais();
        const TotaisPedido gravado = c.totais;
        if (!igual(gravado.liquido, esperado) || !igual(gravado.qtde, qtdeEsperada))
            return falha("saved totals differ from the seeded prices");

        PedidoControlador lido(&dm);
        lido.carregaItens = [&lido](DataSet &q) { CopiaItensPedido(q, lido.CDSItens); };
        lido.numero = numero;
        t.start();
        const bool achou = lido.BuscaPedidos();
        carrega.ms.push_back(t.nsecsElapsed() / 1e6);
        if (!achou || lido.CDSItens.recordCount() != kLinhas)
            return falha("load did not bring back every line");
        const TotaisPedido &l = lido.totais;
        if (!igual(l.qtde, gravado.qtde) || !igual(l.bruto, gravado.bruto) || !igual(l.liquido, gravado.liquido) ||
            !igual(l.desconto, gravado.desconto))
            return falha("loaded totals differ from the saved ones");
        if (!rec->texts().isEmpty())
            return falha("load", rec->texts());
    }

    // Through the order window: "Incluir", the lines, "Confirmar" (the save,
    // the list again and the order shown again); then "Alterar", every
    // line's quantity changed, "Confirmar"; then "Alterar", "Confirmar" with
    // nothing changed, which writes no line: its floor is the header's
    // update and the commit alone. Each window round has its floors measured
    // beside it, as the load of a shared machine changes from one minute to
    // the next.
    Passo janelaNovo{"window confirm (new)", {}}, janelaAltera{"window confirm (every line's quantity changed)", {}},
        janelaIgual{"window confirm (nothing changed; floor: the header's update, commit and the header read again as "
                    "the window shows it)",
                    {}},
        pisoJanela{"floor beside the window", {}}, pisoAltera{"floor beside the change", {}},
        pisoIgual{"floor: the header's update, commit and the header's read", {}};
    {
        auto janela = std::make_unique<TfmPedido>();
        janela->show();
        QApplication::processEvents();
        for (int r = 0; r < kRepeticoes; ++r) {
            rec->clear();
            janela->btnNovoClick();
            PedidoControlador &p = janela->Pedido();
            preencheNovo(p);
            // the header as typed (edits may react to each other: the values first)
            const QString cliente = p.cliente, tabela = p.tabela, condicao = p.condicao;
            const QDate emissao = p.emissao, fatura = p.fatura, entrega = p.entrega;
            janela->EdtNumero->setText(QString());
            janela->edtCodCliente->setText(cliente);
            janela->edtCodTab->setText(tabela);
            janela->edtCodCond->setText(condicao);
            janela->dtDt_Emi->setDate(emissao);
            janela->edtVen_Fatura->setDate(fatura);
            janela->EdtEntrega->setDate(entrega);
            medidas::esperaOcioso(kPausaMs);
            pisoJanela.ms.push_back(pisoRodada());
            medidas::esperaOcioso(kPausaMs);
            t.start();
            janela->BtnConfirmarClick();
            janelaNovo.ms.push_back(t.nsecsElapsed() / 1e6);
            const QString numero = janela->EdtNumero->text();
            if (!rec->texts().isEmpty() || janela->EmEdicao() || numero.isEmpty() || numeros.contains(numero))
                return falha("window save", rec->texts());
            numeros << numero;
            if (contaLinhas(dm, numero) != kLinhas || janela->CDSItens()->recordCount() != kLinhas)
                return falha("the window's save did not store and show every line");
            // the window turns before the next click, as for a user: the
            // stock of the lines it shows comes then
            if (!medidas::esperaEventos([&] { return !janela->Pedido().EstoquePendente(); }, 60000, 2))
                return falha("the stock of the saved order's lines never came");
            DataSet *linhas = janela->CDSItens();
            for (int i = 0; i < linhas->recordCount(); ++i)
                if (linhas->valueAt(i, linhas->fieldIndex(QStringLiteral("QtdeEst"))).isNull())
                    return falha("a saved line shows no stock");

            janela->btnAlteraClick();
            // the floors commit before the user's edit, which nothing but
            // the user's own save follows
            medidas::esperaOcioso(kPausaMs);
            pisoAltera.ms.push_back(pisoQuantidades());
            {
                // the unchanged save's floor, here: nothing is written
                // between the changed save and the unchanged one. The
                // window shows the saved order again: the header's read is
                // part of the floor; the lines it shows are the ones it
                // saved, the stored ones read on the reader after the click
                medidas::esperaOcioso(kPausaMs);
                QElapsedTimer tp;
                tp.start();
                pisoCabecalho(numero);
                fb::Transaction tra(att);
                fb::Statement st(att, tra, SqlPedido());
                st.setParam(QStringLiteral("PEDIDO"), numero);
                st.execute();
                Row linha;
                while (st.fetch(linha)) {
                }
                st.closeCursor();
                tra.commit();
                pisoIgual.ms.push_back(tp.nsecsElapsed() / 1e6);
            }
            {
                pedido::LinhasEmLote lote(*linhas);
                for (linhas->first(); !linhas->eof(); linhas->next()) {
                    linhas->edit();
                    Field *q = linhas->fieldByName(QStringLiteral("Qtde"));
                    q->setAsFloat(q->asFloat() + 1);
                    linhas->fieldByName(QStringLiteral("Valor"))
                        ->setAsFloat(q->asFloat() * linhas->fieldByName(QStringLiteral("Preco"))->asFloat());
                    linhas->post();
                }
            }
            janela->Pedido().GeraTotais();
            medidas::esperaOcioso(kPausaMs);
            t.start();
            janela->BtnConfirmarClick();
            janelaAltera.ms.push_back(t.nsecsElapsed() / 1e6);
            if (!rec->texts().isEmpty() || janela->EmEdicao() || janela->EdtNumero->text() != numero ||
                contaLinhas(dm, numero) != kLinhas)
                return falha("window save of the changed order", rec->texts());
            if (scalar(*dm.XRDtRepres,
                       QStringLiteral("SELECT SUM(PEDIT_QTDE) FROM PED_ITEN WHERE PEDIT_NUME = '%1'").arg(numero))
                    .toDouble()
                != qtdeEsperada + kLinhas)
                return falha("the changed quantities were not saved");
            if (!medidas::esperaEventos([&] { return !janela->Pedido().EstoquePendente(); }, 60000, 2))
                return falha("the stock of the changed order's lines never came");

            janela->btnAlteraClick();
            medidas::esperaOcioso(kPausaMs);
            t.start();
            janela->BtnConfirmarClick();
            janelaIgual.ms.push_back(t.nsecsElapsed() / 1e6);
            if (!rec->texts().isEmpty() || janela->EmEdicao() || janela->EdtNumero->text() != numero ||
                contaLinhas(dm, numero) != kLinhas)
                return falha("window save of the unchanged order", rec->texts());
            if (!medidas::esperaEventos([&] { return !janela->Pedido().EstoquePendente(); }, 60000, 2))
                return falha("the stock of the saved order's lines never came");
        }
    }

    std::printf("order of %d lines, %d orders kept before, %d runs each, nproc %d, load average %.2f\n", kLinhas,
                g_pedidosGuardados, kRepeticoes, processadores(), cargaMaquina());
    medidas::imprimeMeta("every save <= 3x its floor beside it, with or without the window, every round (a new "
                         "order: its header and 500 raw inserts; every line changed: 500 tier reads, the header "
                         "and 500 raw updates; nothing changed: the header's update; each with its commit); the load has no "
                         "goal here");
    bool ok = true;
    ok = medidas::imprimeRodadas(insere.nome, insere.ms, piso.ms, 3) && ok;
    ok = medidas::imprimeRodadas(atualiza.nome, atualiza.ms, pisoIgualRegras.ms, 3) && ok;
    ok = medidas::imprimeRodadas(janelaNovo.nome, janelaNovo.ms, pisoJanela.ms, 3) && ok;
    ok = medidas::imprimeRodadas(janelaAltera.nome, janelaAltera.ms, pisoAltera.ms, 3) && ok;
    ok = medidas::imprimeRodadas(janelaIgual.nome, janelaIgual.ms, pisoIgual.ms, 3) && ok;
    std::printf("%s: median %.1f ms (no floor)\n", carrega.nome, mediana(carrega.ms));
    return medidas::resultadoMetas(ok);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        g_pedidosGuardados = std::max(0, QString::fromLocal8Bit(argv[1]).toInt());
    return medidas::executaOffscreen(argc, argv, executa);
}
