#include "ui/routing/action_context.h"

#include "data/app_message_host.h"

#include <QQuickWindow>

namespace tarvel {

ItemActionContext::ItemActionContext(QQuickItem* screen, const AppLocalizations& localizations)
    : m_screen(screen), m_localizations(localizations) {}

bool ItemActionContext::stillShown() const {
    return m_screen && m_screen->window() != nullptr;
}

void ItemActionContext::dismissToast() {
    // The window's message area replaces what it shows with the next message.
}

void ItemActionContext::showErrorToast(const QString& text) {
    if (stillShown()) {
        (void)scaffoldMessengerKey().show(text);
    }
}

} // namespace tarvel
