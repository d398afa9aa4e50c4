#pragma once

#include <QString>

namespace tarvel {

/// What the application knows at launch when it decides whether to connect on its own.
struct LaunchConnectFacts {
    bool settingOn = false;
    /// The host supports both connect-on-launch and a tunnel.
    bool wired = false;
    bool connected = false;
    /// A session the previous run left running was taken over.
    bool adopted = false;
    bool hasActiveSubscription = false;
    /// The active subscription's configuration offers a server.
    bool offersServer = false;
};

/// Whether to connect on launch, why, and whether the reason is worth a log line above debug.
struct LaunchConnectDecision {
    bool go = false;
    QString reason;
    bool notable = false;

    [[nodiscard]] static LaunchConnectDecision skip(QString reason, bool notable = true);
    /// The one decision that connects: go, reason "go", not notable.
    static const LaunchConnectDecision goAhead;

    bool operator==(const LaunchConnectDecision&) const = default;
};

/// The first matching row decides: setting off, not wired, already connected, adopted, no active
/// subscription, then go when the subscription offers a server.
[[nodiscard]] LaunchConnectDecision decideLaunchConnect(const LaunchConnectFacts& facts);

} // namespace tarvel
