#pragma once

#include "connection/subscription_refresh_observer.h"
#include "subscription/subscription_profile.h"
#include "subscription/subscription_refresh_result.h"
#include "subscription/subscription_repository.h"
#include "subscription/subscription_service.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

/// Fetches one stored profile again and stores the fresh one. A failure with a subscription code
/// is written into the stored profile (code, provider page, bound device and slots) and returned;
/// session refusals are reported to `observer`. Never fails: any other failure gives an empty result.
QCoro::Task<SubscriptionRefreshResult> refreshSubscription(std::shared_ptr<SubscriptionRepository> repository,
                                                           std::shared_ptr<SubscriptionService> service,
                                                           SubscriptionProfile profile,
                                                           std::shared_ptr<SubscriptionRefreshObserver> observer = nullptr);

} // namespace tarvel
