/*
 * Hands finished card rows to QML by role: one switch picks the row's field, and one table gives
 * the name a delegate reads it by. The rows and their changes live in the base model. A new field
 * needs its role in the enum, the switch and the table alike.
 */
#include "ui/subscriptions/subscription_card_list_model.h"

namespace tarvel {

SubscriptionCardListModel::SubscriptionCardListModel(QObject* parent) : KeyedRowListModel(parent) {
    // Only inserting or removing rows is wired to the count's signal, so a row changed in place
    // does not make bindings on `count` run again.
    connect(this, &QAbstractItemModel::rowsInserted, this, &SubscriptionCardListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &SubscriptionCardListModel::countChanged);
}

QVariant SubscriptionCardListModel::roleData(int index, int role) const {
    // `index` is a plain row number and must lie in 0 … count() - 1.
    const SubscriptionCardRow& row = rows().at(index);
    switch (role) {
    case IdRole:
        return row.key;
    case NameRole:
        return row.name;
    case ActiveRole:
        return row.active;
    case CaptionRole:
        return row.caption;
    case IntervalIconRole:
        return row.intervalIcon;
    case BadgeTextRole:
        return row.badgeText;
    case BadgeToneRole:
        return row.badgeTone;
    case ProviderPageRole:
        return row.providerPage;
    case UsageShownRole:
        return row.usageShown;
    case UsageFractionRole:
        return row.usageFraction;
    case UsageTextRole:
        return row.usageText;
    case TermTextRole:
        return row.termText;
    case DevicesTextRole:
        return row.devicesText;
    default:
        return {};
    }
}

QHash<int, QByteArray> SubscriptionCardListModel::roleNames() const {
    // The row's `key` goes out as "profileId", the one name that differs from its field.
    return {{IdRole, "profileId"},
            {NameRole, "name"},
            {ActiveRole, "active"},
            {CaptionRole, "caption"},
            {IntervalIconRole, "intervalIcon"},
            {BadgeTextRole, "badgeText"},
            {BadgeToneRole, "badgeTone"},
            {ProviderPageRole, "providerPage"},
            {UsageShownRole, "usageShown"},
            {UsageFractionRole, "usageFraction"},
            {UsageTextRole, "usageText"},
            {TermTextRole, "termText"},
            {DevicesTextRole, "devicesText"}};
}

} // namespace tarvel
