#include "controls/dialog_wait.h"

#include <QCoreApplication>
#include <QMetaMethod>

namespace tarvel {

namespace detail {

void SignalRelay::fire() {
    if (fired || !waiting) {
        return;
    }
    fired = true;
    auto handle = waiting;
    waiting = {};
    // Out of the emission: the object finishes what it does around the signal first. The relay
    // stays alive until the call has run (the resumed coroutine drops its own reference).
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle, self = shared_from_this()] { handle.resume(); },
        Qt::QueuedConnection);
}

} // namespace detail

SignalAwaiter::SignalAwaiter(QObject* object, const char* signal)
    : m_object(object), m_signal(QMetaObject::normalizedSignature(signal)),
      m_relay(std::make_shared<detail::SignalRelay>()) {}

bool SignalAwaiter::await_ready() const noexcept {
    return m_object.isNull() || m_object->metaObject()->indexOfSignal(m_signal.constData()) < 0;
}

void SignalAwaiter::await_suspend(std::coroutine_handle<> handle) {
    m_relay->waiting = handle;
    QObject* object = m_object.data();
    const QMetaMethod signal = object->metaObject()->method(object->metaObject()->indexOfSignal(m_signal.constData()));
    const QMetaMethod fire = m_relay->metaObject()->method(m_relay->metaObject()->indexOfSlot("fire()"));
    QObject::connect(object, signal, m_relay.get(), fire);
    QObject::connect(object, &QObject::destroyed, m_relay.get(), &detail::SignalRelay::fire);
}

QCoro::Task<QVariant> showDialogAndWait(QObject* dialog) {
    QPointer<QObject> guarded(dialog);
    if (!guarded) {
        co_return QVariant();
    }
    QMetaObject::invokeMethod(dialog, "open");
    SignalAwaiter closing(dialog, "closed()");
    co_await closing;
    co_return guarded ? guarded->property("outcome") : QVariant();
}

} // namespace tarvel
