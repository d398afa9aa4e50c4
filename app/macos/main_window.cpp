#include "main_window.h"

#include "generated_plugin_registrant.h"

#include <QQuickItem>

namespace tarvel::host {

MainWindow::MainWindow(const QRect& contentRect, Qt::WindowFlags styleMask) {
    setFlags(styleMask);
    setGeometry(contentRect);
}

MainWindow::~MainWindow() {
    // App's root lies in the content item and was made by the controller's engine: it goes first.
    if (QQuickItem* content = contentItem()) {
        const auto roots = content->childItems();
        for (QQuickItem* item : roots) {
            delete item;
        }
    }
    m_controller.reset();
}

void MainWindow::awakeFromNib() {
    m_controller = std::make_unique<AppViewController>();
    const QRect frame = geometry();
    m_controller->setContentWindow(this);
    setGeometry(frame);
    RegisterGeneratedPlugins(m_controller.get());
    // The base's awakeFromNib has nothing to do here.
}

} // namespace tarvel::host
