/*
 * Carries a session across application starts and losses: it takes over a running one, connects on
 * launch, replaces a lost session and checks that the TUN adapter came up. The public functions at
 * the end turn the container into a lifecycle Ref and hand it to coroutines that take it by value.
 * Start-up runs adoption first, then the launch connect with the adoption's answer. Recovery and
 * TUN verification run separately and reconnect through the same connection controller. One
 * process-wide state keeps the start-up from running twice and two verifications from overlapping,
 * and keeps the recovery object between losses.
 */
#include "lifecycle/session_lifecycle.h"

#include "base/detached.h"
#include "base/worker.h"
#include "data/logs/app_log_line.h"
#include "data/application/base_providers.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/settings/stored_settings.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/session/launch_connect_decision.h"
#include "data/notify/notification_localizations.h"
#include "data/notify/notify_providers.h"
#include "data/session/routing_mode_providers.h"
#include "data/session/session_config.h"
#include "data/session/session_generation.h"
#include "data/session/session_recovery.h"
#include "data/subscriptions/subscription_providers.h"
#include "data/session/tun_recovery_controller.h"
#include "lifecycle/failure_type_name.h"
#include "lifecycle/first_frame.h"
#include "lifecycle/lifecycle_scope.h"
#include "lifecycle/session_sync.h"
#include "platform/host_seams.h"
#include "subscription/subscription_classifier.h"
#include "texts/tun_failure_message.h"
#include "vpn_engine/adoptable_session.h"

#include <memory>
#include <optional>
#include <utility>

namespace tarvel {

using state::Ref;
using namespace lifecycle_detail;

namespace {

const QString kVpn = QStringLiteral("vpn");

// Process-wide rather than per container, so a second container in the same process sees the same
// flags. No lock guards it: its users must stay on one thread.
struct LifecycleState {
    // Set by the first maybeAdoptRunningSession and not cleared when adoption fails; only the test
    // reset puts it back to false.
    bool adoptionStarted = false;
    // True from verifyTunUp until verifyThenClear ends, whichever way the check went.
    bool tunVerifying = false;
    // Empty until the first loss, then kept, so that later losses reach the same object.
    std::shared_ptr<SessionRecovery> recovery;
};

LifecycleState& lifecycle() {
    static LifecycleState state;
    return state;
}

void log(const Ref& ref, const QString& line, LogLevel level = LogLevel::info, const QString& category = kVpn) {
    addAppLogLine(ref, category, line, level);
}

void setConnectedProfileId(const Ref& ref, std::optional<QString> id) {
    ref.notifier(connectedProfileIdProvider)->set(std::move(id));
}

// A failed read must not break the step that wants to notify, so the caller gets a
// default-constructed Notify in place of an exception.
Notify notifyOf(const Ref& ref) {
    try {
        return ref.read(notifyProvider);
    } catch (...) {
        return Notify();
    }
}

/// Waits for the stored list and the selection, then gives the active subscription.
QCoro::Task<std::optional<SubscriptionProfile>> activeProfileWhenLoaded(Ref ref) {
    auto listing = ref.future(profilesProvider);
    co_await listing;
    auto selecting = ref.future(selectedProfileIdProvider);
    co_await selecting;
    // A plain read does not wait, so it comes after both futures: earlier, it could answer "none"
    // just because the list or the selection was still loading.
    co_return ref.read(activeProfileProvider);
}

// Like the other coroutines here it takes the Ref by value: the copy lives in the coroutine's
// frame, while a reference could dangle once the caller has returned and this is suspended.
QCoro::Task<std::shared_ptr<ConnectionController>> controllerOf(Ref ref) {
    auto building = ref.future(connectionControllerProvider);
    std::shared_ptr<ConnectionController> controller = co_await building;
    co_return controller;
}

/// Connects `profile` through the controller with the user's rules and routing mode.
QCoro::Task<void> connectProfile(Ref ref, SubscriptionProfile profile) {
    auto building = controllerOf(ref);
    const std::shared_ptr<ConnectionController> controller = co_await building;
    auto reading = ref.future(routingModeProvider);
    const RoutingMode mode = co_await reading;
    auto composing = configWithBypassRef(ref, profile.rawYaml);
    const QString configuration = co_await composing;
    auto connecting = controller->connect(configuration, mode);
    co_await connecting;
}

// --- adoption ---------------------------------------------------------------------------------------

QCoro::Task<std::optional<SubscriptionProfile>> profileForAdoption(Ref ref) {
    // A profile that cannot be resolved does not stop the adoption: the failure is logged as a
    // warning and the caller goes on with no profile.
    std::exception_ptr failure;
    try {
        auto resolving = activeProfileWhenLoaded(ref);
        std::optional<SubscriptionProfile> profile = co_await resolving;
        co_return profile;
    } catch (...) {
        failure = std::current_exception();
    }
    log(ref, QStringLiteral("Could not resolve adopted session profile: ") + failureTypeName(failure), LogLevel::warning);
    co_return std::nullopt;
}

// Without a profile the connected id is cleared rather than left at an earlier value; the session
// still counts as adopted.
void markAdoptedSession(const Ref& ref, const std::optional<SubscriptionProfile>& profile) {
    setConnectedProfileId(ref, profile ? std::optional<QString>(profile->id) : std::nullopt);
    log(ref, QStringLiteral("Adopted running tunnel session"));
}

// Gives the controller what it needs to describe a session it did not start itself. An unreadable
// routing mode is tolerated and passed on as no mode, but a controller that cannot be built throws
// to the caller.
QCoro::Task<void> observeAdoptedRouting(Ref ref, std::optional<SubscriptionProfile> profile) {
    std::optional<RoutingMode> mode;
    std::exception_ptr failure;
    try {
        auto reading = ref.future(routingModeProvider);
        mode = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // No mode rather than a made-up one: the status then reads unconfirmed.
        log(ref, QStringLiteral("Could not read routing preference: ") + failureTypeName(failure), LogLevel::warning,
            QStringLiteral("routing"));
    }
    auto building = controllerOf(ref);
    const std::shared_ptr<ConnectionController> controller = co_await building;
    // The profile's own configuration: the rule exits are read from it, not from the user's rules.
    auto observing = controller->observeAdoptedSession(profile ? std::optional<QString>(profile->rawYaml) : std::nullopt, mode);
    co_await observing;
}

// Tries two ways, chosen by the engine's type: an engine that implements AdoptableSession adopts
// the session directly, any other is taken over by reconnecting through the helper service. False
// means nothing was taken over; failures outside the profile and routing reads are thrown to the
// caller.
QCoro::Task<bool> adoptSteps(Ref ref) {
    const PlatformCapabilities capabilities = ref.read(platformCapabilitiesProvider);
    // A session that is already connected must not be adopted on top of itself.
    if (!capabilities.supportsVpn || ref.read(isConnectedProvider)) {
        co_return false;
    }
    auto building = ref.future(engineProvider);
    const std::shared_ptr<VpnEngine> engine = co_await building;

    // The cast gives a plain pointer into `engine`; the shared pointer in this frame keeps the
    // object alive across the waits below.
    if (auto* adoptable = dynamic_cast<AdoptableSession*>(engine.get())) {
        auto resolving = profileForAdoption(ref);
        const std::optional<SubscriptionProfile> profile = co_await resolving;
        std::optional<QString> sessionYaml;
        if (profile) {
            auto composing = configWithBypassRef(ref, profile->rawYaml);
            sessionYaml = co_await composing;
        }
        // Adoption is tried even without a profile; `sessionYaml` is then nullopt.
        auto adopting = adoptable->adopt(sessionYaml);
        const bool adopted = co_await adopting;
        if (!adopted) {
            co_return false;
        }
        markAdoptedSession(ref, profile);
        auto observing = observeAdoptedRouting(ref, profile);
        co_await observing;
        co_return true;
    }

    // The helper service keeps its core running across our restarts: reconnect to it.
    auto readingMode = ref.future(captureModeProvider);
    const std::optional<CaptureMode> mode = co_await readingMode;
    const std::shared_ptr<HelperService> helper = ref.read(helperServiceProvider);
    // An unset mode also differs from tun and ends here. For example, mode tun with a helper whose
    // core runs and an active subscription leads to a reconnect; take away one of these and the
    // answer is false, which leaves the decision to the connect on launch.
    if (mode != CaptureMode::tun || !helper) {
        co_return false;
    }
    auto asking = helper->status();
    const HelperStatus status = co_await asking;
    if (!status.coreRunning) {
        co_return false;
    }
    auto resolving = activeProfileWhenLoaded(ref);
    const std::optional<SubscriptionProfile> active = co_await resolving;
    if (!active) {
        co_return false;
    }
    // A failed connect throws past the next two lines, so neither the connected id nor the log
    // claims a session that did not come up.
    auto connecting = connectProfile(ref, *active);
    co_await connecting;
    setConnectedProfileId(ref, active->id);
    log(ref, QStringLiteral("Adopted running tunnel session"));
    co_return true;
}

// --- connect on launch ------------------------------------------------------------------------------

QCoro::Task<void> connectOnLaunchSteps(Ref ref, bool adopted) {
    // Nothing thrown inside leaves this coroutine: the exception is kept, and its type name is
    // logged as an error after the handler.
    std::exception_ptr failure;
    try {
        const PlatformCapabilities capabilities = ref.read(platformCapabilitiesProvider);
        auto resolving = activeProfileWhenLoaded(ref);
        const std::optional<SubscriptionProfile> active = co_await resolving;
        auto loading = ref.future(connectOnLaunchProvider);
        const bool settingOn = co_await loading;

        LaunchConnectFacts facts;
        facts.settingOn = settingOn;
        facts.wired = capabilities.supportsConnectOnLaunch && capabilities.supportsVpn;
        facts.connected = ref.read(isConnectedProvider);
        facts.adopted = adopted;
        facts.hasActiveSubscription = active.has_value();
        // A large subscription takes a while to parse.
        auto offers = [text = active ? active->rawYaml : QString()] { return SubscriptionClassifier::offersProxy(text); };
        // The job owns its own copy of the text, so the worker shares no data with this coroutine.
        // Without an active subscription an empty text is classified, and the decision below still
        // gets a full set of facts.
        auto classifying = runOnDocumentWorker(std::move(offers));
        facts.offersServer = co_await classifying;

        const LaunchConnectDecision decision = decideLaunchConnect(facts);
        // Past this check `active` is dereferenced without a test, so decideLaunchConnect must not
        // answer go when hasActiveSubscription is false.
        if (!decision.go) {
            log(ref, QStringLiteral("Connect on launch skipped: ") + decision.reason,
                decision.notable ? LogLevel::info : LogLevel::debug);
            co_return;
        }
        // No refusal recheck and no consent step: this connect does not come from a screen.
        auto connecting = connectProfile(ref, *active);
        co_await connecting;
        setConnectedProfileId(ref, active->id);
        log(ref, QStringLiteral("Connected on launch"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    log(ref, QStringLiteral("Connect on launch failed: ") + failureTypeName(failure), LogLevel::error);
}

// Strictly one after the other: the launch connect needs the adoption's final answer, and running
// both at once could start two connects.
QCoro::Task<void> adoptionAtStart(Ref ref) {
    bool adopted = false;
    try {
        auto adopting = adoptSteps(ref);
        adopted = co_await adopting;
    } catch (...) {
        // Counts as not adopted: the connect on launch still runs.
    }
    auto connecting = connectOnLaunchSteps(ref, adopted);
    co_await connecting;
}

// --- recovery ---------------------------------------------------------------------------------------

QCoro::Task<void> reconnectActive(Ref ref) {
    // The TUN recovery's reconnect takes the session down before it looks for a subscription, so
    // with none active it ends disconnected.
    auto building = controllerOf(ref);
    const std::shared_ptr<ConnectionController> controller = co_await building;
    auto disconnecting = controller->disconnect();
    co_await disconnecting;
    const std::optional<SubscriptionProfile> active = ref.read(activeProfileProvider);
    if (!active) {
        co_return;
    }
    auto connecting = connectProfile(ref, *active);
    co_await connecting;
}

// Called after waits in replaceLostSession, since the user may have pressed Disconnect or Quit
// while the coroutine was suspended. The exception unwinds the remaining steps at once.
void throwIfStale(const Ref& ref, SessionGeneration::Ticket ticket) {
    if (!sessionStillServed(ref, ticket)) {
        throw StaleSessionStep();
    }
}

/// The recovery's reconnect: the lost session is replaced by a new one of the active subscription,
/// under a fail-closed block that holds meanwhile (nothing is taken down first: the lost session
/// has nothing left to take down). A Disconnect or a Quit meanwhile ends it (StaleSessionStep).
QCoro::Task<void> replaceLostSession(Ref ref, SessionGeneration::Ticket served) {
    std::optional<SessionGeneration::Replacement> replacement =
        SessionGeneration::replace(ref.read(sessionGenerationProvider), served);
    if (!replacement) {
        throw StaleSessionStep();
    }
    // Later checks go by this ticket, not by `served`: the replacement is now the session that has
    // to stay current.
    const SessionGeneration::Ticket ticket = replacement->ticket();
    auto building = controllerOf(ref);
    const std::shared_ptr<ConnectionController> controller = co_await building;
    throwIfStale(ref, ticket);
    if (ref.read(engineStateProvider) != EngineState::error) {
        // Not the lost session any more (the health check's own report came late): take it down.
        auto disconnecting = controller->disconnect();
        co_await disconnecting;
        throwIfStale(ref, ticket);
    }
    const std::optional<SubscriptionProfile> active = ref.read(activeProfileProvider);
    if (!active) {
        co_return;
    }
    auto reading = ref.future(routingModeProvider);
    const RoutingMode mode = co_await reading;
    auto composing = configWithBypassRef(ref, active->rawYaml);
    const QString configuration = co_await composing;
    // One check covers both waits above, the routing mode and the configuration. It stands
    // directly before the connect so that a Disconnect during either does not bring up a new
    // tunnel.
    throwIfStale(ref, ticket);
    auto connecting = controller->connect(configuration, mode);
    co_await connecting;
    // Checked once more after the connect: the throw keeps reconnectAttempt from setting the
    // connected profile id for a session the user has ended meanwhile.
    throwIfStale(ref, ticket);
}

void notifySessionLost(const Ref& ref) {
    try {
        // Decides both the wording and the event's argument: while traffic is blocked the user
        // reads the "held" text and the event carries held=true.
        const bool held = ref.read(trafficBlockedProvider);
        const AppLocalizations& catalogue = notificationLocalizations(ref);
        notifyOf(ref)(notify_events::sessionLost, held ? catalogue.eventSessionLostHeld() : catalogue.eventSessionLost(),
                      {{QStringLiteral("held"), held ? QStringLiteral("true") : QStringLiteral("false")}});
    } catch (...) {
    }
}

QCoro::Task<bool> reconnectAttempt(Ref ref, SessionGeneration::Ticket ticket) {
    if (!ref.read(activeProfileProvider)) {
        // Nothing to reconnect: no disconnect either, so a fail-closed hold stays.
        co_return false;
    }
    auto reconnecting = replaceLostSession(ref, ticket);
    co_await reconnecting;
    // Read again because the waits may have changed the selection; with none active now, the
    // connected id stays as it was.
    if (const std::optional<SubscriptionProfile> active = ref.read(activeProfileProvider)) {
        setConnectedProfileId(ref, active->id);
    }
    co_return true;
}

QCoro::Task<void> recoverySteps(Ref ref) {
    auto& state = lifecycle();
    // Made once and reused: a fresh object for each loss would know nothing of a recovery still
    // running, and two could reconnect at the same time.
    if (!state.recovery) {
        state.recovery = std::make_shared<SessionRecovery>();
    }
    // Held here: a reset for tests must not pull the recovery from under a running one.
    const std::shared_ptr<SessionRecovery> recovery = state.recovery;
    // What comes after the loss: the user's Disconnect or Quit from here on ends the recovery.
    const SessionGeneration::Ticket ticket = sessionTicket(ref);
    // The callbacks capture by value, and the last one passes its copies on to a coroutine that
    // keeps its own, so the reconnect does not depend on the lambda's lifetime.
    auto recovering = recovery->onSessionLost([ref](const QString& line) { log(ref, line, LogLevel::warning); },
                                              [ref] { notifySessionLost(ref); },
                                              [ref, ticket] { return reconnectAttempt(ref, ticket); });
    co_await recovering;
}

// --- TUN verification -------------------------------------------------------------------------------

const QString kTunUp = QStringLiteral("TUN adapter up \u2014 all traffic protected");

// A status call that throws is answered as "not installed", so one failed request costs a single
// poll instead of ending the whole check.
QCoro::Task<HelperStatus> helperStatus(std::shared_ptr<HelperService> helper) {
    try {
        auto asking = helper->status();
        HelperStatus status = co_await asking;
        co_return status;
    } catch (...) {
        co_return HelperStatus::notInstalled();
    }
}

QCoro::Task<void> runTunRecovery(Ref ref, std::shared_ptr<HelperService> helper) {
    const SessionLifecycleTimings timings = ref.read(sessionLifecycleTimingsProvider);
    const std::shared_ptr<Clock> clock = ref.read(wallClockProvider);
    const TunRecoveryController controller(
        [helper] { return helperStatus(helper); }, [ref] { return reconnectActive(ref); },
        [] { return detectConflictingVpn(); }, [clock](Duration d) { return clock->sleep(d); },
        timings.tunRecoveryAttempts, timings.tunRecoveryInterval);
    auto recovering = controller.run();
    const TunRecoveryOutcome outcome = co_await recovering;
    const AppLocalizations& catalogue = notificationLocalizations(ref);
    // Recovered covers two cases: the adapter came up late by itself, which is only logged like a
    // normal start, or it needed a reconnect, which the user is also told about.
    if (outcome.cause == TunFailureCause::recovered) {
        log(ref, outcome.reconnected ? QStringLiteral("TUN adapter recovered after auto-reconnect") : kTunUp);
        if (outcome.reconnected) {
            notifyOf(ref)(notify_events::sessionConnected, catalogue.eventSessionConnected());
        }
        // Clears the outcome of an earlier failed recovery, which would otherwise still be shown
        // as current.
        ref.notifier(tunRecoveryOutcomeProvider)->set(std::nullopt);
        co_return;
    }
    const QString cause = tunFailureCauseName(outcome.cause);
    notifyOf(ref)(notify_events::tunRecoveryFailed, tunFailureMessage(catalogue, outcome.cause),
                  {{QStringLiteral("cause"), cause}});
    ref.notifier(tunRecoveryOutcomeProvider)->set(outcome);
    log(ref,
        QStringLiteral("TUN recovery exhausted: cause=") + cause + QStringLiteral(" coreError=") +
            outcome.coreError.value_or(QStringLiteral("-")),
        LogLevel::debug);
}

QCoro::Task<void> verifySteps(Ref ref, std::shared_ptr<HelperService> helper) {
    std::optional<CaptureMode> mode;
    std::optional<QString> unreadable;
    try {
        auto reading = ref.future(captureModeProvider);
        mode = co_await reading;
    } catch (...) {
        unreadable = detail::describeCurrentException();
    }
    if (unreadable) {
        log(ref, QStringLiteral("TUN verify skipped: capture mode unreadable (") + *unreadable + QStringLiteral(")"),
            LogLevel::warning);
        co_return;
    }
    if (mode != CaptureMode::tun) {
        co_return;
    }
    const SessionLifecycleTimings timings = ref.read(sessionLifecycleTimingsProvider);
    const std::shared_ptr<Clock> clock = ref.read(wallClockProvider);
    // Reads first and pauses after each miss. With the default 6 polls and 500 ms, the reads start
    // at about 0, 0.5 and so on up to 2.5 s plus the time the helper takes, and the recovery
    // begins after about 3 s.
    for (int poll = 0; poll < timings.tunVerifyPolls; ++poll) {
        auto asking = helperStatus(helper);
        const HelperStatus status = co_await asking;
        if (status.tunUp) {
            log(ref, kTunUp);
            co_return;
        }
        auto pause = clock->sleep(timings.tunVerifyInterval);
        co_await pause;
    }
    auto recovering = runTunRecovery(ref, helper);
    co_await recovering;
}

QCoro::Task<void> verifyThenClear(Ref ref, std::shared_ptr<HelperService> helper) {
    try {
        auto verifying = verifySteps(ref, std::move(helper));
        co_await verifying;
    } catch (...) {
        // The graph went away meanwhile; the next connect checks again.
    }
    // Reached on success and failure alike, as the handler above swallows everything. Were it
    // skipped, verifyTunUp would return early for the rest of the process.
    lifecycle().tunVerifying = false;
}

} // namespace

void maybeAdoptRunningSession(state::ProviderContainer& container) {
    // Tests and sets in one step, before anything is scheduled, so a second call before the first
    // frame is already turned away.
    if (std::exchange(lifecycle().adoptionStarted, true)) {
        return;
    }
    const Ref ref = lifecycleRef(container);
    // Captures the Ref, not the container, which may be gone when the frame comes; the steps then
    // fail and are swallowed.
    afterFirstFrame([ref] { startDetached(adoptionAtStart(ref), QStringLiteral("session adoption at start")); });
}

QCoro::Task<bool> adoptRunningSession(state::ProviderContainer& container) {
    return adoptSteps(lifecycleRef(container));
}

QCoro::Task<void> recoverLostSession(state::ProviderContainer& container) {
    return recoverySteps(lifecycleRef(container));
}

void verifyTunUp(state::ProviderContainer& container) {
    auto& state = lifecycle();
    if (state.tunVerifying) {
        return;
    }
    const Ref ref = lifecycleRef(container);
    // Stays empty when the read throws, so an unreadable helper is treated like a host without
    // one: no check starts and the flag stays false.
    std::shared_ptr<HelperService> helper;
    try {
        helper = ref.read(helperServiceProvider);
    } catch (...) {
    }
    if (!helper) {
        return;
    }
    // Set before the first wait, so a second change to connected meanwhile cannot start another.
    state.tunVerifying = true;
    startDetached(verifyThenClear(ref, std::move(helper)), QStringLiteral("TUN verification"));
}

void resetSessionLifecycleForTests() {
    auto& state = lifecycle();
    // Drops only this reference to the recovery; one that is running holds its own and finishes
    // undisturbed.
    state = LifecycleState();
}

} // namespace tarvel
