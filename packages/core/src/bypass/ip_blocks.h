#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvel::ipblocks {

/// Unsigned 128-bit integer: wide enough for any IPv6 address.
__extension__ typedef unsigned __int128 Uint128;

/// "a.b.c.d", each part 1 to 3 decimal digits up to 255 (leading zeros read as decimal).
[[nodiscard]] std::optional<std::uint32_t> parseIpv4(const QString& text);

/// Eight hexadecimal groups, one "::" at most, an optional dotted IPv4 tail.
[[nodiscard]] std::optional<Uint128> parseIpv6(const QString& text);

/// Four decimal numbers without leading zeros.
[[nodiscard]] QString formatIpv4(std::uint32_t address);

/// Eight lower-case groups without leading zeros, never shortened with "::".
[[nodiscard]] QString formatIpv6(Uint128 address);

/// The blocks "address/prefix", low to high, that exactly cover first..last (first <= last) in an
/// address space of `width` bits (32 or 128). The whole space is one "/0" block.
[[nodiscard]] QStringList rangeToCidrs(Uint128 first, Uint128 last, int width,
                                       const std::function<QString(Uint128)>& format);

} // namespace tarvel::ipblocks
