#pragma once

#include "state/state.h"

#include <QStringList>

namespace tarvel {

/// The applications that bypass the tunnel (bundle paths on macOS) as application state. Holds
/// none yet: the engine's reader of the user's direct rules waits for it already.
class ExcludedAppsNotifier : public state::AsyncNotifier<QStringList> {
public:
    QCoro::Task<QStringList> build() override;
};

} // namespace tarvel
