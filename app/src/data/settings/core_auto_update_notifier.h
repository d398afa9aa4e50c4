#pragma once

#include "data/settings/settings_notifier.h"
#include "state/notifier.h"

namespace tarvel {

/// Whether the core updates itself in the background where the application manages its cores.
/// On unless a false is stored.
class CoreAutoUpdateNotifier final : public SettingsNotifier<bool> {
protected:
    QCoro::Task<bool> load(AppSettingsStore& store) override { return store.loadCoreAutoUpdate(); }
    QCoro::Task<void> save(AppSettingsStore& store, bool value) override { return store.saveCoreAutoUpdate(value); }
};

extern const state::AsyncNotifierProvider<CoreAutoUpdateNotifier> coreAutoUpdateProvider;

} // namespace tarvel
