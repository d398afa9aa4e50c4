#pragma once

#include "bypass/bypass_rule.h"
#include "ui/routes/row_list_model.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// A bypass row: the rule under its identity.
struct BypassRuleRow {
    QString key;
    BypassRule rule;

    bool operator==(const BypassRuleRow&) const = default;
};

/// The bypass rows shown: the stored rules that match the query, in stored order. A new list
/// changes the rows in place by the rules' identities (an added, a deleted, a toggled rule), so the
/// list keeps its scroll position and the focused row.
class BypassRuleListModel : public KeyedRowListModel<BypassRuleRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by BypassViewModel")

public:
    enum Role { KeyRole = Qt::UserRole + 1, ValueRole, KindLabelRole, EnabledRole };

    using KeyedRowListModel::KeyedRowListModel;

    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setRules(const QList<BypassRule>& rules);

protected:
    [[nodiscard]] QVariant roleData(int index, int role) const override;
};

} // namespace tarvel
