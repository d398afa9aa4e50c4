#pragma once

#include "data/logs/log_level.h"
#include "data/settings/settings_notifier.h"
#include "state/notifier.h"

namespace tarvel {

/// The lowest level the log view shows: the stored level of exactly that name, else `info`.
class LogFilterNotifier final : public SettingsNotifier<LogLevel> {
protected:
    QCoro::Task<LogLevel> load(AppSettingsStore& store) override;
    QCoro::Task<void> save(AppSettingsStore& store, LogLevel level) override;
};

extern const state::AsyncNotifierProvider<LogFilterNotifier> logFilterLevelProvider;

} // namespace tarvel
