#pragma once

#include "platform/method_channel.h"
#include "subscription/local_network_permission.h"

#include <chrono>
#include <memory>

namespace tarvel {

/// iOS's local-network permission, asked over the "vpnapp/local_network" channel.
class IosLocalNetworkPermission final : public LocalNetworkPermission {
public:
    explicit IosLocalNetworkPermission(std::shared_ptr<MethodChannel> channel,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(90));
    /// "allowed" and "alreadyAllowed" as they say; any other answer, a missing native side, a
    /// platform error and the time-out give refused. Other failures pass to the caller.
    QCoro::Task<LocalNetworkPermissionDecision> waitForDecision() override;

private:
    std::shared_ptr<MethodChannel> m_channel;
    std::chrono::milliseconds m_timeout;
};

} // namespace tarvel

#include "mode/app_platform.h"

namespace tarvel {
/// The local-network permission of that host platform: iOS's, none for every other.
std::shared_ptr<LocalNetworkPermission> localNetworkPermissionFor(AppPlatform platform);
} // namespace tarvel
