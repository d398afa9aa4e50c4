#include "bypass/bypass_rule.h"

namespace tarvel {

QString BypassRule::key() const {
    const QString keyValue = isDomainKind(kind) ? value.toLower() : value;
    return bypassKindName(kind) + QLatin1Char('|') + keyValue;
}

QString BypassRule::toClashRule() const {
    return clashType(kind) + QLatin1Char(',') + value + QStringLiteral(",DIRECT");
}

BypassRule BypassRule::withEnabled(bool on) const {
    BypassRule copy = *this;
    copy.enabled = on;
    return copy;
}

BypassRule BypassRule::withNote(std::optional<QString> text) const {
    BypassRule copy = *this;
    copy.note = std::move(text);
    return copy;
}

Json BypassRule::toJson() const {
    Json json = Json::object();
    json["kind"] = bypassKindName(kind).toStdString();
    json["value"] = value.toStdString();
    json["enabled"] = enabled;
    if (note) {
        json["note"] = note->toStdString();
    }
    return json;
}

std::optional<BypassRule> BypassRule::fromJson(const Json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto kindIt = json.find("kind");
    if (kindIt == json.end()) {
        return std::nullopt;
    }
    if (!kindIt->is_string()) {
        throw BypassRecordError("bypass rule kind is not text");
    }
    const auto kind = bypassKindFromName(QString::fromStdString(kindIt->get<std::string>()));
    if (!kind) {
        return std::nullopt;
    }
    const auto valueIt = json.find("value");
    if (valueIt == json.end() || !valueIt->is_string() || valueIt->get<std::string>().empty()) {
        return std::nullopt;
    }
    BypassRule rule;
    rule.kind = *kind;
    rule.value = QString::fromStdString(valueIt->get<std::string>());
    if (const auto it = json.find("enabled"); it != json.end() && it->is_boolean()) {
        rule.enabled = it->get<bool>();
    }
    if (const auto it = json.find("note"); it != json.end() && it->is_string()) {
        rule.note = QString::fromStdString(it->get<std::string>());
    }
    return rule;
}

bool isSafeBypassValue(const QString& value) {
    if (value.isEmpty()) {
        return false;
    }
    for (const QChar c : value) {
        if (c == QLatin1Char(',') || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

} // namespace tarvel
