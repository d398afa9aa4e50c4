#include "mihomo/fail_closed_detection.h"

#include <array>
#include <string>
#include <utility>

namespace tarvel {

namespace {

// The proxies a core lists when it runs the block-all configuration, with their types.
constexpr std::array<std::pair<const char*, const char*>, 7> kBuiltIns = {{
    {"DIRECT", "Direct"},
    {"REJECT", "Reject"},
    {"REJECT-DROP", "RejectDrop"},
    {"COMPATIBLE", "Compatible"},
    {"PASS", "Pass"},
    {"PASS-RULE", "PassRule"},
    {"GLOBAL", "Selector"},
}};

bool isText(const Json& object, const char* key, const char* value) {
    return object.contains(key) && object[key].is_string() && object[key].get<std::string>() == value;
}

} // namespace

bool hasFailClosedRuleShape(const Json& rules) {
    if (!rules.is_array() || rules.empty()) {
        return false;
    }
    const Json& last = rules.back();
    if (!last.is_object() || !isText(last, "type", "Match") || !isText(last, "proxy", "REJECT")) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < rules.size(); ++i) {
        const Json& rule = rules[i];
        if (!rule.is_object() || !rule.contains("type") || !rule["type"].is_string()) {
            return false;
        }
        const std::string type = rule["type"].get<std::string>();
        if (type.empty() || type == "Match") {
            return false;
        }
        if (!isText(rule, "proxy", "DIRECT") && !isText(rule, "proxy", "REJECT")) {
            return false;
        }
    }
    return true;
}

bool isFailClosedRuntime(const QString& mode, const Json& proxies, const Json& rules) {
    if (mode != QLatin1String("rule") || !hasFailClosedRuleShape(rules) || !proxies.is_object()) {
        return false;
    }
    for (const char* required : {"DIRECT", "REJECT", "GLOBAL"}) {
        if (!proxies.contains(required)) {
            return false;
        }
    }
    for (const auto& item : proxies.items()) {
        // Named, not bound: a lambda may not capture a structured binding before C++20 in clang 14.
        const std::string& name = item.key();
        const Json& value = item.value();
        const auto builtIn = std::find_if(kBuiltIns.begin(), kBuiltIns.end(),
                                          [&](const auto& entry) { return name == entry.first; });
        if (builtIn == kBuiltIns.end() || !value.is_object() || !isText(value, "type", builtIn->second)) {
            return false; // a subscription's server or group, or a built-in that is not itself
        }
    }
    const Json& global = proxies["GLOBAL"];
    if (!global.contains("all") || !global["all"].is_array() || global["all"].size() != 2) {
        return false;
    }
    const Json& all = global["all"];
    const bool bothChoices = (all[0] == "DIRECT" && all[1] == "REJECT") || (all[0] == "REJECT" && all[1] == "DIRECT");
    return bothChoices && (isText(global, "now", "DIRECT") || isText(global, "now", "REJECT"));
}

} // namespace tarvel
