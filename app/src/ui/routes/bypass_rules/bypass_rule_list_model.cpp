/*
 * Exposes bypass rules to QML as keyed rows: setRules() pairs each rule with its key and gives the
 * list to the base class, and roleData() answers the roles that roleNames() publishes.
 */
#include "ui/routes/bypass_rules/bypass_rule_list_model.h"

#include "bypass/bypass_kind.h"

namespace tarvel {

QVariant BypassRuleListModel::roleData(int index, int role) const {
    // The index is not checked here, so it must lie within rows().
    const BypassRuleRow& row = rows().at(index);
    const BypassRule& rule = row.rule;
    switch (role) {
    case KeyRole:
        return row.key;
    case ValueRole:
        return rule.value;
    case KindLabelRole:
        return clashType(rule.kind);
    case EnabledRole:
        return rule.enabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> BypassRuleListModel::roleNames() const {
    return {{KeyRole, "ruleKey"}, {ValueRole, "value"}, {KindLabelRole, "kindLabel"}, {EnabledRole, "ruleEnabled"}};
}

void BypassRuleListModel::setRules(const QList<BypassRule>& rules) {
    QList<BypassRuleRow> next;
    next.reserve(rules.size());
    for (const BypassRule& rule : rules) {
        // The key is stored with the row, so later KeyRole reads need not work it out again.
        next.append({rule.key(), rule});
    }
    setRows(std::move(next));
}

} // namespace tarvel
