// Tab through every screen and dialog of the real application root: every control a pointer can
// use is reached once, in reading order, takes Space or Enter, and tells assistive tools its role
// and name.

#include "support/app_screens.h"
#include "support/item_walk.h"

#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tarvel {
namespace {

using test::AppScreens;

struct TabScreenCase {
    const char* name;
    AppScreens::Stored stored;
    std::function<void(AppScreens&)> open;
    /// The item whose controls are checked, or the popup's name for a dialog.
    const char* region;
    bool popup = false;
    /// Before the root starts: what its graph is given.
    std::function<void(AppScreens&)> before = {};
};

const std::vector<TabScreenCase>& tabScreenCases() {
    using S = AppScreens::Stored;
    static const std::vector<TabScreenCase> cases = {
        {"home, disconnected", S::cards, [](AppScreens& a) { a.go(NavId::home); }, "destination-home"},
        {"home, connected", S::cards,
         [](AppScreens& a) {
             a.connected();
             a.go(NavId::home);
         },
         "destination-home"},
        {"the rail", S::cards, [](AppScreens& a) { a.go(NavId::home); }, "desktop-nav-rail"},
        {"subscriptions", S::cards, [](AppScreens& a) { a.go(NavId::subscriptions); }, "destination-subscriptions"},
        {"settings, connection open", S::cards, [](AppScreens& a) { a.go(NavId::settings); }, "destination-settings"},
        {"settings, appearance open", S::cards,
         [](AppScreens& a) {
             a.go(NavId::settings);
             a.press(QStringLiteral("settings-section-appearance-header"));
         },
         "destination-settings"},
        {"settings, about open", S::cards,
         [](AppScreens& a) {
             a.go(NavId::settings);
             a.press(QStringLiteral("settings-section-about-header"));
         },
         "destination-settings"},
        {"logs, empty", S::cards, [](AppScreens& a) { a.press(QStringLiteral("navLogsButton")); }, "logsScreen"},
        {"logs, with lines", S::cards,
         [](AppScreens& a) {
             a.connected();
             a.press(QStringLiteral("navLogsButton"));
             a.feedLogs();
             ASSERT_TRUE(test::spinUntil([&] { return a.shown(QStringLiteral("logRow-0")); }));
             a.settle();
         },
         "logsScreen"},
        {"connections, with groups", S::cards,
         [](AppScreens& a) {
             a.feedConnections();
             a.go(NavId::settings);
             a.press(QStringLiteral("settings-connections"));
             ASSERT_TRUE(test::spinUntil([&] { return a.shown(QStringLiteral("connection-ads.example-")); }));
             a.settle();
         },
         "connectionsScreen"},
        {"connections, not connected", S::cards,
         [](AppScreens& a) {
             a.go(NavId::settings);
             a.press(QStringLiteral("settings-connections"));
         },
         "connectionsScreen"},
        {"bypass rules", S::cards,
         [](AppScreens& a) {
             a.go(NavId::settings);
             a.press(QStringLiteral("settings-bypass"));
         },
         "bypassScreen"},
        {"excluded apps", S::cards,
         [](AppScreens& a) {
             a.go(NavId::settings);
             a.press(QStringLiteral("settings-excluded-apps"));
         },
         "excludedAppsScreen"},
        {"servers", S::cards,
         [](AppScreens& a) {
             a.go(NavId::subscriptions);
             a.press(QStringLiteral("subscription-card-tap-plain"));
         },
         "serversScreen"},
        {"welcome", S::none, [](AppScreens&) {}, "wizard-subscription"},
        {"unreadable subscriptions", S::unreadable, [](AppScreens&) {}, "profiles-unreadable"},
        {"add subscription", S::cards,
         [](AppScreens& a) {
             a.go(NavId::subscriptions);
             a.press(QStringLiteral("subs-add"));
         },
         "subscription-add", true},
        {"edit subscription", S::cards,
         [](AppScreens& a) {
             a.go(NavId::subscriptions);
             a.press(QStringLiteral("subscription-edit-plain"));
         },
         "subscription-edit", true},
        {"remove subscription", S::cards,
         [](AppScreens& a) {
             a.go(NavId::subscriptions);
             a.press(QStringLiteral("subscription-menu-plain"));
             a.press(QStringLiteral("subscription-menu-remove-plain"));
         },
         "subscription-remove-confirm", true},
        {"refusal with the provider's page", S::cards,
         [](AppScreens& a) {
             a.go(NavId::subscriptions);
             a.press(QStringLiteral("subs-add"));
             a.scene->type(QStringLiteral("subscription-add-link"), a.refusingProvider());
             a.press(QStringLiteral("subscription-add-continue"));
         },
         "subscription-refusal", true},
        {"core versions", S::cards,
         [](AppScreens& a) {
             a.go(NavId::settings);
             a.press(QStringLiteral("settings-section-core-header"));
             a.press(QStringLiteral("core-versions"));
             ASSERT_TRUE(test::spinUntil([&] { return a.shown(QStringLiteral("core-versions-list-3")); }));
             a.settle();
         },
         "core-versions-dialog", true, [](AppScreens& a) { a.withCoreVersions(); }},
        {"warning pill explainer", S::cards,
         [](AppScreens& a) {
             a.connected();
             a.go(NavId::home);
             a.press(QStringLiteral("dns-unprotected-pill"));
         },
         "dns-unprotected-explainer", true},
        {"add as type", S::cards,
         [](AppScreens& a) {
             a.go(NavId::settings);
             a.press(QStringLiteral("settings-bypass"));
             a.press(QStringLiteral("bypass-menu"));
             a.press(QStringLiteral("bypass-menu-type"));
         },
         "bypass-type-dialog", true},
    };
    return cases;
}

class TabOrder : public AppScreens {
public:
    /// Tab from where the focus is until it comes back round: the items it stops at, in order,
    /// each checked as it is reached. Gives the faults found.
    QStringList walkTabs(QQuickItem* region) {
        QStringList faults;
        const test::ItemCensus census = test::takeCensus(region);
        const auto inRegion = [&](const QQuickItem* item) { return item == region || test::isAncestorOf(region, item); };
        std::vector<QQuickItem*> stops;
        QSet<QQuickItem*> seen;
        // From the first item of the region that Tab reaches, round until the focus comes back.
        QQuickItem* first = region->activeFocusOnTab() ? region : nullptr;
        QQuickItem* next = region;
        for (int guard = 0; !first && next && guard < 2000; ++guard) {
            next = next->nextItemInFocusChain(true);
            if (next == region) {
                break;
            }
            if (next && inRegion(next) && next->isVisible()) {
                first = next;
            }
        }
        if (!first) {
            faults << QStringLiteral("Tab reaches nothing in %1").arg(test::describeItem(region));
            return faults;
        }
        first->forceActiveFocus(Qt::TabFocusReason);
        settle();
        for (int presses = 0; presses < 400; ++presses) {
            QQuickItem* now = scene->window().activeFocusItem();
            if (!now) {
                faults << QStringLiteral("the focus is lost after %1").arg(test::describeItem(stops.back()));
                break;
            }
            if (seen.contains(now)) {
                if (now != stops.front()) {
                    faults << QStringLiteral("Tab goes round without %1: back to %2")
                                  .arg(test::describeItem(stops.front()), test::describeItem(now));
                }
                break;
            }
            seen.insert(now);
            stops.push_back(now);
            if (inRegion(now)) {
                if (const QString fault = test::announcementFault(now); !fault.isEmpty()) {
                    faults << fault;
                }
                if (test::actsOnRelease(now) && !test::takesActivationKey(now)) {
                    faults << QStringLiteral("%1 takes neither Space nor Enter").arg(test::describeItem(now));
                }
            }
            scene->key(Qt::Key_Tab);
            settle();
        }
        // Reading order: each stop below the one before it, or beside it to its right, from the
        // region's first in reading order on (the focus may have started lower, in a dialog).
        std::vector<QQuickItem*> ordered;
        for (QQuickItem* stop : stops) {
            if (inRegion(stop) && stop->isVisible()) {
                ordered.push_back(stop);
            }
        }
        const auto topLeft = std::min_element(ordered.begin(), ordered.end(), [](QQuickItem* a, QQuickItem* b) {
            const QPointF pa = a->mapToScene(QPointF(0, 0));
            const QPointF pb = b->mapToScene(QPointF(0, 0));
            return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
        });
        std::rotate(ordered.begin(), topLeft, ordered.end());
        const QQuickItem* previous = nullptr;
        for (QQuickItem* stop : ordered) {
            if (previous) {
                const QRectF a = test::sceneRectOf(previous);
                const QRectF b = test::sceneRectOf(stop);
                const bool below = b.top() >= a.top() - 4;
                const bool sameLine = b.top() < a.bottom() && a.top() < b.bottom();
                if (!below || (sameLine && b.left() < a.left() - 4 && b.top() < a.top() + 4)) {
                    faults << QStringLiteral("%1 %2 comes after %3 %4")
                                  .arg(test::describeItem(stop), test::rectText(b), test::describeItem(previous),
                                       test::rectText(a));
                }
            }
            previous = stop;
        }
        for (const test::SeenItem& usable : census.usable) {
            if (!test::tabStopFor(usable.item, stops)) {
                faults << QStringLiteral("%1 %2 is not reached by Tab")
                              .arg(test::describeItem(usable.item), test::rectText(usable.rect));
            }
        }
        // Last, the items whose key handler acts on the press: each pressed once, in order, until
        // one leaves the region (opens a page or a dialog), which ends what this walk can see.
        for (QQuickItem* stop : stops) {
            if (!inRegion(stop) || test::actsOnRelease(stop)) {
                continue;
            }
            if (!region->isVisible() || !scene->window().activeFocusItem() ||
                !inRegion(scene->window().activeFocusItem())) {
                break;
            }
            stop->forceActiveFocus(Qt::TabFocusReason);
            if (!test::takesActivationKey(stop)) {
                faults << QStringLiteral("%1 takes neither Space nor Enter").arg(test::describeItem(stop));
            }
            settle();
        }
        return faults;
    }
};

TEST_F(TabOrder, EveryControlIsReachedOnceInReadingOrderTakesItsKeyAndAnnouncesItself) {
    for (const TabScreenCase& c : tabScreenCases()) {
        SCOPED_TRACE(c.name);
        // As with a screen reader running: the controls then make their accessible parts.
        QAccessible::setActive(true);
        if (c.before) {
            c.before(*this);
        }
        start(QStringLiteral("en"), c.stored, QSize(960, 1000));
        if (HasFatalFailure()) {
            return;
        }
        c.open(*this);
        QQuickItem* region = nullptr;
        if (c.popup) {
            if (!test::spinUntil([&] { return popupOpen(QString::fromLatin1(c.region)); })) {
                ADD_FAILURE() << c.region << " does not open";
                continue;
            }
            region = walkRoot(QString::fromLatin1(c.region));
        } else {
            region = item(QString::fromLatin1(c.region));
        }
        if (!region) {
            ADD_FAILURE() << c.region << " is not there";
            continue;
        }
        const QStringList faults = walkTabs(region);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
}

} // namespace
} // namespace tarvel
