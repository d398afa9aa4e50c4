/*
 * Lets an action that has waited reach its screen through a guarded pointer. Once the item is
 * destroyed the pointer reads null, so dismissToast does nothing and isStillShown is asked about
 * null.
 */
#include "ui/routing/action_context.h"

#include "controls/app_message_area.h"
#include "controls/still_shown.h"

namespace tarvel {

ItemActionContext::ItemActionContext(QQuickItem* screen, const AppLocalizations& localizations)
    : m_screen(screen), m_localizations(localizations) {}

bool ItemActionContext::stillShown() const {
    return isStillShown(m_screen.data());
}

void ItemActionContext::dismissToast() {
    if (AppMessageArea* area = m_screen ? AppMessageArea::of(m_screen.data()) : nullptr) {
        area->dismiss();
    }
}

void ItemActionContext::showErrorToast(const QString& text) {
    if (stillShown()) {
        (void)showAppToast(m_screen, text, AppToastKind::error);
    }
}

} // namespace tarvel
