/*
 * Derives the view mode from the pinned mode and the active subscription's kind, and from that
 * mode the screens' capabilities; a change in either input carries through both.
 */
#include "data/appearance/view_mode_providers.h"

#include "data/settings/stored_settings.h"
#include "data/subscriptions/subscription_providers.h"

namespace tarvel {

const state::Provider<ViewMode> viewModeProvider("viewModeProvider", [](state::Ref ref) {
    // No value yet and no pin both become nullopt.
    const std::optional<ViewMode> pinned = ref.watch(pinnedViewModeProvider).value().value_or(std::nullopt);
    const std::optional<SubscriptionProfile> active = ref.watch(activeProfileProvider);
    return effectiveViewMode(active ? std::optional<SubscriptionKind>(active->kind) : std::nullopt, pinned);
});

const state::Provider<ScreenCapabilities> capabilitiesProvider(
    "capabilitiesProvider", [](state::Ref ref) { return resolveCapabilities(ref.watch(viewModeProvider)); });

} // namespace tarvel
