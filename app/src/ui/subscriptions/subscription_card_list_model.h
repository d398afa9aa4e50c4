#pragma once

#include "controls/tone.h"
#include "ui/routes/row_list_model.h"

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// What one subscription card shows, worked out for the current language and time.
struct SubscriptionCardRow {
    /// The subscription's id.
    QString key;
    QString name;
    bool active = false;
    /// The caption under the name and its glyph name (`subscriptionIntervalIcon`).
    QString caption;
    QString intervalIcon;
    /// The health badge: its text (empty without a headline) and tone (warning or error).
    QString badgeText;
    Tone::Value badgeTone = Tone::Error;
    /// The provider's page, only beside a badge.
    QString providerPage;
    bool usageShown = false;
    /// Used over total, clamped to 0 … 1.
    double usageFraction = 0;
    QString usageText;
    /// The term line, empty when the expiry is unknown.
    QString termText;
    /// The device line, empty without device data.
    QString devicesText;

    bool operator==(const SubscriptionCardRow&) const = default;
};

/// The cards in the stored order. A new list changes the cards in place by id: adding or removing
/// a subscription builds or drops that one card, and the others keep their delegates.
class SubscriptionCardListModel : public KeyedRowListModel<SubscriptionCardRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A list of the subscriptions view model")

    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        ActiveRole,
        CaptionRole,
        IntervalIconRole,
        BadgeTextRole,
        BadgeToneRole,
        ProviderPageRole,
        UsageShownRole,
        UsageFractionRole,
        UsageTextRole,
        TermTextRole,
        DevicesTextRole,
    };

    explicit SubscriptionCardListModel(QObject* parent = nullptr);

    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const override { return KeyedRowListModel::count(); }

signals:
    void countChanged();

protected:
    [[nodiscard]] QVariant roleData(int index, int role) const override;
};

} // namespace tarvel
