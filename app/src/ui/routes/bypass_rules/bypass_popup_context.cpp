/*
 * Ties an action's context to a popup's life and open state, and closes a popup with a result.
 */
#include "ui/routes/bypass_rules/bypass_popup_context.h"

#include <QMetaObject>
#include <QVariant>

namespace tarvel {

BypassPopupContext::BypassPopupContext(QObject* popup, const AppLocalizations& localizations)
    : m_popup(popup), m_localizations(localizations) {}

bool BypassPopupContext::stillShown() const {
    return m_popup && m_popup->property("opened").toBool();
}

void closeBypassPopup(QObject* popup, int outcome) {
    if (!popup) {
        return;
    }
    // Set before close(), so whatever reacts to the closing already finds the outcome.
    popup->setProperty("outcome", outcome);
    QMetaObject::invokeMethod(popup, "close");
}

} // namespace tarvel
