// The settings screen offscreen over the real state graph (the settings file in a temporary
// folder, the scripted engine or the macOS engine over a stand-in Mac, the real core updater over
// a scripted release catalogue), with recording removal and capture-mode flows: what each section
// shows on each host, what its controls do at once and what reaches the settings file.
#include "answer_gate.h"
#include "app_test_support/macos_host_fixture.h"
#include "core_update_test_fakes.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/settings/stored_settings.h"
#include "data/subscriptions/subscription_providers.h"
#include "data/settings/autostart_notifier.h"
#include "data/application/base_providers.h"
#include "data/settings/color_palette_id_notifier.h"
#include "data/session/connection_providers.h"
#include "data/core_update/core_update_providers.h"
#include "data/application/directory_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/host/host_state_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/appearance/palette_providers.h"
#include "data/session/routing_mode_providers.h"
#include "data/settings/ui_scale_manual_notifier.h"
#include "data/appearance/ui_scale_providers.h"
#include "data/appearance/view_mode_providers.h"
#include "i18n/text_catalogue.h"
#include "platform/macos_login_item.h"
#include "base/process_runner.h"
#include "provider_graph_fixture.h"
#include "support/scene_page.h"
#include "ui/root/licence_registry.h"
#include "ui/root/vpn_app.h"
#include "ui/settings/settings_context.h"
#include "ui/settings/settings_open_section.h"
#include "ui/settings/settings_view_model.h"
#include "ui/shell/shell_context.h"

#include <QAccessible>
#include <QSet>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>

#include <limits>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

/// A catalogue whose latest release is `latest` and whose recent releases are `recent`; their
/// downloads go to a port nobody listens on, so every install fails.
class ScriptedReleases final : public CoreReleaseSource {
public:
    // Both answers are plain members, so a test can set them before the graph asks. An empty
    // optional stands for a catalogue without a latest release.
    std::optional<CoreRelease> latestRelease;
    QList<CoreRelease> recentReleases;

    // Ignores the channel and the architecture, so a test sees the same releases whichever of them
    // is selected.
    QCoro::Task<std::optional<CoreRelease>> latest(CoreChannel, CoreArch) override {
        auto copy = latestRelease;
        co_return copy;
    }
    QCoro::Task<QList<CoreRelease>> recent(CoreChannel, CoreArch, int) override {
        auto copy = recentReleases;
        co_return copy;
    }
    void close() override {}
};

// Gives the fields an install needs in a well-formed shape: an asset name, a download address
// built from the tag, and a digest of "sha256:" with 64 characters after it, the length of a
// SHA-256 in hexadecimal.
CoreRelease release(const char* tag) {
    CoreRelease r;
    r.tag = QString::fromLatin1(tag);
    r.assetName = QStringLiteral("mihomo-linux-amd64.gz");
    r.downloadUrl = QStringLiteral("http://127.0.0.1:9/") + r.tag;
    r.digest = QStringLiteral("sha256:") + QString(64, QLatin1Char('0'));
    return r;
}

// Joins the provider graph fixture with the page helpers. A test optionally writes the settings
// file, calls start() to build graph and scene, then open() to load the screen. From there it
// clicks items by object name and checks three places: the items, the providers and the settings
// file.
class SettingsScene : public test::ProviderGraphTest, public test::ScenePage {
protected:
    // The binding and the application use the scene's engine and theme inputs, so they go before
    // the scene. All three go here, ahead of the inherited container, which is destroyed only
    // later with the base classes.
    ~SettingsScene() override {
        binding.reset();
        app.reset();
        scene.reset();
    }

    /// The graph, either made already (the macOS host) or made now over `extra`, then the
    /// scene with the root's theme and language feed and the screen's context.
    void start(std::vector<state::Override> extra = {}) {
        // The QML types have to be registered before a scene loads anything that uses them.
        test::registerAppQmlModules();
        settleAnimationMs = 400;
        // If a container already exists it is used as it is and `extra` has no effect. Overrides
        // for such a graph belong where the container is made.
        if (!container) {
            make(std::move(extra));
        }
        (void)test::await(container->future(localeProvider));
        // Created after the locale has been awaited, so the first texts are already in the stored
        // language and not in a fallback that changes later.
        scene = std::make_unique<test::QmlScene>(QSize(800, 1400));
        VpnAppOptions options;
        // With no starters, the application runs none of its start-up work here, and a test sees
        // only what it triggers itself.
        options.starters = {};
        // A pointer into the scene: the application writes theme changes there, which is why the
        // scene must stay alive as long as the application does.
        options.themeInputs = &scene->themeInputs();
        options.catalogue = TextCatalogue::of(scene->engine());
        app = std::make_unique<VpnApp>(*container, std::move(options));
        binding = std::make_unique<ShellContextBinding>(scene->engine(), *container);
        // The three flows that would change the machine or ask the user are replaced by recorders.
        // They add a line to `flows` and finish without doing the work, so a test that needs the
        // effect has to set the provider itself.
        SettingsActions actions;
        actions.setCaptureMode = [this](std::shared_ptr<ActionContext>, state::ProviderContainer&, CaptureMode mode) -> QCoro::Task<void> {
            flows << QStringLiteral("capture ") + captureModeName(mode);
            co_return;
        };
        actions.uninstallProtectionService = [this](std::shared_ptr<ActionContext>, state::ProviderContainer&) -> QCoro::Task<void> {
            flows << QStringLiteral("remove protection");
            co_return;
        };
        actions.uninstallAppFromMachine = [this](std::shared_ptr<ActionContext>, state::ProviderContainer&) -> QCoro::Task<void> {
            flows << QStringLiteral("remove app");
            co_return;
        };
        SettingsContext::of(scene->engine())->attach(*container, std::move(actions));
    }

    /// The screen in a switch that shows and drops it, beside the window's message area.
    QQuickItem* open() { return loadSwitched(QStringLiteral("SettingsScreen { objectName: 'settings-screen' }")); }
    // Leaves the screen and enters it again within the same graph, so whatever survives must have
    // been kept in a provider and not in the screen.
    void reopen() {
        dropSwitched();
        scene->root()->setProperty("shown", true);
        settle();
    }
    /// Opens a card by its header unless it is open.
    void openCard(const char* id) {
        // The header toggles its card. Clicking it without this check would close a card that is
        // already open.
        if (model()->openSection() != QLatin1String(id)) {
            scene->click(QString::fromLatin1(id) + QStringLiteral("-header"));
            settle();
        }
    }
    // Null while the screen is not loaded, as between dropping and showing it again.
    [[nodiscard]] SettingsViewModel* model() const {
        QQuickItem* screen = scene->item(QStringLiteral("settings-screen"));
        return screen ? screen->property("viewModel").value<SettingsViewModel*>() : nullptr;
    }
    // The height is checked as well, since an item folded to nothing can still report itself as
    // visible.
    [[nodiscard]] bool shown(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible() && found->height() > 0;
    }
    [[nodiscard]] bool rowShown(const char* key) const { return shown(QString::fromLatin1(key) + QStringLiteral("-row")); }
    /// The keys of the rows shown in the card, in screen order.
    [[nodiscard]] QStringList rowsOf(const char* card) const {
        // Gives an empty list for a closed card, so comparing with a list of keys also proves that
        // the card is open. Only direct children of the body are looked at.
        QStringList keys;
        QQuickItem* body = item(QString::fromLatin1(card) + QStringLiteral("-body"));
        if (!body || !body->isVisible()) {
            return keys;
        }
        for (QQuickItem* child : body->childItems()) {
            if (child->isVisible() && child->height() > 0 && child->objectName().endsWith(QStringLiteral("-row"))) {
                // Cuts the four characters of "-row", so "settings-autostart-row" becomes
                // "settings-autostart", the key that the row functions use.
                keys << child->objectName().chopped(4);
            }
        }
        return keys;
    }
    [[nodiscard]] QString text(const QString& name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<none>");
    }
    // A hidden summary counts as empty, whatever text the item still holds.
    [[nodiscard]] QString summary(const char* card) const {
        const QString name = QString::fromLatin1(card) + QStringLiteral("-summary");
        return shown(name) ? text(name) : QString();
    }
    // Uses the item without checking for null, so the switch must be on the screen when this is
    // called.
    [[nodiscard]] bool checked(const char* name) const { return item(QString::fromLatin1(name))->property("checked").toBool(); }
    // Walks the tree depth first and leaves out the starting item. Segments sit below layout items
    // inside the control, so looking at direct children would miss them.
    static void collect(QQuickItem* at, QList<QQuickItem*>& into) {
        for (QQuickItem* child : at->childItems()) {
            into << child;
            collect(child, into);
        }
    }
    /// The segmented control's segment showing `label`.
    [[nodiscard]] QQuickItem* segment(const char* control, const QString& label) const {
        QQuickItem* parent = item(QString::fromLatin1(control));
        if (!parent) {
            return nullptr;
        }
        QList<QQuickItem*> all;
        collect(parent, all);
        for (QQuickItem* found : all) {
            // Segment items are named by position and say nothing about their text, so the label
            // is read from the model data. The name "segment-fill" starts the same way and has to
            // be left out.
            if (found->objectName().startsWith(QStringLiteral("segment-")) &&
                !found->objectName().startsWith(QStringLiteral("segment-fill")) &&
                found->property("modelData").toMap().value(QStringLiteral("label")).toString() == label) {
                return found;
            }
        }
        return nullptr;
    }
    // False both for a segment that is not selected and for one that does not exist, so a negative
    // check should rest on a label known to be there.
    [[nodiscard]] bool selected(const char* control, const QString& label) const {
        QQuickItem* found = segment(control, label);
        return found && found->property("selected").toBool();
    }
    void tap(const char* control, const QString& label) {
        QQuickItem* found = segment(control, label);
        // An ASSERT inside a helper leaves only the helper. The calling test goes on and fails at
        // its next check.
        ASSERT_NE(found, nullptr) << control << " " << label.toStdString();
        scene->click(found);
    }
    // Replaces the whole file. The tests call it before start(), because the graph loads the
    // settings once and does not watch the file.
    void writeSettings(const Json& json) { folder.writeJson(QStringLiteral("app_settings.json"), json); }

    std::unique_ptr<VpnApp> app;
    std::unique_ptr<ShellContextBinding> binding;
    // The names of the recorded flows in the order they ran. Comparing the complete list also
    // shows that nothing else was started.
    QStringList flows;
};

// --- The macOS host ------------------------------------------------------------------------------

class MacosSettings : public SettingsScene {
protected:
    /// The graph with the macOS engine over the stand-in Mac, and a login item whose application
    /// lives at `executable`.
    void startOnMac(const QString& executable = QStringLiteral("/usr/local/bin/tarvel")) {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            appSupportDirProvider.overrideWithValue(folder.path()),
            wallClockProvider.overrideWithValue(clock),
            macosPlatformSettingsProvider.overrideWithValue(host.settings()),
            autostartServiceProvider.overrideWithValue(std::shared_ptr<AutostartService>(std::make_shared<MacosLoginItem>(
                MacosLoginItem::defaultAgentsDir(host.settings().home), executable, QProcessRunner::shared(), host.settings()))),
        });
        (void)test::await(container->future(engineProvider), 30s);
        // Runs after the engine has been awaited, so the screen opens on a host whose engine is
        // known and not on one still loading.
        start();
    }
    /// The privileged helper's LaunchDaemon property list, as its install leaves it.
    void installHelper() {
        const QString path = host.settings().systemPath(QStringLiteral("/Library/LaunchDaemons/") + host.settings().helperLabel +
                                                        QStringLiteral(".plist"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<plist/>");
        file.close();
        // The file appeared without the graph being told, so the provider has to be invalidated to
        // look again. The wait then covers its reload, with a loading state counting as not
        // installed.
        container->invalidate(removableHelperInstalledProvider);
        ASSERT_TRUE(test::spinUntil([&] { return container->read(removableHelperInstalledProvider).value().value_or(false); }));
        settle();
    }

    test::MacosHostFixture host;
};

TEST_F(MacosSettings, TheRowsOfBothViewsWithTheHelperOnlyOnceItIsInstalledAndTheAboutSection) {
    startOnMac();
    open();
    // Without the helper there is neither a protection row nor a removal row. This list is the
    // starting point for the comparison after the installation.
    const QStringList simple{"settings-connect-on-start", "settings-autostart", "settings-uninstall"};
    EXPECT_EQ(rowsOf("settings-section-connection"), simple);
    EXPECT_EQ(text("settings-uninstall"), "Remove");
    EXPECT_EQ(text("settings-uninstall-row-title"),
              QStringLiteral("Remove ") + container->read(brandConfigProvider).name + QStringLiteral(" from this Mac"));

    installHelper();
    EXPECT_EQ(rowsOf("settings-section-connection"),
              (QStringList{"settings-protection", "settings-service-remove", "settings-connect-on-start", "settings-autostart",
                           "settings-uninstall"}));
    EXPECT_EQ(text("settings-protection-row-subtitle"), "Full — every app");
    // Without a helper service the Protection row has nothing to choose.
    EXPECT_FALSE(shown(QStringLiteral("settings-protection-mode")));
    scene->click(item(QStringLiteral("settings-service-remove")));
    scene->click(item(QStringLiteral("settings-uninstall")));
    // The clicks only start the flows, so both are waited for before their order is compared.
    ASSERT_TRUE(test::spinUntil([&] { return flows.size() == 2; }));
    EXPECT_EQ(flows, (QStringList{"remove protection", "remove app"}));

    // "Extended" shows the advanced rows at once, then pins the view in the settings file.
    tap("settings-view-mode", QStringLiteral("Extended"));
    scene->settle();
    // Checked before the file is, which shows that the view changes without waiting for the save.
    // The loop further down then waits for the stored "advanced".
    EXPECT_TRUE(selected("settings-view-mode", QStringLiteral("Extended")));
    EXPECT_EQ(rowsOf("settings-section-connection"),
              (QStringList{"settings-routing", "settings-protection", "settings-service-remove", "settings-connect-on-start",
                           "settings-autostart", "settings-excluded-apps", "settings-bypass", "settings-kill-switch",
                           "settings-connections", "settings-uninstall"}));
    ASSERT_TRUE(test::spinUntil([&] { return settings().value("viewMode", "") == "advanced"; }));
    EXPECT_TRUE(shown(QStringLiteral("settings-routing-control")));

    // Closed, the card sums up the routing and the protection.
    scene->click(item(QStringLiteral("settings-section-connection-header")));
    settle();
    EXPECT_EQ(summary("settings-section-connection"), "Smart · Full — every app");

    // No Core section in either view; About lists the core shipped with the application.
    EXPECT_FALSE(shown(QStringLiteral("settings-section-core")));
    // Opening About closes the connection card, since at most one card is open at a time.
    openCard("settings-section-about");
    EXPECT_EQ(rowsOf("settings-section-about"),
              (QStringList{"settings-app-version", "settings-core-version", "settings-licenses"}));
    // The version comes from the build's own definition, so the test need not change with each
    // release.
    EXPECT_EQ(text("settings-app-version-row-value"), QStringLiteral("v") + QStringLiteral(TARVEL_PROJECT_VERSION));
    EXPECT_EQ(text("settings-core-version-row-title"), "Mihomo core");
    EXPECT_EQ(text("settings-core-version-row-value"), "v1.19.31");
    tap("settings-view-mode", QStringLiteral("Simple"));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("settings-section-core")));
    EXPECT_FALSE(rowShown("settings-keep-protection"));
}

TEST_F(MacosSettings, LaunchAtLoginMovesAtOnceAndReturnsWhenTheLoginItemCannotBeRegistered) {
    // Not inside an application bundle: the login item refuses.
    startOnMac();
    (void)test::await(container->future(autostartProvider));
    open();
    EXPECT_FALSE(checked("settings-autostart"));
    // Records each published value in turn. Looking only at the switch could miss the short moment
    // in which it is on. States without a value, such as loading, are left out.
    std::vector<bool> published;
    // The returned subscription is kept in a variable so that it lives until the end of the test
    // and both changes are heard.
    auto hearing = container->listen(autostartProvider, [&](const auto&, const state::AsyncValue<bool>& next) {
        if (next.value()) {
            published.push_back(*next.value());
        }
    });
    scene->click(item(QStringLiteral("settings-autostart")));
    // On at once, then back to what the host really has.
    ASSERT_TRUE(test::spinUntil([&] { return published.size() >= 2; }));
    // First the requested value, then the correction. A list with only false would mean that the
    // switch waited for the host, and one with only true that the refusal was lost.
    EXPECT_EQ(published, (std::vector<bool>{true, false}));
    settle();
    EXPECT_FALSE(checked("settings-autostart"));
}

TEST_F(MacosSettings, LaunchAtLoginRegistersTheLoginItemOfTheBundle) {
    // The path of an application bundle with the executable under Contents/MacOS, which is the
    // form the login item accepts. The test before this one uses a plain binary path and is
    // refused.
    const QString bundle = host.root() + QStringLiteral("/Applications/Tarvel.app");
    startOnMac(bundle + QStringLiteral("/Contents/MacOS/Tarvel"));
    (void)test::await(container->future(autostartProvider));
    open();
    scene->click(item(QStringLiteral("settings-autostart")));
    // Registering leaves a file in the launch agents folder. Waiting for that folder to fill
    // proves the registration itself, beyond the switch having moved.
    ASSERT_TRUE(test::spinUntil([&] { return !QDir(MacosLoginItem::defaultAgentsDir(host.settings().home)).isEmpty(); }));
    settle();
    EXPECT_TRUE(checked("settings-autostart"));
}

// --- Frame and Connection section ----------------------------------------------------------------

TEST_F(SettingsScene, OneCardIsOpenAtMostTheOpenOnesTapClosesAllAndThatIsKeptAcrossLeaving) {
    start();
    open();
    // Nothing has been clicked yet, so this pins which card a fresh graph opens with.
    EXPECT_EQ(model()->openSection(), "settings-section-connection");
    EXPECT_TRUE(shown(QStringLiteral("settings-section-connection-body")));
    EXPECT_FALSE(shown(QStringLiteral("settings-section-appearance-body")));
    // Open, a card shows no summary; closed, it does.
    EXPECT_EQ(summary("settings-section-connection"), "");
    EXPECT_EQ(summary("settings-section-appearance"), "Warm caramel · Dark · English");

    scene->click(item(QStringLiteral("settings-section-appearance-header")));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("settings-section-appearance-body")));
    EXPECT_FALSE(shown(QStringLiteral("settings-section-connection-body")));
    // The arrow turns by 180 degrees on the open card and rests at 0 on a closed one, so it has to
    // follow both the card that opened and the one that closed.
    EXPECT_EQ(item(QStringLiteral("settings-section-appearance-chevron"))->rotation(), 180);
    EXPECT_EQ(item(QStringLiteral("settings-section-connection-chevron"))->rotation(), 0);

    scene->click(item(QStringLiteral("settings-section-appearance-header")));
    settle();
    for (const char* card : {"settings-section-connection", "settings-section-appearance", "settings-section-about"}) {
        EXPECT_FALSE(shown(QString::fromLatin1(card) + QStringLiteral("-body"))) << card;
    }
    // Closing everything is kept as nullopt. The view model reports the same state as an empty
    // string, as the check after reopening shows.
    EXPECT_EQ(container->read(settingsOpenSectionProvider), std::nullopt);

    // If the open card were kept in the screen, it would start again with the connection card
    // open.
    reopen();
    EXPECT_EQ(model()->openSection(), "");
    EXPECT_FALSE(shown(QStringLiteral("settings-section-connection-body")));
}

TEST_F(SettingsScene, TheKeyboardReachesEveryHeaderOnceInReadingOrderAndOpensAndClosesIt) {
    start();
    open();
    const QStringList headers{QStringLiteral("settings-section-connection-header"),
                              QStringLiteral("settings-section-appearance-header"),
                              QStringLiteral("settings-section-about-header")};
    for (const QString& name : headers) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item(name));
        ASSERT_NE(iface, nullptr) << name.toStdString();
        EXPECT_EQ(iface->role(), QAccessible::Button) << name.toStdString();
        EXPECT_TRUE(iface->state().focusable) << name.toStdString();
        // The checked state is how a screen reader learns whether a card is open. At the start
        // that holds for the first header alone.
        EXPECT_EQ(iface->state().checked, name == headers.first()) << name.toStdString();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(item(headers[1]))->text(QAccessible::Name), "Appearance");

    // Round the page with the Connection card open: every control once, top to bottom from the
    // page's topmost control (the view mode's segments stand above the first header).
    QList<QQuickItem*> cycle = tabCycle(item(headers.first()));
    // The cycle is collected starting from a header, but reading order starts at the top of the
    // page. The topmost control is found by its position in the scene.
    const auto topmost = std::min_element(cycle.begin(), cycle.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
    });
    // Rotating keeps the order of the cycle and changes only where it begins, so the focus order
    // itself is still what is being tested.
    std::rotate(cycle.begin(), topmost, cycle.end());
    QStringList names;
    qreal lastTop = -1;
    for (QQuickItem* focused : cycle) {
        names << focused->objectName();
        const qreal top = focused->mapToScene(QPointF(0, 0)).y();
        // Equal positions are allowed because controls may stand side by side, like the segments
        // of one control. Moving upwards is not.
        EXPECT_GE(top, lastTop) << focused->objectName().toStdString() << " comes before what it is below";
        lastTop = std::max(lastTop, top);
    }
    // A set drops duplicates, so equal sizes mean that no control is visited twice in one round.
    EXPECT_EQ(QSet<QQuickItem*>(cycle.begin(), cycle.end()).size(), cycle.size()) << names.join(u' ').toStdString();
    // Starting at -1 makes a missing header fail as well: indexOf() returns -1 for it, and -1 is
    // not greater than -1.
    qsizetype at = -1;
    for (const QString& name : headers) {
        const qsizetype found = names.indexOf(name);
        EXPECT_GT(found, at) << name.toStdString() << " in " << names.join(u' ').toStdString();
        at = found;
    }
    EXPECT_GT(names.size(), headers.size()) << "the rows' controls take the focus too";

    // Space opens a closed card, Enter closes the open one.
    QQuickItem* appearance = item(headers[1]);
    // The focus is given with the Tab reason, as if the user had arrived by keyboard. Opening the
    // card must leave the focus on the header, otherwise the Enter below would go elsewhere.
    appearance->forceActiveFocus(Qt::TabFocusReason);
    scene->key(Qt::Key_Space);
    settle();
    EXPECT_EQ(model()->openSection(), "settings-section-appearance");
    EXPECT_TRUE(shown(QStringLiteral("settings-section-appearance-body")));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(appearance)->state().checked);
    EXPECT_TRUE(appearance->hasActiveFocus());
    scene->key(Qt::Key_Return);
    settle();
    EXPECT_EQ(model()->openSection(), "");
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(appearance)->state().checked);
}

TEST_F(SettingsScene, TheScaleStepsAreNamedForWhatTheyDo) {
    start();
    open();
    openCard("settings-section-appearance");
    const auto name = [&](const char* key) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item(QString::fromLatin1(key)));
        return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    // The label uses the real minus sign U+2212 and not a hyphen, so it is written as an escape
    // that cannot be confused with one. The plus is the ordinary character.
    EXPECT_EQ(name("settings-scale-dec"), QStringLiteral("Scale \u22125%"));
    EXPECT_EQ(name("settings-scale-inc"), "Scale +5%");
}

TEST_F(SettingsScene, TheControlGoesBesideItsTitleFrom520PixelsAndBelowIt) {
    // Pins the scale to 1, because the widths below are exact pixel numbers and an automatic scale
    // would change them. The wait after start() makes sure that the theme has taken it over.
    writeSettings({{"uiScaleManual", 1.0}});
    start();
    ASSERT_TRUE(test::spinUntil([&] { return Theme::of(scene->engine())->uiScale() == 1.0; }));
    open();
    // The rows stand 24 in from the window's edges, their texts 16 in from the rows'.
    for (const int window : {600, 599}) {
        SCOPED_TRACE(window);
        // The window and the root item are resized separately, and the layout measures the root
        // item.
        scene->window().resize(window, 1400);
        scene->root()->setWidth(window);
        settle();
        QQuickItem* row = item(QStringLiteral("settings-connect-on-start-row"));
        QQuickItem* control = item(QStringLiteral("settings-connect-on-start"));
        QQuickItem* title = item(QStringLiteral("settings-connect-on-start-row-title"));
        ASSERT_TRUE(row && control && title);
        // The margins take 2 × 24 + 2 × 16 = 80 pixels. A window of 600 leaves exactly 520 and
        // keeps the control beside its title; one of 599 leaves 519 and moves it below.
        EXPECT_EQ(row->property("available").toReal(), window - 80);
        // All three rectangles are brought into scene coordinates, since each item's own position
        // is relative to a different parent.
        const QRectF c = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        const QRectF t = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        const QRectF r = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        if (window == 600) {
            // Overlapping in height means standing on the same line. The control then ends 16
            // pixels before the row's right edge, while in the narrow layout it starts 16 pixels
            // after the left edge.
            EXPECT_LT(c.top(), t.bottom());
            EXPECT_DOUBLE_EQ(c.right(), r.right() - 16);
        } else {
            EXPECT_GE(c.top(), t.bottom());
            EXPECT_DOUBLE_EQ(c.left(), r.left() + 16);
        }
    }
}

TEST_F(SettingsScene, SwitchesAndSegmentsMoveAtOnceThenTheFileHoldsTheirKeys) {
    writeSettings({{"viewMode", "advanced"}});
    // The scripted engine stands in for one that can hold traffic, on a host that captures no DNS.
    start({canHoldTrafficProvider.overrideWithValue(true),
           dnsCaptureProvider.overrideWithValue(std::shared_ptr<MacosDnsCapture>())});
    (void)test::await(container->future(connectionControllerProvider));
    open();
    ASSERT_TRUE(rowShown("settings-kill-switch"));
    EXPECT_FALSE(checked("settings-kill-switch"));
    // The keep-protection switch is on until its setting says otherwise.
    EXPECT_TRUE(checked("settings-keep-protection"));

    // Three switches are clicked without waiting in between. Their saves go to the same file, so
    // the wait below also shows that none of them overwrites another's key.
    scene->click(item(QStringLiteral("settings-kill-switch")));
    scene->click(item(QStringLiteral("settings-connect-on-start")));
    scene->click(item(QStringLiteral("settings-keep-protection")));
    // Lets the scene catch up and then checks the switches, before the test waits for the file.
    scene->settle();
    EXPECT_TRUE(checked("settings-kill-switch"));
    EXPECT_TRUE(checked("settings-connect-on-start"));
    EXPECT_FALSE(checked("settings-keep-protection"));
    ASSERT_TRUE(test::spinUntil([&] {
        // Each round reads the file again. The default given for a missing key is the opposite of
        // the expected value, so a key that was not written cannot satisfy the condition.
        const Json s = settings();
        return s.value("killSwitch", false) && s.value("connectOnLaunch", false) && !s.value("keepProtectionOnQuit", true);
    }));

    openCard("settings-section-appearance");
    tap("settings-theme", QStringLiteral("Light"));
    tap("settings-notification-level", QStringLiteral("Silent"));
    scene->settle();
    EXPECT_TRUE(selected("settings-theme", QStringLiteral("Light")));
    EXPECT_TRUE(selected("settings-notification-level", QStringLiteral("Silent")));
    // The theme changes for the whole window.
    EXPECT_TRUE(test::spinUntil([&] {
        // The animation clock is moved on by hand in each round, so the test does not depend on
        // how fast the window really draws.
        scene->stepAnimations(100);
        return !Theme::of(scene->engine())->dark();
    }));
    ASSERT_TRUE(test::spinUntil([&] {
        const Json s = settings();
        return s.value("themeMode", "") == "light" && s.value("notificationLevel", "") == "silent";
    }));
}

TEST_F(SettingsScene, TheBypassButtonCountsEveryRuleAndTheRoutingPartsReadUnconfirmedWhileApplying) {
    writeSettings({{"viewMode", "advanced"}});
    start();
    (void)test::await(container->future(connectionControllerProvider));
    open();
    // With no rule and no app the buttons invite the user to add or choose, and no zero is shown.
    EXPECT_EQ(text("settings-bypass"), "Add");
    EXPECT_EQ(text("settings-excluded-apps"), "Choose apps");
    auto rules = container->notifier(bypassRulesProvider);
    (void)test::await(container->future(bypassRulesProvider));
    const QList<BypassRule> three{{BypassKind::domainSuffix, QStringLiteral("a.example")},
                                  {BypassKind::domainSuffix, QStringLiteral("b.example")},
                                  {BypassKind::ipCidr, QStringLiteral("10.0.0.0/8")}};
    // addAll() answers with the number of rules it added, here all three.
    EXPECT_EQ(test::await(rules->addAll(three)), 3);
    // One rule is switched off, and the button must still say 3: it counts the entries in the list
    // and not the ones in force.
    test::await(container->notifier(bypassRulesProvider)->toggle(three[1].key(), false));
    settle();
    EXPECT_EQ(text("settings-bypass"), "Addresses: 3");

    // The list rows and Active connections push their pages.
    struct Page {
        const char* button;
        const char* page;
    };
    // Each page is opened and closed again before the next, since the buttons lie on the settings
    // screen beneath.
    for (const Page p : {Page{"settings-bypass", "bypassScreen"}, Page{"settings-excluded-apps", "excludedAppsScreen"},
                         Page{"settings-connections", "connectionsScreen"}}) {
        scene->click(item(QString::fromLatin1(p.button)));
        ASSERT_TRUE(test::spinUntil([&] {
            scene->settle();
            return item(QString::fromLatin1(p.page)) != nullptr;
        })) << p.page;
        // Asks the page to close by its own signal, which spares the test from knowing where each
        // page has its back button.
        QMetaObject::invokeMethod(item(QString::fromLatin1(p.page)), "closeRequested");
        ASSERT_TRUE(test::spinUntil([&] {
            // Qt carries out deleteLater() only when the event loop handles deferred deletions.
            // They are sent explicitly here, otherwise a closed page could still be found by name.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            scene->settle();
            return item(QString::fromLatin1(p.page)) == nullptr;
        })) << p.page;
    }

    // A routing change held by the core.
    engine->publishStatus(EngineStatus{EngineState::connected, std::nullopt});
    ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
    // Keeps the engine's answer back, so the change stays in the applying state for as long as the
    // checks need it. The release further down lets it finish.
    engine->hold(QStringLiteral("setRoutingMode"));
    QQuickItem* routing = item(QStringLiteral("settings-routing-control"));
    ASSERT_NE(routing, nullptr);
    // The segment is found by its position, "segment-1", and collected below the routing control
    // only, because other segmented controls use the same names.
    QQuickItem* allTraffic = nullptr;
    QList<QQuickItem*> all;
    collect(routing, all);
    for (QQuickItem* found : all) {
        if (found->objectName() == QStringLiteral("segment-1")) {
            allTraffic = found;
        }
    }
    ASSERT_NE(allTraffic, nullptr);
    scene->click(allTraffic);
    // The texts depend on this status, so it is waited for before the screen is read.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(routingModeApplyStatusProvider) == RoutingModeApplyStatus::applying; }));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("settings-routing-row-subtitle")));
    EXPECT_EQ(text("settings-bypass-row-subtitle"), "Unconfirmed");
    EXPECT_EQ(text("settings-excluded-apps-row-subtitle"), "Unconfirmed");
    // Closing the card is what brings its summary up, so the unconfirmed state can be checked
    // there too.
    scene->click(item(QStringLiteral("settings-section-connection-header")));
    settle();
    EXPECT_EQ(summary("settings-section-connection"), "Unconfirmed");
    engine->release(QStringLiteral("setRoutingMode"));
    ASSERT_TRUE(test::spinUntil([&] { return container->read(routingModeApplyStatusProvider) == RoutingModeApplyStatus::idle; }));
    settle();
    // After the engine has answered, the summary names the new mode without any further click.
    EXPECT_EQ(summary("settings-section-connection"), "All traffic");
}

// The screen reads the model's maps whole, so an announcement re-evaluates all of it: an input
// that changes nothing shown (the rule count, which only the extended view shows) announces nothing.
TEST_F(SettingsScene, OnlyAChangeToWhatIsShownIsAnnounced) {
    start();
    (void)test::await(container->future(connectionControllerProvider));
    open();
    SettingsViewModel* shownModel = model();
    ASSERT_NE(shownModel, nullptr);
    (void)test::await(container->future(bypassRulesProvider));
    settle();
    // The spy is attached after the rules have loaded and the screen has settled. Announcements
    // from the loading phase would otherwise be counted.
    QSignalSpy announced(shownModel, &SettingsViewModel::changed);

    EXPECT_EQ(test::await(container->notifier(bypassRulesProvider)->addAll(
                  {{BypassKind::domainSuffix, QStringLiteral("a.example"), true, std::nullopt}})),
              1);
    settle();
    // The new rule changed the count in the graph, but the simple view does not show it, so the
    // model stays silent.
    EXPECT_EQ(announced.count(), 0);

    tap("settings-view-mode", QStringLiteral("Extended"));
    settle();
    // Switching the view adds several rows and also brings in the new rule count, yet it must
    // arrive as a single announcement.
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(text("settings-bypass"), "Addresses: 1");
}

TEST_F(SettingsScene, TheHelperServiceHostOffersTunnelAndSystemProxy) {
    // A service that always answers as healthy, which is what allows the tunnel to be shown as in
    // force. The remaining methods complete at once and change nothing.
    class Helper final : public HelperService {
    public:
        QCoro::Task<HelperStatus> status() override { co_return HelperStatus{}; }
        QCoro::Task<bool> health() override { co_return true; }
        QCoro::Task<bool> waitForHealth() override { co_return true; }
        QCoro::Task<void> install() override { co_return; }
        QCoro::Task<void> uninstall() override { co_return; }
        QCoro::Task<QString> installCore(QString) override { co_return QString(); }
        QCoro::Task<QString> rollbackCore() override { co_return QString(); }
    };
    // The stored mode is the tunnel, so the first segment shown as selected comes from the file
    // and not from a default.
    writeSettings({{"captureMode", "tun"}});
    start({helperServiceProvider.overrideWithValue(std::shared_ptr<HelperService>(std::make_shared<Helper>())),
           dnsCaptureProvider.overrideWithValue(std::shared_ptr<MacosDnsCapture>())});
    (void)test::await(container->future(protectionFullProvider));
    (void)test::await(container->future(captureModeProvider));
    open();
    ASSERT_TRUE(shown(QStringLiteral("settings-protection-mode")));
    EXPECT_TRUE(selected("settings-protection-mode", QStringLiteral("Tunnel")));
    EXPECT_EQ(text("settings-protection-row-subtitle"), "Full — every app");
    EXPECT_EQ(text("settings-service-remove-row-subtitle"), "Protection falls back to the system proxy");
    // Without a captured system DNS the session may outlive the app.
    EXPECT_TRUE(rowShown("settings-keep-protection"));
    tap("settings-protection-mode", QStringLiteral("System proxy"));
    ASSERT_TRUE(test::spinUntil([&] { return !flows.isEmpty(); }));
    // The flow only records the wish, and the stored mode does not move. This shows that the
    // control hands the change to the action and does not write the setting itself.
    EXPECT_EQ(flows, QStringList{"capture systemProxy"});

    // Does by hand what the recorded flow left out, so that the row's reaction to a changed mode
    // can be checked.
    test::await(container->notifier(captureModeProvider)->set(CaptureMode::systemProxy));
    settle();
    EXPECT_TRUE(selected("settings-protection-mode", QStringLiteral("System proxy")));
    EXPECT_EQ(text("settings-protection-row-subtitle"), "Browser and most apps");
    scene->click(item(QStringLiteral("settings-section-connection-header")));
    settle();
    EXPECT_EQ(summary("settings-section-connection"), "System proxy");
}

// --- Appearance -----------------------------------------------------------------------------------

TEST_F(SettingsScene, TheScaleStepperPinsSnapsAndReturnsToAutomatic) {
    writeSettings({{"viewMode", "advanced"}});
    // Fixes the scale in use at 1.0833. It does not follow a pinned value here, so a label such as
    // "115%" has to come from the manual setting.
    start({effectiveUiScaleProvider.overrideWithValue(1.0833)});
    (void)test::await(container->future(uiScaleManualProvider));
    open();
    openCard("settings-section-appearance");
    EXPECT_EQ(text("settings-scale-label"), "Auto · 108%");
    EXPECT_FALSE(shown(QStringLiteral("settings-scale-auto")));

    scene->click(item(QStringLiteral("settings-scale-inc")));
    ASSERT_TRUE(test::spinUntil([&] { return settings().contains("uiScaleManual"); }));
    // One step up from 1.0833 gives 1.1333, which snaps to 1.15. Without snapping the file would
    // hold the odd number.
    EXPECT_NEAR(settings()["uiScaleManual"].get<double>(), 1.15, 1e-9);
    settle();
    EXPECT_EQ(text("settings-scale-label"), "115%");
    EXPECT_TRUE(shown(QStringLiteral("settings-scale-auto")));

    // At a bound a step gives the bound again.
    struct Case {
        double manual;
        const char* button;
    };
    for (const Case c : {Case{1.6, "settings-scale-inc"}, Case{0.7, "settings-scale-dec"}}) {
        // Set through the notifier and not by repeated clicks, so each case starts exactly at its
        // bound.
        test::await(container->notifier(uiScaleManualProvider)->set(c.manual));
        settle();
        scene->click(item(QString::fromLatin1(c.button)));
        settle();
        // The value is empty in two ways: the outer optional while loading, the inner one for the
        // automatic scale. Both fall through to 0, which is outside the range and fails the
        // comparison.
        EXPECT_NEAR(container->read(uiScaleManualProvider).value().value_or(std::nullopt).value_or(0), c.manual, 1e-9);
    }

    scene->click(item(QStringLiteral("settings-scale-auto")));
    // Going back to automatic removes the key from the file instead of storing the current scale,
    // so later changes of the automatic scale take effect again.
    ASSERT_TRUE(test::spinUntil([&] { return !settings().contains("uiScaleManual"); }));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("settings-scale-auto")));
    EXPECT_EQ(text("settings-scale-label"), "Auto · 108%");
}

TEST_F(SettingsScene, BeforeTheCatalogueOnlyTheBuiltInPaletteThenAllAndChangesReRenderTheScreen) {
    // Holds the catalogue's answer back, which keeps the graph in the state before loading for as
    // long as the first checks take.
    test::AnswerGate gate;
    ColorPalette unknown = ColorPalette::builtIn();
    unknown.id = QStringLiteral("night-owl");
    unknown.labelKey = QStringLiteral("paletteNightOwl");
    // A background colour of its own, so that the theme's canvas can later be compared with an
    // exact value.
    unknown.dark.bg = Color::fromQColor(QColor(0x20, 0x30, 0x40));
    ColorPalette caramel = ColorPalette::builtIn();
    const ColorPaletteCatalog catalog(caramel.id, {caramel, unknown});
    start({colorPaletteCatalogProvider.overrideWith([&gate, catalog](state::Ref) -> QCoro::Task<ColorPaletteCatalog> {
        auto waiting = gate.wait();
        (void)co_await waiting;
        co_return catalog;
    })});
    open();
    openCard("settings-section-appearance");
    QQuickItem* picker = item(QStringLiteral("settings-palette-picker"));
    ASSERT_NE(picker, nullptr);
    // Until the catalogue has answered, the picker offers just the built-in palette. With a single
    // entry there is nowhere to step, so both arrows are inactive.
    EXPECT_EQ(picker->property("palettes").toList().size(), 1);
    EXPECT_EQ(picker->property("currentLabel").toString(), "Warm caramel");
    EXPECT_FALSE(item(QStringLiteral("settings-palette-previous"))->property("active").toBool());
    EXPECT_FALSE(item(QStringLiteral("settings-palette-next"))->property("active").toBool());

    gate.open(true);
    ASSERT_TRUE(test::spinUntil([&] { return container->read(colorPaletteCatalogProvider).hasValue(); }));
    settle();
    EXPECT_EQ(picker->property("palettes").toList().size(), 2);
    EXPECT_TRUE(item(QStringLiteral("settings-palette-next"))->property("active").toBool());

    const QColor before = Theme::of(scene->engine())->canvas();
    // Steps through the model and not by a click. Starting at the first of two palettes, one step
    // forward reaches "night-owl".
    model()->stepPalette(1);
    ASSERT_TRUE(test::spinUntil([&] { return settings().value("paletteId", "") == "night-owl"; }));
    settle();
    // A label key the catalogue does not know shows the id, in the picker and in the summary.
    EXPECT_EQ(picker->property("currentLabel").toString(), "night-owl");
    scene->click(item(QStringLiteral("settings-section-appearance-header")));
    settle();
    EXPECT_EQ(summary("settings-section-appearance"), "night-owl · Dark · English");
    // Two checks on purpose: the colour must have changed, and it must be the one of the chosen
    // palette, so the new id has really reached the theme.
    EXPECT_NE(Theme::of(scene->engine())->canvas(), before);
    EXPECT_EQ(Theme::of(scene->engine())->canvas(), QColor(0x20, 0x30, 0x40));

    // Another language re-renders every text of the screen.
    test::await(container->notifier(localeProvider)->set(AppLocale(QStringLiteral("ru"))));
    // The screen stays loaded while the language changes. Its texts have to follow by themselves,
    // and the palette's id stays untranslated.
    settle();
    EXPECT_EQ(text(QStringLiteral("settings-section-appearance-title")), "Внешний вид");
    EXPECT_EQ(summary("settings-section-appearance"), "night-owl · Тёмная · Русский");
    EXPECT_EQ(text(QStringLiteral("settings-section-about-title")), QStringLiteral("О") + QChar(0x00A0) + QStringLiteral("программе"));
    EXPECT_TRUE(segment("settings-view-mode", QStringLiteral("Расширенный")) != nullptr);
}

// --- Core and About -------------------------------------------------------------------------------

class CoreSettings : public SettingsScene {
protected:
    // Settings and releases are in place before start(), because the updater and the settings read
    // them from the new graph. `autoUpdate` decides what the button for checking now will do.
    void startWithUpdater(bool autoUpdate) {
        releases->latestRelease = release("v1.20.0");
        releases->recentReleases = {release("v1.20.0"), release("v1.19.31"), release("v1.19.20")};
        writeSettings({{"viewMode", "advanced"}, {"coreAutoUpdate", autoUpdate}});
        // The core section exists only on a host that manages its own cores. Both that capability
        // and the scripted catalogue are put in as overrides.
        start({platformCapabilitiesProvider.overrideWithValue(test::managingCores(true)),
               coreReleaseSourceProvider.overrideWithValue(std::shared_ptr<CoreReleaseSource>(releases))});
        ASSERT_TRUE(test::await(container->future(coreUpdaterAppliesProvider)));
        (void)test::await(container->future(coreAutoUpdateProvider));
        open();
        openCard("settings-section-core");
    }
    // Shared with the graph, so the test keeps a handle on the same object the updater asks. It is
    // created with the fixture and filled in startWithUpdater().
    std::shared_ptr<ScriptedReleases> releases = std::make_shared<ScriptedReleases>();
};

TEST_F(CoreSettings, CheckNowOnlyChecksWithoutAutomaticUpdates) {
    startWithUpdater(false);
    EXPECT_EQ(rowsOf("settings-section-core"), (QStringList{"core-check-now", "core-auto-update", "core-channel", "core-versions"}));
    EXPECT_FALSE(checked("core-auto-update"));
    EXPECT_TRUE(selected("core-channel", QStringLiteral("Stable")));
    scene->click(item(QStringLiteral("core-check-now")));
    // The scene is settled inside the condition, because the text follows the updater's state only
    // once the screen has been updated.
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return text(QStringLiteral("core-check-now-row-subtitle")) == QStringLiteral("Update available: v1.20.0");
    }));
    // Only a check: nothing is downloaded.
    test::spinFor(50ms);
    // The phase is read again after a pause. A download started by mistake would have moved it
    // past "available" by then, or into a failure.
    EXPECT_EQ(container->read(coreUpdaterProvider)->state().phase, CoreUpdatePhase::available);
    // The About section no longer shows the core, which the Core section does.
    openCard("settings-section-about");
    EXPECT_FALSE(rowShown("settings-core-version"));
}

TEST_F(CoreSettings, CheckNowInstallsWithAutomaticUpdatesAndAChosenVersionIsInstalledAfterTheDialogCloses) {
    startWithUpdater(true);
    scene->click(item(QStringLiteral("core-check-now")));
    // The download fails: the whole install ran.
    ASSERT_TRUE(test::spinUntil([&] {
        // A failed install is the expected end here, since the download address leads nowhere. It
        // tells this path from the plain check, which stops at the available update. The longer
        // limit leaves room for the attempt.
        settle();
        return text(QStringLiteral("core-check-now-row-subtitle")) == QStringLiteral("Core update failed");
    }, 30s));
    // The failed state still carries the release, which shows that the automatic path tried the
    // latest one.
    EXPECT_EQ(container->read(coreUpdaterProvider)->state().release->tag, "v1.20.0");

    // One dialog opens. (Here the list is at hand at once, so a second press would land on the
    // open dialog's overlay and close it, as any press outside a dialog does.)
    scene->click(item(QStringLiteral("core-versions")));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        // The list's object name carries the number of its rows, so waiting for "-3" means waiting
        // for all three releases.
        return shown(QStringLiteral("core-versions-list-3"));
    }));
    test::spinFor(50ms);
    settle();
    // Counts only dialogs that are visible, because a closed one may still exist as an object.
    int dialogs = 0;
    for (QObject* found : scene->root()->findChildren<QObject*>(QStringLiteral("core-versions-dialog"))) {
        dialogs += found->property("visible").toBool() ? 1 : 0;
    }
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(text(QStringLiteral("core-version-row-v1.19.31-subtitle")), "Stable");
    scene->click(item(QStringLiteral("core-version-row-v1.19.31-select")));
    settle();
    // The dialog must be gone right after the choice, before the installation has come to its end.
    EXPECT_FALSE(shown(QStringLiteral("core-versions-dialog")));
    ASSERT_TRUE(test::spinUntil([&] {
        // The phase alone proves nothing, as the first attempt already left it at failed. Only
        // together with the tag of the chosen version does it belong to the second installation.
        const CoreUpdateState& now = container->read(coreUpdaterProvider)->state();
        return now.phase == CoreUpdatePhase::failed && now.release && now.release->tag == QStringLiteral("v1.19.31");
    }, 30s));
}

TEST_F(SettingsScene, TheVersionsListShowsWholeRowsScrolledToTheActiveOne) {
    start();
    // Makes `count` entries with falling version numbers, newest first, and marks the one at
    // `active`. An index outside the list marks none.
    const auto options = [](int count, int active) {
        QVariantList list;
        for (int i = 0; i < count; ++i) {
            list.append(QVariantMap{{QStringLiteral("version"), QStringLiteral("v1.19.%1").arg(40 - i)},
                                    {QStringLiteral("subtitle"), QStringLiteral("Stable")},
                                    {QStringLiteral("active"), i == active}});
        }
        return list;
    };
    // A small host around the list. The probe is a single row for measuring the height, and the
    // loader creates the list only while `shown` is set, with the options and the room taken from
    // the root's properties.
    QQuickItem* root = scene->loadQml("import QtQuick\nimport Tarvel.App\nItem {\n property var options: []\n"
                                      " property real room: 0\n property bool shown: false\n"
                                      " CoreVersionRow { id: probe; objectName: 'probe'; width: 360;"
                                      " option: ({ version: 'v1', subtitle: 'Stable', active: false }) }\n"
                                      " Loader { active: parent.shown; sourceComponent: CoreVersionsList { objectName: 'list';"
                                      " width: 360; options: root.options; available: root.room } }\n"
                                      " id: root\n}\n");
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    settle();
    // The expected sizes are multiples of this measured height, so the test holds for whatever
    // height the font and scale give a row.
    const double h = item(QStringLiteral("probe"))->height();
    ASSERT_GT(h, 0);
    struct Case {
        int count;
        int active;
        double room;
        double boxHeight;
        double offset;
    };
    // With room for 5.5 rows the box takes 5 whole ones, and row 10 as the last visible row needs
    // an offset of 6 rows. Three entries in a room of six keep the full height and do not scroll.
    for (const Case c : {Case{12, 10, 5.5 * h, 5 * h, 6 * h}, Case{3, 1, 6 * h, 6 * h, 0}, Case{12, 2, 5 * h, 5 * h, 0}}) {
        SCOPED_TRACE(c.count);
        // Takes the list down first. Each case then gets a new one, which positions itself on its
        // active row when it is created.
        root->setProperty("shown", false);
        settle();
        root->setProperty("options", options(c.count, c.active));
        root->setProperty("room", c.room);
        root->setProperty("shown", true);
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            QQuickItem* list = item(QStringLiteral("core-versions-scroll"));
            return list && list->isVisible();
        }));
        settle();
        QQuickItem* list = item(QStringLiteral("core-versions-scroll"));
        EXPECT_NEAR(list->height(), c.boxHeight, 0.5);
        EXPECT_NEAR(list->property("contentY").toReal(), c.offset, 0.5);
        EXPECT_TRUE(item(QStringLiteral("core-versions-scrollbar"))->isVisible());
    }
    // Without a limit from the dialog the room is half the screen, not half the window.
    root->setProperty("shown", false);
    settle();
    // Infinity stands for a dialog that sets no limit. The list then falls back to half of the
    // screen's height.
    root->setProperty("room", std::numeric_limits<double>::infinity());
    root->setProperty("shown", true);
    settle();
    ASSERT_NE(item(QStringLiteral("list")), nullptr);
    EXPECT_DOUBLE_EQ(item(QStringLiteral("list"))->property("room").toDouble(),
                     scene->window().screen()->size().height() / 2.0);
}

TEST_F(SettingsScene, AnEmptyVersionsListSaysTheCoreIsUpToDate) {
    start();
    // The dialog is loaded alone with an empty list, so neither the updater nor its catalogue is
    // involved.
    QQuickItem* root = scene->loadQml("import QtQuick\nimport Tarvel.App\nItem {\n"
                                      " CoreVersionsDialog { objectName: 'dialog'; options: [] }\n}\n");
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    QMetaObject::invokeMethod(scene->object(QStringLiteral("dialog")), "open");
    settle();
    // The content keeps its width whatever the scale; the dialog's limits follow the scale.
    scene->themeInputs().setUiScale(1.3);
    settle();
    auto* content = scene->object(QStringLiteral("dialog"))->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    // Still 360 with the scale at 1.3. The scale is put back to 1 before the texts are checked.
    EXPECT_DOUBLE_EQ(content->implicitWidth(), 360);
    scene->themeInputs().setUiScale(1);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("core-versions-empty")));
    EXPECT_EQ(text(QStringLiteral("core-versions-empty")), "You're on the latest version");
    // The name ends in the row count, so this shows that no list with zero rows stands beside the
    // message.
    EXPECT_FALSE(shown(QStringLiteral("core-versions-list-0")));
    scene->click(item(QStringLiteral("core-versions-cancel")));
    settle();
    EXPECT_FALSE(scene->object(QStringLiteral("dialog"))->property("visible").toBool());
}

TEST_F(SettingsScene, TheAboutSectionWhileTheVersionLoadsAndWhenItIsUnreadable) {
    test::AnswerGate gate;
    start({appVersionProvider.overrideWith([&gate](state::Ref) -> QCoro::Task<AppVersionInfo> {
        // Waits at the gate and then throws, so one override serves both stages: loading until the
        // gate opens, unreadable afterwards.
        auto waiting = gate.wait();
        (void)co_await waiting;
        throw AppVersionError("Invalid assets/app_version.json: missing version");
    })});
    open();
    openCard("settings-section-about");
    // While loading there is no value at all. The dash appears only after the error, so the two
    // are not confused on the screen.
    EXPECT_FALSE(shown(QStringLiteral("settings-app-version-row-value")));
    scene->click(item(QStringLiteral("settings-section-about-header")));
    settle();
    EXPECT_EQ(summary("settings-section-about"), "");
    gate.open(true);
    ASSERT_TRUE(test::spinUntil([&] { return container->read(appVersionProvider).hasError(); }));
    // The card was closed to look at its summary and has to be opened again for the row to be
    // visible.
    openCard("settings-section-about");
    EXPECT_EQ(text(QStringLiteral("settings-app-version-row-value")), "—");
}

TEST_F(SettingsScene, TheMascotIsHappyWhileConnectedAndABrandWithoutFeaturesShowsOnlyItsLogo) {
    BrandConfig brand = BrandConfig::builtIn();
    // The built-in brand with just this feature switched on. The second half of the test uses the
    // brand unchanged and expects the plain logo in its place.
    brand.features.mascotEasterEgg = true;
    start({brandConfigProvider.overrideWithValue(brand)});
    (void)test::await(container->future(connectionControllerProvider));
    open();
    ASSERT_TRUE(shown(QStringLiteral("settings-mascot")));
    EXPECT_EQ(item(QStringLiteral("settings-mascot"))->property("asset").toString(), "assets/brand/logo-mark.svg");
    EXPECT_NEAR(item(QStringLiteral("settings-mascot"))->opacity(), 0.95, 1e-6);
    engine->publishStatus(EngineStatus{EngineState::connected, std::nullopt});
    ASSERT_TRUE(test::spinUntil([&] {
        // The image depends on the engine's status passing through the graph into the scene, so
        // each round settles the scene before looking.
        scene->settle();
        return item(QStringLiteral("settings-mascot"))->property("asset").toString() == "assets/brand/logo-mark-happy.svg";
    }));
    engine->publishStatus(EngineStatus{EngineState::disconnected, std::nullopt});
    ASSERT_TRUE(test::spinUntil([&] {
        scene->settle();
        return item(QStringLiteral("settings-mascot"))->property("asset").toString() == "assets/brand/logo-mark.svg";
    }));

    // Takes everything down in the same order as the fixture's destructor. The container is then
    // disposed and reset, since start() would otherwise keep the old one and ignore the new brand.
    binding.reset();
    app.reset();
    scene.reset();
    container->dispose();
    container.reset();
    start({brandConfigProvider.overrideWithValue(BrandConfig::builtIn())});
    open();
    EXPECT_FALSE(shown(QStringLiteral("settings-mascot")));
    EXPECT_FALSE(shown(QStringLiteral("settings-brand-morse")));
    ASSERT_TRUE(shown(QStringLiteral("settings-logo")));
    EXPECT_NEAR(item(QStringLiteral("settings-logo"))->opacity(), 0.65, 1e-6);
}

TEST_F(SettingsScene, TheLicencePageListsTheRegisteredTexts) {
    // A static initialiser runs once per process. The registry is shared, so repeating the test in
    // the same process would otherwise add the two entries again and shift the indexes below.
    static const bool added = [] {
        licenceRegistry().addCollector([]() -> QCoro::Task<std::vector<LicenceEntry>> {
            co_return std::vector<LicenceEntry>{{{QStringLiteral("mihomo")}, QStringLiteral("GNU GENERAL PUBLIC LICENSE")},
                                                {{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("<b>MIT</b>")}};
        });
        return true;
    }();
    (void)added;
    start();
    (void)test::await(container->future(appVersionProvider));
    open();
    openCard("settings-section-about");
    scene->click(item(QStringLiteral("settings-licenses")));
    ASSERT_TRUE(test::spinUntil([&] {
        scene->settle();
        return shown(QStringLiteral("settings-license-0-text"));
    }));
    EXPECT_EQ(text(QStringLiteral("settings-license-app-name")), container->read(brandConfigProvider).name);
    EXPECT_EQ(text(QStringLiteral("settings-license-app-version")), QStringLiteral("v") + QStringLiteral(TARVEL_PROJECT_VERSION));
    // The toolkit's own text font first, then what was registered.
    EXPECT_EQ(text(QStringLiteral("settings-license-0-packages")), "DejaVu Sans");
    // The font's licence is long: the later entries are made once the list is scrolled to them.
    QMetaObject::invokeMethod(item(QStringLiteral("settings-license-list")), "positionViewAtEnd");
    // Item 2 exists only after the list has been scrolled and laid out, so its text is waited for
    // and not read at once.
    ASSERT_TRUE(test::spinUntil([&] {
        scene->settle();
        return shown(QStringLiteral("settings-license-2-text"));
    }));
    EXPECT_EQ(text(QStringLiteral("settings-license-1-packages")), "mihomo");
    // An entry that covers several packages shows their names joined by a comma.
    EXPECT_EQ(text(QStringLiteral("settings-license-2-packages")), "a, b");
    // Shown as it stands, never as markup.
    EXPECT_EQ(item(QStringLiteral("settings-license-2-text"))->property("textFormat").toInt(), int(Qt::PlainText));
    // The page is left by its own back button, and the settings screen has to be without it
    // afterwards.
    scene->click(item(QStringLiteral("settings-license-back")));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("settings-license-page")));
}

} // namespace
} // namespace tarvel
