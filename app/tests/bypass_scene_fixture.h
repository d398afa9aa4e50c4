#pragma once

// The bypass-rule and excluded-app pages over the real state graph, with their lists stored in
// files of a temporary folder through stores whose saves can be held or made to fail, in an
// offscreen window beside the window's message area.

#include "answer_gate.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/exclusions/file_bypass_store.h"
#include "data/exclusions/file_excluded_apps_store.h"
#include "data/settings/locale_notifier.h"
#include "provider_graph_fixture.h"
#include "support/scene_page.h"
#include "ui/routes/routes_context.h"

#include <QQuickItem>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace tarvel::test {

/// What a save of one of the stores does: held until the test opens the gate, failing, or
/// passing through to the file.
struct SaveControl {
    std::optional<AnswerGate> hold;
    bool fail = false;
    int saves = 0;
};

class ControlledBypassStore final : public BypassStore {
public:
    ControlledBypassStore(QString dir, std::shared_ptr<SaveControl> control)
        : m_file(std::move(dir)), m_control(std::move(control)) {}
    QCoro::Task<QList<BypassRule>> load() override { return m_file.load(); }
    QCoro::Task<void> save(QList<BypassRule> rules) override {
        auto control = m_control;
        ++control->saves;
        if (control->hold) {
            auto waiting = control->hold->wait();
            co_await waiting;
        }
        if (control->fail) {
            throw std::runtime_error("disk full");
        }
        auto saving = m_file.save(std::move(rules));
        co_await saving;
    }

private:
    FileBypassStore m_file;
    std::shared_ptr<SaveControl> m_control;
};

class ControlledAppsStore final : public ExcludedAppsStore {
public:
    ControlledAppsStore(QString dir, PerAppExclusion mode, std::shared_ptr<SaveControl> control)
        : m_file(std::move(dir), mode), m_control(std::move(control)) {}
    QCoro::Task<QStringList> load() override { return m_file.load(); }
    QCoro::Task<void> save(QStringList entries) override {
        auto control = m_control;
        ++control->saves;
        if (control->fail) {
            throw std::runtime_error("disk full");
        }
        auto saving = m_file.save(std::move(entries));
        co_await saving;
    }

private:
    FileExcludedAppsStore m_file;
    std::shared_ptr<SaveControl> m_control;
};

class ExclusionPagesTest : public ProviderGraphTest, public ScenePage {
protected:
    ~ExclusionPagesTest() override {
        // The page goes first, with the list rows it lets go later: a row whose animation still
        // runs (a switch just flipped) must not outlive the scene's engine.
        if (scene && scene->root()) {
            dropSwitched();
        }
        binding.reset();
        scene.reset();
    }

    /// The graph with the controlled stores and `extra`, then the scene.
    void start(std::vector<state::Override> extra = {}) {
        registerAppQmlModules();
        const QString dir = folder.path();
        auto rules = rulesSaves;
        auto apps = appsSaves;
        extra.push_back(bypassStoreProvider.overrideWith(
            [dir, rules](state::Ref) -> std::shared_ptr<BypassStore> { return std::make_shared<ControlledBypassStore>(dir, rules); }));
        extra.push_back(excludedAppsStoreProvider.overrideWith([dir, apps](state::Ref) -> std::shared_ptr<ExcludedAppsStore> {
            return std::make_shared<ControlledAppsStore>(dir, PerAppExclusion::rules, apps);
        }));
        make(std::move(extra));
        (void)await(container->future(localeProvider));
        (void)await(container->future(bypassRulesProvider));
        (void)await(container->future(excludedAppsProvider));
        scene = std::make_unique<QmlScene>(QSize(800, 700));
        binding = std::make_unique<RoutesContextBinding>(scene->engine(), *container);
    }

    /// The page in a switch that can close it, beside the message area.
    QQuickItem* open(const QString& page) { return loadSwitched(page + QStringLiteral(" {}")); }
    void close() { dropSwitched(); }

    /// The floating message on screen, empty when there is none.
    [[nodiscard]] QString toast() const { return shown("app-toast") ? textOf("app-toast") : QString(); }
    /// Its kind: 0 info, 1 success, 2 error; -1 without one.
    [[nodiscard]] int toastKind() const {
        QObject* message = scene->object("app-toast");
        return message && shown("app-toast") ? message->property("kind").toInt() : -1;
    }
    /// Takes the floating message down, so the next one is told apart.
    void dropToast() {
        if (QObject* message = scene->object("app-toast")) {
            QMetaObject::invokeMethod(message, "dismiss");
        }
        settle();
    }


    std::shared_ptr<SaveControl> rulesSaves = std::make_shared<SaveControl>();
    std::shared_ptr<SaveControl> appsSaves = std::make_shared<SaveControl>();
    std::unique_ptr<RoutesContextBinding> binding;
};

} // namespace tarvel::test
