/*
 * Gathers the user's bypass rules and excluded applications and puts them, as direct rules, in
 * front of a profile's own rules. Screens enter with a container and providers with a reference;
 * both go through the same templates, which wait for the lists and then compose on a worker. The
 * engine's reader stops earlier and takes just the rule lines.
 */
#include "data/session/session_config.h"

#include "base/worker.h"
#include "bypass/bypass_compile.h"
#include "data/application/base_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/exclusions/user_direct_rules.h"

namespace tarvel {

namespace {

/// Either reader: a container or a build's reference both wait and read the same way.
template <typename Reader>
QCoro::Task<UserExclusions> readExclusions(Reader& reader) {
    // The reader is held by reference across both waits, so the caller must keep it alive until
    // the task ends. A list that failed to load throws here, so no session is composed with
    // exclusions silently left out.
    UserExclusions current;
    auto rulesWait = reader.future(bypassRulesProvider);
    current.rules = co_await rulesWait;
    auto appsWait = reader.future(excludedAppsProvider);
    current.apps = co_await appsWait;
    current.exclusion = reader.read(platformCapabilitiesProvider).perAppExclusion;
    co_return current;
}

template <typename Reader>
QCoro::Task<QString> composeWith(Reader& reader, QString configuration) {
    auto reading = readExclusions(reader);
    UserExclusions current = co_await reading;
    // The lists are moved because `current` is not used again; `exclusion` is a plain enum and is
    // copied.
    auto composing = composeSessionConfigOnWorker(std::move(configuration), std::move(current.rules),
                                                  std::move(current.apps), current.exclusion);
    QString composed = co_await composing;
    co_return composed;
}

} // namespace

QString composeSessionConfig(const QString& configuration, const QList<BypassRule>& rules,
                             const QStringList& excludedApps, PerAppExclusion exclusion) {
    return prependRules(configuration, userDirectRules(rules, excludedApps, exclusion));
}

QCoro::Task<QString> composeSessionConfigOnWorker(QString configuration, QList<BypassRule> rules,
                                                  QStringList excludedApps, PerAppExclusion exclusion) {
    // The closure owns all its inputs, so the worker never reaches into data of the calling
    // thread.
    auto work = [configuration = std::move(configuration), rules = std::move(rules),
                 apps = std::move(excludedApps), exclusion] {
        return composeSessionConfig(configuration, rules, apps, exclusion);
    };
    auto composing = runOnDocumentWorker(std::move(work));
    QString composed = co_await composing;
    co_return composed;
}

QCoro::Task<UserExclusions> currentUserExclusions(state::Ref ref) {
    auto reading = readExclusions(ref);
    UserExclusions current = co_await reading;
    co_return current;
}

QCoro::Task<QStringList> currentUserDirectRules(state::Ref ref) {
    auto reading = readExclusions(ref);
    const UserExclusions current = co_await reading;
    // Works on the short user lists alone, with no profile to parse, so it runs without the
    // worker.
    co_return userDirectRules(current.rules, current.apps, current.exclusion);
}

QCoro::Task<QString> configWithBypass(state::ProviderContainer& container, QString configuration) {
    // The container is only borrowed and must outlive the returned task.
    auto composing = composeWith(container, std::move(configuration));
    QString composed = co_await composing;
    co_return composed;
}

QCoro::Task<QString> configWithBypassRef(state::Ref ref, QString configuration) {
    // Here `ref` is a parameter held in this frame, which outlasts the reference that
    // `composeWith` takes to it.
    auto composing = composeWith(ref, std::move(configuration));
    QString composed = co_await composing;
    co_return composed;
}

} // namespace tarvel
