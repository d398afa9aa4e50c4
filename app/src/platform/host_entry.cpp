// App's entry as the host loads it: the one symbol the host resolves in this library. It takes
// the host's registry, window and engine, and hands them to App's `main`.

#include "main.h"
#include "platform/desktop_window.h"
#include "platform/host_plugins.h"
#include "platform/host_registry.h"
#include "platform/host_window_service.h"

extern "C" __attribute__((visibility("default"))) int tarvel_app_main(tarvel::host::HostRegistry* registry) {
    if (!registry || !registry->window() || !registry->engine()) {
        return 2;
    }
    tarvel::installHostRegistry(registry);
    tarvel::setAppWindow(registry->window());
    tarvel::setAppWindowService(tarvel::hostWindowServiceFor(registry->window()));
    return tarvel::appMain(*registry);
}
