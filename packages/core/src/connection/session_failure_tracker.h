#pragma once

#include "base/clock.h"
#include "base/stream.h"
#include "base/timestamp.h"
#include "connection/session_failure.h"
#include "connection/subscription_refresh_observer.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tarvel {

/// Tells a refused subscription from an exit that does not answer while a session is connected,
/// from the session's subscription, the exit probes, the failover's events and the answers of
/// subscription refreshes. When the exit keeps failing although the failover acted, it asks for a
/// refresh of the session's subscription: at most once per failover episode and at most once per
/// subscription in any `refreshQuietTime`. No timers, no input or output of its own.
class SessionFailureTracker final : public SubscriptionRefreshObserver {
  public:
    using RequestRefresh = std::function<void(const QString& profileId)>;

    explicit SessionFailureTracker(RequestRefresh requestRefresh, std::shared_ptr<Clock> clock = Clock::system(),
                                   Duration refreshQuietTime = std::chrono::seconds(900));

    /// The current failure, or none.
    [[nodiscard]] std::optional<SessionFailure> current() const { return m_current; }
    /// Every change of `current`, only when it differs from the previous value.
    [[nodiscard]] Stream<std::optional<SessionFailure>> changes() const { return m_changes.stream(); }

    // --- refresh answers
    SubscriptionRefreshTicket refreshStarted(const QString& profileId) override;
    void refreshSucceeded(const SubscriptionRefreshTicket& ticket) override;
    /// Only the session refusal codes count; any other code leaves the previous answer in force.
    void refreshRefused(const SubscriptionRefreshTicket& ticket, const QString& code) override;

    // --- session inputs
    /// A session of that subscription began (or, with none, the session ended), with the exit's
    /// answer flag so far and the profile's stored refusal code.
    void sessionChanged(const std::optional<QString>& profileId, std::optional<bool> exitAnswers,
                        const std::optional<QString>& storedCode);
    /// The exit's answer flag changed without a new probe verdict.
    void exitAnswersChanged(std::optional<bool> exitAnswers);
    /// An exit probe answered (or not).
    void exitVerdict(bool answered);

    // --- failover inputs
    void failoverActed();
    void failoverGaveUp();
    void failoverRecovered();

    /// Closes `changes`.
    void dispose();

  private:
    std::int64_t takeStamp() { return ++m_sequence; }
    void answer(const SubscriptionRefreshTicket& ticket, const std::optional<QString>& code);
    void resetEpisode();
    [[nodiscard]] std::optional<SessionFailure> derive() const;
    void update();
    void maybeAskForRefresh();

    RequestRefresh m_requestRefresh;
    std::shared_ptr<Clock> m_clock;
    Duration m_refreshQuietTime;

    std::int64_t m_sequence = 0;
    std::optional<QString> m_sessionProfile;
    std::optional<QString> m_refusalCode;
    std::int64_t m_refusalStamp = 0;
    std::optional<bool> m_exitAnswers;
    std::optional<bool> m_lastVerdict;
    std::int64_t m_verdictStamp = 0;
    std::optional<std::int64_t> m_failoverStamp;
    bool m_gaveUp = false;
    bool m_refreshAsked = false;
    std::map<QString, Timestamp> m_askedAt;
    std::optional<SessionFailure> m_current;
    StreamController<std::optional<SessionFailure>> m_changes{std::optional<SessionFailure>{}};
};

} // namespace tarvel
