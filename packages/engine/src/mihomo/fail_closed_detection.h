#pragma once

#include "base/yaml_json.h"

#include <QString>

namespace tarvel {

/// Whether the core's "/rules" list has the block-all shape: not empty, ending in a "Match" rule
/// to "REJECT", every earlier rule of some other type and to "DIRECT" or "REJECT".
[[nodiscard]] bool hasFailClosedRuleShape(const Json& rules);

/// Whether a core in `mode` with these "/proxies" and "/rules" runs exactly the block-all
/// configuration: rule mode, the rule shape, and nothing but the built-in proxies with their
/// types, GLOBAL choosing between DIRECT and REJECT alone.
[[nodiscard]] bool isFailClosedRuntime(const QString& mode, const Json& proxies, const Json& rules);

} // namespace tarvel
