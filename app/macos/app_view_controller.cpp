/*
 * Loads App's library, resolves its entry and keeps the plug-in registry that the entry receives.
 * A failed step in the constructor leaves the entry null and a message in the load error, so
 * running App then returns 1 without calling into it. Each accepted plug-in key yields a
 * registrar, and the channels added through any registrar land in one map, keyed by name, which
 * lookups read.
 */
#include "app_view_controller.h"

#include "plugins/method_table_channel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

namespace tarvel::host {

class AppViewController::Registrar final : public PluginRegistrar {
public:
    explicit Registrar(AppViewController& owner) : m_owner(owner) {}
    // Read through the owner at each call, so a window set after the registrar was handed out is
    // still seen; null once that window is destroyed.
    [[nodiscard]] QQuickWindow* window() const override { return m_owner.m_window; }
    void addChannel(std::shared_ptr<PluginChannel> channel) override {
        if (!channel) {
            return;
        }
        // Taken before the move below empties the pointer.
        const QString name = channel->name();
        if (m_owner.m_channels.count(name)) {
            qWarning().noquote() << "host: the channel" << name << "is registered already; the second is refused";
            return;
        }
        m_owner.m_channels.emplace(name, std::move(channel));
    }

private:
    AppViewController& m_owner;
};

AppViewController::AppViewController(const QString& appLibraryPath) : m_engine(std::make_unique<QQmlEngine>()) {
    if (!QFileInfo::exists(appLibraryPath)) {
        m_loadError = QStringLiteral("the application library is missing at %1").arg(appLibraryPath);
        return;
    }
    m_app.setFileName(appLibraryPath);
    // App stays loaded for the life of the process: its objects outlive any unload point.
    m_app.setLoadHints(QLibrary::PreventUnloadHint);
    if (!m_app.load()) {
        m_loadError = QStringLiteral("the application library could not be loaded (%1)").arg(m_app.errorString());
        return;
    }
    m_entry = reinterpret_cast<AppEntry>(m_app.resolve(kAppEntrySymbol));
    if (!m_entry) {
        m_loadError = QStringLiteral("the application library has no entry %1 (%2)")
                          .arg(QString::fromLatin1(kAppEntrySymbol), m_app.errorString());
    }
}

AppViewController::~AppViewController() {
    // The engine goes before the plug-ins it may still call into.
    m_engine.reset();
    // Holders of a pointer from channel() can keep a channel alive past the clear, so these are
    // shut down explicitly, while the map is still whole.
    for (auto& [name, channel] : m_channels) {
        if (auto* own = dynamic_cast<MethodTableChannel*>(channel.get())) {
            own->shutdown();
        }
    }
    m_channels.clear();
}

QString AppViewController::defaultAppLibraryPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Frameworks/App.framework/App");
}

void AppViewController::setContentWindow(QQuickWindow* window) {
    m_window = window;
}

int AppViewController::runApp() {
    if (!m_entry) {
        return 1;
    }
    return m_entry(this);
}

// Returns null for an empty or repeated key, which callers must check; a refusal changes neither
// list.
PluginRegistrar* AppViewController::registrarForPlugin(const QString& pluginKey) {
    if (pluginKey.isEmpty() || m_pluginKeys.contains(pluginKey)) {
        qWarning().noquote() << "host: a plug-in named" << pluginKey << "is registered already; refused";
        return nullptr;
    }
    m_pluginKeys.append(pluginKey);
    // Held by pointer, so registrars handed out earlier stay valid when the vector reallocates.
    m_registrars.push_back(std::make_unique<Registrar>(*this));
    return m_registrars.back().get();
}

std::shared_ptr<PluginChannel> AppViewController::channel(const QString& name) const {
    const auto found = m_channels.find(name);
    return found == m_channels.end() ? nullptr : found->second;
}

} // namespace tarvel::host
