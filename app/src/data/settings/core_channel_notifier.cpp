/*
 * Converts the core channel between its enum and its stored name; an absent name and one that
 * coreChannelFromName does not know both load as stable, without rewriting the file.
 */
#include "data/settings/core_channel_notifier.h"

namespace tarvel {

QCoro::Task<CoreChannel> CoreChannelNotifier::load(AppSettingsStore& store) {
    auto loading = store.loadCoreChannel();
    const std::optional<QString> name = co_await loading;
    co_return name ? coreChannelFromName(*name).value_or(CoreChannel::stable) : CoreChannel::stable;
}

QCoro::Task<void> CoreChannelNotifier::save(AppSettingsStore& store, CoreChannel value) {
    return store.saveCoreChannel(coreChannelName(value));
}

const state::AsyncNotifierProvider<CoreChannelNotifier> coreChannelProvider("coreChannelProvider");

} // namespace tarvel
