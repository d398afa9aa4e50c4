/*
 * Moves the DNS-tunnel configuration between the settings store and the published state,
 * converting it from and to JSON on the way.
 */
#include "data/settings/dns_tunnel_config_notifier.h"

#include "data/application/base_providers.h"

namespace tarvel {

QCoro::Task<std::optional<DnsTunnelConfig>> DnsTunnelConfigNotifier::build() {
    auto self = sharedSelf<DnsTunnelConfigNotifier>();
    auto store = ref().watch(appSettingsStoreProvider);
    auto loading = store->loadDnsTunnel();
    const std::optional<Json> stored = co_await loading;
    std::optional<DnsTunnelConfig> config;
    if (stored) {
        config = dnsTunnelConfigFromJson(*stored);
    }
    co_return config;
}

QCoro::Task<void> DnsTunnelConfigNotifier::set(DnsTunnelConfig config) {
    auto self = sharedSelf<DnsTunnelConfigNotifier>();
    // Published before the first suspension, so watchers need not wait for the file; nothing here
    // rolls it back.
    setValue(config);
    auto store = ref().read(appSettingsStoreProvider);
    auto saving = store->saveDnsTunnel(dnsTunnelConfigToJson(config));
    co_await saving;
}

} // namespace tarvel
