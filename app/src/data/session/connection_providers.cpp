/*
 * Derives narrow views of the connection controller's state for the interface to watch, and gives
 * access to the pinned exits. The stream provider waits for the controller and then relays its
 * states; the plain providers read the latest one and fall back to a neutral answer while there is
 * none. Pins take a separate path: a future per group loads them from the settings store, and
 * saving one invalidates that future.
 */
#include "data/session/connection_providers.h"

#include "data/application/base_providers.h"
#include "data/session/engine_providers.h"
#include "state/stream_relay.h"

#include <memory>

namespace tarvel {

const state::StreamProvider<ConnectionUiState> connectionStateProvider{
    "connectionStateProvider", [](state::Ref ref) -> QCoro::Task<Stream<ConnectionUiState>> {
        auto waiting = ref.watchFuture(connectionControllerProvider);
        // The controller was watched, not just read, so a rebuilt controller restarts this stream
        // on the new instance.
        std::shared_ptr<ConnectionController> controller = co_await waiting;
        Stream<ConnectionUiState> stream = state::relayStartingWith(ref, controller->current(), controller->stream());
        co_return stream;
    }};

const state::Provider<EngineState> engineStateProvider{"engineStateProvider", [](state::Ref ref) {
    const auto state = ref.watch(connectionStateProvider);
    return state.value() ? state.value()->state : EngineState::disconnected;
}};

const state::Provider<bool> isConnectedProvider{"isConnectedProvider", [](state::Ref ref) {
    const auto state = ref.watch(connectionStateProvider);
    return state.value() && state.value()->state == EngineState::connected;
}};

const state::Provider<std::optional<bool>> exitAnswersProvider{"exitAnswersProvider", [](state::Ref ref) {
    const auto state = ref.watch(connectionStateProvider);
    return state.value() ? state.value()->exitAnswers : std::nullopt;
}};

const state::Family<QString, state::FutureProvider<std::optional<QString>>> pinnedExitProvider{
    [](const QString& group) {
        return state::FutureProvider<std::optional<QString>>(
            "pinnedExitProvider", [group](state::Ref ref) -> QCoro::Task<std::optional<QString>> {
                // Read, not watched: a new store does not rebuild the pin, while `savePinnedExit`
                // invalidates it explicitly.
                auto store = ref.read(appSettingsStoreProvider);
                auto loading = store->loadPinnedExit(group);
                const std::optional<QString> pinned = co_await loading;
                co_return pinned;
            });
    }};

const state::NotifierProvider<ActiveConnectionsNotifier> activeConnectionsProvider{"activeConnectionsProvider",
                                                                                   state::Lifetime::autoDispose};

QCoro::Task<void> savePinnedExit(state::ProviderContainer& container, QString group, QString node) {
    auto store = container.read(appSettingsStoreProvider);
    auto saving = store->savePinnedExit(group, node);
    co_await saving;
    // Must follow the save, or the reload could fetch and cache the old pin. A failed save throws
    // before this line and leaves the cached value alone.
    container.invalidate(pinnedExitProvider(group));
}

} // namespace tarvel
