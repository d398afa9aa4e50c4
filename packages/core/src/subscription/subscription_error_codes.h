#pragma once

#include <QLatin1StringView>

// The stable codes of a refused or failed subscription fetch; the screens turn them into text.
namespace tarvel::subscription_codes {

inline constexpr QLatin1StringView invalidUrl{"sub_invalid_url"};
inline constexpr QLatin1StringView singleServerLink{"sub_single_server_link"};
inline constexpr QLatin1StringView insecureUrl{"sub_insecure_url"};
inline constexpr QLatin1StringView fetchFailed{"sub_fetch_failed"};
inline constexpr QLatin1StringView unauthorized{"sub_unauthorized"};
inline constexpr QLatin1StringView notFound{"sub_not_found"};
inline constexpr QLatin1StringView invalidConfig{"sub_invalid_config"};
inline constexpr QLatin1StringView notASubscription{"sub_not_a_subscription"};
inline constexpr QLatin1StringView expired{"sub_expired"};
inline constexpr QLatin1StringView reissued{"sub_reissued"};
inline constexpr QLatin1StringView disabled{"sub_disabled"};
inline constexpr QLatin1StringView overQuota{"sub_over_quota"};
inline constexpr QLatin1StringView deviceLimit{"sub_device_limit"};
inline constexpr QLatin1StringView deviceNotIdentified{"sub_device_not_identified"};
inline constexpr QLatin1StringView noProxy{"sub_no_proxy"};

} // namespace tarvel::subscription_codes
