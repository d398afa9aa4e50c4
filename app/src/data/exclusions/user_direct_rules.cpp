/*
 * Puts the compiled bypass lines first and adds application lines after them only in mode rules;
 * other modes ignore the excluded applications.
 */
#include "data/exclusions/user_direct_rules.h"

#include "bypass/bypass_compile.h"
#include "mihomo/app_process_rules.h"

namespace tarvel {

QStringList userDirectRules(const QList<BypassRule>& rules, const QStringList& excludedApps, PerAppExclusion exclusion) {
    QStringList lines = compileBypassRules(rules);
    if (exclusion == PerAppExclusion::rules) {
        lines << appProcessDirectRules(excludedApps);
    }
    return lines;
}

} // namespace tarvel
