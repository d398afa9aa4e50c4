#include "platform/custom_cursor_service.h"

#include <QPixmap>

#include <cmath>
#include <stdexcept>

namespace tarvel {

QCoro::Task<CustomCursor> QtCustomCursorService::create(QImage image, QPoint hotSpot, double devicePixelRatio) {
    if (image.isNull() || !(devicePixelRatio > 0)) {
        throw std::invalid_argument("a cursor needs an image and a positive pixel ratio");
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // QCursor takes its hot spot in device-independent pixels; ours is in the image's pixels.
    const int hotX = static_cast<int>(std::lround(hotSpot.x() / devicePixelRatio));
    const int hotY = static_cast<int>(std::lround(hotSpot.y() / devicePixelRatio));
    co_return CustomCursor{++m_nextId, QCursor(pixmap, hotX, hotY)};
}

void QtCustomCursorService::release(const CustomCursor&) {
    // The pixmap goes with the last copy of the QCursor.
}

} // namespace tarvel
