/*
 * Supplies what a subscription fetch says about the device and the core, and takes in the
 * DNS-tunnel configuration that an answer may offer. An offered configuration passes from the
 * choice of header through decoding to a save in the background.
 */
#include "data/subscriptions/subscription_identity.h"

#include "base/detached.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/subscriptions/subscription_providers.h"

namespace tarvel {

QString subscriptionCoreVersion(const std::optional<QString>& bundled, const std::optional<QString>& storeActive) {
    // Presence alone decides: an empty but present `bundled` still wins over `storeActive`.
    if (bundled) {
        return *bundled;
    }
    if (storeActive) {
        return *storeActive;
    }
    return QStringLiteral("1.19.27");
}

QCoro::Task<SubscriptionService::HeaderList> subscriptionIdentityHeaders(state::Ref ref) {
    // `ref` is a by-value parameter, so it stays valid across both waits.
    auto modelWait = ref.future(deviceModelProvider);
    const std::optional<QString> model = co_await modelWait;
    auto hwidWait = ref.future(deviceHwidProvider);
    const QString hwid = co_await hwidWait;
    SubscriptionService::HeaderList headers;
    headers.append({QStringLiteral("X-Hwid"), hwid});
    headers.append({QStringLiteral("X-Device-Os"), QStringLiteral("macOS")});
    if (model) {
        headers.append({QStringLiteral("X-Device-Model"), *model});
    }
    co_return headers;
}

std::optional<DnsTunnelConfig> dnsTunnelFallbackFrom(const SubscriptionHeaders& headers) {
    std::optional<QString> value = headers.value(QLatin1StringView("x-app-fallback"));
    if (!value) {
        value = headers.value(QLatin1StringView("x-tarvel-fallback"));
    }
    // `value` is still empty here when the answer has neither header.
    return decodeDnsTunnelFallbackHeader(value);
}

void storeDnsTunnelFallback(const state::Ref& ref, const SubscriptionHeaders& headers) {
    // Any fetched subscription may replace the stored configuration: a subscription already
    // carries all of the user's traffic, so its tunnel configuration adds no trust.
    if (auto config = dnsTunnelFallbackFrom(headers)) {
        auto notifier = ref.notifier(dnsTunnelConfigProvider);
        // Started detached, because this function returns nothing to await: it ends before the
        // save is done, and the caller doesn't learn of a failure.
        startDetached(notifier->set(*config), QStringLiteral("DNS-tunnel configuration save"));
    }
}

} // namespace tarvel
