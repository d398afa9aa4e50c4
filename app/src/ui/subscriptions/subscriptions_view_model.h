#pragma once

#include "base/clock.h"
#include "state/view_model.h"
#include "subscription/subscription_profile.h"
#include "ui/subscriptions/subscription_card_list_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// The subscriptions screen: one card per stored subscription in stored order, the active one
/// marked. The time is read at each rebuild: when the screen is shown again and every minute while
/// it is, so an update's age, a term and an ending-soon badge follow the clock.
class SubscriptionsViewModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SubscriptionsContext")

    Q_PROPERTY(tarvel::SubscriptionCardListModel* cards READ cards CONSTANT)
    /// No subscriptions, or the list not loaded yet.
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    /// Whether the screen is on view; the screen binds it to its visibility.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    /// A model for `view`, which owns it; its actions open from that view.
    explicit SubscriptionsViewModel(state::ProviderContainer& container, QQuickItem* view = nullptr);
    ~SubscriptionsViewModel() override;

    [[nodiscard]] SubscriptionCardListModel* cards() { return &m_cards; }
    [[nodiscard]] bool empty() const { return m_cards.count() == 0; }
    [[nodiscard]] bool shown() const { return m_shown; }
    void setShown(bool shown);

    /// The stored profile of a card; none when it is gone.
    [[nodiscard]] std::optional<SubscriptionProfile> profile(const QString& id) const;

    /// A card's provider-page button.
    Q_INVOKABLE void openProviderPage(const QString& page);
    /// Reads the time again.
    Q_INVOKABLE void rebuild();

    /// The card of `profile` at `now`, `active` telling whether it is the active one.
    [[nodiscard]] static SubscriptionCardRow cardOf(const AppLocalizations& catalogue, const SubscriptionProfile& profile,
                                                    bool active, Timestamp now);

signals:
    void changed();
    void shownChanged();

private:
    void followClock();

    QPointer<QQuickItem> m_view;
    SubscriptionCardListModel m_cards;
    std::shared_ptr<Clock> m_clock;
    const AppLocalizations* m_texts = nullptr;
    QList<SubscriptionProfile> m_profiles;
    std::optional<QString> m_activeId;
    std::unique_ptr<TimerHandle> m_minuteTick;
    bool m_shown = true;
    bool m_ready = false;
};

} // namespace tarvel
