#include "platform/window_service.h"

#include "platform/window_edge_resizer.h"

#include <QCloseEvent>
#include <QEvent>
#include <QQuickWindow>

#include <vector>

namespace tarvel {

QString windowEventName(WindowEvent event) {
    switch (event) {
    case WindowEvent::close: return QStringLiteral("close");
    case WindowEvent::maximize: return QStringLiteral("maximize");
    case WindowEvent::unmaximize: return QStringLiteral("unmaximize");
    }
    return {};
}

WindowService::WindowService() = default;

WindowService::~WindowService() = default;

Subscription WindowService::listen(Listener listener) { return m_listeners.listen(std::move(listener)); }

std::size_t WindowService::listenerCount() const { return m_listeners.size(); }

void WindowService::emitEvent(WindowEvent event) { m_listeners.deliver(event); }

// --- Qt form ---------------------------------------------------------------------------------

QtWindowService::QtWindowService(QQuickWindow* window, QObject* parent) : QObject(parent), m_window(window) {
    if (m_window) {
        m_maximized = m_window->windowStates().testFlag(Qt::WindowMaximized);
        m_window->installEventFilter(this);
        m_resizer = new WindowEdgeResizer(m_window);
        connect(m_window, &QWindow::windowStateChanged, this, &QtWindowService::onStatesChanged);
    }
}

QtWindowService::~QtWindowService() {
    if (m_window) {
        m_window->removeEventFilter(this);
        // A child of the live window: gone with it otherwise.
        delete m_resizer;
    }
}

QCoro::Task<void> QtWindowService::setPreventClose(bool prevent) {
    m_preventClose = prevent;
    co_return;
}

QCoro::Task<bool> QtWindowService::isPreventClose() {
    co_return m_preventClose;
}

QCoro::Task<void> QtWindowService::hide() {
    if (m_window) {
        m_window->hide();
    }
    co_return;
}

QCoro::Task<void> QtWindowService::show() {
    if (m_window) {
        m_window->show();
        m_window->raise();
    }
    co_return;
}

QCoro::Task<void> QtWindowService::focus() {
    if (m_window) {
        m_window->requestActivate();
    }
    co_return;
}

QCoro::Task<void> QtWindowService::destroy() {
    if (m_window) {
        m_destroying = true;
        m_window->close();
        m_destroying = false;
    }
    co_return;
}

QCoro::Task<void> QtWindowService::startDragging() {
    if (m_window) {
        m_window->startSystemMove();
    }
    co_return;
}

QCoro::Task<void> QtWindowService::startResizing(Qt::Edges edges) {
    if (m_window && m_resizer) {
        m_resizer->start(edges);
    }
    co_return;
}

QCoro::Task<void> QtWindowService::minimize() {
    if (m_window) {
        m_window->showMinimized();
    }
    co_return;
}

QCoro::Task<void> QtWindowService::maximize() {
    if (m_window) {
        m_window->showMaximized();
    }
    co_return;
}

QCoro::Task<void> QtWindowService::unmaximize() {
    if (m_window) {
        m_window->showNormal();
    }
    co_return;
}

QCoro::Task<bool> QtWindowService::isMaximized() {
    co_return m_window && m_window->windowStates().testFlag(Qt::WindowMaximized);
}

QCoro::Task<void> QtWindowService::close() {
    if (m_window) {
        m_window->close();
    }
    co_return;
}

bool QtWindowService::eventFilter(QObject* watched, QEvent* event) {
    // The type first: while the window is being destroyed it is no longer a QQuickWindow, and
    // reading the guarded pointer as one is undefined.
    if (event->type() == QEvent::Close && !m_destroying && watched == m_window) {
        if (m_preventClose) {
            event->ignore();
        }
        emitEvent(WindowEvent::close);
        return m_preventClose;
    }
    return QObject::eventFilter(watched, event);
}

void QtWindowService::onStatesChanged() {
    if (!m_window) {
        return;
    }
    const bool maximized = m_window->windowStates().testFlag(Qt::WindowMaximized);
    if (maximized == m_maximized) {
        return;
    }
    m_maximized = maximized;
    emitEvent(maximized ? WindowEvent::maximize : WindowEvent::unmaximize);
}

// --- The main window's service ---------------------------------------------------------------

namespace {

std::shared_ptr<WindowService>& installedService() {
    static std::shared_ptr<WindowService> service;
    return service;
}

} // namespace

void setAppWindowService(std::shared_ptr<WindowService> service) {
    installedService() = std::move(service);
}

std::shared_ptr<WindowService> appWindowService() {
    return installedService();
}

} // namespace tarvel
