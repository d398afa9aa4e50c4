#pragma once

#include "data/settings/app_settings_store.h"
#include "data/application/base_providers.h"
#include "state/notifier.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>
#include <optional>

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

/// A setting the store keeps as it is (a JSON boolean): `Load` and `Save` are the store's pair
/// for its key, and the store gives the key's default.
template <typename T, auto Load, auto Save>
class StoredSettingNotifier final : public SettingsNotifier<T> {
protected:
    QCoro::Task<T> load(AppSettingsStore& store) override { return (store.*Load)(); }
    QCoro::Task<void> save(AppSettingsStore& store, T value) override { return (store.*Save)(value); }
};

/// A setting stored by its value's name (`NameOf`): a missing name, or one `FromName` does not
/// know, reads as `fallback`.
template <typename T, T fallback, auto Load, auto Save, auto FromName, auto NameOf>
class NamedSettingNotifier : public SettingsNotifier<T> {
protected:
    QCoro::Task<T> load(AppSettingsStore& store) override {
        auto loading = (store.*Load)();
        const std::optional<QString> stored = co_await loading;
        std::optional<T> value = stored ? FromName(*stored) : std::nullopt;
        co_return value.value_or(fallback);
    }
    QCoro::Task<void> save(AppSettingsStore& store, T value) override { return (store.*Save)(NameOf(value)); }
};

/// A setting that may be unset, stored by its value's name: a missing name, or one `FromName`
/// does not know, reads as none; none is saved as the empty name.
template <typename T, auto Load, auto Save, auto FromName, auto NameOf>
class OptionalNamedSettingNotifier : public SettingsNotifier<std::optional<T>> {
protected:
    QCoro::Task<std::optional<T>> load(AppSettingsStore& store) override {
        auto loading = (store.*Load)();
        const std::optional<QString> stored = co_await loading;
        co_return stored ? FromName(*stored) : std::nullopt;
    }
    QCoro::Task<void> save(AppSettingsStore& store, std::optional<T> value) override {
        return (store.*Save)(value ? NameOf(*value) : QString());
    }
};

} // namespace tarvel
