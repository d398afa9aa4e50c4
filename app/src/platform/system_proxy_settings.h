#pragma once

#include "base/yaml_json.h"
#include "service/other_hosts/powershell_quote.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tarvel {

/// Automatic proxy configuration of the Windows per-user settings.
struct AutoProxySettings {
    std::optional<QString> script;
    std::optional<bool> detect;
    std::optional<bool> useScript;

    bool operator==(const AutoProxySettings&) const = default;
    [[nodiscard]] QString toString() const;
};

/// The Windows per-user proxy configuration as read from the registry.
struct SystemProxySettings {
    std::optional<std::int64_t> enable;
    std::optional<QString> server;
    std::optional<QString> bypass;
    std::optional<AutoProxySettings> autoSettings;
    bool machineWide = false;
    QStringList environment;

    bool operator==(const SystemProxySettings&) const = default;
    [[nodiscard]] QString toString() const;
    /// True when the manual proxy is on and set to `server`.
    [[nodiscard]] bool pointsAt(const QString& serverText) const;

    [[nodiscard]] Json toJson() const;
    static SystemProxySettings fromJson(const Json& json);
};

/// None for blank text, text that is not JSON, or JSON that is not an object.
std::optional<SystemProxySettings> parseProxySettings(const QString& text);

/// Why the application could not take the system proxy over.
enum class ProxyTakeoverRefusal { machinePolicy, refused };


} // namespace tarvel
