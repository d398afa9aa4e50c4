/*
 * Defines the providers that the application state is built on: host facts, the clock, the brand,
 * the settings store and the assets. The session note and the helper service default to nothing.
 * The version is loaded through the asset provider, so another bundle there also changes where the
 * version comes from.
 */
#include "data/application/base_providers.h"

#include "data/application/directory_providers.h"

namespace tarvel {

using state::Ref;

// Needs the support folder's override: without it the watched provider throws and no store is
// built.
const state::Provider<std::shared_ptr<AppSettingsStore>> appSettingsStoreProvider(
    "appSettingsStoreProvider", [](Ref ref) { return std::make_shared<AppSettingsStore>(ref.watch(appSupportDirProvider)); });

const state::Provider<PlatformCapabilities> platformCapabilitiesProvider(
    "platformCapabilitiesProvider", [](Ref) { return hostPlatformCapabilities(); });

const state::Provider<AppPlatform> hostAppPlatformProvider("hostAppPlatformProvider",
                                                           [](Ref) { return hostAppPlatform(); });

// The return type is spelled out because `std::nullopt` alone would give the lambda the type
// `std::nullopt_t`.
const state::Provider<std::optional<SessionNote>> rememberedSessionProvider(
    "rememberedSessionProvider", [](Ref) -> std::optional<SessionNote> { return std::nullopt; });

const state::Provider<std::shared_ptr<HelperService>> helperServiceProvider(
    "helperServiceProvider", [](Ref) -> std::shared_ptr<HelperService> { return nullptr; });

const state::Provider<BrandConfig> brandConfigProvider("brandConfigProvider", [](Ref) { return BrandConfig::builtIn(); });

const state::Provider<std::shared_ptr<Clock>> wallClockProvider("wallClockProvider", [](Ref) { return Clock::system(); });

const state::Provider<MacosPlatformSettings> macosPlatformSettingsProvider(
    "macosPlatformSettingsProvider", [](Ref) { return MacosPlatformSettings::forHost(); });

const state::Provider<std::shared_ptr<AssetBundle>> assetBundleProvider(
    "assetBundleProvider", [](Ref) -> std::shared_ptr<AssetBundle> { return std::make_shared<DirectoryAssetBundle>(); });

namespace {
// The coroutine frame holds `bundle` until the text has arrived. A missing asset or a malformed
// text surfaces as an exception to whoever awaits.
QCoro::Task<AppVersionInfo> loadAppVersion(Ref ref) {
    auto bundle = ref.read(assetBundleProvider);
    auto loading = bundle->loadString(QStringLiteral("assets/app_version.json"));
    const QString text = co_await loading;
    co_return AppVersionInfo::fromAsset(text.toUtf8());
}
} // namespace

const state::FutureProvider<AppVersionInfo> appVersionProvider("appVersionProvider", loadAppVersion);

} // namespace tarvel
