#pragma once

#include "base/serial_queue.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

namespace tarvel {

/// Runs the changes of one bypass-rule or excluded-apps notifier one at a time, in the order they
/// were asked for. A failed change never blocks the next; each caller gets its own change's outcome.
class SerializedExclusionMutations {
public:
    /// Runs `action` (a callable giving a QCoro::Task) after every action given before it finished.
    template <typename F>
    auto run(F action) -> std::invoke_result_t<F> {
        return m_queue.run(std::move(action));
    }

    /// True while a change runs or waits.
    [[nodiscard]] bool busy() const { return m_queue.busy(); }

private:
    SerialQueue m_queue;
};

/// Runs the save `action`; any failure comes back as an ExclusionSaveException carrying it.
QCoro::Task<void> persistExclusionChange(std::function<QCoro::Task<void>()> action);

} // namespace tarvel
