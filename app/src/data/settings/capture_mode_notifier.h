#pragma once

#include "data/session/capture_mode.h"
#include "data/settings/settings_notifier.h"
#include "state/notifier.h"

#include <optional>

namespace tarvel {

/// The chosen capture mode: the stored one of exactly that name (the legacy proxy-only flag reads
/// as `systemProxy`), else none (not chosen yet). A set is published first, then saved; saving
/// drops the legacy flag.
class CaptureModeNotifier final
    : public OptionalNamedSettingNotifier<CaptureMode, &AppSettingsStore::loadCaptureMode, &AppSettingsStore::saveCaptureMode,
                                          &captureModeFromName, &captureModeName> {
public:
    /// Publishes `mode`, then saves it.
    QCoro::Task<void> set(CaptureMode mode) { return SettingsNotifier::set(mode); }

protected:
    QCoro::Task<void> save(AppSettingsStore& store, std::optional<CaptureMode> mode) override;
};

extern const state::AsyncNotifierProvider<CaptureModeNotifier> captureModeProvider;

} // namespace tarvel
