// The excluded-apps page over the real state graph: installed applications from fixture bundles
// through the macOS reader (or a fixed list where system applications matter), icons from a fake
// reader, the excluded list stored in a temporary folder.

#include "answer_gate.h"
#include "bypass_scene_fixture.h"
#include "data/application/base_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "mode/platform_capabilities.h"
#include "platform/app_icons.h"
#include "platform/installed_apps.h"
#include "ui/routes/excluded_apps/excluded_apps_entries.h"
#include "ui/routes/excluded_apps/excluded_apps_icon.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>

#include <functional>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// A reader with a fixed list, for what the macOS scan never reports (system applications).
class ListedApps final : public InstalledAppsReader {
public:
    explicit ListedApps(QList<InstalledApp> apps) : m_apps(std::move(apps)) {}
    // Answers the same list on every call, in the order given, so tests can tell whether the page
    // keeps the reader's order.
    QCoro::Task<QList<InstalledApp>> list() override { co_return m_apps; }

private:
    QList<InstalledApp> m_apps;
};

// Icons by identifier; the ones in `held` answer only when the gate opens.
class FakeIcons final : public AppIconReader {
public:
    // The identifier is taken by value because the coroutine may be suspended at the gate long
    // after the caller's string is gone.
    QCoro::Task<std::optional<QByteArray>> iconPng(QString identifier) override {
        if (held.contains(identifier)) {
            auto waiting = gate.wait();
            co_await waiting;
        }
        // An identifier without an entry gives an empty optional, the same answer as a stored
        // std::nullopt, so tests that do not care about icons can leave `answers` empty.
        co_return answers.value(identifier);
    }
    QHash<QString, std::optional<QByteArray>> answers;
    QSet<QString> held;
    test::AnswerGate gate;
};

// A plain red square, whose colour the icon test looks for again in the drawn scene.
QByteArray pngOf(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ExcludedAppsPage : public test::ExclusionPagesTest {
protected:
    /// Bundles under two application folders of the temporary folder; answers their resolved paths.
    QString bundle(const QString& root, const QString& name) {
        const QString path = folder.path() + QLatin1Char('/') + root + QLatin1Char('/') + name + QStringLiteral(".app");
        QDir().mkpath(path + QStringLiteral("/Contents/MacOS"));
        // Resolved only after mkpath, since canonicalFilePath() answers an empty string for a path
        // that does not exist. On macOS the temporary folder is reached through a symbolic link,
        // so the unresolved path could differ from the identifier used by the page.
        return QFileInfo(path).canonicalFilePath();
    }
    // Scans the same two roots that the tests pass to bundle(), "Applications" and
    // "home/Applications"; a bundle under another root would not be listed.
    std::shared_ptr<InstalledAppsReader> scanner() {
        return std::make_shared<MacosApplicationsReader>(
            QStringList{folder.path() + QStringLiteral("/Applications"), folder.path() + QStringLiteral("/home/Applications")},
            QStringLiteral("/System/"));
    }
    // Builds the graph, stores the exclusions and only then opens the page, because the page
    // divides the apps into sections by what is excluded when it opens. Either reader may be null,
    // which stands for a platform without one.
    void startWith(std::shared_ptr<InstalledAppsReader> reader, QStringList excluded = {},
                   std::shared_ptr<AppIconReader> icons = std::make_shared<FakeIcons>(),
                   std::vector<state::Override> extra = {}) {
        extra.push_back(installedAppsReaderProvider.overrideWithValue(reader));
        extra.push_back(appIconReaderProvider.overrideWithValue(icons));
        start(std::move(extra));
        for (const QString& app : excluded) {
            test::await(container->notifier(excludedAppsProvider)->setExcluded(app, true));
        }
        open(QStringLiteral("ExcludedAppsScreen"));
        // The list is loaded asynchronously; looking before the loading sign has gone would show a
        // page without rows.
        ASSERT_TRUE(test::spinUntil([&] { return !shown("excluded-apps-loading"); }));
        settle();
    }
    // Reads the live list in the graph, not what the page shows. While there is no value yet it
    // answers an empty list, so an empty result alone does not prove that loading has ended.
    [[nodiscard]] QStringList excluded() const {
        return container->read(excludedAppsProvider).value().value_or(QStringList());
    }
    /// The list as the user reads it, top to bottom: headings as "# text", rows as their label,
    /// with "[x]" when checked and the identifier when it is shown.
    [[nodiscard]] QStringList lines() const {
        auto* list = qobject_cast<QQuickItem*>(scene->object("excluded-apps-list"));
        // A hidden list reads the same as one without lines, which is what a search without
        // matches expects and what a test can poll while the page opens.
        if (!list || !list->isVisible()) {
            return {};
        }
        // Lines of an earlier build still waiting for deletion are not shown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
        QList<QQuickItem*> delegates = content->childItems();
        // The order of child items follows their creation and stacking, not their place on screen,
        // so only the y position gives the order the user sees.
        std::sort(delegates.begin(), delegates.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        QStringList out;
        for (QQuickItem* line : delegates) {
            // Only the list's lines, not the view's own items.
            if (!line->isVisible() || line->height() <= 0 || !line->property("heading").isValid()) {
                continue;
            }
            if (line->property("heading").toBool()) {
                out << QStringLiteral("# ") + line->property("headingText").toString();
                continue;
            }
            const QString id = line->property("identifier").toString();
            auto* row = line->findChild<QQuickItem*>(QStringLiteral("excluded-app-") + id);
            auto* label = line->findChild<QQuickItem*>(QStringLiteral("excluded-app-label-") + id);
            auto* path = line->findChild<QQuickItem*>(QStringLiteral("excluded-app-identifier-") + id);
            if (!row || !label || !path) {
                // A row missing one of its parts becomes a line of its own, so the comparison
                // fails with the identifier in the message instead of the test crashing on a null
                // pointer.
                out << QStringLiteral("<row without its parts: ") + id + QLatin1Char('>');
                continue;
            }
            QString text = label->property("text").toString();
            // The path goes in only while it is visible, so a checked row with an ambiguous name
            // reads "Notes (/path/Notes.app) [x]" and an ordinary one "Alpha".
            if (path->isVisible()) {
                text += QStringLiteral(" (") + path->property("text").toString() + QLatin1Char(')');
            }
            if (row->property("checked").toBool()) {
                text += QStringLiteral(" [x]");
            }
            out << text;
        }
        return out;
    }
    // Replaces the query instead of adding to it, so one test can run several searches in a row.
    // The key presses name no item, which is why the field is addressed first with an empty text.
    // Qt maps ControlModifier to the Command key on macOS, so this is Select All there.
    void search(const QString& text) {
        QQuickItem* field = scene->item(QStringLiteral("excluded-apps-search"));
        scene->type(field, QString());
        scene->key(Qt::Key_A, Qt::ControlModifier);
        scene->key(Qt::Key_Backspace);
        scene->type(field, text);
        settle();
    }
};

// Both halves follow the order of the installed apps, not of the picked list: picked as D, B they
// come out as B, D. A picked path that is no longer installed appears on neither side, and the
// system flag plays no part in the split.
TEST(ExcludedAppsSplit, KeepsInputOrderOnBothSides) {
    const QList<InstalledApp> apps{{"/A.app", "A", false}, {"/B.app", "B", false}, {"/C.app", "C", true}, {"/D.app", "D", false}};
    const auto [picked, rest] = splitPickedApps(apps, {"/D.app", "/B.app", "/gone.app"});
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked.at(0).package, "/B.app");
    EXPECT_EQ(picked.at(1).package, "/D.app");
    ASSERT_EQ(rest.size(), 2);
    EXPECT_EQ(rest.at(0).package, "/A.app");
    EXPECT_EQ(rest.at(1).package, "/C.app");
}

TEST_F(ExcludedAppsPage, PickedAppsKeepTheirSectionForTheVisit) {
    const QString alpha = bundle("Applications", "Alpha");
    const QString beta = bundle("Applications", "Beta");
    const QString gamma = bundle("Applications", "Gamma");
    startWith(scanner(), {gamma});
    EXPECT_EQ(textOf("fitted-title"), "Apps outside the VPN");
    // Gamma leads although it sorts last, because the picked section comes first; within the other
    // section the order is by name.
    EXPECT_EQ(lines(), (QStringList{"# Outside the VPN: 1", "Gamma [x]", "# Other apps", "Alpha", "Beta"}));
    EXPECT_TRUE(shown("excluded-apps-clear"));
    auto* heading = scene->item("excluded-apps-picked-heading");
    ASSERT_NE(heading, nullptr);
    // Capitals come from the font alone. The text property keeps its normal case, and that is what
    // lines() compares.
    EXPECT_EQ(qvariant_cast<QFont>(heading->property("font")).capitalization(), QFont::AllUppercase);

    // Checking one among the others leaves it there; the count follows the live list.
    scene->click("excluded-app-" + beta);
    // The save is asynchronous, so the test waits for the stored list first and then lets the page
    // catch up before reading its lines.
    ASSERT_TRUE(test::spinUntil([&] { return excluded().contains(beta); }));
    settle();
    EXPECT_EQ(lines(), (QStringList{"# Outside the VPN: 2", "Gamma [x]", "# Other apps", "Alpha", "Beta [x]"}));

    // Unchecking a picked one leaves it in the picked section.
    scene->click("excluded-app-" + gamma);
    ASSERT_TRUE(test::spinUntil([&] { return !excluded().contains(gamma); }));
    settle();
    // The count is 1 because of Beta, not Gamma: it counts what is excluded now, while the
    // sections still show what was excluded at opening.
    EXPECT_EQ(lines(), (QStringList{"# Outside the VPN: 1", "Gamma", "# Other apps", "Alpha", "Beta [x]"}));

    // Clearing unchecks everything, at once, and takes the button away.
    scene->click(QStringLiteral("excluded-apps-clear"));
    ASSERT_TRUE(test::spinUntil([&] { return excluded().isEmpty(); }));
    settle();
    // The picked section stays even with a count of 0, so no row jumps away under the pointer
    // while the page is open.
    EXPECT_EQ(lines(), (QStringList{"# Outside the VPN: 0", "Gamma", "# Other apps", "Alpha", "Beta"}));
    EXPECT_FALSE(shown("excluded-apps-clear"));
    EXPECT_TRUE(toast().isEmpty());

    // The next visit sorts by what is excluded then.
    test::await(container->notifier(excludedAppsProvider)->setExcluded(alpha, true));
    // Only a new visit divides the apps again; Gamma, now unchecked, returns to its place among
    // the others.
    close();
    open(QStringLiteral("ExcludedAppsScreen"));
    ASSERT_TRUE(test::spinUntil([&] { return !lines().isEmpty(); }));
    EXPECT_EQ(lines(), (QStringList{"# Outside the VPN: 1", "Alpha [x]", "# Other apps", "Beta", "Gamma"}));
}

// The two names differ only in case and count as ambiguous, so both rows show their paths. They
// live in different folders because on a case-insensitive volume, the macOS default, they would be
// one and the same bundle.
TEST_F(ExcludedAppsPage, AmbiguousLabelsShowTheirPathsAndTheSearchLooksAtPathsToo) {
    const QString upper = bundle("Applications", "Notes");
    const QString lower = bundle("home/Applications", "notes");
    bundle("Applications", "Mail");
    bundle("Applications/Utilities", "Terminal");
    startWith(scanner());
    EXPECT_EQ(lines(), (QStringList{"Mail", "Notes (" + upper + ")", "notes (" + lower + ")", "Terminal"}))
        << "no heading while nothing is picked";

    // The first query shows that spaces around it and case are ignored. "utilities" and "home/app"
    // occur in no label, so those matches can come only from the path.
    const struct {
        const char* query;
        QStringList shown;
    } cases[] = {
        {"  MAIL ", {"Mail"}},
        {"utilities", {"Terminal"}},
        {"home/app", {"notes (" + lower + ")"}},
        {"nothing-like-it", {}},
    };
    for (const auto& c : cases) {
        search(QString::fromUtf8(c.query));
        EXPECT_EQ(lines(), c.shown) << c.query;
    }
}

TEST_F(ExcludedAppsPage, SystemAppsAreListedOnDemandOrWhenExcluded) {
    const QList<InstalledApp> apps{{"/Applications/Editor.app", "Editor", false},
                                   {"/System/Applications/Clock.app", "Clock", true},
                                   {"/System/Applications/Photos.app", "Photos", true}};
    // Photos is a system app but already excluded, so it is listed with the switch off; hiding it
    // would leave the user no way to put it back. Clock stays hidden.
    startWith(std::make_shared<ListedApps>(apps), {"/System/Applications/Photos.app"});
    ASSERT_TRUE(shown("excluded-apps-system"));
    EXPECT_EQ(lines(), (QStringList{"# Outside the VPN: 1", "Photos [x]", "# Other apps", "Editor"}))
        << "an excluded system app stays listed";

    scene->click(QStringLiteral("excluded-apps-system"));
    settle();
    EXPECT_TRUE(scene->object("excluded-apps-system-switch")->property("checked").toBool());
    // Clock follows Editor, as in the reader's list, so the page does not sort the apps again.
    EXPECT_EQ(lines(), (QStringList{"# Outside the VPN: 1", "Photos [x]", "# Other apps", "Editor", "Clock"}));
    // The first click was on the whole row and this one is on the switch inside it; each must flip
    // the setting exactly once.
    scene->click(QStringLiteral("excluded-apps-system-switch"));
    settle();
    EXPECT_EQ(lines(), (QStringList{"# Outside the VPN: 1", "Photos [x]", "# Other apps", "Editor"}));
}

// A list read while it changes: the system applications come in and go again and another
// application is excluded elsewhere, while the user has scrolled halfway and an application's row
// has the focus. The row stays, in sight and with the focus, and Space still flips it.
TEST_F(ExcludedAppsPage, LinesComingAndGoingKeepTheFocusedRowInSightWithTheFocus) {
    QList<InstalledApp> apps;
    for (int i = 0; i < 40; ++i) {
        // Every fourth app, 1, 5 and so on up to 37, is a system one: 10 of the 40, spread out so
        // that lines are inserted and removed both above and below the focused row.
        const bool system = i % 4 == 1;
        const QString name = QStringLiteral("%1 %2").arg(system ? "System" : "App").arg(i, 2, 10, QLatin1Char('0'));
        apps << InstalledApp{(system ? QStringLiteral("/System/Applications/") : QStringLiteral("/Applications/")) + name +
                                 QStringLiteral(".app"),
                             name, system};
    }
    // Excluding the first app gives the list both headings from the start, so the line counts
    // below include two headings throughout.
    startWith(std::make_shared<ListedApps>(apps), {apps.at(0).package});
    auto* list = scene->item(QStringLiteral("excluded-apps-list"));
    ASSERT_NE(list, nullptr);
    scrollHalfway(list);
    // QPointer turns null when the item is destroyed, which is how the steps below notice a
    // delegate that was made anew instead of kept.
    QPointer<QQuickItem> line = rowAt(list, list->height() / 2);
    ASSERT_NE(line, nullptr);
    const QString id = line->property("identifier").toString();
    // The row has to outlive the steps, so it must not be a heading or a system app, which the
    // second step takes away.
    ASSERT_TRUE(id.startsWith(QStringLiteral("/Applications/"))) << id.toStdString();
    QPointer<QQuickItem> row = line->findChild<QQuickItem*>(QStringLiteral("excluded-app-") + id);
    ASSERT_NE(row, nullptr);
    row->forceActiveFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(row->hasActiveFocus());
    auto* model = qobject_cast<QAbstractItemModel*>(list->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    // A model reset makes a view drop its delegates and with them the focus, so the model has to
    // report its changes as single insertions, moves or removals.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QObject* page = scene->item(QStringLiteral("excludedAppsScreen"))->property("viewModel").value<QObject*>();
    ASSERT_NE(page, nullptr);

    // The counts are apps plus two headings: 40 + 2 = 42 with the system apps and 30 + 2 = 32
    // without. Picking another app leaves 32, since it stays in its section until the next visit.
    // That change goes through the provider, as one made outside this page would.
    const struct {
        const char* name;
        std::function<void()> change;
        int lines;
    } steps[] = {
        {"the system applications come in", [&] { page->setProperty("showSystem", true); }, 42},
        {"the system applications go", [&] { page->setProperty("showSystem", false); }, 32},
        {"another one is picked elsewhere", [&] { test::await(container->notifier(excludedAppsProvider)->setExcluded(apps.at(2).package, true)); }, 32},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        settle();
        // Checked before the row is used, since a destroyed row would be a null pointer in the
        // lines that follow.
        ASSERT_TRUE(line && row) << "the focused line was made again";
        EXPECT_TRUE(row->hasActiveFocus());
        EXPECT_EQ(list->property("count").toInt(), step.lines);
        // Mapped to the list itself rather than its scrolled content, so 0 is the top edge of the
        // visible area and the whole row has to lie within the list's height.
        const double top = row->mapToItem(list, QPointF(0, 0)).y();
        EXPECT_TRUE(top >= 0 && top + row->height() <= list->height()) << "the row stays in sight, at " << top;
    }
    EXPECT_EQ(resets.count(), 0);

    // The key goes to whatever has the focus, so this shows that the focus is still usable after
    // the changes and not merely reported.
    scene->key(Qt::Key_Space);
    ASSERT_TRUE(test::spinUntil([&] { return excluded().contains(id); }));
    settle();
    EXPECT_TRUE(row->property("checked").toBool());
    EXPECT_TRUE(row->hasActiveFocus());
}

TEST_F(ExcludedAppsPage, WithoutSystemAppsOrAnyAppTheRowsThatNeedThemStayAway) {
    const struct {
        const char* name;
        bool withReader;
        QList<InstalledApp> apps;
        bool noneText;
    } cases[] = {
        {"no reader", false, {}, true},
        {"a reader that lists nothing", true, {}, true},
        {"no system app", true, {{"/Applications/Editor.app", "Editor", false}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null reader and a reader with an empty list must look the same to the user: the text
        // about no apps and no switch for system apps.
        startWith(c.withReader ? std::make_shared<ListedApps>(c.apps) : nullptr);
        EXPECT_FALSE(shown("excluded-apps-system"));
        EXPECT_EQ(shown("excluded-apps-none"), c.noneText);
        if (c.noneText) {
            EXPECT_EQ(textOf("excluded-apps-none"), "No apps to choose from on this device.");
        }
        EXPECT_TRUE(shown("excluded-apps-search"));
        // Each case needs a graph and a page of its own. The page reads from the container, so the
        // binding and the scene go first and the container is disposed last.
        binding.reset();
        scene.reset();
        container->dispose();
        container.reset();
    }
}

TEST_F(ExcludedAppsPage, TheRoutingNoticeShowsOnlyWhereExclusionWorksByRules) {
    // Written before the graph starts, so the routing mode is already "global" when the settings
    // are first read.
    folder.writeJson(QStringLiteral("app_settings.json"), Json{{"routingMode", "global"}});
    for (const PerAppExclusion mode : {PerAppExclusion::rules, PerAppExclusion::appPackages}) {
        PlatformCapabilities capabilities = hostPlatformCapabilities();
        capabilities.perAppExclusion = mode;
        startWith(std::make_shared<ListedApps>(QList<InstalledApp>{{"/Applications/Editor.app", "Editor", false}}), {},
                  std::make_shared<FakeIcons>(), {platformCapabilitiesProvider.overrideWithValue(capabilities)});
        // The explanation appears in both modes. Waiting for it keeps the second case, where the
        // notice must be absent, from passing just because the page was not ready.
        ASSERT_TRUE(test::spinUntil([&] { return shown("excluded-apps-explanation"); }));
        settle();
        EXPECT_EQ(shown("bypass-activate-rules"), mode == PerAppExclusion::rules);
        binding.reset();
        scene.reset();
        container->dispose();
        container.reset();
    }
}

TEST_F(ExcludedAppsPage, IconsComeFromTheReaderOrFallBackToTheGenericOne) {
    // This local hides the fixture's shown() for the rest of the test, so visibility cannot be
    // asked for by that name here.
    const QString shown = bundle("Applications", "Shown");
    const QString blank = bundle("Applications", "Blank");
    const QString broken = bundle("Applications", "Broken");
    const QString slow = bundle("Applications", "Slow");
    auto icons = std::make_shared<FakeIcons>();
    // The four answers cover a usable picture, no picture, bytes that do not decode and an answer
    // still on its way. Only the first may show an image at once, and the middle two have to end
    // in the same generic icon.
    icons->answers.insert(shown, pngOf(128));
    icons->answers.insert(blank, std::nullopt);
    icons->answers.insert(broken, QByteArray("not a picture"));
    icons->answers.insert(slow, pngOf(64));
    icons->held.insert(slow);
    startWith(scanner(), {}, icons);
    scene->themeInputs().setUiScale(1.25);
    settle();
    auto state = [&](const QString& id) { return scene->object("excluded-app-icon-" + id)->property("iconState").toString(); };
    ASSERT_TRUE(test::spinUntil([&] { return state(shown) == "image"; }));
    EXPECT_EQ(state(blank), "generic");
    EXPECT_EQ(state(broken), "generic");
    EXPECT_EQ(state(slow), "pending") << "an empty square while the answer is pending";
    QQuickItem* square = scene->item("excluded-app-icon-" + shown);
    // The square follows the interface scale: 35 at 1.25 means 28 at scale 1.
    EXPECT_DOUBLE_EQ(square->width(), 35.0);
    auto* painted = square->findChild<ExcludedAppIconItem*>();
    ASSERT_NE(painted, nullptr);
    // The picture is decoded for the pixels it will cover, the square's width on this screen's
    // pixel ratio, and not at the 128 pixels of the source.
    EXPECT_EQ(painted->decodedWidth(), ExcludedAppIconItem::decodeWidth(35.0, scene->window().effectiveDevicePixelRatio()));
    // The picture is drawn in the square.
    const QColor centre = scene->pixel(square->mapToScene(QPointF(square->width() / 2, square->height() / 2)));
    // The source colour is (200, 30, 30); the wide margins allow for scaling and colour conversion
    // but still rule out an empty square or another picture.
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 80);

    // The request held since the page opened now completes, and the row must move from pending to
    // the picture without being opened again.
    icons->gate.open(true);
    ASSERT_TRUE(test::spinUntil([&] { return state(slow) == "image"; }));
}

TEST_F(ExcludedAppsPage, WithoutAnIconReaderEveryRowShowsTheGenericIcon) {
    const QString app = bundle("Applications", "Editor");
    startWith(scanner(), {}, nullptr);
    // Read without waiting: with no reader there is no answer to wait for, so the row must not
    // pass through "pending".
    EXPECT_EQ(scene->object("excluded-app-icon-" + app)->property("iconState").toString(), "generic");
}

TEST_F(ExcludedAppsPage, AFailedSaveKeepsTheCheckbox) {
    const QString app = bundle("Applications", "Bank");
    startWith(scanner());
    // Set once the page is open, so that the save made by the click is the one that fails.
    appsSaves->fail = true;
    scene->click("excluded-app-" + app);
    // The stored list does not change when a save fails, so the toast is the only sign that the
    // attempt has ended.
    ASSERT_TRUE(test::spinUntil([&] { return !toast().isEmpty(); }));
    settle();
    EXPECT_EQ(toast(), "Could not save changes. Try again.");
    // No "[x]" and no heading: the checkbox shows what was stored and not what was clicked.
    EXPECT_EQ(lines(), QStringList{"Bank"});
    EXPECT_TRUE(excluded().isEmpty());
}

} // namespace
} // namespace tarvel
