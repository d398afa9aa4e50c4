#pragma once

// The whole application root in an offscreen window, over a temporary support folder, a scripted
// engine and a connection state the test publishes: every screen and dialog a user reaches, in
// either language, for the checks that walk them all.

#include "data/base_providers.h"
#include "data/connection_providers.h"
#include "data/directory_providers.h"
#include "data/engine_providers.h"
#include "data/nav_selection_notifier.h"
#include "engine_test_support/scripted_vpn_engine.h"
#include "store_test_files.h"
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

namespace tarvel::test {

/// One subscription of each kind a card shows: a plain one with its provider's page, a refused,
/// an expired, a used-up and an ending one, each with usage figures.
inline QList<SubscriptionProfile> cardKinds() {
    const std::int64_t gib = std::int64_t(1) << 30;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const auto make = [&](const char* id, const char* name, std::int64_t used, std::int64_t total,
                          std::int64_t expireIn, std::optional<QString> refusal) {
        SubscriptionProfile p;
        p.id = QString::fromLatin1(id);
        p.name = QString::fromUtf8(name);
        p.url = QStringLiteral("https://provider.example/sub/") + p.id;
        p.rawYaml = QStringLiteral("proxies:\n  - {name: Amsterdam, type: ss, server: 127.0.0.1, port: 1, "
                                   "cipher: aes-128-gcm, password: x}\nrules:\n  - MATCH,Amsterdam\n");
        p.userinfo = SubscriptionUserinfo{used / 4, used - used / 4, total, Timestamp::fromSeconds(now + expireIn)};
        p.updatedAt = Timestamp::fromSeconds(now - 3600);
        p.updateIntervalHours = 24;
        p.lastRefreshError = std::move(refusal);
        p.providerPageUrl = QStringLiteral("https://provider.example/account");
        p.devices = std::nullopt;
        return p;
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

class AppScreens : public ::testing::Test, public ScenePage {
public:
    enum class Stored { cards, none, unreadable };

    ~AppScreens() override { stop(); }

    void stop() {
        // A connect that a press started ends first: the flow's last step writes to the graph,
        // which goes with the root.
        if (root) {
            spinFor(std::chrono::milliseconds(150));
        }
        root.reset();
        scene.reset();
        folder.reset();
        spinFor(std::chrono::milliseconds(10));
    }

    /// A fresh root in `language` over `stored` subscriptions, settled on its first screen.
    void start(const QString& language, Stored stored = Stored::cards, QSize window = QSize(960, 700)) {
        stop();
        folder = std::make_unique<StoreFolder>();
        folder->writeJson(QStringLiteral("app_settings.json"), Json{{"locale", language.toStdString()}});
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
};

} // namespace tarvel::test
