#pragma once

#include "base/stream.h"
#include "mode/platform_capabilities.h"
#include "platform/window_service.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace tarvel {

/// Where `WindowFrame` reads whether it draws a title bar: the host's capabilities and the frame
/// ready flag of the desktop window set-up. Tests give their own readers.
using FrameReadyReader = std::function<bool()>;
using CapabilitiesReader = std::function<PlatformCapabilities()>;
void setWindowFrameReaders(FrameReadyReader frameReady, CapabilitiesReader capabilities);
/// Back to `desktopWindowConfigured` and `hostPlatformCapabilities`.
void resetWindowFrameReaders();

/// Whether a window frame shows the title bar: the host has a desktop window and its set-up has
/// completed. Read when the frame is made and again on `recheck`.
class WindowFrameGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool titleBarShown READ titleBarShown NOTIFY titleBarShownChanged)

public:
    explicit WindowFrameGate(QObject* parent = nullptr);

    [[nodiscard]] bool titleBarShown() const { return m_shown; }
    Q_INVOKABLE void recheck();

signals:
    void titleBarShownChanged();

private:
    bool m_shown = false;
};

/// The state and actions of one `_DesktopTitleBar` over the main window's service: its maximised
/// flag (asked when the bar is complete, then kept by the maximise and restore events; an answer
/// that arrives after the bar is gone is dropped), and the window operations its areas call.
/// Without a service the flag stays false and the actions do nothing.
class TitleBarModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool maximized READ maximized NOTIFY maximizedChanged)

public:
    explicit TitleBarModel(QObject* parent = nullptr);
    ~TitleBarModel() override;

    [[nodiscard]] bool maximized() const { return m_maximized; }

    void classBegin() override {}
    void componentComplete() override;

    /// The press-and-drag in the drag area: the window moves with the pointer.
    Q_INVOKABLE void startDrag();
    /// A press on a window edge or corner (`Qt::Edges` as a number): the window resizes with the pointer.
    Q_INVOKABLE void startResize(int edges);
    /// The double click in the drag area: asks whether the window is maximised, then toggles.
    Q_INVOKABLE void toggleMaximized();
    /// The maximise-or-restore button, by the flag at the moment of the tap.
    Q_INVOKABLE void maximizeOrRestore();
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void close();

signals:
    void maximizedChanged();

private:
    void setMaximized(bool maximized);

    std::shared_ptr<WindowService> m_service;
    Subscription m_events;
    bool m_maximized = false;
};

} // namespace tarvel
