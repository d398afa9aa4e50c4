#include "platform/tray/tray_menu.h"

#include "i18n/app_localizations.h"
#include "platform/tray/tray_service.h"
#include "texts/connection_error_text.h"
#include "texts/session_status_word.h"
#include "ui/connection/connection_intent.h"
#include "ui/connection/exit_line.h"
#include "ui/connection/server_labels.h"
#include "ui/connection/server_measurements.h"
#include "ui/routing/routing_mode_texts.h"

namespace tarvel {
namespace {

const QString kRoutingPrefix = QStringLiteral("routing:");
const QString kServerPrefix = QStringLiteral("server:");

TrayMenuEntry separator() {
    return {};
}

TrayMenuEntry item(QString key, QString label, bool enabled) {
    return {std::move(key), std::move(label), enabled, std::nullopt, {}};
}

TrayMenuEntry checkItem(QString key, QString label, bool checked) {
    return {std::move(key), std::move(label), true, checked, {}};
}

std::vector<TrayMenuEntry> nodeEntries(const TrayServerGroup& group, int groupIndex,
                                       const AppLocalizations& catalogue, const Clock& clock) {
    std::vector<TrayMenuEntry> entries;
    if (group.measuredAt) {
        entries.push_back(item(trayMeasuredKey(groupIndex), measuredAgoLabel(catalogue, *group.measuredAt, clock), false));
        entries.push_back(separator());
    }
    for (std::size_t n = 0; n < group.nodes.size(); ++n) {
        const auto& node = group.nodes[n];
        entries.push_back(checkItem(kServerPrefix + QString::number(groupIndex) + u':' + QString::number(n),
                                    serverMenuLabel(catalogue, node.name, node.delayMs, node.fastest, node.noAnswer),
                                    group.current && *group.current == node.name));
    }
    return entries;
}

// A plain decimal index: digits only, no sign, and small enough for an int.
std::optional<int> parseIndex(QStringView text) {
    if (text.isEmpty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

std::vector<TrayMenuEntry> buildTrayMenu(const TrayMenuInput& input, const AppLocalizations& catalogue,
                                         const Clock& clock) {
    std::vector<TrayMenuEntry> menu;
    if (input.vpnAvailable) {
        const bool connected = input.engineState == EngineState::connected;
        const QString errorLine = connectionErrorText(catalogue, input.errorCode, input.trafficHeld);
        menu.push_back(item(QStringLiteral("status"),
                            sessionStatusWord(catalogue, input.engineState, input.exitNode, input.exitSilent,
                                              input.failure, errorLine),
                            false));
        if (connected) {
            const QString exitLine = exitLineFor(catalogue, input.exitNode, input.exitLatencyMs, input.exitTarget);
            if (!exitLine.isEmpty()) {
                menu.push_back(item(QStringLiteral("exit-node"), exitLine, false));
            }
        }
        if (input.subscriptionAlertLabel) {
            menu.push_back(item(QStringLiteral("subscription"), *input.subscriptionAlertLabel, true));
        }
        menu.push_back(item(QStringLiteral("toggle"),
                            connectionIntentLabel(catalogue, connectionIntentFor(input.engineState)), true));
        if (input.routingMode) {
            TrayMenuEntry routing = item(QStringLiteral("routing"), catalogue.trayRouting(), true);
            // Direct is never offered from the tray.
            for (auto mode : {RoutingMode::rule, RoutingMode::global}) {
                routing.children.push_back(checkItem(kRoutingPrefix + routingModeName(mode),
                                                     routingModeLabel(catalogue, mode), *input.routingMode == mode));
            }
            menu.push_back(std::move(routing));
        }
        if (connected && !input.serverGroups.empty()) {
            TrayMenuEntry servers = item(QStringLiteral("servers"), catalogue.trayServers(), true);
            if (input.serverGroups.size() == 1) {
                servers.children = nodeEntries(input.serverGroups.front(), 0, catalogue, clock);
            } else {
                for (std::size_t g = 0; g < input.serverGroups.size(); ++g) {
                    const auto& group = input.serverGroups[g];
                    TrayMenuEntry sub = item(QStringLiteral("group:") + QString::number(g), group.name, true);
                    sub.children = nodeEntries(group, static_cast<int>(g), catalogue, clock);
                    servers.children.push_back(std::move(sub));
                }
            }
            menu.push_back(std::move(servers));
        }
        menu.push_back(separator());
    }
    menu.push_back(item(QStringLiteral("show"), catalogue.trayShow(input.applicationName), true));
    menu.push_back(separator());
    menu.push_back(item(QStringLiteral("quit"), catalogue.trayQuit(), true));
    return menu;
}

QString trayMeasuredKey(int groupIndex) {
    return QStringLiteral("measured:") + QString::number(groupIndex);
}

std::optional<RoutingMode> parseTrayRoutingKey(const QString& key) {
    if (!key.startsWith(kRoutingPrefix)) {
        return std::nullopt;
    }
    return routingModeFromName(key.mid(kRoutingPrefix.size()));
}

std::optional<std::pair<int, int>> parseTrayServerKey(const QString& key) {
    if (!key.startsWith(kServerPrefix)) {
        return std::nullopt;
    }
    const auto parts = QStringView(key).split(u':');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto group = parseIndex(parts[1]);
    const auto node = parseIndex(parts[2]);
    if (!group || !node) {
        return std::nullopt;
    }
    return std::pair{*group, *node};
}

TrayMenuItem trayMenuItem(const TrayMenuEntry& entry) {
    TrayMenuItem out;
    if (entry.isSeparator()) {
        out.kind = TrayMenuItem::Kind::separator;
        out.enabled = false;
        return out;
    }
    out.key = entry.key.value_or(QString());
    out.label = entry.label.value_or(QString());
    if (!entry.children.empty()) {
        out.kind = TrayMenuItem::Kind::submenu;
        out.enabled = true;
        out.children = trayContextMenu(entry.children);
    } else if (!entry.checked) {
        out.kind = TrayMenuItem::Kind::plain;
        out.enabled = entry.enabled;
    } else {
        out.kind = TrayMenuItem::Kind::check;
        out.enabled = entry.enabled;
        out.checked = *entry.checked;
    }
    return out;
}

std::vector<TrayMenuItem> trayContextMenu(const std::vector<TrayMenuEntry>& entries) {
    std::vector<TrayMenuItem> menu;
    menu.reserve(entries.size());
    for (const auto& entry : entries) {
        menu.push_back(trayMenuItem(entry));
    }
    return menu;
}

} // namespace tarvel
