#include "subscription/subscription_life.h"

namespace tarvel {

SubscriptionLife subscriptionLife(const std::optional<SubscriptionUserinfo>& info, Timestamp now,
                                  std::optional<Duration> warnWithin) {
    if (!info) {
        return SubscriptionLife::unknown;
    }
    if (info->expire && !(*info->expire > now)) {
        return SubscriptionLife::expired;
    }
    std::optional<std::int64_t> used;
    bool usedOverflows = false;
    if (info->upload && info->download) {
        std::int64_t sum = 0;
        // Provider figures are outside input: a sum past 64 bits is simply "more than any quota".
        usedOverflows = __builtin_add_overflow(*info->upload, *info->download, &sum);
        used = sum;
    }
    const bool hasQuota = info->total && *info->total >= 1;
    if (hasQuota && used && (usedOverflows ? *info->upload > 0 : *used >= *info->total)) {
        return SubscriptionLife::exhausted;
    }
    if (!info->expire) {
        return (!hasQuota || !used) ? SubscriptionLife::unknown : SubscriptionLife::active;
    }
    if (warnWithin && *info->expire < now.plusMicros(warnWithin->count())) {
        return SubscriptionLife::endingSoon;
    }
    return SubscriptionLife::active;
}

} // namespace tarvel
