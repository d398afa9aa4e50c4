/*
 * Follows a notifier's weak build scope to its element, giving null once either is gone.
 */
#include "state/notifier.h"

namespace tarvel::state {

std::shared_ptr<detail::ElementBase> NotifierBase::liveElement() const {
    if (!m_ref.mounted()) {
        return nullptr;
    }
    auto scope = m_ref.m_scope.lock();
    return scope ? scope->element.lock() : nullptr;
}

} // namespace tarvel::state
