#pragma once

#include <QString>
#include <optional>

namespace tarvel {

/// The kind of a proxy group of the core. Only `selector` groups take a user's choice; `urlTest`,
/// `fallback` and `loadBalance` measure and choose by themselves.
enum class ProxyGroupKind { selector, urlTest, fallback, loadBalance, relay, other };

/// "ProxyGroupKind." and the value name.
[[nodiscard]] QString toString(ProxyGroupKind kind);
/// The value name alone ("urlTest").
[[nodiscard]] QString proxyGroupKindName(ProxyGroupKind kind);
/// The kind of the core's proxy type text ("Selector", "URLTest", "Fallback", "LoadBalance",
/// "Relay"; compared exactly); any other text, or none, is `other`.
[[nodiscard]] ProxyGroupKind proxyGroupKindFromCoreType(const std::optional<QString>& coreType);

} // namespace tarvel
