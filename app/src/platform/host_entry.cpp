// App's entry as the host loads it: the one symbol the host resolves in this library.

#include "main.h"
#include "platform/desktop_window.h"
#include "platform/host_plugins.h"

#include <QQuickWindow>

extern "C" __attribute__((visibility("default"))) int tarvel_app_main(tarvel::host::HostRegistry* registry) {
    if (!registry || !registry->window()) {
        return 2;
    }
    tarvel::installHostRegistry(registry);
    tarvel::setAppWindow(registry->window());
    return tarvel::appMain(*registry);
}
