#pragma once

#include "base/clock.h"
#include "base/stream.h"
#include "connection/connection_ui_state.h"
#include "connection/session_note.h"
#include "vpn_engine/routing_mode.h"
#include "vpn_engine/vpn_engine.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

/// The waits of a `ConnectionController`.
struct ConnectionControllerTimings {
    /// How long a probe of the exit goes on without an answer.
    Duration probeWindow = std::chrono::seconds(20);
    /// The pause between two unanswered delay tests of one probe.
    Duration probeRetry = std::chrono::seconds(3);
    /// How often a connected session's exit is measured again.
    Duration reprobePeriod = std::chrono::seconds(300);
};

/// The one object through which the application drives the engine: connect and disconnect,
/// routing-mode changes, taking over a session left running by an earlier run, and watching the
/// session. It folds the engine's status and traffic into `ConnectionUiState`, keeps the session's
/// start and byte totals through a `SessionNote`, and finds and measures the session's exit.
/// It never touches files: the note and pinned exits are saved by the callbacks it is given.
class ConnectionController {
public:
    /// Given a group or node name, answers whether it switched the session's exit.
    using DecideExit = std::function<QCoro::Task<bool>(QString)>;
    /// Saves the note, or clears it when given none.
    using SessionNoteSaver = std::function<void(std::optional<SessionNote>)>;

    using Timings = ConnectionControllerTimings;

    /// Subscribes at once to the engine's status and traffic streams. `decideExit` may be empty.
    ConnectionController(std::shared_ptr<VpnEngine> engine, DecideExit decideExit, SessionNoteSaver onSessionNote,
                         std::optional<SessionNote> savedNote, std::shared_ptr<Clock> clock = Clock::system(), Timings timings = {});
    ~ConnectionController();
    ConnectionController(const ConnectionController&) = delete;
    ConnectionController& operator=(const ConnectionController&) = delete;

    /// Every published snapshot, in order, delivered later on the loop. A new listener hears
    /// nothing until the next change; read `current` first.
    [[nodiscard]] Stream<ConnectionUiState> stream() const;
    /// The last published snapshot.
    [[nodiscard]] ConnectionUiState current() const;
    /// One value per finished exit probe while connected: whether the exit answered.
    [[nodiscard]] Stream<bool> exitVerdicts() const;

    /// Connects with the session configuration and applies the mode (without closing open
    /// connections). Fails with "config_no_proxy" before anything changes when the configuration
    /// offers no proxy, and with the engine's failure when the connect fails; a failed mode
    /// application is published as `failed` but does not fail the connect.
    QCoro::Task<void> connect(QString configuration, RoutingMode mode);
    /// The configuration text the running session was connected with through `connect`; none
    /// while none runs or when it was adopted.
    [[nodiscard]] std::optional<QString> sessionConfiguration() const;
    /// Ends routing work and exit probing, then disconnects the engine.
    QCoro::Task<void> disconnect();
    /// Applies the mode (closing open connections) after every earlier application has finished.
    /// True when applied, false when a newer routing start superseded it; fails with the failure.
    QCoro::Task<bool> setRoutingMode(RoutingMode mode);
    /// Takes over the routing of a session the engine has just adopted: reads the core's mode
    /// where the engine can tell it, and measures the exit. `chosenMode` is none when the user's
    /// mode cannot be read; no core mode matches it then, so the routing stays unconfirmed.
    QCoro::Task<void> observeAdoptedSession(std::optional<QString> configuration, std::optional<RoutingMode> chosenMode);
    /// The exit was changed from outside; measures it afresh.
    void exitSwitched();
    /// Stops all work, unsubscribes from the engine and closes both streams.
    QCoro::Task<void> dispose();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarvel
