#include "platform/macos_platform_settings.h"

#include "platform/macos_daemon.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tarvel {

namespace {

const QString kApplicationId = QStringLiteral("app.tarvel.client");
const QString kHelperLabel = QStringLiteral("app.tarvel.client.helper");
const QString kReleaseDownloadBase = QStringLiteral("https://github.com/MetaCubeX/mihomo/releases/download");

QString runningExecutable() {
    const QString path = QCoreApplication::applicationFilePath();
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

QString homeFromEnvironment() {
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() && !qEnvironmentVariableIsSet("HOME") ? QStringLiteral(".") : QString::fromLocal8Bit(home);
}

#ifndef Q_OS_MACOS
// The folder holding the stand-in tools: the build's tools folder, or one next to the executable.
QString standInToolsDir() {
    QStringList candidates;
    if (const QString fromEnv = qEnvironmentVariable("TARVEL_TOOLS_DIR"); !fromEnv.isEmpty()) {
        candidates << fromEnv;
    }
    const QString appDir = QCoreApplication::applicationDirPath();
    candidates << appDir << appDir + QStringLiteral("/tools") << appDir + QStringLiteral("/../../tools/bin")
               << appDir + QStringLiteral("/../tools/bin");
    for (const QString& dir : candidates) {
        if (QFileInfo(dir + QStringLiteral("/osascript")).isExecutable()) {
            return QDir::cleanPath(QDir(dir).absolutePath());
        }
    }
    return {};
}

// Copies a folder's tree into another (which must not exist yet); false on any failure.
bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) {
        return false;
    }
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// The sample applications the build made for the stand-in Mac, copied in once: a fresh system
// root has no application folders, and the excluded-applications screen would list nothing.
// "Applications" comes last and whole (copied aside, then renamed), so a root that has it has
// all of them.
void seedSampleApplications(const QString& toolsDir, const MacosPlatformSettings& s) {
    const QString samples = toolsDir + QStringLiteral("/sample-root");
    const QString applications = s.systemPath(QStringLiteral("/Applications"));
    if (!QFileInfo::exists(samples + QStringLiteral("/.complete")) || QFileInfo::exists(applications)) {
        return;
    }
    for (const QString& folder : {QStringLiteral("/System/Applications"), QStringLiteral("/Users/user/Applications")}) {
        if (!QFileInfo::exists(s.systemPath(folder))) {
            copyTree(samples + folder, s.systemPath(folder));
        }
    }
    const QString aside = applications + QStringLiteral(".%1.partial").arg(QCoreApplication::applicationPid());
    if (!copyTree(samples + QStringLiteral("/Applications"), aside) || !QDir().rename(aside, applications)) {
        QDir(aside).removeRecursively();
    }
}
#endif

} // namespace

std::map<QString, QString> MacosPlatformSettings::defaultTools() {
    return {
        {QStringLiteral("osascript"), QStringLiteral("osascript")},
        {QStringLiteral("launchctl"), QStringLiteral("launchctl")},
        {QStringLiteral("networksetup"), QStringLiteral("networksetup")},
        {QStringLiteral("scutil"), QStringLiteral("scutil")},
        {QStringLiteral("ipconfig"), QStringLiteral("ipconfig")},
        {QStringLiteral("sysctl"), QStringLiteral("/usr/sbin/sysctl")},
        {QStringLiteral("plutil"), QStringLiteral("/usr/bin/plutil")},
        {QStringLiteral("id"), QStringLiteral("id")},
    };
}

QStringList MacosPlatformSettings::standInToolNames() {
    return {QStringLiteral("osascript"), QStringLiteral("launchctl"), QStringLiteral("chown"),
            QStringLiteral("networksetup"), QStringLiteral("scutil"), QStringLiteral("ipconfig"),
            QStringLiteral("sysctl"), QStringLiteral("plutil"), QStringLiteral("id")};
}

MacosPlatformSettings MacosPlatformSettings::macosDefaults() {
    MacosPlatformSettings s;
    s.home = homeFromEnvironment();
    s.applicationId = kApplicationId;
    s.helperLabel = kHelperLabel;
    s.executablePath = runningExecutable();
    s.resourcesDir = resourcesDirFor(s.executablePath);
    s.releaseDownloadBase = kReleaseDownloadBase;
    s.tools = defaultTools();
    return s;
}

MacosPlatformSettings MacosPlatformSettings::forHost(const QString& dataDir) {
    MacosPlatformSettings s = macosDefaults();
#ifdef Q_OS_MACOS
    Q_UNUSED(dataDir);
#else
    QString data = dataDir;
    if (data.isEmpty()) {
        data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    s.systemRoot = QDir::cleanPath(data + QStringLiteral("/macos-root"));
    s.home = s.systemRoot + QStringLiteral("/Users/user");
    // Folders that exist on every Mac and that the installer copies into.
    QDir().mkpath(s.systemPath(QStringLiteral("/Library/LaunchDaemons")));
    QDir().mkpath(s.systemPath(QStringLiteral("/Library/Application Support")));
    QDir().mkpath(s.home);
    const QString toolsDir = standInToolsDir();
    if (!toolsDir.isEmpty()) {
        for (auto& [name, program] : s.tools) {
            program = toolsDir + QLatin1Char('/') + name;
        }
        // The stand-in core archive sits beside the stand-ins when the build made one.
        if (QFileInfo::exists(toolsDir + QLatin1Char('/') + MacosDaemon::archiveName())) {
            s.resourcesDir = toolsDir;
        }
        seedSampleApplications(toolsDir, s);
    }
    s.toolEnvironment = {
        {QStringLiteral("TARVEL_MACOS_STATE"), QDir::cleanPath(data + QStringLiteral("/macos-host"))},
        {QStringLiteral("TARVEL_SYSTEM_ROOT"), s.systemRoot},
    };
#endif
    return s;
}

quint16 MacosPlatformSettings::dnsListenPort() const {
    bool ok = false;
    const uint port = dnsListen.section(QLatin1Char(':'), -1).toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : quint16(53);
}

QString MacosPlatformSettings::tool(const QString& name) const {
    const auto it = tools.find(name);
    return it == tools.end() ? name : it->second;
}

ProcessRequest MacosPlatformSettings::toolRequest(const QString& name, const QStringList& arguments,
                                                  std::chrono::milliseconds timeout) const {
    ProcessRequest request;
    request.program = tool(name);
    request.arguments = arguments;
    request.environment = toolEnvironment;
    request.timeout = timeout;
    return request;
}

QString MacosPlatformSettings::userSupportDir() const {
    return home + QStringLiteral("/Library/Application Support/") + applicationId;
}

QString MacosPlatformSettings::resourcesDirFor(const QString& executablePath) {
    // <bundle>.app/Contents/MacOS/<exe>: two levels up is Contents.
    const QString contents = QFileInfo(QFileInfo(executablePath).absolutePath()).absolutePath();
    return contents + QStringLiteral("/Resources");
}

} // namespace tarvel
