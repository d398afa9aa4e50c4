// Links opened from a web page, pasted addresses and scanned QR texts. Input: the text.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "subscription/subscription_links.h"

#include <QUrl>

using namespace tarvel;

TARVEL_FUZZ_TARGET(subscription_links) {
    const QString text = QString::fromUtf8(input);
    const QString scheme = QStringLiteral("tarvel");
    const QUrl link(text);
    if (const auto added = parseSubscriptionDeepLink(link, scheme)) {
        (void)subscriptionLinkDisplayHost(added->url);
    }
    (void)subscriptionLinkDisplayHost(link);
    (void)parseSubscriptionQrPayload(text, scheme);
    (void)parseSubscriptionQrPayload(text, std::nullopt);
    (void)isSingleServerLink(text);
}
