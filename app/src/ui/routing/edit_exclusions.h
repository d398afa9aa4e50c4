#pragma once

#include "data/exclusions/exclusion_save_exception.h"
#include "data/logs/log_notifier.h"
#include "i18n/app_localizations.h"
#include "state/provider_container.h"
#include "ui/routing/action_context.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace tarvel {

/// The result of an exclusion edit: the action's value, or none when the save failed.
template <typename T>
using ExclusionEditResult = std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>>;

/// The one path through which the bypass-rule and excluded-app screens save a change. Runs
/// `action` (a change through the exclusion notifiers) and gives its result. A failed save
/// (`ExclusionSaveException`) is logged at warning under "vpn" and shown, only while the calling
/// screen is still shown: as an error toast, or through `onFailure` when the caller shows it
/// inline (then the screen's messages are left alone). Any other failure reaches the caller.
template <typename T>
QCoro::Task<ExclusionEditResult<T>> editExclusions(std::shared_ptr<ActionContext> context,
                                                   state::ProviderContainer& container,
                                                   std::function<QCoro::Task<T>()> action,
                                                   std::function<void(const QString&)> onFailure = {}) {
    const AppLocalizations& texts = context->localizations();
    auto log = container.notifier(logStoreProvider);
    if (!onFailure) {
        context->dismissToast();
    }
    std::optional<QString> failure;
    try {
        auto running = action();
        if constexpr (std::is_void_v<T>) {
            co_await running;
            co_return ExclusionEditResult<T>(std::monostate{});
        } else {
            T result = co_await running;
            co_return ExclusionEditResult<T>(std::move(result));
        }
    } catch (const ExclusionSaveException& e) {
        failure = QString::fromStdString(e.what());
    }
    if (!context->stillShown()) {
        co_return std::nullopt;
    }
    log->add(LogLevel::warning, *failure, QStringLiteral("vpn"));
    const QString text = texts.exclusionSaveFailed();
    if (onFailure) {
        onFailure(text);
    } else {
        context->showErrorToast(text);
    }
    co_return std::nullopt;
}

} // namespace tarvel
