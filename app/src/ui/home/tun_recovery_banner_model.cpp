/*
 * Drives the banner for a failed TUN recovery and its reconnect, repair and dismiss actions. The
 * model copies the shared outcome into its own fields through a watch, and its getters derive the
 * texts from those fields and the current localizations. Dismissing and reconnecting both clear
 * the shared outcome rather than the fields, so the banner hides through that same watch.
 */
#include "ui/home/tun_recovery_banner_model.h"
#include "data/session/session_generation.h"

#include "base/detached.h"
#include "data/session/engine_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/notify/notification_localizations.h"
#include "data/notify/notify_providers.h"
#include "data/session/routing_mode_providers.h"
#include "data/session/session_config.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "texts/tun_failure_message.h"
#include "ui/routing/action_context.h"

namespace tarvel {

QCoro::Task<void> reconnectFromTunBanner(state::ProviderContainer& container) {
    // Cleared before the first wait, so the banner goes at once; a later failure here does not
    // bring it back.
    container.notifier(tunRecoveryOutcomeProvider)->setState(std::nullopt);
    try {
        auto reading = container.future(connectionControllerProvider);
        std::shared_ptr<ConnectionController> controller = co_await reading;
        endSessionByUser(container);
        auto disconnecting = controller->disconnect();
        co_await disconnecting;
        // This copy lives across the waits below, so the configuration and the id recorded at the
        // end belong to the same profile even if the active one changes meanwhile.
        const std::optional<SubscriptionProfile> profile = container.read(activeProfileProvider);
        if (!profile) {
            // With no active profile the session stays disconnected.
            co_return;
        }
        auto readingMode = container.future(routingModeProvider);
        const RoutingMode mode = co_await readingMode;
        auto composing = configWithBypass(container, profile->rawYaml);
        const QString configuration = co_await composing;
        auto connecting = controller->connect(configuration, mode);
        co_await connecting;
        // The disconnect above forgot the connected subscription; without it the session would
        // lose the subscription's name and the silent exit's remedy.
        container.notifier(connectedProfileIdProvider)->set(profile->id);
    } catch (...) {
        // The connection state tells the outcome on the home screen.
    }
}

TunRecoveryBannerModel::TunRecoveryBannerModel(state::ProviderContainer& container, HomeActions actions,
                                               QQuickItem* view, QObject* parent)
    : state::ViewModel(container, parent), m_view(view), m_actions(std::move(actions)) {
    watch(tunRecoveryOutcomeProvider, [this](const std::optional<TunRecoveryOutcome>& outcome) {
        // A recovered outcome is stored like any other cause; shown() is what hides it.
        m_cause = outcome ? std::optional(outcome->cause) : std::nullopt;
        m_errorText = outcome ? outcome->coreError.value_or(QString()) : QString();
        emit changed();
    });
    // The labels are looked up on each read, so a new locale only needs the signal to make
    // bindings read them again.
    watch(localeProvider, [this](const auto&) { emit changed(); });
}

QString TunRecoveryBannerModel::message() const {
    // shown() is true only with a cause present, which makes the dereference valid.
    return shown() ? tunFailureMessage(notificationLocalizations(container()), *m_cause) : QString();
}

QString TunRecoveryBannerModel::reconnectLabel() const {
    return notificationLocalizations(container()).homeTunReconnect();
}

QString TunRecoveryBannerModel::repairLabel() const {
    return notificationLocalizations(container()).homeTunRepair();
}

QString TunRecoveryBannerModel::detailsLabel() const {
    return notificationLocalizations(container()).homeTunDetails();
}

QString TunRecoveryBannerModel::dismissLabel() const {
    return notificationLocalizations(container()).homeTunDismiss();
}

QString TunRecoveryBannerModel::okLabel() const {
    return notificationLocalizations(container()).homeOk();
}

void TunRecoveryBannerModel::reconnect() {
    // The task holds the container and not this model, so it can go on after the banner is gone,
    // but the container must outlive it.
    startDetached(reconnectFromTunBanner(container()), QStringLiteral("home: TUN banner reconnect"));
}

void TunRecoveryBannerModel::repair() {
    // Calling an empty std::function would throw.
    if (!m_actions.chooseProtection) {
        return;
    }
    auto context = std::make_shared<ItemActionContext>(m_view, notificationLocalizations(container()));
    // The action is copied into the job, which therefore needs nothing from the model later.
    runDetached([choose = m_actions.chooseProtection, context] { return choose(context); },
                QStringLiteral("home: protection choice"));
}

void TunRecoveryBannerModel::dismiss() {
    container().notifier(tunRecoveryOutcomeProvider)->setState(std::nullopt);
}

} // namespace tarvel
