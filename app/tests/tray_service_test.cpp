/*
 * Checks the tray service on Qt's own tray icon and menu, and the rules for listeners on the fake
 * tray. Menu items go in as plain data and come out as actions named by their key; triggering an
 * action, or the icon's activated signal, comes back to listeners as a TrayEvent. A listener hears
 * events only while its Subscription lives, so each test keeps that object in a local. The icon is
 * also shared with the message notifications for as long as the service exists.
 */
#include "platform/tray/tray_service.h"

#include "platform/tray_message_notification_service.h"

#include "app_test_support/fake_tray_service.h"
#include "test_support/async.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvel {
namespace {

using test::await;
using Kind = TrayMenuItem::Kind;

// The service stores an item's key as the action's object name. findChildren searches all levels,
// so actions in submenus are found too; an unknown key gives null.
QAction* actionOf(QMenu* menu, const QString& key) {
    for (auto* action : menu->findChildren<QAction*>()) {
        if (action->objectName() == key) {
            return action;
        }
    }
    return nullptr;
}

TEST(QtTrayService, TheMenuCarriesItsItemsAndReportsClicksOfTheCurrentMenuOnly) {
    QtTrayService service;
    std::vector<TrayEvent> events;
    Subscription subscription = service.listen([&](const TrayEvent& e) { events.push_back(e); });

    // After kind, key and label come the enabled flag, the checked flag and the children. The
    // status line is thus disabled, and of the two servers only the first is checked.
    await(service.setContextMenu({
        {Kind::plain, "status", "Connected via R&D", false, false, {}},
        {Kind::separator, {}, {}, false, false, {}},
        {Kind::submenu,
         "servers",
         "Servers",
         true,
         false,
         {{Kind::check, "server:0:0", "Tom & Jerry", true, true, {}},
          {Kind::check, "server:0:1", "b", true, false, {}}}},
        {Kind::plain, "quit", "Quit", true, false, {}},
    }));
    QMenu* menu = service.menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(service.icon()->contextMenu(), menu);

    const auto top = menu->actions();
    ASSERT_EQ(top.size(), 4);
    EXPECT_TRUE(top[1]->isSeparator());
    // Provider names show their "&" instead of turning it into a mnemonic.
    EXPECT_EQ(top[0]->text(), "Connected via R&&D");
    EXPECT_FALSE(top[0]->isEnabled());
    ASSERT_NE(top[2]->menu(), nullptr);
    EXPECT_EQ(top[2]->objectName(), "servers");
    QAction* tom = actionOf(menu, "server:0:0");
    ASSERT_NE(tom, nullptr);
    EXPECT_EQ(tom->text(), "Tom && Jerry");
    EXPECT_TRUE(tom->isCheckable());
    EXPECT_TRUE(tom->isChecked());
    EXPECT_FALSE(actionOf(menu, "server:0:1")->isChecked());
    EXPECT_FALSE(actionOf(menu, "quit")->isCheckable());

    tom->trigger();
    actionOf(menu, "quit")->trigger();
    EXPECT_EQ(events, (std::vector<TrayEvent>{{TrayEvent::Kind::menuItemClick, "server:0:0"},
                                              {TrayEvent::Kind::menuItemClick, "quit"}}));

    // The menu is replaced while the old one is still up: its items no longer report.
    QPointer<QAction> stale = tom;
    await(service.setContextMenu({{Kind::plain, "show", "Show Tarvel", true, false, {}}}));
    // A QPointer turns null when its object is deleted, so this proves that the old action
    // outlives the replacement and can still be triggered below.
    ASSERT_FALSE(stale.isNull());
    stale->trigger();
    EXPECT_EQ(events.size(), 2u);
    actionOf(service.menu(), "show")->trigger();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.back().key, "show");
}

// The signal is emitted by hand, since a test has no real icon to click. Trigger becomes a left
// press and Context a right press; the middle click is ignored, so three signals give two events.
TEST(QtTrayService, IconClicksBecomePresses) {
    QtTrayService service;
    std::vector<TrayEvent::Kind> kinds;
    Subscription subscription = service.listen([&](const TrayEvent& e) { kinds.push_back(e.kind); });
    Q_EMIT service.icon()->activated(QSystemTrayIcon::Trigger);
    Q_EMIT service.icon()->activated(QSystemTrayIcon::Context);
    Q_EMIT service.icon()->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(kinds, (std::vector{TrayEvent::Kind::leftPress, TrayEvent::Kind::rightPress}));
}

TEST(QtTrayService, TheIconComesFromItsAssetAndCarriesTheNotifications) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString asset = dir.filePath("tray_icon.png");
    QImage image(22, 22, QImage::Format_ARGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(asset));

    {
        QtTrayService service;
        EXPECT_EQ(TrayMessageNotificationService::trayIcon(), service.icon());

        // A missing file must be reported as an exception, not end in an empty icon.
        EXPECT_THROW(await(service.setIcon(dir.filePath("missing.png"), true)), std::runtime_error);
        await(service.setIcon(asset, true));
        EXPECT_FALSE(service.icon()->icon().isNull());
        // The second argument of setIcon decides whether the icon is a mask, and a later call can
        // turn that off again.
        EXPECT_TRUE(service.icon()->icon().isMask());
        await(service.setIcon(asset, false));
        EXPECT_FALSE(service.icon()->icon().isMask());

        await(service.setToolTip("Tarvel"));
        EXPECT_EQ(service.icon()->toolTip(), "Tarvel");
    }
    // A tray that is gone leaves no icon behind for the notifications.
    EXPECT_EQ(TrayMessageNotificationService::trayIcon(), nullptr);
}

// Both listeners hear "a" in the order they joined. The second leaves during that delivery, so "b"
// reaches the first alone.
TEST(TrayService, ListenersHearEventsInOrderUntilTheyLeave) {
    FakeTrayService tray;
    QStringList heard;
    Subscription first = tray.listen([&](const TrayEvent& e) { heard << "1:" + e.key; });
    auto second = std::make_unique<Subscription>();
    *second = tray.listen([&](const TrayEvent& e) {
        heard << "2:" + e.key;
        // Done last, because the lambda must not use its captures once its own subscription is
        // gone.
        second.reset(); // leaves while the event is delivered
    });
    EXPECT_EQ(tray.listenerCount(), 2u);
    tray.click("a");
    tray.click("b");
    EXPECT_EQ(heard, (QStringList{"1:a", "2:a", "1:b"}));
    EXPECT_EQ(tray.listenerCount(), 1u);
}

} // namespace
} // namespace tarvel
