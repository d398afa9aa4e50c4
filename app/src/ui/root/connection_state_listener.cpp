/*
 * Reacts to a change of the engine state: it compares the old state with the new one, writes the
 * session log line, then starts the follow-ups that fit the new state. Slow work is handed to
 * detached tasks that hold the container by reference, so the container must outlive them. The
 * order matters at the loss of a session: the session generation is ended before any recovery is
 * started.
 */
#include "ui/root/connection_state_listener.h"

#include "base/detached.h"
#include "data/application/app_services.h"
#include "data/core_update/core_update_providers.h"
#include "data/logs/log_notifier.h"
#include "data/notify/notification_localizations.h"
#include "data/notify/notify_event.h"
#include "data/notify/notify_providers.h"
#include "data/session/session_generation.h"
#include "data/logs/session_log_line.h"
#include "data/subscriptions/subscription_providers.h"

#include "lifecycle/session_lifecycle.h"

namespace tarvel {

namespace {

// Empty when the value carries no connection state, for example one that has not loaded yet.
std::optional<EngineState> engineStateOf(const state::AsyncValue<ConnectionUiState>& value) {
    return value.value() ? std::optional<EngineState>(value.value()->state) : std::nullopt;
}

// The updater is taken by value, so the coroutine's frame keeps it alive across the await. A null
// updater ends the task at once.
QCoro::Task<void> tellUpdater(std::shared_ptr<CoreUpdater> updater, bool started) {
    if (!updater) {
        co_return;
    }
    if (started) {
        auto telling = updater->onEngineStarted();
        co_await telling;
    } else {
        auto telling = updater->onEngineStartFailed();
        co_await telling;
    }
}

void tellUpdaterLater(state::ProviderContainer& container, bool started) {
    runDetached([&container, started] { return tellUpdater(container.read(coreUpdaterProvider), started); },
                QStringLiteral("telling the core updater of the engine start"));
}

void forgetConnectedProfile(state::ProviderContainer& container) {
    try {
        container.notifier(connectedProfileIdProvider)->set(std::nullopt);
    } catch (...) {
        // A graph being torn down has no session to forget.
    }
}

void recoverSession(state::ProviderContainer& container) {
    runDetached([&container] { return recoverLostSession(container); }, QStringLiteral("recovering a lost session"));
}

} // namespace

void onConnectionStateChange(state::ProviderContainer& container,
                             const std::optional<state::AsyncValue<ConnectionUiState>>& previousValue,
                             const state::AsyncValue<ConnectionUiState>& nextValue) {
    const std::optional<EngineState> next = engineStateOf(nextValue);
    const std::optional<EngineState> previous = previousValue ? engineStateOf(*previousValue) : std::nullopt;
    // A connected value followed by another connected value stops here, even if its error code
    // differs; so does a value without a state.
    if (!next || next == previous) {
        return;
    }
    // An earlier value that held no state counts as first too, so the notices below are left out
    // for the first known state.
    const bool first = !previous;
    try {
        // Only leaving connected ends a session: connecting to error does not pass this test,
        // while connected to error and connected to disconnected both do.
        if (previous == EngineState::connected && (next == EngineState::error || next == EngineState::disconnected)) {
            // Before the recovery starts: it serves what comes after the loss, not the lost session.
            container.read(sessionGenerationProvider)->sessionEnded();
        }
        if (auto line = sessionLogLine(nextValue.value()->errorCode, *next, previous)) {
            container.notifier(logStoreProvider)->add(line->level, line->text, QStringLiteral("vpn"));
        }
        const AppLocalizations& catalogue = notificationLocalizations(container);
        switch (*next) {
        case EngineState::error:
            tellUpdaterLater(container, false);
            forgetConnectedProfile(container);
            // An attempt that failed while connecting had no session to recover. Connected to
            // disconnected is not recovered either; it takes the disconnected branch below.
            if (previous == EngineState::connected) {
                recoverSession(container);
            }
            break;
        case EngineState::connected:
            tellUpdaterLater(container, true);
            runDetached([&container] { return announceCoreVersion(container); },
                        QStringLiteral("announcing the core version"));
            if (!first) {
                container.read(notifyProvider)(notify_events::sessionConnected, catalogue.eventSessionConnected());
            }
            verifyTunUp(container);
            break;
        case EngineState::disconnected:
            forgetConnectedProfile(container);
            if (!first) {
                container.read(notifyProvider)(notify_events::sessionDisconnected, catalogue.eventSessionDisconnected());
            }
            runDetached([&container, first] { return takeDeferredCoreUpdate(container, first); },
                        QStringLiteral("taking a deferred core update"));
            break;
        // Gets its log line above, if there is one, but has no follow-up of its own.
        case EngineState::connecting:
            break;
        }
    } catch (...) {
        // The listener runs inside the graph's notifications: nothing may escape into them.
        detail::reportDetachedFailure(QStringLiteral("the connection-state listener"), detail::describeCurrentException());
    }
}

} // namespace tarvel
