/*
 * Turns each edit of the bypass rules into a whole new list that is saved and then published.
 * Public changes go through mutate, which runs them one after another once the first load is done.
 * Each queued step reads current() only when its turn comes, so it builds on the result of the
 * change before it. All of them end in commitRules, which hands the list and its save to the base
 * class.
 */
#include "data/exclusions/bypass_rules_notifier.h"

#include "data/exclusions/exclusion_providers.h"

#include <QSet>

namespace tarvel {

QCoro::Task<QList<BypassRule>> BypassRulesNotifier::build() {
    // Holds the notifier alive in the coroutine frame while the load is awaited.
    auto self = sharedSelf<BypassRulesNotifier>();
    auto store = ref().read(bypassStoreProvider);
    auto loading = store->load();
    QList<BypassRule> rules = co_await loading;
    co_return rules;
}

QCoro::Task<int> BypassRulesNotifier::addAll(QList<BypassRule> rules) {
    auto self = sharedSelf<BypassRulesNotifier>();
    // The duplicate check runs inside the queue: two quick calls with the same rule add it once,
    // because the second sees the first one's result.
    auto queued = mutate<int>([this, rules = std::move(rules)] { return addNew(rules); });
    const int added = co_await queued;
    co_return added;
}

QCoro::Task<int> BypassRulesNotifier::addNew(QList<BypassRule> rules) {
    QList<BypassRule> list = current();
    QSet<QString> keys;
    for (const auto& rule : list) {
        keys.insert(rule.key());
    }
    QList<BypassRule> fresh;
    for (const auto& rule : rules) {
        const QString key = rule.key();
        if (!keys.contains(key)) {
            // Also catches repeats within the call: with A stored, adding A, B, B appends one B
            // and answers 1.
            keys.insert(key);
            fresh.append(rule);
        }
    }
    if (fresh.isEmpty()) {
        co_return 0;
    }
    list.append(fresh);
    auto committing = commitRules(std::move(list));
    co_await committing;
    co_return static_cast<int>(fresh.size());
}

QCoro::Task<void> BypassRulesNotifier::remove(QString key) {
    auto self = sharedSelf<BypassRulesNotifier>();
    auto queued = mutate<void>([this, key = std::move(key)] {
        QList<BypassRule> kept;
        for (const auto& rule : current()) {
            if (rule.key() != key) {
                kept.append(rule);
            }
        }
        return commitRules(std::move(kept));
    });
    co_await queued;
}

QCoro::Task<void> BypassRulesNotifier::toggle(QString key, bool enabled) {
    auto self = sharedSelf<BypassRulesNotifier>();
    auto queued = mutate<void>([this, key = std::move(key), enabled] {
        QList<BypassRule> list = current();
        for (auto& rule : list) {
            if (rule.key() == key) {
                rule = rule.withEnabled(enabled);
            }
        }
        return commitRules(std::move(list));
    });
    co_await queued;
}

QCoro::Task<void> BypassRulesNotifier::clear() {
    auto self = sharedSelf<BypassRulesNotifier>();
    auto queued = mutate<void>([this] { return commitRules({}); });
    co_await queued;
}

QCoro::Task<void> BypassRulesNotifier::commitRules(QList<BypassRule> rules) {
    auto store = ref().read(bypassStoreProvider);
    // The save step captures the store and the list by value, so it does not depend on this call's
    // locals.
    auto committing = commit(rules, [store, rules] { return store->save(rules); });
    co_await committing;
}

} // namespace tarvel
