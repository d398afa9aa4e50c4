#pragma once

#include "data/settings/app_settings_store.h"
#include "data/application/base_providers.h"
#include "state/notifier.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

/// The rule every notifier backed by one key of the settings file follows: the build loads the
/// key through the store of `appSettingsStoreProvider` (watched, so a new store loads again) and
/// a missing or wrongly typed value gives the default; `set` publishes the new value first, then
/// waits for the save. A failed save reaches the caller and the new value stays published for the
/// rest of the run (the file keeps the old one). Subclasses say how their key is read and written.
template <typename T>
class SettingsNotifier : public state::AsyncNotifier<T> {
public:
    QCoro::Task<T> build() override {
        auto store = this->ref().watch(appSettingsStoreProvider);
        auto loading = load(*store);
        T value = co_await loading;
        co_return value;
    }

    /// Publishes `value`, then saves it.
    QCoro::Task<void> set(T value) {
        auto self = this->template sharedSelf<SettingsNotifier>();
        auto store = this->ref().read(appSettingsStoreProvider);
        this->setValue(value);
        auto saving = save(*store, std::move(value));
        co_await saving;
    }

protected:
    /// The stored value, or the default when missing or of the wrong type.
    virtual QCoro::Task<T> load(AppSettingsStore& store) = 0;
    virtual QCoro::Task<void> save(AppSettingsStore& store, T value) = 0;
};

} // namespace tarvel
