/*
 * Turns the stored subscriptions, the active one and the language into card rows, and keeps those
 * rows in step with the clock. Three watches each store their value in a member and call rebuild,
 * which reads the time once, builds the rows through cardOf and hands the whole list to m_cards.
 * While the screen is shown, a one-minute timer calls the same rebuild. Hiding the screen drops
 * the timer, but changes that arrive through the watches still rebuild the rows.
 */
#include "ui/subscriptions/subscriptions_view_model.h"

#include "ui/subscriptions/subscription_edit.h"

#include "base/detached.h"
#include "data/application/base_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_formats.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "texts/subscription_headline.h"
#include "ui/subscriptions/open_provider_page.h"
#include "ui/subscriptions/subscription_card_texts.h"
#include "ui/subscriptions/subscription_dialogs.h"
#include "ui/subscriptions/subscription_term_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tarvel {

namespace {

/// Bytes up plus down as the card shows them: a stored negative count as none, a sum too large
/// for the type as the largest count.
std::int64_t usedBytes(std::int64_t upload, std::int64_t download) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(std::max<std::int64_t>(upload, 0), std::max<std::int64_t>(download, 0), &sum)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

} // namespace

// Until m_ready is set, rebuild returns at once. A watch callback that runs during construction
// therefore only stores its value, and the single rebuild at the end works from all three.
SubscriptionsViewModel::SubscriptionsViewModel(state::ProviderContainer& container, QQuickItem* view)
    : state::ViewModel(container, view), m_view(view), m_cards(this), m_clock(container.read(wallClockProvider)) {
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
        rebuild();
    });
    watch(profilesProvider, [this](const state::AsyncValue<QList<SubscriptionProfile>>& profiles) {
        // A list not loaded yet (or unreadable) shows as empty.
        m_profiles = profiles.value().value_or(QList<SubscriptionProfile>());
        rebuild();
    });
    watch(activeProfileProvider, [this](const std::optional<SubscriptionProfile>& active) {
        m_activeId = active ? std::optional<QString>(active->id) : std::nullopt;
        rebuild();
    });
    m_ready = true;
    rebuild();
    followClock();
}

SubscriptionsViewModel::~SubscriptionsViewModel() = default;

void SubscriptionsViewModel::setShown(bool shown) {
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    followClock();
    if (m_shown) {
        // No tick ran while the screen was hidden, so ages and terms are brought up to date now
        // instead of up to a minute later.
        rebuild();
    }
    emit shownChanged();
}

void SubscriptionsViewModel::followClock() {
    if (!m_shown) {
        m_minuteTick.reset();
        return;
    }
    // A timer that already runs is kept, so calling this again does not start the minute over.
    if (!m_minuteTick) {
        // The tick dies with the view model, so it never outlives `this`.
        m_minuteTick = m_clock->periodic(std::chrono::minutes(1), [this] { rebuild(); });
    }
}

SubscriptionCardRow SubscriptionsViewModel::cardOf(const AppLocalizations& catalogue, const SubscriptionProfile& profile,
                                                   bool active, Timestamp now) {
    SubscriptionCardRow row;
    row.key = profile.id;
    row.name = profile.name;
    row.active = active;
    row.intervalIcon = subscriptionIntervalIcon(profile.updateIntervalHours);
    row.caption = subscriptionIntervalCaption(intervalLabel(catalogue, profile.updateIntervalHours),
                                              subscriptionLastUpdatedLabel(catalogue, profile.updatedAt, now));
    // The provider page is filled in only together with a badge; a card without a headline carries
    // no page, even when the profile has one.
    if (const auto headline = subscriptionHeadline(catalogue, profile, now)) {
        row.badgeText = headline->text;
        row.badgeTone = headline->alert == SubscriptionAlert::endingSoon ? Tone::Warning : Tone::Error;
        row.providerPage = profile.providerPageUrl.value_or(QString());
    }
    const auto date = [&catalogue](Timestamp time) { return formatDateYmd(catalogue, time); };
    if (const auto& info = profile.userinfo) {
        // Usage needs both counts and a positive total, which also keeps the division below from
        // dividing by zero.
        if (info->total && *info->total > 0 && info->upload && info->download) {
            const std::int64_t used = usedBytes(*info->upload, *info->download);
            row.usageShown = true;
            // The bar stops at full while the text keeps the real figure: 12 used of 10 gives a
            // fraction of 1.0 beside a text that still says 12.
            row.usageFraction = std::clamp(double(used) / double(*info->total), 0.0, 1.0);
            row.usageText = catalogue.subscriptionsUsage(subscriptionBytesText(catalogue, used),
                                                         subscriptionBytesText(catalogue, *info->total));
        }
        if (info->expire) {
            row.termText = subscriptionTermText(catalogue, *info->expire, date, now);
        }
    }
    row.devicesText = subscriptionDevicesText(catalogue, profile.devices).value_or(QString());
    return row;
}

void SubscriptionsViewModel::rebuild() {
    if (!m_ready) {
        return;
    }
    // English stands in until the locale watch has delivered a catalogue.
    const AppLocalizations& catalogue = m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
    const Timestamp now = m_clock->now();
    // empty() counts the rows in m_cards, so it has to be read before setRows replaces them. The
    // signal then goes out only when the list turns empty or stops being so.
    const bool wasEmpty = empty();
    QList<SubscriptionCardRow> rows;
    rows.reserve(m_profiles.size());
    for (const SubscriptionProfile& profile : m_profiles) {
        // With no active subscription m_activeId holds nothing and equals no id, so no card is
        // marked.
        rows.append(cardOf(catalogue, profile, m_activeId == profile.id, now));
    }
    m_cards.setRows(std::move(rows));
    if (wasEmpty != empty()) {
        emit changed();
    }
}

std::optional<SubscriptionProfile> SubscriptionsViewModel::profile(const QString& id) const {
    for (const SubscriptionProfile& p : m_profiles) {
        if (p.id == id) {
            return p;
        }
    }
    return std::nullopt;
}

void SubscriptionsViewModel::openProviderPage(const QString& page) {
    startDetached(tarvel::openProviderPage(subscriptionActionContext(m_view, container()), container(), page),
                  QStringLiteral("provider page from a subscription card"));
}

} // namespace tarvel
