// The announcements of the app services: the core-version notice at a connect, and the
// half-hourly subscription refresh with its notices, against a loopback subscription host.

#include "app_test_support/profile_builder.h"
#include "core_test_support/subscription_http_responder.h"
#include "data/application/app_services.h"
#include "data/settings/locale_notifier.h"
#include "data/logs/log_notifier.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/notify/notify_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "lifecycle/first_frame.h"
#include "provider_graph_fixture.h"

#include <gtest/gtest.h>

#include <mutex>

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using test::SubscriptionHttpResponder;

/// A desktop notifier that keeps what it was asked to show.
class RecordingNotifier final : public SystemNotifier {
public:
    // One notification as asked for. The callback is kept so that a test can play the user's
    // click.
    struct Shown {
        QString title;
        QString body;
        std::function<void()> onOpen;
    };
    std::vector<Shown> shown;
    QCoro::Task<void> show(QString title, QString body, std::function<void()> onOpen) override {
        shown.push_back({std::move(title), std::move(body), std::move(onOpen)});
        co_return;
    }
};

class AppAnnouncements : public test::ProviderGraphTest {
protected:
    // Both resets run before and after each test, so a started refresh or a fired first frame does
    // not carry over into the next one.
    AppAnnouncements() { resetAll(); }
    ~AppAnnouncements() override { resetAll(); }
    static void resetAll() {
        resetAppServicesForTests();
        resetFirstFrameForTests();
    }

    /// The application-log entries of one event code, oldest first.
    std::vector<LogEntry> events(const char* code) {
        std::vector<LogEntry> found;
        for (const LogEntry& e : container->read(logStoreProvider)) {
            if (e.eventCode == QString::fromLatin1(code)) {
                found.push_back(e);
            }
        }
        return found;
    }

    /// The graph with the desktop notifier recorded and the language loaded as stored.
    void makeInEnglish(std::vector<state::Override> extra = {}) {
        // Added before the graph is built, so every reader of the provider gets the recorder.
        extra.push_back(systemNotifierProvider.overrideWithValue(std::shared_ptr<SystemNotifier>(notifier)));
        make(std::move(extra));
        // The expected notices are English texts, so the stored language has to be loaded before
        // anything is announced.
        test::await(container->future(localeProvider));
    }

    // Shared between the override and the fixture, which reads what was shown. Each test has a new
    // fixture and so starts with an empty list.
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
};

// Each case plants its own settings, builds a new graph on them and announces once. It then checks
// the remembered version and the notice.
TEST_F(AppAnnouncements, TheCoreVersionIsRememberedAtEveryConnectAndANoticeComesOnlyOnAChange) {
    // A null `stored` leaves the key out of the settings, and no `text` means that no notice is
    // expected. `wentBack` is compared only when there is one.
    struct Case {
        const char* name;
        Json stored;
        std::optional<QString> text;
        const char* wentBack;
    };
    // The newer case differs in its second number: 20 is above 19, so the 31 at the end does not
    // matter. "nightly" cannot be ordered as a version and is expected to count as an update.
    const Case cases[] = {
        {"the first connect after installing", Json(), std::nullopt, ""},
        {"an empty text reads as none", Json(""), std::nullopt, ""},
        {"the same version", Json("v1.19.31"), std::nullopt, ""},
        {"an older one before", Json("v1.19.2"), QStringLiteral("VPN core updated to v1.19.31"), "false"},
        {"a newer one before", Json("v1.20.0"), QStringLiteral("VPN core went back to v1.19.31"), "true"},
        {"a text that is no version", Json("nightly"), QStringLiteral("VPN core updated to v1.19.31"), "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json stored = {{"locale", "en"}};
        if (!c.stored.is_null()) {
            stored["announcedCoreVersion"] = c.stored;
        }
        folder.writeJson(QStringLiteral("app_settings.json"), stored);
        makeInEnglish();
        test::await(announceCoreVersion(*container));
        // Expected in every case, also where nothing is announced: the first connect must leave a
        // version for later ones to compare with.
        EXPECT_EQ(settings()["announcedCoreVersion"], "v1.19.31");
        const auto notices = events("coreVersionChanged");
        if (!c.text) {
            EXPECT_TRUE(notices.empty());
        } else {
            // Stops the test here if the count is wrong, since the next lines index into the list.
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].message, *c.text);
            EXPECT_EQ(notices[0].level, LogLevel::info);
            EXPECT_EQ(notices[0].eventParams,
                      (LogEventParams{{"version", "v1.19.31"}, {"wentBack", QString::fromLatin1(c.wentBack)}}));
        }
        // The next case overwrites the settings file, so this graph has to be gone before that.
        container->dispose();
        container.reset();
    }
}

const QByteArray kServed = "proxies:\n  - {name: n1, type: ss, server: 192.0.2.1, port: 443, cipher: aes-128-gcm, password: x}\n";

// The name is the id in capitals, so profile "e" shows up as "E" in the notice. No `updatedAt`
// means never fetched, and no `hours` means no refresh interval.
SubscriptionProfile storedProfile(const char* id, std::optional<Timestamp> updatedAt, std::optional<std::int64_t> hours,
                                  const QString& url) {
    return test::ProfileBuilder(QString::fromLatin1(id))
        .name(QString::fromLatin1(id).toUpper())
        .url(url)
        .yaml(QString::fromUtf8(kServed))
        .updatedAt(updatedAt)
        .interval(hours);
}

// Follows one refusing profile through four passes: announced, still refused and silent, served
// and forgotten, refused and announced again. The fake clock drives the passes, while the requests
// to the loopback host take real time.
TEST_F(AppAnnouncements, AHalfHourlyPassRefreshesDueProfilesInOrderAndAnnouncesALastingRefusalOnce) {
    // The subscription service stamps fetches with the system's time: the fake clock starts there.
    clock->setNow(Timestamp::systemNow());
    const Timestamp now = clock->now();
    // The responder captures this by reference, so the test can change the host's answer between
    // passes.
    bool refusing = true;
    SubscriptionHttpResponder host([&refusing](const QByteArray& head) {
        // The space after the path makes the match exact. The refusal arrives with status 200 and
        // shows in its headers, not as an HTTP error.
        const bool refusal = head.startsWith("GET /e ") && refusing;
        if (refusal) {
            return SubscriptionHttpResponder::answer(200, "proxies: []\n",
                                                     {{"x-subscription-disabled", "true"},
                                                      {"x-bound-device", "Office Mac"},
                                                      {"x-device-no", "3"}});
        }
        return SubscriptionHttpResponder::answer(200, kServed, {{"profile-update-interval", "1"}});
    });
    folder.writeJson(QStringLiteral("app_settings.json"), {{"locale", "en"}});
    makeInEnglish();
    auto repository = container->read(subscriptionRepositoryProvider);
    // The argument counts minutes: 25 * 60 gives 1500 minutes, which is 25 hours back.
    const auto hoursAgo = [now](std::int64_t minutes) { return now.plusMicros(-minutes * 60'000'000LL); };
    // At the first pass A (25 of 24 hours), E (2 of 1) and F (48 of 24) are due. B is one minute
    // short of its 24 hours, C was never fetched and D has no interval, so none of these three is
    // asked for.
    for (const SubscriptionProfile& p :
         {storedProfile("a", hoursAgo(25 * 60), 24, host.url(QStringLiteral("/a"))),
          storedProfile("b", hoursAgo(24 * 60 - 1), 24, host.url(QStringLiteral("/b"))),
          storedProfile("c", std::nullopt, 24, host.url(QStringLiteral("/c"))),
          storedProfile("d", hoursAgo(100 * 60), std::nullopt, host.url(QStringLiteral("/d"))),
          storedProfile("e", hoursAgo(2 * 60), 1, host.url(QStringLiteral("/e"))),
          storedProfile("f", hoursAgo(48 * 60), 24, host.url(QStringLiteral("/f")))}) {
        test::await(repository->add(p));
    }
    const auto paths = [&host] {
        QStringList out;
        for (const QByteArray& head : host.requests()) {
            // The second word of the request line is the path: "GET /a HTTP/1.1" gives "/a".
            // value() returns an empty text where the word is missing.
            out << QString::fromLatin1(head.split(' ').value(1));
        }
        return out;
    };

    startSubscriptionAutoRefresh(*container);
    // The second start must change nothing; the check below still finds a single timer.
    startSubscriptionAutoRefresh(*container);
    EXPECT_EQ(clock->pendingTimers(), 1u);
    test::spinFor(20ms);
    EXPECT_TRUE(host.requests().isEmpty()) << "nothing before the first frame";

    // The first frame's tick: the due profiles one at a time, in list order; the refusal of E is
    // announced once, its parameters in order.
    fireFirstFrame();
    ASSERT_TRUE(test::spinUntil([&] { return events("subscriptionNotice").size() == 1; }));
    EXPECT_EQ(paths(), (QStringList{"/a", "/e", "/f"}));
    // Kept as a copy, because events() returns a new list on each call and the last check compares
    // with this entry.
    const LogEntry notice = events("subscriptionNotice")[0];
    EXPECT_TRUE(notice.message.startsWith(QStringLiteral("E \u2014 "))) << notice.message.toStdString();
    EXPECT_EQ(notice.level, LogLevel::warning);
    EXPECT_EQ(notice.eventParams, (LogEventParams{{"name", "E"},
                                                  {"key", "refused:sub_disabled"},
                                                  {"boundDevice", "Office Mac"},
                                                  {"boundDeviceNo", "3"}}));
    // Escalated to the desktop, titled with the brand; a click opens the subscriptions.
    ASSERT_EQ(notifier->shown.size(), 1u);
    EXPECT_EQ(notifier->shown[0].body, notice.message);
    EXPECT_EQ(notifier->shown[0].title, container->read(brandConfigProvider).name);
    notifier->shown[0].onOpen();
    EXPECT_EQ(container->read(navSelectionProvider), NavId::subscriptions);
    // The notices are saved after the announcements.
    EXPECT_TRUE(test::spinUntil([&] { return settings()["subscriptionNotices"] == Json{{"e", "refused:sub_disabled"}}; }));

    // Half an hour later: B has come due, and E, still refused and still due, is asked again
    // after it, but not announced again. The pass asks one at a time: wait for its last request.
    clock->advance(kSubscriptionRefreshInterval);
    const QStringList secondPass = {"/a", "/e", "/f", "/b", "/e"};
    // Waits for at least the expected number, so a surplus request fails the exact comparison that
    // follows instead of hanging here.
    ASSERT_TRUE(test::spinUntil([&] { return paths().size() >= secondPass.size(); }));
    EXPECT_EQ(paths(), secondPass);
    // Leaves time for E's last answer to be handled; a repeated notice would appear only after
    // that.
    test::spinFor(100ms);
    EXPECT_EQ(events("subscriptionNotice").size(), 1u);

    // Served again: the refusal clears and is forgotten.
    refusing = false;
    clock->advance(kSubscriptionRefreshInterval);
    ASSERT_TRUE(test::spinUntil([&] { return settings()["subscriptionNotices"] == Json::object(); }));

    // Refused again later with the same code: announced again.
    refusing = true;
    // E is due again because its successful fetch was stamped with the system's time, still close
    // to `now`, while the fake clock has moved on by three half hours. It therefore looks about 90
    // minutes old against an interval of one hour.
    clock->advance(kSubscriptionRefreshInterval);
    ASSERT_TRUE(test::spinUntil([&] { return events("subscriptionNotice").size() == 2; }));
    EXPECT_EQ(events("subscriptionNotice")[1].eventParams, notice.eventParams);
}

// Changes the stored list in the middle of a pass. The pass must skip a profile that has been
// removed and must not write an old copy over an edited one.
TEST_F(AppAnnouncements, APassTakesEachProfileAsTheUserLeftIt) {
    clock->setNow(Timestamp::systemNow());
    const Timestamp now = clock->now();
    SubscriptionHttpResponder host([](const QByteArray&) {
        auto answer = SubscriptionHttpResponder::answer(200, kServed);
        // Keeps A's request open long enough for the edits below to land before its answer.
        answer.delay = 300ms;
        return answer;
    });
    folder.writeJson(QStringLiteral("app_settings.json"), {{"locale", "en"}});
    makeInEnglish();
    auto repository = container->read(subscriptionRepositoryProvider);
    // 25 hours back, one more than the interval, so all three profiles are due.
    const Timestamp dayAgo = now.plusMicros(-25LL * 3600 * 1'000'000);
    for (const char* id : {"a", "b", "c"}) {
        test::await(repository->add(storedProfile(id, dayAgo, 24, host.url(QStringLiteral("/") + QLatin1String(id)))));
    }
    const auto paths = [&host] {
        QStringList out;
        for (const QByteArray& head : host.requests()) {
            out << QString::fromLatin1(head.split(' ').value(1));
        }
        return out;
    };
    auto service = container->read(subscriptionServiceProvider);
    // The pass is already running when the task is returned. It is awaited only after the edits,
    // so that they fall inside it.
    auto passing = refreshDueSubscriptions(now, nullptr, repository, service);
    // While A is being fetched, the user renames it and removes B, which the pass has not reached.
    ASSERT_TRUE(test::spinUntil([&] { return host.requests().size() == 1; }));
    auto a = test::await(repository->getAll()).front();
    // Adding under an existing id replaces the entry, as the count of two profiles at the end
    // confirms.
    test::await(repository->add(a.edited(QStringLiteral("Renamed"), a.updateIntervalHours, false)));
    test::await(repository->remove(QStringLiteral("b")));
    test::await(std::move(passing));

    EXPECT_EQ(paths(), (QStringList{"/a", "/c"}));
    // Read through the store, so the checks see what was saved.
    const auto stored = test::await(container->read(profileStoreProvider)->load());
    ASSERT_EQ(stored.size(), 2);
    for (const SubscriptionProfile& p : stored) {
        EXPECT_NE(p.id, QStringLiteral("b"));
        // A newer stamp shows that the fetch was written back; together with the name check it
        // proves that A has both the fetched data and the user's rename.
        EXPECT_GT(*p.updatedAt, dayAgo) << p.id.toStdString();
        if (p.id == QStringLiteral("a")) {
            EXPECT_EQ(p.name, QStringLiteral("Renamed"));
        }
    }
}

TEST_F(AppAnnouncements, AnUnreadableProfileListEndsThePassWithItsFailure) {
    // Both files are broken, so neither can supply a list. The failure has to reach whoever awaits
    // the pass and must not look like an empty list with nothing due.
    folder.write(QStringLiteral("subscriptions.json"), "{not json");
    folder.write(QStringLiteral("subscriptions.bak.json"), "{not json");
    makeInEnglish();
    auto repository = container->read(subscriptionRepositoryProvider);
    auto service = container->read(subscriptionServiceProvider);
    EXPECT_ANY_THROW(test::await(refreshDueSubscriptions(clock->now(), nullptr, repository, service)));
}

} // namespace
} // namespace tarvel
