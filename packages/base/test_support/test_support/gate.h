#pragma once

#include <coroutine>
#include <utility>
#include <vector>

namespace tarvel::test {

/// Holds a coroutine at one point while closed; `open` lets it (and any later one) through.
class Gate {
  public:
    void close() {
        m_closed = true;
        m_reached = false;
    }
    void open() {
        m_closed = false;
        for (const auto handle : std::exchange(m_waiting, {})) {
            handle.resume();
        }
    }
    [[nodiscard]] bool reached() const { return m_reached; }

    struct Pass {
        Gate* gate;
        [[nodiscard]] bool await_ready() const { return !gate->m_closed; }
        void await_suspend(std::coroutine_handle<> handle) {
            gate->m_reached = true;
            gate->m_waiting.push_back(handle);
        }
        void await_resume() const {}
    };
    [[nodiscard]] Pass pass() { return Pass{this}; }

  private:
    bool m_closed = false;
    bool m_reached = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace tarvel::test
