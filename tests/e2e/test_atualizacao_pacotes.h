#pragma once

// Update packages built for the tests.
#include <QByteArray>

#include <zlib.h>

// A zlib stream of programa followed by zerosMiB MiB of zeros, built
// without ever holding the zeros: a fully flushed deflate block of 1 MiB of
// zeros stands alone, so it is repeated. 3072 MiB take about 3 MB.
inline QByteArray programaComZeros(const QByteArray &programa, int zerosMiB)
{
    const auto cru = [](z_stream &z, const QByteArray &dados, int flush) {
        QByteArray saida(qsizetype(deflateBound(&z, uLong(dados.size()))) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.constData()));
        z.avail_in = uInt(dados.size());
        z.next_out = reinterpret_cast<Bytef *>(saida.data());
        z.avail_out = uInt(saida.size());
        deflate(&z, flush);
        saida.truncate(saida.size() - qsizetype(z.avail_out));
        return saida;
    };
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const QByteArray mega(1 << 20, '\0');
    QByteArray s("\x78\xda");
    s += cru(z, programa, Z_FULL_FLUSH);
    const QByteArray bloco = cru(z, mega, Z_FULL_FLUSH);
    for (int i = 0; i < zerosMiB; ++i)
        s += bloco;
    s += cru(z, QByteArray(), Z_FINISH);
    deflateEnd(&z);
    uLong adler = adler32(1, reinterpret_cast<const Bytef *>(programa.constData()), uInt(programa.size()));
    const uLong adlerMega = adler32(1, reinterpret_cast<const Bytef *>(mega.constData()), uInt(mega.size()));
    for (int i = 0; i < zerosMiB; ++i)
        adler = adler32_combine(adler, adlerMega, z_off_t(mega.size()));
    for (int desloca = 24; desloca >= 0; desloca -= 8)
        s += char((adler >> desloca) & 0xff);
    return s;
}
