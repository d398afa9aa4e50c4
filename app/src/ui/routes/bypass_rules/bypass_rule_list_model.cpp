#include "ui/routes/bypass_rules/bypass_rule_list_model.h"

#include "bypass/bypass_kind.h"

namespace tarvel {

QVariant BypassRuleListModel::roleData(int index, int role) const {
    const BypassRule& rule = m_rules.at(index);
    switch (role) {
    case KeyRole:
        return rule.key();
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

void BypassRuleListModel::setRules(QList<BypassRule> rules) {
    bool sameRows = rules.size() == m_rules.size();
    for (qsizetype i = 0; sameRows && i < rules.size(); ++i) {
        sameRows = rules.at(i).key() == m_rules.at(i).key();
    }
    if (!sameRows) {
        beginResetModel();
        m_rules = std::move(rules);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rules.size(); ++i) {
        if (rules.at(i) != m_rules.at(i)) {
            m_rules[i] = rules.at(i);
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at);
        }
    }
}

} // namespace tarvel
