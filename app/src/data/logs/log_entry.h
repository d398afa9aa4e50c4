#pragma once

#include "base/timestamp.h"
#include "data/logs/log_level.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarvel {

/// An event's parameters in the order they were given (the event-log line keeps that order).
using LogEventParams = QList<QPair<QString, QString>>;

/// The value of `key` among `params`, or none.
[[nodiscard]] std::optional<QString> logEventParam(const LogEventParams& params, QStringView key);

/// One line of the application log.
struct LogEntry {
    Timestamp time;
    /// Never `off`.
    LogLevel level = LogLevel::info;
    QString message;
    /// "vpn", "core", "routing", "notify", ...
    std::optional<QString> category;
    /// Names the event in lower camel case, so the log view can word it in the current language.
    std::optional<QString> eventCode;
    /// Empty when the event has none.
    LogEventParams eventParams;

    bool operator==(const LogEntry&) const = default;
};

} // namespace tarvel
