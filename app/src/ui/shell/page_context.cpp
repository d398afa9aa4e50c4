#include "ui/shell/page_context.h"

namespace tarvel {

PageContext::PageContext(QObject* parent) : QObject(parent) {}

PageContext::~PageContext() {
    detach();
}

void PageContext::attachTo(state::ProviderContainer& container) {
    detach();
    m_container = &container;
    emit attachedChanged();
}

void PageContext::detach() {
    if (!m_container) {
        return;
    }
    // The views let go first (they see null), then the models and their subscriptions go.
    m_container = nullptr;
    emit attachedChanged();
    m_made.deleteAll();
    released();
}

} // namespace tarvel
