#pragma once

#include <QString>

namespace tarvel {

/// Text escaped for an XML property list: & < > " and ' become entities, so a path holding them
/// cannot end the element or add one.
QString plistXmlEscaped(const QString& text);

/// A property-list "<string>" element holding `value`, escaped.
QString plistStringElement(const QString& value);

} // namespace tarvel
