#pragma once

#include "assets/asset_bundle.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvel {

/// One licence of the licence page: the packages it covers and its text.
struct LicenceEntry {
    QStringList packages;
    QString text;

    bool operator==(const LicenceEntry&) const = default;
};

/// Gives its entries when the registry is asked; reads nothing before.
using LicenceCollector = std::function<QCoro::Task<std::vector<LicenceEntry>>()>;

/// Where the licence page finds the third-party licences: the toolkit's own entries first, then
/// the collectors, asked in the order added.
class LicenceRegistry {
public:
    /// `toolkit` gives the licences of what the toolkit itself ships; none by default.
    explicit LicenceRegistry(LicenceCollector toolkit = {}) : m_toolkit(std::move(toolkit)) {}

    void addCollector(LicenceCollector collector) { m_collectors.push_back(std::move(collector)); }
    /// The collectors added (the toolkit's own not counted).
    [[nodiscard]] std::size_t collectorCount() const { return m_collectors.size(); }

    /// The toolkit's entries, then every collector's, collector by collector.
    [[nodiscard]] QCoro::Task<std::vector<LicenceEntry>> entries() const;

private:
    LicenceCollector m_toolkit;
    std::vector<LicenceCollector> m_collectors;
};

/// The process's registry, which the licence page reads; it holds the toolkit's own licences.
[[nodiscard]] LicenceRegistry& licenceRegistry();

/// A line for the debug console (not the application log).
using DebugConsole = std::function<void(const QString&)>;

/// Adds the collector of the fixed licence texts, then that of the Go module notices. A missing
/// or unreadable asset gives a "licenses: " line on `debug` (qDebug when empty) and is skipped.
void registerThirdPartyLicenses(LicenceRegistry& registry, std::shared_ptr<AssetBundle> assets, DebugConsole debug = {});

/// What the toolkit ships beside the code: the shared controls' text font, DejaVu Sans. An
/// unreadable licence gives a "licenses: " line on `debug` (qDebug when empty) and no entry.
[[nodiscard]] QCoro::Task<std::vector<LicenceEntry>> toolkitLicenceEntries(std::shared_ptr<AssetBundle> assets,
                                                                           DebugConsole debug);
/// The fixed texts: the core's, the Windows notifier's, the icon font's and the Morse font's.
[[nodiscard]] QCoro::Task<std::vector<LicenceEntry>> fixedLicenceEntries(std::shared_ptr<AssetBundle> assets,
                                                                         DebugConsole debug);
/// One entry per group of "assets/licenses/go-modules-notices.json" that names a module.
[[nodiscard]] QCoro::Task<std::vector<LicenceEntry>> goModuleLicenceEntries(std::shared_ptr<AssetBundle> assets,
                                                                            DebugConsole debug);

} // namespace tarvel
