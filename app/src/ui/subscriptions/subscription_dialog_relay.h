#pragma once

#include <QObject>

#include <functional>

namespace tarvel {

/// Calls a function when a view's signal without arguments fires: the C++ side of a dialog's
/// button (`connectViewSignal`). A child of the view, so it goes with it.
class SubscriptionDialogRelay final : public QObject {
    Q_OBJECT

public:
    SubscriptionDialogRelay(QObject* view, std::function<void()> fn) : QObject(view), m_fn(std::move(fn)) {}

    /// Connects `view`'s signal (normalised signature, "pageRequested()") to `fn`; false when the
    /// view has no such signal.
    static bool connectViewSignal(QObject* view, const char* signal, std::function<void()> fn);

public slots:
    void fire() {
        if (m_fn) {
            m_fn();
        }
    }

private:
    std::function<void()> m_fn;
};

} // namespace tarvel
