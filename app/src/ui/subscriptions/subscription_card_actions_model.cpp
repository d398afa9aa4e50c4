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

SubscriptionCardActions::SubscriptionCardActions(state::ProviderContainer& container, SubscriptionActionSeams seams,
                                                 QObject* parent)
    : state::ViewModel(container, parent), m_seams(completedSeams(container, std::move(seams))),
      m_supportsQrScan(container.read(platformCapabilitiesProvider).supportsQrScan) {
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
    });
    watch(profilesProvider, [this](const state::AsyncValue<QList<SubscriptionProfile>>& profiles) {
        if (profiles.value()) {
            m_profiles = *profiles.value();
        }
    });
    watch(activeProfileProvider, [this](const std::optional<SubscriptionProfile>& profile) {
        const QString id = profile ? profile->id : QString();
        if (id != m_activeId) {
            m_activeId = id;
            emit activeChanged();
        }
    });
    watch(subscriptionRefreshingProvider, [this](const QSet<QString>& ids) {
        QStringList sorted(ids.begin(), ids.end());
        std::sort(sorted.begin(), sorted.end());
        if (sorted != m_refreshing) {
            m_refreshing = sorted;
            emit refreshingChanged();
        }
    });
    watch(radioAttentionProvider, [this](const std::optional<RadioAttention>& attention) {
        m_attentionId = attention ? attention->id : QString();
        m_attentionNonce = attention ? attention->nonce : 0;
        emit attentionChanged();
    });
}

SubscriptionCardActions::~SubscriptionCardActions() = default;

const AppLocalizations& SubscriptionCardActions::texts() const {
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

std::optional<SubscriptionProfile> SubscriptionCardActions::profileOf(const QString& id) const {
    for (const SubscriptionProfile& profile : m_profiles) {
        if (profile.id == id) {
            return profile;
        }
    }
    return std::nullopt;
}

std::shared_ptr<SubscriptionActionContext> SubscriptionCardActions::contextOf(QQuickItem* view) const {
    return std::make_shared<SubscriptionActionContext>(view, texts());
}

// Each action runs detached: what it does not catch ends in the detached-task log. The container
// outlives the screens, so the flows hold it by reference.

void SubscriptionCardActions::add(QQuickItem* view) {
    startDetached(addSubscriptionDialog(contextOf(view), container(), m_seams), QStringLiteral("add a subscription"));
}

void SubscriptionCardActions::scan(QQuickItem* view) {
    startDetached(scanSubscriptionIntoApp(contextOf(view), container(), m_seams),
                  QStringLiteral("scan a subscription"));
}

void SubscriptionCardActions::edit(QQuickItem* view, const QString& id) {
    if (auto profile = profileOf(id)) {
        startDetached(editSubscriptionDialog(contextOf(view), container(), *profile, m_seams),
                      QStringLiteral("edit a subscription"));
    }
}

void SubscriptionCardActions::refresh(QQuickItem* view, const QString& id) {
    if (auto profile = profileOf(id)) {
        startDetached(refreshSubscriptionCard(contextOf(view), container(), *profile),
                      QStringLiteral("refresh a subscription"));
    }
}

void SubscriptionCardActions::copyLink(QQuickItem* view, const QString& id) {
    if (auto profile = profileOf(id)) {
        startDetached(copySubscriptionLink(contextOf(view), container(), *profile),
                      QStringLiteral("copy a subscription link"));
    }
}

void SubscriptionCardActions::remove(QQuickItem* view, const QString& id) {
    if (auto profile = profileOf(id)) {
        startDetached(confirmSubscriptionRemove(contextOf(view), container(), *profile),
                      QStringLiteral("remove a subscription"));
    }
}

void SubscriptionCardActions::makeActive(QQuickItem* view, const QString& id) {
    if (id == m_activeId) {
        return;
    }
    if (auto profile = profileOf(id)) {
        startDetached(makeSubscriptionActive(contextOf(view), container(), *profile),
                      QStringLiteral("make a subscription active"));
    }
}

void SubscriptionCardActions::tapCard(QQuickItem* view, const QString& id) {
    if (auto profile = profileOf(id)) {
        tapSubscriptionCard(contextOf(view), container(), *profile, id == m_activeId, m_seams);
    }
}

} // namespace tarvel
