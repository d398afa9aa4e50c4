#pragma once

#include <QString>

namespace tarvel {

/// A text for a single-quoted PowerShell string: every character PowerShell takes for a single
/// quote (' and the typographic U+2018 to U+201B) is doubled, which yields the character itself,
/// so the value cannot end the string.
QString powerShellSingleQuoted(const QString& text);

} // namespace tarvel
