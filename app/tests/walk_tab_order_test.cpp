// Tab through every screen and dialog of the real application root: every control a pointer can
// use is reached once, in reading order, tells assistive tools its role and name, and then each
// is given its key in turn: Space on a button clicks it as a pointer would, a key handler takes
// Space or Enter. What a key opens is closed again, or the walk goes on from a fresh start.

#include "support/app_screens.h"
#include "support/item_walk.h"
#include "data/subscriptions/subscription_providers.h"

#include <QPointer>
#include <QSet>
#include <QSignalSpy>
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
        {"protection sheet", S::cards,
         [](AppScreens& a) {
             a.go(NavId::home);
             a.press(QStringLiteral("home-power-button"));
         },
         "protection-dialog", true, [](AppScreens& a) { a.withHelperService(); }},
    };
    return cases;
}

class TabOrder : public AppScreens {
public:
    /// Tab from where the focus is until it comes back round: the items it stops at, in order,
    /// each checked as it is reached. Gives the faults found; the stops inside the region, in
    /// Tab order, go to `reached`.
    QStringList walkTabs(QQuickItem* region, std::vector<QQuickItem*>* reached = nullptr) {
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
        if (reached) {
            reached->clear();
            for (QQuickItem* stop : stops) {
                if (inRegion(stop)) {
                    reached->push_back(stop);
                }
            }
        }
        return faults;
    }

    /// A fresh root with the case's screen or dialog open; gives its region, or none.
    QQuickItem* openCase(const TabScreenCase& c) {
        if (c.before) {
            c.before(*this);
        }
        extraOverrides.push_back(openExternalUrlProvider.overrideWithValue(OpenExternalUrl([this](QUrl url) -> QCoro::Task<bool> {
            opened << url.toString();
            co_return true;
        })));
        start(QStringLiteral("en"), c.stored, QSize(960, 1000));
        if (::testing::Test::HasFatalFailure()) {
            return nullptr;
        }
        c.open(*this);
        if (c.popup) {
            if (!test::spinUntil([&] { return popupOpen(QString::fromLatin1(c.region)); })) {
                return nullptr;
            }
            return walkRoot(QString::fromLatin1(c.region));
        }
        return item(QString::fromLatin1(c.region));
    }

    /// The popups open in the window (dialogs, sheets, menus).
    [[nodiscard]] QList<QObject*> openPopups() const {
        QList<QObject*> found;
        QQuickItem* top = scene->window().contentItem();
        while (top->parentItem()) {
            top = top->parentItem();
        }
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (item->inherits("QQuickPopupItem") && item->isVisible() && item->parent() &&
                item->parent()->property("opened").toBool()) {
                found << item->parent();
            }
            for (QQuickItem* child : item->childItems()) {
                visit(child);
            }
        };
        visit(top);
        return found;
    }

    /// Each stop of the case's region, in Tab order, is given its key as a user would: Space on a
    /// button clicks it, a key handler takes Space or Enter. What that opens is closed again (a
    /// dialog or a menu) or left for a fresh start (a page, another screen), and the walk goes on
    /// with the next stop. Gives the faults found.
    QStringList actOnEveryStop(const TabScreenCase& c, QQuickItem* region, const std::vector<QQuickItem*>& first) {
        QStringList faults;
        std::vector<QPointer<QQuickItem>> stops(first.begin(), first.end());
        QStringList names;
        for (QQuickItem* stop : first) {
            names << test::describeItem(stop);
        }
        QPointer<QQuickItem> shown = region;
        bool fresh = true;
        // From a fresh start with the case open again: the same stops, in the same order.
        const auto startAgain = [&]() -> bool {
            shown = openCase(c);
            if (!shown) {
                faults << QStringLiteral("the screen does not open again");
                return false;
            }
            std::vector<QQuickItem*> again;
            (void)walkTabs(shown, &again);
            QStringList namesAgain;
            for (QQuickItem* stop : again) {
                namesAgain << test::describeItem(stop);
            }
            if (namesAgain != names) {
                faults << QStringLiteral("after a fresh start Tab reaches other stops:\n  %1\nnot\n  %2")
                              .arg(namesAgain.join(u' '), names.join(u' '));
                return false;
            }
            stops.assign(again.begin(), again.end());
            fresh = true;
            return true;
        };
        for (qsizetype i = 0; i < names.size(); ++i) {
            // What an earlier stop did may have taken this one away, turned it off or covered it
            // (a page, another screen): then from a fresh start.
            QPointer<QQuickItem> stop;
            const QList<QObject*> before = openPopups();
            for (int attempt = 0; attempt < 2 && !stop; ++attempt) {
                const bool usable = shown && shown->isVisible() && stops[i] && stops[i]->isVisible() &&
                                    stops[i]->isEnabled() && (shown == stops[i] || test::isAncestorOf(shown, stops[i]));
                if (usable) {
                    QPointer<QQuickItem> candidate = stops[i].data();
                    bringIntoView(candidate);
                    if (candidate) {
                        candidate->forceActiveFocus(Qt::TabFocusReason);
                        settle();
                    }
                    if (candidate && candidate->hasActiveFocus()) {
                        stop = candidate;
                        break;
                    }
                }
                if (fresh) {
                    faults << QStringLiteral("%1 cannot be given the focus to act on").arg(names[i]);
                    break;
                }
                if (!startAgain()) {
                    return faults;
                }
            }
            if (!stop) {
                continue;
            }
            // A field takes typing, Space among it.
            if (stop->inherits("QQuickTextInput") || stop->inherits("QQuickTextEdit")) {
                continue;
            }
            const QList<QObject*> open = openPopups();
            if (stop->inherits("QQuickAbstractButton")) {
                QSignalSpy clicks(stop.data(), SIGNAL(clicked()));
                scene->key(Qt::Key_Space);
                if (clicks.count() != 1) {
                    faults << QStringLiteral("Space on %1 clicks it %2 times").arg(names[i]).arg(clicks.count());
                }
            } else if (!test::takesActivationKey(stop)) {
                faults << QStringLiteral("%1 takes neither Space nor Enter").arg(names[i]);
            }
            settle();
            fresh = false;
            // A dialog or a menu it opened: closed again, as Escape or a click beside would.
            const QList<QObject*> after = openPopups();
            for (auto it = after.rbegin(); it != after.rend(); ++it) {
                if (!open.contains(*it) && !before.contains(*it)) {
                    QMetaObject::invokeMethod(*it, "close");
                    settle();
                }
            }
        }
        return faults;
    }

    QStringList opened;
};

TEST_F(TabOrder, EveryControlIsReachedOnceInReadingOrderTakesItsKeyAndAnnouncesItself) {
    for (const TabScreenCase& c : tabScreenCases()) {
        SCOPED_TRACE(c.name);
        // As with a screen reader running: the controls then make their accessible parts.
        QAccessible::setActive(true);
        QQuickItem* region = openCase(c);
        if (HasFatalFailure()) {
            return;
        }
        if (!region) {
            ADD_FAILURE() << c.region << " does not open";
            continue;
        }
        std::vector<QQuickItem*> stops;
        const QStringList faults = walkTabs(region, &stops);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        const QStringList acting = actOnEveryStop(c, region, stops);
        EXPECT_TRUE(acting.isEmpty()) << acting.join(u'\n').toStdString();
    }
}

} // namespace
} // namespace tarvel
