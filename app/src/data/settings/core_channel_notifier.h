#pragma once

#include "data/settings/settings_notifier.h"
#include "state/notifier.h"
#include "update/core_channel.h"

namespace tarvel {

/// The release channel the core updates from, stored by name; `stable` unless "alpha" is stored.
class CoreChannelNotifier final : public SettingsNotifier<CoreChannel> {
protected:
    QCoro::Task<CoreChannel> load(AppSettingsStore& store) override;
    QCoro::Task<void> save(AppSettingsStore& store, CoreChannel value) override;
};

extern const state::AsyncNotifierProvider<CoreChannelNotifier> coreChannelProvider;

} // namespace tarvel
