/*
 * Collects third-party licence texts for display, from fixed tables of assets and from a JSON file
 * of Go module notices. Registration only stores collectors; assets are loaded when entries() is
 * awaited, which runs the collectors one after another and joins their results in order. A text
 * that cannot be loaded costs its own entry and gives a debug line, while the other entries still
 * appear. Both sources turn an empty debug console into a qDebug one before using it.
 */
#include "ui/root/licence_registry.h"

#include <QDebug>

#include <optional>

#include <nlohmann/json.hpp>

namespace tarvel {

namespace {

using Json = nlohmann::ordered_json;

const QString kGoNotices = QStringLiteral("assets/licenses/go-modules-notices.json");

// Holds plain pointers to literals so that the tables can be constexpr; listedEntries makes the
// QStrings when it runs.
struct FixedLicence {
    const char* package;
    const char* asset;
};

// Bundled with the shared controls (packages/ui) as the text font.
constexpr FixedLicence kToolkitLicences[] = {
    {"DejaVu Sans", "assets/fonts/DejaVu-LICENSE.txt"},
};

// The order here is the order of the entries in the result.
constexpr FixedLicence kFixedLicences[] = {
    {"mihomo (core)", "assets/licenses/mihomo-GPL-3.0.txt"},
    {"WinToast (Windows notifications)", "assets/licenses/wintoast-MIT.txt"},
    {"Bootstrap Icons", "assets/fonts/BootstrapIcons-LICENSE.txt"},
    {"Morse Code Pro", "assets/fonts/MorseCodePro-OFL.txt"},
};

// The result can be called without a check, whereas calling an empty std::function throws.
DebugConsole orQDebug(DebugConsole debug) {
    if (debug) {
        return debug;
    }
    return [](const QString& line) { qDebug().noquote() << line; };
}

QString unreadable(const QString& asset, const char* error) {
    return QStringLiteral("licenses: ") + asset + QStringLiteral(" could not be read (") + QString::fromUtf8(error) +
           QStringLiteral(")");
}

// A missing key and a value that is not a string both give an empty text, so callers need no type
// check of their own.
QString text(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A module with a text path and version; anything else in the list is not a module.
std::optional<QString> moduleName(const Json& module) {
    if (!module.is_object()) {
        return std::nullopt;
    }
    auto path = module.find("path");
    auto version = module.find("version");
    if (path == module.end() || !path->is_string() || version == module.end() || !version->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(path->get<std::string>()) + QLatin1Char('@') +
           QString::fromStdString(version->get<std::string>());
}

// Each listed asset's text as an entry of its one package; an unreadable one is said and skipped.
template <std::size_t N>
QCoro::Task<std::vector<LicenceEntry>> listedEntries(const FixedLicence (&list)[N], std::shared_ptr<AssetBundle> assets,
                                                     DebugConsole debug) {
    // The list is held by reference across the awaits, so it must outlive the task; the callers
    // pass tables with static lifetime.
    std::vector<LicenceEntry> entries;
    for (const auto& licence : list) {
        const QString asset = QString::fromLatin1(licence.asset);
        // The try sits inside the loop, so one failed load does not end the walk over the
        // remaining assets.
        try {
            auto loading = assets->loadString(asset);
            QString body = co_await loading;
            entries.push_back({QStringList{QString::fromUtf8(licence.package)}, std::move(body)});
        } catch (const std::exception& e) {
            debug(unreadable(asset, e.what()));
        }
    }
    co_return entries;
}

} // namespace

QCoro::Task<std::vector<LicenceEntry>> LicenceRegistry::entries() const {
    std::vector<LicenceEntry> all;
    // Works on a copy: a collector added during an await cannot invalidate the loop's iterators
    // and is asked at the next call instead. The toolkit's collector also goes into the copy only,
    // so collectorCount() stays unaffected.
    auto collectors = m_collectors;
    if (m_toolkit) {
        collectors.insert(collectors.begin(), m_toolkit);
    }
    for (const auto& collector : collectors) {
        auto collecting = collector();
        auto entries = co_await collecting;
        all.insert(all.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    }
    co_return all;
}

// Built on the first call and then shared. Its toolkit collector makes the asset bundle anew each
// time the entries are asked for.
LicenceRegistry& licenceRegistry() {
    static LicenceRegistry registry(
        [] { return toolkitLicenceEntries(std::make_shared<DirectoryAssetBundle>(), DebugConsole()); });
    return registry;
}

void registerThirdPartyLicenses(LicenceRegistry& registry, std::shared_ptr<AssetBundle> assets, DebugConsole debug) {
    // Resolved once, before the captures, so both collectors hold a console that can be called.
    debug = orQDebug(std::move(debug));
    registry.addCollector([assets, debug] { return fixedLicenceEntries(assets, debug); });
    registry.addCollector([assets, debug] { return goModuleLicenceEntries(assets, debug); });
}

QCoro::Task<std::vector<LicenceEntry>> toolkitLicenceEntries(std::shared_ptr<AssetBundle> assets, DebugConsole debug) {
    return listedEntries(kToolkitLicences, std::move(assets), orQDebug(std::move(debug)));
}

QCoro::Task<std::vector<LicenceEntry>> fixedLicenceEntries(std::shared_ptr<AssetBundle> assets, DebugConsole debug) {
    return listedEntries(kFixedLicences, std::move(assets), orQDebug(std::move(debug)));
}

// An unreadable file, a parse error and a top level that is not an object each give one debug line
// and an empty list, so the other collectors' entries are still shown.
QCoro::Task<std::vector<LicenceEntry>> goModuleLicenceEntries(std::shared_ptr<AssetBundle> assets, DebugConsole debug) {
    debug = orQDebug(std::move(debug));
    QString body;
    try {
        auto loading = assets->loadString(kGoNotices);
        body = co_await loading;
    } catch (const std::exception& e) {
        debug(unreadable(kGoNotices, e.what()));
        co_return std::vector<LicenceEntry>{};
    }
    Json document;
    try {
        document = Json::parse(body.toStdString());
    } catch (const std::exception& e) {
        debug(QStringLiteral("licenses: ") + kGoNotices + QStringLiteral(" is not valid JSON (") +
              QString::fromUtf8(e.what()) + QStringLiteral(")"));
        co_return std::vector<LicenceEntry>{};
    }
    // Valid JSON may also be an array or a number, which parses without an error; such a document
    // ends here.
    if (!document.is_object()) {
        debug(QStringLiteral("licenses: ") + kGoNotices + QStringLiteral(" is not valid JSON (not an object)"));
        co_return std::vector<LicenceEntry>{};
    }
    std::vector<LicenceEntry> entries;
    auto groups = document.find("groups");
    // Missing or wrongly shaped groups give an empty list without a debug line.
    if (groups == document.end() || !groups->is_array()) {
        co_return entries;
    }
    for (const auto& group : *groups) {
        // A group of the wrong shape names no module, so it is skipped like an empty one.
        if (!group.is_object()) {
            continue;
        }
        QStringList packages;
        // If "modules" is absent or not an array, the package list stays empty and the group is
        // dropped below.
        if (auto modules = group.find("modules"); modules != group.end() && modules->is_array()) {
            for (const auto& module : *modules) {
                if (auto name = moduleName(module)) {
                    packages << *name;
                }
            }
        }
        if (packages.isEmpty()) {
            continue;
        }
        // Licence "A" with notice "B" gives "A", the NOTICE separator between blank lines, then
        // "B". A group without a licence text still gets its entry.
        QString licence = text(group, "license_text");
        if (const QString notice = text(group, "notice_text"); !notice.isEmpty()) {
            licence += QStringLiteral("\n\n--- NOTICE ---\n\n") + notice;
        }
        entries.push_back({packages, licence});
    }
    co_return entries;
}

} // namespace tarvel
