#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace tarvel {

/// The IPv4 address the SOCKS5 probe asks the tunnel to connect to (a public resolver that
/// accepts TCP on port 53).
inline constexpr const char* kSocks5ProbeTarget = "1.1.1.1";

/// A TCP port on 127.0.0.1 that was free a moment ago. Throws std::runtime_error when no
/// loopback port can be bound.
[[nodiscard]] int pickFreeLoopbackPort();

/// Whether a TCP connection to host:port succeeds before `timeout` passes (tries every 150 ms,
/// 500 ms per try). Never fails.
QCoro::Task<bool> waitForLocalPort(QString host, int port, std::chrono::milliseconds timeout);

/// Whether a SOCKS5 server on host:port accepts a no-authentication greeting and grants a
/// CONNECT to the probe target's port 53 within `timeout`. Never fails.
QCoro::Task<bool> probeSocks5Liveness(QString host, int port, std::chrono::milliseconds timeout);

} // namespace tarvel
