#pragma once

#include "data/settings/dns_tunnel_config_notifier.h"
#include "failover/channel_health.h"
#include "mihomo/system_dns_resolvers.h"
#include "state/state.h"

#include <memory>

namespace tarvel {

/// The host's own resolvers (a `MacosSystemDnsResolvers`).
extern const state::Provider<std::shared_ptr<SystemDnsResolvers>> systemDnsResolversProvider;
/// The DNS-tunnel fallback configuration the provider last sent.
extern const state::AsyncNotifierProvider<DnsTunnelConfigNotifier> dnsTunnelConfigProvider;
/// The failover's latest verdict on the channel; the neutral verdict until it publishes one.
extern const state::StateProvider<ChannelHealth> channelHealthProvider;
/// True while an automatic engagement of the emergency DNS tunnel carries the session.
extern const state::StateProvider<bool> dnsFallbackEngagedProvider;
/// True while the user engaged the emergency tunnel by hand; no recovery probe runs meanwhile.
extern const state::StateProvider<bool> dnsFallbackManualProvider;

} // namespace tarvel
