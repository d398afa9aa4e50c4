#pragma once

#include "data/exclusions/serialized_exclusion_mutations.h"
#include "state/state.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <type_traits>
#include <utility>

namespace tarvel {

/// Asks the scheduler of `ref`'s container to re-apply exclusions to a running session.
void requestExclusionApply(const state::Ref& ref);

/// What the bypass-rule and excluded-apps notifiers share: changes run one at a time, in call
/// order, each after the first load; a change is saved first and published only when the save
/// worked, then a re-apply is asked for.
template <typename List>
class ExclusionListNotifier : public state::AsyncNotifier<List> {
protected:
    /// Queues `action` behind every earlier change; it runs once the list has loaded. A load
    /// that failed fails the change, and the queue goes on with the next one.
    template <typename R>
    QCoro::Task<R> mutate(std::function<QCoro::Task<R>()> action) {
        auto self = this->shared_from_this();
        auto queued = m_mutations.run([this, action = std::move(action)] { return afterLoad<R>(action); });
        if constexpr (std::is_void_v<R>) {
            co_await queued;
        } else {
            R result = co_await queued;
            co_return result;
        }
    }

    /// The published list, empty while there is none.
    [[nodiscard]] List current() const {
        if (!this->mounted()) {
            return List();
        }
        const auto state = this->state();
        return state.value() ? *state.value() : List();
    }

    /// Saves `list` through `save`; publishes it and asks for a re-apply only when the save
    /// worked and this notifier is still its provider's current one.
    QCoro::Task<void> commit(List list, std::function<QCoro::Task<void>()> save) {
        auto saving = persistExclusionChange(std::move(save));
        co_await saving;
        if (!this->mounted()) {
            co_return;
        }
        this->setValue(std::move(list));
        requestExclusionApply(this->ref());
    }

private:
    template <typename R>
    QCoro::Task<R> afterLoad(std::function<QCoro::Task<R>()> action) {
        auto loading = this->future();
        co_await loading;
        auto task = action();
        if constexpr (std::is_void_v<R>) {
            co_await task;
        } else {
            R result = co_await task;
            co_return result;
        }
    }

    SerializedExclusionMutations m_mutations;
};

} // namespace tarvel
