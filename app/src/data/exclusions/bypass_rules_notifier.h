#pragma once

#include "bypass/bypass_rule.h"
#include "data/exclusions/exclusion_list_notifier.h"

#include <QList>
#include <QString>

namespace tarvel {

/// The user's bypass rules as application state, loaded from `bypassStoreProvider`. Every change
/// is saved before it is shown and then re-applied to a running session; each fails with
/// `ExclusionSaveException` when the file could not be written (the list stays as it was).
class BypassRulesNotifier : public ExclusionListNotifier<QList<BypassRule>> {
public:
    QCoro::Task<QList<BypassRule>> build() override;

    /// Adds the rules whose key is not yet in the list (the first of equal keys), in order;
    /// answers how many were added. Nothing is written when none is new.
    QCoro::Task<int> addAll(QList<BypassRule> rules);
    /// Drops every rule with `key`.
    QCoro::Task<void> remove(QString key);
    /// Sets the enabled flag of every rule with `key`; saves even when no rule has it.
    QCoro::Task<void> toggle(QString key, bool enabled);
    QCoro::Task<void> clear();

private:
    QCoro::Task<int> addNew(QList<BypassRule> rules);
    QCoro::Task<void> commitRules(QList<BypassRule> rules);
};

} // namespace tarvel
