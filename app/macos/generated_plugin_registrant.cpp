/*
 * Hands the plug-ins their registrars when the window wakes up. A fixed table pairs each name with
 * a static registration function, and a single loop asks the registry for a registrar under that
 * name and passes it on. The table's order is the order of registration.
 */
#include "generated_plugin_registrant.h"

#include "plugins/plugins.h"

namespace tarvel::host {

void RegisterGeneratedPlugins(HostRegistry* registry) {
    struct Entry {
        const char* name;
        void (*registerWith)(PluginRegistrar&);
    };
    static constexpr Entry kPlugins[] = {
        {"DeepLinkPlugin", &DeepLinkPlugin::registerWithRegistrar},
        {"MouseCursorPlugin", &MouseCursorPlugin::registerWithRegistrar},
        {"SecureStoragePlugin", &SecureStoragePlugin::registerWithRegistrar},
        {"LocalNotificationsPlugin", &LocalNotificationsPlugin::registerWithRegistrar},
        {"QrScannerPlugin", &QrScannerPlugin::registerWithRegistrar},
        {"DisplayPlugin", &DisplayPlugin::registerWithRegistrar},
        {"TrayPlugin", &TrayPlugin::registerWithRegistrar},
        {"UrlOpenerPlugin", &UrlOpenerPlugin::registerWithRegistrar},
        {"WindowManagerPlugin", &WindowManagerPlugin::registerWithRegistrar},
    };
    for (const Entry& plugin : kPlugins) {
        // A null registrar skips just this plug-in; the loop goes on with the next one.
        if (PluginRegistrar* registrar = registry->registrarForPlugin(QString::fromLatin1(plugin.name))) {
            plugin.registerWith(*registrar);
        }
    }
}

} // namespace tarvel::host
