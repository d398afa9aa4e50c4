#pragma once

// The whole application root in an offscreen window, over a temporary support folder, a scripted
// engine and a connection state the test publishes: every screen and dialog a user reaches, in
// either language, for the checks that walk them all.

#include "app_test_support/not_installed_helper_service.h"
#include "app_test_support/profile_builder.h"
#include "app_test_support/store_test_files.h"
#include "core_test_support/subscription_http_responder.h"
#include "core_update_test_fakes.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/logs/core_logs_notifier.h"
#include "data/core_update/core_update_providers.h"
#include "data/application/directory_providers.h"
#include "data/session/engine_providers.h"
#include "data/logs/log_notifier.h"
#include "data/navigation/nav_selection_notifier.h"
#include "engine_test_support/scripted_vpn_engine.h"
#include "service/helper_service.h"
#include "subscription/subscription_profile.h"
#include "support/scene_page.h"
#include "test_support/async.h"
#include "ui/root/app_root.h"
#include "ui/root/root_model.h"

#include <QQuickItem>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace tarvel::test {

/// One subscription of each kind a card shows: a plain one with its provider's page, a refused,
/// an expired, a used-up and an ending one, each with usage figures.
inline QList<SubscriptionProfile> cardKinds() {
    const std::int64_t gib = std::int64_t(1) << 30;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const auto make = [&](const char* id, const char* name, std::int64_t used, std::int64_t total,
                          std::int64_t expireIn, std::optional<QString> refusal) {
        return ProfileBuilder(QString::fromLatin1(id))
            .name(QString::fromUtf8(name))
            .url(QStringLiteral("https://provider.example/sub/") + QString::fromLatin1(id))
            .yaml(QStringLiteral("proxies:\n  - {name: Amsterdam, type: ss, server: 127.0.0.1, port: 1, "
                                 "cipher: aes-128-gcm, password: x}\nrules:\n  - MATCH,Amsterdam\n"))
            .userinfo(SubscriptionUserinfo{used / 4, used - used / 4, total, Timestamp::fromSeconds(now + expireIn)})
            .updatedAt(Timestamp::fromSeconds(now - 3600))
            .interval(24)
            .refreshError(std::move(refusal))
            .providerPage(QStringLiteral("https://provider.example/account"))
            .build();
    };
    return {
        make("plain", "Provider with a rather long subscription name for the card", 12 * gib, 100 * gib,
             200 * 86'400, std::nullopt),
        make("refused", "Refused", 1 * gib, 100 * gib, 100 * 86'400, QStringLiteral("sub_over_quota")),
        make("expired", "Expired", 1 * gib, 100 * gib, -2 * 86'400, std::nullopt),
        make("used", "Used up", 100 * gib, 100 * gib, 100 * 86'400, std::nullopt),
        make("ending", "Ending soon", 1 * gib, 100 * gib, 2 * 86'400, std::nullopt),
    };
}

/// A catalogue of a few core versions whose downloads go nowhere.
class ListedCoreVersions final : public CoreReleaseSource {
public:
    QCoro::Task<std::optional<CoreRelease>> latest(CoreChannel, CoreArch) override {
        std::optional<CoreRelease> newest = listed().front();
        co_return newest;
    }
    QCoro::Task<QList<CoreRelease>> recent(CoreChannel, CoreArch, int) override {
        QList<CoreRelease> all = listed();
        co_return all;
    }
    void close() override {}

private:
    static QList<CoreRelease> listed() {
        QList<CoreRelease> all;
        for (const char* tag : {"v1.20.0", "v1.19.31", "v1.19.20"}) {
            CoreRelease r;
            r.tag = QString::fromLatin1(tag);
            r.assetName = QStringLiteral("mihomo-linux-amd64.gz");
            r.downloadUrl = QStringLiteral("http://127.0.0.1:9/") + r.tag;
            all << r;
        }
        return all;
    }
};

class AppScreens : public ::testing::Test, public ScenePage {
public:
    enum class Stored { cards, none, unreadable };

    ~AppScreens() override { stop(); }

    void stop() {
        // A connect a press started may still wait for the engine: it goes on without the root.
        root.reset();
        scene.reset();
        folder.reset();
        provider.reset();
        spinFor(std::chrono::milliseconds(10));
    }

    /// A fresh root in `language` over `stored` subscriptions, settled on its first screen.
    void start(const QString& language, Stored stored = Stored::cards, QSize window = QSize(960, 700)) {
        stop();
        folder = std::make_unique<StoreFolder>();
        Json settings = std::exchange(extraSettings, Json::object());
        settings["locale"] = language.toStdString();
        folder->writeJson(QStringLiteral("app_settings.json"), settings);
        if (stored == Stored::cards) {
            Json list = Json::array();
            for (const auto& p : cardKinds()) {
                list.push_back(p.toJson());
            }
            folder->writeJson(QStringLiteral("subscriptions.json"), list);
        } else if (stored == Stored::unreadable) {
            folder->write(QStringLiteral("subscriptions.json"), "{not json");
            folder->write(QStringLiteral("subscriptions.bak.json"), "{not json");
        }
        scene = std::make_unique<QmlScene>(window);
        states = std::make_unique<StreamController<ConnectionUiState>>();
        states->add(ConnectionUiState{});
        VpnAppOptions options;
        options.starters = {};
        std::shared_ptr<VpnEngine> given = engine;
        std::vector<state::Override> overrides{
            appSupportDirProvider.overrideWithValue(folder->path()), engineProvider.overrideWithValue(given),
            connectionStateProvider.overrideWith(state::StreamProvider<ConnectionUiState>::SyncBuild(
                [this](state::Ref) { return states->stream(); }))};
        for (state::Override& extra : std::exchange(extraOverrides, {})) {
            overrides.push_back(std::move(extra));
        }
        root = std::make_unique<AppRoot>(scene->engine(), scene->window(), std::move(overrides), options);
        ASSERT_NE(root->item(), nullptr) << root->errors().toStdString();
        const char* first = stored == Stored::cards ? "app-shell"
                            : stored == Stored::none ? "wizard-subscription"
                                                     : "profiles-unreadable";
        ASSERT_TRUE(spinUntil([&] { return shown(QString::fromLatin1(first)); })) << first;
        settle();
    }

    void settle() override {
        spinFor(std::chrono::milliseconds(2));
        scene->settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scene->settle();
        settleMade();
        scene->stepAnimations(1000);
        scene->settle();
        (void)scene->grab();
    }

    [[nodiscard]] state::ProviderContainer& graph() { return root->container(); }

    void go(NavId destination) {
        graph().notifier(navSelectionProvider)->setState(destination);
        settle();
    }

    void publish(const ConnectionUiState& state) {
        states->add(state);
        ASSERT_TRUE(spinUntil([&] { return graph().read(connectionStateProvider).value() == state; }));
        settle();
    }

    void connected() {
        ConnectionUiState state;
        state.state = EngineState::connected;
        state.exitNode = QStringLiteral("Amsterdam");
        state.latencyMs = 42;
        state.sessionStart = Timestamp::fromSeconds(QDateTime::currentSecsSinceEpoch() - 3725);
        state.sessionUp = 123'456'789;
        state.sessionDown = 987'654'321;
        publish(state);
    }

    /// A few lines in the event log and the core log: short and long ones, in English and
    /// Russian, at each level the list shows. Connected, with the logs screen open: the core's
    /// log lives while the screen shows it.
    void feedLogs() {
        auto& events = *graph().notifier(logStoreProvider);
        events.add(LogLevel::info, QStringLiteral("Connected to Amsterdam"), QStringLiteral("vpn"));
        events.add(LogLevel::warning, QString::fromUtf8("Подписка обновлена с\u00a0ошибкой: провайдер не\u00a0ответил вовремя, "
                                                        "следующая попытка через час"),
                   QStringLiteral("subscription"));
        events.add(LogLevel::error, QStringLiteral("A long event line that goes on ").repeated(6), QStringLiteral("dns"));
        const QList<CoreLogEvent> core = {
            {CoreLogLevel::info, QStringLiteral("[TCP] 127.0.0.1:50312 --> example.com:443 match Match using Amsterdam")},
            {CoreLogLevel::warning, QStringLiteral("dial tcp 203.0.113.9:443: i/o timeout ") +
                                        QString(300 - 39, QLatin1Char('x'))},
            {CoreLogLevel::error, QString::fromUtf8("ошибка соединения с\u00a0узлом Амстердам")},
            {CoreLogLevel::info, QStringLiteral("https://very-long-host-name-without-any-spaces.example.com/") +
                                                QString(120, QLatin1Char('a'))},
        };
        // The core's lines reach the log once its subscription, made on connecting, is there.
        for (int attempt = 0; attempt < 20 && graph().read(coreLogsProvider).size() < std::size_t(core.size()); ++attempt) {
            for (const CoreLogEvent& line : core) {
                engine->publishLog(line);
            }
            (void)spinUntil([&] { return graph().read(coreLogsProvider).size() >= std::size_t(core.size()); },
                      std::chrono::milliseconds(500));
        }
        ASSERT_GE(graph().read(coreLogsProvider).size(), std::size_t(core.size()));
        settle();
    }

    /// A few connection groups for the connections list to poll: through the tunnel, direct by
    /// an exception, refused, several to one host, and a long host name.
    void feedConnections() {
        const Timestamp now = Timestamp::fromSeconds(QDateTime::currentSecsSinceEpoch());
        const auto one = [&](const char* id, QString host, QStringList chains, std::int64_t ago, QString payload = {},
                             std::int64_t up = 0, std::int64_t down = 0) {
            ConnectionInfo info;
            info.id = QString::fromLatin1(id);
            info.host = std::move(host);
            info.chains = std::move(chains);
            info.start = now.plusMillis(-ago * 1000);
            info.rulePayload = std::move(payload);
            info.upload = up;
            info.download = down;
            return info;
        };
        engine->setConnections(ConnectionsSnapshot{{
            one("1", QStringLiteral("tunnel.example"), {"Amsterdam", "Auto"}, 5, {}, 1'234'567, 987'654'321),
            one("2", QStringLiteral("many.example"), {"Amsterdam"}, 30),
            one("3", QStringLiteral("many.example"), {"Amsterdam"}, 40),
            one("4", QStringLiteral("bypass.example"), {"DIRECT"}, 60, QStringLiteral("bypass.example"), 2048, 4096),
            one("5", QStringLiteral("ads.example"), {"REJECT"}, 90),
            one("6", QStringLiteral("a-very-long-host-name-for-a-connection-row.cdn.provider-network.example"),
                {"Amsterdam", "Auto"}, 120, {}, 99'999'999'999, 88'888'888'888),
        }});
        connected();
    }

    /// A provider that refuses the subscription and names its account page: what the import
    /// of `providerUrl()` meets.
    QString refusingProvider() {
        provider = std::make_unique<SubscriptionHttpResponder>([](const QByteArray&) {
            return SubscriptionHttpResponder::answer(200, "proxies: []\n",
                                                     {{"x-subscription-expired", "true"},
                                                      {"profile-web-page-url", "https://provider.example/account"}});
        });
        return provider->url(QStringLiteral("/refused"));
    }

    /// Makes the next `start` manage the core's versions from a small catalogue, in the view that
    /// shows the Core section.
    void withCoreVersions() {
        extraSettings["viewMode"] = "advanced";
        extraSettings["coreAutoUpdate"] = false;
        extraOverrides.push_back(platformCapabilitiesProvider.overrideWithValue(managingCores(true)));
        extraOverrides.push_back(
            coreReleaseSourceProvider.overrideWithValue(std::shared_ptr<CoreReleaseSource>(std::make_shared<ListedCoreVersions>())));
    }

    /// Makes the next `start` a host with the helper service (the Windows host's), not installed
    /// and with no capture mode stored: a connect first offers the protection sheet.
    void withHelperService() {
        extraOverrides.push_back(helperServiceProvider.overrideWithValue(std::shared_ptr<HelperService>(std::make_shared<NotInstalledHelperService>())));
    }

    /// Clicks the named item once it is shown, scrolled into the window first; fails the test
    /// when it never is.
    void press(const QString& name) {
        if (!spinUntil([&] { return shown(name); })) {
            ADD_FAILURE() << name.toStdString() << " is not shown";
            return;
        }
        bringIntoView(item(name));
        scene->click(item(name));
        settle();
    }

    /// Scrolls the lists and pages around `target` so that it stands inside the window.
    void bringIntoView(QQuickItem* target) {
        for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable")) {
                continue;
            }
            auto* content = up->property("contentItem").value<QQuickItem*>();
            if (!content) {
                continue;
            }
            const double top = target->mapToItem(content, QPointF(0, 0)).y();
            const double origin = up->property("originY").toDouble();
            const double most = std::max(origin, origin + up->property("contentHeight").toDouble() - up->height());
            up->setProperty("contentY", std::clamp(top - 24, origin, most));
            settle();
        }
    }

    /// Whether a popup (a dialog, a sheet) with this name is open.
    [[nodiscard]] bool popupOpen(const QString& name) const {
        QObject* found = scene->object(name);
        return found && found->property("opened").toBool();
    }

    /// The item a check walks: the open popup's box, else the window's content.
    [[nodiscard]] QQuickItem* walkRoot(const QString& popup = {}) const {
        if (!popup.isEmpty()) {
            QObject* found = scene->object(popup);
            if (!found) {
                return nullptr;
            }
            auto* content = found->property("contentItem").value<QQuickItem*>();
            for (QQuickItem* up = content; up; up = up->parentItem()) {
                if (up->inherits("QQuickPopupItem")) {
                    return up;
                }
            }
            return content;
        }
        return scene->window().contentItem();
    }

    std::unique_ptr<StoreFolder> folder;
    std::shared_ptr<ScriptedVpnEngine> engine = std::make_shared<ScriptedVpnEngine>();
    std::unique_ptr<StreamController<ConnectionUiState>> states;
    std::unique_ptr<AppRoot> root;
    std::unique_ptr<SubscriptionHttpResponder> provider;
    /// Given to the next `start` only: more settings in its file, more overrides in its graph.
    Json extraSettings = Json::object();
    std::vector<state::Override> extraOverrides;
};

} // namespace tarvel::test
