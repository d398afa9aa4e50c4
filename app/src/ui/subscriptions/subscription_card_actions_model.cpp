/*
 * Turns the taps of the subscriptions screen into detached flows and mirrors provider state into
 * the properties its controls show. The watches keep the texts, the profile list and the active id
 * current; an action looks its card up in that list by id and passes on a copy. Each flow gets its
 * own context and the container by reference, so it can go on after this object is destroyed with
 * its screen, as long as the container lives.
 */
#include "ui/subscriptions/subscription_card_actions_model.h"

#include "base/detached.h"
#include "data/application/base_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "ui/subscriptions/make_active.h"
#include "ui/subscriptions/subscription_add.h"
#include "ui/subscriptions/subscription_card_actions.h"
#include "ui/subscriptions/subscription_edit.h"
#include "ui/subscriptions/subscription_refreshing.h"

#include <algorithm>

namespace tarvel {

// The seams are completed once here, so the actions share one set of steps. QR support is also
// read once, which fits its CONSTANT property.
SubscriptionCardActions::SubscriptionCardActions(state::ProviderContainer& container, SubscriptionActionSeams seams,
                                                 QQuickItem* view)
    : state::ViewModel(container, view), m_view(view), m_seams(completedSeams(container, std::move(seams))),
      m_supportsQrScan(container.read(platformCapabilitiesProvider).supportsQrScan) {
    // Only the pointer changes with the language; contexts already handed out keep their earlier
    // texts. The lambda does not capture the constructor's parameter, hence this->container().
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
    });
    watch(profilesProvider, [this](const state::AsyncValue<QList<SubscriptionProfile>>& profiles) {
        // Without a value, as during a first load, the last known list stays, so actions can still
        // find their cards.
        if (profiles.value()) {
            m_profiles = *profiles.value();
        }
    });
    watch(activeProfileProvider, [this](const std::optional<SubscriptionProfile>& profile) {
        const QString id = profile ? profile->id : QString();
        // Compared by id alone: new data for the same active subscription emits nothing.
        if (id != m_activeId) {
            m_activeId = id;
            emit activeChanged();
        }
    });
    watch(subscriptionRefreshingProvider, [this](const QSet<QString>& ids) {
        // A QSet has no fixed order, so the ids are sorted before comparing. {b, a} and {a, b}
        // both become [a, b], and the second emits no change.
        QStringList sorted(ids.begin(), ids.end());
        std::sort(sorted.begin(), sorted.end());
        if (sorted != m_refreshing) {
            m_refreshing = sorted;
            emit refreshingChanged();
        }
    });
    // Announced without a comparison, so a request naming the same card again still reaches the
    // controls. No request reads as an empty id and nonce 0.
    watch(radioAttentionProvider, [this](const std::optional<RadioAttention>& attention) {
        m_attentionId = attention ? attention->id : QString();
        m_attentionNonce = attention ? attention->nonce : 0;
        emit attentionChanged();
    });
}

SubscriptionCardActions::~SubscriptionCardActions() = default;

// English stands in while the locale watch has not yet set the texts.
const AppLocalizations& SubscriptionCardActions::texts() const {
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

// Returns a copy, since a running flow must not depend on m_profiles, which is replaced with each
// new list. An unknown id gives nullopt, and the actions then do nothing.
std::optional<SubscriptionProfile> SubscriptionCardActions::profileOf(const QString& id) const {
    for (const SubscriptionProfile& profile : m_profiles) {
        if (profile.id == id) {
            return profile;
        }
    }
    return std::nullopt;
}

// Made anew for each action, with the texts of that moment. Shared ownership lets a detached flow
// keep it after this object is gone.
std::shared_ptr<SubscriptionActionContext> SubscriptionCardActions::actionContext() const {
    return std::make_shared<SubscriptionActionContext>(m_view, texts());
}

// Each action runs detached: what it does not catch ends in the detached-task log. The container
// outlives the screens, so the flows hold it by reference.

void SubscriptionCardActions::add() {
    // The seams are copied into the coroutine's parameter, so the flow does not reach back into
    // this object for them.
    startDetached(addSubscriptionDialog(actionContext(), container(), m_seams), QStringLiteral("add a subscription"));
}

void SubscriptionCardActions::scan() {
    startDetached(scanSubscriptionIntoApp(actionContext(), container(), m_seams),
                  QStringLiteral("scan a subscription"));
}

void SubscriptionCardActions::edit(const QString& id) {
    // The id comes from the screen and may name a subscription that has just left the list; no
    // dialog opens then.
    if (auto profile = profileOf(id)) {
        startDetached(editSubscriptionDialog(actionContext(), container(), *profile, m_seams),
                      QStringLiteral("edit a subscription"));
    }
}

void SubscriptionCardActions::refresh(const QString& id) {
    if (auto profile = profileOf(id)) {
        startDetached(refreshSubscriptionCard(actionContext(), container(), *profile),
                      QStringLiteral("refresh a subscription"));
    }
}

void SubscriptionCardActions::copyLink(const QString& id) {
    if (auto profile = profileOf(id)) {
        startDetached(copySubscriptionLink(actionContext(), container(), *profile),
                      QStringLiteral("copy a subscription link"));
    }
}

void SubscriptionCardActions::remove(const QString& id) {
    // The copied profile supplies the name for the question and the id for the removal, even if
    // the list changes while the dialog is open.
    if (auto profile = profileOf(id)) {
        startDetached(confirmSubscriptionRemove(actionContext(), container(), *profile),
                      QStringLiteral("remove a subscription"));
    }
}

void SubscriptionCardActions::makeActive(const QString& id) {
    // Stops before any flow starts, so tapping the radio that is already on changes nothing.
    if (id == m_activeId) {
        return;
    }
    if (auto profile = profileOf(id)) {
        startDetached(makeSubscriptionActive(actionContext(), container(), *profile),
                      QStringLiteral("make a subscription active"));
    }
}

void SubscriptionCardActions::tapCard(const QString& id) {
    if (auto profile = profileOf(id)) {
        // An ordinary call, not a task: it returns before the local profile goes, so passing the
        // profile and the seams by reference is enough.
        tapSubscriptionCard(actionContext(), container(), *profile, id == m_activeId, m_seams);
    }
}

} // namespace tarvel
