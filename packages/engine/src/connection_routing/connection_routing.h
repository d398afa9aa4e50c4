#pragma once

#include "vpn_engine/connection_info.h"

#include <optional>

namespace tarvel {

/// Where a connection's traffic goes.
enum class ConnectionRouting { direct, blocked, tunnelled };

/// The routing of one connection from the node it uses (its first chain entry, trimmed, in lower
/// case): "direct" is direct, "reject" or "reject-..." blocked, anything else tunnelled; none
/// without a node.
[[nodiscard]] std::optional<ConnectionRouting> connectionRouting(const ConnectionInfo& connection);

} // namespace tarvel
