#include "connection/connection_controller.h"

#include "base/config_document.h"
#include "base/detached.h"
#include "base/worker.h"
#include "base/serial_queue.h"
#include "connection/session_bytes.h"
#include "connection/session_exit.h"
#include "subscription/subscription_classifier.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_exception.h"
#include "vpn_engine/routing_mode_observation.h"

#include <coroutine>
#include <cstdint>
#include <utility>

namespace tarvel {

namespace {

const QString kGlobal = QStringLiteral("GLOBAL");
const QString kDirect = QStringLiteral("DIRECT");

/// Resumes the awaiting coroutine from the event loop, after everything already queued there
/// (such as status events the engine published just before its call returned).
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        detail::postToEventLoop([h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

/// The pause of a probe loop between two unanswered tests; woken early when probing stops.
struct ProbeSleep {
    std::coroutine_handle<> waiter;
    std::unique_ptr<TimerHandle> timer;
};

void wake(const std::shared_ptr<ProbeSleep>& sleep) {
    if (auto h = std::exchange(sleep->waiter, {})) {
        // Resumed from the loop, never from inside the timer's callback or the caller's frame.
        detail::postToEventLoop([h] { h.resume(); });
    }
}

struct SleepAwaiter {
    std::shared_ptr<ProbeSleep> sleep;
    Clock* clock;
    Duration delay;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        sleep->waiter = h;
        std::weak_ptr<ProbeSleep> weak = sleep;
        sleep->timer = clock->singleShot(delay, [weak] {
            if (auto s = weak.lock()) {
                wake(s);
            }
        });
    }
    void await_resume() const noexcept {}
};

bool hasGroup(const std::optional<ProxyTopology>& topology, const QString& name) {
    if (!topology) {
        return false;
    }
    for (const auto& group : topology->groups) {
        if (group.name == name) {
            return true;
        }
    }
    return false;
}

/// What a connect reads from its configuration, on a worker.
struct ConnectReading {
    ConfigDocument document;
    bool offersProxy = false;
    QStringList exitTargets;
};

} // namespace

struct ConnectionController::State : std::enable_shared_from_this<State> {
    std::shared_ptr<VpnEngine> engine;
    DecideExit decideExit;
    SessionNoteSaver onSessionNote;
    std::shared_ptr<Clock> clock;
    Timings timings;

    ConnectionUiState current;
    std::optional<SessionNote> savedNote;
    QStringList matchTargets;
    std::optional<QString> dispatchTarget;
    RoutingMode appliedMode = RoutingMode::rule;
    bool routingApplied = false;
    SessionBytes sessionBytes;
    bool freshConnect = false;
    bool connectInFlight = false;
    std::uint64_t routingGeneration = 0;
    std::uint64_t probeGeneration = 0;
    SerialQueue applyChain;
    std::optional<QString> exitTarget;
    std::optional<std::uint64_t> probeToken;
    std::uint64_t lastProbeToken = 0;
    std::shared_ptr<ProbeSleep> probeSleep;
    std::unique_ptr<TimerHandle> reprobeTimer;
    Subscription statusSubscription;
    Subscription trafficSubscription;
    StreamController<ConnectionUiState> states{ConnectionUiState{}};
    StreamController<bool> verdicts;
    bool disposed = false;
    /// Increased by every connect and disconnect: a connect whose text is still being read when
    /// another starts, or a disconnect comes, gives up.
    std::uint64_t connectEpoch = 0;
    // The configuration the running session was connected with; none while no session of ours
    // runs (an adopted one included).
    std::optional<QString> sessionConfiguration;

    [[nodiscard]] bool connected() const { return current.state == EngineState::connected; }

    void saveNote(std::optional<SessionNote> note) {
        if (!onSessionNote) {
            return;
        }
        try {
            onSessionNote(std::move(note));
        } catch (...) {
            // Saving is best effort; the session goes on either way.
        }
    }

    // --- publishing forms

    void publish(ConnectionUiState next) {
        current = next;
        states.add(std::move(next));
    }

    void publishRouting(RoutingModeApplyStatus status, std::exception_ptr error, std::optional<QString> exitNode) {
        auto next = current;
        next.routingStatus = status;
        next.routingError = std::move(error);
        next.exitNode = std::move(exitNode);
        next.exitAnswers.reset();
        next.latencyMs.reset();
        next.exitTarget = connected() ? exitTarget : std::nullopt;
        publish(std::move(next));
    }

    void clearExitDetails() { publishRouting(current.routingStatus, current.routingError, std::nullopt); }

    void publishExit(std::optional<bool> answers, std::optional<std::int64_t> latency) {
        if (!connected()) {
            return;
        }
        auto next = current;
        next.exitAnswers = answers;
        next.latencyMs = latency;
        next.exitTarget = exitTarget;
        publish(std::move(next));
    }

    void publishResolvedNode(const QString& node) {
        auto next = current;
        next.exitNode = node;
        next.exitTarget = exitTarget;
        publish(std::move(next));
    }

    // --- routing starts and invalidation

    std::uint64_t beginRouting() {
        const auto g = ++routingGeneration;
        routingApplied = false;
        endProbing();
        publishRouting(RoutingModeApplyStatus::applying, nullptr, std::nullopt);
        return g;
    }

    void invalidateRouting(bool publishIdle = true) {
        ++routingGeneration;
        routingApplied = false;
        connectInFlight = false;
        endProbing();
        if (publishIdle) {
            publishRouting(RoutingModeApplyStatus::idle, nullptr, std::nullopt);
        }
    }

    void endProbing() {
        ++probeGeneration;
        exitTarget.reset();
        reprobeTimer.reset();
        stopProbe();
    }

    void stopProbe() {
        probeToken.reset();
        if (auto sleep = std::exchange(probeSleep, nullptr)) {
            sleep->timer.reset();
            wake(sleep);
        }
    }

    void captureRuleExits(QStringList targets) {
        matchTargets = std::move(targets);
        dispatchTarget = sessionDispatchTarget(matchTargets);
    }

    // --- exit measurement

    void measureRoutingExit(bool resolveNode = true) {
        if (routingApplied && appliedMode == RoutingMode::direct) {
            publishRouting(current.routingStatus, current.routingError,
                           connected() ? std::optional<QString>(kDirect) : std::nullopt);
            return;
        }
        if (appliedMode == RoutingMode::rule && matchTargets.size() >= 2) {
            selectMultipleMatchExit();
        } else {
            auto name = dispatchExitName(dispatchTarget, appliedMode);
            if (!name) {
                clearExitDetails();
                return;
            }
            exitTarget = name;
            startProbe(*name, resolveNode);
        }
        scheduleReprobe();
    }

    void scheduleReprobe() {
        reprobeTimer.reset();
        std::weak_ptr<State> weak = weak_from_this();
        reprobeTimer = clock->periodic(timings.reprobePeriod, [weak] {
            if (auto s = weak.lock()) {
                s->reprobe();
            }
        });
    }

    void reprobe() {
        if (!connected()) {
            return;
        }
        if (!exitTarget) {
            if (appliedMode == RoutingMode::rule && matchTargets.size() >= 2) {
                selectMultipleMatchExit();
            }
        } else if (!probeToken) {
            startProbe(*exitTarget);
        }
    }

    void selectMultipleMatchExit() {
        const auto p = ++probeGeneration;
        exitTarget.reset();
        stopProbe();
        clearExitDetails();
        startDetached(lookUpMultipleMatchExit(shared_from_this(), p), QStringLiteral("exit lookup"));
    }

    static QCoro::Task<void> lookUpMultipleMatchExit(std::shared_ptr<State> s, std::uint64_t p) {
        std::optional<ProxyTopology> topology;
        try {
            auto read = s->engine->proxies();
            topology = co_await read;
        } catch (...) {
            co_return;
        }
        if (s->probeGeneration != p || !topology) {
            co_return;
        }
        s->dispatchTarget = sessionDispatchTarget(s->matchTargets, topology);
        auto name = dispatchExitName(s->dispatchTarget, RoutingMode::rule);
        if (name) {
            s->exitTarget = name;
            s->startProbe(*name);
        }
    }

    void startProbe(const QString& target, bool resolveNode = true) {
        const auto p = ++probeGeneration;
        stopProbe();
        publishExit(current.exitAnswers, current.latencyMs);
        if (resolveNode) {
            startDetached(resolveExit(shared_from_this(), target), QStringLiteral("exit resolution"));
            // A resolution that answered at once may already have moved the probe elsewhere.
            if (probeGeneration != p) {
                return;
            }
        }
        const auto token = ++lastProbeToken;
        probeToken = token;
        startDetached(probeExit(shared_from_this(), target, token), QStringLiteral("exit probe"));
    }

    static QCoro::Task<void> probeExit(std::shared_ptr<State> s, QString target, std::uint64_t token) {
        const auto deadline = s->clock->now().plusMicros(s->timings.probeWindow.count());
        while (s->probeToken == token) {
            std::optional<std::int64_t> answer;
            try {
                auto test = s->engine->testLatency(target);
                answer = co_await test;
            } catch (...) {
                answer.reset();
            }
            if (s->probeToken != token) {
                co_return;
            }
            if (answer) {
                s->finishProbe(token, true, answer);
                co_return;
            }
            if (s->clock->now() >= deadline) {
                s->finishProbe(token, false, std::nullopt);
                co_return;
            }
            auto sleep = std::make_shared<ProbeSleep>();
            s->probeSleep = sleep;
            SleepAwaiter pause{sleep, s->clock.get(), s->timings.probeRetry};
            co_await pause;
            if (s->probeSleep == sleep) {
                s->probeSleep.reset();
            }
        }
    }

    void finishProbe(std::uint64_t token, bool answered, std::optional<std::int64_t> latency) {
        if (probeToken == token) {
            probeToken.reset();
        }
        publishExit(answered, latency);
        if (connected()) {
            verdicts.add(answered);
        }
    }

    static QCoro::Task<void> resolveExit(std::shared_ptr<State> s, QString target) {
        const auto p = s->probeGeneration;
        std::optional<ProxyTopology> topology;
        try {
            auto read = s->engine->proxies();
            topology = co_await read;
        } catch (...) {
            co_return;
        }
        // No topology is a failed read: without it the live dispatch target is unknown, and the
        // first MATCH target is no stand-in for it.
        if (!topology || s->probeGeneration != p || s->exitTarget != target || !s->connected()) {
            co_return;
        }
        const auto live = sessionDispatchTarget(s->matchTargets, topology);
        if (s->appliedMode != RoutingMode::rule || live == target) {
            if (auto node = resolveExitNode(topology, target)) {
                s->publishResolvedNode(*node);
            }
            co_return;
        }
        // Rule mode, and the live dispatch target moved to another MATCH target.
        s->dispatchTarget = live;
        auto name = dispatchExitName(live, RoutingMode::rule);
        if (!name) {
            s->endProbing();
            s->clearExitDetails();
        } else {
            s->exitTarget = name;
            s->startProbe(*name);
        }
    }

    void exitSwitched() {
        if (!connected()) {
            return;
        }
        ++probeGeneration;
        if (exitTarget) {
            const auto target = *exitTarget;
            clearExitDetails();
            startProbe(target);
        }
    }

    // --- routing applications

    static QCoro::Task<std::optional<QString>> steerGlobal(std::shared_ptr<State> s) {
        std::optional<QString> node;
        try {
            const auto p = s->probeGeneration;
            auto read = s->engine->proxies();
            auto topology = co_await read;
            // A failed read steers nothing and leaves the dispatch target as it was.
            if (topology && s->probeGeneration == p) {
                s->dispatchTarget = sessionDispatchTarget(s->matchTargets, topology);
                if (auto target = globalSteerTarget(s->dispatchTarget, topology)) {
                    auto select = s->engine->selectNode(kGlobal, *target);
                    co_await select;
                } else if (hasGroup(topology, kGlobal)) {
                    node = resolveExitNode(topology, kGlobal);
                }
            }
        } catch (...) {
            node.reset();
        }
        co_return node;
    }

    static QCoro::Task<bool> applyRouting(std::shared_ptr<State> s, RoutingMode mode, std::uint64_t g,
                                          bool closeConnections) {
        auto turn = s->applyChain.run([s, mode, g, closeConnections] { return applyTurn(s, mode, g, closeConnections); });
        auto applied = co_await turn;
        co_return applied;
    }

    static QCoro::Task<bool> applyTurn(std::shared_ptr<State> s, RoutingMode mode, std::uint64_t g,
                                       bool closeConnections) {
        if (s->routingGeneration != g) {
            co_return false;
        }
        std::exception_ptr failure;
        bool applied = false;
        try {
            auto set = s->engine->setRoutingMode(mode, closeConnections);
            co_await set;
            if (s->routingGeneration == g) {
                const auto p = s->probeGeneration;
                std::optional<QString> node;
                if (mode == RoutingMode::global) {
                    auto steer = steerGlobal(s);
                    node = co_await steer;
                }
                if (s->routingGeneration == g) {
                    if (s->probeGeneration != p) {
                        node.reset();
                    }
                    s->appliedMode = mode;
                    s->routingApplied = true;
                    s->publishRouting(RoutingModeApplyStatus::idle, nullptr, s->connected() ? node : std::nullopt);
                    if (!closeConnections || s->connected()) {
                        s->measureRoutingExit(!node.has_value());
                    }
                    applied = true;
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && s->routingGeneration == g) {
            s->publishRouting(RoutingModeApplyStatus::failed, failure, std::nullopt);
            std::rethrow_exception(failure);
        }
        co_return applied;
    }

    // --- public operations

    static QCoro::Task<void> connect(std::shared_ptr<State> s, QString configuration, RoutingMode mode) {
        // The text is read once, on a worker; the check, the exit targets and the engine's
        // session configuration all come from that one tree.
        const auto epoch = ++s->connectEpoch;
        const QString text = configuration;
        auto read = [document = ConfigDocument(std::move(configuration))] {
            ConnectReading reading;
            reading.document = document.parsed();
            if (const Json* root = reading.document.root()) {
                reading.offersProxy = SubscriptionClassifier::offersProxy(*root);
                reading.exitTargets = sessionExitTargets(*root);
            }
            return reading;
        };
        auto reading = runOnDocumentWorker(std::move(read));
        ConnectReading checked = co_await reading;
        if (s->disposed || s->connectEpoch != epoch) {
            // A disconnect, another connect or the end came while the text was read.
            co_return;
        }
        if (!checked.offersProxy) {
            throw EngineException(EngineErrorCode::configNoProxy);
        }
        s->freshConnect = true;
        s->connectInFlight = true;
        const auto g = s->beginRouting();
        std::exception_ptr failure;
        try {
            auto up = s->engine->connectParsed(std::move(checked.document));
            co_await up;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && s->routingGeneration == g) {
            s->invalidateRouting();
        }
        // Let the status events the engine published on the way reach the controller first: the
        // routing below then sees the session as the engine left it, and a caller that goes on
        // at once (a retry, say) is not overtaken by a stale status.
        NextTurn turn;
        co_await turn;
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (s->routingGeneration != g) {
            co_return;
        }
        if (s->connected()) {
            s->sessionConfiguration = text;
        }
        s->captureRuleExits(std::move(checked.exitTargets));
        try {
            auto apply = applyRouting(s, mode, g, false);
            co_await apply;
        } catch (...) {
            // Already published as failed.
        }
        startDetached(runExitDecider(s, g), QStringLiteral("exit decider"));
    }

    static QCoro::Task<void> disconnect(std::shared_ptr<State> s) {
        ++s->connectEpoch;
        s->invalidateRouting();
        auto down = s->engine->disconnect();
        co_await down;
        // The engine's disconnected status is handled before the caller goes on, so that a
        // connect right after it is not taken for a session that is leaving.
        NextTurn turn;
        co_await turn;
    }

    static QCoro::Task<void> runExitDecider(std::shared_ptr<State> s, std::uint64_t g) {
        if (!s->exitTarget || !s->decideExit) {
            co_return;
        }
        try {
            auto decide = s->decideExit(*s->exitTarget);
            const bool switched = co_await decide;
            if (switched && s->routingGeneration == g) {
                s->exitSwitched();
            }
        } catch (...) {
            // The decider is advisory; the exit stays as it is.
        }
    }

    static QCoro::Task<bool> setRoutingMode(std::shared_ptr<State> s, RoutingMode mode) {
        const auto g = s->beginRouting();
        auto apply = applyRouting(s, mode, g, true);
        auto applied = co_await apply;
        co_return applied;
    }

    static QCoro::Task<void> observeAdoptedSession(std::shared_ptr<State> s, std::optional<QString> configuration,
                                                   std::optional<RoutingMode> chosenMode) {
        auto observable = [&s] {
            return s->current.routingStatus != RoutingModeApplyStatus::applying &&
                   s->engine->status().state == EngineState::connected;
        };
        if (!observable()) {
            co_return;
        }
        QStringList targets;
        if (configuration) {
            const auto epoch = s->connectEpoch;
            auto read = [text = *configuration] { return sessionExitTargets(text); };
            auto reading = runOnDocumentWorker(std::move(read));
            targets = co_await reading;
            if (s->disposed || s->connectEpoch != epoch || !observable()) {
                co_return;
            }
        }
        const auto g = ++s->routingGeneration;
        s->routingApplied = false;
        s->endProbing();
        s->captureRuleExits(std::move(targets));
        s->publishRouting(RoutingModeApplyStatus::unconfirmed, nullptr, std::nullopt);
        auto* observation = dynamic_cast<RoutingModeObservation*>(s->engine.get());
        if (!observation) {
            co_return;
        }
        std::exception_ptr failure;
        try {
            auto read = observation->currentRoutingMode();
            const RoutingMode mode = co_await read;
            if (s->routingGeneration != g) {
                co_return;
            }
            if (mode == RoutingMode::global) {
                auto steer = steerGlobal(s);
                co_await steer;
                if (s->routingGeneration != g) {
                    co_return;
                }
            }
            s->appliedMode = mode;
            s->routingApplied = true;
            s->publishRouting(mode == chosenMode ? RoutingModeApplyStatus::idle : RoutingModeApplyStatus::unconfirmed,
                              nullptr, std::nullopt);
            s->measureRoutingExit();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && s->routingGeneration == g) {
            s->publishRouting(RoutingModeApplyStatus::unconfirmed, failure, std::nullopt);
        }
    }

    void shutDown() {
        if (disposed) {
            return;
        }
        disposed = true;
        ++routingGeneration;
        endProbing();
        statusSubscription.cancel();
        trafficSubscription.cancel();
    }

    // --- engine events

    void onStatus(const EngineStatus& status) {
        const bool nowConnected = status.state == EngineState::connected;
        const bool leaving = status.state == EngineState::disconnected || status.state == EngineState::error ||
                             (status.state == EngineState::connecting && connected() && !connectInFlight);
        if (leaving) {
            invalidateRouting(false);
            sessionConfiguration.reset();
        }
        if (nowConnected) {
            connectInFlight = false;
        }
        const bool first = nowConnected && !current.sessionStart;
        auto sessionStart = current.sessionStart;
        if (!nowConnected) {
            if (current.sessionStart) {
                saveNote(std::nullopt);
            }
            if (status.state != EngineState::connecting) {
                freshConnect = false;
            }
            sessionStart.reset();
        }
        if (first) {
            const auto saved = std::exchange(savedNote, std::nullopt);
            const auto start =
                sessionStartFor(clock->now(), saved ? std::optional<Timestamp>(saved->start) : std::nullopt, freshConnect);
            const bool keep = saved && start == saved->start;
            sessionBytes = SessionBytes{0, 0, keep ? saved->upBase : std::nullopt, keep ? saved->downBase : std::nullopt};
            saveNote(SessionNote{start, sessionBytes.upBase, sessionBytes.downBase});
            sessionStart = start;
        }
        const bool keepExit = nowConnected && !first;
        ConnectionUiState next;
        next.state = status.state;
        next.routingStatus = leaving ? RoutingModeApplyStatus::idle : current.routingStatus;
        next.routingError = leaving ? nullptr : current.routingError;
        next.errorCode = status.errorCode;
        next.traffic = nowConnected ? current.traffic : std::nullopt;
        next.sessionStart = sessionStart;
        next.sessionUp = first ? 0 : current.sessionUp;
        next.sessionDown = first ? 0 : current.sessionDown;
        next.exitAnswers = keepExit ? current.exitAnswers : std::nullopt;
        next.exitNode = keepExit ? current.exitNode : std::nullopt;
        next.latencyMs = keepExit ? current.latencyMs : std::nullopt;
        next.exitTarget = nowConnected ? exitTarget : std::nullopt;
        publish(std::move(next));
        if (first) {
            if (routingApplied && appliedMode == RoutingMode::direct) {
                measureRoutingExit();
            } else if (exitTarget) {
                // Routing was applied before the engine reported connected.
                const auto target = *exitTarget;
                startProbe(target);
            }
        }
    }

    void onTraffic(const Traffic& frame) {
        if (!connected()) {
            return;
        }
        const auto before = sessionBytes;
        sessionBytes = foldSessionTraffic(frame, sessionBytes);
        if ((before.upBase != sessionBytes.upBase || before.downBase != sessionBytes.downBase) && current.sessionStart) {
            saveNote(SessionNote{*current.sessionStart, sessionBytes.upBase, sessionBytes.downBase});
        }
        auto next = current;
        next.traffic = frame;
        next.sessionUp = sessionBytes.up;
        next.sessionDown = sessionBytes.down;
        next.exitTarget = exitTarget;
        publish(std::move(next));
    }
};

ConnectionController::ConnectionController(std::shared_ptr<VpnEngine> engine, DecideExit decideExit,
                                           SessionNoteSaver onSessionNote, std::optional<SessionNote> savedNote,
                                           std::shared_ptr<Clock> clock, Timings timings)
    : m_state(std::make_shared<State>()) {
    auto& s = *m_state;
    s.engine = std::move(engine);
    s.decideExit = std::move(decideExit);
    s.onSessionNote = std::move(onSessionNote);
    s.savedNote = std::move(savedNote);
    s.clock = clock ? std::move(clock) : Clock::system();
    s.timings = timings;
    std::weak_ptr<State> weak = m_state;
    s.statusSubscription = s.engine->statusStream().listen([weak](const EngineStatus& status) {
        if (auto state = weak.lock()) {
            state->onStatus(status);
        }
    });
    s.trafficSubscription = s.engine->trafficStream().listen([weak](const Traffic& frame) {
        if (auto state = weak.lock()) {
            state->onTraffic(frame);
        }
    });
}

// Work still suspended keeps the state alive; shutting down here makes it find its generation
// and token replaced when it resumes, so it does nothing.
ConnectionController::~ConnectionController() {
    m_state->shutDown();
    m_state->states.close();
    m_state->verdicts.close();
}

Stream<ConnectionUiState> ConnectionController::stream() const {
    return m_state->states.stream();
}

ConnectionUiState ConnectionController::current() const {
    return m_state->current;
}

Stream<bool> ConnectionController::exitVerdicts() const {
    return m_state->verdicts.stream();
}

QCoro::Task<void> ConnectionController::connect(QString configuration, RoutingMode mode) {
    return State::connect(m_state, std::move(configuration), mode);
}

std::optional<QString> ConnectionController::sessionConfiguration() const {
    return m_state->sessionConfiguration;
}

QCoro::Task<void> ConnectionController::disconnect() {
    return State::disconnect(m_state);
}

QCoro::Task<bool> ConnectionController::setRoutingMode(RoutingMode mode) {
    return State::setRoutingMode(m_state, mode);
}

QCoro::Task<void> ConnectionController::observeAdoptedSession(std::optional<QString> configuration,
                                                             std::optional<RoutingMode> chosenMode) {
    return State::observeAdoptedSession(m_state, std::move(configuration), chosenMode);
}

void ConnectionController::exitSwitched() {
    m_state->exitSwitched();
}

QCoro::Task<void> ConnectionController::dispose() {
    // A copy: the controller may be destroyed while its listeners hear done.
    const auto state = m_state;
    state->shutDown();
    auto closingStates = state->states.closeAndWait();
    co_await closingStates;
    auto closingVerdicts = state->verdicts.closeAndWait();
    co_await closingVerdicts;
}

} // namespace tarvel
