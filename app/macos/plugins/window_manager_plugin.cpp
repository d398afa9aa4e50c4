/*
 * Drives one window on behalf of channel calls and reports its closing and maximising back as
 * events. Calls pass through onWindow, which answers "unavailable" once the window is gone. Events
 * come from two places: the window-state signal, and an event filter that holds back closes while
 * prevention is on. The channel does not own the window, so shutdown must detach the filter and
 * the signal.
 */
#include "plugins/display_plugin.h"
#include "plugins/method_table_channel.h"
#include "plugins/plugins.h"
#include "platform/window_edge_resizer.h"

#include <QCloseEvent>
#include <QColor>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>

namespace tarvel::host {

namespace {

// Looks at all the application's top-level windows, not just the main one.
bool anyWindowVisible() {
    for (const QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->isVisible()) {
            return true;
        }
    }
    return false;
}

class WindowManagerChannel final : public MethodTableChannel, public QObject {
public:
    explicit WindowManagerChannel(QQuickWindow* window)
        : MethodTableChannel(QString::fromLatin1(kWindowManagerChannel)), m_window(window) {
        if (window) {
            window->installEventFilter(this);
            m_resizer = new WindowEdgeResizer(window);
            // Seeded from the window's present state, so a window that starts maximised sends no
            // "maximize" until it has left that state.
            m_maximized = window->windowStates().testFlag(Qt::WindowMaximized);
            QObject::connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState) {
                // The signal carries a single state, while windowStates() can hold minimised and
                // maximised together, so the flags are read instead. Comparing with the last known
                // value keeps other changes silent: normal to minimised is false to false and
                // sends nothing.
                const bool maximized = m_window && m_window->windowStates().testFlag(Qt::WindowMaximized);
                if (maximized != m_maximized) {
                    m_maximized = maximized;
                    emitEvent(maximized ? QStringLiteral("maximize") : QStringLiteral("unmaximize"));
                }
            });
        }
        // Does no work, but still fails when there is no window.
        onWindow(QStringLiteral("ensureInitialized"), [](QQuickWindow&, const QVariant&) { return QVariant(); });
        onWindow(QStringLiteral("waitUntilReadyToShow"), [](QQuickWindow& w, const QVariant& options) {
            prepare(w, options);
            return QVariant();
        });
        onWindow(QStringLiteral("setPreventClose"), [this](QQuickWindow&, const QVariant& a) {
            m_preventClose = boolArg(a, QStringLiteral("isPreventClose"));
            return QVariant();
        });
        onWindow(QStringLiteral("isPreventClose"), [this](QQuickWindow&, const QVariant&) { return QVariant(m_preventClose); });
        onWindow(QStringLiteral("show"), [](QQuickWindow& w, const QVariant&) {
            w.show();
            w.raise();
            return QVariant();
        });
        onWindow(QStringLiteral("hide"), [](QQuickWindow& w, const QVariant&) {
            w.hide();
            return QVariant();
        });
        onWindow(QStringLiteral("focus"), [](QQuickWindow& w, const QVariant&) {
            w.raise();
            w.requestActivate();
            return QVariant();
        });
        onWindow(QStringLiteral("isVisible"), [](QQuickWindow& w, const QVariant&) { return QVariant(w.isVisible()); });
        onWindow(QStringLiteral("isFocused"), [](QQuickWindow& w, const QVariant&) { return QVariant(w.isActive()); });
        onWindow(QStringLiteral("startDragging"), [](QQuickWindow& w, const QVariant&) {
            return QVariant(w.startSystemMove());
        });
        onWindow(QStringLiteral("startResizing"), [this](QQuickWindow&, const QVariant& a) {
            // The number is a Qt::Edges bit mask: 3 is top (1) plus left (2), the top-left corner.
            // A missing value gives 0, no edge.
            const auto edges = Qt::Edges::fromInt(static_cast<int>(numberArg(a, QStringLiteral("edges"), 0)));
            return QVariant(m_resizer && m_resizer->start(edges));
        });
        onWindow(QStringLiteral("minimize"), [](QQuickWindow& w, const QVariant&) {
            w.showMinimized();
            return QVariant();
        });
        onWindow(QStringLiteral("maximize"), [](QQuickWindow& w, const QVariant&) {
            w.showMaximized();
            return QVariant();
        });
        onWindow(QStringLiteral("unmaximize"), [](QQuickWindow& w, const QVariant&) {
            // Also leaves the minimised or full-screen state and shows a hidden window. The event
            // is sent by the state handler, not here.
            w.showNormal();
            return QVariant();
        });
        onWindow(QStringLiteral("isMaximized"), [](QQuickWindow& w, const QVariant&) {
            return QVariant(w.windowStates().testFlag(Qt::WindowMaximized));
        });
        onWindow(QStringLiteral("getBounds"), [](QQuickWindow& w, const QVariant&) {
            // The geometry excludes any window frame the system draws.
            const QRect g = w.geometry();
            return QVariant(QVariantMap{{QStringLiteral("x"), g.x()},
                                        {QStringLiteral("y"), g.y()},
                                        {QStringLiteral("width"), g.width()},
                                        {QStringLiteral("height"), g.height()}});
        });
        // As the user's close: close prevention applies.
        onWindow(QStringLiteral("close"), [](QQuickWindow& w, const QVariant&) {
            w.close();
            return QVariant();
        });
        onWindow(QStringLiteral("destroy"), [this](QQuickWindow& w, const QVariant&) {
            // Closing (not QWindow::destroy, which the application does not count as a closed
            // window) is what ends the process through the last-window rule.
            m_preventClose = false;
            // Prevention has to be off by now, or the event filter would hold this close back too.
            w.close();
            // Another top-level window still showing keeps the process running.
            if (QGuiApplication::quitOnLastWindowClosed() && !anyWindowVisible()) {
                QCoreApplication::quit();
            }
            return QVariant();
        });
    }

    void shutdown() override {
        MethodTableChannel::shutdown();
        if (m_window) {
            // With the filter and the connection removed, the window can no longer make this
            // channel send events; clearing m_window below makes later calls answer "unavailable".
            m_window->removeEventFilter(this);
            QObject::disconnect(m_window, nullptr, this, nullptr);
        }
        // The pointer is null if the resizer is already gone, and deleting null does nothing.
        delete m_resizer.data();
        m_window = nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
            // The close becomes an event: App decides (the tray hides the window instead).
            event->ignore();
            emitEvent(QStringLiteral("close"));
            // Close events start out accepted, so ignore() is what refuses the close; returning
            // true keeps the window's own handler from seeing it.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using WindowMethod = std::function<QVariant(QQuickWindow&, const QVariant&)>;

    void onWindow(const QString& method, WindowMethod fn) {
        onSync(method, [this, fn = std::move(fn)](const QVariant& argument) {
            // Tested on each call rather than at registration, because the window can go at any
            // time in between.
            if (!m_window) {
                return ChannelReply::failure(QString::fromLatin1(kUnavailableCode), QStringLiteral("the window is gone"));
            }
            return ChannelReply::success(fn(*m_window, argument));
        });
    }

    static void prepare(QQuickWindow& w, const QVariant& options) {
        // Options left out keep the window's present values: {width: 900} on a 640 by 480 window
        // asks for 900 by 480.
        const int width = static_cast<int>(numberArg(options, QStringLiteral("width"), w.width()));
        const int height = static_cast<int>(numberArg(options, QStringLiteral("height"), w.height()));
        const int minWidth = static_cast<int>(numberArg(options, QStringLiteral("minimumWidth"), w.minimumWidth()));
        const int minHeight = static_cast<int>(numberArg(options, QStringLiteral("minimumHeight"), w.minimumHeight()));
        const auto map = options.toMap();
        if (map.contains(QStringLiteral("title"))) {
            w.setTitle(stringArg(options, QStringLiteral("title")));
        }
        if (map.contains(QStringLiteral("backgroundColor"))) {
            // The colour is 32-bit ARGB. An opaque one such as 0xFF202020 is 4280295456, too big
            // for a signed int, so it is read as 64 bits and then narrowed; fromRgba keeps the
            // alpha.
            w.setColor(QColor::fromRgba(static_cast<QRgb>(map.value(QStringLiteral("backgroundColor")).toLongLong())));
        }
        // The title bar and the window buttons go together here: a frameless window has neither.
        if (boolArg(options, QStringLiteral("titleBarHidden")) || boolArg(options, QStringLiteral("windowButtonsHidden"))) {
            w.setFlags(w.flags() | Qt::Window | Qt::FramelessWindowHint);
        }
        w.setMinimumSize(QSize(minWidth, minHeight));
        QRect frame(w.position(), QSize(width, height));
        if (boolArg(options, QStringLiteral("center"))) {
            // Centred by the requested size, since the window still has its old one; without
            // "center" the top-left corner stays put.
            frame = centredFrame(frame.size(), w.screen());
        }
        w.setGeometry(frame);
    }

    // Both pointers turn null by themselves when their object is destroyed, which the checks above
    // rely on.
    QPointer<QQuickWindow> m_window;
    QPointer<WindowEdgeResizer> m_resizer;
    bool m_preventClose = false;
    bool m_maximized = false;
};

} // namespace

// The channel accepts a null window: its methods are still registered, and each answers
// "unavailable".
void WindowManagerPlugin::registerWithRegistrar(PluginRegistrar& registrar) {
    registrar.addChannel(std::make_shared<WindowManagerChannel>(registrar.window()));
}

} // namespace tarvel::host
