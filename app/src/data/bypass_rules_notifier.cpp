/*
 * Starts the state with an empty list, without awaiting anything.
 */
#include "data/bypass_rules_notifier.h"

namespace tarvel {

QCoro::Task<QList<BypassRule>> BypassRulesNotifier::build() {
    co_return QList<BypassRule>();
}

} // namespace tarvel
