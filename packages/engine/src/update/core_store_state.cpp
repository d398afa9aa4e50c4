#include "update/core_store_state.h"

#include "update/core_version.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvel {

namespace {

std::optional<QString> textAt(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// A number cut to its integer part; anything else is 0.
std::int64_t integerAt(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number()) {
        return 0;
    }
    if (it->is_number_integer()) {
        return it->is_number_unsigned()
                   ? static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(),
                                                                      std::numeric_limits<std::int64_t>::max()))
                   : it->get<std::int64_t>();
    }
    const double value = std::trunc(it->get<double>());
    if (!std::isfinite(value) || std::abs(value) > 9.0e18) {
        return 0;
    }
    return static_cast<std::int64_t>(value);
}

bool exactlyTrue(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

CoreVersionMeta metaFromJson(const Json& json) {
    CoreVersionMeta meta;
    if (const auto name = textAt(json, "channel")) {
        meta.channel = coreChannelFromName(*name).value_or(CoreChannel::stable);
    }
    meta.digest = textAt(json, "digest");
    meta.installedAt = integerAt(json, "installedAt");
    meta.verifiedGood = exactlyTrue(json, "verifiedGood");
    meta.startFailures = static_cast<int>(
        std::clamp<std::int64_t>(integerAt(json, "startFailures"), std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max()));
    meta.quarantined = exactlyTrue(json, "quarantined");
    if (const auto name = textAt(json, "source")) {
        meta.source = coreSourceFromName(*name).value_or(CoreSource::autoUpdate);
    }
    return meta;
}

Json metaToJson(const CoreVersionMeta& meta) {
    Json json = Json::object();
    json["channel"] = coreChannelName(meta.channel).toStdString();
    if (meta.digest) {
        json["digest"] = meta.digest->toStdString();
    }
    json["installedAt"] = meta.installedAt;
    json["verifiedGood"] = meta.verifiedGood;
    json["startFailures"] = meta.startFailures;
    json["quarantined"] = meta.quarantined;
    json["source"] = coreSourceName(meta.source).toStdString();
    return json;
}

} // namespace

std::optional<CoreVersionMeta> CoreStoreState::metaFor(const QString& version) const {
    for (const auto& [name, meta] : versions) {
        if (name == version) {
            return meta;
        }
    }
    return std::nullopt;
}

QStringList CoreStoreState::versionNames() const {
    QStringList names;
    for (const auto& entry : versions) {
        names.append(entry.first);
    }
    return names;
}

CoreStoreState CoreStoreState::withActive(std::optional<QString> value) const {
    CoreStoreState copy = *this;
    copy.active = std::move(value);
    return copy;
}

CoreStoreState CoreStoreState::withPrevious(std::optional<QString> value) const {
    CoreStoreState copy = *this;
    copy.previous = std::move(value);
    return copy;
}

CoreStoreState CoreStoreState::withPinnedVersion(std::optional<QString> value) const {
    CoreStoreState copy = *this;
    copy.pinnedVersion = std::move(value);
    return copy;
}

CoreStoreState CoreStoreState::withVersion(const QString& version, CoreVersionMeta meta) const {
    CoreStoreState copy = *this;
    for (auto& entry : copy.versions) {
        if (entry.first == version) {
            entry.second = std::move(meta);
            return copy;
        }
    }
    copy.versions.emplace_back(version, std::move(meta));
    return copy;
}

CoreStoreState CoreStoreState::withoutVersion(const QString& version) const {
    CoreStoreState copy = *this;
    std::erase_if(copy.versions, [&version](const auto& entry) { return entry.first == version; });
    return copy;
}

Json CoreStoreState::toJson() const {
    Json json = Json::object();
    if (active) {
        json["active"] = active->toStdString();
    }
    if (previous) {
        json["previous"] = previous->toStdString();
    }
    if (pinnedVersion) {
        json["pinnedVersion"] = pinnedVersion->toStdString();
    }
    Json records = Json::object();
    for (const auto& [name, meta] : versions) {
        records[name.toStdString()] = metaToJson(meta);
    }
    json["versions"] = std::move(records);
    return json;
}

CoreStoreState CoreStoreState::fromJson(const Json& json) {
    CoreStoreState state;
    if (!json.is_object()) {
        return state;
    }
    state.active = textAt(json, "active");
    state.previous = textAt(json, "previous");
    state.pinnedVersion = textAt(json, "pinnedVersion");
    if (const auto it = json.find("versions"); it != json.end() && it->is_object()) {
        for (const auto& [key, value] : it->items()) {
            const QString name = QString::fromStdString(key);
            // A crafted name would become a folder path that pruning deletes.
            if (!value.is_object() || !isValidCoreVersionName(name)) {
                continue;
            }
            state.versions.emplace_back(name, metaFromJson(value));
        }
    }
    return state;
}

} // namespace tarvel
