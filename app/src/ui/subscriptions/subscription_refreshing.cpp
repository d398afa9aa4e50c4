/*
 * Keeps two pieces of shared UI state, both empty at first, and the functions that write them.
 * Each write reads the current value and publishes a whole new one through the provider's
 * notifier.
 */
#include "ui/subscriptions/subscription_refreshing.h"

namespace tarvel {

const state::StateProvider<QSet<QString>> subscriptionRefreshingProvider{
    "subscriptionRefreshingProvider", [](state::Ref) { return QSet<QString>(); }};

const state::StateProvider<std::optional<RadioAttention>> radioAttentionProvider{
    "radioAttentionProvider", [](state::Ref) { return std::optional<RadioAttention>(); }};

void setSubscriptionRefreshing(state::StateController<QSet<QString>>& refreshing, const QString& id, bool running) {
    // Never in place: watchers compare the old set with the new one.
    QSet<QString> next = refreshing.state();
    if (running) {
        next.insert(id);
    } else {
        next.remove(id);
    }
    refreshing.set(std::move(next));
}

void requestRadioAttention(state::ProviderContainer& container, const QString& id) {
    const std::optional<RadioAttention> current = container.read(radioAttentionProvider);
    // The nonce keeps a repeated request unequal to the last: after {a, 1}, a second call for a
    // publishes {a, 2}.
    container.notifier(radioAttentionProvider)->set(RadioAttention{id, current ? current->nonce + 1 : 1});
}

} // namespace tarvel
