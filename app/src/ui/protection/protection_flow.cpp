/*
 * Carries a connect from the user's click to a running session, and switches the capture mode.
 * connectWithProtection settles consent or the protection choice and then enters doConnect, which
 * rechecks the subscription, composes the configuration and starts the controller. setCaptureMode
 * goes through _applyModeWithReconnect instead, which ends a running session, stores the mode and
 * starts again. The provider container is the shared state and is held by reference across waits,
 * so the connect path pairs it with a GraphWatch. Dialog answers arrive as QVariants and are
 * narrowed to typed results before a flow acts on them.
 */
#include "ui/protection/protection_flow.h"
#include "data/session/session_generation.h"

#include "base/detached.h"
#include "controls/app_message_area.h"
#include "data/application/base_providers.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/host/host_state_providers.h"
#include "data/logs/log_notifier.h"
#include "data/subscriptions/recheck_refused_profile.h"
#include "subscription/refresh_subscription.h"
#include "data/session/routing_mode_providers.h"
#include "data/session/session_config.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "service/helper_program.h"
#include "texts/subscription_error_text.h"
#include "ui/dialogs/app_dialog_host.h"
#include "ui/protection/protection_sheet_model.h"
#include "ui/routing/action_context.h"
#include "ui/subscriptions/subscription_dialogs.h"
#include "vpn_engine/removable_helper.h"

#include <QFileInfo>

namespace tarvel {

namespace {

const QString kVpn = QStringLiteral("vpn");

void logLine(state::ProviderContainer& container, LogLevel level, const QString& message) {
    container.notifier(logStoreProvider)->add(level, message, kVpn);
}

/// Whether the graph a flow started on is still there after a wait (its root may be destroyed
/// meanwhile), without touching a graph that went: a notifier of it stays mounted while it lives.
class GraphWatch {
public:
    explicit GraphWatch(state::ProviderContainer& container) : m_probe(container.notifier(connectedProfileIdProvider)) {}
    [[nodiscard]] bool alive() const { return m_probe->mounted(); }
    [[nodiscard]] ConnectedProfileIdNotifier& connectedId() const { return *m_probe; }

private:
    // Shared ownership keeps the notifier object itself valid after its graph has gone, so alive()
    // can still ask it.
    std::shared_ptr<ConnectedProfileIdNotifier> m_probe;
};

/// The inner connect: the active subscription, rechecked when it was refused last time, with the
/// user's direct rules in front.
/// Called while the graph is there; after each of its own waits it acts only while it still is.
QCoro::Task<void> doConnect(std::shared_ptr<ActionContext> context, state::ProviderContainer& container) {
    const GraphWatch graph(container);
    auto waitingController = container.future(connectionControllerProvider);
    std::shared_ptr<ConnectionController> controller = co_await waitingController;
    // Copied before the routing mode is awaited, so choosing another subscription during that wait
    // does not change what this connect uses.
    std::optional<SubscriptionProfile> active = container.read(activeProfileProvider);
    auto waitingMode = container.future(routingModeProvider);
    const RoutingMode mode = co_await waitingMode;
    if (!active) {
        co_return;
    }
    SubscriptionProfile profile = *active;
    std::shared_ptr<SubscriptionService> service = container.read(subscriptionServiceProvider);
    // The refresh is handed over as a callback that holds the service by shared pointer, so
    // fetching does not look anything up in the container.
    auto rechecking = recheckRefusedProfile(
        profile, [service](const SubscriptionProfile& stored) -> QCoro::Task<SubscriptionProfile> {
            auto refreshing = service->refresh(stored);
            SubscriptionProfile fresh = co_await refreshing;
            co_return fresh;
        });
    RefusedConnectDecision decision = co_await rechecking;
    if (!graph.alive()) {
        co_return;
    }
    // A decision that is not notable logs at debug whatever its action. A notable one logs at info
    // when it goes on to connect and at warning otherwise.
    const LogLevel level = !decision.notable                                  ? LogLevel::debug
                           : decision.action == RefusedConnectAction::connect ? LogLevel::info
                                                                              : LogLevel::warning;
    logLine(container, level, QStringLiteral("Connect — ") + decision.reason);

    if (decision.action == RefusedConnectAction::refuse) {
        // Without a failure to explain, or with the screen gone, the refusal ends here; its reason
        // is already in the log.
        if (!decision.failure || !context->stillShown()) {
            co_return;
        }
        const SubscriptionException refusal = *decision.failure;
        // A refusal that carries a provider page goes to its own display; one without gets an
        // error toast made from its code and device details. Neither starts a session.
        if (refusal.providerPageUrl()) {
            auto showing = showSubscriptionRefusal(context, container, refusal);
            co_await showing;
            co_return;
        }
        context->showErrorToast(subscriptionErrorText(context->localizations(), refusal.code(), refusal.boundDevice(),
                                                      refusal.deviceNo()));
        co_return;
    }

    if (decision.refreshedProfile) {
        // The profile from before the refresh is kept as the base of the merge: withFetchedFields
        // receives the record stored now, this base and the fetched profile. The update callback
        // refers to both locals, which live until the update has been awaited.
        const SubscriptionProfile started = profile;
        const SubscriptionProfile fresh = *decision.refreshedProfile;
        profile = fresh;
        auto repository = container.read(subscriptionRepositoryProvider);
        // Written over the record as it stands now: an edit or a removal made meanwhile stays.
        auto storing = repository->update(started.id, [&started, &fresh](const SubscriptionProfile& stored) {
            return withFetchedFields(stored, started, fresh);
        });
        const std::optional<SubscriptionProfile> stored = co_await storing;
        if (!graph.alive()) {
            co_return;
        }
        // A returned record is the merged one and is what the session runs on. When none comes
        // back, the connect goes on with the fetched profile assigned above.
        if (stored) {
            profile = *stored;
        }
    }
    // Composed from `profile` only after the merge, so a refreshed subscription connects with its
    // new YAML and not with the text that was refused.
    auto composing = configWithBypass(container, profile.rawYaml);
    const QString configuration = co_await composing;
    if (!graph.alive()) {
        co_return;
    }
    auto connecting = controller->connect(configuration, mode);
    co_await connecting;
    // Reached only when connect returned without throwing, so a failed start does not record this
    // profile as the connected one.
    graph.connectedId().set(profile.id);
}

} // namespace

QCoro::Task<void> storeCaptureMode(state::ProviderContainer& container, CaptureMode mode) {
    // A set before the stored value has loaded would be overwritten by the load.
    auto loading = container.future(captureModeProvider);
    (void)co_await loading;
    // The write is awaited, so an exception from it reaches the caller. The service removal
    // depends on this to report a mode that was not saved.
    auto notifier = container.notifier(captureModeProvider);
    auto storing = notifier->set(mode);
    co_await storing;
}

// The helper service decides the path. Without one, the open question is consent to a privileged
// install; with one, it is the protection choice, asked only while no capture mode is stored. For
// example, a host with the service and a stored `tun` meets no dialog here and goes straight to
// doConnect.
QCoro::Task<void> connectWithProtection(std::shared_ptr<ActionContext> context, state::ProviderContainer& container) {
    auto loadingMode = container.future(captureModeProvider);
    const std::optional<CaptureMode> stored = co_await loadingMode;
    const GraphWatch graph(container);
    std::shared_ptr<HelperService> helper = container.read(helperServiceProvider);

    if (!helper) {
        auto asking = privilegedInstallNeedsConsent(container);
        const bool needsConsent = co_await asking;
        if (!graph.alive()) {
            co_return;
        }
        // False also covers an engine that has no removable helper and an engine that could not be
        // obtained, so those cases connect without a dialog.
        if (!needsConsent) {
            auto connecting = doConnect(context, container);
            co_await connecting;
            co_return;
        }
        if (!context->stillShown()) {
            co_return;
        }
        auto showing = showPrivilegedInstallDialog(context);
        const bool agreed = co_await showing;
        if (!graph.alive()) {
            co_return;
        }
        if (!agreed) {
            logLine(container, LogLevel::info, QStringLiteral("Connect cancelled: the admin install was not agreed to"));
            co_return;
        }
        // The engine's connect may have installed the helper even when the session then failed:
        // the settings rows, the tray and the next connect read it again either way.
        std::exception_ptr failure;
        // The exception is held back so that the invalidation below runs after success and failure
        // alike, and is then passed on unchanged.
        try {
            auto connecting = doConnect(context, container);
            co_await connecting;
        } catch (...) {
            failure = std::current_exception();
        }
        if (graph.alive()) {
            container.invalidate(removableHelperInstalledProvider);
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }

    if (!stored) {
        if (!context->stillShown()) {
            co_return;
        }
        auto showing = showProtectionDialog(context, container);
        const std::optional<ProtectChoice> choice = co_await showing;
        if (!graph.alive()) {
            co_return;
        }
        // Only `proxy` has something to store here. `full` and a dismissed dialog both fall
        // through to the connect with no mode written by this function.
        if (choice == ProtectChoice::proxy) {
            auto storing = storeCaptureMode(container, CaptureMode::systemProxy);
            co_await storing;
            if (!graph.alive()) {
                co_return;
            }
        }
    }
    auto connecting = doConnect(context, container);
    co_await connecting;
}

// Whether the engine has a helper to install is found by a cast to RemovableHelper, not by a
// platform check. An engine without that interface answers false before the installed state is
// read.
QCoro::Task<bool> privilegedInstallNeedsConsent(state::ProviderContainer& container) {
    try {
        auto waitingEngine = container.future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waitingEngine;
        if (!dynamic_cast<RemovableHelper*>(engine.get())) {
            co_return false;
        }
        auto reading = container.future(removableHelperInstalledProvider);
        const bool installed = co_await reading;
        co_return !installed;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> showPrivilegedInstallDialog(std::shared_ptr<ActionContext> context) {
    auto running = askDialog(context->screen(), {AppDialogHost::DialogKind::PrivilegedInstall, {}});
    const QVariant outcome = co_await running;
    // The type is checked first because toBool also converts other types: the string "no" would
    // convert to true. An invalid variant counts as not agreed.
    co_return outcome.typeId() == QMetaType::Bool && outcome.toBool();
}

QCoro::Task<std::optional<ProtectChoice>> showProtectionDialog(std::shared_ptr<ActionContext> context,
                                                               state::ProviderContainer& container) {
    // Made anew for every showing; it goes after the dialog that shows it.
    auto* sheet = new ProtectionSheetModel(container);
    // Guarded across the wait: if the model is destroyed meanwhile, the pointer reads null and the
    // deletion is skipped.
    QPointer<ProtectionSheetModel> guard(sheet);
    auto running = askDialog(context->screen(), {AppDialogHost::DialogKind::Protection,
                                                 {{QStringLiteral("sheet"), QVariant::fromValue(static_cast<QObject*>(sheet))}}});
    const QVariant outcome = co_await running;
    if (guard) {
        guard->deleteLater();
    }
    // The dialog answers with a word. Anything other than these two, an invalid outcome included,
    // becomes none.
    const QString choice = outcome.toString();
    if (choice == u"full") {
        co_return ProtectChoice::full;
    }
    if (choice == u"proxy") {
        co_return ProtectChoice::proxy;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> tryInstallFullProtection(state::ProviderContainer& container) {
    try {
        std::shared_ptr<HelperService> helper = container.read(helperServiceProvider);
        if (!helper) {
            co_return false;
        }
        // Only a service that is a HelperProgram has a path to check; another kind goes straight
        // to its install. Testing the file first means a missing executable answers false before
        // an install is attempted.
        if (auto* program = dynamic_cast<HelperProgram*>(helper.get());
            program && !QFileInfo::exists(program->helperPath())) {
            co_return false;
        }
        auto installing = helper->install();
        co_await installing;
        // A finished install is not yet the answer; the result is whether the service then reports
        // healthy.
        auto waiting = helper->waitForHealth();
        const bool healthy = co_await waiting;
        co_return healthy;
    } catch (...) {
        co_return false;
    }
}

void applyFullProtectionInstalled(state::ProviderContainer& container) {
    // This function cannot wait, so the store runs detached while the invalidation follows. The
    // running store keeps a reference to the container, which therefore has to outlive it.
    startDetached(storeCaptureMode(container, CaptureMode::tun), QStringLiteral("storing the capture mode"));
    container.invalidate(protectionFullProvider);
}

QCoro::Task<void> setCaptureMode(std::shared_ptr<ActionContext> context, state::ProviderContainer& container,
                                 CaptureMode mode) {
    // Only `tun` depends on the service, so other modes skip this block. A missing service is
    // treated like an unhealthy one, since `healthy` starts as false.
    if (mode == CaptureMode::tun) {
        std::shared_ptr<HelperService> helper = container.read(helperServiceProvider);
        bool healthy = false;
        if (helper) {
            auto asking = helper->health();
            healthy = co_await asking;
        }
        if (!healthy) {
            if (context->stillShown()) {
                auto showing = showProtectionDialog(context, container);
                const std::optional<ProtectChoice> choice = co_await showing;
                // Invalidated for every answer, a dismissal included, because the service's state
                // may have changed while the dialog was open.
                container.invalidate(protectionFullProvider);
                // The proxy choice is stored without restarting a running session; the restart
                // belongs to the path further down.
                if (choice == ProtectChoice::proxy) {
                    auto storing = storeCaptureMode(container, CaptureMode::systemProxy);
                    co_await storing;
                }
            }
            co_return;
        }
    }
    auto loading = container.future(captureModeProvider);
    const std::optional<CaptureMode> stored = co_await loading;
    // An empty stored value equals no mode, so a first choice is applied in full. With `tun`
    // stored and `tun` asked for, the session is left running.
    if (stored == mode) {
        co_return;
    }
    auto applying = _applyModeWithReconnect(container, mode);
    co_await applying;
}

QCoro::Task<void> _applyModeWithReconnect(state::ProviderContainer& container, CaptureMode mode) {
    // Connection state and profile are taken before the disconnect, which would change the state
    // read here. A state without a value counts as not connected, so the mode is then only stored.
    const auto state = container.read(connectionStateProvider);
    const bool connected = state.hasValue() && state.value()->state == EngineState::connected;
    const std::optional<SubscriptionProfile> profile = container.read(activeProfileProvider);
    auto waitingMode = container.future(routingModeProvider);
    const RoutingMode routing = co_await waitingMode;

    auto waitingController = container.future(connectionControllerProvider);
    std::shared_ptr<ConnectionController> controller = co_await waitingController;
    if (connected) {
        endSessionByUser(container);
        auto disconnecting = controller->disconnect();
        co_await disconnecting;
    }
    // Stored between the disconnect and the new connect, so the next session starts with the new
    // mode already saved. An exception here skips the restart.
    auto storing = storeCaptureMode(container, mode);
    co_await storing;
    container.invalidate(protectionFullProvider);
    // With no active profile at the start, a running session is ended and not started again.
    // Otherwise the connected id is set once the new connect has returned.
    if (connected && profile) {
        auto composing = configWithBypass(container, profile->rawYaml);
        const QString configuration = co_await composing;
        auto connecting = controller->connect(configuration, routing);
        co_await connecting;
        container.notifier(connectedProfileIdProvider)->set(profile->id);
    }
}

} // namespace tarvel
