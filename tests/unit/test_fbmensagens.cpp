/*
 * Checks how fb::userMessage turns a Firebird error into one Portuguese sentence, and when it
 * returns an empty string instead. An error is given as its status-code list, plus optional
 * detail, database name and server silence time. The erro helper builds every fb::Error used here
 * with the same English engine text, so a check can tell whether that text leaked into the
 * message. connectionLost is also pinned: a failed connect is not a lost connection.
 */
#include "platform/fb/FbApi.h"

#include <gtest/gtest.h>

#include <firebird/Interface.h>

#include <cerrno>

namespace {
// The default database name is what most cases look for in the message. Zero silence is the case
// where, below, isc_cancelled gets no sentence.
fb::Error erro(std::vector<intptr_t> codes, fb::Error::Detail d = {}, QString banco = QStringLiteral("srv:/dados/REPRESEN.FDB"),
               int silencioMs = 0)
{
    // This engine text is the marker that the first test checks never reaches the sentence.
    fb::Error e(QStringLiteral("engine text"), std::move(codes));
    e.setDetail(std::move(d));
    e.setDatabase(banco);
    e.setServerSilentMs(silencioMs);
    return e;
}
} // namespace

// Each common engine failure reads as one Portuguese sentence that names
// what failed; the engine's English never reaches it.
TEST(FbMensagens, CommonFailuresInPortugueseNamingWhatFailed)
{
    struct Caso {
        const char *nome;
        fb::Error e;
        // Pieces the message must contain, in any order. The message may say more than them.
        QStringList trechos;
    };
    // The errno in the detail picks the sentence: ENOENT and EACCES on the same open failure read
    // differently, and so do ENOSPC and EIO on a write.
    const Caso casos[] = {
        {"senha recusada", erro({isc_login}), {"recusou o usuário ou a senha", "\"srv:/dados/REPRESEN.FDB\""}},
        {"arquivo ausente",
         erro({isc_io_error, isc_io_open_err}, {"open", "/dados/X.FDB", {}, ENOENT}),
         {"não encontrado", "\"/dados/X.FDB\""}},
        {"sem permissão",
         erro({isc_io_error, isc_io_open_err}, {"open", "/dados/X.FDB", {}, EACCES}),
         {"Sem permissão", "\"/dados/X.FDB\""}},
        {"porta fechada",
         erro({isc_network_error, isc_net_connect_err}, {{}, {}, "10.0.0.9", ECONNREFUSED}),
         {"Não foi possível conectar ao servidor", "\"10.0.0.9\""}},
        {"conexão recusada no prazo", erro({isc_connect_reject}), {"Não foi possível conectar", "\"srv:/dados/REPRESEN.FDB\""}},
        {"leitura perdida", erro({isc_net_read_err}), {"foi perdida", "conecta de novo", "nada dela foi gravado"}},
        {"escrita perdida", erro({isc_net_write_err}), {"foi perdida", "\"srv:/dados/REPRESEN.FDB\""}},
        {"conexão encerrada", erro({isc_att_shutdown}), {"foi perdida"}},
        {"servidor calado", erro({isc_net_read_err}, {}, QStringLiteral("srv:/b.fdb"), 25000),
         {"não respondeu em 25 segundos", "\"srv:/b.fdb\"", "nada dela foi gravado"}},
        {"cancelado por silêncio", erro({isc_cancelled}, {}, QStringLiteral("srv:/b.fdb"), 20000),
         {"não respondeu em 20 segundos"}},
        {"disco cheio",
         erro({isc_io_error, isc_io_write_err}, {"write", "/dados/R.FDB", {}, ENOSPC}),
         {"Disco cheio", "\"/dados/R.FDB\"", "nada dela foi gravado"}},
        {"erro de gravação", erro({isc_io_error, isc_io_write_err}, {"write", "/dados/R.FDB", {}, EIO}),
         {"Erro ao gravar", "\"/dados/R.FDB\""}},
        {"conflito de trava", erro({isc_lock_conflict, isc_concurrent_transaction}), {"Registro em uso", "tente de novo"}},
        {"deadlock", erro({isc_deadlock, isc_update_conflict}), {"Registro em uso"}},
    };
    for (const Caso &c : casos) {
        const QString texto = fb::userMessage(c.e);
        for (const QString &t : c.trechos)
            EXPECT_TRUE(texto.contains(t)) << c.nome << ": " << texto.toStdString();
        // Checked for every case, so no mapping may fall back to appending the engine text.
        EXPECT_FALSE(texto.contains("engine text")) << c.nome;
    }
}

// What is not one of them keeps the engine's text, and a cancel the user
// or a statement's own time limit asked for is not a silent server.
TEST(FbMensagens, OtherFailuresKeepTheEngineText)
{
    // An empty result is how userMessage reports that it has no sentence for the error.
    EXPECT_TRUE(fb::userMessage(erro({isc_unique_key_violation})).isEmpty());
    // With zero silence, isc_cancelled is a cancel that was asked for; the same code with 20000 ms
    // above reads as a silent server.
    EXPECT_TRUE(fb::userMessage(erro({isc_cancelled})).isEmpty());
    EXPECT_TRUE(fb::userMessage(fb::Error(QStringLiteral("x"))).isEmpty());
    // a connect that failed is no lost connection
    EXPECT_FALSE(erro({isc_network_error, isc_net_connect_err}).connectionLost());
    // A network error without the connect-failure code does count as lost.
    EXPECT_TRUE(erro({isc_network_error}).connectionLost());
}
