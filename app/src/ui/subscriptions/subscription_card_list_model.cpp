#include "ui/subscriptions/subscription_card_list_model.h"

namespace tarvel {

int SubscriptionCardListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SubscriptionCardListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) {
        return {};
    }
    const SubscriptionCardRow& row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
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

void SubscriptionCardListModel::setRows(QList<SubscriptionCardRow> rows) {
    bool sameIds = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i) {
        sameIds = rows.at(i).id == m_rows.at(i).id;
    }
    if (!sameIds) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        emit countChanged();
        return;
    }
    // The same cards in the same order: only what changed, so the delegates stay.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!(rows.at(i) == m_rows.at(i))) {
            m_rows[i] = rows.at(i);
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
}

} // namespace tarvel
