#pragma once

#include "platform/host_registry.h"

#include <QLibrary>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <map>
#include <memory>
#include <vector>

namespace tarvel::host {

/// The view controller of the main window: owns the QML engine that runs App, finds App in the
/// bundle, and is the plug-in registry that App's entry receives.
class AppViewController final : public HostRegistry {
public:
    /// Finds App at `appLibraryPath` (default: `defaultAppLibraryPath`) and loads it; whether that
    /// worked is `appLoaded`, else `loadError` says why.
    explicit AppViewController(const QString& appLibraryPath = defaultAppLibraryPath());
    ~AppViewController() override;
    AppViewController(const AppViewController&) = delete;
    AppViewController& operator=(const AppViewController&) = delete;

    /// App's place beside the executable, laid out like a bundle's frameworks folder:
    /// "<executable's folder>/../Frameworks/App.framework/App".
    [[nodiscard]] static QString defaultAppLibraryPath();

    [[nodiscard]] bool appLoaded() const { return m_entry != nullptr; }
    [[nodiscard]] const QString& loadError() const { return m_loadError; }

    /// Makes this controller the window's content: App's root goes into its content item.
    void setContentWindow(QQuickWindow* window);

    /// Runs App's entry with this registry; its result (non-zero: App could not start).
    int runApp();

    PluginRegistrar* registrarForPlugin(const QString& pluginKey) override;
    [[nodiscard]] QStringList pluginKeys() const override { return m_pluginKeys; }
    [[nodiscard]] std::shared_ptr<PluginChannel> channel(const QString& name) const override;
    [[nodiscard]] QQuickWindow* window() const override { return m_window; }
    [[nodiscard]] QQmlEngine* engine() const override { return m_engine.get(); }

private:
    class Registrar;

    std::unique_ptr<QQmlEngine> m_engine;
    QLibrary m_app;
    AppEntry m_entry = nullptr;
    QString m_loadError;
    QPointer<QQuickWindow> m_window;
    QStringList m_pluginKeys;
    std::vector<std::unique_ptr<Registrar>> m_registrars;
    std::map<QString, std::shared_ptr<PluginChannel>> m_channels;
};

} // namespace tarvel::host
