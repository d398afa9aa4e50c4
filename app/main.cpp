#include "main.h"

#include "lifecycle/first_frame.h"

#include <QApplication>
#include <QColor>
#include <QQuickWindow>

namespace tarvel {

int appMain(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvel"));

    QQuickWindow window;
    window.setTitle(QStringLiteral("APP"));
    window.resize(1000, 600);
    window.setMinimumSize(QSize(760, 600));
    window.setColor(QColor::fromRgba(0xFF0C0B0A));
    fireFirstFrameOnSwap(window);
    window.show();
    return QApplication::exec();
}

} // namespace tarvel
