#pragma once

#include "bypass/bypass_import_result.h"
#include "bypass/bypass_kind.h"
#include "bypass/bypass_rule.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvel {

/// Turns typed or pasted text (names, URLs, addresses, blocks, ranges, hosts-file lines, core rule
/// lines) into rules, one line at a time. With `forceKind` every line is one value of that kind.
/// Never throws: what cannot be read becomes a rejection.
[[nodiscard]] BypassImportResult parseBypassInput(const QString& text,
                                                  std::optional<BypassKind> forceKind = std::nullopt);

/// `parseBypassInput` for text of any size: a large paste (a whole hosts file) is read on a
/// worker, so the window never stalls; a short one at once.
[[nodiscard]] QCoro::Task<BypassImportResult> parseBypassInputOffLoop(QString text,
                                                                     std::optional<BypassKind> forceKind = std::nullopt);

/// The rules one token stands for (an IP entry, else the host of a name or URL), or none.
[[nodiscard]] std::optional<QList<BypassRule>> detectBypassRules(const QString& token);

/// An address, a block "address/prefix" or a range "first-last" as IP-CIDR or IP-CIDR6 rules, or
/// none. Addresses are written in canonical form and not masked to the prefix.
[[nodiscard]] std::optional<QList<BypassRule>> parseIpEntry(const QString& text);

} // namespace tarvel
