#pragma once

#include "subscription/deep_link_add_subscription.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tarvel {

/// The subscription an "add" link of `scheme` names (scheme://add?url=... or scheme:add?url=...);
/// none for any other link, and for every link when the brand has no scheme.
[[nodiscard]] std::optional<DeepLinkAddSubscription> parseSubscriptionDeepLink(const QUrl& link,
                                                                               const QString& scheme);

/// The address's host for the confirmation dialog; none when it has none.
[[nodiscard]] std::optional<QString> subscriptionLinkDisplayHost(const QUrl& address);

/// The subscription address in a scanned QR text: a deep link of the brand's scheme (never
/// falling through when it is invalid) or a plain http or https address with a host.
[[nodiscard]] std::optional<QUrl> parseSubscriptionQrPayload(const QString& text,
                                                             const std::optional<QString>& scheme);

/// True for a single-server share link (vless://, vmess://, trojan://, ...), which is no subscription.
[[nodiscard]] bool isSingleServerLink(const QString& text);

/// The text parsed as an absolute or relative address; none when it does not parse.
[[nodiscard]] std::optional<QUrl> parseAddress(const QString& text);

/// One query parameter decoded as a form field value ("+" read as a blank); none when missing.
[[nodiscard]] std::optional<QString> formQueryParameter(const QUrl& url, const QString& name);

} // namespace tarvel
