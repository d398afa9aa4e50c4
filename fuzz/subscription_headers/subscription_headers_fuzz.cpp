// The provider's headers read alone: identity (title, file name, region, app mode), quota,
// refusal flags, interval, account page and device slots. Input: "name: value" lines.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "subscription/subscription_classifier.h"
#include "subscription/subscription_headers.h"

using namespace tarvel;

TARVEL_FUZZ_TARGET(subscription_headers) {
    SubscriptionHeaders::Pairs pairs;
    for (const QByteArray& line : input.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            pairs.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    }
    const SubscriptionHeaders headers(pairs);
    const std::optional<Json> none;
    (void)SubscriptionClassifier::profileName(headers, QStringLiteral("https://provider.example/sub"));
    (void)SubscriptionClassifier::classifyKind(headers, none);
    (void)SubscriptionClassifier::homeRegion(headers, none);
    (void)SubscriptionClassifier::parseUserinfo(headers.value(QLatin1StringView("subscription-userinfo")));
    (void)SubscriptionClassifier::updateInterval(headers.value(QLatin1StringView("profile-update-interval")));
    (void)SubscriptionClassifier::providerPageUrl(headers.value(QLatin1StringView("profile-web-page-url")));
    (void)SubscriptionClassifier::deviceSlots(headers);
    (void)SubscriptionClassifier::deviceNumber(headers);
    (void)SubscriptionClassifier::boundDeviceHint(headers.value(QLatin1StringView("x-bound-device")));
    (void)SubscriptionClassifier::refusalCode(headers);
    // Every value also as each free-text header, so one line reaches every reader.
    for (const auto& [name, value] : pairs) {
        const std::optional<QString> text = QString::fromUtf8(value);
        (void)SubscriptionClassifier::parseUserinfo(text);
        (void)SubscriptionClassifier::updateInterval(text);
        (void)SubscriptionClassifier::providerPageUrl(text);
        (void)SubscriptionClassifier::boundDeviceHint(text);
        (void)SubscriptionClassifier::decodeBase64Text(*text);
    }
}
