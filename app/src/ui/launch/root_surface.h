#pragma once

#include "state/async_value.h"
#include "subscription/subscription_profile.h"

#include <QList>
#include <QString>

namespace tarvel {

/// The kinds of first screen: a spinner, the unreadable-subscriptions screen, the welcome screen
/// and the app shell, in this order.
enum class RootSurface { loading, unreadable, welcome, shell };

/// The value's name ("loading", ...).
[[nodiscard]] QString rootSurfaceName(RootSurface surface);
/// "RootSurface." and the name.
[[nodiscard]] QString toString(RootSurface surface);

/// The first screen for the state of the stored subscription list: unreadable on an error (also
/// while an older list is held), else loading until a list comes, else welcome for an empty list
/// and the shell for any other.
[[nodiscard]] RootSurface rootSurfaceFor(const state::AsyncValue<QList<SubscriptionProfile>>& profiles);

} // namespace tarvel
