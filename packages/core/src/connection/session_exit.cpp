#include "connection/session_exit.h"

#include "connection/exit_members.h"

#include <QSet>

namespace tarvel {

namespace {

// The last group of that name counts when several share it.
const ProxyGroup* lastGroupNamed(const ProxyTopology& topology, const QString& name) {
    for (auto it = topology.groups.crbegin(); it != topology.groups.crend(); ++it) {
        if (it->name == name) {
            return &*it;
        }
    }
    return nullptr;
}

QString ruleText(const Json& rule) {
    if (rule.is_string()) {
        return QString::fromStdString(rule.get<std::string>());
    }
    return QString::fromStdString(toJsonText(rule));
}

bool endsInPass(const ProxyTopology& topology, QString name) {
    QSet<QString> visited;
    while (true) {
        if (visited.contains(name)) {
            return false;
        }
        visited.insert(name);
        if (name == QLatin1String("PASS")) {
            return true;
        }
        if (auto node = topology.nodes.find(name);
            node != topology.nodes.end() && node->second.type.toLower() == QLatin1String("pass")) {
            return true;
        }
        const ProxyGroup* group = lastGroupNamed(topology, name);
        if (!group || !group->now || group->now->isEmpty()) {
            return false;
        }
        name = *group->now;
    }
}

// Whether the part before the first comma holds "match" in any case of ASCII letters: trimming
// and upper-casing never make "MATCH" from anything else, so a rule without it is no MATCH rule.
bool mayBeMatchRule(const std::string& rule) {
    const std::size_t comma = rule.find(',');
    if (comma == std::string::npos || comma < 5) {
        return false;
    }
    static constexpr char kWord[] = "match";
    for (std::size_t i = 0; i + 5 <= comma; ++i) {
        std::size_t k = 0;
        while (k < 5 && (static_cast<unsigned char>(rule[i + k]) | 0x20) == static_cast<unsigned char>(kWord[k])) {
            ++k;
        }
        if (k == 5) {
            return true;
        }
    }
    return false;
}

} // namespace

QStringList sessionExitTargets(const QString& configuration) {
    try {
        return sessionExitTargets(parseYamlOrJson(configuration.toStdString()));
    } catch (const std::exception&) {
        // An unreadable configuration has no targets.
        return {};
    }
}

QStringList sessionExitTargets(const Json& configuration) {
    QStringList targets;
    if (!configuration.is_object()) {
        return targets;
    }
    const auto rules = configuration.find("rules");
    if (rules == configuration.end() || !rules->is_array()) {
        return targets;
    }
    for (const Json& rule : *rules) {
        // Tens of thousands of rules: skip at once those whose type cannot read "MATCH".
        if (rule.is_string() && !mayBeMatchRule(rule.get_ref<const std::string&>())) {
            continue;
        }
        QStringList parts = ruleText(rule).split(QLatin1Char(','));
        if (parts.size() < 2) {
            continue;
        }
        const QString type = parts.at(0).trimmed();
        const QString target = parts.at(1).trimmed();
        if (type.toUpper() == QLatin1String("MATCH") && !target.isEmpty()) {
            targets.append(target);
        }
    }
    return targets;
}

std::optional<QString> sessionDispatchTarget(const QStringList& targets, const std::optional<ProxyTopology>& topology) {
    for (const QString& target : targets) {
        if (target == QLatin1String("PASS")) {
            continue;
        }
        if (topology && endsInPass(*topology, target)) {
            continue;
        }
        return target;
    }
    return std::nullopt;
}

std::optional<QString> dispatchExitName(const std::optional<QString>& dispatchTarget, RoutingMode mode) {
    switch (mode) {
    case RoutingMode::global:
        return QStringLiteral("GLOBAL");
    case RoutingMode::direct:
        return std::nullopt;
    case RoutingMode::rule:
        if (!dispatchTarget || isPseudoExit(*dispatchTarget)) {
            return std::nullopt;
        }
        return dispatchTarget;
    }
    return std::nullopt;
}

std::optional<QString> resolveExitNode(const std::optional<ProxyTopology>& topology, const QString& name) {
    if (!topology || name.isEmpty()) {
        return std::nullopt;
    }
    if (!lastGroupNamed(*topology, name) && !topology->nodes.contains(name)) {
        return std::nullopt;
    }
    QSet<QString> visited;
    QString current = name;
    while (true) {
        if (visited.contains(current)) {
            return std::nullopt;
        }
        visited.insert(current);
        const ProxyGroup* group = lastGroupNamed(*topology, current);
        if (!group) {
            return current;
        }
        if (!group->now || group->now->isEmpty()) {
            return std::nullopt;
        }
        current = *group->now;
    }
}

std::optional<QString> globalSteerTarget(const std::optional<QString>& dispatchTarget,
                                         const std::optional<ProxyTopology>& topology) {
    if (!topology || !dispatchTarget || dispatchTarget->isEmpty() || isPseudoExit(dispatchTarget->toUpper())) {
        return std::nullopt;
    }
    for (const ProxyGroup& group : topology->groups) {
        if (group.name != QLatin1String("GLOBAL")) {
            continue;
        }
        // Only the first group named "GLOBAL" counts.
        if (!group.now || !isPseudoExit(group.now->toUpper()) || !group.all.contains(*dispatchTarget)) {
            return std::nullopt;
        }
        return dispatchTarget;
    }
    return std::nullopt;
}

} // namespace tarvel
