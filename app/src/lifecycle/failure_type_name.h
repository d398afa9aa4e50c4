#pragma once

#include <QString>

#include <exception>

namespace tarvel {

/// The name of a failure's type as log lines show it: the class without its namespaces
/// ("SubscriptionException", "EngineException", "ProviderDisposedError", "runtime_error"); a failure
/// of no class type gives its type's name too ("int"), and none at all gives "unknown".
[[nodiscard]] QString failureTypeName(std::exception_ptr failure);

} // namespace tarvel
