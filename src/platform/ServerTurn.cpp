/*
 * Keeps the one process-wide turn in three globals under a single mutex. tryTake claims the turn
 * and records a caption for it. The returned Turn gives the turn back when it is destroyed or
 * assigned over. holder and busyMessage read the caption for the askers that were refused.
 */
#include "platform/ServerTurn.h"

#include <QRegularExpression>

#include <mutex>

namespace serverturn {

namespace {
std::mutex gMutex;
// True while some Turn object holds the turn; gWhat is meaningful only while this is set.
bool gHeld = false;
QString gWhat;
} // namespace

Turn::Turn(Turn &&other) noexcept
    : m_held(other.m_held)
{
    // The moved-from object no longer holds the turn, so its destructor releases nothing.
    other.m_held = false;
}

Turn &Turn::operator=(Turn &&other) noexcept
{
    if (this != &other) {
        release();
        m_held = other.m_held;
        other.m_held = false;
    }
    return *this;
}

Turn::~Turn() { release(); }

void Turn::release()
{
    if (!m_held)
        return;
    // Cleared first, so a second release on the same object returns at once.
    m_held = false;
    std::lock_guard lock(gMutex);
    gHeld = false;
    gWhat.clear();
}

std::optional<Turn> tryTake(const QString &what)
{
    std::lock_guard lock(gMutex);
    if (gHeld)
        return std::nullopt;
    gHeld = true;
    // a window's caption without the program version it may carry
    static const QRegularExpression versao(QStringLiteral("\\s*\\(\\d+(\\.\\d+)*\\)\\s*$"));
    // The version suffix is stripped, for example "Pedidos (2.1.3)" becomes "Pedidos". A caption
    // left empty takes the generic text below.
    gWhat = QString(what).remove(versao).trimmed();
    if (gWhat.isEmpty())
        gWhat = QStringLiteral("comunicação com o servidor");
    return Turn(true);
}

QString holder()
{
    std::lock_guard lock(gMutex);
    return gHeld ? gWhat : QString();
}

QString busyMessage()
{
    const QString quem = holder();
    if (quem.isEmpty())
        return QStringLiteral("O programa está em comunicação com o servidor. Aguarde o término e tente novamente.");
    return QStringLiteral("O programa está em comunicação com o servidor (%1). Aguarde o término e tente novamente.")
        .arg(quem);
}

} // namespace serverturn
