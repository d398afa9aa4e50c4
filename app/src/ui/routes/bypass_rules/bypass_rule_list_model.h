#pragma once

#include "bypass/bypass_rule.h"
#include "ui/routes/row_list_model.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The bypass rows shown: the stored rules that match the query, in stored order. A change that
/// keeps the same rules in the same order (a toggle) updates the rows in place, so the list keeps
/// its scroll position.
class BypassRuleListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by BypassViewModel")

public:
    enum Role { KeyRole = Qt::UserRole + 1, ValueRole, KindLabelRole, EnabledRole };

    using RowListModel::RowListModel;

    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setRules(QList<BypassRule> rules);
    [[nodiscard]] const QList<BypassRule>& rules() const { return m_rules; }

protected:
    [[nodiscard]] int count() const override { return static_cast<int>(m_rules.size()); }
    [[nodiscard]] QVariant roleData(int index, int role) const override;

private:
    QList<BypassRule> m_rules;
};

} // namespace tarvel
