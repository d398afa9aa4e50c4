#pragma once

#include "data/settings/settings_notifier.h"
#include "state/notifier.h"

namespace tarvel {

/// Whether the active subscription is connected at launch. Off unless stored.
class ConnectOnLaunchNotifier final : public SettingsNotifier<bool> {
protected:
    QCoro::Task<bool> load(AppSettingsStore& store) override { return store.loadConnectOnLaunch(); }
    QCoro::Task<void> save(AppSettingsStore& store, bool value) override { return store.saveConnectOnLaunch(value); }
};

extern const state::AsyncNotifierProvider<ConnectOnLaunchNotifier> connectOnLaunchProvider;

} // namespace tarvel
