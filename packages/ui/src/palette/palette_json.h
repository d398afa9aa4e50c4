#pragma once

#include "base/yaml_json.h"
#include "color/color.h"

#include <optional>

namespace tarvel::palette_json {

// Readers shared by the token sets' fromJson: a required key that is missing or of the wrong type
// is a PaletteTypeError; an optional key that is absent or null gives none.

/// The object under `key`; throws when it is missing or not an object.
[[nodiscard]] const Json& requiredObject(const Json& object, const char* key);
/// The object under `key`, none when absent or null; throws when it is something else.
[[nodiscard]] const Json* optionalObject(const Json& object, const char* key);
[[nodiscard]] QString requiredText(const Json& object, const char* key);
[[nodiscard]] Color requiredColor(const Json& object, const char* key);
[[nodiscard]] std::optional<Color> optionalColor(const Json& object, const char* key);
/// Throws unless `value` is an object; `what` names it in the message.
void expectObject(const Json& value, const char* what);

/// A colour set whose every field is a required colour under its own name.
template <typename T>
[[nodiscard]] T requiredColors(const Json& object, const char* what) {
    expectObject(object, what);
    T set;
    for (const auto& field : T::fields()) {
        set.*field.member = requiredColor(object, field.name);
    }
    return set;
}

} // namespace tarvel::palette_json
