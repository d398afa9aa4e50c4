/*
 * Typed lookups over a JSON object. The keyed readers share one lookup that treats an explicit
 * null like an absent key, and they check the type before converting. A wrong shape ends in
 * PaletteTypeError, while malformed colour text passes on the PaletteFormatError of parseHexColor.
 */
#include "palette/palette_json.h"

#include "palette/hex_color.h"
#include "palette/palette_errors.h"

#include <string>

namespace tarvel::palette_json {

namespace {

// The pointer leads into `object`, so it and the references the object readers return last only as
// long as that document does.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw PaletteTypeError(std::string("\"") + key + "\" must be " + expected);
}

// `expected` only words the message; checking the type of the value found is left to the caller.
const Json& requiredMember(const Json& object, const char* key, const char* expected) {
    const Json* value = member(object, key);
    if (!value) {
        throw PaletteTypeError(std::string("missing \"") + key + "\" (" + expected + ")");
    }
    return *value;
}

Color colorOf(const Json& value, const char* key) {
    if (!value.is_string()) {
        wrongType(key, "a colour text");
    }
    return parseHexColor(QString::fromStdString(value.get<std::string>()));
}

} // namespace

void expectObject(const Json& value, const char* what) {
    if (!value.is_object()) {
        throw PaletteTypeError(std::string(what) + " must be an object");
    }
}

const Json& requiredObject(const Json& object, const char* key) {
    const Json& value = requiredMember(object, key, "an object");
    if (!value.is_object()) {
        wrongType(key, "an object");
    }
    return value;
}

// {"eye": null} gives none just as a missing key does, while {"eye": 3} throws.
const Json* optionalObject(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value && !value->is_object()) {
        wrongType(key, "an object");
    }
    return value;
}

QString requiredText(const Json& object, const char* key) {
    const Json& value = requiredMember(object, key, "a text");
    if (!value.is_string()) {
        wrongType(key, "a text");
    }
    return QString::fromStdString(value.get<std::string>());
}

Color requiredColor(const Json& object, const char* key) {
    return colorOf(requiredMember(object, key, "a colour text"), key);
}

// Only absence gives none. A value that is present but not a valid colour throws, so a caller's
// default cannot hide a mistyped one.
std::optional<Color> optionalColor(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    return colorOf(*value, key);
}

} // namespace tarvel::palette_json
