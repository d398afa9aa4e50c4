// The screens' view models on a first start, before the stored language has been read: they word
// their texts in the platform's language, as the screens' catalogue does, and follow the stored
// one once it has loaded.

#include "catalogues.h"
#include "data/settings/locale_notifier.h"
#include "provider_graph_fixture.h"
#include "ui/routes/connections/connections_view_model.h"
#include "ui/routes/logs/logs_view_model.h"
#include "ui/settings/settings_view_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarvel {
namespace {

class FirstStartLanguage : public test::ProviderGraphTest {
protected:
    // The text is a function and not a string, so the same entry can be asked again after the
    // language has changed.
    struct Texts {
        std::function<QString()> shown;
        QString russian;
        QString english;
    };

    /// The view models' texts, each with its Russian and English wording.
    std::vector<std::pair<const char*, Texts>> makeViewModels() {
        // The view models are kept in members because the returned closures capture this and read
        // them later. The container must exist by now, so make() comes first.
        logs = std::make_unique<LogsViewModel>(*container);
        connections = std::make_unique<ConnectionsViewModel>(*container, RoutesActions{});
        settingsModel = std::make_unique<SettingsViewModel>(*container, SettingsActions{});
        return {
            {"logs", {[this] { return logs->emptyText(); }, test::russian().logsEmptyNothingRecorded(),
                      test::english().logsEmptyNothingRecorded()}},
            {"connections", {[this] { return connections->emptyText(); },
                             test::russian().connectionsEmptyDisconnected(),
                             test::english().connectionsEmptyDisconnected()}},
            {"settings", {[this] {
                              // A missing section or title gives an empty string through the
                              // chained lookups, so a renamed key shows up as a failed comparison.
                              return settingsModel->sections()
                                  .value(QStringLiteral("settings-section-connection"))
                                  .toMap()
                                  .value(QStringLiteral("title"))
                                  .toString();
                          },
                          test::russian().settingsConnectionTitle(), test::english().settingsConnectionTitle()}},
        };
    }

    // The view models were built on the container, so they are released here, newest first, before
    // the fixture's own destruction begins.
    void TearDown() override {
        settingsModel.reset();
        connections.reset();
        logs.reset();
    }

    std::unique_ptr<LogsViewModel> logs;
    std::unique_ptr<ConnectionsViewModel> connections;
    std::unique_ptr<SettingsViewModel> settingsModel;
};

TEST_F(FirstStartLanguage, ARussianSystemReadsRussianBeforeTheStoredLanguageAndTheStoredOneAfter) {
    // The stored language is English and the platform's is Russian, so each expectation below can
    // be met by one source only.
    folder.writeJson(QStringLiteral("app_settings.json"), Json{{"locale", "en"}});
    make({platformLocaleProvider.overrideWithValue(AppLocale::fromName(QStringLiteral("ru_RU")))});
    // The first round of checks means something only while the stored language is still loading,
    // so the test stops here if it has already arrived.
    ASSERT_TRUE(container->read(localeProvider).isLoading());
    const auto models = makeViewModels();
    for (const auto& [name, texts] : models) {
        EXPECT_EQ(texts.shown(), texts.russian) << name << " while the language loads";
    }
    (void)test::await(container->future(localeProvider));
    // The same view models are asked again without being rebuilt, which shows that they follow the
    // change.
    for (const auto& [name, texts] : models) {
        EXPECT_EQ(texts.shown(), texts.english) << name << " once the stored English has loaded";
    }
}

} // namespace
} // namespace tarvel
