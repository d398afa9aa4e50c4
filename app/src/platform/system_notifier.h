#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarvel {

class DesktopNotificationService;

/// Desktop notifications of the application.
class SystemNotifier {
public:
    virtual ~SystemNotifier() = default;
    /// Shows a notification; a click raises the window, then runs `onOpen` when given. Failures
    /// of the host reach the caller.
    virtual QCoro::Task<void> show(QString title, QString body, std::function<void()> onOpen = {}) = 0;
};

/// The notifier of this host: a LocalSystemNotifier over the host's notification service.
/// `log` takes the notifier's own lines; `activate` raises the application window.
[[nodiscard]] std::shared_ptr<SystemNotifier> systemNotifierFor(QString applicationName,
                                                                std::function<void(const QString&)> log,
                                                                std::function<void()> activate);
/// The same over a given notification service.
[[nodiscard]] std::shared_ptr<SystemNotifier> systemNotifierFor(QString applicationName,
                                                                std::function<void(const QString&)> log,
                                                                std::function<void()> activate,
                                                                std::shared_ptr<DesktopNotificationService> service);

} // namespace tarvel
