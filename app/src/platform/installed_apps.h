#pragma once

#include "mode/per_app_exclusion.h"
#include "platform/macos_platform_settings.h"
#include "platform/method_channel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

/// One installed application as the excluded-applications screen lists it.
struct InstalledApp {
    /// The identity stored in the exclusion list: on macOS the bundle's resolved path.
    QString package;
    /// The name shown: on macOS the bundle's folder name without ".app".
    QString label;
    /// The application belongs to the operating system (the macOS reader orders those last instead).
    bool system = false;
};

/// Lists the installed applications in display order; never fails.
class InstalledAppsReader {
public:
    virtual ~InstalledAppsReader() = default;
    virtual QCoro::Task<QList<InstalledApp>> list() = 0;
};

/// Walks the application folders and reports bundles by their resolved paths.
class MacosApplicationsReader final : public InstalledAppsReader {
public:
    /// "/Applications", "/System/Applications" (both under the platform's system root) and, when
    /// the home is known (HOME set and not empty), the home + "/Applications".
    static QStringList defaultRoots(const MacosPlatformSettings& platform);
    /// Where the system's own applications resolve to: "/System/" under the system root.
    static QString systemPrefixOf(const MacosPlatformSettings& platform);

    /// A reader of `platform`'s folders.
    static std::shared_ptr<MacosApplicationsReader> forPlatform(const MacosPlatformSettings& platform);

    explicit MacosApplicationsReader(QStringList roots, QString systemPrefix = QStringLiteral("/System/"));
    QCoro::Task<QList<InstalledApp>> list() override;
    /// The scan itself (blocking; `list` runs it on a worker).
    [[nodiscard]] QList<InstalledApp> scan() const;

private:
    QStringList m_roots;
    QString m_systemPrefix;
};

/// Asks a mobile host for its package list over the "vpnapp/vpn" channel.
class MethodChannelInstalledApps final : public InstalledAppsReader {
public:
    static constexpr const char* kListMethod = "installedApps";
    explicit MethodChannelInstalledApps(std::shared_ptr<MethodChannel> channel);
    QCoro::Task<QList<InstalledApp>> list() override;

private:
    std::shared_ptr<MethodChannel> m_channel;
};

/// The reader for a way of excluding applications: none, the host's package list, or the macOS
/// scan of `platform`'s folders.
std::shared_ptr<InstalledAppsReader>
installedAppsReaderFor(PerAppExclusion exclusion, const MacosPlatformSettings& platform = MacosPlatformSettings::forHost());

/// The lower-cased labels that occur more than once.
QSet<QString> ambiguousAppLabels(const QList<InstalledApp>& apps);

} // namespace tarvel
