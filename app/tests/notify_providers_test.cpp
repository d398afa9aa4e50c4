/*
 * Sends messages through notify and checks where they land: the log store, the window's message
 * host, the desktop notifier and, for those the window does not get, a debug console line.
 * NotifyTest builds a provider container over a store folder with a recording desktop notifier,
 * while BoundArea and DebugConsole tap the process-wide message host and Qt message handler for
 * one scope. The stored level loads asynchronously, so most tests await it before reading notify.
 * The last two tests cover the click on a desktop notification and the starting values of the
 * failover providers.
 */
#include "data/notify/app_message_host.h"
#include "data/application/base_providers.h"
#include "data/application/directory_providers.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/logs/log_notifier.h"
#include "data/settings/stored_settings.h"
#include "data/notify/notify_providers.h"
#include "platform/desktop_window.h"
#include "state/state.h"

#include "app_test_support/store_test_files.h"
#include "test_support/async.h"

#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvel {
namespace {

using test::StoreFolder;

/// Records what reached the desktop; fails every call while `refuse` is set.
struct RecordingNotifier final : SystemNotifier {
    struct Shown {
        QString title;
        QString body;
        std::function<void()> onOpen;
    };
    std::vector<Shown> shown;
    bool refuse = false;

    QCoro::Task<void> show(QString title, QString body, std::function<void()> onOpen) override {
        // This is a coroutine, so the exception is kept in the task and surfaces when the task is
        // awaited, not at the call itself.
        if (refuse) {
            throw std::runtime_error("the notification centre is off");
        }
        shown.push_back({std::move(title), std::move(body), std::move(onOpen)});
        co_return;
    }
};

/// Collects the debug console's notify lines while it lives.
class DebugConsole {
public:
    DebugConsole() {
        // The list outlives each console, so lines caught by an earlier one are dropped here.
        lines().clear();
        // Qt takes a plain function pointer, so the lambda can capture nothing and writes to the
        // static list instead. While it is installed, messages that do not match are swallowed and
        // not passed to the previous handler.
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtDebugMsg && text.startsWith(QStringLiteral("[notify:"))) {
                lines() << text;
            }
        });
    }
    // Puts back the handler found at construction, so consoles whose lifetimes overlap must end in
    // reverse order.
    ~DebugConsole() { qInstallMessageHandler(m_previous); }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

/// Binds the window's message host to an area of the test's own for the test's length.
class BoundArea {
public:
    BoundArea() {
        // The area is the connection's context object, so the connection ends with it. Members are
        // destroyed in reverse order, so m_area goes before the list that the lambda writes to.
        QObject::connect(&scaffoldMessengerKey(), &AppMessageHost::messageRequested, &m_area,
                         [this](const QString& text) { shown << text; });
        scaffoldMessengerKey().bind(&m_area);
    }
    ~BoundArea() { scaffoldMessengerKey().unbind(); }
    QStringList shown;

private:
    QObject m_area;
};

class NotifyTest : public ::testing::Test {
protected:
    // Disposes the container a test leaves behind. Some tests dispose theirs and keep the pointer,
    // so dispose has to accept a second call.
    ~NotifyTest() override {
        if (container) {
            container->dispose();
        }
    }

    // Builds the container, replacing any earlier one. Without a level nothing is written, so a
    // settings file from an earlier call in the same test stays in force. The file has to be
    // written before the container can read it.
    state::ProviderContainer& make(std::optional<QString> storedLevel) {
        if (storedLevel) {
            folder.writeJson("app_settings.json", {{"notificationLevel", storedLevel->toStdString()}});
        }
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            appSupportDirProvider.overrideWithValue(folder.path()),
            brandConfigProvider.overrideWithValue(brand()),
            systemNotifierProvider.overrideWithValue(std::shared_ptr<SystemNotifier>(desktop)),
        });
        return *container;
    }

    static BrandConfig brand() {
        BrandConfig b = BrandConfig::builtIn();
        b.name = QStringLiteral("Acme VPN");
        return b;
    }

    /// `notify` once the stored level has loaded.
    Notify loadedNotify() {
        // A Notify keeps the level it was built with, so reading it before the load finishes would
        // give one that works at the default level.
        test::await(container->future(notificationLevelProvider));
        return container->read(notifyProvider);
    }

    [[nodiscard]] std::vector<LogEntry> log() const { return container->read(logStoreProvider); }

    StoreFolder folder;
    // Handed over when make runs, so a test that sets this to null first gets a container without
    // a desktop notifier.
    std::shared_ptr<RecordingNotifier> desktop = std::make_shared<RecordingNotifier>();
    std::unique_ptr<state::ProviderContainer> container;
};

// In the window, silent admits only critical, normal adds important and verbose adds info. The
// desktop gets critical at each level, and a lesser severity only when it is escalated and the
// window admits it too: an escalated info at normal appears in neither place, at verbose in both.
// The log gets an entry in every row.
TEST_F(NotifyTest, EachSeverityAtEachLevelIsLoggedAndShownAsTheLevelAdmits) {
    struct Case {
        NotificationLevel level;
        NotificationSeverity severity;
        bool escalate;
        LogLevel logged;
        bool inApp;
        bool onDesktop;
    };
    using L = NotificationLevel;
    using S = NotificationSeverity;
    const std::vector<Case> cases{
        {L::silent, S::info, false, LogLevel::info, false, false},
        {L::silent, S::important, true, LogLevel::warning, false, false},
        {L::silent, S::critical, false, LogLevel::error, true, true},
        {L::normal, S::info, true, LogLevel::info, false, false},
        {L::normal, S::important, false, LogLevel::warning, true, false},
        {L::normal, S::important, true, LogLevel::warning, true, true},
        {L::normal, S::critical, false, LogLevel::error, true, true},
        {L::verbose, S::info, false, LogLevel::info, true, false},
        {L::verbose, S::info, true, LogLevel::info, true, true},
        {L::verbose, S::important, false, LogLevel::warning, true, false},
        {L::verbose, S::critical, false, LogLevel::error, true, true},
    };
    for (const Case& c : cases) {
        const QString level = notificationLevelName(c.level);
        const QString severity = notificationSeverityName(c.severity);
        SCOPED_TRACE((level + " " + severity + (c.escalate ? " escalated" : "")).toStdString());
        // The recorder is shared by all the cases, while the container, the area and the console
        // are made anew for each.
        desktop->shown.clear();
        make(level);
        BoundArea area;
        DebugConsole console;
        Notify notify = loadedNotify();

        notify(c.severity, "Exit is silent", c.escalate, QStringLiteral("exitSilent"), {{"held", "true"}});
        // notify returns without a task to await, so the event loop gets a moment to finish what
        // the call started.
        test::spinFor(std::chrono::milliseconds(1));

        const auto entries = log();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, c.logged);
        EXPECT_EQ(entries[0].message, "Exit is silent");
        EXPECT_EQ(entries[0].category, "notify");
        EXPECT_EQ(entries[0].eventCode, "exitSilent");
        EXPECT_EQ(entries[0].eventParams, (LogEventParams{{"held", "true"}}));
        EXPECT_EQ(area.shown, c.inApp ? QStringList{"Exit is silent"} : QStringList{});
        ASSERT_EQ(desktop->shown.size(), c.onDesktop ? 1u : 0u);
        if (c.onDesktop) {
            EXPECT_EQ(desktop->shown[0].title, "Acme VPN");
            EXPECT_EQ(desktop->shown[0].body, "Exit is silent");
        }
        // The line depends on the window alone. An info message at silent gives "[notify:info]
        // suppressed(silent): Exit is silent", and a message shown in the window gives no line.
        const QStringList suppressed{"[notify:" + severity + "] suppressed(" + level + "): Exit is silent"};
        EXPECT_EQ(console.lines(), c.inApp ? QStringList{} : suppressed);
        container->dispose();
    }
}

TEST_F(NotifyTest, ACriticalMessageBeforeTheHostIsBoundStillReachesTheLogAndTheDesktop) {
    make(std::nullopt);
    QStringList shown;
    QObject watcher;
    // Listens to the host's signal itself, so the empty list below shows that the unbound host
    // emitted nothing, not merely that no area displayed it.
    QObject::connect(&scaffoldMessengerKey(), &AppMessageHost::messageRequested, &watcher,
                     [&shown](const QString& text) { shown << text; });
    // The host is shared by the whole process, so this holds only if earlier tests unbound their
    // areas.
    ASSERT_FALSE(scaffoldMessengerKey().isBound());
    bool opened = false;
    // The event brings its own severity and code: the call names neither, yet the entry is logged
    // as an error with the code "trafficUnprotected".
    loadedNotify()(notify_events::trafficUnprotected, "Traffic is not protected", {}, [&opened] { opened = true; });
    test::spinFor(std::chrono::milliseconds(1));

    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].level, LogLevel::error);
    EXPECT_EQ(log()[0].eventCode, "trafficUnprotected");
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_EQ(desktop->shown.size(), 1u);
    EXPECT_EQ(desktop->shown[0].title, "Acme VPN");
    // Runs the stored callback by hand, as a click would, to show that the caller's action travels
    // with the notification.
    desktop->shown[0].onOpen();
    EXPECT_TRUE(opened);

    // An area that goes away unbinds itself.
    {
        QObject area;
        scaffoldMessengerKey().bind(&area);
        EXPECT_TRUE(scaffoldMessengerKey().isBound());
    }
    EXPECT_FALSE(scaffoldMessengerKey().isBound());
}

TEST_F(NotifyTest, AFailingDesktopNotifierIsLoggedAsAWarningAndNeverReachesTheCaller) {
    make("normal");
    desktop->refuse = true;
    Notify notify = loadedNotify();
    EXPECT_NO_THROW(notify(NotificationSeverity::critical, "Session lost"));
    // The refusal comes back through the notifier's task, after notify may have returned, so the
    // second entry is waited for.
    ASSERT_TRUE(test::spinUntil([&] { return log().size() == 2; }));
    EXPECT_EQ(log()[1].level, LogLevel::warning);
    EXPECT_EQ(log()[1].category, "notify");
    EXPECT_EQ(log()[1].message, "System notification failed: the notification centre is off");

    // Without a desktop notifier nothing but the log line happens.
    desktop = nullptr;
    make("normal");
    loadedNotify()(NotificationSeverity::critical, "Session lost");
    test::spinFor(std::chrono::milliseconds(1));
    // The new container starts with an empty log, so one entry means that the absent notifier was
    // not reported as a failure.
    EXPECT_EQ(log().size(), 1u);
}

TEST_F(NotifyTest, ALevelChangeRebuildsNotifyWhileAnOlderOneKeepsItsLevel) {
    make("verbose");
    DebugConsole console;
    Notify older = loadedNotify();
    // Awaiting the change also covers the write to the store, which the next line reads back from
    // the file.
    test::await(container->notifier(notificationLevelProvider)->set(NotificationLevel::silent));
    EXPECT_EQ(folder.readJson("app_settings.json").value()["notificationLevel"], "silent");
    Notify newer = container->read(notifyProvider);

    older(NotificationSeverity::info, "older");
    newer(NotificationSeverity::info, "newer");
    // Only the newer object was built at silent. The older one still works at verbose, which
    // admits info, so it adds no suppressed line.
    EXPECT_EQ(console.lines(), QStringList{"[notify:info] suppressed(silent): newer"});
    // Both objects write to the same log store, and suppression does not keep a message out of it.
    EXPECT_EQ(log().size(), 2u);
}

TEST_F(NotifyTest, AMissingOrUnknownStoredLevelReadsAsNormal) {
    // The missing level has to come first: make writes no file for it, so after another case the
    // file would still hold that case's level.
    for (const std::optional<QString>& stored : {std::optional<QString>(), std::optional<QString>("loud"),
                                                 std::optional<QString>("")}) {
        SCOPED_TRACE(stored.value_or("(missing)").toStdString());
        make(stored);
        EXPECT_EQ(test::await(container->future(notificationLevelProvider)), NotificationLevel::normal);
        container->dispose();
    }
    // While the level loads `notify` uses normal too.
    make("silent");
    DebugConsole console;
    // The level is not awaited here. Silent would suppress an important message and leave a
    // console line, so the empty console shows that normal was in force.
    container->read(notifyProvider)(NotificationSeverity::important, "early");
    EXPECT_TRUE(console.lines().isEmpty());
}

/// A notification service of the test's own whose notifications the test can click.
struct ClickableService final : DesktopNotificationService {
    struct Note final : DesktopNotification {
        QCoro::Task<void> show() override { co_return; }
    };
    // Keeps the latest notification within reach, so the test can call the click handler that was
    // set on it.
    std::shared_ptr<Note> last;
    QCoro::Task<void> setup(const QString&) override { co_return; }
    std::shared_ptr<DesktopNotification> create(const QString& title, const QString& body) override {
        last = std::make_shared<Note>();
        last->title = title;
        last->body = body;
        return last;
    }
};

TEST(SystemNotifierProvider, AClickLogsRaisesTheWindowAndThenRunsTheAction) {
    StoreFolder folder;
    auto service = std::make_shared<ClickableService>();
    BrandConfig brand = BrandConfig::builtIn();
    brand.name = QStringLiteral("Acme VPN");
    state::ProviderContainer container({appSupportDirProvider.overrideWithValue(folder.path()),
                                        brandConfigProvider.overrideWithValue(brand),
                                        desktopNotificationServiceProvider.overrideWithValue(service)});
    QQuickWindow window;
    // The window is registered by address and lives on this stack, so it is cleared again before
    // the test returns.
    setAppWindow(&window);
    test::await(container.future(notificationLevelProvider));

    // Sampled inside the action, which proves the order: the window was already visible when the
    // action ran, not just by the end of the click.
    bool visibleWhenOpened = false;
    container.read(notifyProvider)(notify_events::sessionLost, "The session was lost", {{"held", "false"}},
                                   [&] { visibleWhenOpened = window.isVisible(); });
    ASSERT_TRUE(test::spinUntil([&] { return service->last != nullptr; }));
    EXPECT_EQ(service->last->title, "Acme VPN");
    EXPECT_EQ(service->last->body, "The session was lost");
    // Creating the notification must not raise the window, otherwise the check after the click
    // would prove nothing.
    ASSERT_FALSE(window.isVisible());

    service->last->onClicked();
    EXPECT_TRUE(visibleWhenOpened);
    const auto log = container.read(logStoreProvider);
    // The first entry is the message itself and the second is the click.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].message, "System notification clicked");
    EXPECT_EQ(log[1].level, LogLevel::info);
    EXPECT_EQ(log[1].category, "notify");
    setAppWindow(nullptr);
    container.dispose();
}

// The container gets no overrides, so these providers have to start without a store folder or a
// brand.
TEST(FailoverValues, StartNeutralAndHoldWhatIsSet) {
    state::ProviderContainer container;
    EXPECT_EQ(container.read(channelHealthProvider), ChannelHealth{});
    EXPECT_FALSE(container.read(dnsFallbackEngagedProvider));
    EXPECT_FALSE(container.read(dnsFallbackManualProvider));
    EXPECT_FALSE(container.read(tunRecoveryOutcomeProvider).has_value());
    const ChannelHealth degraded{FailoverPhase::degraded, FailoverTier::alternateNode, FailoverReason::deadNoData, "Tokyo"};
    container.notifier(channelHealthProvider)->set(degraded);
    container.notifier(dnsFallbackEngagedProvider)->set(true);
    EXPECT_EQ(container.read(channelHealthProvider), degraded);
    EXPECT_TRUE(container.read(dnsFallbackEngagedProvider));
}

} // namespace
} // namespace tarvel
