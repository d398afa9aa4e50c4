#pragma once

#include "bypass/bypass_rule.h"
#include "mode/per_app_exclusion.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// The profile's configuration with the user's direct rules in front of its own rules. Text that
/// does not parse, is not a mapping or has no "rules" list comes back unchanged.
[[nodiscard]] QString composeSessionConfig(const QString& configuration, const QList<BypassRule>& rules,
                                           const QStringList& excludedApps, PerAppExclusion exclusion);

/// `composeSessionConfig` on a worker: a subscription's configuration can hold tens of thousands
/// of rules.
QCoro::Task<QString> composeSessionConfigOnWorker(QString configuration, QList<BypassRule> rules,
                                                  QStringList excludedApps, PerAppExclusion exclusion);

} // namespace tarvel
