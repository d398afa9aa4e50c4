#pragma once

#include "state/state.h"
#include "subscription/subscription_headers.h"
#include "subscription/subscription_service.h"
#include "transport/dns_tunnel_config.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvel {

/// The core version a subscription fetch names: the core shipped with the application, else the
/// active one of the core store, else "1.19.27".
[[nodiscard]] QString subscriptionCoreVersion(const std::optional<QString>& bundled,
                                              const std::optional<QString>& storeActive);

/// The identity headers of a fetch, in order: "X-Hwid", "X-Device-Os" "macOS", and
/// "X-Device-Model" when the model is known. Fails when the device identifier cannot be stored.
QCoro::Task<SubscriptionService::HeaderList> subscriptionIdentityHeaders(state::Ref ref);

/// The DNS-tunnel configuration an answer offers: "x-app-fallback", or "x-tarvel-fallback" only
/// when the former is absent; none when the chosen header does not decode.
[[nodiscard]] std::optional<DnsTunnelConfig> dnsTunnelFallbackFrom(const SubscriptionHeaders& headers);

/// Stores the configuration the answer's fallback header offers, if any.
void storeDnsTunnelFallback(const state::Ref& ref, const SubscriptionHeaders& headers);

} // namespace tarvel
