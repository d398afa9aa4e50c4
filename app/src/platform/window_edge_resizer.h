#pragma once

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWindow>

#include <algorithm>

namespace tarvel {

/// Resizes a frameless window from an edge or a corner with the pointer, while a button is held.
/// The window system does it where it can; where it cannot (no window manager, a platform without
/// system resizing), the window follows the pointer itself until the button is released, kept
/// within its minimum and maximum sizes. Header-only: the host's window plug-in uses it too.
class WindowEdgeResizer final : public QObject {
public:
    explicit WindowEdgeResizer(QWindow* window) : QObject(window), m_window(window) {
        if (window) {
            window->installEventFilter(this);
        }
    }
    ~WindowEdgeResizer() override {
        if (m_window) {
            m_window->removeEventFilter(this);
        }
    }
    WindowEdgeResizer(const WindowEdgeResizer&) = delete;
    WindowEdgeResizer& operator=(const WindowEdgeResizer&) = delete;

    /// Starts resizing from `edges` while the button pressed last is still down. False when
    /// nothing was started (no window, no edges, no button down).
    bool start(Qt::Edges edges) {
        if (!m_window || edges == Qt::Edges() || !m_pressed) {
            return false;
        }
        if (m_window->startSystemResize(edges)) {
            return true;
        }
        m_edges = edges;
        m_startPointer = m_pressAt;
        m_startFrame = m_window->geometry();
        return true;
    }

    [[nodiscard]] bool following() const { return m_edges != Qt::Edges(); }

    /// `frame` with its `edges` moved by `delta`, each side stopped where the size would leave
    /// [minimum, maximum]; the opposite sides stay where they are.
    [[nodiscard]] static QRect resized(const QRect& frame, Qt::Edges edges, QPoint delta, QSize minimum, QSize maximum) {
        QRect r = frame;
        const int minW = std::max(1, minimum.width());
        const int minH = std::max(1, minimum.height());
        const int maxW = std::max(minW, maximum.width());
        const int maxH = std::max(minH, maximum.height());
        if (edges & Qt::LeftEdge) {
            const int right = frame.x() + frame.width();
            r.setLeft(std::clamp(frame.x() + delta.x(), right - maxW, right - minW));
        } else if (edges & Qt::RightEdge) {
            r.setWidth(std::clamp(frame.width() + delta.x(), minW, maxW));
        }
        if (edges & Qt::TopEdge) {
            const int bottom = frame.y() + frame.height();
            r.setTop(std::clamp(frame.y() + delta.y(), bottom - maxH, bottom - minH));
        } else if (edges & Qt::BottomEdge) {
            r.setHeight(std::clamp(frame.height() + delta.y(), minH, maxH));
        }
        return r;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window) {
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_pressed = true;
            m_pressAt = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            break;
        case QEvent::MouseMove:
            if (following()) {
                const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                m_window->setGeometry(resized(m_startFrame, m_edges, at - m_startPointer, m_window->minimumSize(),
                                              m_window->maximumSize()));
                // The moves belong to the resize, not to what lies under the pointer.
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
                m_pressed = false;
                m_edges = {};
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWindow> m_window;
    bool m_pressed = false;
    QPoint m_pressAt;
    Qt::Edges m_edges;
    QPoint m_startPointer;
    QRect m_startFrame;
};

} // namespace tarvel
