/*
 * Switches the active subscription, one request at a time. makeSubscriptionActive puts the request
 * in a queue shared through the provider, and makeActiveNow carries out its turn: it selects the
 * profile and, if a session was running, replaces that session with one for the new profile. An
 * exception on the way skips the steps after it.
 */
#include "ui/subscriptions/make_active.h"
#include "data/session/session_generation.h"

#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/session/routing_mode_providers.h"
#include "data/session/session_config.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"

namespace tarvel {

const state::Provider<std::shared_ptr<SerialQueue>> makeActiveQueueProvider{
    "makeActiveQueueProvider", [](state::Ref) { return std::make_shared<SerialQueue>(); }};

namespace {

// The controller's own last state when it is built: a turn that follows another's connect must
// see that session, which the connection-state provider hears only a pass later.
bool connectedNow(state::ProviderContainer& container) {
    const auto controller = container.read(connectionControllerProvider);
    if (controller.value() && *controller.value()) {
        return (*controller.value())->current().state == EngineState::connected;
    }
    // Reached when the controller has not loaded or is null.
    return container.read(isConnectedProvider);
}

QCoro::Task<void> makeActiveNow(std::shared_ptr<SubscriptionActionContext> context,
                                state::ProviderContainer& container, SubscriptionProfile profile) {
    // Read before the first wait, so the choice to reconnect rests on the state at the start of
    // the turn.
    const bool wasConnected = connectedNow(container);
    auto selection = container.notifier(selectedProfileIdProvider);
    auto selecting = selection->set(profile.id);
    co_await selecting;
    if (wasConnected) {
        // Controller and mode are both loaded ahead of the disconnect, so a failure to load either
        // leaves the running session as it is.
        auto controllerLoad = container.future(connectionControllerProvider);
        std::shared_ptr<ConnectionController> controller = co_await controllerLoad;
        auto modeLoad = container.future(routingModeProvider);
        const RoutingMode mode = co_await modeLoad;
        endSessionByUser(container);
        auto disconnecting = controller->disconnect();
        co_await disconnecting;
        auto composing = configWithBypass(container, profile.rawYaml);
        const QString configuration = co_await composing;
        auto connecting = controller->connect(configuration, mode);
        co_await connecting;
        // Comes after the connect has completed, so a failed one does not record this profile as
        // connected.
        container.notifier(connectedProfileIdProvider)->set(profile.id);
    }
    context->showToast(context->localizations().subActivated(), AppToastKind::success);
}

} // namespace

QCoro::Task<void> makeSubscriptionActive(std::shared_ptr<SubscriptionActionContext> context,
                                         state::ProviderContainer& container, SubscriptionProfile profile) {
    std::shared_ptr<SerialQueue> queue = container.read(makeActiveQueueProvider);
    // Context and profile are copied into the closure because its turn may come later. The
    // container is held by reference and must outlive the queued work.
    auto turn = queue->run([context, &container, profile]() { return makeActiveNow(context, container, profile); });
    co_await turn;
}

} // namespace tarvel
