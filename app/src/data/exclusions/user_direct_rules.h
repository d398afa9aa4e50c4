#pragma once

#include "bypass/bypass_rule.h"
#include "mode/per_app_exclusion.h"

#include <QList>
#include <QStringList>

namespace tarvel {

/// The core rule lines that route the user's own exceptions direct: one line per enabled bypass
/// rule, then, where applications are excluded by rules (macOS), one line per excluded
/// application.
[[nodiscard]] QStringList userDirectRules(const QList<BypassRule>& rules, const QStringList& excludedApps,
                                          PerAppExclusion exclusion);

} // namespace tarvel
