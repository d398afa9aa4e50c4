#pragma once

#include "base/stream.h"
#include "subscription/profile_store.h"
#include "subscription/subscription_profile.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

/// The in-memory subscription list that the rest of the application reads and changes, persisted
/// whole through a `ProfileStore`. Loaded lazily by the first call (one load shared by concurrent
/// callers, tried again after a failure); saves run one at a time in the order of the changes.
class SubscriptionRepository {
public:
    explicit SubscriptionRepository(std::shared_ptr<ProfileStore> store);
    ~SubscriptionRepository();
    SubscriptionRepository(const SubscriptionRepository&) = delete;
    SubscriptionRepository& operator=(const SubscriptionRepository&) = delete;

    /// All profiles in stored order, after the first load. Keeps working after `dispose`.
    QCoro::Task<QList<SubscriptionProfile>> getAll();

    /// Replaces every profile with the same id by `profile`, appended at the end; completes when
    /// the list holding it has been saved.
    QCoro::Task<void> add(SubscriptionProfile profile);

    /// Builds the replacement of the profile stored under `id` from that profile as it stands when
    /// the change is made, so nothing changed meanwhile is written back from an older copy; stores
    /// it like `add` and gives it. No profile under `id`, or `change` giving none: nothing is saved
    /// or published, and the answer is none.
    QCoro::Task<std::optional<SubscriptionProfile>> update(
        QString id, std::function<std::optional<SubscriptionProfile>(const SubscriptionProfile&)> change);

    /// Removes every profile with `id` (saves and publishes even when none matched).
    QCoro::Task<void> remove(QString id);

    /// The whole list after every successful save of `add` or `remove`, delivered later on the loop.
    [[nodiscard]] Stream<QList<SubscriptionProfile>> changes() const;

    /// Ends `changes`; later `add` and `remove` calls fail.
    void dispose();
    [[nodiscard]] bool isDisposed() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarvel
