/*
 * Turns a log entry into one line of JSON with short keys and back. Encoding leaves out absent
 * optional fields; decoding demands the time, the level and the message and answers with no entry
 * when one of them is missing or unreadable, while faulty optional fields are merely dropped.
 */
#include "data/logs/event_line.h"

#include "base/yaml_json.h"

namespace tarvel {

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The value must be a string, as get throws on another type; callers check this first.
QString text(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// A parameter that is not a string is taken as its JSON text.
QString anyAsText(const Json& value) {
    // A string is taken without quotes, and another value in its JSON form, so the number 3
    // becomes "3" and true becomes "true".
    return value.is_string() ? text(value) : QString::fromStdString(toJsonText(value));
}

// A missing key, a value of another type and an empty string all count as absent. An entry encoded
// with an empty category therefore comes back with none.
std::optional<QString> nonEmptyText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return text(*it);
}

} // namespace

QString encodeEventLine(const LogEntry& entry) {
    Json line = Json::object();
    line["t"] = utf8(entry.time.toIso8601());
    line["l"] = utf8(logLevelName(entry.level));
    if (entry.category) {
        line["c"] = utf8(*entry.category);
    }
    line["m"] = utf8(entry.message);
    if (entry.eventCode) {
        line["e"] = utf8(*entry.eventCode);
    }
    if (!entry.eventParams.empty()) {
        Json params = Json::object();
        // Parameters become keys of an object, so when a name occurs twice the later value
        // replaces the earlier one and only that one is read back.
        for (const auto& [name, value] : entry.eventParams) {
            params[utf8(name)] = utf8(value);
        }
        line["p"] = std::move(params);
    }
    return QString::fromStdString(toJsonText(line));
}

std::optional<LogEntry> decodeEventLine(const QString& line) {
    if (line.trimmed().isEmpty()) {
        return std::nullopt;
    }
    // Parsing does not throw; malformed text gives a discarded value, which is not an object and
    // so fails the next check.
    const Json object = Json::parse(line.toStdString(), nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto t = object.find("t");
    const auto m = object.find("m");
    const auto l = object.find("l");
    if (t == object.end() || !t->is_string() || m == object.end() || !m->is_string() || l == object.end() ||
        !l->is_string()) {
        return std::nullopt;
    }
    const auto time = Timestamp::parseIso8601(text(*t));
    const auto level = parseLogLevel(text(*l));
    // `off` is a valid name for a filter but not for an entry, so a line that carries it is
    // refused even though the name parses.
    if (!time || !level || *level == LogLevel::off) {
        return std::nullopt;
    }
    LogEntry entry;
    entry.time = *time;
    entry.level = *level;
    entry.message = text(*m);
    entry.category = nonEmptyText(object, "c");
    entry.eventCode = nonEmptyText(object, "e");
    // Parameters that are missing or not an object leave the list empty, and the entry is still
    // accepted.
    if (const auto p = object.find("p"); p != object.end() && p->is_object()) {
        for (const auto& [name, value] : p->items()) {
            entry.eventParams.emplace_back(QString::fromStdString(name), anyAsText(value));
        }
    }
    return entry;
}

} // namespace tarvel
