#pragma once

#include "base/stream.h"
#include "platform/window_service.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

/// A window service that records every call by name ("maximize", "setPreventClose(true)") and
/// keeps a maximised flag. With `holdAnswers` on, `isMaximized` waits until `release()` answers
/// every pending question (a late answer); `fire` raises an event as the window would.
class FakeWindowService final : public WindowService {
public:
    FakeWindowService();
    ~FakeWindowService() override;

    QCoro::Task<void> setPreventClose(bool prevent) override;
    QCoro::Task<bool> isPreventClose() override;
    QCoro::Task<void> hide() override;
    QCoro::Task<void> show() override;
    QCoro::Task<void> focus() override;
    QCoro::Task<void> destroy() override;
    QCoro::Task<void> startDragging() override;
    QCoro::Task<void> startResizing(Qt::Edges edges) override;
    QCoro::Task<void> minimize() override;
    QCoro::Task<void> maximize() override;
    QCoro::Task<void> unmaximize() override;
    QCoro::Task<bool> isMaximized() override;
    QCoro::Task<void> close() override;

    [[nodiscard]] const QStringList& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    [[nodiscard]] int count(const QString& call) const { return static_cast<int>(m_calls.count(call)); }

    /// The window's maximised state; maximize and unmaximize set it and fire their events.
    bool maximized = false;
    bool preventClose = false;
    /// Questions wait for release() while this is on.
    bool holdAnswers = false;

    /// Answers every held question with the state at this moment.
    void release();
    [[nodiscard]] std::size_t heldQuestions() const;
    /// Raises `event` as the window does (maximize and unmaximize also set `maximized`).
    void fire(WindowEvent event);

private:
    struct Pending;
    QStringList m_calls;
    std::shared_ptr<Pending> m_pending;
};

} // namespace tarvel
