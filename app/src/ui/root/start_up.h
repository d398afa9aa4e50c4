#pragma once

#include "assets/asset_bundle.h"
#include "brand/brand_config.h"
#include "connection/session_note.h"
#include "data/logs/event_log_sink.h"
#include "mode/platform_capabilities.h"
#include "platform/macos_platform_settings.h"
#include "state/state.h"
#include "ui/root/licence_registry.h"
#include "update/core_binary_store.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace tarvel {

/// The brand from "assets/brand/brand.json"; any failure gives the built-in brand. Never fails.
[[nodiscard]] QCoro::Task<BrandConfig> loadBrandConfig(std::shared_ptr<AssetBundle> assets);

/// Makes `path` a folder only its owner may enter (0700), creating it and its parents as needed;
/// an existing folder is tightened. It holds the controller secret, the event log and the DNS
/// backup. Throws std::runtime_error when it cannot be made.
void ensureOwnerOnlyDir(const QString& path);

/// What start-up reads of the host; the host's own by default, tests give a data folder's.
struct StartUpOptions {
    std::shared_ptr<AssetBundle> assets = std::make_shared<DirectoryAssetBundle>();
    MacosPlatformSettings platform = MacosPlatformSettings::forHost();
    PlatformCapabilities capabilities = hostPlatformCapabilities();
    LicenceRegistry* licences = &licenceRegistry();
    DebugConsole debug;
};

/// The five values the state graph cannot build by itself.
struct StartUpValues {
    BrandConfig brand = BrandConfig::builtIn();
    QString supportDir;
    std::shared_ptr<CoreBinaryStore> coreStore;
    std::optional<SessionNote> sessionNote;
    std::shared_ptr<EventLogSink> eventLog;

    /// The root overrides, in order: brand, support folder, core store, session note, event log.
    [[nodiscard]] std::vector<state::Override> overrides() const;
};

/// The start-up steps before the UI: the brand, the desktop window set up with it (awaited), the
/// support folder (owner-only) and its "cores", the licences, the core store (its baseline only
/// where the application manages its own cores), the remembered session note. A failure to make
/// the support folder, set up the window or open the core store stops start-up.
[[nodiscard]] QCoro::Task<StartUpValues> startUp(StartUpOptions options = {});

} // namespace tarvel
