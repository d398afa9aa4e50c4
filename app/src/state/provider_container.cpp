/*
 * Builds elements on first use, records who watches whom and carries changes through that graph.
 * obtain() creates or refreshes an element and links it to its watcher; changed() marks direct
 * watchers dirty and queues the listener call. That work waits until flush() runs at the end of
 * the outermost Batch. A rebuild first closes the old build's scope, which drops its links, and
 * the new build records them afresh.
 */
#include "state/provider_container.h"

#include "base/detached.h"
#include "state/ref.h"

#include <algorithm>

namespace tarvel::state {

using detail::ElementBase;

ProviderContainer::ProviderContainer(std::vector<Override> overrides) {
    for (auto& o : overrides) {
        m_overrides[o.target] = std::move(o.replacement);
    }
}

ProviderContainer::~ProviderContainer() { dispose(); }

bool ProviderContainer::exists(const ProviderBase& provider) const { return m_elements.contains(&provider); }

void ProviderContainer::invalidate(const ProviderBase& provider) {
    if (m_disposed) {
        throw ProviderDisposedError("the provider container was disposed");
    }
    Batch batch(*this);
    if (auto it = m_elements.find(&provider); it != m_elements.end()) {
        it->second->m_refreshRequested = true;
        markDirty(*it->second);
    }
}

std::shared_ptr<ElementBase> ProviderContainer::obtain(const ProviderBase& provider, ElementBase* requester, bool watch) {
    if (m_disposed) {
        throw ProviderDisposedError("the provider container was disposed");
    }
    std::shared_ptr<ElementBase> element;
    if (auto it = m_elements.find(&provider); it != m_elements.end()) {
        element = it->second;
        if (requester) {
            checkCycle(*requester, *element);
        }
        // A pending rebuild runs here instead of waiting for flush(), so a read inside a batch
        // doesn't get the value from before the change.
        if (element->m_dirty) {
            rebuild(*element);
        }
    } else {
        auto source = m_overrides.find(&provider);
        if (source != m_overrides.end()) {
            element = source->second->createElement(*this, provider);
            element->m_sourceKeep = source->second;
        } else {
            element = provider.createElement(*this, provider);
        }
        element->m_serial = ++m_serial;
        // Registered before it builds, so a body that leads back to this provider through its Ref
        // finds this element and fails in checkCycle() instead of creating more without end.
        m_elements.emplace(&provider, element);
        build(*element);
        // A plain read leaves no link behind, so a check is queued at once; a listener or watcher
        // added before it runs keeps the element.
        if (provider.lifetime() == Lifetime::autoDispose) {
            scheduleDisposeCheck(*element);
        }
    }
    if (watch && requester && element->m_mounted) {
        // Checked again: an asynchronous build may have started watching the requester meanwhile.
        checkCycle(*requester, *element);
        if (std::find(requester->m_dependencies.begin(), requester->m_dependencies.end(), element.get()) ==
            requester->m_dependencies.end()) {
            requester->m_dependencies.push_back(element.get());
            element->m_dependents.push_back(requester);
            // Keeps the requester deeper than what it watches: watching depth 0 and then depth 2
            // gives it 1 and then 3.
            requester->m_depth = std::max(requester->m_depth, element->m_depth + 1);
        }
    }
    return element;
}

namespace {
bool findPath(const ElementBase* from, const ElementBase* to, std::vector<const ElementBase*>& path,
              const std::vector<ElementBase*>& (*deps)(const ElementBase*)) {
    path.push_back(from);
    if (from == to) {
        return true;
    }
    for (const auto* d : deps(from)) {
        if (std::find(path.begin(), path.end(), d) == path.end() && findPath(d, to, path, deps)) {
            return true;
        }
    }
    path.pop_back();
    return false;
}
} // namespace

// Plain reads are checked too, not just watches. If A is building B and B asks for A, the path is
// "A -> B -> A". If C asks for A, which watches B, which watches C, it is "C -> A -> B -> C".
void ProviderContainer::checkCycle(ElementBase& requester, ElementBase& target) const {
    std::string path;
    auto it = std::find(m_building.begin(), m_building.end(), &target);
    if (&requester == &target) {
        path = requester.name() + " -> " + target.name();
    } else if (it != m_building.end()) {
        for (; it != m_building.end(); ++it) {
            path += (*it)->name() + " -> ";
        }
        if (m_building.back() != &requester) {
            path += requester.name() + " -> ";
        }
        path += target.name();
    } else {
        std::vector<const ElementBase*> found;
        auto deps = [](const ElementBase* e) -> const std::vector<ElementBase*>& { return e->m_dependencies; };
        if (!findPath(&target, &requester, found, deps)) {
            return;
        }
        path = requester.name();
        for (const auto* e : found) {
            path += " -> " + e->name();
        }
    }
    throw ProviderCycleError(path);
}

void ProviderContainer::changed(ElementBase& element, std::function<void()> notify) {
    for (auto* d : element.m_dependents) {
        d->m_dependencyChanged = true;
        markDirty(*d);
    }
    if (notify) {
        m_notifications.push_back(std::move(notify));
    }
}

void ProviderContainer::markDirty(ElementBase& element) {
    if (element.m_dirty || !element.m_mounted) {
        return;
    }
    element.m_dirty = true;
    m_dirty.push_back(&element);
}

void ProviderContainer::listenerLeft(ElementBase& element) { scheduleDisposeCheck(element); }

void ProviderContainer::build(ElementBase& element) {
    auto scope = std::make_shared<detail::BuildScope>();
    scope->container = this;
    scope->element = element.weak_from_this();
    element.m_scope = scope;
    // Starts over at 0 because obtain() raises it again with each watch.
    element.m_depth = 0;
    Batch batch(*this);
    m_building.push_back(&element);
    try {
        element.performBuild(Ref(scope));
    } catch (...) {
        // The failure is reported and not passed on, so the stack entry is still popped and
        // flush() can go on.
        tarvel::detail::reportDetachedFailure(QString::fromStdString(element.name()), tarvel::detail::describeCurrentException());
    }
    m_building.pop_back();
}

void ProviderContainer::rebuild(ElementBase& element) {
    auto keep = element.shared_from_this();
    // The flags are cleared before the build, so a change that arrives during it can mark the
    // element dirty again.
    element.m_dirty = false;
    element.m_buildIsRefresh = element.m_refreshRequested && !element.m_dependencyChanged;
    element.m_refreshRequested = false;
    element.m_dependencyChanged = false;
    std::erase(m_dirty, &element);
    closeScope(element);
    build(element);
    element.m_buildIsRefresh = false;
}

// The scope turns inactive before the hooks run, so a hook that watches or reads through this
// build's Ref gets ProviderDisposedError. A second call finds no scope and does nothing.
void ProviderContainer::closeScope(ElementBase& element) {
    auto scope = std::exchange(element.m_scope, nullptr);
    if (!scope) {
        return;
    }
    scope->active = false;
    auto disposers = std::move(scope->disposers);
    for (auto& fn : disposers) {
        try {
            fn();
        } catch (...) {
            tarvel::detail::reportDetachedFailure(QString::fromStdString(element.name() + " dispose hook"),
                                          tarvel::detail::describeCurrentException());
        }
    }
    auto listens = std::move(scope->listens);
    listens.clear();
    for (auto* d : std::exchange(element.m_dependencies, {})) {
        std::erase(d->m_dependents, &element);
        // The check is queued: if a rebuild watches the dependency again before then, it finds a
        // dependent and keeps it.
        scheduleDisposeCheck(*d);
    }
}

void ProviderContainer::disposeElement(ElementBase& element) {
    if (!element.m_mounted) {
        return;
    }
    auto keep = element.shared_from_this();
    element.m_mounted = false;
    element.m_dirty = false;
    std::erase(m_dirty, &element);
    closeScope(element);
    element.unmounted();
    m_elements.erase(&element.origin());
}

void ProviderContainer::scheduleDisposeCheck(ElementBase& element) {
    if (element.origin().lifetime() != Lifetime::autoDispose || m_disposed) {
        return;
    }
    std::weak_ptr<ElementBase> weak = element.weak_from_this();
    tarvel::detail::postToEventLoop([this, weak] {
        auto e = weak.lock();
        // dispose() unmounts the elements, so a check that runs after the container is gone
        // returns here before it touches the container.
        if (!e || !e->m_mounted || e->hasListeners() || !e->m_dependents.empty()) {
            return;
        }
        Batch batch(*this);
        disposeElement(*e);
    });
}

void ProviderContainer::flush() {
    // A batch that ends while the loop runs must not start a second loop.
    if (m_busy > 0 || m_flushing) {
        return;
    }
    m_flushing = true;
    while (!m_disposed) {
        if (!m_dirty.empty()) {
            // Lowest depth first: of dirty elements at depths 2, 0 and 1, the one at 0 rebuilds
            // first. Equal depths go by age.
            auto next = std::min_element(m_dirty.begin(), m_dirty.end(), [](const ElementBase* a, const ElementBase* b) {
                return a->m_depth != b->m_depth ? a->m_depth < b->m_depth : a->m_serial < b->m_serial;
            });
            ++m_busy;
            rebuild(**next);
            --m_busy;
            continue;
        }
        // One call per round: if a listener changes a value, dirty dependents rebuild before the
        // next listener is called.
        if (!m_notifications.empty()) {
            auto notify = std::move(m_notifications.front());
            m_notifications.pop_front();
            ++m_busy;
            try {
                notify();
            } catch (...) {
                tarvel::detail::reportDetachedFailure(QStringLiteral("provider listener"), tarvel::detail::describeCurrentException());
            }
            --m_busy;
            continue;
        }
        break;
    }
    m_flushing = false;
}

void ProviderContainer::dispose() {
    if (m_disposed) {
        return;
    }
    // Set first, so hooks that ask for a provider fail, no new checks are queued and a running
    // flush() stops.
    m_disposed = true;
    m_notifications.clear();
    // Dependents first: each round takes the newest element nothing watches any more.
    while (!m_elements.empty()) {
        ElementBase* next = nullptr;
        for (const auto& [provider, element] : m_elements) {
            if (element->m_dependents.empty() && (!next || element->m_serial > next->m_serial)) {
                next = element.get();
            }
        }
        // If every element left has a dependent, one is taken anyway so that the loop ends.
        if (!next) {
            next = m_elements.begin()->second.get();
        }
        disposeElement(*next);
    }
    m_dirty.clear();
}

} // namespace tarvel::state
