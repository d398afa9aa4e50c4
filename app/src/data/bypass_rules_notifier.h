#pragma once

#include "bypass/bypass_rule.h"
#include "state/state.h"

#include <QList>

namespace tarvel {

/// The user's bypass rules as application state. Holds no rules yet: the engine's reader of the
/// user's direct rules waits for it already.
class BypassRulesNotifier : public state::AsyncNotifier<QList<BypassRule>> {
public:
    QCoro::Task<QList<BypassRule>> build() override;
};

} // namespace tarvel
