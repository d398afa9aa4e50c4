/*
 * Defines the provider object through which the selected destination is shared.
 */
#include "data/navigation/nav_selection_notifier.h"

namespace tarvel {

const state::NotifierProvider<NavSelectionNotifier> navSelectionProvider("navSelectionProvider");

} // namespace tarvel
