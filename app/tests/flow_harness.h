#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace tarvel::test {

/// A flow started at once and left running; tests drive the clock and look at the result later.
template <typename T>
class Started {
public:
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;

    explicit Started(QCoro::Task<T> task) : m_state(std::make_shared<State>()) { drive(m_state, std::move(task)); }

    [[nodiscard]] bool done() const { return m_state->done; }
    [[nodiscard]] bool failed() const { return m_state->error != nullptr; }
    /// The result; rethrows the flow's failure.
    [[nodiscard]] const Value& value() const {
        if (m_state->error) {
            std::rethrow_exception(m_state->error);
        }
        return *m_state->value;
    }

private:
    struct State {
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;
    };

    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                state->value.emplace(true);
            } else {
                state->value.emplace(co_await task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state;
};

} // namespace tarvel::test
