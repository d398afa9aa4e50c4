// App's notifier over the host's notification plug-in, against a notification server of the
// test's own on a private D-Bus bus.

#include "app_view_controller.h"
#include "platform/desktop_notification_service.h"
#include "platform/host_plugins.h"
#include "platform/local_system_notifier.h"
#include "test_support/async.h"

#include <QProcess>
#include <QQuickWindow>
#include <gtest/gtest.h>

#ifdef TARVEL_HAVE_DBUS
#include "plugins/local_notifications_channel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#endif

#include <stdexcept>

namespace tarvel {
namespace {

#ifdef TARVEL_HAVE_DBUS

using host::NotificationsChannel;

// Stands in for the desktop's notification service on a private bus: it keeps what the notifier
// sent and answers with an id. The test registers it, puts a controller with a notifications
// channel on a second connection to the same bus, shows two notifications and then sends the click
// signals by hand. The connections and the host registry are process-wide, so the test takes them
// down at its end.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify's arguments without the icon, the hints and the timeout, which the slot accepts but
    // drops.
    struct Call {
        QString app;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Call> calls;
    uint nextId = 41;

public Q_SLOTS:
    // The parameter types and their order form the D-Bus signature callers must match, so even the
    // unused ones have to stay.
    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        calls.push_back({app, replaces, summary, body, actions});
        // A replacing call keeps its id and leaves nextId alone; a new one raises it first, so the
        // first id given out is 42.
        return replaces != 0 ? replaces : ++nextId;
    }
};

// The address stays empty when the daemon does not start or prints nothing within ten seconds, and
// the test skips on that.
struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus() {
        // Without forking, the daemon stays this QProcess's own child, so the kill in the
        // destructor reaches it.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (daemon.waitForReadyRead(10000)) {
            address = QString::fromUtf8(daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
};

TEST(HostNotifications, TheFreedesktopFormReplacesItsOneNotificationAndReportsTheClick) {
    PrivateBus bus;
    if (bus.address.isEmpty()) {
        GTEST_SKIP() << "dbus-daemon did not start a session bus (scripts/deps.sh installs it)";
    }
    auto serverBus = QDBusConnection::connectToBus(bus.address, "notification-server");
    FakeNotificationServer server;
    // The object goes on the bus before the service name, so a caller that finds the name also
    // finds the object.
    ASSERT_TRUE(serverBus.registerObject(NotificationsChannel::kPath, &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(NotificationsChannel::kService));

    QQuickWindow window;
    host::AppViewController controller(QStringLiteral("/nonexistent/App"));
    controller.setContentWindow(&window);
    controller.registrarForPlugin("LocalNotificationsPlugin")
        ->addChannel(std::make_shared<NotificationsChannel>(QDBusConnection::connectToBus(bus.address, "client")));
    installHostRegistry(&controller);

    {
        QStringList events;
        LocalSystemNotifier notifier("Tarvel", [&](const QString& l) { events << l; }, [&] { events << "activate"; },
                                     hostDesktopNotificationService());
        test::await(notifier.show("Connected", "Traffic is protected"));
        test::await(notifier.show("Disconnected", "Protection is off", [&] { events << "open"; }));

        ASSERT_EQ(server.calls.size(), 2);
        EXPECT_EQ(server.calls[0].app, "Tarvel");
        EXPECT_EQ(server.calls[0].replaces, 0u);
        EXPECT_EQ(server.calls[0].summary, "Connected");
        // The first call replaced nothing and was given 42; the second has to hand that id back.
        EXPECT_EQ(server.calls[1].replaces, 42u);
        EXPECT_EQ(server.calls[1].body, "Protection is off");
        EXPECT_EQ(server.calls[1].actions.value(0), "default");
        EXPECT_EQ(events, (QStringList{"System notification delivered", "System notification delivered"}));

        // Drops the two delivery lines, so the count awaited below is of click events alone.
        events.clear();
        auto click = [&](uint id, const QString& action) {
            auto signal = QDBusMessage::createSignal(NotificationsChannel::kPath, NotificationsChannel::kInterface,
                                                     "ActionInvoked");
            signal << id << action;
            serverBus.send(signal);
        };
        // The false clicks go first: the bus keeps one sender's order, so they have been delivered
        // before the real one.
        click(7, "default");  // someone else's notification
        click(42, "dismiss"); // not the click
        click(42, "default");
        ASSERT_TRUE(test::spinUntil([&] { return events.size() >= 2; }));
        // The wait above stops at two events; this pause gives a surplus one time to show.
        test::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(events, (QStringList{"activate", "open"}));

        // Without a server the refusal reaches the caller.
        serverBus.unregisterService(NotificationsChannel::kService);
        EXPECT_THROW(test::await(notifier.show("x", "y")), std::runtime_error);
    }
    // The registry is cleared while the controller, a local of this test, still exists.
    installHostRegistry(nullptr);
    QDBusConnection::disconnectFromBus("notification-server");
    QDBusConnection::disconnectFromBus("client");
}

#else

// Present in every build, so a build that lost D-Bus shows up as a skip instead of one test fewer.
TEST(HostNotifications, TheFreedesktopFormReplacesItsOneNotificationAndReportsTheClick) {
    GTEST_SKIP() << "this build has no D-Bus: Qt6 DBus was not found";
}

#endif

} // namespace
} // namespace tarvel

#ifdef TARVEL_HAVE_DBUS
#include "host_notifications_test.moc"
#endif
