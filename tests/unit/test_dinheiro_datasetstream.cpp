#include "platform/DataSetStream.h"

#include "platform/net/Base64.h"
#include "platform/net/ZlibCodec.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

namespace {

// One field definition as the stream writes it: name "A", Integer, size 0,
// scale 0, no flags.
QByteArray definicao()
{
    QByteArray b;
    char n[4];
    qToLittleEndian(quint32(1), n);
    b.append(n, 4).append('A').append(char(3)).append(8, '\0').append('\0');
    return b;
}

QByteArray cabecalho(quint32 campos)
{
    QByteArray b("DSET");
    char v[4];
    qToLittleEndian(quint16(1), v);
    b.append(v, 2);
    qToLittleEndian(campos, v);
    return b.append(v, 4);
}

QByteArray semLinhas() { return QByteArray(4, '\0'); }

QByteArray fluxoDe(quint32 campos)
{
    QByteArray s = cabecalho(campos);
    for (quint32 i = 0; i < campos; ++i)
        s += definicao();
    return s + semLinhas();
}

QByteArray listaDe(const QByteArray &fluxo)
{
    return "{\"T\":\"" + base64Encode(zlibDeflate(fluxo)) + "\"}";
}

// A list of one dataset declaring `campos` field definitions and no rows,
// deflated as it is written: the inflated stream is never held in memory.
QByteArray listaEnorme(quint32 campos)
{
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    QByteArray zip;
    QByteArray saida(1 << 16, '\0');
    auto empurra = [&](const QByteArray &dados, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.constData()));
        z.avail_in = uInt(dados.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(saida.data());
            z.avail_out = uInt(saida.size());
            deflate(&z, flush);
            zip.append(saida.constData(), saida.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    };
    empurra(cabecalho(campos), Z_NO_FLUSH);
    constexpr quint32 kBloco = 1 << 14;
    const QByteArray bloco = definicao().repeated(kBloco);
    quint32 faltam = campos;
    for (; faltam >= kBloco; faltam -= kBloco)
        empurra(bloco, Z_NO_FLUSH);
    empurra(definicao().repeated(faltam) + semLinhas(), Z_FINISH);
    deflateEnd(&z);
    return "{\"T\":\"" + base64Encode(zip) + "\"}";
}

qint64 kbDe(const char *chave)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &linha : f.readAll().split('\n'))
        if (linha.startsWith(chave))
            return linha.mid(qsizetype(std::strlen(chave))).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

TEST(DataSetStreamLimits, FieldCountIsCappedPerDataSet)
{
    const auto aceita = [](const QByteArray &fluxo) {
        DataSet ds;
        decodeDataSet(fluxo, ds);
        return ds.fieldCount();
    };
    EXPECT_EQ(aceita(fluxoDe(kMaxDataSetFields)), kMaxDataSetFields);
    EXPECT_THROW(aceita(fluxoDe(kMaxDataSetFields + 1)), DataSetTooLarge);

    EXPECT_EQ(decodeDataSetList(listaDe(fluxoDe(kMaxDataSetFields))).front().second->fieldCount(),
              kMaxDataSetFields);
    try {
        decodeDataSetList(listaDe(fluxoDe(kMaxDataSetFields + 1)));
        ADD_FAILURE() << "accepted";
    } catch (const DataSetTooLarge &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Os dados enviados pelo servidor passam do limite de 4096 campos por "
                                              "tabela (uma tem 4097); nada foi gravado"));
    }
}

// Definitions weigh in the list's budget as what they cost: many datasets of
// many fields and no rows cannot add up to gigabytes.
TEST(DataSetStreamLimits, DefinitionsCountInTheListBudget)
{
    const QByteArray umaTabela = base64Encode(zlibDeflate(fluxoDe(100)));
    const QByteArray duas = "{\"A\":\"" + umaTabela + "\",\"B\":\"" + umaTabela + "\"}";
    const qint64 custo = 100 * kCellsPerFieldDef;
    EXPECT_EQ(decodeDataSetList(duas, {kMaxDataSetStreamBytes, 2 * custo}).size(), 2u);
    EXPECT_THROW(decodeDataSetList(duas, {kMaxDataSetStreamBytes, 2 * custo - 1}), DataSetTooLarge);
}

// A 1 MB list that unfolds into 2^25 - 1 field definitions (some 500 MB
// inflated, gigabytes decoded) is refused before it is built, in a child
// process whose peak memory is measured.
TEST(DataSetStreamLimits, MillionsOfDefinitionsAreRefusedInLittleMemory)
{
    int canal[2];
    ASSERT_EQ(pipe(canal), 0);
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        close(canal[0]);
        const QByteArray lista = listaEnorme((1u << 25) - 1);
        // peak memory from here on: writing 5 to clear_refs resets it
        QFile limpa(QStringLiteral("/proc/self/clear_refs"));
        if (limpa.open(QIODevice::WriteOnly))
            limpa.write("5");
        limpa.close();
        const qint64 antes = kbDe("VmRSS:");
        qint64 recusada = 0;
        try {
            decodeDataSetList(lista);
        } catch (const DataSetTooLarge &) {
            recusada = 1;
        } catch (...) {
            recusada = 2;
        }
        const qint64 res[3] = {recusada, kbDe("VmHWM:") - antes, lista.size()};
        [[maybe_unused]] const auto escritos = write(canal[1], res, sizeof res);
        _exit(0);
    }
    close(canal[1]);
    qint64 res[3] = {-1, -1, -1};
    const auto lidos = read(canal[0], res, sizeof res);
    close(canal[0]);
    int estado = 0;
    waitpid(filho, &estado, 0);
    ASSERT_EQ(lidos, qint64(sizeof res));
    EXPECT_LT(res[2], 2 << 20) << "the list itself is small";
    EXPECT_EQ(res[0], 1) << "refused as too large";
    EXPECT_GE(res[1], 0);
    EXPECT_LT(res[1], 100 * 1024) << "KiB of peak memory while decoding";
}
