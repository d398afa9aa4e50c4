/*
 * Wires notifications to the log, the window and the desktop. A Notify built here carries its own
 * context; each call logs the message first, stops if the policy rejects its severity, then offers
 * the text to the window and, when critical or escalated, starts a desktop notification. The
 * desktop notifier is built from the brand name and the host's service, and its clicks and
 * failures are written back to the same log.
 */
#include "data/notify/notify_providers.h"

#include "base/detached.h"
#include "data/notify/app_message_host.h"
#include "data/application/base_providers.h"
#include "data/logs/log_notifier.h"
#include "data/settings/stored_settings.h"
#include "notify/notification_policy.h"
#include "platform/desktop_window.h"

#include <QDebug>

namespace tarvel {

namespace {

const QString kNotifyCategory = QStringLiteral("notify");

LogLevel logLevelOf(NotificationSeverity severity) {
    switch (severity) {
    case NotificationSeverity::info:
        return LogLevel::info;
    case NotificationSeverity::important:
        return LogLevel::warning;
    case NotificationSeverity::critical:
        return LogLevel::error;
    }
    // A severity outside the enumeration is logged at the highest entry level.
    return LogLevel::error;
}

// Arguments are taken by value because the coroutine runs detached and can outlive the message and
// context it was started from.
QCoro::Task<void> showOnDesktop(std::shared_ptr<SystemNotifier> notifier, std::shared_ptr<LogNotifier> log,
                                QString title, QString body, std::function<void()> onOpen) {
    try {
        auto showing = notifier->show(std::move(title), std::move(body), std::move(onOpen));
        co_await showing;
    } catch (...) {
        // Reached both when show throws at once and when its task fails. The failure goes straight
        // to the log, not through Notify, so it cannot raise another notification.
        log->add(LogLevel::warning,
                 QStringLiteral("System notification failed: ") + detail::describeCurrentException(), kNotifyCategory);
    }
}

/// What one build of `notifyProvider` delivers with. Taken at build so that a `notify` kept
/// past a level change still reaches the log and the desktop.
struct NotifyContext {
    NotificationLevel level = NotificationLevel::normal;
    std::shared_ptr<LogNotifier> log;
    // Null when the host offers no notification service; deliver then skips the desktop step.
    std::shared_ptr<SystemNotifier> system;
    QString brandName;
};

void deliver(const NotifyContext& context, NotifyMessage m) {
    // Comes before the level check, so a suppressed message is still logged. The text is copied
    // because the steps below use it again.
    context.log->add(logLevelOf(m.severity), m.message, kNotifyCategory, m.eventCode, m.eventParams);
    if (!shouldNotify(context.level, m.severity)) {
        qDebug().noquote() << suppressedNotifyLine(m.severity, context.level, m.message);
        return;
    }
    // The result is ignored: with no window bound, the desktop step still runs.
    scaffoldMessengerKey().show(m.message);
    if ((m.severity == NotificationSeverity::critical || m.escalate) && context.system) {
        startDetached(showOnDesktop(context.system, context.log, context.brandName, m.message, std::move(m.onOpen)),
                      QStringLiteral("system notification"));
    }
}

} // namespace

QString suppressedNotifyLine(NotificationSeverity severity, NotificationLevel level, const QString& message) {
    return QStringLiteral("[notify:") + notificationSeverityName(severity) + QStringLiteral("] suppressed(") +
           notificationLevelName(level) + QStringLiteral("): ") + message;
}

const state::Provider<Notify> notifyProvider{"notifyProvider", [](state::Ref ref) {
    NotifyContext context;
    // Watched, so a level change builds a new Notify; while the setting has no value, normal
    // applies.
    context.level = ref.watch(notificationLevelProvider).value().value_or(NotificationLevel::normal);
    context.log = ref.notifier(logStoreProvider);
    context.system = ref.read(systemNotifierProvider);
    context.brandName = ref.read(brandConfigProvider).name;
    return Notify([context = std::move(context)](NotifyMessage m) { deliver(context, std::move(m)); });
}};

const state::Provider<std::shared_ptr<DesktopNotificationService>> desktopNotificationServiceProvider{
    "desktopNotificationServiceProvider", [](state::Ref) { return hostDesktopNotificationService(); }};

const state::Provider<std::shared_ptr<SystemNotifier>> systemNotifierProvider{
    "systemNotifierProvider", [](state::Ref ref) -> std::shared_ptr<SystemNotifier> {
        const QString name = ref.watch(brandConfigProvider).name;
        auto service = ref.watch(desktopNotificationServiceProvider);
        if (!service) {
            return nullptr;
        }
        // Held weakly so that the callbacks below do not keep the log alive; a line arriving after
        // it is gone is dropped.
        std::weak_ptr<LogNotifier> log = ref.notifier(logStoreProvider);
        auto write = [log](const QString& line) {
            if (auto l = log.lock()) {
                l->add(LogLevel::info, line, kNotifyCategory);
            }
        };
        // Raising the window is a task, so it is started detached and the click callback returns
        // without waiting.
        auto activate = [write] {
            write(QStringLiteral("System notification clicked"));
            startDetached(raiseAppWindow(), QStringLiteral("raise the window"));
        };
        return systemNotifierFor(name, write, activate, std::move(service));
    }};

// Holds no outcome until one is set.
const state::StateProvider<std::optional<TunRecoveryOutcome>> tunRecoveryOutcomeProvider{
    "tunRecoveryOutcomeProvider", [](state::Ref) -> std::optional<TunRecoveryOutcome> { return std::nullopt; }};

} // namespace tarvel
