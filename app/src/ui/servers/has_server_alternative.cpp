/*
 * Tells whether selectableServerGroups offers any group for the current topology and mode; the Ref
 * overload feeds the providers' values to the plain one.
 */
#include "ui/servers/has_server_alternative.h"

#include "data/host/host_state_providers.h"
#include "data/session/routing_mode_providers.h"
#include "platform/tray/selectable_server_groups.h"

namespace tarvel {

std::optional<bool> hasServerAlternative(const state::AsyncValue<std::optional<ProxyTopology>>& topology,
                                         const state::AsyncValue<RoutingMode>& mode) {
    if (!topology.hasValue() || !mode.hasValue()) {
        return std::nullopt;
    }
    return !selectableServerGroups(*topology.value(), *mode.value()).empty();
}

std::optional<bool> hasServerAlternative(const state::Ref& ref) {
    // Both are watched before either is tested, so a missing topology does not leave the mode
    // unwatched.
    const auto topology = ref.watch(proxyTopologyProvider);
    const auto mode = ref.watch(routingModeProvider);
    return hasServerAlternative(topology, mode);
}

} // namespace tarvel
