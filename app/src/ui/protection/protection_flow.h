#pragma once

#include "data/session/capture_mode.h"
#include "state/provider.h"
#include "state/provider_container.h"
#include "subscription/subscription_exception.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

class ActionContext;

/// What the protection choice ended with: full protection installed and healthy, or the system proxy.
enum class ProtectChoice { full, proxy };

/// The one path of a connect the user starts: asks consent before the privileged helper's first
/// install (macOS) or offers the protection choice (helper service, no capture mode yet), rechecks
/// a subscription refused last time and starts the session on the active subscription with the
/// user's direct rules. A failed session start is passed on; the screen gone before a dialog
/// stops it silently.
QCoro::Task<void> connectWithProtection(std::shared_ptr<ActionContext> context, state::ProviderContainer& container);

/// True when the engine is the macOS engine and its privileged helper is not installed; false
/// otherwise and on any failure.
QCoro::Task<bool> privilegedInstallNeedsConsent(state::ProviderContainer& container);

/// Asks before the helper's install; true only for Continue (closing it is Cancel).
QCoro::Task<bool> showPrivilegedInstallDialog(std::shared_ptr<ActionContext> context);

/// The protection choice of a host with the helper service; none when dismissed.
QCoro::Task<std::optional<ProtectChoice>> showProtectionDialog(std::shared_ptr<ActionContext> context,
                                                               state::ProviderContainer& container);

/// Installs the helper service (its elevation prompt) and waits for it to answer healthy; false
/// without a service, without its executable and on any failure.
QCoro::Task<bool> tryInstallFullProtection(state::ProviderContainer& container);

/// Stores the capture mode once the stored one has loaded.
QCoro::Task<void> storeCaptureMode(state::ProviderContainer& container, CaptureMode mode);

/// Stores `tun` (not waited for) and reads full protection again.
void applyFullProtectionInstalled(state::ProviderContainer& container);

/// The capture-mode switch: `tun` without a healthy service offers the protection choice and
/// changes nothing else; a mode already stored changes nothing; otherwise the session restarts on
/// the new mode.
QCoro::Task<void> setCaptureMode(std::shared_ptr<ActionContext> context, state::ProviderContainer& container,
                                 CaptureMode mode);

/// Stores `mode` and, when a session ran, restarts it on the subscription and routing mode read
/// before anything changed (no consent, no recheck). Failures are passed on; one after the
/// disconnect leaves the session down.
QCoro::Task<void> _applyModeWithReconnect(state::ProviderContainer& container, CaptureMode mode);

} // namespace tarvel
