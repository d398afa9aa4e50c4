#pragma once

#include "state/state.h"
#include "transport/dns_tunnel_config.h"

#include <optional>

namespace tarvel {

/// The stored DNS-tunnel fallback configuration (settings key "dnsTunnel"), none when absent or
/// unreadable.
class DnsTunnelConfigNotifier : public state::AsyncNotifier<std::optional<DnsTunnelConfig>> {
public:
    QCoro::Task<std::optional<DnsTunnelConfig>> build() override;
    /// Publishes `config`, then saves it; a failed save reaches the caller and the published
    /// value stays.
    QCoro::Task<void> set(DnsTunnelConfig config);
};

} // namespace tarvel
