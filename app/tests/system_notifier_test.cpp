#include "platform/freedesktop_notification_service.h"
#include "platform/local_system_notifier.h"

#include "test_support/async.h"

#include <QProcess>
#ifdef TARVEL_HAVE_DBUS
#include <QDBusMessage>
#endif
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace tarvel;

namespace {

// A notification service of the test's own: counts set-ups, keeps what was shown.
struct FakeService final : DesktopNotificationService {
    struct Note final : DesktopNotification {
        FakeService* service;
        explicit Note(FakeService* s) : service(s) {}
        QCoro::Task<void> show() override {
            if (service->refuse) {
                throw std::runtime_error("host refused");
            }
            service->shown << title + "|" + body;
            if (onShown) {
                onShown();
            }
            co_return;
        }
    };
    QStringList setups;
    int created = 0;
    bool refuse = false;
    QStringList shown;
    std::shared_ptr<Note> last;

    QCoro::Task<void> setup(const QString& name) override {
        setups << name;
        co_return;
    }
    std::shared_ptr<DesktopNotification> create(const QString& title, const QString& body) override {
        ++created;
        last = std::make_shared<Note>(this);
        last->title = title;
        last->body = body;
        return last;
    }
};

TEST(LocalSystemNotifier, SetsUpOnceReusesOneNotificationAndRaisesBeforeOpening) {
    auto service = std::make_shared<FakeService>();
    QStringList events;
    auto notifier = std::make_shared<LocalSystemNotifier>(
        "Tarvel", [&](const QString& l) { events << "log:" + l; }, [&] { events << "activate"; }, service);

    test::await(notifier->show("Connected", "Traffic is protected"));
    test::await(notifier->show("Disconnected", "Protection is off", [&] { events << "open"; }));
    EXPECT_EQ(service->setups, (QStringList{"Tarvel"}));
    EXPECT_EQ(service->created, 1);
    EXPECT_EQ(service->shown, (QStringList{"Connected|Traffic is protected", "Disconnected|Protection is off"}));
    EXPECT_EQ(events, (QStringList{"log:System notification delivered", "log:System notification delivered"}));

    events.clear();
    service->last->onClicked();
    EXPECT_EQ(events, (QStringList{"activate", "open"}));

    // A later notification without an open action only raises the window.
    test::await(notifier->show("Again", "No action"));
    events.clear();
    service->last->onClicked();
    EXPECT_EQ(events, (QStringList{"activate"}));

    service->refuse = true;
    EXPECT_THROW(test::await(notifier->show("x", "y")), std::runtime_error);
}

#ifdef TARVEL_HAVE_DBUS

// A freedesktop notification server of the test's own on a private bus.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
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
    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        calls.push_back({app, replaces, summary, body, actions});
        return replaces != 0 ? replaces : ++nextId;
    }
};

struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus() {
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

TEST(FreedesktopNotificationService, ReplacesItsOneNotificationAndReportsTheClick) {
    PrivateBus bus;
    if (bus.address.isEmpty()) {
        GTEST_SKIP() << "dbus-daemon did not start a session bus (scripts/deps.sh installs it)";
    }
    auto serverBus = QDBusConnection::connectToBus(bus.address, "notification-server");
    FakeNotificationServer server;
    ASSERT_TRUE(serverBus.registerObject(FreedesktopNotificationService::kPath, &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(FreedesktopNotificationService::kService));

    auto service = std::make_shared<FreedesktopNotificationService>(QDBusConnection::connectToBus(bus.address, "client"));
    QStringList events;
    LocalSystemNotifier notifier("Tarvel", [&](const QString& l) { events << l; }, [&] { events << "activate"; }, service);
    test::await(notifier.show("Connected", "Traffic is protected"));
    test::await(notifier.show("Disconnected", "Protection is off", [&] { events << "open"; }));

    ASSERT_EQ(server.calls.size(), 2);
    EXPECT_EQ(server.calls[0].app, "Tarvel");
    EXPECT_EQ(server.calls[0].replaces, 0u);
    EXPECT_EQ(server.calls[0].summary, "Connected");
    EXPECT_EQ(server.calls[1].replaces, 42u);
    EXPECT_EQ(server.calls[1].body, "Protection is off");
    EXPECT_EQ(server.calls[1].actions.value(0), "default");
    EXPECT_EQ(events, (QStringList{"System notification delivered", "System notification delivered"}));

    events.clear();
    auto click = [&](uint id, const QString& action) {
        auto signal = QDBusMessage::createSignal(FreedesktopNotificationService::kPath,
                                                 FreedesktopNotificationService::kInterface, "ActionInvoked");
        signal << id << action;
        serverBus.send(signal);
    };
    click(7, "default");       // someone else's notification
    click(42, "dismiss");      // not the click
    click(42, "default");
    ASSERT_TRUE(test::spinUntil([&] { return events.size() >= 2; }));
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(events, (QStringList{"activate", "open"}));

    // Without a server the host's refusal reaches the caller.
    serverBus.unregisterService(FreedesktopNotificationService::kService);
    EXPECT_THROW(test::await(notifier.show("x", "y")), std::runtime_error);
    QDBusConnection::disconnectFromBus("notification-server");
    QDBusConnection::disconnectFromBus("client");
}

#else

// Present in every build, so a build that lost D-Bus shows up as a skip instead of one test fewer.
TEST(FreedesktopNotificationService, ReplacesItsOneNotificationAndReportsTheClick) {
    GTEST_SKIP() << "this build has no D-Bus: Qt6 DBus and QCoro6 DBus were not found";
}

#endif

} // namespace

#ifdef TARVEL_HAVE_DBUS
#include "system_notifier_test.moc"
#endif
