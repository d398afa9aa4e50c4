#pragma once

#include "base/clock.h"
#include "subscription/subscription_transport.h"

#include <chrono>
#include <memory>

namespace tarvel {

/// GETs through QNetworkAccessManager. Each GET is bounded: it fails when nothing arrives for
/// `stallTimeout`, or when it has not finished within `overallTimeout`.
class QtSubscriptionTransport final : public SubscriptionTransport {
public:
    explicit QtSubscriptionTransport(Duration stallTimeout = std::chrono::seconds(30),
                                     Duration overallTimeout = std::chrono::seconds(120),
                                     std::shared_ptr<Clock> clock = Clock::system());
    ~QtSubscriptionTransport() override;

    QCoro::Task<SubscriptionHttpResponse> get(SubscriptionHttpRequest request) override;
    void close() override;

    /// Whether a redirect to `to` may be followed: only to http or https, and never to plain http
    /// off loopback without consent (this also refuses a downgrade from https).
    [[nodiscard]] static bool redirectAllowed(const QUrl& to, bool allowInsecure);
    /// Whether the address is http or https (in any letter case).
    [[nodiscard]] static bool isHttpScheme(const QUrl& url);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarvel
