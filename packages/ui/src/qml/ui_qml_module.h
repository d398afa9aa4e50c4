#pragma once

namespace tarvel {

/// Registers the QML module "Tarvel.Ui" (the Theme singleton and the shared controls). The library
/// is linked statically, so whoever runs QML calls this once before loading anything that imports
/// the module. Safe to call more than once.
void registerUiQmlModule();

/// Where the module's qmldir lies in the resources: add it to an engine's import paths.
inline constexpr const char* kUiQmlImportPath = "qrc:/qt/qml";

} // namespace tarvel
