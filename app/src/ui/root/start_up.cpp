/*
 * Runs the asynchronous steps that must finish before the state graph is built and returns their
 * results as provider overrides. The brand comes first because the window is configured with it,
 * and the support folder is secured before the core store, the settings and the event log are
 * given its path. Brand and session note failures fall back to defaults, while other exceptions
 * leave startUp and end the sequence.
 */
#include "ui/root/start_up.h"

#include "data/settings/app_settings_store.h"
#include "data/application/base_providers.h"
#include "data/application/directory_providers.h"
#include "data/logs/event_log_sink_provider.h"
#include "data/logs/file_event_log.h"
#include "platform/desktop_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvel {

QCoro::Task<BrandConfig> loadBrandConfig(std::shared_ptr<AssetBundle> assets) {
    try {
        auto loading = assets->loadString(QStringLiteral("assets/brand/brand.json"));
        const QString text = co_await loading;
        co_return BrandConfig::fromAssetText(text.toUtf8());
    } catch (...) {
        co_return BrandConfig::builtIn();
    }
}

void ensureOwnerOnlyDir(const QString& path) {
    // Cleaning drops a trailing slash, which would otherwise make the folder its own parent:
    // "/a/b/" becomes "/a/b", whose parent is "/a".
    const QString clean = QDir::cleanPath(path);
    const QString parent = QFileInfo(clean).absolutePath();
    // Missing parents get the default permissions; only the last folder is restricted to its
    // owner.
    if (!QDir().mkpath(parent)) {
        throw std::runtime_error("cannot create " + parent.toStdString());
    }
    const QByteArray native = QFile::encodeName(clean);
    // Made owner-only from the start, so nothing is ever written there while others may look.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create " + clean.toStdString() + ": " + std::strerror(errno));
    }
    // EEXIST says only that the name is taken, perhaps by a plain file, so the type is checked
    // before the mode is changed.
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw std::runtime_error(clean.toStdString() + " is not a folder");
    }
    // The mask keeps the permission bits together with the set-id and sticky bits: a folder at
    // 0755 is changed to 0700, and one already at 0700 needs no call.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        throw std::runtime_error("cannot make " + clean.toStdString() + " owner-only: " + std::strerror(errno));
    }
}

std::vector<state::Override> StartUpValues::overrides() const {
    return {
        brandConfigProvider.overrideWithValue(brand),
        appSupportDirProvider.overrideWithValue(supportDir),
        coreBinaryStoreProvider.overrideWithValue(coreStore),
        rememberedSessionProvider.overrideWithValue(sessionNote),
        eventLogSinkProvider.overrideWithValue(eventLog),
    };
}

QCoro::Task<StartUpValues> startUp(StartUpOptions options) {
    StartUpValues values;
    auto branding = loadBrandConfig(options.assets);
    values.brand = co_await branding;

    auto configuring = configureDesktopWindow(values.brand);
    co_await configuring;

    values.supportDir = options.platform.userSupportDir();
    ensureOwnerOnlyDir(values.supportDir);
    const QString coresDir = values.supportDir + QStringLiteral("/cores");

    if (options.licences) {
        registerThirdPartyLicenses(*options.licences, options.assets, options.debug);
    }

    values.coreStore = std::make_shared<CoreBinaryStore>(coresDir);
    if (options.capabilities.managesCoreBinaries) {
        auto baseline = values.coreStore->ensureBaseline();
        co_await baseline;
    }

    // The note is optional: when it cannot be read, start-up goes on as if no session had been
    // remembered.
    try {
        const AppSettingsStore settings(values.supportDir);
        auto reading = settings.loadSessionNote();
        values.sessionNote = co_await reading;
    } catch (...) {
        values.sessionNote = std::nullopt;
    }

    values.eventLog = std::make_shared<FileEventLog>(values.supportDir);
    co_return values;
}

} // namespace tarvel
