// The traffic views over the real state graph (scripted engine, fake clock, settings in a
// temporary folder) in an offscreen window: the window menu, the chart toggle, the section's
// layouts, the statistics' order and texts, and the chart's one-second ticker.

#include "data/notify/notification_localizations.h"
#include "data/session/connection_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/settings/traffic_chart_visible_notifier.h"
#include "data/traffic/traffic_history_notifier.h"
#include "i18n/app_localizations.h"
#include "provider_graph_fixture.h"
#include "support/colours.h"
#include "support/scene_page.h"
#include "text/bundled_fonts.h"
#include "ui/traffic/home_session_stats_layout.h"
#include "ui/traffic/session_stats_model.h"
#include "ui/traffic/traffic_chart_model.h"
#include "ui/traffic/traffic_section_model.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

using test::near;
using test::over;

// Joins the scripted state graph with an offscreen QML scene. Models are built on the container
// and owned by the scene, so both must exist before model() or load() is called, and dropping the
// scene drops its models with it. A test that runs several cases calls start() again for each.
class TrafficViews : public test::ProviderGraphTest, public test::ScenePage {
protected:
    // Safe to call repeatedly within a test: a second call tears down the former graph first. The
    // settings folder is not emptied, so choices saved by an earlier case are loaded again by the
    // next one.
    void start(QSize window = QSize(800, 600)) {
        if (container) {
            // Another graph and window for the next case: the views go first, then the saves end.
            scene.reset();
            drainSettingsWrites();
            container->dispose();
            container.reset();
        }
        make();
        (void)test::await(container->future(connectionControllerProvider));
        (void)container->read(trafficHistoryProvider);
        (void)container->read(trafficChartVisibleProvider);
        // Reading the two providers starts their loads of the stored window and flag; this pause
        // lets them finish before a view is built on the defaults.
        test::spinFor(20ms);
        scene = std::make_unique<test::QmlScene>(window);
    }
    // Settling the scene after the state has changed lets bindings and layouts catch up, so tests
    // can look up items straight afterwards.
    void status(EngineState state) {
        engine->publishStatus(EngineStatus{state, std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == state; }));
        scene->settle();
    }
    // Waits for the sample count to grow, so it works only while the history takes samples, that
    // is while connected, and below the cap of 1800, where the count would stop growing. Absent
    // totals are passed on as absent, not as zero. Traffic takes upload before download in both
    // pairs, the reverse of the arguments here.
    void frame(std::int64_t down, std::int64_t up, std::optional<std::int64_t> downTotal = std::nullopt,
               std::optional<std::int64_t> upTotal = std::nullopt) {
        const auto before = container->read(trafficHistoryProvider).samples.size();
        engine->publishTraffic(Traffic{up, down, upTotal, downTotal});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(trafficHistoryProvider).samples.size() > before; }));
        scene->settle();
    }
    // The scene owns the result, so the pointer is dead after scene.reset() or another start(),
    // and the test must ask for a new model then.
    template <typename M>
    M* model() {
        return scene->own(std::make_unique<M>(*container));
    }
    // Wraps one component in a small QML document and hands the model over as an initial property,
    // so it is there when the first bindings run. The extra text goes on a single line, so several
    // properties need semicolons between them. Both texts are filled in by one arg call, which
    // leaves any percent sign inside the extra text alone.
    QQuickItem* load(const QString& type, const QString& property, QObject* model, const QString& extra = {}) {
        QQuickItem* root = scene->loadQml(QStringLiteral("import QtQuick\nimport Tarvel.App\n%1 { %2 }\n")
                                              .arg(type, extra)
                                              .toUtf8(),
                                          {{property, QVariant::fromValue(model)}});
        // A failed load is reported together with the QML errors but does not stop the test, since
        // a fatal assertion cannot be used in a function that returns a value.
        EXPECT_NE(root, nullptr) << scene->lastErrors().toStdString();
        (void)scene->grab();  // positioners lay out before a frame
        return root;
    }
    [[nodiscard]] const AppTheme& currentTheme() const { return theme().current(); }
    // Grabs a frame first, because positioners have not placed their children before one. A
    // missing item gives (-1, -1), which fails the position checks instead of dereferencing null.
    [[nodiscard]] QPointF topLeftOf(const QString& objectName) {
        (void)scene->grab();
        QQuickItem* item = scene->item(objectName);
        return item ? item->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
    }
    // Accessible is an attached property, so its name resolves only with the item's own QML
    // context, where the type has been imported.
    static QVariant accessible(QQuickItem* item, const char* property) {
        return QQmlProperty(item, QStringLiteral("Accessible.") + QLatin1String(property), qmlContext(item)).read();
    }
};

TEST_F(TrafficViews, TheWindowMenuShowsTenMinutesFirstAndAChoiceRescalesAndIsSaved) {
    start();
    auto* chart = model<TrafficChartModel>();
    load(QStringLiteral("TrafficChartControls"), QStringLiteral("chartModel"), chart);
    EXPECT_EQ(textOf("traffic-chart-window-label"), "10 min");

    // A burst seven minutes ago lifts the scale; the last minutes were quiet.
    status(EngineState::connected);
    frame(5000, 0);
    clock->advance(7min);
    frame(100, 0);
    EXPECT_EQ(chart->scale(), 16384);

    scene->click("traffic-chart-window-button");
    QObject* menu = scene->object("traffic-chart-window-menu");
    ASSERT_NE(menu, nullptr);
    // Either flag will do, since a popup is already visible while its opening transition runs and
    // reports opened only at the end of it.
    EXPECT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
    const std::pair<int, const char*> entries[] = {{1, "1 min"}, {5, "5 min"}, {10, "10 min"}, {30, "30 min"}};
    // Starting below zero lets the first entry sit at y 0; after that each entry must lie lower
    // than the one before it.
    double lastY = -1;
    for (const auto& [minutes, label] : entries) {
        const QString name = QStringLiteral("traffic-chart-window-option-%1").arg(minutes);
        QQuickItem* option = scene->item(name);
        ASSERT_NE(option, nullptr) << minutes;
        EXPECT_GT(option->mapToScene({0, 0}).y(), lastY) << "in order";
        lastY = option->mapToScene({0, 0}).y();
        EXPECT_EQ(option->property("text").toString(), label);
    }

    scene->click(QStringLiteral("traffic-chart-window-option-5"));
    EXPECT_EQ(textOf("traffic-chart-window-label"), "5 min");
    EXPECT_EQ(chart->windowMinutes(), 5);
    EXPECT_EQ(chart->scale(), 512);  // the burst is outside the last five minutes
    EXPECT_FALSE(menu->property("visible").toBool());
    ASSERT_TRUE(test::spinUntil([&] { return settings().value("trafficChartWindow", Json()) == "m5"; }));

    // A second tap on the button closes the menu it opened.
    scene->click("traffic-chart-window-button");
    EXPECT_TRUE(menu->property("visible").toBool());
    scene->click("traffic-chart-window-button");
    EXPECT_FALSE(menu->property("visible").toBool());
}

// Checks spacing on real scene rectangles. The narrow width is taken from the widths measured in
// the wide layout, so the test holds for whatever width the bundled font gives the texts.
TEST_F(TrafficViews, InlineControlsAreTwelveApartInARunEightBetweenRunsAndCentredOnTheirRun) {
    start();
    auto* chart = model<TrafficChartModel>();
    const auto rect = [&](const char* name) {
        QQuickItem* item = scene->item(QString::fromLatin1(name));
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    // Wide: one run, 12 apart, the legend centred on the button's height.
    load(QStringLiteral("TrafficChartControls"), QStringLiteral("chartModel"), chart, QStringLiteral("width: 600"));
    const QRectF button = rect("traffic-chart-window-button");
    const QRectF upload = rect("traffic-chart-legend-upload");
    const QRectF download = rect("traffic-chart-legend-download");
    EXPECT_NEAR(upload.left() - button.right(), 12, 0.5);
    EXPECT_NEAR(download.left() - upload.right(), 12, 0.5);
    EXPECT_NEAR(upload.center().y(), button.center().y(), 0.5);
    EXPECT_NEAR(download.center().y(), button.center().y(), 0.5);
    // Narrow: the legend wraps under the button, 8 below it.
    scene.reset();
    start();
    chart = model<TrafficChartModel>();
    // One pixel less than the button, the gap and the first legend entry need together, so the
    // entry must move to the next run.
    const double narrow = button.width() + 12 + upload.width() - 1;
    load(QStringLiteral("TrafficChartControls"), QStringLiteral("chartModel"), chart, QStringLiteral("width: %1").arg(narrow));
    const QRectF wrappedButton = rect("traffic-chart-window-button");
    const QRectF wrapped = rect("traffic-chart-legend-upload");
    EXPECT_NEAR(wrapped.left(), wrappedButton.left(), 0.5);
    EXPECT_NEAR(wrapped.top(), wrappedButton.bottom() + 8, 0.5);
}

TEST_F(TrafficViews, TheToggleShowsAndHidesTheChartAndSavesTheChoice) {
    start();
    status(EngineState::connected);
    auto* section = model<TrafficSectionModel>();
    load(QStringLiteral("HomeTrafficSection"), QStringLiteral("sectionModel"), section, QStringLiteral("width: 800"));
    QQuickItem* toggle = scene->item("home-traffic-chart-toggle");
    ASSERT_NE(toggle, nullptr);
    const QColor window = scene->window().color();
    // Reads the fill six pixels from the right edge at half height, away from the text. The item
    // is looked up on each call because showing or hiding the chart can put another toggle in its
    // place.
    const auto fill = [&] {
        QQuickItem* t = scene->item("home-traffic-chart-toggle");
        return scene->pixel(t->mapToScene(QPointF(t->width() - 6, t->height() / 2)));
    };

    EXPECT_EQ(textOf("home-traffic-chart-toggle-text"), "Show traffic chart");
    EXPECT_EQ(accessible(toggle, "name").toString(), "Show traffic chart");
    EXPECT_EQ(accessible(toggle, "role").toInt(), int(QAccessible::Button));
    EXPECT_TRUE(accessible(toggle, "checkable").toBool());
    EXPECT_FALSE(accessible(toggle, "checked").toBool());
    // The track colour is translucent, so the expected pixel is that colour laid over the window's
    // own. The checked state below is the primary colour at 12 % over the same background.
    EXPECT_TRUE(near(fill(), over(currentTheme().surfaces.track.toQColor(), currentTheme().surfaces.track.a, window), 1));
    EXPECT_EQ(scene->item("traffic-chart-panel"), nullptr);

    scene->click("home-traffic-chart-toggle");
    EXPECT_TRUE(container->read(trafficChartVisibleProvider));
    ASSERT_TRUE(test::spinUntil([&] { return settings().value("trafficChartVisible", Json()) == true; }));
    toggle = scene->item("home-traffic-chart-toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_NE(scene->item("traffic-chart-panel"), nullptr);
    EXPECT_EQ(textOf("home-traffic-chart-toggle-text"), "Hide traffic chart");
    EXPECT_EQ(accessible(toggle, "name").toString(), "Hide traffic chart");
    EXPECT_TRUE(accessible(toggle, "checked").toBool());
    // The fill changes through an animation, so its clock is stepped past the end before the pixel
    // is compared.
    scene->stepAnimations(250);
    EXPECT_TRUE(near(fill(), over(currentTheme().scheme.primary.toQColor(), 0.12, window), 2));

    scene->click("home-traffic-chart-toggle");
    EXPECT_FALSE(container->read(trafficChartVisibleProvider));
    ASSERT_TRUE(test::spinUntil([&] { return settings().value("trafficChartVisible", Json()) == false; }));
    EXPECT_EQ(textOf("home-traffic-chart-toggle-text"), "Show traffic chart");
    EXPECT_EQ(scene->item("traffic-chart-panel"), nullptr);

    // The texts follow a change of language.
    test::await(container->notifier(localeProvider)->set(AppLocale(QStringLiteral("ru"))));
    scene->settle();
    EXPECT_EQ(textOf("home-traffic-chart-toggle-text"), QStringLiteral("Показать график"));
    scene->click("home-traffic-chart-toggle");
    EXPECT_EQ(textOf("home-traffic-chart-toggle-text"), QStringLiteral("Скрыть график"));
    EXPECT_EQ(textOf("traffic-chart-window-label"), QStringLiteral("10 мин"));
}

// The stored flag alone does not show the chart: the toggle reads unchecked and offers to show it
// until the engine is connected. The flag itself survives, so connecting brings the panel up
// without a click, and an error takes it away again.
TEST_F(TrafficViews, OutsideConnectedOnlyTheToggleShowsEvenWithTheStoredFlagOn) {
    folder.writeJson(QStringLiteral("app_settings.json"), {{"trafficChartVisible", true}});
    start();
    ASSERT_TRUE(test::spinUntil([&] { return container->read(trafficChartVisibleProvider); }));
    auto* section = model<TrafficSectionModel>();
    load(QStringLiteral("HomeTrafficSection"), QStringLiteral("sectionModel"), section, QStringLiteral("width: 800"));

    for (EngineState state : {EngineState::disconnected, EngineState::connecting}) {
        // The graph starts out disconnected, so the first round checks that initial state without
        // publishing a status.
        if (state != EngineState::disconnected) {
            status(state);
        }
        EXPECT_NE(scene->item("home-traffic-toggle-only"), nullptr) << int(state);
        EXPECT_EQ(scene->item("traffic-chart-panel"), nullptr);
        EXPECT_EQ(scene->item("traffic-chart-controls"), nullptr);
        EXPECT_EQ(textOf("home-traffic-chart-toggle-text"), "Show traffic chart");
        EXPECT_FALSE(accessible(scene->item("home-traffic-chart-toggle"), "checked").toBool());
    }
    status(EngineState::connected);
    EXPECT_NE(scene->item("traffic-chart-panel"), nullptr);
    EXPECT_EQ(textOf("home-traffic-chart-toggle-text"), "Hide traffic chart");
    status(EngineState::error);
    EXPECT_EQ(scene->item("traffic-chart-panel"), nullptr);
    EXPECT_EQ(textOf("home-traffic-chart-toggle-text"), "Show traffic chart");
}

// The width decides the form: 600 gives the row and 599 the column. The statistics below the chart
// exist only in the column, and there statsBelow merely switches their visibility.
TEST_F(TrafficViews, OneRowFrom600AColumnBelowWithTheStatisticsWhenAsked) {
    struct Case {
        int width;
        bool statsBelow;
    };
    for (const Case c : {Case{600, false}, Case{599, true}, Case{599, false}}) {
        SCOPED_TRACE(c.width);
        start(QSize(c.width, 700));
        container->notifier(trafficChartVisibleProvider)->setVisible(true);
        status(EngineState::connected);
        auto* section = model<TrafficSectionModel>();
        load(QStringLiteral("HomeTrafficSection"), QStringLiteral("sectionModel"), section,
             QStringLiteral("width: %1; height: 700; chartHeight: 150; statsBelow: %2")
                 .arg(c.width)
                 .arg(c.statsBelow ? "true" : "false"));

        QQuickItem* panel = scene->item("traffic-chart-panel");
        QQuickItem* controls = scene->item("traffic-chart-controls");
        QQuickItem* toggle = scene->item("home-traffic-chart-toggle");
        ASSERT_TRUE(panel && controls && toggle);
        EXPECT_DOUBLE_EQ(panel->height(), 150);
        const QPointF p = topLeftOf("traffic-chart-panel");
        const QPointF k = topLeftOf("traffic-chart-controls");
        const QPointF t = topLeftOf("home-traffic-chart-toggle");
        QQuickItem* stats = scene->item("home-session-stats-below");
        if (c.width >= 600) {
            // Controls over the toggle on the left, the panel filling the rest, bottoms aligned.
            EXPECT_NE(scene->item("home-traffic-row"), nullptr);
            EXPECT_LT(k.y(), t.y());
            // At least and not exactly 12 to the right of the toggle, because the controls above
            // it may be wider and then set where the panel begins.
            EXPECT_GE(p.x(), t.x() + toggle->width() + 12 - 0.5);
            EXPECT_NEAR(p.x() + panel->width(), c.width, 0.5);
            EXPECT_NEAR(p.y() + panel->height(), t.y() + toggle->height(), 0.5);
            EXPECT_EQ(stats, nullptr);
        } else {
            // Controls, panel, toggle, then the statistics, top to bottom and full width.
            EXPECT_NE(scene->item("home-traffic-column"), nullptr);
            EXPECT_LT(k.y(), p.y());
            EXPECT_NEAR(p.y() + panel->height() + 12, t.y(), 0.5);
            EXPECT_NEAR(panel->width(), c.width, 0.5);
            EXPECT_DOUBLE_EQ(t.x(), 0);
            ASSERT_NE(stats, nullptr);
            EXPECT_EQ(stats->isVisible(), c.statsBelow);
            if (c.statsBelow) {
                // Vertical distance between the toggle and the statistics is the same 12 as
                // between the panel and the toggle.
                EXPECT_NEAR(topLeftOf("home-session-stats-below").y(), t.y() + toggle->height() + 12, 0.5);
            }
        }
        scene.reset();
    }
}

// Two inputs decide the order. From a window width of 600 there is one column with the rates
// first, even with room for three. Below 600 the totals lead, and the rates stand in a second
// column if the offered width holds two columns and a gap of 16, or else follow underneath.
TEST_F(TrafficViews, StatisticsOrderByWindowAndRoom) {
    struct Case {
        int window;
        double offered;  // the width on offer, in columns
        std::vector<const char*> columnOne;
        std::vector<const char*> columnTwo;
    };
    const Case cases[] = {
        {600, 3, {"download", "upload", "received", "sent"}, {}},
        {599, 2.2, {"received", "sent"}, {"download", "upload"}},
        {599, 1.5, {"received", "sent", "download", "upload"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        start(QSize(c.window, 500));
        auto* stats = model<SessionStatsModel>();
        const double w = stats->columnWidth();
        EXPECT_GE(w, 114);
        load(QStringLiteral("HomeSessionStats"), QStringLiteral("statsModel"), stats,
             QStringLiteral("objectName: \"home-session-stats-corner\"; offeredWidth: %1").arg(c.offered * w));
        ASSERT_NE(scene->item("home-session-stats"), nullptr);
        EXPECT_EQ(accessible(scene->root(), "name").toString(), "This session");
        // Checks one column from top to bottom: a shared left edge, each cell below the last, and
        // the full column width. An empty list passes without looking at anything.
        const auto check = [&](const std::vector<const char*>& column, double x) {
            double lastY = -1;
            for (const char* key : column) {
                const QString name = QStringLiteral("home-stat-") + QLatin1String(key);
                ASSERT_NE(scene->item(name), nullptr) << key;
                const QPointF at = topLeftOf(name);
                EXPECT_NEAR(at.x(), x, 0.5) << key;
                EXPECT_GT(at.y(), lastY) << key;
                lastY = at.y();
                EXPECT_DOUBLE_EQ(scene->item(name)->width(), w);
            }
        };
        check(c.columnOne, 0);
        check(c.columnTwo, w + 16);
        // The width asked for depends on the window alone: below 600 it is that of two columns,
        // even in the case where the offered room only allowed one.
        EXPECT_DOUBLE_EQ(stats->statsWidth(c.window), c.window < 600 ? 2 * w + 16 : w);
        scene.reset();
    }
}

// The models are asked for their width after each change of language or scale and compared with a
// new measurement, so a width remembered for another language or scale would differ. Two models
// run side by side to show that one does not spoil the other's result.
TEST_F(TrafficViews, TheColumnWidthFollowsTheLanguageAndTheScaleBackAndForth) {
    start();
    SessionStatsModel stats(*container);
    SessionStatsModel other(*container);
    // What the column needs, measured afresh with the model's own fonts and the texts in force.
    const auto fresh = [&] {
        QFont label = stats.labelFont();
        label.setPixelSize(9);
        QFont value = stats.valueFont();
        value.setPixelSize(10);
        const AppLocalizations& catalogue = notificationLocalizations(*container);
        return homeStatColumnWidth(label, homeStatLabels(catalogue), stats.uiScale(), value,
                                   homeStatWidestValues(catalogue), stats.uiScale(), measureTextWidth);
    };
    const double english = stats.columnWidth();
    EXPECT_DOUBLE_EQ(english, fresh());
    struct Case {
        const char* language;
        double scale;
    };
    // Each language and scale a second time after the others, on both models.
    const Case cases[] = {{"en", 1.5}, {"ru", 1.5}, {"ru", 1}, {"en", 1}, {"ru", 1.5}, {"en", 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.scale));
        test::await(container->notifier(localeProvider)->set(AppLocale(QString::fromLatin1(c.language))));
        stats.setUiScale(c.scale);
        other.setUiScale(c.scale);
        EXPECT_DOUBLE_EQ(stats.columnWidth(), fresh());
        EXPECT_DOUBLE_EQ(other.columnWidth(), stats.columnWidth());
        // The gap between the columns grows with the scale as well: 16 becomes 24 at 1.5.
        EXPECT_DOUBLE_EQ(stats.statsWidth(599), 2 * stats.columnWidth() + 16 * c.scale);
    }
    EXPECT_GT(stats.columnWidth(), english);
}

TEST_F(TrafficViews, RatesReadADashBeforeTheFirstFrameBesideTheSessionTotals) {
    start();
    auto* stats = model<SessionStatsModel>();
    load(QStringLiteral("HomeSessionStats"), QStringLiteral("statsModel"), stats);
    // Searches only the cell's direct children, since each of the four cells may have a child of
    // the same name. The fallback text makes a wrong name readable in the failure message.
    const auto value = [&](const char* key) {
        QQuickItem* cell = scene->item(QStringLiteral("home-stat-") + QLatin1String(key));
        for (QQuickItem* child : cell ? cell->childItems() : QList<QQuickItem*>()) {
            if (child->objectName() == "value") {
                return child->property("text").toString();
            }
        }
        return QStringLiteral("<missing>");
    };
    status(EngineState::connected);
    EXPECT_EQ(value("download"), "—");
    EXPECT_EQ(value("upload"), "—");
    EXPECT_EQ(value("received"), "0 KB");
    EXPECT_EQ(value("sent"), "0 KB");

    // A frame without the core's running totals adds its rates to the session's counts.
    frame(1'250'000, 62'500);
    EXPECT_EQ(value("download"), "10 Mbit/s");
    EXPECT_EQ(value("upload"), "500 kbit/s");
    EXPECT_EQ(value("received"), "1.2 MB");
    EXPECT_EQ(value("sent"), "61 KB");

    // Once the session has ended the rate goes back to a dash and not to zero.
    status(EngineState::disconnected);
    EXPECT_EQ(value("download"), "—");
}

// Two panels share one model, so its ticker must run as long as at least one of them is visible.
// Creating, showing, hiding and deleting the second panel may each withdraw only that panel's own
// request.
TEST_F(TrafficViews, AHiddenPanelNeverStopsTheShownPanelsTicker) {
    start(QSize(400, 400));
    // Kept until the panels are gone, so that their bindings never see it destroyed first.
    TrafficChartModel* chart = scene->own(std::make_unique<TrafficChartModel>(*container));
    // The home screen's two forms, the wide one shown and the narrow one hidden.
    QQuickItem* root = scene->loadQml(QByteArrayLiteral("import QtQuick\nimport Tarvel.App\n"
                                                        "Item {\n"
                                                        "    required property TrafficChartModel chart\n"
                                                        "    TrafficChartPanel { objectName: \"wide\"; width: 400; chartModel: chart }\n"
                                                        "    TrafficChartPanel { objectName: \"narrow\"; width: 400; visible: false; chartModel: chart }\n"
                                                        "}\n"),
                                      {{QStringLiteral("chart"), QVariant::fromValue(chart)}});
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    EXPECT_TRUE(chart->ticking()) << "the hidden panel does not cancel the shown one";
    QQuickItem* narrow = scene->item(QStringLiteral("narrow"));
    narrow->setVisible(true);
    narrow->setVisible(false);
    EXPECT_TRUE(chart->ticking());
    // Deleting a panel that is already hidden is a path of its own: its request is gone by then,
    // and its end must not take away the other panel's.
    delete narrow;
    EXPECT_TRUE(chart->ticking());

    status(EngineState::connected);
    const double now = chart->nowMicros();
    clock->advance(1s);
    scene->settle();
    EXPECT_DOUBLE_EQ(chart->nowMicros(), now + 1e6) << "the shown panel's axis still moves";

    // The other panel has been deleted, so hiding this one leaves none on show.
    scene->item(QStringLiteral("wide"))->setVisible(false);
    EXPECT_FALSE(chart->ticking()) << "with no panel shown the ticker stops";
}

// Follows the drawn line in pixels as well as the model's time, so a model that moves while the
// panel fails to repaint is caught too.
TEST_F(TrafficViews, TheTickerMovesTheLineEachSecondWhileConnectedOnly) {
    start(QSize(400, 200));
    // Outlives the scene, to see the panel stop its ticker when it goes.
    const auto chartOwner = std::make_unique<TrafficChartModel>(*container);
    TrafficChartModel* chart = chartOwner.get();
    // The shortest window makes one second a sixtieth of the plot, a shift of several pixels that
    // a pixel scan can tell from rounding.
    chart->chooseWindow(1);
    load(QStringLiteral("TrafficChartPanel"), QStringLiteral("chartModel"), chart,
         QStringLiteral("width: 400; chartHeight: 200"));
    ASSERT_TRUE(chart->ticking());
    const QColor download = QColor::fromRgba(0xFF5BA4F5);  // the dark theme's download blue
    // The rightmost pixel of the download line.
    const auto lineEnd = [&] {
        const QImage image = scene->grab().convertToFormat(QImage::Format_ARGB32);
        for (int x = image.width() - 1; x >= 0; --x) {
            for (int y = 0; y < image.height(); ++y) {
                if (near(image.pixelColor(x, y), download, 2)) {
                    return x;
                }
            }
        }
        return -1;
    };

    status(EngineState::connected);
    // Two samples 20 s apart give the line a length to draw. The rate of 375 stays below the axis
    // top, which is 625 or 750 at the lowest scale, so the line runs inside the plot.
    frame(375, 0);
    clock->advance(20s);
    frame(375, 0);
    const int end = lineEnd();
    ASSERT_GT(end, 300);
    const double now = chart->nowMicros();

    clock->advance(1s);
    scene->settle();
    EXPECT_DOUBLE_EQ(chart->nowMicros(), now + 1e6);
    const int moved = lineEnd();
    // The plot is narrower than the 400 wide panel, so a second moves the line by less than 400 /
    // 60 = 6.7 pixels; the bounds of 2 and 12 leave room for smoothing at the line's end.
    EXPECT_LT(moved, end - 2);  // a sixtieth of the plot per second
    EXPECT_GT(moved, end - 12);

    // Connecting keeps the samples, and the frame stands still.
    status(EngineState::connecting);
    const double still = chart->nowMicros();
    clock->advance(3s);
    scene->settle();
    EXPECT_DOUBLE_EQ(chart->nowMicros(), still);
    EXPECT_EQ(lineEnd(), moved);

    // Gone, the panel stops its ticker.
    scene.reset();
    EXPECT_FALSE(chart->ticking());
}

} // namespace
} // namespace tarvel
