#pragma once

// Shared state of the stand-in macOS tools: one folder (TARVEL_MACOS_STATE) holding
//   knobs.json    failure knobs and fixed answers, written by tests;
//   network.json  network services with their devices, manual and DHCP DNS servers;
//   launchd.json  loaded jobs ("system/LABEL", "gui/UID/LABEL") with their pid;
//   owners.json   owners recorded by chown;
//   calls.jsonl   one line per call: {"tool", "argv", "exit"}.
// Every read-modify-write runs under an exclusive lock on the folder's "lock" file.

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace tarvel::standin {

using Json = nlohmann::ordered_json;

/// What one tool call prints and answers.
struct ToolOutput {
    int exit = 0;
    std::string out;
    std::string err;
};

class HostState {
public:
    HostState();

    [[nodiscard]] const QString& dir() const { return m_dir; }
    /// The system root the tools accept paths under (TARVEL_SYSTEM_ROOT); empty when none is set.
    [[nodiscard]] QString systemRoot() const;

    [[nodiscard]] Json read(const QString& name, const Json& fallback) const;
    void write(const QString& name, const Json& value) const;

    [[nodiscard]] Json knobs() const { return read(QStringLiteral("knobs.json"), Json::object()); }
    void writeKnobs(const Json& knobs) const { write(QStringLiteral("knobs.json"), knobs); }

    /// The network state; a plausible default Mac on first use.
    [[nodiscard]] Json network() const;
    void writeNetwork(const Json& network) const { write(QStringLiteral("network.json"), network); }

    /// A scripted failure whose tool matches and whose "args" are a prefix of `argv`; a knob with
    /// "times" is used up after that many calls.
    [[nodiscard]] std::optional<ToolOutput> takeFailure(const QString& tool, const QStringList& argv) const;

    void logCall(const QString& tool, const QStringList& argv, int exit) const;

private:
    QString m_dir;
};

/// Holds the state folder's lock for its lifetime.
class StateLock {
public:
    explicit StateLock(const HostState& state);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int m_fd = -1;
};

/// Network-service helpers over the network state.
Json* findService(Json& network, const std::string& name);
/// The servers a service resolves with: its manual list when set, else its DHCP lease's.
Json effectiveServers(const Json& service);

std::string toStd(const QString& s);
QString fromStd(const std::string& s);

// The tools; each answers for one call.
ToolOutput runOsascript(const HostState& state, const QStringList& args);
ToolOutput runLaunchctl(const HostState& state, const QStringList& args);
ToolOutput runChown(const HostState& state, const QStringList& args);
ToolOutput runNetworksetup(const HostState& state, const QStringList& args);
ToolOutput runScutil(const HostState& state, const QStringList& args);
ToolOutput runIpconfig(const HostState& state, const QStringList& args);
ToolOutput runSysctl(const HostState& state, const QStringList& args);
ToolOutput runPlutil(const HostState& state, const QStringList& args);
ToolOutput runId(const HostState& state, const QStringList& args);

} // namespace tarvel::standin
