#include "start_profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarvel::standin {

namespace {

Json readJsonObject(const QString& textOrPath) {
    QByteArray text = textOrPath.toUtf8();
    if (!textOrPath.trimmed().startsWith('{')) {
        QFile file(textOrPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return Json::object();
        }
        text = file.readAll();
    }
    try {
        Json json = Json::parse(text.toStdString());
        return json.is_object() ? json : Json::object();
    } catch (const std::exception&) {
        return Json::object();
    }
}

bool pathMatches(const QString& key, const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    const QString cleanKey = QDir::cleanPath(key);
    return path == cleanKey || path.startsWith(cleanKey + '/');
}

} // namespace

void StartProfile::merge(const Json& json) {
    if (!json.is_object()) {
        return;
    }
    auto text = [&](const char* key, std::string& out) {
        if (json.contains(key) && json[key].is_string()) {
            out = json[key].get<std::string>();
        }
    };
    auto optText = [&](const char* key, std::optional<std::string>& out) {
        if (json.contains(key)) {
            out = json[key].is_string() ? std::optional(json[key].get<std::string>()) : std::nullopt;
        }
    };
    auto integer = [&](const char* key, int& out) {
        if (json.contains(key) && json[key].is_number()) {
            out = json[key].get<int>();
        }
    };
    auto optInteger = [&](const char* key, std::optional<int>& out) {
        if (json.contains(key)) {
            out = json[key].is_number() ? std::optional(json[key].get<int>()) : std::nullopt;
        }
    };
    auto boolean = [&](const char* key, bool& out) {
        if (json.contains(key) && json[key].is_boolean()) {
            out = json[key].get<bool>();
        }
    };
    text("version", version);
    optText("versionLine", versionLine);
    integer("versionExitCode", versionExitCode);
    if (json.contains("versionStream") && json["versionStream"].is_string()) {
        versionOnStderr = json["versionStream"] == "stderr";
    }
    boolean("versionHang", versionHang);
    optInteger("exitAtOnce", exitAtOnce);
    boolean("neverBind", neverBind);
    integer("startDelayMs", startDelayMs);
    optInteger("exitAfterMs", exitAfterMs);
    integer("exitCode", exitCode);
    boolean("ignoreSigterm", ignoreSigterm);
    if (json.contains("refuseConfigs")) {
        const Json& refuse = json["refuseConfigs"];
        if (refuse.is_string()) {
            refuseConfigs = refuse.get<std::string>();
        } else if (refuse.is_boolean()) {
            refuseConfigs = refuse.get<bool>() ? std::optional<std::string>("configuration refused") : std::nullopt;
        }
    }
    optText("dnsListen", dnsListen);
    optInteger("mixedPort", mixedPort);
    integer("trafficIntervalMs", trafficIntervalMs);
    text("eventsFile", eventsFile);
}

StartProfile StartProfile::load(const QString& executablePath, const QString& invokedPath) {
    StartProfile profile;
    const QString events = qEnvironmentVariable("TARVEL_MIHOMO_EVENTS");
    if (!events.isEmpty()) {
        profile.eventsFile = events.toStdString();
    }
    const QString general = qEnvironmentVariable("TARVEL_MIHOMO_PROFILE");
    if (!general.isEmpty()) {
        profile.merge(readJsonObject(general));
    }
    const QString byPath = qEnvironmentVariable("TARVEL_MIHOMO_PROFILES");
    if (!byPath.isEmpty()) {
        const Json map = readJsonObject(byPath);
        for (const auto& [key, value] : map.items()) {
            const QString k = QString::fromStdString(key);
            if (pathMatches(k, executablePath) || pathMatches(k, invokedPath)) {
                profile.merge(value);
            }
        }
    }
    for (const QString& path : {invokedPath, executablePath}) {
        const QString sidecar = path + ".profile.json";
        if (!path.isEmpty() && QFileInfo::exists(sidecar)) {
            profile.merge(readJsonObject(sidecar));
            break;
        }
    }
    return profile;
}

} // namespace tarvel::standin
