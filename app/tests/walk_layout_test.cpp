// Every screen and dialog of the real application root, in English and Russian, at three window
// widths and three UI scales: each visible text stays inside its card or dialog and clear of the
// controls beside it. One root per screen and language, resized and rescaled in place.

#include "support/app_screens.h"
#include "support/item_walk.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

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
};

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
        {"logs", S::cards, [](AppScreens& a) { a.press(QStringLiteral("navLogsButton")); }},
        {"connections", S::cards,
         [](AppScreens& a) {
             auto& c = a;
             c.go(NavId::settings);
             c.press(QStringLiteral("settings-connections"));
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
    };
    return cases;
}

TEST_F(LayoutCheck, EveryTextStaysInsideItsCardAndClearOfTheControlsBesideIt) {
    for (const char* language : {"en", "ru"}) {
        for (const LayoutScreenCase& c : layoutScreenCases()) {
            SCOPED_TRACE(testing::Message() << c.name << " in " << language);
            start(QString::fromLatin1(language), c.stored);
            if (HasFatalFailure()) {
                return;
            }
            c.open(*this);
            if (c.popup) {
                if (!test::spinUntil([&] { return popupOpen(QString::fromLatin1(c.popup)); })) {
                ADD_FAILURE() << c.popup << " does not open";
                continue;
            }
            }
            const QStringList faults = faultsAcrossSizes(c.popup);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        }
    }
}

} // namespace
} // namespace tarvel
