#pragma once

#include "data/settings/settings_notifier.h"
#include "state/notifier.h"

namespace tarvel {

/// Whether a session that outlives the application keeps running after quitting. On unless stored.
class KeepProtectionOnQuitNotifier final : public SettingsNotifier<bool> {
protected:
    QCoro::Task<bool> load(AppSettingsStore& store) override { return store.loadKeepProtectionOnQuit(); }
    QCoro::Task<void> save(AppSettingsStore& store, bool value) override { return store.saveKeepProtectionOnQuit(value); }
};

extern const state::AsyncNotifierProvider<KeepProtectionOnQuitNotifier> keepProtectionOnQuitProvider;

} // namespace tarvel
