#include "test_pedido_fixture.h"

#include "data/XRQuery.h"
#include "platform/Formats.h"
#include "platform/fb/FbApi.h"
#include "windows/pedido/regras/GravacaoPedido.h"
#include "windows/pedido/regras/PedidoControlador.h"

#include <QScopeGuard>

#include <functional>
#include <utility>

namespace {

// An order of 20 products (K00..K19) in sizes M (2 pieces) and G (3),
// saved once and saved again. Each product has two tiers in table SUL, up
// to 10 pieces at 2k.25 and up to 50 at 1k.25, without a list price.
class RegravadoTest : public PedidoRegrasTest {
protected:
    void SetUp() override
    {
        PedidoRegrasTest::SetUp();
        sql("UPDATE CONFIG SET DTDEENTREGA = '2026-01-01', DTATEENTREGA = '2030-12-31'");
        for (int k = 0; k < 20; ++k) {
            const QString cod = produto(k);
            sql(QString("INSERT INTO PRODUTO (PROD_CODI, PROD_DESC) VALUES ('%1', 'PRODUTO %1')").arg(cod));
            for (const char *tam : {"M", "G"})
                sql(QString("INSERT INTO PA_ITEN (PAIT_CODI, PAIT_COR, PAIT_DSCOR, PAIT_TAM, PAIT_IDESGOTADO) "
                            "VALUES ('%1', 'AZ', 'AZUL', '%2', 'N')")
                        .arg(cod, tam));
            for (int f = 1; f <= 2; ++f)
                sql(QString("INSERT INTO TABPRE_PRODUTO (PREC_PRODUTO, PREC_TABELA, PREC_FAIXA, PREC_QTDMAXIMA, "
                            "PREC_PRECO, PREC_PRECO_ORI, PREC_FAIXA_TAM) VALUES ('%1', 'SUL', %2, %3, %4.25, NULL, "
                            "'UU')")
                        .arg(cod)
                        .arg(f)
                        .arg(f == 1 ? 10 : 50)
                        .arg((f == 1 ? 20 : 10) + k));
        }
        dm->XRDtRepres->Transaction()->Commit();
        // every read on this connection, where the statistics count it
        antes = std::exchange(GravacaoPedido::LeituraAdiantadaCabe, [] { return false; });
        rec->clear();
    }
    void TearDown() override
    {
        GravacaoPedido::LeituraAdiantadaCabe = antes;
        PedidoRegrasTest::TearDown();
    }

    static QString produto(int k) { return QString("K%1").arg(k, 2, 10, QChar('0')); }

    // The lines typed by code, or from the last code back.
    void salvaNovo(bool deTras = false)
    {
        cabecalhoNovo();
        for (int i = 0; i < 20; ++i) {
            const int k = deTras ? 19 - i : i;
            DigitaLinhaAzul(*c, *dm, produto(k), "M", 2);
            DigitaLinhaAzul(*c, *dm, produto(k), "G", 3);
        }
        ASSERT_TRUE(g->Confirmar()) << rec->texts().join(" / ").toStdString();
    }

    // Written and committed on a connection of its own, as another part of
    // the program (a data load) does.
    void outraConexao(const QString &texto)
    {
        std::unique_ptr<fb::Attachment> outra = dm->XRDtRepres->ConectorLeitor()();
        fb::Transaction tra(*outra);
        fb::executeImmediate(*outra, tra, texto);
        tra.commit();
    }

    // Written on the program's connection and not committed.
    void pendente(const QString &texto)
    {
        TXRQuery q;
        q.SetDatabase(dm->XRDtRepres);
        q.SQL().Add(texto);
        q.ExecSQL();
    }

    // "quantity|price|list price" of every stored line, in item order;
    // with its code and size first when asked.
    QStringList guardados(const QString &numero, bool celula = false)
    {
        TXRQuery q;
        q.SetDatabase(dm->XRDtRepres);
        q.SQL().Add(QString("SELECT PEDIT_QTDE, PEDIT_PREC, PEDIT_PREC_ORI, PEDIT_CODI, PEDIT_TAM FROM PED_ITEN "
                            "WHERE PEDIT_NUME = '%1' ORDER BY PEDIT_ITEM")
                        .arg(numero));
        q.Open();
        QStringList r;
        for (q.first(); !q.eof(); q.next())
            r << (celula ? q.field(3)->asString().trimmed() + q.field(4)->asString().trimmed() + '|' : QString()) +
                     fmt::formatFloat("0", q.field(0)->asFloat()) + '|' + fmt::formatFloat("0.00", q.field(1)->asFloat()) +
                     '|' + fmt::formatFloat("0.00", q.field(2)->asFloat());
        return r;
    }

    // Rows this connection has read of the products, their cells and their
    // tiers, by the engine's own count.
    qint64 leiturasDeProdutos()
    {
        fb::Attachment &att = dm->XRDtRepres->Attachment();
        fb::Transaction tra(att);
        fb::Statement st(att, tra,
                         "SELECT SUM(R.MON$RECORD_IDX_READS + R.MON$RECORD_SEQ_READS) FROM MON$TABLE_STATS T "
                         "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
                         "JOIN MON$ATTACHMENTS A ON A.MON$STAT_ID = T.MON$STAT_ID "
                         "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                         "AND T.MON$TABLE_NAME IN ('PRODUTO', 'PA_ITEN', 'TABPRE_PRODUTO')");
        st.execute();
        Row r;
        const qint64 n = st.fetch(r) ? r[0].toLongLong() : -1;
        st.closeCursor();
        tra.commit();
        return n;
    }

    std::function<bool()> antes;
};

// What a save again left: its answer, its refusal and the lines stored.
struct Resultado {
    bool gravou = false;
    QString recusa;
    QStringList linhas;
    bool operator==(const Resultado &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Resultado &r)
{
    return os << (r.gravou ? "saved" : "refused") << " [" << r.recusa.toStdString() << "] "
              << r.linhas.join(" ").toStdString();
}

} // namespace

// Saved again with nothing written since its last save, an order takes
// that save's cells, tiers and stored lines instead of reading them; a
// commit since (a tier, a sold-out cell, the product out of the table, a
// stored line changed elsewhere), a write pending on the connection or a
// line changed in the window gives what a save that reads gives.
TEST_F(RegravadoTest, SavingAgainReusesTheLastSavesReadsOnlyWhileNothingWasWritten)
{
    const struct {
        const char *nome;
        std::function<void()> muda;
        const char *recusa; // the refusal, or none
        const char *k07;    // K07's two lines as stored otherwise
        const char *k08 = "2|28,25|28,25"; // K08's first line
    } casos[] = {
        {"nothing written", nullptr, nullptr, "2|27,25|27,25 3|27,25|27,25"},
        {"tier committed by another connection",
         [this] {
             outraConexao("UPDATE TABPRE_PRODUTO SET PREC_PRECO = 77.5 WHERE PREC_PRODUTO = 'K07' AND PREC_FAIXA = 1");
         },
         nullptr, "2|77,50|77,50 3|77,50|77,50"},
        {"tier pending on the connection",
         [this] {
             pendente("UPDATE TABPRE_PRODUTO SET PREC_PRECO = 77.5 WHERE PREC_PRODUTO = 'K07' AND PREC_FAIXA = 1");
         },
         nullptr, "2|77,50|77,50 3|77,50|77,50"},
        {"cell sold out, committed",
         [this] {
             outraConexao("UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'S' WHERE PAIT_CODI = 'K07' AND PAIT_TAM = 'M'");
         },
         "Favor corrigir os seguintes campos", nullptr},
        {"line changed in the window: its product reaches the second tier",
         [this] {
             DataSet &i = c->CDSItens;
             ASSERT_TRUE(i.locate({"Codigo", "Tam"}, {"K07", "M"}));
             i.edit();
             i.fieldByName("Qtde")->setAsFloat(9);
             i.post();
         },
         nullptr, "9|17,25|17,25 3|17,25|17,25"},
        {"product out of the table, committed",
         [this] {
             outraConexao("UPDATE TABPRE_PRODUTO SET PREC_TABELA = 'NOR' WHERE PREC_PRODUTO = 'K07'");
         },
         "Produto K07 não pertence a Tabela de Preço SUL", nullptr},
        {"payment condition's factor changed in the window", [this] { c->precos.nTaxa = 1.1; }, nullptr,
         "2|29,98|29,98 3|29,98|29,98", "2|31,08|31,08"},
        {"stored line changed by another connection",
         [this] {
             outraConexao(QString("UPDATE PED_ITEN SET PEDIT_QTDE = 99, PEDIT_PREC = 1 WHERE PEDIT_NUME = '%1' "
                                    "AND PEDIT_ITEM = 15")
                                .arg(c->numero));
         },
         nullptr, "2|27,25|27,25 3|27,25|27,25"},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nome);
        Resultado r[2]; // reusing what the last save read, then reading
        for (int lendo = 0; lendo < 2; ++lendo) {
            SCOPED_TRACE(lendo ? "reading" : "reusing");
            c->lidoNaGravacao.reset(); // each case on its own
            salvaNovo();
            if (HasFatalFailure())
                return;
            ASSERT_NE(c->lidoNaGravacao, nullptr);
            const QString numero = c->numero;
            const double taxa = c->precos.nTaxa;
            if (k.muda)
                k.muda();
            if (lendo)
                c->lidoNaGravacao.reset();
            rec->clear();
            const qint64 lidas = leiturasDeProdutos();
            r[lendo].gravou = g->Confirmar();
            const qint64 lidasNaGravacao = leiturasDeProdutos() - lidas;
            r[lendo].recusa = rec->texts().join(" / ");
            r[lendo].linhas = guardados(numero);
            c->precos.nTaxa = taxa;
            EXPECT_EQ(c->numero, numero);
            if (!k.muda)
                // a save that reads asks every line's cell and tier
                EXPECT_EQ(lidasNaGravacao == 0, !lendo) << lidasNaGravacao;
            dm->XRDtRepres->Transaction()->Rollback();
            sql("UPDATE TABPRE_PRODUTO SET PREC_PRECO = 27.25 WHERE PREC_PRODUTO = 'K07' AND PREC_FAIXA = 1");
            sql("UPDATE TABPRE_PRODUTO SET PREC_TABELA = 'SUL' WHERE PREC_PRODUTO = 'K07'");
            sql("UPDATE PA_ITEN SET PAIT_IDESGOTADO = 'N' WHERE PAIT_CODI = 'K07'");
            dm->XRDtRepres->Transaction()->Commit();
        }
        EXPECT_EQ(r[0], r[1]);
        if (k.recusa) {
            EXPECT_FALSE(r[0].gravou);
            EXPECT_TRUE(r[0].recusa.contains(QString::fromUtf8(k.recusa))) << r[0].recusa.toStdString();
        } else {
            ASSERT_TRUE(r[0].gravou) << r[0].recusa.toStdString();
            ASSERT_EQ(r[0].linhas.size(), 40);
            EXPECT_EQ(r[0].linhas.mid(14, 2).join(" ").toStdString(), k.k07);
            EXPECT_EQ(r[0].linhas.value(16).toStdString(), k.k08);
        }
    }
}

// Lines typed out of code order are stored numbered as typed; saved again,
// nothing changed, they are numbered by code, whether the save reuses what
// the last one read and checked or reads it all again. Saved once more,
// the order stays as it is.
TEST_F(RegravadoTest, SavedAgainUnchangedAnOrderStoresWhatASaveThatReadsStores)
{
    std::vector<std::string> r[2]; // the stored lines after each save, joined
    for (int lendo = 0; lendo < 2; ++lendo) {
        SCOPED_TRACE(lendo ? "reading" : "reusing");
        c->lidoNaGravacao.reset();
        salvaNovo(true);
        if (HasFatalFailure())
            return;
        const QString numero = c->numero;
        r[lendo].push_back(guardados(numero, true).join(' ').toStdString());
        for (int vez = 0; vez < 2; ++vez) {
            if (lendo)
                c->lidoNaGravacao.reset();
            rec->clear();
            ASSERT_TRUE(g->Confirmar()) << rec->texts().join(" / ").toStdString();
            ASSERT_EQ(c->numero, numero);
            r[lendo].push_back(guardados(numero, true).join(' ').toStdString());
        }
        dm->XRDtRepres->Transaction()->Commit();
    }
    EXPECT_EQ(r[0], r[1]);
    ASSERT_EQ(r[0].size(), 3u);
    const auto linha = [&](size_t vez, int n) {
        return QString::fromStdString(r[0][vez]).split(' ').value(n).toStdString();
    };
    EXPECT_EQ(linha(0, 0), "K19M|2|39,25|39,25");
    EXPECT_EQ(linha(1, 0), "K00M|2|20,25|20,25");
    EXPECT_EQ(linha(1, 39), "K19G|3|39,25|39,25");
    EXPECT_EQ(r[0][2], r[0][1]);
}
