/*
 * Decides whether a running step still belongs to the current session by comparing its ticket with
 * a shared generation. Advancing the generation makes earlier tickets stale, which happens when
 * the user ends the session, when it ends by itself and when a step replaces it. A live
 * Replacement suppresses the advance for the session end that its own step causes. The free
 * functions reach the shared instance through its provider and turn a failed lookup into a
 * harmless answer.
 */
#include "data/session/session_generation.h"

#include "data/logs/app_log_line.h"

#include <utility>

namespace tarvel {

void SessionGeneration::endByUser() {
    m_generation.advance();
}

void SessionGeneration::sessionEnded() {
    // Both conditions are needed. If replace() moves the ticket from 5 to 6, a session end while 6
    // is current is ignored; once endByUser() has moved on from 6, the next session end advances
    // again although the Replacement still lives.
    if (m_replacing > 0 && m_generation.isCurrent(m_replacingTicket)) {
        // The step replacing the session took it down itself.
        return;
    }
    m_generation.advance();
}

SessionGeneration::Replacement::Replacement(std::shared_ptr<SessionGeneration> owner, Ticket ticket)
    : m_owner(std::move(owner)), m_ticket(ticket) {
    // A count rather than a flag, because a second replacement can start before the first object
    // is destroyed; the first destructor then takes it from 2 to 1 and the second stays in force.
    ++m_owner->m_replacing;
    m_owner->m_replacingTicket = ticket;
}

// Moving empties the source's m_owner, and the destructor skips an empty owner, so the count drops
// once per replacement.
SessionGeneration::Replacement::Replacement(Replacement&& other) noexcept
    : m_owner(std::move(other.m_owner)), m_ticket(other.m_ticket) {}

SessionGeneration::Replacement::~Replacement() {
    if (m_owner) {
        --m_owner->m_replacing;
    }
}

std::optional<SessionGeneration::Replacement> SessionGeneration::replace(
    const std::shared_ptr<SessionGeneration>& generation, Ticket ticket) {
    if (!generation || !generation->isCurrent(ticket)) {
        return std::nullopt;
    }
    return Replacement(generation, generation->m_generation.advance());
}

const state::Provider<std::shared_ptr<SessionGeneration>> sessionGenerationProvider{
    "sessionGenerationProvider", [](state::Ref) { return std::make_shared<SessionGeneration>(); }};

SessionGeneration::Ticket sessionTicket(const state::Ref& ref) {
    try {
        return ref.read(sessionGenerationProvider)->current();
    } catch (...) {
        return 0;
    }
}

bool sessionStillServed(const state::Ref& ref, SessionGeneration::Ticket ticket) {
    try {
        return ref.read(sessionGenerationProvider)->isCurrent(ticket);
    } catch (...) {
        return false;
    }
}

void endSessionByUser(const state::Ref& ref) {
    try {
        ref.read(sessionGenerationProvider)->endByUser();
    } catch (...) {
    }
}

void endSessionByUser(state::ProviderContainer& container) {
    try {
        container.read(sessionGenerationProvider)->endByUser();
    } catch (...) {
    }
}

void logStaleSessionStep(const state::Ref& ref, const QString& step) {
    addAppLogLine(ref, QStringLiteral("vpn"), step + QStringLiteral(": the session it served has ended; stopped"));
}

} // namespace tarvel
