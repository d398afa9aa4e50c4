#pragma once

#include "base/clock.h"
#include "lifecycle/app_exit.h"
#include "platform/host_signals.h"
#include "platform/termination_guard.h"
#include "state/state.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tarvel {

/// The waits of the session lifecycle.
struct SessionLifecycleTimings {
    /// How long the quit waits for the host state to be handed back.
    Duration quitReleaseLimit = std::chrono::seconds(5);
    /// How long the quit waits for the disconnect: a hung core must not keep the application open.
    Duration quitDisconnectLimit = std::chrono::seconds(20);
    /// How long a termination signal waits for the host state to be handed back.
    std::chrono::milliseconds terminationReleaseLimit = std::chrono::seconds(5);
    /// Status reads of the TUN check after a connect, and the pause after each miss.
    int tunVerifyPolls = 6;
    Duration tunVerifyInterval = std::chrono::milliseconds(500);
    /// Status reads after the TUN recovery's reconnect, and the pause before each.
    int tunRecoveryAttempts = 6;
    Duration tunRecoveryInterval = std::chrono::milliseconds(500);

    bool operator==(const SessionLifecycleTimings&) const = default;
};

/// The lifecycle's waits; tests give shorter or fake-clocked ones.
extern const state::Provider<SessionLifecycleTimings> sessionLifecycleTimingsProvider;

/// Where termination signals come from and how the process then ends (tests give their own).
struct TerminationSetup {
    std::vector<SignalStream> streams;
    /// Empty: end the process at once.
    TerminationGuard::Exit exit;
};

/// Ties the session to the application's life while it lives (as long as the root): an exit
/// request runs the quit flow (`requestAppExit`), a termination signal hands the host state back and
/// exits, an exit that stops answering and a fail-closed hold that ends without the tunnel are told
/// to the user. The root wraps its surface in exactly one.
class SessionSync {
public:
    /// Registers the exit handler; where the host has a system DNS or proxy capture (on macOS always),
    /// installs a termination guard over `termination` (the host's signals when none); starts both
    /// watches.
    explicit SessionSync(state::ProviderContainer& container, std::optional<TerminationSetup> termination = std::nullopt);
    /// Cancels the guard's signal subscriptions, the exit registration and the watches.
    ~SessionSync();
    SessionSync(const SessionSync&) = delete;
    SessionSync& operator=(const SessionSync&) = delete;

    /// The quit flow of an exit request: hands the host back (at most the release limit), then
    /// disconnects a connected session unless it is meant to outlive the application (at most the
    /// disconnect limit). Never fails.
    [[nodiscard]] QCoro::Task<void> onExitRequested() const;

    /// Whether a termination guard is installed.
    [[nodiscard]] bool guarded() const { return m_guard != nullptr; }

private:
    state::Ref m_ref;
    std::unique_ptr<AppExitRegistration> m_exitRegistration;
    std::unique_ptr<TerminationGuard> m_guard;
    std::vector<Subscription> m_watches;
};

/// Hands the host state back with `reason` (given to the traffic block): lifts a held traffic block,
/// then gives back the system proxy and the system resolver, whatever the engine did (an engine that
/// cannot be built lifts no block, the DNS still goes back). Never fails.
QCoro::Task<void> releaseHostStateFor(state::ProviderContainer& container, QString reason);

/// The reasons the host state is handed back for.
inline constexpr const char* kQuitReleaseReason = "the app is quitting";
inline constexpr const char* kKilledReleaseReason = "the app is being killed";

} // namespace tarvel
