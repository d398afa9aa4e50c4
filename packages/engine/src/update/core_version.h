#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tarvel {

/// The oldest core version the client works with.
inline const QString kMinimumCoreVersion = QStringLiteral("v1.19.2");

/// Major, minor and patch of a version text.
using CoreSemver = std::array<int, 3>;

/// An optional "v" and three dot-separated numbers at the start of the trimmed text; anything
/// after the third number is ignored. None otherwise.
[[nodiscard]] std::optional<CoreSemver> parseSemver(const QString& text);

/// -1, 0 or 1 comparing the numbers of `a` and `b`; none when either does not parse.
[[nodiscard]] std::optional<int> compareCoreVersions(const QString& a, const QString& b);

/// False only for a version that parses and is older than the minimum.
[[nodiscard]] bool isCoreVersionSupported(const QString& version);

/// Whether `text` parses as a version.
[[nodiscard]] bool isSemver(const QString& text);

/// Whether a version text may name a folder of the core store: only letters, digits, ".", "_"
/// and "-", and neither "." nor "..", so no name can reach outside the store.
[[nodiscard]] bool isValidCoreVersionName(const QString& version);

} // namespace tarvel
