/*
 * Passes the delegate's answer about closing the last window to Qt's application-wide quit
 * setting.
 */
#include "app_delegate.h"

#include <QGuiApplication>

namespace tarvel::host {

void ApplicationDelegate::attach(QGuiApplication& application) const {
    application.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
}

} // namespace tarvel::host
