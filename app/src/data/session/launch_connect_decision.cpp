/*
 * Decides at launch whether to connect, testing the facts in a fixed order and returning at the
 * first one that settles it, so the logged reason depends on that order.
 */
#include "data/session/launch_connect_decision.h"

#include <utility>

namespace tarvel {

const LaunchConnectDecision LaunchConnectDecision::goAhead{true, QStringLiteral("go"), false};

LaunchConnectDecision LaunchConnectDecision::skip(QString reason, bool notable) {
    return LaunchConnectDecision{false, std::move(reason), notable};
}

// Setting off, already connected and adopted are ordinary outcomes and pass false for `notable`;
// the other skips keep the default true. For example, with the setting on, wired, an active
// subscription and no server offered, the result is no connect, notable, with the last reason.
LaunchConnectDecision decideLaunchConnect(const LaunchConnectFacts& facts) {
    if (!facts.settingOn) {
        return LaunchConnectDecision::skip(QStringLiteral("setting off"), false);
    }
    if (!facts.wired) {
        return LaunchConnectDecision::skip(QStringLiteral("not wired on this platform"));
    }
    if (facts.connected) {
        return LaunchConnectDecision::skip(QStringLiteral("already connected"), false);
    }
    if (facts.adopted) {
        return LaunchConnectDecision::skip(QStringLiteral("adopted a running session"), false);
    }
    if (!facts.hasActiveSubscription) {
        return LaunchConnectDecision::skip(QStringLiteral("no active subscription"));
    }
    if (facts.offersServer) {
        return LaunchConnectDecision::goAhead;
    }
    return LaunchConnectDecision::skip(QStringLiteral("stored subscription carries no server"));
}

} // namespace tarvel
