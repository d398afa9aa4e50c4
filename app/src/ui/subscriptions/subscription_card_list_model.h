#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// What one subscription card shows, worked out for the current language and time.
struct SubscriptionCardRow {
    QString id;
    QString name;
    bool active = false;
    /// The caption under the name and its glyph name (`subscriptionIntervalIcon`).
    QString caption;
    QString intervalIcon;
    /// The health badge: its text and tone ("warning" or "error"), empty without a headline.
    QString badgeText;
    QString badgeTone;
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

/// The cards in the stored order.
class SubscriptionCardListModel : public QAbstractListModel {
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

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const QList<SubscriptionCardRow>& rows() const { return m_rows; }

    /// Replaces the rows: rows whose id stays in place are updated, anything else is reset.
    void setRows(QList<SubscriptionCardRow> rows);

signals:
    void countChanged();

private:
    QList<SubscriptionCardRow> m_rows;
};

} // namespace tarvel
