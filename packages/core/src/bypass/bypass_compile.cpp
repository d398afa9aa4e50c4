#include "bypass/bypass_compile.h"

#include "base/yaml_json.h"

namespace tarvel {

QStringList compileBypassRules(const QList<BypassRule>& rules) {
    QStringList lines;
    for (const BypassRule& rule : rules) {
        if (rule.enabled && isSafeBypassValue(rule.value)) {
            lines.append(rule.toClashRule());
        }
    }
    return lines;
}

QString prependRules(const QString& configuration, const QStringList& lines) {
    if (lines.isEmpty()) {
        return configuration;
    }
    Json document;
    try {
        document = parseYamlOrJson(configuration.toStdString());
    } catch (const std::exception&) {
        return configuration;
    }
    if (!document.is_object()) {
        return configuration;
    }
    const auto own = document.find("rules");
    if (own == document.end() || !own->is_array()) {
        return configuration;
    }
    Json rules = Json::array();
    for (const QString& line : lines) {
        rules.push_back(line.toStdString());
    }
    for (const Json& rule : *own) {
        rules.push_back(rule);
    }
    *own = std::move(rules);
    return QString::fromStdString(toJsonText(document));
}

} // namespace tarvel
