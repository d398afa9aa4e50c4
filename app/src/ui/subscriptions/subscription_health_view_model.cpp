/*
 * Keeps the home screen's subscription pill in step with the language, the active profile, the
 * session's refusal flag and the connection state. Each watcher saves its input, if it has one,
 * and calls `rebuild`, which works out the whole pill afresh and signals only a real change. The
 * tap then acts on the page that the last rebuild chose.
 */
#include "ui/subscriptions/subscription_health_view_model.h"

#include "base/detached.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_formats.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "texts/subscription_alert.h"
#include "texts/subscription_headline.h"
#include "ui/subscriptions/open_provider_page.h"
#include "ui/subscriptions/refusal_names_session.h"
#include "ui/subscriptions/subscription_dialogs.h"

namespace tarvel {

SubscriptionHealthViewModel::SubscriptionHealthViewModel(state::ProviderContainer& container, QQuickItem* view)
    : state::ViewModel(container, view), m_view(view), m_clock(container.read(wallClockProvider)) {
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        // The catalogue is kept as a plain pointer and is not owned here.
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
        rebuild();
    });
    watch(activeProfileProvider, [this](const std::optional<SubscriptionProfile>& profile) {
        m_profile = profile;
        rebuild();
    });
    watch(activeRefusalNamesSessionProvider, [this](const bool& flag) {
        m_sessionFlag = flag;
        rebuild();
    });
    // Every new connection state is a new look at the clock too.
    watch(connectionStateProvider, [this](const state::AsyncValue<ConnectionUiState>&) { rebuild(); });
    // Until this point `rebuild` returns at once, so a watcher that fires during construction only
    // saves its value. The call below then builds the pill once from all the inputs.
    m_ready = true;
    rebuild();
}

SubscriptionHealthViewModel::~SubscriptionHealthViewModel() = default;

void SubscriptionHealthViewModel::rebuild() {
    if (!m_ready) {
        return;
    }
    // English stands in until the locale watcher has delivered a catalogue.
    const AppLocalizations& catalogue = m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
    std::optional<SubscriptionHeadline> headline;
    if (m_profile) {
        headline = subscriptionHeadline(catalogue, *m_profile, m_clock->now(),
                                        [&catalogue](Timestamp time) { return formatDateYmd(catalogue, time); });
    }
    // These defaults describe a hidden pill and equal the members' initial values, so a first
    // rebuild without a headline emits nothing.
    bool shown = false;
    QString label;
    QString caption;
    Tone::Value tone = Tone::Error;
    std::optional<QString> page;
    if (headline) {
        shown = true;
        caption = headline->text;
        tone = headline->alert == SubscriptionAlert::endingSoon ? Tone::Warning : Tone::Error;
        // The flag changes the label and the target, while caption and tone still come from the
        // headline. Flag and page together offer the account; the flag alone names the
        // subscriptions; without the flag the label names the alert and no page is set, even if
        // the profile has one.
        if (m_sessionFlag) {
            if (m_profile->providerPageUrl) {
                label = catalogue.subscriptionHealthOpenAccount();
                page = m_profile->providerPageUrl;
            } else {
                label = catalogue.subscriptionHealthSubscriptions();
            }
        } else {
            label = subscriptionAlertLabel(catalogue, headline->alert);
        }
    }
    // Rebuilds also come from connection changes and clock ticks, so an equal result stops here
    // and spares the bindings. A new field of the pill must join this comparison, or its change
    // alone would go unnoticed.
    if (shown == m_shown && label == m_label && caption == m_caption && tone == m_tone && page == m_page) {
        return;
    }
    m_shown = shown;
    m_label = label;
    m_caption = caption;
    m_tone = tone;
    m_page = page;
    emit changed();
}

void SubscriptionHealthViewModel::tap() {
    // The page opens in a detached task, since a tap has nothing to wait for. Without a page the
    // tap only switches the selected destination.
    if (m_page) {
        startDetached(openProviderPage(subscriptionActionContext(m_view, container()), container(), *m_page),
                      QStringLiteral("provider page from the subscription pill"));
        return;
    }
    container().notifier(navSelectionProvider)->setState(NavId::subscriptions);
}

} // namespace tarvel
