#pragma once

#include <QString>
#include <cstdint>

namespace tarvel {

/// Handed out when a refresh starts and handed back with its answer, so that an answer can be
/// told apart from those of older refreshes.
struct SubscriptionRefreshTicket {
    QString profileId;
    std::int64_t sequence = 0;

    bool operator==(const SubscriptionRefreshTicket&) const = default;
};

/// What a subscription refresh tells about itself (the session-failure tracker listens).
class SubscriptionRefreshObserver {
  public:
    virtual ~SubscriptionRefreshObserver() = default;

    /// A refresh of that profile starts; the ticket goes back with its answer.
    virtual SubscriptionRefreshTicket refreshStarted(const QString& profileId) = 0;
    /// The refresh stored a fresh profile.
    virtual void refreshSucceeded(const SubscriptionRefreshTicket& ticket) = 0;
    /// The provider refused the subscription with one of the session refusal codes.
    virtual void refreshRefused(const SubscriptionRefreshTicket& ticket, const QString& code) = 0;
};

} // namespace tarvel
