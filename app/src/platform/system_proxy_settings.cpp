#include "platform/system_proxy_settings.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tarvel {

namespace {
QString optText(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("null");
}
QString optBool(const std::optional<bool>& v) {
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}
Json optJson(const std::optional<QString>& v) {
    return v ? Json(v->toStdString()) : Json(nullptr);
}
Json optJson(const std::optional<bool>& v) {
    return v ? Json(*v) : Json(nullptr);
}
// A number with its fraction dropped; none for anything else, and for a number that no 64-bit
// integer holds (a damaged file), which a cast would not survive.
std::optional<std::int64_t> wholeNumber(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::optional<std::int64_t>(static_cast<std::int64_t>(n))
                   : std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // -2^63 and 2^63 are exact doubles: the range check itself cannot round.
        if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}
std::optional<QString> textOf(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}
std::optional<bool> boolOf(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}
} // namespace

QString AutoProxySettings::toString() const {
    return QStringLiteral("AutoProxySettings(script: %1, detect: %2, useScript: %3)")
        .arg(optText(script), optBool(detect), optBool(useScript));
}

QString SystemProxySettings::toString() const {
    return QStringLiteral("SystemProxySettings(enable: %1, server: %2, bypass: %3, auto: %4, machineWide: %5, environment: [%6])")
        .arg(enable ? QString::number(*enable) : QStringLiteral("null"), optText(server), optText(bypass),
             autoSettings ? autoSettings->toString() : QStringLiteral("null"),
             machineWide ? QStringLiteral("true") : QStringLiteral("false"), environment.join(QStringLiteral(", ")));
}

bool SystemProxySettings::pointsAt(const QString& serverText) const {
    return enable == 1 && server == serverText;
}

Json SystemProxySettings::toJson() const {
    Json json = Json::object();
    json["enable"] = enable ? Json(*enable) : Json(nullptr);
    json["server"] = optJson(server);
    json["bypass"] = optJson(bypass);
    if (autoSettings) {
        json["pac"] = optJson(autoSettings->script);
        json["detect"] = optJson(autoSettings->detect);
        json["script"] = optJson(autoSettings->useScript);
    }
    return json;
}

SystemProxySettings SystemProxySettings::fromJson(const Json& json) {
    SystemProxySettings s;
    if (const auto it = json.find("enable"); it != json.end()) {
        s.enable = wholeNumber(*it);
    }
    s.server = textOf(json, "server");
    s.bypass = textOf(json, "bypass");
    if (json.contains("pac")) {
        s.autoSettings = AutoProxySettings{textOf(json, "pac"), boolOf(json, "detect"), boolOf(json, "script")};
    }
    if (const auto it = json.find("perUser"); it != json.end() && it->is_number() && it->get<double>() == 0) {
        s.machineWide = true;
    }
    if (const auto env = textOf(json, "envProxy")) {
        s.environment = env->split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    return s;
}

std::optional<SystemProxySettings> parseProxySettings(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const Json json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    return SystemProxySettings::fromJson(json);
}

} // namespace tarvel
