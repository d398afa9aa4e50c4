#pragma once

#include "brand/brand_config.h"

#include <QColor>
#include <QSize>
#include <qcoro/qcorotask.h>

class QQuickWindow;

namespace tarvel {

/// The main window's fixed set-up values.
struct DesktopWindowOptions {
    QSize size{1000, 600};
    QSize minimumSize{760, 600};
    QColor background = QColor::fromRgba(0xFF0C0B0A);
};

/// Registers the application's main window (the entry does, before configuring it); the
/// registry does not own it.
void setAppWindow(QQuickWindow* window);
/// The registered main window, or none.
[[nodiscard]] QQuickWindow* appWindow();

/// True once configureDesktopWindow has made the main window frameless; the window frame then
/// draws its own title bar. Process-wide, never reset.
[[nodiscard]] bool desktopWindowConfigured();

/// Sets up the main window on hosts with a desktop window: 1000 by 600, centred on its screen,
/// at least 760 by 600, the brand's window title, opaque dark background, no system title bar or
/// window buttons; then shows and focuses it. Without a registered window nothing changes.
QCoro::Task<void> configureDesktopWindow(BrandConfig brand);

/// Shows the main window, then gives it focus; nothing without one.
QCoro::Task<void> raiseAppWindow();

} // namespace tarvel
