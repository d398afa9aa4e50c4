// The subscriptions screen over the real state graph in an offscreen window: the header, the
// empty state, the cards in stored order with what each shows, and the active card's look.

#include "app_test_support/profile_builder.h"
#include "controls/tone.h"
#include "i18n/app_formats.h"
#include "qml/theme.h"
#include "subscriptions_fixture.h"
#include "texts/subscription_error_text.h"
#include "ui/subscriptions/subscription_card_texts.h"
#include "ui/subscriptions/subscription_edit.h"

#include <limits>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kSecondsPerDay = 86'400;
// 1024 × 1024 × 1024 bytes, the amount the cards show as "1.0 GB".
constexpr std::int64_t kGiB = 1073741824;

// An empty name falls back to "Provider " and the id. Every card starts with a 24-hour interval
// and no usage, devices or refusal, so a test adds just the part it checks.
SubscriptionProfile cardProfile(QString id, QString name = {}) {
    return test::ProfileBuilder(id)
        .name(name.isEmpty() ? QStringLiteral("Provider ") + id : std::move(name))
        .url(QStringLiteral("https://provider.example/sub/") + id)
        .yaml(QString::fromUtf8(test::kSubscriptionConfig))
        .interval(24);
}

// Compares each of red, green and blue on the 0–255 scale and ignores alpha. The channels are
// judged separately, so a difference of 3 in all three still passes by default.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Works out the colour that a translucent layer gives over an opaque one, to compare with a
// grabbed pixel. A black layer at alpha 0.06 over white gives 0.94 × 255 = 239.7, rounded to 240.
// The alpha of the lower colour is not used, so it has to be opaque for the result to hold.
QColor over(const QColor& top, const QColor& below) {
    const double a = top.alphaF();
    const auto mix = [a](double t, double b) { return int(std::lround((t * a + b * (1 - a)) * 255)); };
    return QColor(mix(top.redF(), below.redF()), mix(top.greenF(), below.greenF()), mix(top.blueF(), below.blueF()));
}

// The colour is taken by value, so the theme colour passed in keeps its own alpha for later
// comparisons.
QColor alpha(QColor c, double a) {
    c.setAlphaF(a);
    return c;
}

// Tests store profiles through the fixture, call open, and then read the cards by object names
// that end in the profile id. Pointers to items are best fetched again after a resize, because a
// layout change may replace the items.
class SubscriptionsScreenTest : public test::SubscriptionsFixture {
protected:
    void open() {
        load(QStringLiteral("SubscriptionsScreen {}"));
    }
    void resizeTo(int width) {
        // The root item is given the width as well, so the screen's layout sees the new size
        // without relying on the root to follow its window.
        scene->window().resize(width, scene->window().height());
        scene->root()->setWidth(width);
        settle();
        // What the layouts let go is gone before the test looks again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    /// The visible items with this objectName, in the window's item tree.
    [[nodiscard]] QList<QQuickItem*> visibleItems(const QString& objectName) const {
        // The walk follows visual children rather than QObject children, so items created by a
        // view are found whoever owns them. It gathers every match, which suits names that repeat
        // from card to card.
        QList<QQuickItem*> found;
        // A std::function is used because the lambda has to call itself by name.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == objectName && item->isVisible()) {
                found << item;
            }
            for (QQuickItem* child : item->childItems()) {
                walk(child);
            }
        };
        walk(scene->window().contentItem());
        return found;
    }
    [[nodiscard]] QQuickItem* card(const QString& id) const { return scene->item(QStringLiteral("subscription-card-") + id); }
    [[nodiscard]] bool cardShows(const QString& prefix, const QString& id) const { return shown(prefix + id); }
    // The group is a map property of the theme and the role a key in it. An unknown key would give
    // an invalid colour rather than an error, so the names must match the theme's own.
    [[nodiscard]] QColor theme(const char* group, const char* role) {
        return Theme::of(scene->engine())->property(group).toMap().value(QString::fromLatin1(role)).value<QColor>();
    }
    // The point is in the item's own coordinates and is mapped to the scene before the pixel is
    // read.
    [[nodiscard]] QColor pixelIn(QQuickItem* item, QPointF at) { return scene->pixel(item->mapToScene(at)); }
};

TEST_F(SubscriptionsScreenTest, AnUnloadedAndAnEmptyListShowTheEmptyState) {
    // The profiles come from a stream the test feeds by hand. This makes the time before the first
    // event visible, which a stored list would pass through too quickly to check.
    auto list = std::make_shared<StreamController<QList<SubscriptionProfile>>>();
    start({profilesProvider.overrideWith(state::StreamProvider<QList<SubscriptionProfile>>::SyncBuild(
        [list](state::Ref) { return list->stream(); }))});
    open();
    EXPECT_TRUE(shown("subscriptions-empty")) << "not loaded yet";
    EXPECT_FALSE(shown("subscriptions-list"));
    EXPECT_EQ(textOf("subscriptions-empty-title"), "No subscriptions yet");
    EXPECT_EQ(textOf("subscriptions-empty-line"), "Add a subscription link to get started");

    list->add({});
    settle();
    EXPECT_TRUE(shown("subscriptions-empty")) << "loaded and empty";

    list->add({cardProfile("1")});
    // Settling inside the condition gives the list a chance to create its card on every round. The
    // first event alone does not promise that the card exists.
    ASSERT_TRUE(test::spinUntil([&] { settle(); return card("1") != nullptr; }));
    EXPECT_FALSE(shown("subscriptions-empty"));
    EXPECT_TRUE(shown("subscriptions-list"));

    russian();
    // The language was changed while the list was showing, so the empty state must come back
    // already in Russian.
    list->add({});
    settle();
    EXPECT_EQ(textOf("subscriptions-empty-title"), "Пока нет подписок");
    EXPECT_EQ(textOf("subscriptions-empty-line"), "Добавьте ссылку подписки, чтобы начать");
}

TEST_F(SubscriptionsScreenTest, HeaderTitleFromSixHundredAndScanOnlyWithAScanner) {
    start();
    open();
    EXPECT_TRUE(shown("subscriptions-title"));
    EXPECT_EQ(textOf("subscriptions-title"), "Subscriptions");
    EXPECT_EQ(textOf("subs-add"), "Add");
    EXPECT_TRUE(shown("subs-add"));
    EXPECT_FALSE(shown("subs-scan-qr")) << "the macOS host has no camera scanner";
    // The two widths are the boundary itself: 600 still shows the title and 599 no longer does,
    // while the add button stays in both.
    resizeTo(600);
    EXPECT_TRUE(shown("subscriptions-title"));
    resizeTo(599);
    EXPECT_FALSE(shown("subscriptions-title"));
    EXPECT_TRUE(shown("subs-add"));
    // The window is widened again because the title's text is read next and the title is hidden
    // below 600.
    resizeTo(800);
    russian();
    EXPECT_EQ(textOf("subscriptions-title"), "Подписки");
    EXPECT_EQ(textOf("subs-add"), "Добавить");
}

TEST_F(SubscriptionsScreenTest, TheScanButtonWhereTheHostHasAScannerOpensTheScanPage) {
    // Starts from the real capabilities of the host and turns on a single one, so the button's
    // appearance depends on the scanner flag alone.
    PlatformCapabilities capabilities = hostPlatformCapabilities();
    capabilities.supportsQrScan = true;
    start({platformCapabilitiesProvider.overrideWithValue(capabilities)});
    open();
    EXPECT_TRUE(shown("subs-scan-qr"));
    click("subs-scan-qr");
    ASSERT_TRUE(test::spinUntil([&] { settle(); return shown("qr-scan-screen"); }));
    click("qr-scan-close");
    // Closing is complete when the page's item is destroyed, not merely hidden. The deferred
    // deletion is sent in each round because the item would otherwise linger.
    ASSERT_TRUE(test::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return scene->item("qr-scan-screen") == nullptr;
    }));
}

TEST_F(SubscriptionsScreenTest, CardsInStoredOrderAndTheActiveOneStandsOut) {
    start();
    store(cardProfile("1", "First"));
    store(cardProfile("2", "Second"));
    store(cardProfile("3", "Third"));
    // The middle card is made active, so there is an inactive card on either side to compare with.
    test::await(container->notifier(selectedProfileIdProvider)->set(QStringLiteral("2")));
    open();
    // The cards are dereferenced from here on, so a missing one has to end the test.
    ASSERT_TRUE(card("1") && card("2") && card("3"));
    EXPECT_LT(card("1")->mapToScene({0, 0}).y(), card("2")->mapToScene({0, 0}).y());
    EXPECT_LT(card("2")->mapToScene({0, 0}).y(), card("3")->mapToScene({0, 0}).y());
    EXPECT_EQ(textOf("subscription-name-2"), "Second");
    EXPECT_TRUE(shown("subscription-chevron-2")) << "the wide active card marks its servers";
    EXPECT_FALSE(shown("subscription-chevron-1"));
    EXPECT_TRUE(shown("subscription-card-actions-1")) << "the buttons' place is on every card";

    // Fill and border, from a grabbed frame.
    const QColor surface = theme("scheme", "surface");
    const QColor primary = theme("scheme", "primary");
    const QColor canvas = Theme::of(scene->engine())->property("canvas").value<QColor>();
    const QColor divider = Theme::of(scene->engine())->property("divider").value<QColor>();
    QQuickItem* active = card("2");
    QQuickItem* other = card("1");
    // Both fills are sampled at the same place, half way across and five pixels above the bottom
    // edge, which is inside the border. The active card should be 6% primary over the surface
    // colour, the other the plain surface.
    const QColor activeFill = pixelIn(active, {active->width() / 2, active->height() - 5});
    const QColor otherFill = pixelIn(other, {other->width() / 2, other->height() - 5});
    EXPECT_TRUE(near(activeFill, over(alpha(primary, 0.06), surface))) << activeFill.name().toStdString();
    EXPECT_TRUE(near(otherFill, surface)) << otherFill.name().toStdString();
    // Half a pixel below the top edge lies in the border line. The edges are blended against the
    // canvas and allowed more deviation than the fills, and the last check makes sure that this
    // slack does not hide two equal borders.
    const QColor activeEdge = pixelIn(active, {active->width() / 2, 0.5});
    const QColor otherEdge = pixelIn(other, {other->width() / 2, 0.5});
    EXPECT_TRUE(near(activeEdge, over(alpha(primary, 0.55), canvas), 12)) << activeEdge.name().toStdString();
    EXPECT_TRUE(near(otherEdge, over(divider, canvas), 6)) << otherEdge.name().toStdString();
    EXPECT_FALSE(near(activeEdge, otherEdge));

    // A new selection moves the mark.
    test::await(container->notifier(selectedProfileIdProvider)->set(QStringLiteral("3")));
    settle();
    EXPECT_TRUE(shown("subscription-chevron-3"));
    EXPECT_FALSE(shown("subscription-chevron-2"));
    // Card "2" is looked up again instead of using the earlier pointer, since the new selection
    // may have rebuilt it. Its fill must be back to the plain surface.
    EXPECT_TRUE(near(pixelIn(card("2"), {card("2")->width() / 2, card("2")->height() - 5}), surface));

    // A card a refresh stored anew moves to the end.
    store(cardProfile("1", "First again"));
    settle();
    // Storing "1" again turns the order 1, 2, 3 into 2, 3, 1, so it is compared with "3", the last
    // card until now.
    EXPECT_GT(card("1")->mapToScene({0, 0}).y(), card("3")->mapToScene({0, 0}).y());
    EXPECT_EQ(textOf("subscription-name-1"), "First again");
}

TEST_F(SubscriptionsScreenTest, BadgeAndAccountButtonOnlyWithAHeadline) {
    start();
    // The three cards part the two conditions: a page without a headline, a refusal with a page,
    // and a headline without a page. Only the second has both, and so it alone may show the
    // account button.
    auto pageOnly = cardProfile("1");
    pageOnly.providerPageUrl = QStringLiteral("https://provider.example/me");
    auto refused = cardProfile("2");
    refused.lastRefreshError = QStringLiteral("sub_disabled");
    refused.providerPageUrl = QStringLiteral("https://provider.example/me");
    auto ending = cardProfile("3");
    // With every count unknown and one day left, the expiry is the sole source of this headline.
    ending.userinfo = SubscriptionUserinfo{std::nullopt, std::nullopt, std::nullopt,
                                           Timestamp::fromSeconds(clock->now().seconds() + kSecondsPerDay)};
    for (const auto& p : {pageOnly, refused, ending}) {
        store(p);
    }
    open();
    EXPECT_FALSE(shown("subscription-health-1")) << "a page without a headline shows nothing";
    ASSERT_TRUE(shown("subscription-health-2"));
    EXPECT_EQ(textOf("subscription-badge-2"), subscriptionErrorText(test::english(), u"sub_disabled"_qs));
    EXPECT_EQ(scene->item("subscription-badge-2")->property("tone").toInt(), Tone::Error);
    ASSERT_TRUE(shown("subscription-health-3"));
    EXPECT_EQ(textOf("subscription-badge-3"), "This subscription ends soon — renew it with your provider.")
        << "the card names no date";
    EXPECT_EQ(scene->item("subscription-badge-3")->property("tone").toInt(), Tone::Warning);

    // The account button beside the refused card's badge only.
    const QList<QQuickItem*> buttons = visibleItems(QStringLiteral("subscription-provider-page"));
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_TRUE(card("2")->isAncestorOf(buttons.front()));
    EXPECT_EQ(buttons.front()->property("text").toString(), "Open my account");
    // The click goes to the item found above, because the object name is not tied to a card id.
    scene->click(buttons.front());
    ASSERT_TRUE(test::spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{"https://provider.example/me"});

    russian();
    // The pointer from before the language change is used again, so the text has to change on the
    // living button.
    EXPECT_EQ(buttons.front()->property("text").toString(), "Открыть кабинет");
}

TEST_F(SubscriptionsScreenTest, EveryHeadlineFitsItsCardBesideTheAccountButton) {
    start();
    const QString page = QStringLiteral("https://provider.example/me");
    const std::int64_t now = clock->now().seconds();
    // Each profile gets its headline from another source: a stored refusal, an expiry 60 seconds
    // ago, 1 + 2 of 3 GiB used, and an expiry one day ahead. Together they cover texts of
    // different lengths.
    auto refused = cardProfile("refused");
    refused.lastRefreshError = QStringLiteral("sub_reissued");
    auto expired = cardProfile("expired");
    expired.userinfo = SubscriptionUserinfo{std::nullopt, std::nullopt, std::nullopt, Timestamp::fromSeconds(now - 60)};
    auto exhausted = cardProfile("exhausted");
    exhausted.userinfo = SubscriptionUserinfo{kGiB, 2 * kGiB, 3 * kGiB, std::nullopt};
    auto ending = cardProfile("ending");
    ending.userinfo = SubscriptionUserinfo{std::nullopt, std::nullopt, std::nullopt,
                                           Timestamp::fromSeconds(now + kSecondsPerDay)};
    // The loop takes copies, so the page is added to what is stored. Every card then has both a
    // badge and an account button competing for the row.
    for (auto p : {refused, expired, exhausted, ending}) {
        p.providerPageUrl = page;
        store(p);
    }
    open();
    for (const int width : {800, 420}) {
        resizeTo(width);
        for (const char* id : {"refused", "expired", "exhausted", "ending"}) {
            SCOPED_TRACE(std::string(id) + " at " + std::to_string(width));
            const QString name = QString::fromLatin1(id);
            QQuickItem* badge = scene->item(QStringLiteral("subscription-badge-") + name);
            QQuickItem* health = scene->item(QStringLiteral("subscription-health-") + name);
            ASSERT_NE(badge, nullptr);
            ASSERT_TRUE(health && health->isVisible());
            QQuickItem* label = nullptr;
            for (QQuickItem* item : badge->findChildren<QQuickItem*>()) {
                if (item->objectName() == QStringLiteral("stale-badge-text")) {
                    label = item;
                }
            }
            ASSERT_NE(label, nullptr);
            QQuickItem* button = nullptr;
            // The buttons share one object name, so the right one is picked by its place inside
            // this card's health row.
            for (QQuickItem* item : visibleItems(QStringLiteral("subscription-provider-page"))) {
                if (health->isAncestorOf(item)) {
                    button = item;
                }
            }
            ASSERT_NE(button, nullptr);
            // Scene coordinates make the rectangles comparable although the items have different
            // parents.
            const auto rectOf = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
            // The outer limit is the health row, which is stricter than the whole card if the card
            // has padding.
            const QRectF cardRect = rectOf(health);
            const QRectF badgeRect = rectOf(badge);
            const QRectF labelRect = rectOf(label);
            // The rectangle is built from the painted size of the text, not from the label's own
            // width. Text that overflows its label would go unnoticed if the item's size were
            // used.
            const QRectF textRect(labelRect.topLeft(), QSizeF(label->property("contentWidth").toDouble(),
                                                               label->property("contentHeight").toDouble()));
            EXPECT_GT(badgeRect.width(), 100) << "the chip is not a circle";
            EXPECT_LE(badgeRect.right(), cardRect.right() + 0.5);
            EXPECT_GE(textRect.left(), badgeRect.left());
            EXPECT_LE(textRect.right(), badgeRect.right() + 0.5) << "the text stays in its chip";
            EXPECT_LE(textRect.bottom(), badgeRect.bottom() + 0.5);
            EXPECT_LE(rectOf(button).right(), cardRect.right() + 0.5);
            // Rectangles that merely touch do not count as intersecting in Qt, so a button placed
            // flush against the badge passes.
            EXPECT_FALSE(rectOf(button).intersects(badgeRect)) << "the account button is not drawn over it";
            EXPECT_FALSE(rectOf(button).intersects(textRect));
        }
    }
}

TEST_F(SubscriptionsScreenTest, UsageBarTermAndDevices) {
    start();
    auto used = cardProfile("1");
    // 0.5 + 1 GiB makes 1.5 of 3 GiB, so the bar must be half full. The expiry is 30 days off, far
    // enough to be a plain term.
    used.userinfo = SubscriptionUserinfo{kGiB / 2, kGiB, 3 * kGiB, Timestamp::fromSeconds(clock->now().seconds() + 30 * kSecondsPerDay)};
    used.devices = SubscriptionDevices{2, 3};
    auto over = cardProfile("2");
    // 4 + 1 GiB exceeds the total of 3, a ratio of 5/3 that the bar has to cut to its full width.
    over.userinfo = SubscriptionUserinfo{4 * kGiB, kGiB, 3 * kGiB, std::nullopt};
    auto zeroTotal = cardProfile("3");
    zeroTotal.userinfo = SubscriptionUserinfo{1, 1, 0, Timestamp::fromSeconds(clock->now().seconds() - kSecondsPerDay)};
    auto noUpload = cardProfile("4");
    // The missing upload is not taken as zero: although 1 of 100 could be worked out, the card
    // shows no usage bar.
    noUpload.userinfo = SubscriptionUserinfo{std::nullopt, 1, 100, std::nullopt};
    for (const auto& p : {used, over, zeroTotal, noUpload}) {
        store(p);
    }
    open();
    const QString until = u"until "_qs + formatDateYmd(test::english(), *used.userinfo->expire);
    ASSERT_TRUE(cardShows("subscription-usage-bar-", "1"));
    EXPECT_EQ(textOf("subscription-usage-1"), "1.5 GB of 3.0 GB");
    EXPECT_EQ(textOf("subscription-usage-term-1"), until) << "the term at the usage row's end";
    EXPECT_FALSE(cardShows("subscription-term-", "1"));
    QQuickItem* bar = scene->item("subscription-usage-bar-1");
    // Half the bar's width may fall between pixels, hence the tolerance of half a pixel.
    EXPECT_NEAR(scene->item("subscription-usage-fill-1")->width(), bar->width() / 2, 0.5);
    EXPECT_EQ(textOf("subscription-devices-1"), "Devices: 2 of 3");

    // Above the total the bar is full; no expiry, no term.
    EXPECT_DOUBLE_EQ(scene->item("subscription-usage-fill-2")->width(), scene->item("subscription-usage-bar-2")->width());
    EXPECT_FALSE(cardShows("subscription-usage-term-", "2"));
    EXPECT_FALSE(cardShows("subscription-devices-", "2"));

    // A total of 0, or a missing upload: no bar; a known expiry alone is the term line.
    EXPECT_FALSE(cardShows("subscription-usage-bar-", "3"));
    ASSERT_TRUE(cardShows("subscription-term-", "3"));
    EXPECT_EQ(textOf("subscription-term-3"), u"expired "_qs + formatDateYmd(test::english(), *zeroTotal.userinfo->expire));
    EXPECT_FALSE(cardShows("subscription-usage-bar-", "4"));
    EXPECT_FALSE(cardShows("subscription-term-", "4"));

    russian();
    EXPECT_EQ(textOf("subscription-usage-1"), u"1.5 ГБ из\u00A03.0 ГБ"_qs);
    EXPECT_EQ(textOf("subscription-devices-1"), u"Устройства: 2 из\u00A03"_qs);
}

TEST_F(SubscriptionsScreenTest, HugeOrNegativeStoredCountsNeverWrapTheUsage) {
    start();
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    auto huge = cardProfile("1");
    // Adding these two counts as signed 64-bit numbers would overflow, so the sum has to be
    // limited before or during the addition. The text then shows the largest count and the bar is
    // full.
    huge.userinfo = SubscriptionUserinfo{kMost, kMost, 3 * kGiB, std::nullopt};
    auto negative = cardProfile("2");
    // A plain sum would be -4 GiB. The negative upload counts as zero instead, which leaves the 1
    // GiB of download.
    negative.userinfo = SubscriptionUserinfo{-5 * kGiB, kGiB, 3 * kGiB, std::nullopt};
    for (const auto& p : {huge, negative}) {
        store(p);
    }
    open();
    EXPECT_EQ(textOf("subscription-usage-1"), subscriptionBytesText(test::english(), kMost) + " of 3.0 GB")
        << "the sum stops at the largest count";
    EXPECT_DOUBLE_EQ(scene->item("subscription-usage-fill-1")->width(), scene->item("subscription-usage-bar-1")->width());
    EXPECT_EQ(textOf("subscription-usage-2"), "1.0 GB of 3.0 GB") << "a negative count adds nothing";
}

TEST_F(SubscriptionsScreenTest, CardTimesFollowTheClockWhileShownAndCatchUpWhenShownAgain) {
    start();
    auto fresh = cardProfile("1");
    fresh.updateIntervalHours = 12;
    fresh.updatedAt = clock->now();
    // Ending soon from a minute from now: three days and thirty seconds ahead.
    fresh.userinfo = SubscriptionUserinfo{std::nullopt, std::nullopt, std::nullopt,
                                          Timestamp::fromSeconds(clock->now().seconds() + 3 * kSecondsPerDay + 30)};
    store(fresh);
    open();
    const QString interval = wholePhrase(intervalLabel(test::english(), 12));
    EXPECT_EQ(textOf("subscription-caption-1"), interval + u"  ·  Updated just now"_qs);
    EXPECT_FALSE(shown("subscription-health-1"));

    // Nothing else changes: the minute tick alone moves the texts on.
    clock->advance(std::chrono::minutes(5));
    settle();
    EXPECT_EQ(textOf("subscription-caption-1"), interval + u"  ·  Updated 5 min ago"_qs);
    EXPECT_TRUE(shown("subscription-health-1")) << "the ending-soon badge appears when its window opens";

    // Out of view the clock is not followed; back in view the texts are read again at once.
    scene->root()->setVisible(false);
    settle();
    // The number of timers is taken while the screen is hidden, as the mark that the count after
    // showing it again must exceed.
    const std::size_t timersHidden = clock->pendingTimers();
    clock->advance(std::chrono::hours(3));
    settle();
    scene->root()->setVisible(true);
    settle();
    // The age is now 3 h 5 min, the earlier five minutes included, and whole hours are shown.
    EXPECT_EQ(textOf("subscription-caption-1"), interval + u"  ·  Updated 3 h ago"_qs);
    EXPECT_GT(clock->pendingTimers(), timersHidden) << "the tick runs again while shown";
}

TEST_F(SubscriptionsScreenTest, CaptionShowsTheIntervalIconAndTheUpdateAgeOnWideAndNarrowWindows) {
    start();
    auto hourly = cardProfile("1");
    // The intervals of 12 hours, none and 72 hours each lead to a different icon.
    hourly.updateIntervalHours = 12;
    hourly.updatedAt = Timestamp::fromSeconds(clock->now().seconds() - 5 * 60);
    auto manual = cardProfile("2");
    manual.updateIntervalHours = std::nullopt;
    auto weekly = cardProfile("3");
    weekly.updateIntervalHours = 72;
    for (const auto& p : {hourly, manual, weekly}) {
        store(p);
    }
    open();
    // The interval's label, then the update's age, each phrase kept whole.
    EXPECT_EQ(textOf("subscription-caption-1"), wholePhrase(intervalLabel(test::english(), 12)) + u"  ·  Updated\u00A05\u00A0min\u00A0ago"_qs);
    // Only the start is compared, because this profile was given no update time and the test is
    // not about what may follow the interval.
    EXPECT_TRUE(textOf("subscription-caption-2").startsWith(wholePhrase(u"Manual"_qs))) << textOf("subscription-caption-2").toStdString();
    EXPECT_EQ(scene->item("subscription-interval-icon-1")->property("name").toString(), "clock");
    EXPECT_EQ(scene->item("subscription-interval-icon-2")->property("name").toString(), "handTap");
    EXPECT_EQ(scene->item("subscription-interval-icon-3")->property("name").toString(), "calendarRange");

    // The clock is read at each rebuild.
    clock->advance(std::chrono::hours(2));
    // The age of card "1" is now 2 h 5 min, shown as 2 h. The selection also makes "2" the active
    // card, so its missing chevron at the end is due to the narrow width and not to being
    // inactive.
    test::await(container->notifier(selectedProfileIdProvider)->set(QStringLiteral("2")));
    settle();
    EXPECT_TRUE(textOf("subscription-caption-1").endsWith(u"Updated\u00A02\u00A0h\u00A0ago"_qs));

    // Narrow: the caption leaves the title area for a line under the top row.
    QQuickItem* caption = scene->item("subscription-caption-1");
    // The height is measured from the card's own top, so a card that moves as a whole during the
    // resize does not affect the comparison.
    const double wideY = caption->mapToScene({0, 0}).y() - card("1")->mapToScene({0, 0}).y();
    resizeTo(500);
    // The narrow layout may use another caption item and resizeTo clears out dropped ones, so the
    // old pointer must not be used again.
    caption = scene->item("subscription-caption-1");
    ASSERT_NE(caption, nullptr);
    const double narrowY = caption->mapToScene({0, 0}).y() - card("1")->mapToScene({0, 0}).y();
    EXPECT_GT(narrowY, wideY);
    EXPECT_FALSE(shown("subscription-chevron-2")) << "narrow cards have no chevron";
}

} // namespace
} // namespace tarvel
