#pragma once

#include <QLatin1StringView>
#include <QStringView>
#include <algorithm>
#include <array>

namespace tarvel {

/// The subscription codes that can explain a failing session: what a refresh reports to the
/// session-failure tracker, and what the tracker takes from a stored profile.
inline constexpr std::array<QLatin1StringView, 9> sessionRefusalCodes{
    QLatin1StringView("sub_expired"),      QLatin1StringView("sub_reissued"),
    QLatin1StringView("sub_disabled"),     QLatin1StringView("sub_over_quota"),
    QLatin1StringView("sub_device_limit"), QLatin1StringView("sub_device_not_identified"),
    QLatin1StringView("sub_no_proxy"),     QLatin1StringView("sub_unauthorized"),
    QLatin1StringView("sub_not_found"),
};

/// The first four session refusals: once known they explain a failing session whatever the exit
/// does; the others only while the exit does not answer.
inline constexpr std::array<QLatin1StringView, 4> finalRefusalCodes{
    QLatin1StringView("sub_expired"),
    QLatin1StringView("sub_reissued"),
    QLatin1StringView("sub_disabled"),
    QLatin1StringView("sub_over_quota"),
};

/// True for one of the nine session refusal codes (exact comparison).
[[nodiscard]] inline bool isSessionRefusal(QStringView code) {
    return std::any_of(sessionRefusalCodes.begin(), sessionRefusalCodes.end(),
                       [code](QLatin1StringView refusal) { return code == refusal; });
}

/// True for one of the four final refusal codes (exact comparison).
[[nodiscard]] inline bool isFinalRefusal(QStringView code) {
    return std::any_of(finalRefusalCodes.begin(), finalRefusalCodes.end(),
                       [code](QLatin1StringView refusal) { return code == refusal; });
}

} // namespace tarvel
