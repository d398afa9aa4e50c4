// The toolkit's own cost, beside which the benchmarks hold Tarvel's resident memory: a bare Qt
// Quick window with one Controls button, drawn as the host draws (Qt Quick's software renderer
// where the host picks it, QML in the interpreter, the Basic style our own style is built on). Like
// the start-up child it prints "frame <ns>" at its first swapped frame with the button in it and,
// 2 s later, "rss <kB>", then ends. Arguments: the window's size ("1000x600", the size App gives
// the main window) or "maximized".

#include "host_graphics.h"
#include "resident_sample.h"
#include "startup_clock.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr auto kWindowQml = R"(
import QtQuick
import QtQuick.Controls
Window {
    Button {
        anchors.centerIn: parent
        text: "Continue"
    }
}
)";

} // namespace

int main(int argc, char** argv) {
    tarvel::host::prepareHostGraphics();
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const QString size = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("1000x600");

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kWindowQml, QUrl(QStringLiteral("qrc:/bare/Window.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "bare window: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    static std::atomic<bool> reported{false};
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [w = window.get()] {
        if (reported.exchange(true)) {
            return;
        }
        std::printf("frame %lld\n", startupMonotonicNanos());
        std::fflush(stdout);
        QMetaObject::invokeMethod(w, [] {
            QTimer::singleShot(2000, [] {
                std::printf("rss %ld\n", tarvel::bench::residentKilobytes());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    if (size == QLatin1String("maximized")) {
        window->showMaximized();
    } else {
        const QStringList sides = size.split(u'x');
        window->resize(sides.value(0).toInt(), sides.value(1).toInt());
        window->show();
    }
    return QGuiApplication::exec();
}
