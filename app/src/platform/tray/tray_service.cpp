#include "platform/tray/tray_service.h"

#include "platform/tray_message_notification_service.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace tarvel {

TrayService::TrayService() = default;

TrayService::~TrayService() = default;

Subscription TrayService::listen(Listener listener) { return m_listeners.listen(std::move(listener)); }

std::size_t TrayService::listenerCount() const { return m_listeners.size(); }

void TrayService::emitEvent(const TrayEvent& event) { m_listeners.deliver(event); }

QString trayMenuText(const QString& label) {
    QString text = label;
    text.replace(u'&', QStringLiteral("&&"));
    return text;
}

// --- Qt form ---------------------------------------------------------------------------------

QtTrayService::QtTrayService(QObject* parent)
    : QObject(parent), m_icon(std::make_unique<QSystemTrayIcon>()), m_menu(std::make_unique<QMenu>()) {
    m_icon->setContextMenu(m_menu.get());
    // Qt reports clicks, not presses: a click stands for the press; releases never come.
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            emitEvent({TrayEvent::Kind::leftPress, {}});
        } else if (reason == QSystemTrayIcon::Context) {
            emitEvent({TrayEvent::Kind::rightPress, {}});
        }
    });
    TrayMessageNotificationService::setTrayIcon(m_icon.get());
}

QtTrayService::~QtTrayService() {
    if (TrayMessageNotificationService::trayIcon() == m_icon.get()) {
        TrayMessageNotificationService::setTrayIcon(nullptr);
    }
    m_icon->setContextMenu(nullptr);
}

QCoro::Task<void> QtTrayService::setIcon(const QString& asset, bool isTemplate) {
    const QString resource = QStringLiteral(":/") + asset;
    const QString path = QFile::exists(resource) ? resource : asset;
    QIcon icon(path);
    if (!QFile::exists(path) || icon.isNull()) {
        throw std::runtime_error("tray icon asset not found: " + asset.toStdString());
    }
    icon.setIsMask(isTemplate);
    m_icon->setIcon(icon);
    m_icon->show();
    co_return;
}

QCoro::Task<void> QtTrayService::setToolTip(const QString& text) {
    m_icon->setToolTip(text);
    co_return;
}

QCoro::Task<void> QtTrayService::setContextMenu(std::vector<TrayMenuItem> items) {
    // A new menu: the old one's actions go with it, so a click on them (even from the open old
    // menu, whose indices may now name other servers) reaches nobody.
    auto menu = std::make_unique<QMenu>();
    fill(menu.get(), items);
    m_icon->setContextMenu(menu.get());
    QMenu* old = m_menu.release();
    m_menu = std::move(menu);
    old->disconnect(this);
    for (auto* action : old->findChildren<QAction*>()) {
        action->disconnect(this);
    }
    old->deleteLater();
    co_return;
}

QCoro::Task<void> QtTrayService::popUpContextMenu() {
    m_menu->popup(QCursor::pos());
    co_return;
}

QSystemTrayIcon* QtTrayService::icon() const {
    return m_icon.get();
}

QMenu* QtTrayService::menu() const {
    return m_menu.get();
}

void QtTrayService::fill(QMenu* menu, const std::vector<TrayMenuItem>& items) {
    for (const auto& item : items) {
        switch (item.kind) {
        case TrayMenuItem::Kind::separator:
            menu->addSeparator();
            break;
        case TrayMenuItem::Kind::submenu: {
            QMenu* sub = menu->addMenu(trayMenuText(item.label));
            sub->menuAction()->setObjectName(item.key);
            fill(sub, item.children);
            break;
        }
        case TrayMenuItem::Kind::plain:
        case TrayMenuItem::Kind::check: {
            QAction* action = menu->addAction(trayMenuText(item.label));
            action->setObjectName(item.key);
            action->setEnabled(item.enabled);
            if (item.kind == TrayMenuItem::Kind::check) {
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            connect(action, &QAction::triggered, this,
                    [this, key = item.key] { emitEvent({TrayEvent::Kind::menuItemClick, key}); });
            break;
        }
        }
    }
}

} // namespace tarvel
