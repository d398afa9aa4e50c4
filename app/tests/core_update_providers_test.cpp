// The core-update providers over the state graph: the macOS short-cuts, the version of the core
// in use in its order, when automatic updates apply, the helper service as core owner (a stand-in
// helper program and stand-in cores, as on Windows), the two settings and the updater's state.

#include "data/settings/stored_settings.h"
#include "data/core_update/core_update_providers.h"
#include "data/core_update/service_core_owner.h"
#include "core_update_test_fakes.h"
#include "provider_graph_fixture.h"
#include "service/other_hosts/service_vpn_engine.h"
#include "service/other_hosts/windows_helper_service_pipe.h"
#include "vpn_engine/engine_exception.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using state::Ref;

/// The helper-service engine as far as the core-version reader needs it; the rest answers nothing.
class ServiceEngineStandIn final : public VpnEngine, public ServiceVpnEngine {
public:
    explicit ServiceEngineStandIn(std::shared_ptr<HelperService> helper) : ServiceVpnEngine(std::move(helper)) {}
    QCoro::Task<void> connect(QString) override { co_return; }
    QCoro::Task<void> disconnect() override { co_return; }
    [[nodiscard]] EngineStatus status() const override { return {}; }
    [[nodiscard]] Stream<EngineStatus> statusStream() const override { return Stream<EngineStatus>::empty(); }
    [[nodiscard]] Stream<Traffic> trafficStream() const override { return Stream<Traffic>::empty(); }
    [[nodiscard]] Stream<CoreLogEvent> logStream(CoreLogLevel) override { return Stream<CoreLogEvent>::empty(); }
    QCoro::Task<void> selectNode(QString, QString) override { co_return; }
    QCoro::Task<std::optional<ConnectionsSnapshot>> connections() override { co_return std::nullopt; }
    QCoro::Task<void> setRoutingMode(RoutingMode, bool) override { co_return; }
    QCoro::Task<std::optional<ProxyTopology>> proxies() override { co_return std::nullopt; }
    QCoro::Task<std::optional<std::int64_t>> testLatency(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<DelayMap>> testGroupLatency(QString) override { co_return std::nullopt; }
    QCoro::Task<void> dispose() override { co_return; }
};

/// A helper service that is not the Windows helper pipe; its status reports `corePath`.
class FakeHelperService final : public HelperService {
public:
    explicit FakeHelperService(std::optional<QString> corePath = std::nullopt) : m_corePath(std::move(corePath)) {}
    QCoro::Task<HelperStatus> status() override {
        HelperStatus status;
        status.installed = status.running = status.coreRunning = true;
        status.corePath = m_corePath;
        co_return status;
    }
    QCoro::Task<bool> health() override { co_return true; }
    QCoro::Task<bool> waitForHealth() override { co_return true; }
    QCoro::Task<void> install() override { co_return; }
    QCoro::Task<void> uninstall() override { co_return; }
    QCoro::Task<QString> installCore(QString) override { co_return QString(); }
    QCoro::Task<QString> rollbackCore() override { co_return QString(); }

private:
    std::optional<QString> m_corePath;
};

const state::FutureProvider<std::shared_ptr<ExternalCoreOwner>> ownerProvider{
    "ownerProvider", [](Ref ref) { return resolveCoreOwner(ref); }};

class CoreUpdateProviders : public test::ProviderGraphTest {
protected:
    /// The stand-in core copied to `<folder>/<name>/mihomo`, answering "-v" with `version`.
    QString coreAt(const QString& name, const QString& version) const {
        const QString dir = folder.path() + QStringLiteral("/") + name;
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/mihomo");
        EXPECT_TRUE(QFile::copy(test::toolPath(QStringLiteral("mihomo")), path));
        folder.writeJson(name + QStringLiteral("/mihomo.profile.json"), {{"version", version.toStdString()}});
        return path;
    }

    /// A store on the support folder's "cores" that finds no core beside the application.
    state::Override storeWithoutBundledCore() const {
        CoreBinaryStore::Options options;
        options.applicationDir = folder.path() + QStringLiteral("/no-app");
        return coreBinaryStoreProvider.overrideWithValue(
            std::make_shared<CoreBinaryStore>(folder.path() + QStringLiteral("/cores"), options));
    }

    std::optional<QString> version() { return test::await(container->future(coreVersionProvider)); }
};

TEST_F(CoreUpdateProviders, OnMacosTheShippedVersionWithoutAskingTheEngineOrTheStoreAndNothingApplies) {
    bool engineAsked = false;
    bool storeAsked = false;
    make({engineProvider.overrideWith([&engineAsked](Ref) -> QCoro::Task<std::shared_ptr<VpnEngine>> {
              engineAsked = true;
              throw std::runtime_error("no engine here");
          }),
          coreBinaryStoreProvider.overrideWith([&storeAsked](Ref) -> std::shared_ptr<CoreBinaryStore> {
              storeAsked = true;
              throw std::runtime_error("no store here");
          })});
    EXPECT_EQ(version(), QStringLiteral("v1.19.31"));
    EXPECT_FALSE(test::await(container->future(coreUpdaterAppliesProvider)));
    EXPECT_FALSE(engineAsked);
    EXPECT_FALSE(storeAsked);
}

TEST_F(CoreUpdateProviders, OnMacosTheStoreOwnsTheCore) {
    make();
    EXPECT_EQ(test::await(container->future(ownerProvider)), nullptr);
}

TEST_F(CoreUpdateProviders, ElsewhereTheVersionComesFromTheServiceThenTheStoreThenBesideTheApplication) {
    const QString running = coreAt(QStringLiteral("service"), QStringLiteral("v1.20.1"));
    const QString beside = coreAt(QStringLiteral("beside"), QStringLiteral("v1.18.9"));
    struct Case {
        const char* name;
        bool serviceEngine;
        std::optional<QString> servicePath;
        bool storeActive;
        std::optional<QString> mihomoBin;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"the service's running core", true, running, true, beside, QStringLiteral("v1.20.1")},
        {"the service runs no known core: no fall-back", true, std::nullopt, true, beside, std::nullopt},
        {"the store's active version", false, std::nullopt, true, beside, QStringLiteral("v1.19.40")},
        {"the core beside the application", false, std::nullopt, false, beside, QStringLiteral("v1.18.9")},
        {"nothing", false, std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.path() + QStringLiteral("/cores")).removeRecursively();
        if (c.storeActive) {
            QDir().mkpath(folder.path() + QStringLiteral("/cores/v1.19.40"));
            folder.write(QStringLiteral("cores/v1.19.40/mihomo"), "not run");
        }
        if (c.mihomoBin) {
            qputenv("MIHOMO_BIN", c.mihomoBin->toUtf8());
        } else {
            qunsetenv("MIHOMO_BIN");
        }
        std::vector<state::Override> overrides = {hostAppPlatformProvider.overrideWithValue(AppPlatform::ios),
                                                  storeWithoutBundledCore()};
        if (c.serviceEngine) {
            std::shared_ptr<VpnEngine> engine =
                std::make_shared<ServiceEngineStandIn>(std::make_shared<FakeHelperService>(c.servicePath));
            overrides.push_back(engineProvider.overrideWithValue(engine));
        }
        make(std::move(overrides));
        EXPECT_EQ(version(), c.expected);
        container->dispose();
        container.reset();
    }
    qunsetenv("MIHOMO_BIN");
}

TEST_F(CoreUpdateProviders, UpdatesApplyWhereTheApplicationManagesItsCoresUnlessTheServiceIsNotThePipe) {
    enum class Helper { none, other, pipe };
    struct Case {
        const char* name;
        bool manages;
        bool serviceEngine;
        Helper helper;
        bool expected;
    };
    const Case cases[] = {
        {"not managed (macOS)", false, true, Helper::pipe, false},
        {"a plain engine", true, false, Helper::none, true},
        {"the service engine with another helper", true, true, Helper::other, false},
        {"the service engine without a helper", true, true, Helper::none, false},
        {"the service engine with the pipe", true, true, Helper::pipe, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<HelperService> helper;
        if (c.helper == Helper::other) {
            helper = std::make_shared<FakeHelperService>();
        } else if (c.helper == Helper::pipe) {
            helper = std::make_shared<WindowsHelperServicePipe>(folder.path() + QStringLiteral("/app-helper"),
                                                                std::make_shared<QProcessRunner>());
        }
        std::vector<state::Override> overrides = {platformCapabilitiesProvider.overrideWithValue(test::managingCores(c.manages)),
                                                  helperServiceProvider.overrideWithValue(helper)};
        if (c.serviceEngine) {
            std::shared_ptr<VpnEngine> engine = std::make_shared<ServiceEngineStandIn>(helper);
            overrides.push_back(engineProvider.overrideWithValue(engine));
        }
        make(std::move(overrides));
        EXPECT_EQ(test::await(container->future(coreUpdaterAppliesProvider)), c.expected);
        // The service owns the core exactly where the updater applies through it.
        const bool owned = test::await(container->future(ownerProvider)) != nullptr;
        EXPECT_EQ(owned, c.serviceEngine && c.helper == Helper::pipe);
        container->dispose();
        container.reset();
    }
}

QString engineCodeOf(QCoro::Task<void> task) {
    try {
        test::await(std::move(task));
    } catch (const EngineException& e) {
        return e.code();
    }
    return QStringLiteral("(no failure)");
}

TEST_F(CoreUpdateProviders, TheHelperServiceInstallsAndRollsBackAndTheVersionIsReadAgain) {
    const QString old = coreAt(QStringLiteral("v1.19.31"), QStringLiteral("v1.19.31"));
    const QString next = coreAt(QStringLiteral("v1.20.1"), QStringLiteral("v1.20.1"));
    // The helper program keeps the path of the core it runs in "current".
    const QString helperDir = folder.path() + QStringLiteral("/helper");
    QDir().mkpath(helperDir);
    folder.write(QStringLiteral("helper/current"), old.toUtf8());
    const QString script = QString::fromUtf8(R"sh(#!/bin/sh
dir='%1'
case "$2" in
  ping) printf '{"ok":true,"running":true,"coreRunning":true,"corePath":"%s"}\n' "$(cat "$dir/current")" ;;
  installcore)
    if [ "$3" = "v9.9.9" ]; then echo 'installing'; echo '{"ok":false,"error":"coreRunning"}'; exit 0; fi
    cp "$dir/current" "$dir/previous"
    printf '%s' '%2/'"$3"'/mihomo' > "$dir/current"
    printf '{"ok":true,"corePath":"%s"}\n' "$(cat "$dir/current")" ;;
  rollbackcore)
    cp "$dir/previous" "$dir/current"
    printf '{"ok":true,"corePath":"%s"}\n' "$(cat "$dir/current")" ;;
esac
)sh").arg(helperDir, folder.path());
    folder.write(QStringLiteral("helper/app-helper"), script.toUtf8());
    folder.setMode(QStringLiteral("helper/app-helper"), 0700);
    std::shared_ptr<HelperService> pipe =
        std::make_shared<WindowsHelperServicePipe>(helperDir + QStringLiteral("/app-helper"), std::make_shared<QProcessRunner>());
    std::shared_ptr<VpnEngine> engine = std::make_shared<ServiceEngineStandIn>(pipe);
    make({hostAppPlatformProvider.overrideWithValue(AppPlatform::ios),
          platformCapabilitiesProvider.overrideWithValue(test::managingCores(true)), helperServiceProvider.overrideWithValue(pipe),
          engineProvider.overrideWithValue(engine), storeWithoutBundledCore()});

    auto owner = test::await(container->future(ownerProvider));
    ASSERT_NE(dynamic_cast<ServiceCoreOwner*>(owner.get()), nullptr);
    EXPECT_EQ(test::await(owner->installedVersion()), QStringLiteral("v1.19.31"));
    EXPECT_EQ(test::await(owner->binaryPath()), old);

    test::await(owner->install(QStringLiteral("v1.20.1")));
    EXPECT_EQ(test::await(owner->installedVersion()), QStringLiteral("v1.20.1"));
    EXPECT_EQ(test::await(owner->binaryPath()), next);

    // The helper's refusal reaches the updater with its code; nothing changed.
    EXPECT_EQ(engineCodeOf(owner->install(QStringLiteral("v9.9.9"))), QStringLiteral("coreRunning"));
    EXPECT_EQ(test::await(owner->installedVersion()), QStringLiteral("v1.20.1"));

    test::await(owner->rollback());
    EXPECT_EQ(test::await(owner->installedVersion()), QStringLiteral("v1.19.31"));

    // A status with an empty core path: no executable, and no version.
    folder.write(QStringLiteral("helper/current"), "");
    EXPECT_EQ(test::await(owner->binaryPath()), std::nullopt);
    container->invalidate(coreVersionProvider);
    EXPECT_EQ(test::await(owner->installedVersion()), std::nullopt);
}

TEST_F(CoreUpdateProviders, TheUpdateStateStartsIdleAndFollowsTheUpdater) {
    auto source = std::make_shared<test::CountingReleaseSource>();
    make({coreReleaseSourceProvider.overrideWithValue(source), storeWithoutBundledCore()});
    std::vector<CoreUpdatePhase> seen;
    auto keep = container->listen(
        coreUpdateStateProvider,
        [&seen](const auto&, const state::AsyncValue<CoreUpdateState>& next) {
            if (next.value()) {
                seen.push_back(next.value()->phase);
            }
        },
        true);
    EXPECT_EQ(seen, std::vector<CoreUpdatePhase>{CoreUpdatePhase::idle});

    auto updater = container->read(coreUpdaterProvider);
    test::await(updater->check(CoreChannel::stable));
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<CoreUpdatePhase>{CoreUpdatePhase::idle, CoreUpdatePhase::checking,
                                                  CoreUpdatePhase::upToDate}));

    // Disposal closes the catalogue's client.
    keep.cancel();
    container->dispose();
    EXPECT_GE(source->closes, 1);
}

TEST_F(CoreUpdateProviders, TheChannelAndAutoUpdateSettingsReadTheirDefaultsAndSaveOnSet) {
    struct ChannelCase {
        Json stored;
        CoreChannel expected;
    };
    const ChannelCase channels[] = {
        {Json(), CoreChannel::stable},        {Json("alpha"), CoreChannel::alpha}, {Json("stable"), CoreChannel::stable},
        {Json("Alpha"), CoreChannel::stable}, {Json("beta"), CoreChannel::stable}, {Json(1), CoreChannel::stable},
    };
    for (const ChannelCase& c : channels) {
        SCOPED_TRACE(c.stored.dump());
        folder.writeJson(QStringLiteral("app_settings.json"),
                         c.stored.is_null() ? Json::object() : Json{{"coreChannel", c.stored}});
        make();
        EXPECT_EQ(test::await(container->future(coreChannelProvider)), c.expected);
        container->dispose();
        container.reset();
    }
    struct FlagCase {
        Json stored;
        bool expected;
    };
    const FlagCase flags[] = {{Json(), true}, {Json(false), false}, {Json(true), true}, {Json("false"), true}, {Json(0), true}};
    for (const FlagCase& c : flags) {
        SCOPED_TRACE(c.stored.dump());
        folder.writeJson(QStringLiteral("app_settings.json"),
                         c.stored.is_null() ? Json::object() : Json{{"coreAutoUpdate", c.stored}});
        make();
        EXPECT_EQ(test::await(container->future(coreAutoUpdateProvider)), c.expected);
        container->dispose();
        container.reset();
    }

    folder.writeJson(QStringLiteral("app_settings.json"), {{"other", 1}});
    make();
    ASSERT_EQ(test::await(container->future(coreChannelProvider)), CoreChannel::stable);
    auto setting = container->notifier(coreChannelProvider)->set(CoreChannel::alpha);
    EXPECT_EQ(container->read(coreChannelProvider).value(), CoreChannel::alpha);
    test::await(std::move(setting));
    test::await(container->notifier(coreAutoUpdateProvider)->set(false));
    EXPECT_EQ(settings(), (Json{{"other", 1}, {"coreChannel", "alpha"}, {"coreAutoUpdate", false}}));
}

} // namespace
} // namespace tarvel
