// The host-state providers: the proxy topology of a connected session, whether a removable
// helper is installed and protection is full (macOS daemon and the Windows helper service), and
// launch at login through a real login item over a temporary home.

#include "app_test_support/macos_host_fixture.h"
#include "data/settings/autostart_notifier.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/application/directory_providers.h"
#include "data/session/engine_providers.h"
#include "data/host/host_state_providers.h"
#include "mode/platform_capabilities.h"
#include "platform/macos_login_item.h"
#include "provider_graph_fixture.h"
#include "service/other_hosts/windows_helper_service_pipe.h"
#include "vpn_engine/engine_exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// One group whose selected proxy is also its only member, so two topologies with the same group
// differ just by that name.
ProxyTopology topologyOf(const QString& group, const QString& now) {
    ProxyTopology t;
    t.groups.append(ProxyGroup{group, ProxyGroupKind::other, now, {now}});
    return t;
}

class ProxyTopologyProvider : public test::ProviderGraphTest {
protected:
    // Awaits the connection controller first, so that it is built before the status is published,
    // and then waits until isConnectedProvider has followed. Without that wait the next read could
    // still see the old connection state.
    void setConnected(bool connected) {
        (void)test::await(container->future(connectionControllerProvider));
        engine->publishStatus(EngineStatus{connected ? EngineState::connected : EngineState::disconnected, std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider) == connected; }));
    }
    // Waits until the provider has a value and is no longer loading, since a provider that is
    // being refreshed may still show its previous value. The result is the inner optional, so none
    // means "no topology". A time-out also returns none, but fails the test through the EXPECT.
    std::optional<ProxyTopology> settled() {
        std::optional<ProxyTopology> out;
        EXPECT_TRUE(test::spinUntil([&] {
            const auto v = container->read(proxyTopologyProvider);
            if (!v.hasValue() || v.isLoading()) {
                return false;
            }
            out = *v.value();
            return true;
        }));
        return out;
    }
};

TEST_F(ProxyTopologyProvider, NoneWhileDisconnectedTheCoresGroupsWhileConnected) {
    make();
    // Set before connecting, so the none that follows comes from being disconnected and not from
    // an empty core.
    engine->setProxies(topologyOf("PROXY", "a"));
    // The listener is held for the whole test, so the provider stays observed across the
    // invalidations.
    auto keep = container->listen(proxyTopologyProvider, [](const auto&, const auto&) {});
    EXPECT_EQ(settled(), std::nullopt);
    EXPECT_EQ(engine->callCount("proxies"), 0);

    setConnected(true);
    // The outer optional says whether the provider has a value, the inner one whether there is a
    // topology. Both have to be spelled out, or the comparison would be with the wrong level.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(proxyTopologyProvider).value() == std::optional<std::optional<ProxyTopology>>(topologyOf("PROXY", "a")); }));

    // The servers screen asks again after a change in the core.
    engine->setProxies(topologyOf("PROXY", "b"));
    container->invalidate(proxyTopologyProvider);
    ASSERT_TRUE(test::spinUntil([&] { return container->read(proxyTopologyProvider).value() == std::optional<std::optional<ProxyTopology>>(topologyOf("PROXY", "b")); }));

    // A failing core reads as none, never as an error.
    engine->failNext("proxies", EngineException(QStringLiteral("controller_unreachable")));
    container->invalidate(proxyTopologyProvider);
    // The third call is the failing one, after the first connect and the refresh to "b". Waiting
    // for the count first keeps settled() from accepting the "b" left over from before.
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount("proxies") == 3; }));
    EXPECT_EQ(settled(), std::nullopt);
    EXPECT_FALSE(container->read(proxyTopologyProvider).hasError());

    setConnected(false);
    EXPECT_EQ(settled(), std::nullopt);
    // Still three: after the disconnect the provider gives none without asking the core.
    EXPECT_EQ(engine->callCount("proxies"), 3);
}

/// A stand-in of the Windows helper's command-line program answering `health` with `answer`.
struct StandInHelper {
    // Holds the script, so this object has to outlive the service made from it.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("app-helper")); }
    // Writes a shell script that echoes the answer and wraps it in the real pipe class. The single
    // quotes keep the JSON's double quotes intact, so an answer must not contain a single quote
    // itself. A second call overwrites the script for services made earlier as well.
    std::shared_ptr<HelperService> service(const char* answer) {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("#!/bin/sh\necho '") + answer + "'\n");
        f.close();
        // Without the execute right the script could not be started as a program.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return std::make_shared<WindowsHelperServicePipe>(path(), std::make_shared<QProcessRunner>());
    }
};

TEST(HelperStateProviders, OnMacosTheDaemonsPropertyListDecidesAndProtectionIsNeverFull) {
    test::MacosHostFixture host;
    test::StoreFolder support;
    state::ProviderContainer container({appSupportDirProvider.overrideWithValue(support.path()),
                                        macosPlatformSettingsProvider.overrideWithValue(host.settings()),
                                        wallClockProvider.overrideWithValue(Clock::system())});
    EXPECT_FALSE(test::await(container.future(removableHelperInstalledProvider)));
    EXPECT_FALSE(test::await(container.future(protectionFullProvider)));

    // Built from the fixture's own settings, through systemPath and the helper label, so the file
    // lies where the code under test looks for it.
    const QString plist = host.settings().systemPath(QStringLiteral("/Library/LaunchDaemons/") +
                                                     host.settings().helperLabel + QStringLiteral(".plist"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(plist).path()));
    QFile f(plist);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content is no real daemon description: the presence of the file is enough to count as
    // installed.
    f.write("<plist/>");
    f.close();
    // The first answer is kept by the container, so the new file is noticed only after the
    // provider is invalidated.
    container.invalidate(removableHelperInstalledProvider);
    EXPECT_TRUE(test::await(container.future(removableHelperInstalledProvider)));
    EXPECT_FALSE(test::await(container.future(protectionFullProvider)));
    // Disposed by hand and followed by a short run of the event loop, so that work still pending
    // can end while the temporary folders exist.
    container.dispose();
    test::spinFor(10ms);
}

TEST(HelperStateProviders, AnotherEngineHasNoRemovableHelper) {
    auto engine = std::make_shared<test::ScriptedVpnEngine>();
    // The override needs the provider's own type, a pointer to VpnEngine, and not one to the
    // scripted engine.
    std::shared_ptr<VpnEngine> given = engine;
    state::ProviderContainer container({engineProvider.overrideWithValue(given)});
    EXPECT_FALSE(test::await(container.future(removableHelperInstalledProvider)));
    state::ProviderContainer failing({engineProvider.overrideWith([](state::Ref) -> QCoro::Task<std::shared_ptr<VpnEngine>> {
        throw EngineException(QStringLiteral("engine_unavailable"));
        // Never reached, but it makes the lambda a coroutine. The exception is then stored in the
        // task and appears when the provider awaits it; without this line it would be thrown
        // straight out of the call.
        co_return std::shared_ptr<VpnEngine>();
    })});
    // An engine that cannot be had reads as "no removable helper", not as an error.
    EXPECT_FALSE(test::await(failing.future(removableHelperInstalledProvider)));
}

TEST(HelperStateProviders, AHelperServiceAnswersBothByItsHealth) {
    // Both providers follow the same health answer: ok true makes both true, and ok false makes
    // both false even though the helper program is there and replies.
    for (const auto& [answer, healthy] : {std::pair{"{\"ok\":true}", true}, std::pair{"{\"ok\":false}", false}}) {
        SCOPED_TRACE(answer);
        StandInHelper helper;
        // The engine is never asked: it would fail the wait.
        state::ProviderContainer container(
            {helperServiceProvider.overrideWithValue(helper.service(answer)),
             engineProvider.overrideWith([](state::Ref) -> QCoro::Task<std::shared_ptr<VpnEngine>> {
                 throw EngineException(QStringLiteral("engine_unavailable"));
                 co_return std::shared_ptr<VpnEngine>();
             })});
        EXPECT_EQ(test::await(container.future(removableHelperInstalledProvider)), healthy);
        EXPECT_EQ(test::await(container.future(protectionFullProvider)), healthy);
    }
}

/// A login item over a temporary home, run from `executable`, with the stand-in launchctl.
struct LoginHost {
    // Declared first because home and bundleExecutable are initialised from it, and members are
    // initialised in the order of declaration.
    QTemporaryDir dir;
    QString home = dir.filePath(QStringLiteral("Users/me"));
    // Only the shape of the path counts, a program inside an .app bundle; the file itself is never
    // created.
    QString bundleExecutable = dir.filePath(QStringLiteral("Applications/Tarvel.app/Contents/MacOS/Tarvel"));
    MacosPlatformSettings settings;

    LoginHost() {
        QDir().mkpath(home);
        settings = MacosPlatformSettings::macosDefaults();
        // The name of the login item's property list is derived from this id, and plist() below
        // repeats the result, so the two have to change together.
        settings.applicationId = QStringLiteral("app.tarvel.client");
        settings.home = home;
        settings.tools[QStringLiteral("launchctl")] = test::toolPath(QStringLiteral("launchctl"));
        settings.tools[QStringLiteral("id")] = test::toolPath(QStringLiteral("id"));
        settings.toolEnvironment = {{QStringLiteral("TARVEL_MACOS_STATE"), dir.filePath(QStringLiteral("host-state"))}};
    }
    [[nodiscard]] std::shared_ptr<AutostartService> item(const QString& executable) const {
        return std::make_shared<MacosLoginItem>(MacosLoginItem::defaultAgentsDir(home), executable,
                                                QProcessRunner::shared(), settings,
                                                [](const QString& name) -> std::optional<QString> {
                                                    // Answers for UID alone, with a fixed 501, so the
                                                    // result does not depend on the user who runs the
                                                    // tests.
                                                    return name == QStringLiteral("UID") ? std::optional<QString>(QStringLiteral("501"))
                                                                                         : std::nullopt;
                                                });
    }
    [[nodiscard]] QString plist() const { return home + QStringLiteral("/Library/LaunchAgents/app.tarvel.client.login.plist"); }
    // A fresh container with its own login item, which acts like a new run of the app on the same
    // host. Only the autostart capability is changed; the others stay those of this host.
    [[nodiscard]] state::ProviderContainer graph(const QString& executable, bool supportsAutostart = true) const {
        PlatformCapabilities caps = hostPlatformCapabilities();
        caps.supportsAutostart = supportsAutostart;
        return state::ProviderContainer({autostartServiceProvider.overrideWithValue(item(executable)),
                                         platformCapabilitiesProvider.overrideWithValue(caps)});
    }
};

TEST(Autostart, EnableAndDisableReachTheLoginItemAndReadBack) {
    LoginHost host;
    auto container = host.graph(host.bundleExecutable);
    EXPECT_FALSE(test::await(container.future(autostartProvider)));

    // Kept and not awaited yet, so the next line can check that the switch already shows true
    // while the host is still at work.
    auto enabling = container.notifier(autostartProvider)->set(true);
    EXPECT_EQ(container.read(autostartProvider).value(), std::optional<bool>(true));
    // The task can only be moved, so it is handed over here and must not be used afterwards.
    test::await(std::move(enabling));
    EXPECT_TRUE(QFile::exists(host.plist()));
    // A new run reads the host, not a setting.
    auto again = host.graph(host.bundleExecutable);
    EXPECT_TRUE(test::await(again.future(autostartProvider)));

    test::await(container.notifier(autostartProvider)->set(false));
    EXPECT_EQ(container.read(autostartProvider).value(), std::optional<bool>(false));
    EXPECT_FALSE(QFile::exists(host.plist()));
    // The choice is not written as an app setting either; the login item is the one place that
    // holds it.
    EXPECT_FALSE(QFile::exists(host.dir.filePath(QStringLiteral("app_settings.json"))));
}

TEST(Autostart, AFailedEnableShowsWhatTheHostHas) {
    LoginHost host;
    // Not inside an application bundle: the login item refuses to register.
    auto container = host.graph(host.dir.filePath(QStringLiteral("bin/Tarvel")));
    // Settled before the listener is added, so the list below holds only what set() causes.
    ASSERT_FALSE(test::await(container.future(autostartProvider)));
    std::vector<bool> published;
    auto sub = container.listen(autostartProvider, [&](const auto&, const state::AsyncValue<bool>& next) {
        // States without a value are passed over, so only real on and off values are recorded.
        if (next.value()) {
            published.push_back(*next.value());
        }
    });
    test::await(container.notifier(autostartProvider)->set(true));
    // First the wished value, then the one read back after the refusal. Comparing the whole list
    // also catches a missing first step or a repeated value.
    EXPECT_EQ(published, (std::vector<bool>{true, false}));
    EXPECT_FALSE(QFile::exists(host.plist()));

    // This build's own service: the executable is no bundle here either.
    state::ProviderContainer real;
    // A graph without overrides has to choose the macOS login item by itself. The assertion comes
    // before set(true), so nothing is switched on through another kind of service.
    ASSERT_NE(std::dynamic_pointer_cast<MacosLoginItem>(real.read(autostartServiceProvider)), nullptr);
    ASSERT_FALSE(test::await(real.future(autostartProvider)));
    // Relies on the test program lying outside an application bundle: the refusal is what keeps
    // this call from registering a login item.
    test::await(real.notifier(autostartProvider)->set(true));
    EXPECT_EQ(real.read(autostartProvider).value(), std::optional<bool>(false));
}

TEST(Autostart, WithoutTheCapabilityItReadsOffWhateverTheHostHas) {
    LoginHost host;
    auto enabled = host.graph(host.bundleExecutable);
    test::await(enabled.notifier(autostartProvider)->set(true));
    // Proves that the host really has the login item, so the false below can only come from the
    // missing capability.
    ASSERT_TRUE(QFile::exists(host.plist()));
    // Same host and same executable, with autostart support turned off as the one difference.
    auto container = host.graph(host.bundleExecutable, false);
    EXPECT_FALSE(test::await(container.future(autostartProvider)));
}

} // namespace
} // namespace tarvel
