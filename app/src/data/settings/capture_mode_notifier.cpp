#include "data/settings/capture_mode_notifier.h"

namespace tarvel {

QCoro::Task<std::optional<CaptureMode>> CaptureModeNotifier::load(AppSettingsStore& store) {
    auto loading = store.loadCaptureMode();
    const std::optional<QString> stored = co_await loading;
    co_return stored ? captureModeFromName(*stored) : std::nullopt;
}

QCoro::Task<void> CaptureModeNotifier::save(AppSettingsStore& store, std::optional<CaptureMode> mode) {
    // `set` only ever hands a chosen mode.
    if (!mode) {
        co_return;
    }
    auto saving = store.saveCaptureMode(captureModeName(*mode));
    co_await saving;
}

const state::AsyncNotifierProvider<CaptureModeNotifier> captureModeProvider("captureModeProvider");

} // namespace tarvel
