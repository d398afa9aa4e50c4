#pragma once

#include "assets/asset_bundle.h"
#include "base/clock.h"
#include "brand/brand_config.h"
#include "connection/session_note.h"
#include "data/settings/app_settings_store.h"
#include "data/application/app_version_info.h"
#include "mode/app_platform.h"
#include "mode/platform_capabilities.h"
#include "platform/macos_platform_settings.h"
#include "service/helper_service.h"
#include "state/future_provider.h"
#include "state/provider.h"

#include <QString>

#include <memory>
#include <optional>

namespace tarvel {

/// The one settings store, over the support folder.
extern const state::Provider<std::shared_ptr<AppSettingsStore>> appSettingsStoreProvider;
/// This host's feature switches.
extern const state::Provider<PlatformCapabilities> platformCapabilitiesProvider;
/// The platform this build runs as (`macos`).
extern const state::Provider<AppPlatform> hostAppPlatformProvider;
/// The session note read at start; none unless the entry fixes it.
extern const state::Provider<std::optional<SessionNote>> rememberedSessionProvider;
/// The Windows helper service; none on macOS.
extern const state::Provider<std::shared_ptr<HelperService>> helperServiceProvider;
/// The brand read at start; the built-in brand unless the entry fixes it.
extern const state::Provider<BrandConfig> brandConfigProvider;
/// The clock behind every "now" and timer of the application state; tests give a FakeClock.
extern const state::Provider<std::shared_ptr<Clock>> wallClockProvider;
/// Where every macOS adapter finds the system: the host's settings (`forHost`); tests give a
/// stand-in Mac's.
extern const state::Provider<MacosPlatformSettings> macosPlatformSettingsProvider;
/// The application's assets (the compiled-in resources, read once each); tests give a map or a folder.
extern const state::Provider<std::shared_ptr<AssetBundle>> assetBundleProvider;
/// The application version from "assets/app_version.json".
extern const state::FutureProvider<AppVersionInfo> appVersionProvider;

} // namespace tarvel
