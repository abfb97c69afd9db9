// An order's load through the program's rules, its statements through the
// program's query class, and the same statements alone (prepared on their
// own, every row fetched), alternating in each round on one connection of
// a kept generated database (BENCH_BASES, see bench_escala). Tells where a
// load's time beyond its SQL goes. Usage: bench_leitura [scale ...]
#include "MedidasBench.h"
#include "GeraBase.h"
#include "TestDb.h"

#include "data/XRQuery.h"
#include "data/untDMRepres.h"
#include "data/untSelectsRep.h"
#include "platform/DialogService.h"
#include "platform/fb/FbApi.h"
#include "windows/pedido/regras/CamposPedido.h"
#include "windows/pedido/regras/PedidoControlador.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRodadas = 8;

double ms(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

// Prepares the statement directly on the attachment, binds PEDIDO, fetches every row into one
// reused Row and closes the cursor, returning the row count; no dataset is built, so this is the
// bare cost of the SQL.
int soSql(TXRDatabase &db, const QString &sql, const QString &pedido)
{
    fb::Statement st(db.Attachment(), db.Transaction()->Engine(), sql);
    st.setParam(QStringLiteral("PEDIDO"), pedido);
    st.execute();
    Row r;
    int n = 0;
    while (st.fetch(r))
        ++n;
    st.closeCursor();
    return n;
}

// The same statement through TXRQuery: Open loads the rows, and recordCount is compared against
// soSql's count for the same order.
int pelaConsulta(TXRDatabase &db, const QString &sql, const QString &pedido)
{
    TXRQuery q;
    q.SetDatabase(&db);
    q.SQL().SetText(sql);
    q.ParamByName(QStringLiteral("PEDIDO"))->SetAsString(pedido);
    q.Open();
    return q.recordCount();
}

// Returns false when there is no kept database, the copy fails, a load fails or the row counts
// disagree; otherwise it returns both timing comparisons.
bool escala(double s)
{
    const QString pasta = qEnvironmentVariable("BENCH_BASES");
    const QString guardada = QStringLiteral("%1/escala-%2.fdb").arg(pasta).arg(s);
    // An unset BENCH_BASES skips the scale as well, printing the path it looked for.
    if (pasta.isEmpty() || !QFile::exists(guardada)) {
        std::printf("scale %g: no kept database at %s (bench_escala with BENCH_BASES makes it)\n", s,
                    qPrintable(guardada));
        return false;
    }
    ScratchInstall inst;
    installTemplate(inst, upgradedTemplate());
    // QFile::copy does not overwrite an existing file, so the template's database is removed
    // first.
    QFile::remove(inst.dbPath());
    if (!QFile::copy(guardada, inst.dbPath()))
        return false;
    // The copy keeps the source file's permissions; owner read and write let the engine open it
    // for writing.
    QFile::setPermissions(inst.dbPath(), QFile::ReadOwner | QFile::WriteOwner);
    const gerabase::Escala e = gerabase::Escala::De(s);
    const QString grande = gerabase::NumeroGrande(e);

    ScopedDialogRecorder rec;
    TDMRepres dm{TDMRepresGanchos{}};
    TXRDatabase &db = *dm.XRDtRepres;
    std::vector<double> regras, consulta, sql, cabecalho;
    // once untimed: the pages in the engine's cache for every side
    soSql(db, SqlItensPedido(), grande);
    for (int r = 0; r < kRodadas; ++r) {
        QElapsedTimer t;
        t.start();
        PedidoControlador c(&dm);
        // The hook copies the loaded rows into CDSItens, which the row-count check below reads.
        c.carregaItens = [&c](DataSet &q) { CopiaItensPedido(q, c.CDSItens); };
        c.numero = grande;
        if (!c.BuscaPedidos() || c.CDSItens.recordCount() != gerabase::Escala::kLinhasGrande)
            return false;
        regras.push_back(ms(t));
        t.start();
        const int n = pelaConsulta(db, SqlItensPedido(), grande);
        consulta.push_back(ms(t));
        t.start();
        const int m = soSql(db, SqlItensPedido(), grande);
        sql.push_back(ms(t));
        t.start();
        soSql(db, SqlPedido(), grande);
        cabecalho.push_back(ms(t));
        if (n != m || n != gerabase::Escala::kLinhasGrande)
            return false;
    }
    std::printf("\nscale %g, load average %.2f\n", s, medidas::cargaMaquina());
    bool ok = medidas::imprimeRodadas("the order's lines through the query class against their SQL alone", consulta,
                                      sql, 1.3);
    // The rules' load runs both the lines and the header statement, so its bare floor is their sum
    // from the same round k.
    std::vector<double> soma(sql.size());
    for (size_t k = 0; k < sql.size(); ++k)
        soma[k] = sql[k] + cabecalho[k];
    // The call comes before && ok, so this comparison is still printed when the first one failed.
    ok = medidas::imprimeRodadas("the order's load by the rules against its two statements alone", regras, soma, 1.3)
        && ok;
    return ok;
}

int executa()
{
    std::vector<double> escalas;
    // Arguments after the program name become scales; text that is not a number becomes 0.
    for (const QString &a : QCoreApplication::arguments().mid(1))
        escalas.push_back(a.toDouble());
    if (escalas.empty())
        escalas = {0.0625, 0.25, 1, 2};
    bool ok = true;
    for (double s : escalas)
        ok = escala(s) && ok;
    return medidas::resultadoMetas(ok);
}

} // namespace

int main(int argc, char **argv) { return medidas::executaOffscreen(argc, argv, executa); }
