#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tarvel {

/// How much a log line matters. `off` is a filter level only: no entry is ever made at it.
enum class LogLevel { debug, info, warning, error, off };

/// The value's name ("debug", "info", "warning", "error", "off"): the stored and written form.
[[nodiscard]] QString logLevelName(LogLevel level);

/// The level of exactly that name (`off` included), else none.
[[nodiscard]] std::optional<LogLevel> parseLogLevel(QStringView name);

} // namespace tarvel
