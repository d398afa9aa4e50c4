/*
 * Answers questions about the host by combining the connection, the helper service and the engine.
 * Each provider watches what it depends on, so a change there makes it compute its answer again,
 * and the asynchronous ones await the engine or the helper before they answer.
 */
#include "data/host/host_state_providers.h"

#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "vpn_engine/removable_helper.h"

namespace tarvel {

const state::FutureProvider<std::optional<ProxyTopology>> proxyTopologyProvider{
    "proxyTopologyProvider", [](state::Ref ref) -> QCoro::Task<std::optional<ProxyTopology>> {
        // Without a session the engine is not even requested, and because the flag is watched the
        // topology is dropped when the session ends.
        if (!ref.watch(isConnectedProvider)) {
            co_return std::nullopt;
        }
        try {
            auto waiting = ref.watchFuture(engineProvider);
            std::shared_ptr<VpnEngine> engine = co_await waiting;
            auto asking = engine->proxies();
            std::optional<ProxyTopology> topology = co_await asking;
            co_return topology;
        } catch (...) {
            co_return std::nullopt;
        }
    }};

const state::FutureProvider<bool> removableHelperInstalledProvider{
    "removableHelperInstalledProvider", [](state::Ref ref) -> QCoro::Task<bool> {
        // A helper service decides the answer alone, healthy or not; the engine is consulted only
        // where there is no such service.
        if (auto helper = ref.watch(helperServiceProvider)) {
            auto asking = helper->health();
            const bool healthy = co_await asking;
            co_return healthy;
        }
        // Declared outside the try block because this shared pointer must keep the engine alive
        // through the last await: the cast below gives only a borrowed pointer into it.
        std::shared_ptr<VpnEngine> engine;
        try {
            auto waiting = ref.watchFuture(engineProvider);
            engine = co_await waiting;
        } catch (...) {
            co_return false;
        }
        auto* removable = dynamic_cast<RemovableHelper*>(engine.get());
        if (!removable) {
            co_return false;
        }
        auto asking = removable->helperInstalled();
        const bool installed = co_await asking;
        co_return installed;
    }};

const state::FutureProvider<bool> protectionFullProvider{
    "protectionFullProvider", [](state::Ref ref) -> QCoro::Task<bool> {
        auto helper = ref.watch(helperServiceProvider);
        if (!helper) {
            co_return false;
        }
        auto asking = helper->health();
        const bool healthy = co_await asking;
        co_return healthy;
    }};

// The brand's value is not used here; watching it makes the service be looked up again when the
// brand configuration changes.
const state::Provider<std::shared_ptr<AutostartService>> autostartServiceProvider{
    "autostartServiceProvider", [](state::Ref ref) -> std::shared_ptr<AutostartService> {
        (void)ref.watch(brandConfigProvider);
        return autostartServiceFor();
    }};

} // namespace tarvel
