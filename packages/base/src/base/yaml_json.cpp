#include "base/yaml_json.h"

// Placeholder until the libyaml-based reader lands: JSON only.
namespace tarvel {

Json parseYaml(std::string_view text, const YamlLimits&) {
    throw YamlError("YAML reader not built yet");
}

Json parseYamlOrJson(std::string_view text, const YamlLimits& limits) {
    try {
        return Json::parse(text);
    } catch (const std::exception&) {
        return parseYaml(text, limits);
    }
}

std::string toJsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace tarvel
