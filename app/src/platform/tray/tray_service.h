#pragma once

#include "base/listener_set.h"
#include "base/stream.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tarvel {

/// One item of the tray's context menu.
struct TrayMenuItem {
    enum class Kind { separator, submenu, plain, check };
    Kind kind = Kind::plain;
    QString key;
    QString label;
    bool enabled = true;
    bool checked = false;
    std::vector<TrayMenuItem> children;

    bool operator==(const TrayMenuItem&) const = default;
};

/// What the tray reports: a press or release of a button on the icon, or a click on a menu item
/// (with its key).
struct TrayEvent {
    enum class Kind { leftPress, leftRelease, rightPress, rightRelease, menuItemClick };
    Kind kind = Kind::leftPress;
    QString key;

    bool operator==(const TrayEvent&) const = default;
};

/// The host's status-bar item. Operations are asynchronous, as the host answers later; failures
/// pass to the caller. Events reach every listener in the order they subscribed.
class TrayService {
public:
    using Listener = std::function<void(const TrayEvent&)>;

    TrayService();
    virtual ~TrayService();
    TrayService(const TrayService&) = delete;
    TrayService& operator=(const TrayService&) = delete;

    /// The icon from an image asset; a template image is tinted by the system for the menu bar.
    virtual QCoro::Task<void> setIcon(const QString& asset, bool isTemplate) = 0;
    virtual QCoro::Task<void> setToolTip(const QString& text) = 0;
    /// Replaces the whole menu. A click on an item of a replaced menu is not reported.
    virtual QCoro::Task<void> setContextMenu(std::vector<TrayMenuItem> menu) = 0;
    virtual QCoro::Task<void> popUpContextMenu() = 0;

    [[nodiscard]] Subscription listen(Listener listener);
    [[nodiscard]] std::size_t listenerCount() const;

protected:
    void emitEvent(const TrayEvent& event);

private:
    ListenerSet<const TrayEvent&> m_listeners;
};

/// "&" doubled, so that Qt shows a label as it is instead of taking it as a mnemonic.
[[nodiscard]] QString trayMenuText(const QString& label);

/// The tray over QSystemTrayIcon and a QMenu. Its icon also carries the notifications of
/// `TrayMessageNotificationService` while it lives. Icon assets are read from the resources
/// (":/" + asset), else from the file of that name.
class QtTrayService final : public QObject, public TrayService {
    Q_OBJECT
public:
    explicit QtTrayService(QObject* parent = nullptr);
    ~QtTrayService() override;

    QCoro::Task<void> setIcon(const QString& asset, bool isTemplate) override;
    QCoro::Task<void> setToolTip(const QString& text) override;
    QCoro::Task<void> setContextMenu(std::vector<TrayMenuItem> menu) override;
    QCoro::Task<void> popUpContextMenu() override;

    [[nodiscard]] QSystemTrayIcon* icon() const;
    /// The current menu (tests look its actions up by their key, the action's object name).
    [[nodiscard]] QMenu* menu() const;

private:
    void fill(QMenu* menu, const std::vector<TrayMenuItem>& items);

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace tarvel
