#pragma once

#include "base/clock.h"
#include "base/timestamp.h"
#include "vpn_engine/proxy_group.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarvel {

/// The card that opens by itself when the servers screen appears: the only group, else the first
/// group whose current member is the session's exit node; none with an unknown or empty exit.
[[nodiscard]] std::optional<QString> groupToOpenOnArrival(const QList<ProxyGroup>& groups,
                                                          const std::optional<QString>& exitNode);

/// Whether an arrival card measures its group once it is shown: never for a card that does not
/// open on arrival; always without a measurement; else once the last one is at least `staleAfter`
/// old on `clock`.
[[nodiscard]] bool shouldMeasureOnArrival(const std::optional<Timestamp>& lastMeasuredAt, bool opensOnArrival,
                                          const Clock& clock = *Clock::system(),
                                          Duration staleAfter = std::chrono::seconds(60));

} // namespace tarvel
