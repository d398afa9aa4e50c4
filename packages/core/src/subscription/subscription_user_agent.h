#pragma once

#include <QString>

#include <optional>

namespace tarvel {

/// The User-Agent of subscription fetches: the brand name reduced to ASCII letters, digits, ".",
/// "_" and "-", "/" and the app version when known, then " mihomo/" and the core version without
/// a leading "v"; only "mihomo/" and the version when the name reduces to nothing.
[[nodiscard]] QString subscriptionUserAgent(const std::optional<QString>& appVersion, const QString& brandName,
                                            const QString& coreVersion);

} // namespace tarvel
