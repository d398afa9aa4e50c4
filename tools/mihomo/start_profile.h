#pragma once

#include "base/yaml_json.h"

#include <QString>

#include <optional>
#include <string>

namespace tarvel::standin {

/// How this copy of the core behaves, so tests can make it misbehave on purpose. Read from the
/// environment variable TARVEL_MIHOMO_PROFILE (a JSON object, or the path of a file holding one),
/// then TARVEL_MIHOMO_PROFILES (a JSON object from executable path, or folder, to a profile), then
/// a file beside the executable named after it plus ".profile.json"; later sources win per key.
struct StartProfile {
    std::string version = "v1.19.31";
    std::optional<std::string> versionLine; // the whole "-v" line instead of the usual one
    int versionExitCode = 0;
    bool versionOnStderr = false;
    bool versionHang = false;
    std::optional<int> exitAtOnce;    // exit with this code right after starting
    bool neverBind = false;           // run, but never open the controller
    int startDelayMs = 0;             // open the controller this late
    std::optional<int> exitAfterMs;   // exit by itself this long after starting
    int exitCode = 1;                 // the code of exitAfterMs
    bool ignoreSigterm = false;
    std::optional<std::string> refuseConfigs; // refuse every configuration with this message
    std::optional<std::string> dnsListen;     // bind the DNS listener here instead ("127.0.0.1:0")
    std::optional<int> mixedPort;             // bind a configured mixed port here instead (0: free)
    int trafficIntervalMs = 1000;
    std::string eventsFile;                   // also TARVEL_MIHOMO_EVENTS

    /// Reads every source for the executable at `executablePath` (and its unresolved form).
    static StartProfile load(const QString& executablePath, const QString& invokedPath);
    void merge(const Json& json);
};

} // namespace tarvel::standin
