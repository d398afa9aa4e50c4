#pragma once

#include "platform/host_registry.h"

namespace tarvel::host {

/// Registers the nine plug-ins with the registry, in their fixed order, each under its class name.
void RegisterGeneratedPlugins(HostRegistry* registry);

} // namespace tarvel::host
