#include "controls/controls_style.h"

#include "qml/ui_qml_module.h"

#include <QQuickStyle>

// Written by qt_add_qml_module for the style library.
void qml_register_types_Tarvel_Ui_Style();

namespace tarvel {

void useAppControlsStyle() {
    static const bool done = [] {
        registerUiQmlModule();
        qml_register_types_Tarvel_Ui_Style();
        QQuickStyle::setStyle(QString::fromLatin1(kAppControlsStyle));
        return true;
    }();
    (void)done;
}

} // namespace tarvel
