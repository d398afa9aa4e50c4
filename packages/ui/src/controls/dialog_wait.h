#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>

namespace tarvel {

namespace detail {

// Resumes one waiting coroutine from the event loop, once.
class SignalRelay final : public QObject, public std::enable_shared_from_this<SignalRelay> {
    Q_OBJECT

public:
    std::coroutine_handle<> waiting;
    bool fired = false;

public slots:
    void fire();
};

} // namespace detail

/// Awaits a signal of `object` given by its normalised signature ("closed()"); also ends when the
/// object is destroyed. The coroutine resumes from the event loop, after the emission has finished.
class SignalAwaiter {
public:
    SignalAwaiter(QObject* object, const char* signal);

    [[nodiscard]] bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}

private:
    QPointer<QObject> m_object;
    QByteArray m_signal;
    std::shared_ptr<detail::SignalRelay> m_relay;
};

/// Opens `dialog` (an AppDialog or any popup with open() and closed()) and completes when it has
/// closed, with its `outcome` property (none when the dialog went away first).
QCoro::Task<QVariant> showDialogAndWait(QObject* dialog);

} // namespace tarvel
