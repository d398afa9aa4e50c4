#pragma once

#include "base/yaml_json.h"
#include "bypass/bypass_rule.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tarvel {

/// The core rule lines of the enabled rules, in list order. A stored value that could not stand as
/// one field of a rule line (a comma, a control character) is skipped, so one bad record cannot
/// inject a policy or break every configuration built from the list.
[[nodiscard]] QStringList compileBypassRules(const QList<BypassRule>& rules);

/// The configuration with `lines` first in its "rules", as JSON text. Text that does not parse,
/// is not a mapping or has no "rules" list comes back unchanged, as it does when `lines` is empty.
[[nodiscard]] QString prependRules(const QString& configuration, const QStringList& lines);

/// The same on a document already parsed (a connect's shared one, copied): `lines` go first in
/// its "rules". Answers false, leaving it as it was, when there is nothing to add or no "rules" list.
bool prependRules(Json& document, const QStringList& lines);

} // namespace tarvel
