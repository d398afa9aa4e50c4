/*
 * Brings the host up in a fixed order and then runs the event loop. The interface file decides the
 * window's frame, title and visibility; the window makes its controller, which loads App and runs
 * its entry. A failure on the way prints one line to stderr and ends the process with status 1.
 */
#include "host_main.h"

#include "app_delegate.h"
#include "host_graphics.h"
#include "main_interface.h"
#include "main_window.h"

#include <QApplication>

#include <cstdio>

namespace tarvel::host {

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "Tarvel: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int hostMain(int argc, char** argv, const HostStartHooks& hooks) {
    prepareHostGraphics();
    // QApplication rather than QGuiApplication: the tray's menu is a widget.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvel"));

    QString error;
    const auto interface = readMainInterface(QString::fromLatin1(kMainInterfacePath), &error);
    if (!interface) {
        return fail(error);
    }
    if (interface->delegateClass != QLatin1String("AppDelegate") || interface->windowClass != QLatin1String("MainWindow")) {
        return fail(QStringLiteral("the interface file names %1 and %2, not AppDelegate and MainWindow")
                        .arg(interface->delegateClass, interface->windowClass));
    }
    const AppDelegate delegate;
    delegate.attach(application);

    // Declared after the application object, so on return the window and its controller are
    // destroyed while that object still exists.
    MainWindow window(interface->frame, Qt::Window);
    window.setTitle(interface->title);
    if (hooks.mainWindowCreated) {
        hooks.mainWindowCreated(window);
    }
    window.awakeFromNib();
    // The pointer is null until awakeFromNib has made the controller, so this must follow it.
    AppViewController& controller = *window.viewController();
    if (!controller.appLoaded()) {
        return fail(controller.loadError());
    }
    if (interface->visibleAtLaunch) {
        window.show();
    }
    // App's own status appears only in the message; the process still exits with 1.
    if (const int started = controller.runApp(); started != 0) {
        return fail(QStringLiteral("the application did not start (status %1)").arg(started));
    }
    return QApplication::exec();
}

} // namespace tarvel::host
