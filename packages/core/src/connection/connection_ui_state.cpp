#include "connection/connection_ui_state.h"

#include "base/detached.h"

namespace tarvel {

namespace {

QString text(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

QString text(const std::optional<std::int64_t>& value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}

QString text(const std::exception_ptr& error) {
    if (!error) {
        return QStringLiteral("null");
    }
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return detail::describeCurrentException();
    }
}

} // namespace

QString ConnectionUiState::toString() const {
    return QStringLiteral("ConnectionUiState(%1, %2, routingError:%3, errorCode:%4, traffic:%5, sessionStart:%6, "
                          "up:%7, down:%8, exitAnswers:%9, exitNode:%10, exitTarget:%11, latencyMs:%12)")
        .arg(engineStateName(state), routingModeApplyStatusName(routingStatus), text(routingError), text(errorCode),
             traffic ? traffic->toString() : QStringLiteral("null"),
             sessionStart ? sessionStart->toIso8601() : QStringLiteral("null"), QString::number(sessionUp),
             QString::number(sessionDown),
             exitAnswers ? (*exitAnswers ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null"))
        .arg(text(exitNode), text(exitTarget), text(latencyMs));
}

} // namespace tarvel
