#pragma once

#include <QStringList>

namespace tarvel {

/// Direct-routing rule lines for the given application bundles or executables, in order:
/// a bundle ("….app", any case, one trailing "/" allowed) gives a PROCESS-PATH-WILDCARD line for
/// everything inside it, any other file a PROCESS-PATH line. Blank entries, entries holding a
/// comma (it would split the rule) and directories are skipped.
[[nodiscard]] QStringList appProcessDirectRules(const QStringList& paths);

} // namespace tarvel
