#pragma once

#include "state/provider.h"

namespace tarvel {

/// Keeps the mobile host's persistent session notification in step with the connection summary
/// and the language: posts the status and action words while connected, only when they change.
/// Does nothing for any other engine (so never on macOS). Failures are ignored.
extern const state::Provider<state::NoValue> sessionNoticeProvider;

} // namespace tarvel
