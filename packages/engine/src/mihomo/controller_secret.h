#pragma once

#include <QString>

namespace tarvel {

/// A new secret for the core's REST controller: 24 random bytes from the system's secure source
/// as 48 lower-case hexadecimal digits.
[[nodiscard]] QString generateSecret();

} // namespace tarvel
