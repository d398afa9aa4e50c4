#pragma once

#include "app_view_controller.h"

#include <QQuickWindow>

#include <memory>

namespace tarvel::host {

/// The main window, made from the interface file. No state of its own beyond its view controller.
class MainWindow final : public QQuickWindow {
public:
    /// Passes the content frame and the style to the window unchanged.
    MainWindow(const QRect& contentRect, Qt::WindowFlags styleMask);
    ~MainWindow() override;

    /// After the interface file made the window: creates the view controller (which finds App),
    /// makes it the content, keeps the interface file's frame, and registers the plug-ins.
    void awakeFromNib();

    [[nodiscard]] AppViewController* viewController() const { return m_controller.get(); }

private:
    std::unique_ptr<AppViewController> m_controller;
};

} // namespace tarvel::host
