#pragma once

#include "data/XRDatabase.h"
#include "platform/fb/FbApi.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// A row held by a transaction of another connection, so a statement of the
// program that writes it waits inside the engine until the row is let go:
// by solta() (from a timer of the window's thread, say) or, failing that,
// after five seconds by a thread of its own, so code that keeps the
// window's thread from turning cannot hang a test.
class LinhaPresa {
public:
    LinhaPresa(TXRDatabase &db, const QString &sqlQuePrende)
        : m_db(db)
        , m_conexao(db.ConectorLeitor()())
        , m_tra(std::make_unique<fb::Transaction>(*m_conexao))
    {
        fb::Statement(*m_conexao, *m_tra, sqlQuePrende).execute();
        m_socorro = std::thread([this] {
            const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!m_solta && std::chrono::steady_clock::now() < ate)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!m_solta.exchange(true))
                m_tra->rollback();
        });
    }
    ~LinhaPresa()
    {
        m_solta = true;
        m_socorro.join();
        m_tra.reset();
        m_db.DevolveLeitor(std::move(m_conexao));
    }
    LinhaPresa(const LinhaPresa &) = delete;
    LinhaPresa &operator=(const LinhaPresa &) = delete;

    // Lets the row go; false when the five seconds had already done it.
    bool solta()
    {
        if (m_solta.exchange(true))
            return false;
        m_tra->rollback();
        return true;
    }

private:
    TXRDatabase &m_db;
    std::unique_ptr<fb::Attachment> m_conexao;
    std::unique_ptr<fb::Transaction> m_tra;
    std::atomic<bool> m_solta{false};
    std::thread m_socorro;
};
