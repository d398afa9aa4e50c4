#pragma once

#include "base/process_runner.h"
#include "platform/autostart_service.h"
#include "platform/macos_platform_settings.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarvel {

/// Launch at login cannot be set up in the application's present state.
class AutostartStateException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// The login item as a per-user LaunchAgent property list that runs "/usr/bin/open -a" with the
/// application bundle. Enabling only writes the file (launchd reads it at the next login);
/// disabling boots the job out of the user's gui domain and deletes the file.
class MacosLoginItem final : public AutostartService {
public:
    /// Reads one environment variable; none when it is not set.
    using Environment = std::function<std::optional<QString>(const QString& name)>;

    /// `settings` gives the application identifier and the tools ("launchctl", "id").
    MacosLoginItem(QString agentsDir, QString executablePath, std::shared_ptr<ProcessRunner> runner,
                   MacosPlatformSettings settings, Environment environment = {});

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<void> enable() override;
    QCoro::Task<void> disable() override;

    /// The application identifier and ".login".
    [[nodiscard]] QString label() const;
    /// The agents folder, "/", the label and ".plist".
    [[nodiscard]] QString plistPath() const;

    /// The per-user LaunchAgents folder: the home and "/Library/LaunchAgents".
    [[nodiscard]] static QString defaultAgentsDir(const QString& home);
    /// The ".app" folder that holds ".../Contents/MacOS/<executable>", or none.
    [[nodiscard]] static std::optional<QString> appBundlePathFor(const QString& executablePath);
    /// The property list text for the label and bundle path (every value XML-escaped).
    [[nodiscard]] static QString plistText(const QString& label, const QString& bundlePath);
    /// Text escaped for an XML element's content.
    [[nodiscard]] static QString xmlEscape(const QString& text);

private:
    QCoro::Task<std::optional<QString>> userId();

    QString m_agentsDir;
    QString m_executablePath;
    std::shared_ptr<ProcessRunner> m_runner;
    MacosPlatformSettings m_settings;
    Environment m_environment;
};

} // namespace tarvel
