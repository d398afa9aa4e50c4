/*
 * Stands in for the window in tests by logging each call and tracking the maximised flag. Changes
 * to that flag through maximize and unmaximize go through fire, which also raises the event. Calls
 * finish at once, except isMaximized while answers are held: it then waits on a stream shared
 * through m_pending until release sends the state or the destructor closes the stream.
 */
#include "app_test_support/fake_window_service.h"

namespace tarvel {

// Lives in a shared pointer because a held isMaximized may resume after the service is destroyed.
struct FakeWindowService::Pending {
    StreamController<bool> answers;
    std::size_t waiting = 0;
};

FakeWindowService::FakeWindowService() : m_pending(std::make_shared<Pending>()) {}

FakeWindowService::~FakeWindowService() {
    m_pending->answers.close();
}

QCoro::Task<void> FakeWindowService::setPreventClose(bool prevent) {
    m_calls << (prevent ? QStringLiteral("setPreventClose(true)") : QStringLiteral("setPreventClose(false)"));
    preventClose = prevent;
    co_return;
}

QCoro::Task<bool> FakeWindowService::isPreventClose() {
    m_calls << QStringLiteral("isPreventClose");
    co_return preventClose;
}

QCoro::Task<void> FakeWindowService::hide() {
    m_calls << QStringLiteral("hide");
    co_return;
}

QCoro::Task<void> FakeWindowService::show() {
    m_calls << QStringLiteral("show");
    co_return;
}

QCoro::Task<void> FakeWindowService::focus() {
    m_calls << QStringLiteral("focus");
    co_return;
}

QCoro::Task<void> FakeWindowService::destroy() {
    m_calls << QStringLiteral("destroy");
    co_return;
}

QCoro::Task<void> FakeWindowService::startDragging() {
    m_calls << QStringLiteral("startDragging");
    co_return;
}

QCoro::Task<void> FakeWindowService::startResizing(Qt::Edges edges) {
    m_calls << QStringLiteral("startResizing(%1)").arg(static_cast<int>(edges));
    co_return;
}

QCoro::Task<void> FakeWindowService::minimize() {
    m_calls << QStringLiteral("minimize");
    co_return;
}

QCoro::Task<void> FakeWindowService::maximize() {
    m_calls << QStringLiteral("maximize");
    // Asking again for the state the window already has is logged but raises no event.
    if (!maximized) {
        fire(WindowEvent::maximize);
    }
    co_return;
}

QCoro::Task<void> FakeWindowService::unmaximize() {
    m_calls << QStringLiteral("unmaximize");
    if (maximized) {
        fire(WindowEvent::unmaximize);
    }
    co_return;
}

QCoro::Task<bool> FakeWindowService::isMaximized() {
    m_calls << QStringLiteral("isMaximized");
    if (!holdAnswers) {
        co_return maximized;
    }
    // The coroutine keeps its own reference, and from here on it reads nothing through the
    // service, which may be gone when the answer comes.
    auto pending = m_pending;
    ++pending->waiting;
    auto next = pending->answers.stream().next();
    const std::optional<bool> answer = co_await next;
    // A service gone before it answered gives the state it last had: false.
    co_return answer.value_or(false);
}

QCoro::Task<void> FakeWindowService::close() {
    m_calls << QStringLiteral("close");
    fire(WindowEvent::close);
    co_return;
}

void FakeWindowService::release() {
    // Reset before the answer goes out, so code that runs in response to it already reads zero
    // held questions.
    m_pending->waiting = 0;
    m_pending->answers.add(maximized);
}

std::size_t FakeWindowService::heldQuestions() const {
    return m_pending->waiting;
}

void FakeWindowService::fire(WindowEvent event) {
    // The flag changes before the event is raised, so a listener that reads it sees the new state.
    if (event == WindowEvent::maximize) {
        maximized = true;
    } else if (event == WindowEvent::unmaximize) {
        maximized = false;
    }
    emitEvent(event);
}

} // namespace tarvel
