#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tarvel {

/// The C++ side of a dialog's button: handed to the dialog as one of its properties, it runs its
/// action when the button calls `fire()`. Typed on both sides, so nothing is looked up by name.
/// Made before the dialog; then a child of the dialog, so it goes with it.
class SubscriptionDialogRelay : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the flow that shows the dialog")

public:
    explicit SubscriptionDialogRelay(QObject* parent = nullptr) : QObject(parent) {}

    /// What `fire` runs from now on.
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    /// Runs the action, if there is one (the view's button).
    Q_INVOKABLE void fire() {
        if (m_action) {
            m_action();
        }
    }

private:
    std::function<void()> m_action;
};

} // namespace tarvel
