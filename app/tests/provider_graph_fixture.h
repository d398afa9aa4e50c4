#pragma once

#include "app_test_support/store_test_files.h"
#include "base/clock.h"
#include "data/application/base_providers.h"
#include "data/application/directory_providers.h"
#include "data/settings/stored_settings.h"
#include "data/session/engine_providers.h"
#include "engine_test_support/scripted_vpn_engine.h"
#include "state/state.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarvel::test {

/// A state graph over a temporary support folder, a fake clock and a scripted engine.
class ProviderGraphTest : public ::testing::Test {
protected:
    ~ProviderGraphTest() override {
        if (container) {
            std::shared_ptr<AppSettingsStore> store;
            try {
                store = container->read(appSettingsStoreProvider);
            } catch (...) {
            }
            container->dispose();
            // Saves left running by the graph (the session note, ...) end before the test does:
            // a change queues behind every earlier one.
            if (store) {
                try {
                    await(store->change([](Json&) {}));
                } catch (...) {
                }
            }
        }
        spinFor(std::chrono::milliseconds(10));
    }

    /// Waits for every queued change of the settings file, such as the session note the
    /// controller saves on every state it publishes.
    void drainSettingsWrites() {
        auto store = container->read(appSettingsStoreProvider);
        await(store->change([](Json&) {}));
    }

    /// The container with the base overrides and `extra` (which may replace them).
    state::ProviderContainer& make(std::vector<state::Override> extra = {}) {
        std::vector<state::Override> all = std::move(extra);
        auto has = [&all](const state::ProviderBase& p) {
            for (const auto& o : all) {
                if (o.target == &p) {
                    return true;
                }
            }
            return false;
        };
        if (!has(appSupportDirProvider)) {
            all.push_back(appSupportDirProvider.overrideWithValue(folder.path()));
        }
        if (!has(wallClockProvider)) {
            all.push_back(wallClockProvider.overrideWithValue(clock));
        }
        if (!has(engineProvider)) {
            std::shared_ptr<VpnEngine> given = engine;
            all.push_back(engineProvider.overrideWithValue(given));
        }
        container = std::make_unique<state::ProviderContainer>(std::move(all));
        return *container;
    }

    [[nodiscard]] Json settings() const { return folder.readJson(QStringLiteral("app_settings.json")).value_or(Json::object()); }

    StoreFolder folder;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ScriptedVpnEngine> engine = std::make_shared<ScriptedVpnEngine>();
    std::unique_ptr<state::ProviderContainer> container;
};

} // namespace tarvel::test
