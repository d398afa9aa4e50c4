#pragma once

#include "data/navigation/nav_id.h"
#include "state/notifier.h"

namespace tarvel {

/// The shell's selected destination: `home` at start, set directly (`setState`) by the shell,
/// the tray, the welcome screen, deep links and the subscription announcements. Not saved.
class NavSelectionNotifier final : public state::Notifier<NavId> {
public:
    NavId build() override { return NavId::home; }
};

extern const state::NotifierProvider<NavSelectionNotifier> navSelectionProvider;

} // namespace tarvel
