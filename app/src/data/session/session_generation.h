#pragma once

#include "base/generation.h"
#include "state/state.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace tarvel {

/// Which session the application's own steps (failover, the emergency tunnel, its recovery probe,
/// the recovery of a lost session, the re-apply of exclusions) serve. Each takes a ticket when it
/// starts and, after every wait, acts only while the ticket is current: the user's Disconnect,
/// Quit or a termination signal, and the end of the session the step served, make it stale, so
/// that no stale step connects, engages the tunnel or falls back.
class SessionGeneration {
public:
    using Ticket = Generation::Ticket;

    [[nodiscard]] Ticket current() const { return m_generation.current(); }
    [[nodiscard]] bool isCurrent(Ticket ticket) const { return m_generation.isCurrent(ticket); }

    /// The user ended the session (Disconnect, Quit, a termination signal, their own reconnect).
    void endByUser();
    /// The session left `connected`: the steps that served it are stale, unless the step of the
    /// current ticket is replacing the session itself.
    void sessionEnded();

    /// A step of `ticket` starts replacing the session by its own (a reconnect): the session's
    /// other steps are stale from now on and the step goes on with the answered ticket, until the
    /// returned object goes. None when `ticket` is stale: nothing may be replaced then.
    class Replacement {
    public:
        Replacement(std::shared_ptr<SessionGeneration> owner, Ticket ticket);
        ~Replacement();
        Replacement(Replacement&& other) noexcept;
        Replacement& operator=(Replacement&&) = delete;
        Replacement(const Replacement&) = delete;
        Replacement& operator=(const Replacement&) = delete;
        [[nodiscard]] Ticket ticket() const { return m_ticket; }

    private:
        std::shared_ptr<SessionGeneration> m_owner;
        Ticket m_ticket;
    };
    static std::optional<Replacement> replace(const std::shared_ptr<SessionGeneration>& generation, Ticket ticket);

private:
    Generation m_generation;
    int m_replacing = 0;
    Ticket m_replacingTicket = 0;
};

/// Thrown inside a step that found its ticket stale; the step's owner ends quietly.
class StaleSessionStep : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "the session this step served has ended"; }
};

/// The one generation of the process.
extern const state::Provider<std::shared_ptr<SessionGeneration>> sessionGenerationProvider;

/// The current ticket; 0 when the graph is gone.
[[nodiscard]] SessionGeneration::Ticket sessionTicket(const state::Ref& ref);
/// Whether `ticket` is still current (false when the graph is gone).
[[nodiscard]] bool sessionStillServed(const state::Ref& ref, SessionGeneration::Ticket ticket);
/// The user ended the session: every step under way is stale.
void endSessionByUser(const state::Ref& ref);
void endSessionByUser(state::ProviderContainer& container);
/// The one line a step that found its session gone writes before it ends.
void logStaleSessionStep(const state::Ref& ref, const QString& step);

} // namespace tarvel
