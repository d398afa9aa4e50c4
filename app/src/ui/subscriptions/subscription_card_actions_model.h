#pragma once

#include "state/view_model.h"
#include "subscription/subscription_profile.h"
#include "ui/subscriptions/subscription_card_actions_context.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// The subscriptions screen's actions: the header's add and scan, and every card's radio, body
/// tap, edit, refresh, copy link and remove, each started from the screen it was made for (whose
/// presence it checks after every wait) and naming its card by the subscription's id. Also what
/// those controls show: the refreshing cards, the radio attention requests, the running fetches.
class SubscriptionCardActions : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SubscriptionActionsContext")

    /// The ids whose refresh runs: their refresh buttons show a ring and are disabled.
    Q_PROPERTY(QStringList refreshingIds READ refreshingIds NOTIFY refreshingChanged)
    /// The latest attention request: the card it names and its nonce (0: none yet).
    Q_PROPERTY(QString attentionId READ attentionId NOTIFY attentionChanged)
    Q_PROPERTY(qint64 attentionNonce READ attentionNonce NOTIFY attentionChanged)
    Q_PROPERTY(bool supportsQrScan READ supportsQrScan CONSTANT)
    /// The active subscription's id; empty without one.
    Q_PROPERTY(QString activeId READ activeId NOTIFY activeChanged)

public:
    /// The actions of `view`, which owns them.
    SubscriptionCardActions(state::ProviderContainer& container, SubscriptionActionSeams seams,
                            QQuickItem* view = nullptr);
    ~SubscriptionCardActions() override;

    [[nodiscard]] QStringList refreshingIds() const { return m_refreshing; }
    [[nodiscard]] QString attentionId() const { return m_attentionId; }
    [[nodiscard]] qint64 attentionNonce() const { return m_attentionNonce; }
    [[nodiscard]] bool supportsQrScan() const { return m_supportsQrScan; }
    [[nodiscard]] QString activeId() const { return m_activeId; }

    Q_INVOKABLE void add();
    Q_INVOKABLE void scan();
    Q_INVOKABLE void edit(const QString& id);
    Q_INVOKABLE void refresh(const QString& id);
    Q_INVOKABLE void copyLink(const QString& id);
    Q_INVOKABLE void remove(const QString& id);
    /// The radio's tap; nothing on the active card.
    Q_INVOKABLE void makeActive(const QString& id);
    Q_INVOKABLE void tapCard(const QString& id);

signals:
    void refreshingChanged();
    void attentionChanged();
    void activeChanged();

private:
    [[nodiscard]] const AppLocalizations& texts() const;
    [[nodiscard]] std::optional<SubscriptionProfile> profileOf(const QString& id) const;
    [[nodiscard]] std::shared_ptr<SubscriptionActionContext> actionContext() const;

    QPointer<QQuickItem> m_view;
    SubscriptionActionSeams m_seams;
    const AppLocalizations* m_texts = nullptr;
    QList<SubscriptionProfile> m_profiles;
    QStringList m_refreshing;
    QString m_attentionId;
    qint64 m_attentionNonce = 0;
    bool m_supportsQrScan = false;
    QString m_activeId;
};

} // namespace tarvel
