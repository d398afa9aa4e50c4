/*
 * Changes the routing mode in three steps: save it, publish it, then hand it to the controller if
 * a session is connected. A failure of the last step undoes neither of the others, so the next
 * connect can still use the chosen mode. Progress of the apply is visible separately, through the
 * status taken from the connection state.
 */
#include "data/session/routing_mode_providers.h"

#include "base/detached.h"
#include "data/logs/app_log_line.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"

#include <exception>
#include <optional>

namespace tarvel {

namespace {

void logRouting(const state::Ref& ref, LogLevel level, const QString& line) {
    addAppLogLine(ref, QStringLiteral("routing"), line, level);
}

QString quoted(RoutingMode mode) { return QLatin1Char('"') + routingModeName(mode) + QLatin1Char('"'); }

} // namespace

QCoro::Task<void> RoutingModeNotifier::set(RoutingMode mode) {
    // Holds the notifier alive across the suspensions, since `setValue` still needs it after the
    // save.
    auto self = sharedSelf<RoutingModeNotifier>();
    const state::Ref ref = this->ref();
    auto store = ref.read(appSettingsStoreProvider);
    auto saving = save(*store, mode);
    co_await saving;

    // Sampled after the save, so a session that started or ended during the write is judged by its
    // present state.
    const bool connected = ref.read(isConnectedProvider);
    setValue(mode);
    if (!connected) {
        logRouting(ref, LogLevel::info,
                   QStringLiteral("Routing mode set to %1 (applies on next connect)").arg(quoted(mode)));
        co_return;
    }

    std::exception_ptr failure;
    QString failureText;
    bool applied = false;
    try {
        auto waiting = ref.future(connectionControllerProvider);
        std::shared_ptr<ConnectionController> controller = co_await waiting;
        auto applying = controller->setRoutingMode(mode);
        applied = co_await applying;
    } catch (...) {
        // Both values must be taken inside the handler, where the exception is still current.
        // Logging and the wrapped throw follow outside it.
        failure = std::current_exception();
        failureText = detail::describeCurrentException();
    }
    if (failure) {
        logRouting(ref, LogLevel::warning,
                   QStringLiteral("Routing mode apply FAILED (%1): %2").arg(quoted(mode), failureText));
        // Carries the original exception along with its text, so the caller can show a message and
        // still reach the cause.
        throw RoutingModeApplyException(failure, failureText.toStdString());
    }
    if (applied) {
        logRouting(ref, LogLevel::info, QStringLiteral("Routing mode applied to core: %1").arg(quoted(mode)));
    }
    // False: a newer mode change superseded this one and will report itself.
}

const state::AsyncNotifierProvider<RoutingModeNotifier> routingModeProvider("routingModeProvider");

const state::Provider<RoutingModeApplyStatus> routingModeApplyStatusProvider{
    "routingModeApplyStatusProvider", [](state::Ref ref) {
        const auto state = ref.watch(connectionStateProvider);
        return state.value() ? state.value()->routingStatus : RoutingModeApplyStatus::idle;
    }};

} // namespace tarvel
