#pragma once

#include "data/dns_tunnel_config_notifier.h"
#include "mihomo/system_dns_resolvers.h"
#include "state/state.h"

#include <memory>

namespace tarvel {

/// The host's own resolvers (a `MacosSystemDnsResolvers`).
extern const state::Provider<std::shared_ptr<SystemDnsResolvers>> systemDnsResolversProvider;
/// The DNS-tunnel fallback configuration the provider last sent.
extern const state::AsyncNotifierProvider<DnsTunnelConfigNotifier> dnsTunnelConfigProvider;

} // namespace tarvel
