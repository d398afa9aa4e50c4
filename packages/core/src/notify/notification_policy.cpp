#include "notify/notification_policy.h"

namespace tarvel {

namespace {

int rank(NotificationSeverity severity) {
    switch (severity) {
    case NotificationSeverity::info:
        return 0;
    case NotificationSeverity::important:
        return 1;
    case NotificationSeverity::critical:
        return 2;
    }
    return 2;
}

int threshold(NotificationLevel level) {
    switch (level) {
    case NotificationLevel::silent:
        return 2;
    case NotificationLevel::normal:
        return 1;
    case NotificationLevel::verbose:
        return 0;
    }
    return 1;
}

} // namespace

QString notificationLevelName(NotificationLevel level) {
    switch (level) {
    case NotificationLevel::silent:
        return QStringLiteral("silent");
    case NotificationLevel::normal:
        return QStringLiteral("normal");
    case NotificationLevel::verbose:
        return QStringLiteral("verbose");
    }
    return QStringLiteral("normal");
}

std::optional<NotificationLevel> notificationLevelFromName(const QString& name) {
    for (auto level : {NotificationLevel::silent, NotificationLevel::normal, NotificationLevel::verbose}) {
        if (name == notificationLevelName(level)) {
            return level;
        }
    }
    return std::nullopt;
}

bool shouldNotify(NotificationLevel level, NotificationSeverity severity) {
    return rank(severity) >= threshold(level);
}

} // namespace tarvel
