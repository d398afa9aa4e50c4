// Every screen and dialog of the real application root, in English and Russian, at three window
// widths and three UI scales: each visible text stays inside its card or dialog and clear of the
// controls beside it. One root per screen and language, resized and rescaled in place.

#include "support/app_screens.h"
#include "support/item_walk.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tarvel {
namespace {

using test::AppScreens;

struct LayoutScreenCase {
    const char* name;
    AppScreens::Stored stored;
    /// From the first screen to the one checked.
    std::function<void(AppScreens&)> open;
    /// The popup checked, when the case is a dialog.
    const char* popup = nullptr;
    /// Before the root starts: what its graph is given.
    std::function<void(AppScreens&)> before = {};
};

const std::vector<LayoutScreenCase>& layoutScreenCases();

class LayoutCheck : public AppScreens {
public:
    /// The faults of the shown screen at each width and scale, one line each, duplicates dropped.
    QStringList faultsAcrossSizes(const char* popup) {
        QStringList all;
        QSet<QString> seen;
        static const QRegularExpression geometry(QStringLiteral("\\([-0-9.,x ]+\\)"));
        for (int width : {600, 960, 1440}) {
            for (double scale : {0.7, 1.0, 1.6}) {
                scene->window().resize(width, 700);
                scene->themeInputs().setUiScale(scale);
                // One frame laid out after the change and its animations: the layouts are polished
                // as a frame is made.
                scene->settle();
                settleMade();
                scene->stepAnimations(400);
                (void)scene->grab();
                QQuickItem* walked = walkRoot(popup ? QString::fromLatin1(popup) : QString());
                if (!walked) {
                    all << QStringLiteral("%1 is not there at %2 × %3").arg(popup).arg(width).arg(scale);
                    continue;
                }
                for (const QString& fault : test::layoutFaults(walked)) {
                    // One line for a fault however many sizes show it: its first size.
                    const QString kind = QString(fault).remove(geometry);
                    if (!seen.contains(kind)) {
                        seen.insert(kind);
                        all << QStringLiteral("at %1, scale %2: %3").arg(width).arg(scale).arg(fault);
                    }
                }
            }
        }
        scene->themeInputs().setUiScale(1.0);
        return all;
    }

    /// Every case in `language`, each on a root of its own.
    void checkEveryScreenIn(const char* language) {
        for (const LayoutScreenCase& c : layoutScreenCases()) {
            SCOPED_TRACE(testing::Message() << c.name << " in " << language);
            if (c.before) {
                c.before(*this);
            }
            start(QString::fromLatin1(language), c.stored);
            if (HasFatalFailure()) {
                return;
            }
            c.open(*this);
            if (c.popup && !test::spinUntil([&] { return popupOpen(QString::fromLatin1(c.popup)); })) {
                ADD_FAILURE() << c.popup << " does not open";
                continue;
            }
            const QStringList faults = faultsAcrossSizes(c.popup);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        }
    }
};

const std::vector<LayoutScreenCase>& layoutScreenCases() {
    using S = AppScreens::Stored;
    static const std::vector<LayoutScreenCase> cases = {
        {"home, disconnected", S::cards, [](AppScreens& a) { a.go(NavId::home); }},
        {"home, connected", S::cards,
         [](AppScreens& a) {
             auto& c = a;
             c.connected();
             c.go(NavId::home);
         }},
        {"subscriptions", S::cards, [](AppScreens& a) { a.go(NavId::subscriptions); }},
        {"settings, connection open", S::cards, [](AppScreens& a) { a.go(NavId::settings); }},
        {"settings, appearance open", S::cards,
         [](AppScreens& a) {
             auto& c = a;
             c.go(NavId::settings);
             c.press(QStringLiteral("settings-section-appearance-header"));
         }},
        {"settings, about open", S::cards,
         [](AppScreens& a) {
             auto& c = a;
             c.go(NavId::settings);
             c.press(QStringLiteral("settings-section-about-header"));
         }},
        {"logs, empty", S::cards, [](AppScreens& a) { a.press(QStringLiteral("navLogsButton")); }},
        {"logs, with lines", S::cards,
         [](AppScreens& a) {
             a.connected();
             a.press(QStringLiteral("navLogsButton"));
             a.feedLogs();
             ASSERT_TRUE(test::spinUntil([&] { return a.shown(QStringLiteral("logRow-0")); }));
             a.settle();
         }},
        {"connections, not connected", S::cards,
         [](AppScreens& a) {
             auto& c = a;
             c.go(NavId::settings);
             c.press(QStringLiteral("settings-connections"));
         }},
        {"connections, with groups", S::cards,
         [](AppScreens& a) {
             a.feedConnections();
             a.go(NavId::settings);
             a.press(QStringLiteral("settings-connections"));
             ASSERT_TRUE(test::spinUntil([&] { return a.shown(QStringLiteral("connection-ads.example-")); }));
             a.settle();
         }},
        {"bypass rules", S::cards,
         [](AppScreens& a) {
             auto& c = a;
             c.go(NavId::settings);
             c.press(QStringLiteral("settings-bypass"));
         }},
        {"excluded apps", S::cards,
         [](AppScreens& a) {
             auto& c = a;
             c.go(NavId::settings);
             c.press(QStringLiteral("settings-excluded-apps"));
         }},
        {"servers", S::cards,
         [](AppScreens& a) {
             a.go(NavId::subscriptions);
             a.press(QStringLiteral("subscription-card-tap-plain"));
         }},
        {"welcome", S::none, [](AppScreens&) {}},
        {"unreadable subscriptions", S::unreadable, [](AppScreens&) {}},
        {"add subscription", S::cards,
         [](AppScreens& a) {
             auto& c = a;
             c.go(NavId::subscriptions);
             c.press(QStringLiteral("subs-add"));
         },
         "subscription-add"},
        {"edit subscription", S::cards,
         [](AppScreens& a) {
             auto& c = a;
             c.go(NavId::subscriptions);
             c.press(QStringLiteral("subscription-edit-plain"));
         },
         "subscription-edit"},
        {"remove subscription", S::cards,
         [](AppScreens& a) {
             auto& c = a;
             c.go(NavId::subscriptions);
             c.press(QStringLiteral("subscription-menu-plain"));
             c.press(QStringLiteral("subscription-menu-remove-plain"));
         },
         "subscription-remove-confirm"},
        {"refusal with the provider's page", S::cards,
         [](AppScreens& a) {
             a.go(NavId::subscriptions);
             a.press(QStringLiteral("subs-add"));
             a.scene->type(QStringLiteral("subscription-add-link"), a.refusingProvider());
             a.press(QStringLiteral("subscription-add-continue"));
         },
         "subscription-refusal"},
        {"core versions", S::cards,
         [](AppScreens& a) {
             a.go(NavId::settings);
             a.press(QStringLiteral("settings-section-core-header"));
             a.press(QStringLiteral("core-versions"));
             ASSERT_TRUE(test::spinUntil([&] { return a.shown(QStringLiteral("core-versions-list-3")); }));
             a.settle();
         },
         "core-versions-dialog", [](AppScreens& a) { a.withCoreVersions(); }},
        {"warning pill explainer", S::cards,
         [](AppScreens& a) {
             a.connected();
             a.go(NavId::home);
             a.press(QStringLiteral("dns-unprotected-pill"));
         },
         "dns-unprotected-explainer"},
        {"add as type", S::cards,
         [](AppScreens& a) {
             auto& c = a;
             c.go(NavId::settings);
             c.press(QStringLiteral("settings-bypass"));
             c.press(QStringLiteral("bypass-menu"));
             c.press(QStringLiteral("bypass-menu-type"));
         },
         "bypass-type-dialog"},
        {"protection sheet", S::cards,
         [](AppScreens& a) {
             a.go(NavId::home);
             a.press(QStringLiteral("home-power-button"));
         },
         "protection-dialog", [](AppScreens& a) { a.withHelperService(); }},
    };
    return cases;
}


// The walk itself on a small scene: a text past its card's edge and one under a button beside it
// are faults; an elided text, one inside its own button and one behind a tap area around its row
// are not, nor a row a list has scrolled out of sight.
TEST(LayoutWalk, FindsATextOutsideItsCardOrUnderAButtonAndPassesAnElidedOne) {
    test::QmlScene scene(QSize(400, 300));
    ASSERT_NE(scene.loadQml(R"(
import QtQuick
import QtQuick.Controls.Basic
Item {
    width: 400; height: 300
    Rectangle {
        objectName: "card"; x: 10; y: 10; width: 200; height: 80; color: "white"
        Text { objectName: "spills"; x: 8; y: 8; text: "a text much longer than the card is wide, for sure" }
        Text { objectName: "elides"; x: 8; y: 30; width: 184; elide: Text.ElideRight
               text: "a text much longer than the card is wide, for sure" }
        Button { objectName: "beside"; x: 120; y: 48; width: 70; height: 28; text: "Go" }
        Text { objectName: "under"; x: 100; y: 52; text: "under it" }
    }
    Rectangle {
        objectName: "row"; x: 10; y: 100; width: 200; height: 40; color: "white"
        MouseArea { anchors.fill: parent }
        Text { objectName: "tapped"; x: 8; y: 8; text: "a row that takes taps" }
    }
    ListView {
        x: 10; y: 150; width: 200; height: 40; clip: true; contentY: 20
        model: 3
        delegate: Rectangle { width: 200; height: 40; color: "white"
                              Text { x: 8; y: 4; text: "row " + index } }
    }
}
)"), nullptr) << scene.lastErrors().toStdString();
    (void)scene.grab();
    const QStringList faults = test::layoutFaults(scene.window().contentItem());
    const auto about = [&](const char* name) {
        return std::count_if(faults.begin(), faults.end(), [&](const QString& f) { return f.contains(QLatin1String(name)); });
    };
    EXPECT_EQ(about("(spills)"), 1) << faults.join(u'\n').toStdString();
    EXPECT_EQ(about("(under) ("), 1) << faults.join(u'\n').toStdString();
    EXPECT_EQ(faults.size(), 2) << faults.join(u'\n').toStdString();
}

// One suite per language, so that the two run side by side.
using LayoutCheckEnglish = LayoutCheck;
using LayoutCheckRussian = LayoutCheck;

TEST_F(LayoutCheckEnglish, EveryTextStaysInsideItsCardAndClearOfTheControlsBesideIt) {
    checkEveryScreenIn("en");
}

TEST_F(LayoutCheckRussian, EveryTextStaysInsideItsCardAndClearOfTheControlsBesideIt) {
    checkEveryScreenIn("ru");
}

} // namespace
} // namespace tarvel
