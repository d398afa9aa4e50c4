#pragma once

#include "vpn_engine/proxy_group.h"
#include "vpn_engine/vpn_engine.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// Takes one line for the application log (info, category "routing").
using RoutingLog = std::function<void(const QString& line)>;

/// The quickest member other than `current` that is not a pseudo-exit: without delays the first
/// such member, with delays the one with the smallest delay above 0 (the earlier on a tie), none
/// when nobody answered.
[[nodiscard]] std::optional<QString> bestAlternateNode(const std::optional<QString>& current,
                                                       const std::optional<DelayMap>& delays,
                                                       const QStringList& members);

/// The member a selector group should switch to after a connect: the pinned server when it
/// answers, else a self-measuring member group that answers, else the quickest server; none when
/// there is nothing to switch (or no delays to judge by).
[[nodiscard]] std::optional<QString> chooseExitNode(const ProxyGroup& group, const std::optional<DelayMap>& delays,
                                                    const std::optional<QString>& pinned,
                                                    const QStringList& selfMeasuring);

/// Picks and selects the exit of the selector group after a connect, with the user's pinned
/// server if any; answers whether it switched. Engine failures propagate.
QCoro::Task<bool> applyExitChoice(std::shared_ptr<VpnEngine> engine, QString groupName, RoutingLog log,
                                  std::optional<QString> pinned);

/// Moves the first selector group that has one to its quickest other server; `afterSwitch` runs
/// once the switch is made. Answers whether it switched. Engine failures propagate.
QCoro::Task<bool> switchToBestAlternate(std::shared_ptr<VpnEngine> engine, RoutingLog log,
                                        std::function<void()> afterSwitch);

} // namespace tarvel
