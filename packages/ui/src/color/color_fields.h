#pragma once

#include "color/color.h"

#include <QColor>
#include <QVariantMap>

#include <span>

namespace tarvel {

/// One named colour member of a colour set. Each set lists its members once (in field order), so
/// interpolation, the QML maps and test comparisons walk that list instead of naming every field.
template <typename T>
struct ColorField {
    const char* name;
    Color T::*member;
};

/// Field-wise interpolation of two sets of one type.
template <typename T>
[[nodiscard]] T lerpFields(const T& from, const T& to, double t) {
    T out = from;
    for (const ColorField<T>& field : T::fields()) {
        out.*field.member = Color::lerp(from.*field.member, to.*field.member, t);
    }
    return out;
}

/// The set as a map from field name to QColor, for QML.
template <typename T>
[[nodiscard]] QVariantMap colorMap(const T& set) {
    QVariantMap map;
    for (const ColorField<T>& field : T::fields()) {
        map.insert(QString::fromLatin1(field.name), QVariant::fromValue((set.*field.member).toQColor()));
    }
    return map;
}

} // namespace tarvel
