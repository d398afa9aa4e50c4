#pragma once

#include <QString>

#include <optional>

namespace tarvel {

/// The accepted form of a stored per-installation device identifier.
inline constexpr const char* kDeviceHwidPattern = "^[A-Za-z0-9=-]{10,64}$";

/// A new identifier: 16 bytes from the secure random source as 32 lower-case hexadecimal digits.
[[nodiscard]] QString generateDeviceHwid();

/// The trimmed identifier when it has the accepted form, else none.
[[nodiscard]] std::optional<QString> normalizeDeviceHwid(const QString& stored);

/// True when the text has the accepted form.
[[nodiscard]] bool isValidDeviceHwid(const QString& text);

} // namespace tarvel
