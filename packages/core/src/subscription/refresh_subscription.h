#pragma once

#include "connection/subscription_refresh_observer.h"
#include "subscription/subscription_profile.h"
#include "subscription/subscription_refresh_result.h"
#include "subscription/subscription_repository.h"
#include "subscription/subscription_service.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarvel {

/// What a refresh of `started` that fetched `fresh` writes over `stored`, the record as it stands
/// now: only the fetched fields, so a rename or an interval set by hand meanwhile stays. None when
/// the address was changed meanwhile: the fetched document belongs to the old one.
[[nodiscard]] std::optional<SubscriptionProfile> withFetchedFields(const SubscriptionProfile& stored,
                                                                   const SubscriptionProfile& started,
                                                                   const SubscriptionProfile& fresh);

/// Fetches one stored profile again and stores the fresh one over the record as it is stored
/// when the answer comes (a profile removed meanwhile stays removed, and the answer is empty). A failure with a subscription code
/// is written into the stored profile (code, provider page, bound device and slots) and returned;
/// session refusals are reported to `observer`. Never fails: any other failure gives an empty result.
QCoro::Task<SubscriptionRefreshResult> refreshSubscription(std::shared_ptr<SubscriptionRepository> repository,
                                                           std::shared_ptr<SubscriptionService> service,
                                                           SubscriptionProfile profile,
                                                           std::shared_ptr<SubscriptionRefreshObserver> observer = nullptr);

} // namespace tarvel
