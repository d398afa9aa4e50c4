/*
 * Takes the privileged traffic part, or the whole application, off the machine after a
 * confirmation. uninstallProtectionService ends the session, removes either the helper service or
 * the engine's helper, and reports through notifications. uninstallAppFromMachine packs its work
 * into the callbacks of UninstallSteps, lets uninstallApp run them, and ends the process once all
 * is removed. Both work on the shared provider container and test whether it has been disposed
 * before reporting, since a removal can outlast the screen that asked for it.
 */
#include "ui/protection/protection_removal.h"
#include "data/session/session_generation.h"

#include "base/worker.h"
#include "controls/app_message_area.h"
#include "controls/still_shown.h"
#include "data/application/base_providers.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/session/connection_providers.h"
#include "data/stores/json/data_folder_writes.h"
#include "data/application/directory_providers.h"
#include "data/session/engine_providers.h"
#include "data/host/host_state_providers.h"
#include "data/logs/log_notifier.h"
#include "data/notify/notification_localizations.h"
#include "data/notify/notify_providers.h"
#include "data/host/release_host_state.h"
#include "data/subscriptions/subscription_providers.h"
#include "data/application/uninstall_app.h"
#include "i18n/app_localizations.h"
#include "platform/autostart_service.h"
#include "platform/macos_dns_capture.h"
#include "platform/other_hosts/windows_system_proxy.h"
#include "ui/dialogs/app_dialog_host.h"
#include "ui/protection/protection_flow.h"
#include "ui/routing/action_context.h"
#include "vpn_engine/releasable_traffic_block.h"
#include "vpn_engine/removable_helper.h"

#include <QDir>
#include <QQuickWindow>

#include <cstdlib>
#include <stdexcept>

namespace tarvel {

namespace {

QCoro::Task<bool> confirmRemoval(QPointer<QQuickItem> over, QString key, QString actionKey, QString title,
                                 QString body) {
    auto running = askDialog(over.data(), {AppDialogHost::DialogKind::RemovalConfirm,
                                           {{QStringLiteral("objectName"), key},
                                            {QStringLiteral("actionKey"), actionKey},
                                            {QStringLiteral("title"), title},
                                            {QStringLiteral("body"), body}}});
    const QVariant outcome = co_await running;
    // Only a boolean true confirms. An invalid outcome, or one of another type, counts as
    // declined, so no removal starts from it.
    co_return outcome.typeId() == QMetaType::Bool && outcome.toBool();
}

bool isConnected(state::ProviderContainer& container) {
    const auto state = container.read(connectionStateProvider);
    // A state that has no value yet counts as not connected, and the removal then skips the
    // disconnect.
    return state.hasValue() && state.value()->state == EngineState::connected;
}

void showInfo(const std::shared_ptr<ActionContext>& context, const QString& text) {
    if (context->stillShown()) {
        (void)showAppToast(context->screen(), text, AppToastKind::info);
    }
}

/// Deletes the data folder with everything in it, on the shared worker; the stores and the event
/// log write nothing meanwhile and, once it is gone, nothing that would recreate it.
QCoro::Task<void> deleteDataFolder(QString folder) {
    // A folder that does not exist counts as already deleted, so repeating a removal succeeds. The
    // empty path is tested on its own because QDir takes it as the working directory, which would
    // exist and be deleted.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        co_return;
    }
    DataFolderWrites& writes = DataFolderWrites::instance();
    auto holding = writes.hold(folder);
    // The hold has to be in place before the worker starts, or a store could write into the folder
    // while it is being emptied.
    co_await holding;
    bool deleted = false;
    // An exception from the worker is dropped here so that the hold is released on both paths.
    // `deleted` then stays false, which tells the writers the folder was not removed and raises
    // the error below.
    try {
        auto removing = runOnWorker([folder] { return QDir(folder).removeRecursively(); });
        deleted = co_await removing;
    } catch (...) {
    }
    writes.release(folder, deleted);
    if (!deleted) {
        throw std::runtime_error("the folder could not be deleted");
    }
}

} // namespace

void _hardExit() {
    // std::_Exit runs no static destructors and no atexit handlers, so none of them can write
    // files back after the data has been deleted.
    std::_Exit(0);
}

const state::Provider<std::function<void()>> hardExitProvider{
    "hardExitProvider", [](state::Ref) { return std::function<void()>([] { _hardExit(); }); }};

QCoro::Task<void> uninstallProtectionService(std::shared_ptr<ActionContext> context, state::ProviderContainer& container) {
    std::shared_ptr<HelperService> helper = container.read(helperServiceProvider);
    std::shared_ptr<RemovableHelper> removable;
    // The engine is asked only when there is no helper service, so at most one of the two removals
    // applies. The cast pointer shares ownership and keeps the engine alive through the waits.
    if (!helper) {
        auto waitingEngine = container.future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waitingEngine;
        removable = std::dynamic_pointer_cast<RemovableHelper>(engine);
    }
    // With nothing to remove, or no screen left to ask over, the flow ends before a confirmation
    // is attempted.
    if ((!helper && !removable) || !context->stillShown()) {
        co_return;
    }
    const AppLocalizations& texts = context->localizations();
    const QString name = container.read(brandConfigProvider).name;
    auto asking = confirmRemoval(context->screen(), QStringLiteral("service-remove-confirm"),
                                 QStringLiteral("service-remove-confirm-action"), texts.protectionRemoveServiceTitle(),
                                 helper ? texts.protectionRemoveServiceBodyHelper(name)
                                        : texts.protectionRemoveServiceBodyMac(name));
    const bool confirmed = co_await asking;
    if (!confirmed) {
        co_return;
    }

    // Two flags keep three results apart: not removed, removed with the mode unsaved, and removed
    // completely. `modeSaved` starts as true because removing the engine's helper stores no mode.
    bool removed = false;
    bool modeSaved = true;
    try {
        // The session is ended before the part that carries it is removed. If the disconnect
        // throws, the removal is not tried and the failure notice is shown.
        if (isConnected(container)) {
            auto waitingController = container.future(connectionControllerProvider);
            std::shared_ptr<ConnectionController> controller = co_await waitingController;
            endSessionByUser(container);
            auto disconnecting = controller->disconnect();
            co_await disconnecting;
        }
        if (!helper) {
            auto removing = removable->removeHelper();
            co_await removing;
        } else {
            auto removing = helper->uninstall();
            co_await removing;
        }
        removed = true;
    } catch (...) {
    }
    // The service is gone once its uninstall answered; a capture mode that then fails to save
    // does not bring it back.
    if (removed && helper && !container.disposed()) {
        try {
            auto storing = storeCaptureMode(container, CaptureMode::systemProxy);
            co_await storing;
        } catch (...) {
            modeSaved = false;
        }
    }
    // Texts and notifier both come from the container, so once it is disposed even a finished
    // removal ends without a notice.
    if (container.disposed()) {
        co_return;
    }
    // The result uses the notification texts and not the screen's, so it can be reported after the
    // screen has closed.
    const AppLocalizations& notices = notificationLocalizations(container);
    const Notify notify = container.read(notifyProvider);
    if (!removed) {
        notify(notify_events::serviceRemoveFailed, notices.protectionServiceRemoveFailed());
        co_return;
    }
    // Done before the check of `modeSaved`, because the service is gone even when the new mode
    // could not be stored.
    container.invalidate(protectionFullProvider);
    container.invalidate(removableHelperInstalledProvider);
    if (!modeSaved) {
        notify(notify_events::serviceRemovedModeUnsaved, notices.protectionServiceRemovedModeUnsaved());
        co_return;
    }
    notify(notify_events::serviceRemoved, notices.protectionServiceRemoved());
}

QCoro::Task<void> uninstallAppFromMachine(std::shared_ptr<ActionContext> context, state::ProviderContainer& container) {
    const AppLocalizations& texts = context->localizations();
    const QString name = container.read(brandConfigProvider).name;
    // The window, for the final dialog when the screen has gone by then.
    QQuickItem* view = context->screen();
    const QPointer<QQuickWindow> window(view ? view->window() : nullptr);
    auto asking = confirmRemoval(view, QStringLiteral("uninstall-confirm"), QStringLiteral("uninstall-confirm-action"),
                                 texts.protectionUninstallTitle(name), texts.protectionUninstallBody());
    const bool confirmed = co_await asking;
    if (!confirmed) {
        co_return;
    }

    // The steps may still log after the container has been disposed; such messages are dropped.
    auto logOf = [&container](const QString& message) {
        if (!container.disposed()) {
            container.notifier(logStoreProvider)->add(LogLevel::info, message, QStringLiteral("core"));
        }
    };
    // Tells a data folder left behind from other failures when the closing message is chosen. The
    // steps refer to this local, which is valid because uninstallApp is awaited before this
    // function returns.
    bool dataStepFailed = false;
    UninstallSteps steps;
    steps.log = logOf;
    // Ends the session first and then hands the host back, so DNS and proxy settings are not
    // released under a live connection.
    steps.stop = [&container, logOf]() -> QCoro::Task<void> {
        auto waitingController = container.future(connectionControllerProvider);
        std::shared_ptr<ConnectionController> controller = co_await waitingController;
        if (container.read(engineStateProvider) == EngineState::connected) {
            endSessionByUser(container);
            auto disconnecting = controller->disconnect();
            co_await disconnecting;
        }
        auto waitingEngine = container.future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waitingEngine;
        std::shared_ptr<MacosDnsCapture> dns = container.read(dnsCaptureProvider);
        std::shared_ptr<WindowsSystemProxy> proxy = container.read(systemProxyCaptureProvider);
        // A release step stays empty when the container supplies no such object. With no DNS
        // capture but a system proxy, for example, `dnsStep` is empty and `proxyStep` is callable.
        HostReleaseStep dnsStep;
        if (dns) {
            dnsStep = [dns]() -> QCoro::Task<void> {
                auto releasing = dns->release();
                (void)co_await releasing;
            };
        }
        HostReleaseStep proxyStep;
        if (proxy) {
            proxyStep = [proxy]() -> QCoro::Task<void> {
                auto releasing = proxy->release();
                co_await releasing;
            };
        }
        // The cast gives null for an engine without a releasable traffic block. `engine` stays in
        // scope during the wait and keeps the raw pointer valid.
        auto releasing = releaseHostState(dynamic_cast<ReleasableTrafficBlock*>(engine.get()), logOf, dnsStep,
                                          proxyStep, QStringLiteral("the app is being removed from this machine"));
        co_await releasing;
    };
    // True means that no helper remains: the engine has none, it was not installed, or it has just
    // been removed. Only a throwing removeHelper answers false; an exception from the engine
    // lookup or the installed check passes out of the step.
    steps.removeHelper = [&container]() -> QCoro::Task<bool> {
        auto waitingEngine = container.future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waitingEngine;
        auto removable = std::dynamic_pointer_cast<RemovableHelper>(engine);
        if (!removable) {
            co_return true;
        }
        auto checking = removable->helperInstalled();
        const bool installed = co_await checking;
        if (!installed) {
            co_return true;
        }
        try {
            auto removing = removable->removeHelper();
            co_await removing;
        } catch (...) {
            co_return false;
        }
        co_return true;
    };
    steps.removeLoginItem = [&container]() -> QCoro::Task<void> {
        // Without an autostart service there is no login item to disable, and the step completes
        // as done.
        if (std::shared_ptr<AutostartService> autostart = container.read(autostartServiceProvider)) {
            auto disabling = autostart->disable();
            co_await disabling;
        }
    };
    steps.deleteAppData = [&container, &dataStepFailed]() -> QCoro::Task<void> {
        const QString folder = container.read(appSupportDirProvider);
        try {
            auto deleting = deleteDataFolder(folder);
            co_await deleting;
        } catch (...) {
            // The flag only selects the message shown later; the rethrow is what makes the step
            // itself fail.
            dataStepFailed = true;
            throw;
        }
    };
    // The order of the steps is decided by uninstallApp, not by the order in which they were
    // assigned above.
    auto removing = uninstallApp(std::move(steps));
    const UninstallResult result = co_await removing;

    if (result.outcome == UninstallOutcome::removed) {
        // Taken before the final dialog, because the container may be disposed while that dialog
        // is open. If it already is, the built-in exit is used directly.
        std::function<void()> hardExit = container.disposed() ? std::function<void()>([] { _hardExit(); })
                                                              : container.read(hardExitProvider);
        // Nothing of the application is left to run on: "Removed" over the screen, else over the
        // window's root, else the process ends at once.
        QQuickItem* where = context->stillShown() ? context->screen()
                            : window                  ? window->contentItem()
                                                      : nullptr;
        if (where) {
            auto showing = askDialog(where, {AppDialogHost::DialogKind::UninstallDone,
                                             {{QStringLiteral("brandName"), name}}});
            co_await showing;
        }
        // The default exit does not return; the co_return after it serves a replacement that does.
        hardExit();
        co_return;
    }
    // An unsuccessful outcome is told only on the screen that asked. If that screen has closed,
    // the flow ends without a message.
    if (!context->stillShown()) {
        co_return;
    }
    // A remaining helper has its own text and takes precedence. For the other outcomes,
    // `dataStepFailed` picks between leftover data and a general failure.
    if (result.outcome == UninstallOutcome::helperRemains) {
        showInfo(context, texts.protectionUninstallHelperRemains());
    } else {
        showInfo(context, dataStepFailed ? texts.protectionUninstallDataRemains() : texts.protectionUninstallFailed());
    }
}

} // namespace tarvel
