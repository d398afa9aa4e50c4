#pragma once

#include "base/process_runner.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <map>

namespace tarvel {

/// Where the macOS adapters find the system: the paths they build, the tools they run and the
/// fixed values of the build. The defaults are exactly macOS's own (an empty system root, so
/// every path is the real one, and the tools by their real names). Only a build for another host
/// points these at the stand-ins, through `forHost`; a macOS build cannot be redirected.
struct MacosPlatformSettings {
    /// Prefix put before every absolute system path ("/Library/..."); empty on macOS.
    QString systemRoot;
    /// The per-user home (the environment variable HOME, "." when it is not set).
    QString home;
    /// Reverse-domain name of the application; names the per-user and system support folders.
    QString applicationId;
    /// Label of the privileged LaunchDaemon.
    QString helperLabel;
    /// The bundle's resources folder (holds the shipped core archive).
    QString resourcesDir;
    /// The resolved path of the running executable.
    QString executablePath;
    /// Base address of the core project's public release downloads.
    QString releaseDownloadBase;
    /// The core's REST controller port.
    quint16 controllerPort = 9188;
    /// The core's mixed (HTTP and SOCKS) port of the bootstrap and block-all configurations.
    quint16 mixedPort = 7897;
    /// Where the core's DNS listener binds; the system resolver is pointed at it.
    QString dnsListen = QStringLiteral("127.0.0.1:53");
    /// Tool name to the program that is run for it.
    std::map<QString, QString> tools;
    /// Extra environment for every tool run (empty on macOS; the stand-ins' state folder elsewhere).
    std::map<QString, QString> toolEnvironment;

    /// The defaults of a macOS build: empty system root, real tools, HOME from the environment.
    [[nodiscard]] static MacosPlatformSettings macosDefaults();

    /// The settings this build uses. On macOS the defaults; on any other host the tools are the
    /// stand-ins (next to the executable, in its "tools" folder or the build's tools folder) and
    /// the system root and home are folders inside `dataDir` (the application's data folder,
    /// its standard location when empty).
    [[nodiscard]] static MacosPlatformSettings forHost(const QString& dataDir = {});

    /// The default tool table: "osascript", "launchctl", "networksetup", "scutil", "ipconfig",
    /// "sysctl" ("/usr/sbin/sysctl"), "plutil" ("/usr/bin/plutil"), "id".
    [[nodiscard]] static std::map<QString, QString> defaultTools();

    /// Names of the stand-in tools, each installed under its own name.
    [[nodiscard]] static QStringList standInToolNames();

    /// An absolute macOS path ("/Library/...") under the system root.
    [[nodiscard]] QString systemPath(const QString& macosPath) const { return systemRoot + macosPath; }

    /// The port of `dnsListen` (after its last ":"); 53 when it names none.
    [[nodiscard]] quint16 dnsListenPort() const;

    /// The program run for a tool; the name itself when the table has no entry.
    [[nodiscard]] QString tool(const QString& name) const;

    /// A request that runs one tool directly (no shell) with the tool environment.
    [[nodiscard]] ProcessRequest toolRequest(const QString& name, const QStringList& arguments,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    /// The per-user application support folder: home + "/Library/Application Support/" + id.
    [[nodiscard]] QString userSupportDir() const;

    /// The resources folder of the bundle that holds `executablePath` ("MacOS" up to "Contents",
    /// then "Resources").
    [[nodiscard]] static QString resourcesDirFor(const QString& executablePath);

    bool operator==(const MacosPlatformSettings&) const = default;
};

} // namespace tarvel
