#include "platform/local_system_notifier.h"

namespace tarvel {

LocalSystemNotifier::LocalSystemNotifier(QString applicationName, std::function<void(const QString&)> log,
                                         std::function<void()> activate,
                                         std::shared_ptr<DesktopNotificationService> service)
    : m_applicationName(std::move(applicationName)), m_log(std::move(log)), m_activate(std::move(activate)),
      m_service(std::move(service)) {}

QCoro::Task<void> LocalSystemNotifier::show(QString title, QString body, std::function<void()> onOpen) {
    // Held across the waits below when a shared owner exists (the notifier provider).
    auto self = weak_from_this().lock();
    auto service = m_service;
    if (!m_setUp) {
        auto setup = service->setup(m_applicationName);
        co_await setup;
        m_setUp = true;
    }
    if (!m_notification) {
        m_notification = service->create(title, body);
        auto log = m_log;
        m_notification->onShown = [log] {
            if (log) {
                log(QStringLiteral("System notification delivered"));
            }
        };
    }
    auto notification = m_notification;
    notification->title = std::move(title);
    notification->body = std::move(body);
    notification->onClicked = [activate = m_activate, onOpen = std::move(onOpen)] {
        if (activate) {
            activate();
        }
        if (onOpen) {
            onOpen();
        }
    };
    auto shown = notification->show();
    co_await shown;
}

std::shared_ptr<SystemNotifier> systemNotifierFor(QString applicationName, std::function<void(const QString&)> log,
                                                  std::function<void()> activate) {
    return systemNotifierFor(std::move(applicationName), std::move(log), std::move(activate),
                             hostDesktopNotificationService());
}

std::shared_ptr<SystemNotifier> systemNotifierFor(QString applicationName, std::function<void(const QString&)> log,
                                                  std::function<void()> activate,
                                                  std::shared_ptr<DesktopNotificationService> service) {
    return std::make_shared<LocalSystemNotifier>(std::move(applicationName), std::move(log), std::move(activate),
                                                 std::move(service));
}

} // namespace tarvel
