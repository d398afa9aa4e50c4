#include "main.h"

#include "lifecycle/first_frame.h"
#include "platform/host_registry.h"

#include <QColor>
#include <QQuickWindow>

namespace tarvel {

int appMain(host::HostRegistry& host) {
    QQuickWindow& window = *host.window();
    window.setTitle(QStringLiteral("APP"));
    window.resize(1000, 600);
    window.setMinimumSize(QSize(760, 600));
    window.setColor(QColor::fromRgba(0xFF0C0B0A));
    fireFirstFrameOnSwap(window);
    window.show();
    return 0;
}

} // namespace tarvel
