#pragma once

#include "subscription/subscription_profile.h"

#include <QList>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// Where the subscription list is kept, read and written whole.
class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    /// The stored list in stored order; fails when the store cannot be read.
    virtual QCoro::Task<QList<SubscriptionProfile>> load() = 0;
    /// Replaces what is stored with `profiles`; fails when the write fails.
    virtual QCoro::Task<void> save(QList<SubscriptionProfile> profiles) = 0;
};

} // namespace tarvel
