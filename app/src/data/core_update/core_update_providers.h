#pragma once

#include "state/state.h"
#include "update/core_health_checker.h"
#include "update/core_release_source.h"
#include "update/core_update_state.h"
#include "update/core_updater.h"
#include "update/external_core_owner.h"
#include "vpn_engine/helper_service_core.h"
#include "vpn_engine/vpn_engine.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarvel {

/// The release catalogue of the core's repository, with an HTTP client of its own; closed when
/// the provider is disposed.
extern const state::Provider<std::shared_ptr<CoreReleaseSource>> coreReleaseSourceProvider;
/// The health check that proves a new core starts.
extern const state::Provider<std::shared_ptr<CoreHealthChecker>> coreHealthCheckerProvider;
/// The one core updater over the store, the catalogue and the health check; its lines go to the
/// application log under "core". Disposed with the provider.
extern const state::Provider<std::shared_ptr<CoreUpdater>> coreUpdaterProvider;
/// The updater's state: its current one first (idle at start), then every later one.
extern const state::StreamProvider<CoreUpdateState> coreUpdateStateProvider;
/// Whether automatic core updates apply on this host: never where the application does not
/// manage its own cores (macOS); for the helper-service engine only with the helper pipe.
extern const state::FutureProvider<bool> coreUpdaterAppliesProvider;
/// The version of the core in use: the one shipped for this host (macOS), else, for the
/// helper-service engine, the version of the core it runs, else the store's active version,
/// else the version of the core beside the application. Read again after every core change.
extern const state::FutureProvider<std::optional<QString>> coreVersionProvider;

/// The party that owns the core executable, or none when the store does (always on macOS): a
/// `ServiceCoreOwner` only for the helper-service engine with the Windows helper pipe.
QCoro::Task<std::shared_ptr<ExternalCoreOwner>> resolveCoreOwner(state::Ref ref);

/// `engine` as the helper-service engine, or null.
[[nodiscard]] HelperServiceCore* serviceEngineOf(VpnEngine* engine);

} // namespace tarvel
