#pragma once

#include "state/notifier.h"

#include <QString>

#include <optional>

namespace tarvel {

/// The identifier of the open settings section card, none when every card is closed. Starts with
/// the Connection section; lives as long as the process and is never saved.
extern const state::StateProvider<std::optional<QString>> settingsOpenSectionProvider;

} // namespace tarvel
