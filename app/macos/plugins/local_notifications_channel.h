#pragma once

// Only where the build has D-Bus.
#ifdef TARVEL_HAVE_DBUS

#include "plugins/method_table_channel.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

namespace tarvel::host {

/// Notifications through the freedesktop notification server ("org.freedesktop.Notifications").
/// App names each notification by a key; showing a key again replaces what the server shows for
/// it, and the server's default action comes back as the key's click.
class NotificationsChannel final : public QObject, public MethodTableChannel {
    Q_OBJECT
public:
    explicit NotificationsChannel(QDBusConnection bus = QDBusConnection::sessionBus());

    static const QString kService;
    static const QString kPath;
    static const QString kInterface;

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);

private:
    QDBusConnection m_bus;
    QString m_applicationName;
    bool m_listening = false;
    QHash<int, uint> m_serverIds;
};

} // namespace tarvel::host

#endif // TARVEL_HAVE_DBUS
