#pragma once

#include "bypass/bypass_rule.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The bypass rows shown: the stored rules that match the query, in stored order. A change that
/// keeps the same rules in the same order (a toggle) updates the rows in place, so the list keeps
/// its scroll position.
class BypassRuleListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by BypassViewModel")

public:
    enum Role { KeyRole = Qt::UserRole + 1, ValueRole, KindLabelRole, EnabledRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setRules(QList<BypassRule> rules);
    [[nodiscard]] const QList<BypassRule>& rules() const { return m_rules; }

private:
    QList<BypassRule> m_rules;
};

} // namespace tarvel
