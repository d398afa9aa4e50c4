#pragma once

#include "state/state.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QQuickWindow;
class QScreen;

namespace tarvel {

/// Keeps `mainViewPixelRatioProvider` in step with the main window's device pixel ratio, so that
/// the custom cursors are made again for a display of another ratio. It looks when the window
/// moves to another screen, when that screen's resolution changes and before each frame. Its
/// owner keeps it for no longer than the graph.
class PixelRatioWatch final : public QObject {
public:
    /// The window's ratio, unless `ratio` reads another (tests).
    PixelRatioWatch(QQuickWindow& window, state::ProviderContainer& container, std::function<double()> ratio = {});

    /// Publishes the ratio read now when it differs from the one published.
    void check();

private:
    void follow(QScreen* screen);

    QPointer<QQuickWindow> m_window;
    state::ProviderContainer& m_container;
    std::function<double()> m_ratio;
    QMetaObject::Connection m_screenDpi;
};

} // namespace tarvel
