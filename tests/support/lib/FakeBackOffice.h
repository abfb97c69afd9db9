/*
 * Runs the fake back office script as a child server and reads back what it recorded. The
 * constructor writes the scenario JSON to a temporary file before starting the server, because the
 * script is given that file's name together with its lifetime in seconds. The port the server
 * prints on its first line becomes `porta`, and every query builds its loopback URL from it. de
 * and ultima filter the request log by each entry's "key" field.
 */
#pragma once

#include "CaminhosTeste.h"
#include "ServidorDeTeste.h"
#include "platform/net/HttpClient.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// The fake back office (tests/fake/fake_back_office.py), on its own port,
// for one test; killed when the test ends.
class FakeBackOffice {
public:
    explicit FakeBackOffice(const nlohmann::json &cenario = nlohmann::json::object(), int vidaSegundos = 40)
    {
        m_cenario.open();
        m_cenario.write(QByteArray::fromStdString(cenario.dump()));
        // Flushed before the server starts, so the script finds the whole scenario in the file and
        // not a buffered part of it.
        m_cenario.flush();
        m_servidor.emplace(QStringLiteral("/usr/bin/python3"),
                           QStringList{DirFontesTeste() + QStringLiteral("/tests/fake/fake_back_office.py"),
                                       m_cenario.fileName(), QString::number(vidaSegundos)},
                           "fake back office", 10000);
        // Stays 0 when the server printed no port, and ServidorDeTeste has then already recorded
        // the failure.
        porta = m_servidor->porta;
    }

    // A JSON page of the fake ("/__requests", "/__store").
    nlohmann::json get(const char *caminho) const
    {
        HttpRequest r;
        r.url = QStringLiteral("http://127.0.0.1:%1%2").arg(porta).arg(QLatin1String(caminho));
        r.timeoutMs = 5000;
        const auto resp = HttpClient().request(r);
        return nlohmann::json::parse(resp.body.toStdString());
    }
    nlohmann::json requisicoes() const { return get("/__requests"); }
    std::vector<nlohmann::json> de(const std::string &chave) const
    {
        std::vector<nlohmann::json> v;
        for (const auto &r : requisicoes())
            if (r["key"] == chave)
                v.push_back(r);
        return v;
    }
    nlohmann::json ultima(const std::string &chave) const
    {
        const auto v = de(chave);
        // A null JSON value when no request carried this key. Otherwise the most recent one, since
        // the log is read in order.
        return v.empty() ? nlohmann::json() : v.back();
    }

    int porta = 0;

private:
    QTemporaryFile m_cenario;
    // started once the scenario is written
    std::optional<ServidorDeTeste> m_servidor;
};

