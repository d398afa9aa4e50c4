/*
 * Defines the state that the DNS fallback shares through the provider graph: the host's resolvers,
 * the tunnel configuration, the channel's health and two engagement flags.
 */
#include "data/dns_fallback/dns_fallback_providers.h"

#include "data/application/base_providers.h"
#include "platform/macos_system_dns_resolvers.h"

namespace tarvel {

const state::Provider<std::shared_ptr<SystemDnsResolvers>> systemDnsResolversProvider{
    "systemDnsResolversProvider", [](state::Ref ref) -> std::shared_ptr<SystemDnsResolvers> {
        // The resolvers are built on the platform settings, and watch makes this provider depend
        // on them.
        return std::make_shared<MacosSystemDnsResolvers>(ref.watch(macosPlatformSettingsProvider));
    }};

const state::AsyncNotifierProvider<DnsTunnelConfigNotifier> dnsTunnelConfigProvider{"dnsTunnelConfigProvider"};

const state::StateProvider<ChannelHealth> channelHealthProvider{"channelHealthProvider",
                                                                [](state::Ref) { return ChannelHealth{}; }};
// Automatic and manual engagement have separate flags, both false at start, so readers can tell
// them apart.
const state::StateProvider<bool> dnsFallbackEngagedProvider{"dnsFallbackEngagedProvider", [](state::Ref) { return false; }};
const state::StateProvider<bool> dnsFallbackManualProvider{"dnsFallbackManualProvider", [](state::Ref) { return false; }};

} // namespace tarvel
