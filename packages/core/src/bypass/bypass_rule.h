#pragma once

#include "base/yaml_json.h"
#include "bypass/bypass_kind.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace tarvel {

/// A stored bypass record that cannot be read at all (a "kind" that is not text); the file store
/// then treats the whole file as empty.
class BypassRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One user rule that sends matching traffic DIRECT.
struct BypassRule {
    BypassKind kind = BypassKind::domainSuffix;
    /// The domain, keyword, pattern or block ("10.0.0.0/8").
    QString value;
    /// A disabled rule stays in the list but is not compiled.
    bool enabled = true;
    std::optional<QString> note;

    bool operator==(const BypassRule&) const = default;

    /// Identity: kind name, "|" and the value, lower-cased for the domain kinds.
    [[nodiscard]] QString key() const;

    /// The core rule line: type, value and DIRECT.
    [[nodiscard]] QString toClashRule() const;

    [[nodiscard]] BypassRule withEnabled(bool on) const;
    [[nodiscard]] BypassRule withNote(std::optional<QString> text) const;

    /// {"kind", "value", "enabled", "note" only when set}.
    [[nodiscard]] Json toJson() const;

    /// None unless "kind" names a kind and "value" is non-empty text. Throws BypassRecordError when
    /// "kind" is present but not text.
    [[nodiscard]] static std::optional<BypassRule> fromJson(const Json& json);
};

/// Whether a value can stand in a core rule line as one field: not empty, no comma (which would
/// start another field such as a policy) and no control character (which breaks the document).
[[nodiscard]] bool isSafeBypassValue(const QString& value);

} // namespace tarvel
