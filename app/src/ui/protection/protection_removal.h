#pragma once

#include "state/provider.h"
#include "state/provider_container.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarvel {

class ActionContext;

/// Ends the process at once with status 0 (no quit flow, no clean-up); never returns.
[[noreturn]] void _hardExit();
/// How the process ends after a complete removal; `_hardExit` unless a test hands its own.
extern const state::Provider<std::function<void()>> hardExitProvider;

/// Removes the privileged part that captures traffic (the macOS helper, or the Windows helper
/// service, after which the system proxy captures traffic), behind a confirmation. Completes when
/// it is done, failed (an important notice) or declined.
QCoro::Task<void> uninstallProtectionService(std::shared_ptr<ActionContext> context, state::ProviderContainer& container);

/// Takes everything the application put on the machine off again, behind a confirmation: hands
/// the host back, removes the helper, the login item and the application's data, then tells the
/// user to move the application to the Trash and ends the process. Completes when declined or when
/// an unsuccessful outcome was shown.
QCoro::Task<void> uninstallAppFromMachine(std::shared_ptr<ActionContext> context, state::ProviderContainer& container);

} // namespace tarvel
