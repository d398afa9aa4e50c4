/*
 * Ties a Ref's calls to the build it was made for: live() locks the weakly held scope or throws,
 * and the call then goes to the container or the scope.
 */
#include "state/ref.h"

namespace tarvel::state {

bool Ref::mounted() const {
    auto scope = m_scope.lock();
    return scope && scope->active;
}

std::shared_ptr<detail::BuildScope> Ref::live(const char* what) const {
    auto scope = m_scope.lock();
    // The lock fails for a default-constructed Ref or a freed scope; the flag catches a closed
    // scope that something still holds.
    if (!scope || !scope->active) {
        throw ProviderDisposedError(std::string("cannot ") + what + " a provider: this build has ended");
    }
    return scope;
}

std::shared_ptr<detail::ElementBase> Ref::self(const detail::BuildScope& scope) const {
    auto element = scope.element.lock();
    if (!element) {
        throw ProviderDisposedError("cannot use a provider: this build has ended");
    }
    return element;
}

void Ref::invalidate(const ProviderBase& provider) const { live("invalidate")->container->invalidate(provider); }

void Ref::onDispose(std::function<void()> fn) const { live("register a dispose hook for")->disposers.push_back(std::move(fn)); }

} // namespace tarvel::state
