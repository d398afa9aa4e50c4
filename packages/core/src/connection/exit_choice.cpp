#include "connection/exit_choice.h"

#include "connection/exit_members.h"

#include <utility>

namespace tarvel {

namespace {

std::int64_t delayOf(const DelayMap& delays, const QString& member) {
    auto it = delays.find(member);
    return it == delays.end() ? 0 : it->second;
}

bool isUsableSelector(const ProxyGroup& group) {
    return group.kind == ProxyGroupKind::selector && group.all.size() >= 2;
}

} // namespace

std::optional<QString> bestAlternateNode(const std::optional<QString>& current, const std::optional<DelayMap>& delays,
                                         const QStringList& members) {
    QStringList candidates;
    for (const QString& member : members) {
        if (member != current && !isPseudoExit(member)) {
            candidates.append(member);
        }
    }
    if (candidates.isEmpty()) {
        return std::nullopt;
    }
    if (!delays) {
        return candidates.first();
    }
    std::optional<QString> best;
    std::int64_t bestDelay = 0;
    for (const QString& candidate : candidates) {
        const std::int64_t delay = delayOf(*delays, candidate);
        if (delay > 0 && (!best || delay < bestDelay)) {
            best = candidate;
            bestDelay = delay;
        }
    }
    return best;
}

std::optional<QString> chooseExitNode(const ProxyGroup& group, const std::optional<DelayMap>& delays,
                                      const std::optional<QString>& pinned, const QStringList& selfMeasuring) {
    if (!isUsableSelector(group) || !delays) {
        return std::nullopt;
    }
    if (pinned && isRememberableExit(*pinned) && group.all.contains(*pinned) && delayOf(*delays, *pinned) > 0) {
        if (group.now == *pinned) {
            return std::nullopt;
        }
        return pinned;
    }
    std::optional<QString> candidate;
    for (const QString& member : group.all) {
        if (selfMeasuring.contains(member) && delayOf(*delays, member) > 0) {
            candidate = member;
            break;
        }
    }
    if (!candidate) {
        candidate = bestAlternateNode(std::nullopt, delays, group.all);
    }
    if (!candidate || group.now == *candidate) {
        return std::nullopt;
    }
    return candidate;
}

QCoro::Task<bool> applyExitChoice(std::shared_ptr<VpnEngine> engine, QString groupName, RoutingLog log,
                                  std::optional<QString> pinned) {
    auto proxiesTask = engine->proxies();
    const std::optional<ProxyTopology> topology = co_await proxiesTask;
    if (!topology) {
        co_return false;
    }
    const ProxyGroup* found = nullptr;
    for (const ProxyGroup& group : topology->groups) {
        if (group.name == groupName) {
            found = &group;
            break;
        }
    }
    if (!found || !isUsableSelector(*found)) {
        co_return false;
    }
    const ProxyGroup group = *found;

    auto latencyTask = engine->testGroupLatency(groupName);
    const std::optional<DelayMap> delays = co_await latencyTask;
    const auto exit = chooseExitNode(group, delays, pinned, selfMeasuringMembers(*topology, group));
    if (!exit) {
        co_return false;
    }
    auto selectTask = engine->selectNode(groupName, *exit);
    co_await selectTask;

    // Names are joined in, not put through arg(): a server name may hold "%1".
    QString line;
    if (exit == pinned) {
        line = QStringLiteral("Exit set to \"") + *exit + QStringLiteral("\" (") + groupName +
               QStringLiteral(") — the server you picked");
    } else {
        line = QStringLiteral("Exit chosen: \"") + *exit + QStringLiteral("\" (") + groupName + QLatin1Char(')');
        if (delays) {
            if (auto delay = delays->find(*exit); delay != delays->end()) {
                line += QStringLiteral(" — ") + QString::number(delay->second) + QStringLiteral(" ms");
            }
        }
        if (pinned && *pinned != *exit && group.all.contains(*pinned)) {
            line += QStringLiteral(" — \"") + *pinned + QStringLiteral("\" did not answer");
        }
    }
    if (log) {
        log(line);
    }
    co_return true;
}

QCoro::Task<bool> switchToBestAlternate(std::shared_ptr<VpnEngine> engine, RoutingLog log,
                                        std::function<void()> afterSwitch) {
    auto proxiesTask = engine->proxies();
    const std::optional<ProxyTopology> topology = co_await proxiesTask;
    if (!topology) {
        co_return false;
    }
    for (const ProxyGroup& group : topology->groups) {
        if (!isUsableSelector(group)) {
            continue;
        }
        auto latencyTask = engine->testGroupLatency(group.name);
        const std::optional<DelayMap> delays = co_await latencyTask;
        const auto alternate = bestAlternateNode(group.now, delays, group.all);
        if (!alternate) {
            continue;
        }
        auto selectTask = engine->selectNode(group.name, *alternate);
        co_await selectTask;
        if (afterSwitch) {
            afterSwitch();
        }
        QString line = QStringLiteral("Exit switched to \"") + *alternate + QStringLiteral("\" (") + group.name +
                       QStringLiteral(") — ");
        if (!delays) {
            // The group test failed: the first other server was taken blindly.
            line += QStringLiteral("unmeasured, the probe could not be taken");
        } else {
            line += QString::number(delays->at(*alternate)) + QStringLiteral(" ms, the quickest that answered");
        }
        if (log) {
            log(line);
        }
        co_return true;
    }
    co_return false;
}

} // namespace tarvel
