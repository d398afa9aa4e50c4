#include "i18n/i18n_qml_module.h"

// Written by qt_add_qml_module for this library.
void qml_register_types_Tarvel_I18n();

namespace tarvel {

void registerI18nQmlModule() {
    static const bool registered = [] {
        qml_register_types_Tarvel_I18n();
        return true;
    }();
    (void)registered;
}

} // namespace tarvel
