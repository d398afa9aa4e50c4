#pragma once

#include "state/provider.h"
#include "view_mode/screen_capabilities.h"
#include "view_mode/view_mode.h"

namespace tarvel {

/// The view mode in force: the pinned one, else what the active subscription's kind suggests
/// (simple while the pinned mode loads).
extern const state::Provider<ViewMode> viewModeProvider;
/// What the screens offer in that mode.
extern const state::Provider<ScreenCapabilities> capabilitiesProvider;

} // namespace tarvel
