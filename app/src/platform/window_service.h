#pragma once

#include "base/listener_set.h"
#include "base/stream.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QQuickWindow;

namespace tarvel {

class WindowEdgeResizer;

/// What the window reports on its own: the user asked to close it, or it was maximised or
/// restored by any means (the title bar, a keyboard shortcut, the system).
enum class WindowEvent { close, maximize, unmaximize };

[[nodiscard]] QString windowEventName(WindowEvent event);

/// The host's management of the main window. Every operation is asynchronous, as the host's
/// plug-in answers later; failures pass to the caller. Events reach every listener in the order
/// they subscribed.
class WindowService {
public:
    using Listener = std::function<void(WindowEvent)>;

    WindowService();
    virtual ~WindowService();
    WindowService(const WindowService&) = delete;
    WindowService& operator=(const WindowService&) = delete;

    /// With prevention on, a close asked by the user only reports the close event.
    virtual QCoro::Task<void> setPreventClose(bool prevent) = 0;
    [[nodiscard]] virtual QCoro::Task<bool> isPreventClose() = 0;
    virtual QCoro::Task<void> hide() = 0;
    virtual QCoro::Task<void> show() = 0;
    virtual QCoro::Task<void> focus() = 0;
    /// Closes the window whatever the close prevention says.
    virtual QCoro::Task<void> destroy() = 0;
    /// Moves the window with the pointer until the button is released.
    virtual QCoro::Task<void> startDragging() = 0;
    /// Resizes the window from these edges with the pointer until the button is released.
    virtual QCoro::Task<void> startResizing(Qt::Edges edges) = 0;
    virtual QCoro::Task<void> minimize() = 0;
    virtual QCoro::Task<void> maximize() = 0;
    virtual QCoro::Task<void> unmaximize() = 0;
    [[nodiscard]] virtual QCoro::Task<bool> isMaximized() = 0;
    /// Asks the window to close, as the user's close does (close prevention applies).
    virtual QCoro::Task<void> close() = 0;

    /// Hears the window's events until the subscription ends.
    [[nodiscard]] Subscription listen(Listener listener);
    [[nodiscard]] std::size_t listenerCount() const;

protected:
    void emitEvent(WindowEvent event);

private:
    ListenerSet<WindowEvent> m_listeners;
};

/// The service over the main Qt Quick window itself, where no host plug-in does the work. Events
/// come from the window's own close and state changes.
class QtWindowService final : public QObject, public WindowService {
    Q_OBJECT
public:
    explicit QtWindowService(QQuickWindow* window, QObject* parent = nullptr);
    ~QtWindowService() override;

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onStatesChanged();

    QPointer<QQuickWindow> m_window;
    WindowEdgeResizer* m_resizer = nullptr;
    bool m_preventClose = false;
    bool m_destroying = false;
    bool m_maximized = false;
};

/// The main window's service for the views (title bar, tray scope); none until the entry or a
/// test installs one. Not owned by the views: they hold it only while they use it.
void setAppWindowService(std::shared_ptr<WindowService> service);
[[nodiscard]] std::shared_ptr<WindowService> appWindowService();

} // namespace tarvel
