#pragma once

#include "state/state.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tarvel {

/// The ids of the subscriptions whose refresh runs now. Lives for the whole process, so a card
/// keeps its progress ring when the user leaves the screen and comes back.
extern const state::StateProvider<QSet<QString>> subscriptionRefreshingProvider;

/// A request that a card's radio draw the user's eye; a new one for the same card differs by its
/// nonce.
struct RadioAttention {
    QString id;
    qint64 nonce = 0;

    bool operator==(const RadioAttention&) const = default;
};

/// The latest attention request, none at first; lives for the whole process.
extern const state::StateProvider<std::optional<RadioAttention>> radioAttentionProvider;

/// Publishes a copy of the refreshing set (the notifier of `subscriptionRefreshingProvider`) with
/// `id` added (`running`) or taken out.
void setSubscriptionRefreshing(state::StateController<QSet<QString>>& refreshing, const QString& id, bool running);

/// Publishes a new attention request for `id`, its nonce one above the last (1 for the first).
void requestRadioAttention(state::ProviderContainer& container, const QString& id);

} // namespace tarvel
