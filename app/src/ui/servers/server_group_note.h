#pragma once

#include "vpn_engine/proxy_group_kind.h"

#include <QString>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// How a view-only group chooses, in a line; none for a selector, which takes the user's choice.
[[nodiscard]] std::optional<QString> serverGroupNote(const AppLocalizations& catalogue, ProxyGroupKind kind);

} // namespace tarvel
