#pragma once

#include "base/yaml_json.h"

#include <QString>
#include <QStringList>

#include <string>

namespace tarvel {

/// The block-all configuration as JSON text: TUN on, no proxies or groups, `dns` as given, the
/// user's `rules` without any MATCH line, then the local-network rules and "MATCH,REJECT", so
/// nothing but the local network and the user's own direct traffic gets through.
[[nodiscard]] std::string buildFailClosedConfig(const Json& dns, const QStringList& rules, int controllerPort,
                                                const QString& secret, int mixedPort = 7897);

} // namespace tarvel
