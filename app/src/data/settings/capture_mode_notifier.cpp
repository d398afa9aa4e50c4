#include "data/settings/capture_mode_notifier.h"

namespace tarvel {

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
