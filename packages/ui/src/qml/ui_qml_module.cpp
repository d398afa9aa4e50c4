#include "qml/ui_qml_module.h"

#include "i18n/i18n_qml_module.h"
#include "text/bundled_fonts.h"

// Written by qt_add_qml_module for this library.
void qml_register_types_Tarvel_Ui();

namespace tarvel {

void registerUiQmlModule() {
    static const bool registered = [] {
        qml_register_types_Tarvel_Ui();
        // Every screen takes its texts from Tarvel.I18n.
        registerI18nQmlModule();
        registerBundledFonts();
        return true;
    }();
    (void)registered;
}

} // namespace tarvel
