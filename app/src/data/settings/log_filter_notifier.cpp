/*
 * Keeps the log filter level, stored by name; a missing name and one that parseLogLevel rejects
 * both load as info, so a bad entry in the file does not fail the load.
 */
#include "data/settings/log_filter_notifier.h"

namespace tarvel {

QCoro::Task<LogLevel> LogFilterNotifier::load(AppSettingsStore& store) {
    auto loading = store.loadLogFilterLevel();
    const std::optional<QString> stored = co_await loading;
    std::optional<LogLevel> level = stored ? parseLogLevel(*stored) : std::nullopt;
    co_return level.value_or(LogLevel::info);
}

QCoro::Task<void> LogFilterNotifier::save(AppSettingsStore& store, LogLevel level) {
    auto saving = store.saveLogFilterLevel(logLevelName(level));
    co_await saving;
}

const state::AsyncNotifierProvider<LogFilterNotifier> logFilterLevelProvider("logFilterLevelProvider");

} // namespace tarvel
