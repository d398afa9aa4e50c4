#pragma once

#include "base/yaml_json.h"
#include "platform/macos_platform_settings.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tarvel::test {

/// One call the stand-in macOS tools recorded.
struct ToolCall {
    QString tool;
    QStringList argv;
    int exit = 0;
};

/// A temporary stand-in Mac: a system root, a home, the stand-in tools' state folder and the
/// settings that point the adapters at them. Jobs the stand-in launchd still runs are stopped
/// when the fixture ends.
class MacosHostFixture {
public:
    /// `rootName` names the system root's folder (tests use one that needs quoting).
    explicit MacosHostFixture(const QString& rootName = QStringLiteral("root"));
    ~MacosHostFixture();
    MacosHostFixture(const MacosHostFixture&) = delete;
    MacosHostFixture& operator=(const MacosHostFixture&) = delete;

    [[nodiscard]] const MacosPlatformSettings& settings() const { return m_settings; }
    [[nodiscard]] MacosPlatformSettings& settings() { return m_settings; }
    [[nodiscard]] QString root() const { return m_settings.systemRoot; }
    [[nodiscard]] QString stateDir() const;
    /// Points this process's temp folder (TMPDIR) at a folder of the fixture until it ends, so a
    /// test can see what was left in it.
    QString usePrivateTemp();

    /// Readies the Mac for the stand-in core: its archive in the bundle's resources, free
    /// controller, mixed and DNS ports, and one Wi-Fi service whose manual and DHCP DNS server
    /// is 192.168.1.1.
    void prepareStandinCore();
    /// A UDP port nobody listens on now.
    [[nodiscard]] static quint16 freeUdpPort();

    /// Knobs of the stand-in tools (see tools/macos/host_state.h).
    void setKnobs(const Json& knobs) const;
    [[nodiscard]] Json knobs() const;
    /// Adds one scripted failure: `tool` called with arguments starting with `args`.
    void addFailure(const QString& tool, const QStringList& args, int exit, const QString& stdoutText = {},
                    const QString& stderrText = {}, int times = 0) const;

    /// The network state: {"services": [{"name", "enabled", "device", "manual", "dhcp"}]}.
    void setNetwork(const Json& network) const;
    [[nodiscard]] Json network() const;
    /// The manual DNS servers of one service in the network state.
    [[nodiscard]] QStringList manualServers(const QString& service) const;

    [[nodiscard]] QList<ToolCall> calls() const;
    [[nodiscard]] QList<ToolCall> calls(const QString& tool) const;
    void clearCalls() const;

    /// Owners recorded by the stand-in chown, by absolute path.
    [[nodiscard]] Json owners() const;
    /// Jobs the stand-in launchd holds, by "system/LABEL".
    [[nodiscard]] Json jobs() const;

private:
    [[nodiscard]] Json readJson(const QString& name, const Json& fallback) const;
    void writeJson(const QString& name, const Json& value) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<QByteArray> m_savedTemp;
    MacosPlatformSettings m_settings;
};

} // namespace tarvel::test
