#pragma once

#include "bypass/bypass_rule.h"
#include "mode/per_app_exclusion.h"
#include "state/state.h"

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

/// What a session is composed from: the user's bypass rules and excluded applications as they
/// stand, and how the host excludes applications.
struct UserExclusions {
    QList<BypassRule> rules;
    QStringList apps;
    PerAppExclusion exclusion = PerAppExclusion::none;
};

/// The current lists of `bypassRulesProvider` and `excludedAppsProvider`, after their first load;
/// fails when either failed to load.
QCoro::Task<UserExclusions> currentUserExclusions(state::Ref ref);

/// The user's direct rule lines as they stand now: the engine's reader for its block-all
/// configuration.
QCoro::Task<QStringList> currentUserDirectRules(state::Ref ref);

/// The session configuration of every connect from a screen: waits for the first load of the
/// bypass rules and the excluded applications; fails when either failed to load.
QCoro::Task<QString> configWithBypass(state::ProviderContainer& container, QString configuration);

/// The same from inside the state graph (a provider's or notifier's reference).
QCoro::Task<QString> configWithBypassRef(state::Ref ref, QString configuration);

} // namespace tarvel
