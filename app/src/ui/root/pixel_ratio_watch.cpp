/*
 * Keeps the published pixel ratio in step with the window's. A screen change, a DPI change of the
 * current screen and each animated frame lead to check(), which publishes only a differing value.
 */
#include "ui/root/pixel_ratio_watch.h"

#include "data/appearance/hero_paw_cursors_notifier.h"

#include <QQuickWindow>
#include <QScreen>

namespace tarvel {

PixelRatioWatch::PixelRatioWatch(QQuickWindow& window, state::ProviderContainer& container,
                                 std::function<double()> ratio)
    : m_window(&window), m_container(container), m_ratio(std::move(ratio)) {
    if (!m_ratio) {
        m_ratio = [window = m_window] { return window ? window->devicePixelRatio() : 1.0; };
    }
    connect(&window, &QWindow::screenChanged, this, [this](QScreen* screen) {
        follow(screen);
        check();
    });
    // A frame follows every change of the ratio; the comparison is all it costs otherwise.
    connect(&window, &QQuickWindow::afterAnimating, this, &PixelRatioWatch::check);
    follow(window.screen());
    check();
}

void PixelRatioWatch::follow(QScreen* screen) {
    // Dropped even when the new screen is null, so a screen the window has left no longer triggers
    // checks.
    disconnect(m_screenDpi);
    if (screen) {
        m_screenDpi = connect(screen, &QScreen::logicalDotsPerInchChanged, this, &PixelRatioWatch::check);
    }
}

void PixelRatioWatch::check() {
    if (m_container.disposed()) {
        return;
    }
    const double ratio = m_ratio();
    // The negated form also turns away NaN, for which every comparison is false, along with zero
    // and negative ratios.
    if (!(ratio > 0)) {
        return;
    }
    auto published = m_container.notifier(mainViewPixelRatioProvider);
    if (published->state() != ratio) {
        published->set(ratio);
    }
}

} // namespace tarvel
