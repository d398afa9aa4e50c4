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
    if (!prependRules(document, lines)) {
        return configuration;
    }
    return QString::fromStdString(toJsonText(document));
}

bool prependRules(Json& document, const QStringList& lines) {
    if (lines.isEmpty() || !document.is_object()) {
        return false;
    }
    const auto own = document.find("rules");
    if (own == document.end() || !own->is_array()) {
        return false;
    }
    Json rules = Json::array();
    for (const QString& line : lines) {
        rules.push_back(line.toStdString());
    }
    for (Json& rule : *own) {
        rules.push_back(std::move(rule));
    }
    *own = std::move(rules);
    return true;
}

} // namespace tarvel
