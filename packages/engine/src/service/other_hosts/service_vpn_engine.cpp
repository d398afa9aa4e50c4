#include "service/other_hosts/service_vpn_engine.h"

namespace tarvel {

ServiceVpnEngine::ServiceVpnEngine(std::shared_ptr<HelperService> helper) : m_helper(std::move(helper)) {}

QCoro::Task<std::optional<QString>> ServiceVpnEngine::runningCorePath() {
    // Keeps the helper alive across the wait even if the engine goes first.
    const std::shared_ptr<HelperService> helper = m_helper;
    if (!helper) {
        co_return std::nullopt;
    }
    std::optional<QString> path;
    try {
        auto asking = helper->status();
        const HelperStatus status = co_await asking;
        path = status.corePath;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!path || path->isEmpty()) {
        co_return std::nullopt;
    }
    co_return path;
}

} // namespace tarvel
