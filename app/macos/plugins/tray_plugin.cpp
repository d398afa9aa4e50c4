/*
 * Serves the tray calls by forwarding each to one of two backends, picked when the channel is
 * built: a real tray icon, or a recorder where the system offers none. Clicks travel back through
 * the emitter given to the real backend, which ends in emitEvent. The menu is not attached to the
 * icon: a click is only reported, and the menu appears when popUpContextMenu is called after
 * setContextMenu has built one. Shutting down swaps the recorder in, so the backend pointer stays
 * non-null.
 */
#include "plugins/method_table_channel.h"
#include "plugins/plugins.h"

#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <memory>

namespace tarvel::host {

namespace {

/// The icon of an asset path: App's bundled asset of that name, else the file itself.
QIcon loadTrayIcon(const QString& path, bool isTemplate) {
    QPixmap pixmap;
    // The resource is tried first: "tray/on.png" is looked up as ":/tray/on.png", then as a file
    // of that path. When neither loads, the null icon returned is what the setIcon handler turns
    // into a failure.
    if (!pixmap.load(QStringLiteral(":/") + path) && !pixmap.load(path)) {
        return {};
    }
    QIcon icon(pixmap);
    // A template icon is a mask the system tints for the menu bar.
    icon.setIsMask(isTemplate);
    return icon;
}

/// Where the tray's operations go: the system's tray, or the stand-in that records them.
class TrayBackend {
public:
    virtual ~TrayBackend() = default;
    // The backends need different forms of the icon: the system tray uses the loaded one, the
    // recorder the path and the template flag.
    virtual void setIcon(const QIcon& icon, const QString& path, bool isTemplate) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setMenu(const QVariantList& items) = 0;
    virtual void popUp() = 0;
    virtual void destroy() = 0;
};

using EmitFn = std::function<void(const QString& event, const QVariant& argument)>;

class SystemTray final : public TrayBackend {
public:
    explicit SystemTray(EmitFn emitter) : m_emit(std::move(emitter)) {
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon, [this](QSystemTrayIcon::ActivationReason reason) {
            // The system reports whole clicks: each becomes a press and a release.
            if (reason == QSystemTrayIcon::Trigger) {
                m_emit(QStringLiteral("mouseDown"), {});
                m_emit(QStringLiteral("mouseUp"), {});
            } else if (reason == QSystemTrayIcon::Context) {
                m_emit(QStringLiteral("rightMouseDown"), {});
                m_emit(QStringLiteral("rightMouseUp"), {});
            }
        });
    }

    void setIcon(const QIcon& icon, const QString&, bool) override {
        m_icon.setIcon(icon);
        // Nothing is visible in the tray until this first runs; after destroy it brings the icon
        // back.
        m_icon.show();
    }
    void setToolTip(const QString& text) override { m_icon.setToolTip(text); }
    void setMenu(const QVariantList& items) override {
        // Each call builds a fresh menu; assigning it deletes the previous one with its actions
        // and their connections.
        m_menu = std::make_unique<QMenu>();
        fill(*m_menu, items);
    }
    void popUp() override {
        // No menu exists before the first setMenu or after destroy; the call then does nothing.
        if (m_menu) {
            m_menu->popup(QCursor::pos());
        }
    }
    void destroy() override {
        m_icon.hide();
        m_menu.reset();
    }

private:
    // A submenu entry recurses into its nested list and sends no click of its own. A type that is
    // neither separator, submenu nor checkbox makes a plain item, and an absent "disabled" reads
    // as false, so {key: "quit", label: "Quit"} becomes an enabled item whose click sends
    // menuItemClick with the key "quit".
    void fill(QMenu& menu, const QVariantList& items) {
        for (const QVariant& value : items) {
            const QVariantMap item = value.toMap();
            const QString type = item.value(QStringLiteral("type")).toString();
            const QString key = item.value(QStringLiteral("key")).toString();
            const QString label = item.value(QStringLiteral("label")).toString();
            if (type == QLatin1String("separator")) {
                menu.addSeparator();
            } else if (type == QLatin1String("submenu")) {
                fill(*menu.addMenu(label), item.value(QStringLiteral("submenu")).toList());
            } else {
                QAction* action = menu.addAction(label);
                action->setEnabled(!item.value(QStringLiteral("disabled")).toBool());
                if (type == QLatin1String("checkbox")) {
                    action->setCheckable(true);
                    action->setChecked(item.value(QStringLiteral("checked")).toBool());
                }
                // The key is captured by value because the local is gone when a click comes. Only
                // triggered is connected, which setChecked does not emit, so building a menu with
                // checked boxes sends no events.
                QObject::connect(action, &QAction::triggered, action, [this, key] {
                    m_emit(QStringLiteral("menuItemClick"), QVariantMap{{QStringLiteral("key"), key}});
                });
            }
        }
    }

    EmitFn m_emit;
    QSystemTrayIcon m_icon;
    std::unique_ptr<QMenu> m_menu;
};

/// Where the system has no tray: each operation is appended as one JSON line to the file named by
/// TARVEL_TRAY_RECORD (nothing is written without it).
class RecordingTray final : public TrayBackend {
public:
    RecordingTray() : m_path(qEnvironmentVariable("TARVEL_TRAY_RECORD")) {}

    void setIcon(const QIcon&, const QString& path, bool isTemplate) override {
        record({{QStringLiteral("op"), QStringLiteral("setIcon")},
                {QStringLiteral("path"), path},
                {QStringLiteral("isTemplate"), isTemplate}});
    }
    void setToolTip(const QString& text) override {
        record({{QStringLiteral("op"), QStringLiteral("setToolTip")}, {QStringLiteral("toolTip"), text}});
    }
    void setMenu(const QVariantList& items) override {
        record({{QStringLiteral("op"), QStringLiteral("setContextMenu")}, {QStringLiteral("items"), items}});
    }
    void popUp() override { record({{QStringLiteral("op"), QStringLiteral("popUpContextMenu")}}); }
    void destroy() override { record({{QStringLiteral("op"), QStringLiteral("destroy")}}); }

private:
    void record(const QVariantMap& entry) {
        if (m_path.isEmpty()) {
            return;
        }
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            // Compact JSON holds no line breaks, so one entry is one line, its keys sorted:
            // {"isTemplate":true,"op":"setIcon","path":"a.png"}.
            file.write(QJsonDocument(QJsonObject::fromVariantMap(entry)).toJson(QJsonDocument::Compact) + '\n');
        }
    }

    QString m_path;
};

class TrayChannel final : public MethodTableChannel {
public:
    TrayChannel() : MethodTableChannel(QString::fromLatin1(kTrayChannel)) {
        EmitFn emitter = [this](const QString& event, const QVariant& argument) { emitEvent(event, argument); };
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            m_backend = std::make_unique<SystemTray>(std::move(emitter));
        } else {
            m_backend = std::make_unique<RecordingTray>();
        }
        onSync(QStringLiteral("setIcon"), [this](const QVariant& a) {
            const QString path = stringArg(a, QStringLiteral("iconPath"));
            const bool isTemplate = boolArg(a, QStringLiteral("isTemplate"));
            const QIcon icon = loadTrayIcon(path, isTemplate);
            // Checked before the backend is reached, so a bad path fails alike on both backends
            // and leaves the current icon in place.
            if (icon.isNull()) {
                return ChannelReply::failure(QString::fromLatin1(kBadArgumentCode),
                                             QStringLiteral("no icon at %1").arg(path));
            }
            m_backend->setIcon(icon, path, isTemplate);
            return ChannelReply::success();
        });
        onSync(QStringLiteral("setToolTip"), [this](const QVariant& a) {
            m_backend->setToolTip(stringArg(a, QStringLiteral("toolTip")));
            return ChannelReply::success();
        });
        // A missing "items" list reads as empty and replaces the menu with an empty one.
        onSync(QStringLiteral("setContextMenu"), [this](const QVariant& a) {
            m_backend->setMenu(a.toMap().value(QStringLiteral("items")).toList());
            return ChannelReply::success();
        });
        onSync(QStringLiteral("popUpContextMenu"), [this](const QVariant&) {
            m_backend->popUp();
            return ChannelReply::success();
        });
        onSync(QStringLiteral("destroy"), [this](const QVariant&) {
            m_backend->destroy();
            return ChannelReply::success();
        });
    }

    void shutdown() override {
        MethodTableChannel::shutdown();
        // Replacing the backend removes the system's icon and menu now rather than when the
        // channel dies; a handler run later still has a backend to call.
        m_backend = std::make_unique<RecordingTray>();
    }

private:
    std::unique_ptr<TrayBackend> m_backend;
};

} // namespace

void TrayPlugin::registerWithRegistrar(PluginRegistrar& registrar) {
    registrar.addChannel(std::make_shared<TrayChannel>());
}

} // namespace tarvel::host
