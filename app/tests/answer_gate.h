#pragma once

#include "base/stream.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace tarvel::test {

/// An asynchronous answer that stays open until the test gives it: every `wait` started before
/// `open` gets that answer; `fail` makes them fail instead.
class AnswerGate {
public:
    QCoro::Task<bool> wait() {
        auto state = m_state;
        ++state->waiting;
        auto next = state->answers.stream().next();
        const std::optional<int> answer = co_await next;
        --state->waiting;
        if (!answer || *answer < 0) {
            throw std::runtime_error("gate failed");
        }
        co_return *answer == 1;
    }
    void open(bool answer) { m_state->answers.add(answer ? 1 : 0); }
    void fail() { m_state->answers.add(-1); }
    [[nodiscard]] int waiting() const { return m_state->waiting; }

private:
    struct State {
        StreamController<int> answers;
        int waiting = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace tarvel::test
