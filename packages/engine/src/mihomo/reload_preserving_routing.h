#pragma once

#include "base/yaml_json.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvel {

class MihomoRestClient;

/// Loads `configuration` (JSON text) into the running core without changing its routing mode and,
/// when the configuration says "store-selected" false, with every selector's running choice
/// seeded into it. Fails (the core keeps its running configuration) on a controller failure or
/// with a `ReloadError` when the choices cannot be carried over.
QCoro::Task<void> reloadPreservingRouting(MihomoRestClient& client, QString configuration);
/// The same for a configuration already held as a mapping; its text is written on a worker.
QCoro::Task<void> reloadPreservingRouting(MihomoRestClient& client, Json configuration);

/// Seeds the running choices (`runningProxies`, the core's "/proxies" object) into the
/// configuration's groups: "empty-fallback" for a group listing the choice, the choice first in
/// the filter of a provider-only group, a GLOBAL group appended when the configuration has none.
/// Throws `ReloadError`.
void seedSelections(Json& configuration, const Json& runningProxies);

/// Whether a group draws its members only from proxy providers (and so can be steered only
/// through its filter).
[[nodiscard]] bool isProviderOnlyGroup(const Json& group);

/// The filter pattern matching exactly `name` ("^" + escaped name + "$"); none for a name that a
/// filter cannot hold (a backtick or a line break).
[[nodiscard]] std::optional<std::string> exactFilterFor(const std::string& name);

} // namespace tarvel
