#pragma once

#include "base/stream.h"
#include "state/async_value.h"
#include "state/provider_base.h"
#include "state/ref.h"
#include "state/value_element.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>

namespace tarvel::state {

namespace detail {
template <typename T>
class StreamElement final : public AsyncElement<T> {
public:
    using SyncBuild = std::function<Stream<T>(Ref)>;
    using AsyncBuild = std::function<QCoro::Task<Stream<T>>(Ref)>;

    StreamElement(ProviderContainer& c, const ProviderBase& origin, std::shared_ptr<const SyncBuild> sync,
                  std::shared_ptr<const AsyncBuild> async)
        : AsyncElement<T>(c, origin), m_sync(std::move(sync)), m_async(std::move(async)) {}

protected:
    void performBuild(const Ref& ref) override {
        if (m_sync) {
            try {
                attach((*m_sync)(ref));
            } catch (...) {
                this->publish(this->current().failed(std::current_exception()));
            }
            return;
        }
        this->template start<Stream<T>>([build = m_async, ref] { return (*build)(ref); },
                                        [](AsyncElement<T>& e, Stream<T> stream) {
                                            static_cast<StreamElement&>(e).attach(std::move(stream));
                                        });
    }

private:
    /// Follows `stream` for the rest of this build: its latest value at once, then every event.
    void attach(Stream<T> stream) {
        std::weak_ptr<StreamElement> weak = std::static_pointer_cast<StreamElement>(this->shared_from_this());
        this->m_scope->listens.push_back(stream.listen(
            [weak](const T& value) {
                if (auto self = weak.lock()) {
                    self->mutate([&] { self->publish(AsyncValue<T>::data(value)); });
                }
            },
            [weak](std::exception_ptr error) {
                if (auto self = weak.lock()) {
                    self->mutate([&] { self->publish(self->current().failed(error)); });
                }
            }));
        if (auto latest = stream.latest()) {
            this->publish(AsyncValue<T>::data(std::move(*latest)));
        } else {
            this->publish(this->current().reloading());
        }
    }

    std::shared_ptr<const SyncBuild> m_sync;
    std::shared_ptr<const AsyncBuild> m_async;
};
} // namespace detail

/// The latest value of a stream, seen as an `AsyncValue<T>`: the stream's latest value at once
/// when it has one, then every event; a stream error becomes the provider's error (keeping the
/// last value); the stream's end keeps the last state. The build may give the stream at once or
/// after waiting (`QCoro::Task<Stream<T>>`).
template <typename T>
class StreamProvider : public ProviderBase {
public:
    using Value = AsyncValue<T>;
    using Data = T;
    using ElementType = detail::StreamElement<T>;
    using SyncBuild = typename ElementType::SyncBuild;
    using AsyncBuild = typename ElementType::AsyncBuild;

    StreamProvider(std::string name, SyncBuild build, Lifetime lifetime = Lifetime::keepAlive)
        : ProviderBase(std::move(name), lifetime), m_sync(std::make_shared<const SyncBuild>(std::move(build))) {}
    StreamProvider(std::string name, AsyncBuild build, Lifetime lifetime = Lifetime::keepAlive)
        : ProviderBase(std::move(name), lifetime), m_async(std::make_shared<const AsyncBuild>(std::move(build))) {}

    /// A stream that holds `value` and never changes.
    [[nodiscard]] Override overrideWithValue(T value) const {
        return overrideWith(SyncBuild([value = std::move(value)](Ref) { return StreamController<T>(value).stream(); }));
    }
    [[nodiscard]] Override overrideWith(SyncBuild build) const {
        return {this, std::make_shared<StreamProvider>(name(), std::move(build), lifetime())};
    }
    [[nodiscard]] Override overrideWith(AsyncBuild build) const {
        return {this, std::make_shared<StreamProvider>(name(), std::move(build), lifetime())};
    }

protected:
    std::shared_ptr<detail::ElementBase> createElement(ProviderContainer& c, const ProviderBase& origin) const override {
        return std::make_shared<ElementType>(c, origin, m_sync, m_async);
    }

private:
    std::shared_ptr<const SyncBuild> m_sync;
    std::shared_ptr<const AsyncBuild> m_async;
};

} // namespace tarvel::state
