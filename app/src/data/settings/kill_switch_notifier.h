#pragma once

#include "data/settings/settings_notifier.h"
#include "state/notifier.h"

namespace tarvel {

/// The kill switch: with it on, a fail-closed hold lasts until a session returns. Off unless stored.
class KillSwitchNotifier final : public SettingsNotifier<bool> {
protected:
    QCoro::Task<bool> load(AppSettingsStore& store) override { return store.loadKillSwitch(); }
    QCoro::Task<void> save(AppSettingsStore& store, bool value) override { return store.saveKillSwitch(value); }
};

extern const state::AsyncNotifierProvider<KillSwitchNotifier> killSwitchProvider;

} // namespace tarvel
