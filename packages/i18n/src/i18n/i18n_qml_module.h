#pragma once

namespace tarvel {

/// Registers the QML module "Tarvel.I18n" (the singletons Texts and TextCatalogue). The library is
/// linked statically, so whoever runs QML calls this once before loading anything that imports
/// the module. Safe to call more than once.
void registerI18nQmlModule();

/// Where the module's qmldir lies in the resources: add it to an engine's import paths.
inline constexpr const char* kI18nQmlImportPath = "qrc:/qt/qml";

} // namespace tarvel
