#pragma once

#include "data/subscriptions/profile_id_notifiers.h"
#include "data/session/traffic_block_notifiers.h"
#include "platform/app_icons.h"
#include "platform/installed_apps.h"
#include "platform/macos_dns_capture.h"
#include "platform/other_hosts/private_dns.h"
#include "platform/other_hosts/windows_system_proxy.h"
#include "state/state.h"
#include "subscription/profile_store.h"
#include "subscription/subscription_profile.h"
#include "subscription/subscription_repository.h"
#include "subscription/subscription_service.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

/// The subscription file's store (a `SecureProfileStore` in the support folder).
extern const state::Provider<std::shared_ptr<ProfileStore>> profileStoreProvider;
/// The subscription list; disposed with its provider (the retry of an unreadable file rebuilds it).
extern const state::Provider<std::shared_ptr<SubscriptionRepository>> subscriptionRepositoryProvider;
/// The stored subscriptions: the whole list first, then every change; a failed read is its error.
extern const state::StreamProvider<QList<SubscriptionProfile>> profilesProvider;
extern const state::AsyncNotifierProvider<SelectedProfileIdNotifier> selectedProfileIdProvider;
/// The selected subscription, else the first one, none when there is none.
extern const state::Provider<std::optional<SubscriptionProfile>> activeProfileProvider;
extern const state::NotifierProvider<ConnectedProfileIdNotifier> connectedProfileIdProvider;
/// The subscription the session runs on, none when its id names none.
extern const state::Provider<std::optional<SubscriptionProfile>> connectedProfileProvider;
/// The one subscription service; closed when the brand changes it.
extern const state::Provider<std::shared_ptr<SubscriptionService>> subscriptionServiceProvider;
/// The device identifier sent with fetches (stored once made).
extern const state::FutureProvider<QString> deviceHwidProvider;
/// The machine's model, none when it cannot be read.
extern const state::FutureProvider<std::optional<QString>> deviceModelProvider;
extern const state::Provider<std::shared_ptr<InstalledAppsReader>> installedAppsReaderProvider;
extern const state::Provider<std::shared_ptr<AppIconReader>> appIconReaderProvider;
/// None on macOS: the host has no private-DNS setting.
extern const state::Provider<std::shared_ptr<PrivateDnsReader>> privateDnsReaderProvider;
/// The host's private-DNS setting, read again on every engine-state change.
extern const state::FutureProvider<std::optional<PrivateDnsState>> privateDnsStateProvider;
/// The system DNS capture, its backup file in the per-user support folder.
extern const state::Provider<std::shared_ptr<MacosDnsCapture>> dnsCaptureProvider;
/// None on macOS.
extern const state::Provider<std::shared_ptr<WindowsSystemProxy>> systemProxyCaptureProvider;
extern const state::NotifierProvider<TrafficBlockedNotifier> trafficBlockedProvider;
extern const state::NotifierProvider<TrafficBlockHeldNotifier> trafficBlockHeldProvider;

/// Opens an address in the system browser; answers whether it was opened.
using OpenExternalUrl = std::function<QCoro::Task<bool>(QUrl)>;
/// Opens only http and https addresses with a host: provider pages come from answer headers.
extern const state::Provider<OpenExternalUrl> openExternalUrlProvider;

/// Whether `url` may be handed to the system browser: http or https with a host.
[[nodiscard]] bool isOpenableExternalUrl(const QUrl& url);

/// The active subscription of `profiles`: the one with `selectedId`, else the first.
[[nodiscard]] std::optional<SubscriptionProfile> activeProfileOf(const QList<SubscriptionProfile>& profiles,
                                                                 const std::optional<QString>& selectedId);

} // namespace tarvel
