#pragma once

#include "base/clock.h"
#include "subscription/local_network_permission.h"
#include "subscription/subscription_headers.h"
#include "subscription/subscription_profile.h"
#include "subscription/subscription_transport.h"

#include <QList>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

/// Settings of a `SubscriptionService` that tests and hosts may change.
struct SubscriptionServiceOptions {
    std::shared_ptr<Clock> clock = Clock::system();
    /// The HTTP client; a `QtSubscriptionTransport` when none is given.
    std::shared_ptr<SubscriptionTransport> transport;
    /// GETs to a local-network address while the host's permission is pending.
    int localNetworkAttempts = 150;
    Duration localNetworkPause = std::chrono::milliseconds(400);
    /// Receives one line per failed fetch; it names the host, never the address.
    std::function<void(const QString&)> log;
};

/// Turns a subscription address into a `SubscriptionProfile`, or fails with a
/// `SubscriptionException` whose code the screens translate.
class SubscriptionService {
public:
    using HeaderList = QList<QPair<QString, QString>>;
    /// Further request headers (device identity), asked on every fetch.
    using IdentityHeaders = std::function<QCoro::Task<std::optional<HeaderList>>()>;
    /// Receives the headers of every answer that offers a proxy; its failures are ignored.
    using ProxyHeadersHook = std::function<void(const SubscriptionHeaders&)>;
    /// The User-Agent text, asked on every fetch.
    using UserAgent = std::function<QString()>;

    /// Bodies longer than this (5 MiB) are refused.
    static constexpr qint64 kBodyLimit = 5 * 1024 * 1024;

    SubscriptionService(IdentityHeaders identityHeaders, std::shared_ptr<LocalNetworkPermission> localNetworkPermission,
                        ProxyHeadersHook onProxyHeaders, UserAgent userAgent,
                        SubscriptionServiceOptions options = SubscriptionServiceOptions());
    ~SubscriptionService();
    SubscriptionService(const SubscriptionService&) = delete;
    SubscriptionService& operator=(const SubscriptionService&) = delete;

    /// Fetches and classifies `address`. Plain http off loopback needs `allowInsecure` (the
    /// user's consent), also when a redirect leads there.
    QCoro::Task<SubscriptionProfile> import(QString address, bool allowInsecure = false);

    /// Fetches a stored profile again (consent given), keeping its id, name and manual flag, and
    /// its interval when the user set it by hand.
    QCoro::Task<SubscriptionProfile> refresh(SubscriptionProfile profile);

    /// Closes the service: the HTTP client is released once no request is in flight, and imports
    /// started from now on fail with "sub_fetch_failed".
    void close();
    [[nodiscard]] bool isClosed() const;
    [[nodiscard]] int requestsInFlight() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarvel
