// The seam in one process: the host's registry and plug-ins with App's side of the channels.

#include "app_view_controller.h"
#include "brand/brand_config.h"
#include "generated_plugin_registrant.h"
#include "platform/desktop_window.h"
#include "platform/host_plugins.h"
#include "platform/host_window_service.h"
#include "plugins/deep_link_plugin.h"
#include "test_support/async.h"

#include <QLocalSocket>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using host::AppViewController;
using host::ChannelReply;

/// A channel that answers "echo" at once, "later" from the loop, and "fail" with an error.
class ScriptedChannel final : public host::PluginChannel {
public:
    [[nodiscard]] QString name() const override { return QStringLiteral("test/scripted"); }
    void invoke(const QString& method, const QVariant& argument, host::ReplyCallback reply) override {
        // The reply runs before invoke returns, so a caller must cope with an answer that arrives
        // inside its own call.
        if (method == QLatin1String("echo")) {
            reply(ChannelReply::success(argument));
        } else if (method == QLatin1String("later")) {
            // The lambda copies both the callback and the argument, because invoke has long
            // returned, and its references are gone, when the timer fires 10 ms later.
            QTimer::singleShot(10, [reply, argument] { reply(ChannelReply::success(argument)); });
        } else {
            // Every method name other than the two above ends here, "fail" included, with
            // "refused" as the error code that the caller's exception carries.
            reply(ChannelReply::failure(QStringLiteral("refused"), QStringLiteral("no")));
        }
    }
    // The parameter hides the field of the same name, hence this->. The field is public so that a
    // test can raise events as the plug-in would.
    void setEventHandler(host::EventHandler handler) override { this->handler = std::move(handler); }
    host::EventHandler handler;
};

/// A registry like the host's, over a window of its own, without App loaded.
struct HostFixture {
    // No library exists at this path, so loading fails while the registry itself stays usable.
    HostFixture() : controller(QStringLiteral("/nonexistent/App")) {
        controller.setContentWindow(&window);
    }
    // The global registry is cleared before the members go, so nothing can look up a controller
    // that is being destroyed. The controller then goes before the window it points to, as the
    // reverse of their declaration order.
    ~HostFixture() { installHostRegistry(nullptr); }
    QQuickWindow window;
    AppViewController controller;
};

TEST(HostRegistry, ARepeatedPlugInNameIsRefusedAndTheFirstChannelStays) {
    HostFixture fixture;
    EXPECT_FALSE(fixture.controller.appLoaded());
    EXPECT_TRUE(fixture.controller.loadError().contains("missing"));
    host::PluginRegistrar* first = fixture.controller.registrarForPlugin("ScriptedPlugin");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->window(), &fixture.window);
    // A second request for a taken name yields null, so a caller must check the registrar before
    // adding channels.
    EXPECT_EQ(fixture.controller.registrarForPlugin("ScriptedPlugin"), nullptr);
    auto channel = std::make_shared<ScriptedChannel>();
    first->addChannel(channel);
    // Another object with the same channel name, "test/scripted": the lookup below must still give
    // the first one.
    first->addChannel(std::make_shared<ScriptedChannel>());
    EXPECT_EQ(fixture.controller.channel("test/scripted"), channel);
    EXPECT_EQ(fixture.controller.pluginKeys(), QStringList{"ScriptedPlugin"});
}

TEST(HostSeam, AppsSideAnswersRepliesErrorsAndMissingPlugIns) {
    HostFixture fixture;
    auto scripted = std::make_shared<ScriptedChannel>();
    fixture.controller.registrarForPlugin("ScriptedPlugin")->addChannel(scripted);
    installHostRegistry(&fixture.controller);

    auto channel = hostPluginChannel("test/scripted");
    ASSERT_NE(channel, nullptr);
    // Repeated lookups, through either function, share one channel object, so all listeners and
    // calls meet on it.
    EXPECT_EQ(hostPluginChannel("test/scripted"), channel);
    EXPECT_EQ(methodChannelFor("test/scripted"), channel);
    EXPECT_EQ(test::await(channel->invokeMethod("echo", 7)).toInt(), 7);
    EXPECT_EQ(test::await(channel->invokeMethod("later", "x")).toString(), "x");
    try {
        test::await(channel->invokeMethod("fail"));
        // Reached only when the await did not throw; without it a missing error would pass
        // unnoticed.
        ADD_FAILURE() << "an error reply must throw";
    } catch (const PlatformChannelException& e) {
        EXPECT_EQ(e.code(), "refused");
    }
    // A plug-in this host lacks: App hears that there is none and goes on.
    EXPECT_EQ(hostPluginChannel(host::kTrayChannel), nullptr);
    EXPECT_THROW(test::await(invokeHostMethod(host::kTrayChannel, "setToolTip")), MissingPluginException);
    // methodChannelFor gives a usable object even for an absent plug-in, where hostPluginChannel
    // gives null; the absence shows only once a method is invoked.
    EXPECT_THROW(test::await(methodChannelFor(host::kTrayChannel)->invokeMethod("setToolTip")), MissingPluginException);

    // Events reach every listener until its subscription ends.
    QStringList heard;
    Subscription a = channel->listen([&](const HostEvent& e) { heard << "a:" + e.name; });
    Subscription b = channel->listen([&](const HostEvent& e) { heard << "b:" + e.name; });
    // Calling an empty std::function would throw, so this first makes sure that App's side has
    // installed its handler.
    ASSERT_TRUE(scripted->handler);
    scripted->handler("one", {});
    a.cancel();
    scripted->handler("two", {});
    // "one" reaches a and then b; after a is cancelled, "two" reaches b alone, which makes three
    // entries.
    EXPECT_EQ(heard, (QStringList{"a:one", "b:one", "b:two"}));
}

TEST(HostSeam, ALinkOnTheSocketReachesAppsStreamOfIncomingLinks) {
    QTemporaryDir tmp;
    // Set before the plug-ins are registered, because the sender below looks for the socket in
    // this folder.
    qputenv("TMPDIR", tmp.path().toUtf8()); // this test's own socket
    HostFixture fixture;
    host::RegisterGeneratedPlugins(&fixture.controller);
    installHostRegistry(&fixture.controller);

    QList<QUrl> links;
    Subscription sub = incomingDeepLinks().listen([&](const QUrl& url) { links << url; });
    QLocalSocket sender;
    sender.connectToServer(tmp.filePath(host::deepLinkSocketName()));
    ASSERT_TRUE(sender.waitForConnected(30000));
    // Longer than any link may be: dropped with its connection.
    sender.write(QByteArray(host::kMaxDeepLinkBytes + 10, 'a'));
    sender.waitForBytesWritten(30000);
    // The link goes over a fresh connection, since the first one is given up together with its
    // overlong data.
    QLocalSocket second;
    second.connectToServer(tmp.filePath(host::deepLinkSocketName()));
    ASSERT_TRUE(second.waitForConnected(30000));
    // The newline ends the link; the overlong data above has none.
    second.write("tarvel://add?url=https%3A%2F%2Fsub.example%2Fx\n");
    second.waitForBytesWritten(30000);
    ASSERT_TRUE(test::spinUntil([&] { return !links.isEmpty(); }, std::chrono::seconds(60)));
    // Exactly one entry also proves that the overlong data produced no link.
    EXPECT_EQ(links, QList<QUrl>{QUrl("tarvel://add?url=https%3A%2F%2Fsub.example%2Fx")});
    qunsetenv("TMPDIR");
}

TEST(HostSeam, TheWindowSetUpAndRaiseGoThroughTheWindowService) {
    HostFixture fixture;
    host::RegisterGeneratedPlugins(&fixture.controller);
    installHostRegistry(&fixture.controller);
    setAppWindow(&fixture.window);
    // Starts smaller than the expected 1000 by 600, so the size check cannot pass unless the
    // set-up resized the window.
    fixture.window.setGeometry(10, 10, 300, 200);

    BrandConfig brand = BrandConfig::builtIn();
    brand.windowTitle = "ACME";
    test::await(configureDesktopWindow(brand));
    EXPECT_TRUE(desktopWindowConfigured());
    EXPECT_EQ(fixture.window.size(), QSize(1000, 600));
    EXPECT_EQ(fixture.window.minimumSize(), QSize(760, 600));
    EXPECT_EQ(fixture.window.title(), "ACME");
    // The value is in alpha, red, green, blue order: FF is fully opaque, then 0C, 0B and 0A.
    EXPECT_EQ(fixture.window.color(), QColor::fromRgba(0xFF0C0B0A));
    EXPECT_TRUE(fixture.window.flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(fixture.window.isVisible());

    fixture.window.hide();
    test::await(raiseAppWindow());
    EXPECT_TRUE(fixture.window.isVisible());
    // The window belongs to the fixture and dies with this test, so the global pointer to it must
    // not outlast it.
    setAppWindow(nullptr);
}

TEST(HostSeam, AppsWindowServiceRunsOnTheHostsWindowManagement) {
    HostFixture fixture;
    host::RegisterGeneratedPlugins(&fixture.controller);
    installHostRegistry(&fixture.controller);
    fixture.window.show();
    auto service = hostWindowServiceFor(&fixture.window);
    // The concrete type tells which service was chosen: this one while a registry with the window
    // plug-in is installed.
    ASSERT_NE(dynamic_cast<HostWindowService*>(service.get()), nullptr);

    std::vector<WindowEvent> events;
    Subscription sub = service->listen([&](WindowEvent e) { events.push_back(e); });
    test::await(service->setPreventClose(true));
    EXPECT_TRUE(test::await(service->isPreventClose()));
    test::await(service->close());
    // With close prevented, close only reports its event and the window stays up, which the steps
    // below rely on.
    EXPECT_TRUE(fixture.window.isVisible());
    test::await(service->maximize());
    EXPECT_TRUE(test::await(service->isMaximized()));
    test::await(service->unmaximize());
    // The close event is listed although nothing closed. Comparing the whole vector also rules out
    // duplicates and a changed order.
    EXPECT_EQ(events, (std::vector<WindowEvent>{WindowEvent::close, WindowEvent::maximize, WindowEvent::unmaximize}));
    test::await(service->hide());
    EXPECT_FALSE(fixture.window.isVisible());

    // Without the host's plug-in the service works on the window itself.
    installHostRegistry(nullptr);
    // The choice is made at each call to hostWindowServiceFor, so the same window now gets the
    // other implementation.
    EXPECT_NE(dynamic_cast<QtWindowService*>(hostWindowServiceFor(&fixture.window).get()), nullptr);
}

} // namespace
} // namespace tarvel
