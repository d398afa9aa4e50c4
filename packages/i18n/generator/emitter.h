#pragma once

#include "catalogue.h"

#include <string>

namespace tarvel::i18n_gen {

/// Names the generated code: the abstract catalogue class (its two languages get the suffixes
/// "En" and "Ru"), its namespace and the include line the source uses for the header.
struct EmitOptions {
    std::string className = "AppLocalizations";
    std::string nameSpace = "tarvel";
    std::string headerInclude = "i18n/app_localizations.h";
    /// The QML bridge: the class that gives one language's texts to QML, and its header's
    /// include line.
    std::string qmlClassName = "AppTexts";
    std::string qmlHeaderInclude = "i18n/app_texts.h";
};

/// The header: the abstract catalogue with one accessor per entry and its two implementations.
std::string emitHeader(const Catalogue& catalogue, const EmitOptions& options);

/// The source: every accessor of both languages. Literals are pure ASCII with every other
/// character as a universal-character escape, so no byte of a text depends on the compiler's
/// idea of the source encoding.
std::string emitSource(const Catalogue& catalogue, const EmitOptions& options);

/// The QML bridge's header: a QObject over one language's catalogue, each text without values a
/// constant property, each text with values an invokable of the same name and parameters.
std::string emitQmlHeader(const Catalogue& catalogue, const EmitOptions& options);
std::string emitQmlSource(const Catalogue& catalogue, const EmitOptions& options);

/// The QML singleton "Texts" of the catalogue: the same names, read from the language in force
/// (`TextCatalogue.texts`), so that bindings are evaluated again when the language changes.
std::string emitQmlSingleton(const Catalogue& catalogue, const EmitOptions& options);

/// A C++ string literal body for UTF-8 text (without quotes).
std::string cppLiteralBody(const std::string& utf8);

} // namespace tarvel::i18n_gen
