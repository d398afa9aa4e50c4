#pragma once

#include <QString>

namespace tarvel::host {

/// The local socket that carries this user's incoming links: a name in the system's temporary
/// folder (TMPDIR) holding the user id, so users never share it.
[[nodiscard]] QString deepLinkSocketName();

/// Longest link line accepted from the socket; a longer line is dropped with its connection.
inline constexpr qsizetype kMaxDeepLinkBytes = 8192;

} // namespace tarvel::host
