/*
 * Answers App's questions about the screens and the mouse pointer, and centres frames for the
 * host. The channel keeps no state: each call asks Qt afresh, so a screen that was added or
 * removed shows up in the next answer. Both display methods build their maps through
 * describeScreen and therefore have the same keys.
 */
#include "plugins/display_plugin.h"

#include "plugins/method_table_channel.h"
#include "plugins/plugins.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tarvel::host {

namespace {

QVariantMap sizeMap(const QSize& size) {
    return {{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
}

QVariantMap pointMap(const QPoint& point) {
    return {{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
}

class DisplayChannel final : public MethodTableChannel {
public:
    DisplayChannel() : MethodTableChannel(QString::fromLatin1(kDisplayChannel)) {
        onSync(QStringLiteral("getPrimaryDisplay"), [](const QVariant&) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            // Qt gives a null pointer when no screen is connected; this method then fails, whereas
            // getAllDisplays succeeds with an empty list.
            if (!screen) {
                return ChannelReply::failure(QString::fromLatin1(kUnavailableCode), QStringLiteral("no display"));
            }
            return ChannelReply::success(describeScreen(*screen));
        });
        onSync(QStringLiteral("getAllDisplays"), [](const QVariant&) {
            QVariantList displays;
            for (const QScreen* screen : QGuiApplication::screens()) {
                displays.append(describeScreen(*screen));
            }
            return ChannelReply::success(displays);
        });
        onSync(QStringLiteral("getCursorScreenPoint"),
               [](const QVariant&) { return ChannelReply::success(pointMap(QCursor::pos())); });
    }
};

} // namespace

QVariantMap describeScreen(const QScreen& screen) {
    // The available geometry leaves out areas the system reserves, such as a menu bar, so the
    // visible size can be smaller than the full size. Both are in device-independent pixels, with
    // the scale factor given separately.
    const QRect available = screen.availableGeometry();
    return {
        {QStringLiteral("id"), screen.name()},
        {QStringLiteral("name"), screen.model().isEmpty() ? screen.name() : screen.model()},
        {QStringLiteral("size"), sizeMap(screen.geometry().size())},
        {QStringLiteral("visiblePosition"), pointMap(available.topLeft())},
        {QStringLiteral("visibleSize"), sizeMap(available.size())},
        {QStringLiteral("scaleFactor"), screen.devicePixelRatio()},
    };
}

QRect centredFrame(const QSize& size, const QScreen* screen) {
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    QRect frame(QPoint(0, 0), size);
    if (screen) {
        const QRect area = screen->availableGeometry();
        // In an area at (0, 25) of 1440 x 875, a frame of 800 x 600 lands at x = 0 + 640 / 2 = 320
        // and y = 25 + 275 / 2 = 162. A frame larger than the area gets a negative offset and
        // overhangs on both sides: a width of 1600 gives x = -80.
        frame.moveTopLeft(QPoint(area.x() + (area.width() - size.width()) / 2,
                                 area.y() + (area.height() - size.height()) / 2));
    }
    return frame;
}

void DisplayPlugin::registerWithRegistrar(PluginRegistrar& registrar) {
    registrar.addChannel(std::make_shared<DisplayChannel>());
}

} // namespace tarvel::host
