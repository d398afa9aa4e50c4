#pragma once

#include "base/stream.h"
#include "state/provider_container.h"
#include "state/ref.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

namespace tarvel::state {

/// Base of the screens' view models: the only place that touches providers. It holds the
/// subscriptions it makes, so what it watches stays alive while it lives, and releases them when
/// destroyed. The container must outlive it.
class ViewModel : public QObject {
    Q_OBJECT
public:
    explicit ViewModel(ProviderContainer& container, QObject* parent = nullptr);
    ~ViewModel() override;

    [[nodiscard]] ProviderContainer& container() const { return m_container; }

protected:
    /// Calls `onValue` with the provider's value now and after every change while this view
    /// model lives. `onError` hears a plain provider's build failure.
    template <typename P>
    void watch(const P& provider, std::function<void(const typename P::Value&)> onValue,
               ProviderErrorListener onError = {}) {
        m_subscriptions.push_back(m_container.listen(
            provider, [onValue = std::move(onValue)](const auto&, const typename P::Value& next) { onValue(next); },
            true, std::move(onError)));
    }
    /// Hears changes only (previous and next value) while this view model lives.
    template <typename P>
    void listen(const P& provider, ProviderListener<typename P::Value> onChange) {
        m_subscriptions.push_back(m_container.listen(provider, std::move(onChange)));
    }

private:
    ProviderContainer& m_container;
    std::vector<Subscription> m_subscriptions;
};

} // namespace tarvel::state
