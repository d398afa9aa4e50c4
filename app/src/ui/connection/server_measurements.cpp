/*
 * Words the age of a measurement and picks the fastest measured exit of a group, both from values
 * passed in, without starting a measurement.
 */
#include "ui/connection/server_measurements.h"

#include "connection/exit_members.h"
#include "i18n/app_localizations.h"

namespace tarvel {

QString measuredAgoLabel(const AppLocalizations& catalogue, Timestamp measuredAt, const Clock& clock) {
    constexpr std::int64_t kMinute = 60'000'000;
    const std::int64_t age = clock.now().micros() - measuredAt.micros();
    const std::int64_t minutes = age / kMinute;
    // A timestamp ahead of the clock gives a negative age, which ends here too.
    if (age < kMinute) {
        return catalogue.measuredJustNow();
    }
    if (minutes < 60) {
        return catalogue.measuredMinutesAgo(minutes);
    }
    // 7,500 seconds are 125 minutes, which gives 2 hours.
    return catalogue.measuredHoursAgo(minutes / 60);
}

std::optional<QString> fastestMeasuredMember(const ProxyGroup& group, const SharedMap<QString, ProxyNode>& nodes) {
    std::optional<QString> fastest;
    std::int64_t best = 0;
    int measured = 0;
    for (const QString& member : carryingMembers(group)) {
        const auto node = nodes.find(member);
        if (node == nodes.end() || !node->second.lastDelay) {
            continue;
        }
        ++measured;
        const std::int64_t delay = *node->second.lastDelay;
        // The first measured member is taken whatever its delay, as best still holds 0; the strict
        // comparison then keeps the earlier one on a tie.
        if (!fastest || delay < best) {
            fastest = member;
            best = delay;
        }
    }
    return measured < 2 ? std::nullopt : fastest;
}

} // namespace tarvel
