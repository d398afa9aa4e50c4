#pragma once

#include "base/stream.h"
#include "state/provider_base.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvel::state {

class ProviderContainer;
class Ref;
class NotifierBase;

/// A listener of a provider's value: the previous value (none on the first call or after an
/// error) and the next one.
template <typename V>
using ProviderListener = std::function<void(const std::optional<V>& previous, const V& next)>;
/// Hears a plain provider's or a plain notifier's build failure.
using ProviderErrorListener = std::function<void(std::exception_ptr)>;

namespace detail {

template <typename V>
class ValueElement;
template <typename T>
class AsyncElement;

/// What one build of an element registered. A `Ref` is a weak handle to it; it turns inactive
/// when the element rebuilds or is disposed.
struct BuildScope {
    ProviderContainer* container = nullptr;
    std::weak_ptr<ElementBase> element;
    bool active = true;
    std::vector<std::function<void()>> disposers;
    std::vector<Subscription> listens;
};

/// One provider's node in a container: its value, what it watches and who watches it.
class ElementBase : public std::enable_shared_from_this<ElementBase> {
public:
    ElementBase(ProviderContainer& container, const ProviderBase& origin) : m_container(container), m_origin(origin) {}
    virtual ~ElementBase() = default;
    ElementBase(const ElementBase&) = delete;
    ElementBase& operator=(const ElementBase&) = delete;

    [[nodiscard]] const ProviderBase& origin() const { return m_origin; }
    [[nodiscard]] const std::string& name() const { return m_origin.name(); }
    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] ProviderContainer& container() const { return m_container; }
    /// The scope of the current build; none once disposed.
    [[nodiscard]] const std::shared_ptr<BuildScope>& scope() const { return m_scope; }
    /// Whether the build now running was asked for (an invalidation) while nothing it depends on
    /// changed.
    [[nodiscard]] bool buildIsRefresh() const { return m_buildIsRefresh; }

protected:
    friend class tarvel::state::ProviderContainer;

    /// Runs the provider's body for a new build and publishes what it gives.
    virtual void performBuild(const Ref& ref) = 0;
    [[nodiscard]] virtual bool hasListeners() const = 0;
    /// The element is gone: fail its waiters, forget its listeners.
    virtual void unmounted() {}

    ProviderContainer& m_container;
    const ProviderBase& m_origin;
    std::shared_ptr<const ProviderBase> m_sourceKeep;
    std::shared_ptr<BuildScope> m_scope;
    std::vector<ElementBase*> m_dependencies;
    std::vector<ElementBase*> m_dependents;
    int m_depth = 0;
    std::uint64_t m_serial = 0;
    bool m_mounted = true;
    bool m_dirty = false;
    // Why the element is dirty: an invalidation, a change of a dependency, or both.
    bool m_refreshRequested = false;
    bool m_dependencyChanged = false;
    bool m_buildIsRefresh = false;
};

} // namespace detail
} // namespace tarvel::state
