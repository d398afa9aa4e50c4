#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <qcoro/qcorotask.h>

#include <cstdint>

namespace tarvel {

/// A cursor made by the custom-cursor service, valid until it is released.
struct CustomCursor {
    /// The service's handle of it.
    std::uint64_t id = 0;
    /// What an item shows while the pointer is over it.
    QCursor cursor;
};

/// The platform's custom mouse cursors: made from an image, a hot spot in the image's own pixels
/// and the image's device pixel ratio; released when no longer used.
class CustomCursorService {
public:
    virtual ~CustomCursorService() = default;

    /// Fails when the platform refuses the image.
    virtual QCoro::Task<CustomCursor> create(QImage image, QPoint hotSpot, double devicePixelRatio) = 0;
    virtual void release(const CustomCursor& cursor) = 0;
};

/// Cursors as Qt pixmap cursors, set on an item with `QQuickItem::setCursor`.
class QtCustomCursorService final : public CustomCursorService {
public:
    QCoro::Task<CustomCursor> create(QImage image, QPoint hotSpot, double devicePixelRatio) override;
    void release(const CustomCursor& cursor) override;

private:
    std::uint64_t m_nextId = 0;
};

} // namespace tarvel
