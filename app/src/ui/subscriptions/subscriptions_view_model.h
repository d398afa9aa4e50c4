#pragma once

#include "base/clock.h"
#include "state/view_model.h"
#include "subscription/subscription_profile.h"
#include "ui/subscriptions/subscription_card_list_model.h"

#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// The subscriptions screen: one card per stored subscription in stored order, the active one
/// marked. The time is read at each rebuild.
class SubscriptionsViewModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SubscriptionsContext")

    Q_PROPERTY(tarvel::SubscriptionCardListModel* cards READ cards CONSTANT)
    /// No subscriptions, or the list not loaded yet.
    Q_PROPERTY(bool empty READ empty NOTIFY changed)

public:
    explicit SubscriptionsViewModel(state::ProviderContainer& container, QObject* parent = nullptr);
    ~SubscriptionsViewModel() override;

    [[nodiscard]] SubscriptionCardListModel* cards() { return &m_cards; }
    [[nodiscard]] bool empty() const { return m_cards.count() == 0; }

    /// The stored profile of a card; none when it is gone.
    [[nodiscard]] std::optional<SubscriptionProfile> profile(const QString& id) const;

    /// A card's provider-page button, from `view`.
    Q_INVOKABLE void openProviderPage(QQuickItem* view, const QString& page);
    /// Reads the time again.
    Q_INVOKABLE void rebuild();

    /// The card of `profile` at `now`, `active` telling whether it is the active one.
    [[nodiscard]] static SubscriptionCardRow cardOf(const AppLocalizations& catalogue, const SubscriptionProfile& profile,
                                                    bool active, Timestamp now);

signals:
    void changed();

private:
    SubscriptionCardListModel m_cards;
    std::shared_ptr<Clock> m_clock;
    const AppLocalizations* m_texts = nullptr;
    QList<SubscriptionProfile> m_profiles;
    std::optional<QString> m_activeId;
    bool m_ready = false;
};

} // namespace tarvel
