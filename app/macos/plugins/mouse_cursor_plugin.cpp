/*
 * Lets App make mouse cursors from images and put them on the main window. Creating one stores it
 * under a new number, which App then uses to activate or delete it. The window is watched but not
 * owned: once it is gone, activating and resetting still succeed without doing anything.
 */
#include "plugins/method_table_channel.h"
#include "plugins/plugins.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QQuickWindow>

#include <map>

namespace tarvel::host {

namespace {

class MouseCursorChannel final : public MethodTableChannel {
public:
    explicit MouseCursorChannel(QQuickWindow* window)
        : MethodTableChannel(QString::fromLatin1(kMouseCursorChannel)), m_window(window) {
        // {image: PNG bytes, hotX, hotY, devicePixelRatio} -> the cursor's key.
        onSync(QStringLiteral("createImageCursor"), [this](const QVariant& a) {
            const QByteArray png = a.toMap().value(QStringLiteral("image")).toByteArray();
            QImage image;
            // Undecodable data is refused before a key is taken, so a failed call leaves no trace.
            if (png.isEmpty() || !image.loadFromData(png)) {
                return ChannelReply::failure(QString::fromLatin1(kBadArgumentCode), QStringLiteral("not an image"));
            }
            const double ratio = numberArg(a, QStringLiteral("devicePixelRatio"), 1.0);
            // The ratio sets the logical size: an image 64 pixels wide with ratio 2 becomes a
            // cursor 32 wide. Zero or a negative ratio would give no usable size and counts as 1.
            image.setDevicePixelRatio(ratio > 0 ? ratio : 1.0);
            // The hot spot is in logical pixels, like the cursor's size.
            const int hotX = static_cast<int>(numberArg(a, QStringLiteral("hotX")));
            const int hotY = static_cast<int>(numberArg(a, QStringLiteral("hotY")));
            // Keys only count up, so the key of a deleted cursor is not handed out again.
            const int key = m_nextKey++;
            m_cursors.emplace(key, QCursor(QPixmap::fromImage(image), hotX, hotY));
            return ChannelReply::success(key);
        });
        onSync(QStringLiteral("activateCursor"), [this](const QVariant& a) {
            // Keys start at 1, so the fallback of -1 for a missing key matches no cursor and ends
            // in the failure below.
            const auto found = m_cursors.find(static_cast<int>(numberArg(a, QStringLiteral("key"), -1)));
            if (found == m_cursors.end()) {
                return ChannelReply::failure(QString::fromLatin1(kBadArgumentCode), QStringLiteral("no such cursor"));
            }
            if (m_window) {
                m_window->setCursor(found->second);
            }
            return ChannelReply::success();
        });
        onSync(QStringLiteral("resetCursor"), [this](const QVariant&) {
            if (m_window) {
                m_window->unsetCursor();
            }
            return ChannelReply::success();
        });
        onSync(QStringLiteral("deleteCursor"), [this](const QVariant& a) {
            // An unknown key is no error. The window holds its own copy of the cursor, so deleting
            // the active one leaves it on screen until another is set or resetCursor runs.
            m_cursors.erase(static_cast<int>(numberArg(a, QStringLiteral("key"), -1)));
            return ChannelReply::success();
        });
    }

private:
    QPointer<QQuickWindow> m_window;
    std::map<int, QCursor> m_cursors;
    int m_nextKey = 1;
};

} // namespace

void MouseCursorPlugin::registerWithRegistrar(PluginRegistrar& registrar) {
    // The channel keeps the window the registrar names at this moment, so the window has to be
    // known to the controller before plug-ins register; MainWindow::awakeFromNib keeps that order.
    registrar.addChannel(std::make_shared<MouseCursorChannel>(registrar.window()));
}

} // namespace tarvel::host
