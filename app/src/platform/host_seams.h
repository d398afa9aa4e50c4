#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvel {

/// Whether another VPN holds the tunnel adapter. No host of this system can tell, so: false.
QCoro::Task<bool> detectConflictingVpn();

/// The DNS-tunnel client to run: `DNSTT_BIN` when it is set, not empty and names an existing file,
/// else "dnstt-client.exe" in the running executable's folder (whether or not it exists).
QString resolveDnsttExePath();
/// The same with the variable's value and the executable's folder given (for tests).
QString resolveDnsttExePath(const std::optional<QString>& dnsttBin, const QString& executableDir);

} // namespace tarvel
