#pragma once

#include "platform/autostart_service.h"
#include "state/state.h"
#include "vpn_engine/proxy_topology.h"

#include <memory>
#include <optional>

namespace tarvel {

/// The core's groups and nodes while a session is connected; none otherwise and on any failure.
/// Screens that show groups invalidate it to read the core again.
extern const state::FutureProvider<std::optional<ProxyTopology>> proxyTopologyProvider;
/// Whether a helper that can be removed is installed: the helper service's health where there is
/// one, else the macOS daemon's property list; false for any other engine.
extern const state::FutureProvider<bool> removableHelperInstalledProvider;
/// Whether full protection (the helper service) is up; false without a helper service.
extern const state::FutureProvider<bool> protectionFullProvider;
/// The host's launch-at-login service.
extern const state::Provider<std::shared_ptr<AutostartService>> autostartServiceProvider;

} // namespace tarvel
