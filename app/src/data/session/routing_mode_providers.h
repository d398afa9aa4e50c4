#pragma once

#include "connection/routing_mode_apply_status.h"
#include "data/session/routing_mode_apply_exception.h"
#include "data/settings/settings_notifier.h"
#include "state/state.h"
#include "vpn_engine/routing_mode.h"

#include <qcoro/qcorotask.h>

namespace tarvel {

/// The user's routing mode, key "routingMode": the stored mode of exactly that name, else `rule`.
/// Unlike the other settings it is saved before it is published, and applied at once to a
/// connected session.
class RoutingModeNotifier final
    : public NamedSettingNotifier<RoutingMode, RoutingMode::rule, &AppSettingsStore::loadRoutingMode,
                                  &AppSettingsStore::saveRoutingMode, &routingModeFromName, &routingModeName> {
public:
    /// Saves `mode`, publishes it, then applies it to the session when connected (or logs that it
    /// applies on the next connect). A failed save propagates and publishes nothing; a failed
    /// apply is logged and thrown as `RoutingModeApplyException`, the mode staying saved and
    /// published.
    QCoro::Task<void> set(RoutingMode mode);
};

extern const state::AsyncNotifierProvider<RoutingModeNotifier> routingModeProvider;
/// The connection state's routing status; `idle` while there is no state.
extern const state::Provider<RoutingModeApplyStatus> routingModeApplyStatusProvider;

} // namespace tarvel
