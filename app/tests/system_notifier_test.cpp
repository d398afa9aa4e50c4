/*
 * Drives a LocalSystemNotifier through an in-memory notification service and checks what reaches
 * that service and what a click sets off. Each show() is awaited to its end, so the service's
 * records and the event list can be compared straight afterwards. Clicks are made by calling the
 * callback that the notifier left on the last created notification.
 */
#include "platform/local_system_notifier.h"

#include "test_support/async.h"

#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace tarvel;

namespace {

// A notification service of the test's own: counts set-ups, keeps what was shown.
struct FakeService final : DesktopNotificationService {
    // Holds a plain pointer to its service, so the service has to outlive every note it creates.
    struct Note final : DesktopNotification {
        FakeService* service;
        explicit Note(FakeService* s) : service(s) {}
        QCoro::Task<void> show() override {
            if (service->refuse) {
                // Thrown inside a coroutine, so the exception is kept in the task and comes out
                // where that task is awaited, not at the call.
                throw std::runtime_error("host refused");
            }
            service->shown << title + "|" + body;
            if (onShown) {
                onShown();
            }
            co_return;
        }
    };
    QStringList setups;
    int created = 0;
    bool refuse = false;
    QStringList shown;
    std::shared_ptr<Note> last;

    QCoro::Task<void> setup(const QString& name) override {
        setups << name;
        co_return;
    }
    std::shared_ptr<DesktopNotification> create(const QString& title, const QString& body) override {
        ++created;
        last = std::make_shared<Note>(this);
        last->title = title;
        last->body = body;
        return last;
    }
};

TEST(LocalSystemNotifier, SetsUpOnceReusesOneNotificationAndRaisesBeforeOpening) {
    auto service = std::make_shared<FakeService>();
    QStringList events;
    auto notifier = std::make_shared<LocalSystemNotifier>(
        "Tarvel", [&](const QString& l) { events << "log:" + l; }, [&] { events << "activate"; }, service);

    test::await(notifier->show("Connected", "Traffic is protected"));
    test::await(notifier->show("Disconnected", "Protection is off", [&] { events << "open"; }));
    EXPECT_EQ(service->setups, (QStringList{"Tarvel"}));
    EXPECT_EQ(service->created, 1);
    EXPECT_EQ(service->shown, (QStringList{"Connected|Traffic is protected", "Disconnected|Protection is off"}));
    EXPECT_EQ(events, (QStringList{"log:System notification delivered", "log:System notification delivered"}));

    events.clear();
    // The click belongs to the second show(), as one notification serves both. The window is
    // raised before the open action runs.
    service->last->onClicked();
    EXPECT_EQ(events, (QStringList{"activate", "open"}));

    // A later notification without an open action only raises the window.
    test::await(notifier->show("Again", "No action"));
    events.clear();
    service->last->onClicked();
    EXPECT_EQ(events, (QStringList{"activate"}));

    service->refuse = true;
    EXPECT_THROW(test::await(notifier->show("x", "y")), std::runtime_error);
}

} // namespace
