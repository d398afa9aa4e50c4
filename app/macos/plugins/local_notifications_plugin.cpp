/*
 * Shows desktop notifications over D-Bus, or answers that they are unavailable in a build without
 * it. App's keys and the server's ids meet in one map: a successful show records the id, the next
 * show of that key sends it back as the one to replace, and a click is traced from the id to the
 * key. App calls setup first, as it stores the application name sent with each notification and
 * subscribes to clicks.
 */
#include "plugins/method_table_channel.h"
#include "plugins/plugins.h"

#ifdef TARVEL_HAVE_DBUS
#include "plugins/local_notifications_channel.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace tarvel::host {

#ifdef TARVEL_HAVE_DBUS

const QString NotificationsChannel::kService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsChannel::kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString NotificationsChannel::kInterface = QStringLiteral("org.freedesktop.Notifications");

NotificationsChannel::NotificationsChannel(QDBusConnection bus)
    : MethodTableChannel(QString::fromLatin1(kNotificationsChannel)), m_bus(std::move(bus)) {
    onSync(QStringLiteral("setup"), [this](const QVariant& a) {
        m_applicationName = stringArg(a, QStringLiteral("appName"));
        if (!m_bus.isConnected()) {
            return ChannelReply::failure(QString::fromLatin1(kUnavailableCode),
                                         QStringLiteral("no D-Bus session bus for desktop notifications"));
        }
        // Subscribes once; if connecting fails the flag stays false, so a later setup tries again.
        if (!m_listening) {
            m_listening = m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                        SLOT(actionInvoked(uint, QString)));
        }
        return ChannelReply::success();
    });
    // {key, title, body}: answers once the server has taken it.
    on(QStringLiteral("show"), [this](const QVariant& a, ReplyCallback reply) {
        if (!m_bus.isConnected()) {
            reply(ChannelReply::failure(QString::fromLatin1(kUnavailableCode), QStringLiteral("no D-Bus session bus")));
            return;
        }
        const int key = static_cast<int>(numberArg(a, QStringLiteral("key")));
        // The argument types must match the server's signature exactly, hence the unsigned 0u for
        // "nothing to replace". If key 7 is first shown with 0 and the server answers 42, the next
        // show of key 7 sends 42. The actions are pairs of id and label; "default" is the id that
        // actionInvoked looks for.
        auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // Arguments: app name, id to replace (0: none), icon, summary, body, actions, hints, time-out.
        message << m_applicationName << m_serverIds.value(key, 0u) << QString() << stringArg(a, QStringLiteral("title"))
                << stringArg(a, QStringLiteral("body")) << QStringList{QStringLiteral("default"), QStringLiteral("Open")}
                << QVariantMap() << -1;
        // The call is asynchronous, so the window does not freeze while the server answers; after
        // 10000 ms without an answer it ends as an error. The watcher is a child of the channel
        // and goes with it.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 10000), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, reply](QDBusPendingCallWatcher* w) {
            // Deferred, because the watcher is still emitting the signal that runs this code.
            w->deleteLater();
            QDBusPendingReply<uint> answer = *w;
            // Also true when the answer does not hold a single unsigned integer, so the value read
            // below is a real id.
            if (answer.isError()) {
                reply(ChannelReply::failure(QStringLiteral("refused"),
                                            QStringLiteral("desktop notification refused: %1").arg(answer.error().message())));
                return;
            }
            m_serverIds.insert(key, answer.value());
            reply(ChannelReply::success());
        });
    });
}

// The server's signal may concern another program's notification; its id is then normally not in
// the map and nothing is emitted.
void NotificationsChannel::actionInvoked(uint id, const QString& action) {
    if (action != QLatin1String("default") || id == 0) {
        return;
    }
    // The map runs from key to id, so the reverse lookup is a scan. The entry stays after a click,
    // and a later show of the key still names the old id.
    for (auto it = m_serverIds.cbegin(); it != m_serverIds.cend(); ++it) {
        if (it.value() == id) {
            emitEvent(QStringLiteral("click"), QVariantMap{{QStringLiteral("key"), it.key()}});
            return;
        }
    }
}

#endif

void LocalNotificationsPlugin::registerWithRegistrar(PluginRegistrar& registrar) {
#ifdef TARVEL_HAVE_DBUS
    registrar.addChannel(std::make_shared<NotificationsChannel>());
#else
    // Registered under the same channel name as the real one, so App gets a clear "unavailable"
    // reply to any method, setup included. It has no events, so the handler is not kept.
    class Unavailable final : public PluginChannel {
    public:
        [[nodiscard]] QString name() const override { return QString::fromLatin1(kNotificationsChannel); }
        void invoke(const QString&, const QVariant&, ReplyCallback reply) override {
            reply(ChannelReply::failure(QString::fromLatin1(kUnavailableCode),
                                        QStringLiteral("this build has no desktop notification service")));
        }
        void setEventHandler(EventHandler) override {}
    };
    registrar.addChannel(std::make_shared<Unavailable>());
#endif
}

} // namespace tarvel::host
