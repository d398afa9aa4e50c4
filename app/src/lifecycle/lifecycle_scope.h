#pragma once

#include "base/clock.h"
#include "state/state.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace tarvel::lifecycle_detail {

/// A handle on the state graph for lifecycle work that outlives its caller: a Ref of a provider that
/// is never rebuilt, valid as long as the container. An unmounted one (every step then fails and is
/// swallowed) when the container is gone.
[[nodiscard]] state::Ref lifecycleRef(state::ProviderContainer& container);

/// The host-state hand-back (traffic block, system proxy, system resolver) with `reason`. Never fails.
QCoro::Task<void> releaseHostStateSteps(state::Ref ref, QString reason);

/// Awaits `task` for at most `limit` on `clock`: true when it ended in time (its failure is rethrown),
/// false when the limit came first. A task still running at the limit goes on on its own.
QCoro::Task<bool> finishWithin(QCoro::Task<void> task, std::shared_ptr<Clock> clock, Duration limit);

} // namespace tarvel::lifecycle_detail
