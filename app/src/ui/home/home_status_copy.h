#pragma once

#include "connection/session_failure.h"
#include "controls/hero_power_disc.h"
#include "vpn_engine/engine_state.h"

#include <QString>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// The home screen's headline and the line under its power button.
struct HomeStatusCopy {
    QString headline;
    QString line;

    bool operator==(const HomeStatusCopy&) const = default;
};

/// The headline is the session's status word (no error line); the line says what happens next:
/// an invitation to connect (none while the active subscription stops traffic, whose pill says
/// why), the connect under way, or the error's text. While connected the exit line takes the
/// line's place, so it is empty here.
[[nodiscard]] HomeStatusCopy homeStatusCopy(const AppLocalizations& catalogue, EngineState state,
                                            const std::optional<QString>& errorCode,
                                            const std::optional<QString>& exitNode, bool exitSilent,
                                            const std::optional<SessionFailure>& failure,
                                            bool subscriptionStopsTraffic, bool trafficBlocked);

/// The power button's label for an engine state: "Connect", "Connecting…", "Disconnect", "Retry".
[[nodiscard]] QString homeActionLabel(const AppLocalizations& catalogue, EngineState state);

/// The power button's state: the engine state's own, always idle where the VPN is not available.
[[nodiscard]] HeroState homeHeroState(bool vpnAvailable, EngineState state);

/// The connect glyph, or the error-outline icon after a failed connect (both of the icon font).
[[nodiscard]] QString homeHeroIcon(bool vpnAvailable, EngineState state);

} // namespace tarvel
