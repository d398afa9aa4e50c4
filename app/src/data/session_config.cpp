/*
 * Puts the user's direct rules ahead of a configuration's own rules, either on the calling thread
 * or on a worker that runs the same function.
 */
#include "data/session_config.h"

#include "base/worker.h"
#include "bypass/bypass_compile.h"
#include "data/user_direct_rules.h"

namespace tarvel {

QString composeSessionConfig(const QString& configuration, const QList<BypassRule>& rules,
                             const QStringList& excludedApps, PerAppExclusion exclusion) {
    return prependRules(configuration, userDirectRules(rules, excludedApps, exclusion));
}

QCoro::Task<QString> composeSessionConfigOnWorker(QString configuration, QList<BypassRule> rules,
                                                  QStringList excludedApps, PerAppExclusion exclusion) {
    // The closure owns its inputs, so the worker does not touch the caller's objects or this
    // coroutine's parameters while composing.
    auto work = [configuration = std::move(configuration), rules = std::move(rules),
                 apps = std::move(excludedApps), exclusion] {
        return composeSessionConfig(configuration, rules, apps, exclusion);
    };
    auto composing = runOnWorker(std::move(work));
    QString composed = co_await composing;
    co_return composed;
}

} // namespace tarvel
