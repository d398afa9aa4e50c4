#pragma once

#include "state/notifier.h"

#include <qcoro/qcorotask.h>

namespace tarvel {

/// Whether the application starts at login, as the host's login item says; nothing is kept in the
/// settings file. A set is shown at once; when the host refuses it, the switch reads the host
/// again so it shows what is really registered.
class AutostartNotifier final : public state::AsyncNotifier<bool> {
public:
    QCoro::Task<bool> build() override;
    /// Never fails.
    QCoro::Task<void> set(bool enabled);

private:
    QCoro::Task<bool> readHost();
};

extern const state::AsyncNotifierProvider<AutostartNotifier> autostartProvider;

} // namespace tarvel
