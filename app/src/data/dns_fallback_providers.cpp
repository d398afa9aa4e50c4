/*
 * Builds the resolver object from the macOS platform settings, which it watches so that a change
 * there gives a new object, and defines the provider for the DNS-tunnel configuration state.
 */
#include "data/dns_fallback_providers.h"

#include "data/base_providers.h"
#include "platform/macos_system_dns_resolvers.h"

namespace tarvel {

const state::Provider<std::shared_ptr<SystemDnsResolvers>> systemDnsResolversProvider{
    "systemDnsResolversProvider", [](state::Ref ref) -> std::shared_ptr<SystemDnsResolvers> {
        return std::make_shared<MacosSystemDnsResolvers>(ref.watch(macosPlatformSettingsProvider));
    }};

const state::AsyncNotifierProvider<DnsTunnelConfigNotifier> dnsTunnelConfigProvider{"dnsTunnelConfigProvider"};

} // namespace tarvel
