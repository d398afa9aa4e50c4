#include "platform/installed_apps.h"

#include "base/worker.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <map>

namespace tarvel {

namespace {

QString lastSegment(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

struct Scan {
    std::map<QString, InstalledApp> byPath;
    QStringList order;

    void folder(const QString& dir, int depth) {
        if (depth > 1) {
            return;
        }
        QDir folder(dir);
        if (!folder.exists()) {
            return;
        }
        const QFileInfoList entries =
            folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
        for (const QFileInfo& entry : entries) {
            const QString name = lastSegment(entry.filePath());
            if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
                continue;
            }
            if (name.endsWith(QLatin1String(".app"))) {
                const QString resolved = entry.canonicalFilePath();
                if (resolved.isEmpty()) {
                    continue; // a link that leads nowhere
                }
                if (byPath.find(resolved) == byPath.end()) {
                    byPath.emplace(resolved, InstalledApp{resolved, name.left(name.size() - 4), false});
                    order << resolved;
                }
            } else if (entry.isDir() && !entry.isSymLink()) {
                this->folder(entry.filePath(), depth + 1);
            }
        }
    }
};

} // namespace

QStringList MacosApplicationsReader::defaultRoots(const MacosPlatformSettings& platform) {
    QStringList roots{platform.systemPath(QStringLiteral("/Applications")),
                      platform.systemPath(QStringLiteral("/System/Applications"))};
    // The settings' home is "." when HOME is not set.
    if (!platform.home.isEmpty() && platform.home != QLatin1String(".")) {
        roots << platform.home + QStringLiteral("/Applications");
    }
    return roots;
}

QString MacosApplicationsReader::systemPrefixOf(const MacosPlatformSettings& platform) {
    // Bundles are reported by their resolved paths: the root is compared resolved as well.
    QString root = platform.systemRoot;
    if (!root.isEmpty()) {
        const QString resolved = QFileInfo(root).canonicalFilePath();
        root = resolved.isEmpty() ? root : resolved;
    }
    return root + QStringLiteral("/System/");
}

std::shared_ptr<MacosApplicationsReader> MacosApplicationsReader::forPlatform(const MacosPlatformSettings& platform) {
    return std::make_shared<MacosApplicationsReader>(defaultRoots(platform), systemPrefixOf(platform));
}

MacosApplicationsReader::MacosApplicationsReader(QStringList roots, QString systemPrefix)
    : m_roots(std::move(roots)), m_systemPrefix(std::move(systemPrefix)) {}

QList<InstalledApp> MacosApplicationsReader::scan() const {
    Scan scan;
    for (const QString& root : m_roots) {
        scan.folder(root, 0);
    }
    QList<InstalledApp> apps;
    apps.reserve(static_cast<qsizetype>(scan.order.size()));
    for (const QString& path : scan.order) {
        apps << scan.byPath.at(path);
    }
    const QString prefix = m_systemPrefix;
    std::stable_sort(apps.begin(), apps.end(), [&prefix](const InstalledApp& a, const InstalledApp& b) {
        const bool aSystem = a.package.startsWith(prefix);
        const bool bSystem = b.package.startsWith(prefix);
        if (aSystem != bSystem) {
            return !aSystem;
        }
        return a.label.toLower() < b.label.toLower();
    });
    return apps;
}

QCoro::Task<QList<InstalledApp>> MacosApplicationsReader::list() {
    auto scanCopy = [roots = m_roots, prefix = m_systemPrefix] { return MacosApplicationsReader(roots, prefix).scan(); };
    try {
        auto task = runOnWorker(scanCopy);
        auto apps = co_await task;
        co_return apps;
    } catch (...) {
        co_return QList<InstalledApp>();
    }
}

MethodChannelInstalledApps::MethodChannelInstalledApps(std::shared_ptr<MethodChannel> channel)
    : m_channel(std::move(channel)) {}

QCoro::Task<QList<InstalledApp>> MethodChannelInstalledApps::list() {
    QList<InstalledApp> apps;
    try {
        auto asking = m_channel->invokeMethod(QString::fromLatin1(kListMethod));
        const QVariant answer = co_await asking;
        if (!answer.isValid() || answer.isNull()) {
            co_return apps;
        }
        if (answer.typeId() != QMetaType::QVariantList) {
            co_return apps;
        }
        for (const QVariant& item : answer.toList()) {
            if (item.typeId() != QMetaType::QVariantMap) {
                continue;
            }
            const QVariantMap map = item.toMap();
            const QVariant package = map.value(QStringLiteral("package"));
            if (package.typeId() != QMetaType::QString || package.toString().isEmpty()) {
                continue;
            }
            const QVariant label = map.value(QStringLiteral("label"));
            const QVariant system = map.value(QStringLiteral("system"));
            InstalledApp app;
            app.package = package.toString();
            app.label = (label.typeId() == QMetaType::QString && !label.toString().trimmed().isEmpty())
                            ? label.toString().trimmed()
                            : app.package;
            app.system = system.typeId() == QMetaType::Bool && system.toBool();
            apps << app;
        }
        std::stable_sort(apps.begin(), apps.end(),
                         [](const InstalledApp& a, const InstalledApp& b) { return a.label.toLower() < b.label.toLower(); });
        co_return apps;
    } catch (...) {
        co_return QList<InstalledApp>();
    }
}

std::shared_ptr<InstalledAppsReader> installedAppsReaderFor(PerAppExclusion exclusion,
                                                            const MacosPlatformSettings& platform) {
    switch (exclusion) {
    case PerAppExclusion::none:
        return nullptr;
    case PerAppExclusion::appPackages:
        return std::make_shared<MethodChannelInstalledApps>(methodChannelFor(QString::fromLatin1(kVpnChannelName)));
    case PerAppExclusion::rules:
        return MacosApplicationsReader::forPlatform(platform);
    }
    return nullptr;
}

QSet<QString> ambiguousAppLabels(const QList<InstalledApp>& apps) {
    QSet<QString> seen;
    QSet<QString> ambiguous;
    for (const InstalledApp& app : apps) {
        const QString key = app.label.toLower();
        if (seen.contains(key)) {
            ambiguous.insert(key);
        } else {
            seen.insert(key);
        }
    }
    return ambiguous;
}

} // namespace tarvel
