/*
 * Wires subscription data into the provider graph: a repository over the stored list feeds a
 * stream of lists, and the active and the connected profile are each derived from that stream and
 * an id. The subscription service receives callbacks for identity headers, user agent and answer
 * headers, so these values are worked out when it calls them, not when it is built. The
 * repository, its listener and the service are shut down through `onDispose`. Further providers
 * supply device facts, external URL opening and platform helpers, two of which are null pointers
 * here.
 */
#include "data/subscriptions/subscription_providers.h"

#include "base/process_runner.h"
#include "data/logs/app_log_line.h"
#include "data/application/base_providers.h"
#include "data/application/directory_providers.h"
#include "data/session/connection_providers.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/subscriptions/secure_profile_store.h"
#include "data/subscriptions/subscription_identity.h"
#include "platform/device_model_reader.h"
#include "platform/host_capabilities.h"
#include "platform/host_plugins.h"
#include "platform/other_hosts/ios_local_network_permission.h"
#include "subscription/subscription_user_agent.h"

#include <QDesktopServices>

namespace tarvel {

namespace {

/// Forwards the repository's changes after its first list.
struct ProfilesRelay {
    // Its latest value also tells `profilesProvider` whether a change arrived before the first
    // load finished.
    StreamController<QList<SubscriptionProfile>> out;
    Subscription in;
};

QString userAgentOf(const state::Ref& ref, const QString& brandName, AppPlatform platform,
                    const std::shared_ptr<CoreBinaryStore>& cores) {
    // Stays empty while the version is still loading, since the provider is read here and not
    // awaited.
    std::optional<QString> appVersion;
    try {
        if (const auto version = ref.read(appVersionProvider); version.value()) {
            appVersion = version.value()->version;
        }
    } catch (...) {
        // No version: the agent names the brand alone.
    }
    std::optional<QString> storeActive;
    // The store may be null. It is asked on each call, so a core activated after the service was
    // built is named in the next user agent.
    if (cores) {
        storeActive = cores->state().active;
    }
    return subscriptionUserAgent(appVersion, brandName,
                                 subscriptionCoreVersion(hostBundledCoreVersion(platform), storeActive));
}

// Wraps the list in an optional to fit the service's callback. This function doesn't return an
// empty one: a failure to get the headers leaves it as an exception.
QCoro::Task<std::optional<SubscriptionService::HeaderList>> identityHeadersFor(state::Ref ref) {
    auto computing = subscriptionIdentityHeaders(ref);
    SubscriptionService::HeaderList headers = co_await computing;
    co_return std::optional<SubscriptionService::HeaderList>(std::move(headers));
}

QCoro::Task<bool> openExternally(QUrl url) {
    // Checked ahead of both ways of opening, so a file or custom-scheme URL reaches neither the
    // plugin nor the system.
    if (!isOpenableExternalUrl(url)) {
        co_return false;
    }
    if (auto opener = hostPluginChannel(QString::fromLatin1(host::kUrlOpenerChannel))) {
        // A refused launch is "not opened", like the system's own answer.
        bool opened = false;
        // Only a PlatformChannelException is turned into false; any other exception leaves the
        // task and reaches the caller.
        try {
            auto launched = opener->invokeMethod(QStringLiteral("launch"), QVariantMap{{QStringLiteral("url"), url.toString()}});
            opened = (co_await launched).toBool();
        } catch (const PlatformChannelException&) {
            opened = false;
        }
        co_return opened;
    }
    // Reached only when the host has no opener channel; a launch that the plugin refused isn't
    // tried again here.
    co_return QDesktopServices::openUrl(url);
}

} // namespace

const state::Provider<std::shared_ptr<ProfileStore>> profileStoreProvider{
    "profileStoreProvider", [](state::Ref ref) -> std::shared_ptr<ProfileStore> {
        // Watching the folder means that a changed path builds a new store, and through it a new
        // repository.
        return std::make_shared<SecureProfileStore>(ref.watch(appSupportDirProvider));
    }};

const state::Provider<std::shared_ptr<SubscriptionRepository>> subscriptionRepositoryProvider{
    "subscriptionRepositoryProvider", [](state::Ref ref) {
        auto repository = std::make_shared<SubscriptionRepository>(ref.watch(profileStoreProvider));
        // The callback holds its own reference, so the repository still exists when it is
        // disposed.
        ref.onDispose([repository] { repository->dispose(); });
        return repository;
    }};

const state::StreamProvider<QList<SubscriptionProfile>> profilesProvider{
    "profilesProvider", [](state::Ref ref) -> QCoro::Task<Stream<QList<SubscriptionProfile>>> {
        auto repository = ref.watch(subscriptionRepositoryProvider);
        auto relay = std::make_shared<ProfilesRelay>();
        // The relay owns the subscription, so callbacks that held the relay strongly could keep
        // both alive in a cycle.
        std::weak_ptr<ProfilesRelay> weak = relay;
        // Listening before the first load: a change saved meanwhile is not lost.
        relay->in = repository->changes().listen(
            [weak](const QList<SubscriptionProfile>& list) {
                if (auto r = weak.lock()) {
                    r->out.add(list);
                }
            },
            {},
            [weak] {
                if (auto r = weak.lock()) {
                    r->out.close();
                }
            });
        // This strong reference keeps the relay alive after the coroutine has returned; without it
        // the weak callbacks would find nothing to forward to.
        ref.onDispose([relay] { relay->in.cancel(); });
        auto loading = repository->getAll();
        QList<SubscriptionProfile> all = co_await loading;
        // A list relayed during the wait is kept in preference to the loaded one, which may be
        // older. If the load read [A] and a save then published [A, B], adding `all` now would put
        // [A] last and hide B.
        if (!relay->out.latest()) {
            relay->out.add(std::move(all));
        }
        Stream<QList<SubscriptionProfile>> stream = relay->out.stream();
        co_return stream;
    }};

const state::AsyncNotifierProvider<SelectedProfileIdNotifier> selectedProfileIdProvider{"selectedProfileIdProvider"};

// Falls back to the first profile when the id is unset or matches none: with [A, B], the id of B
// gives B, while an unknown id or none gives A. Only an empty list gives no profile.
std::optional<SubscriptionProfile> activeProfileOf(const QList<SubscriptionProfile>& profiles,
                                                   const std::optional<QString>& selectedId) {
    if (profiles.isEmpty()) {
        return std::nullopt;
    }
    if (selectedId) {
        for (const SubscriptionProfile& profile : profiles) {
            if (profile.id == *selectedId) {
                return profile;
            }
        }
    }
    return profiles.front();
}

const state::Provider<std::optional<SubscriptionProfile>> activeProfileProvider{
    "activeProfileProvider", [](state::Ref ref) {
        const auto profiles = ref.watch(profilesProvider);
        const auto selected = ref.watch(selectedProfileIdProvider);
        // A failed read counts as empty; a selection still loading as none.
        const QList<SubscriptionProfile> list =
            profiles.value() && !profiles.hasError() ? *profiles.value() : QList<SubscriptionProfile>();
        // The outer optional is empty until the selection has a value, the inner one when no id is
        // chosen; `value_or` folds both into none. Until the selection has loaded, the first
        // profile therefore counts as active.
        return activeProfileOf(list, selected.value().value_or(std::nullopt));
    }};

const state::NotifierProvider<ConnectedProfileIdNotifier> connectedProfileIdProvider{"connectedProfileIdProvider"};

// Unlike the active profile, this has no fallback to the first one: when the connected id is no
// longer in the list the result is none, so another subscription isn't presented as the connected
// one.
const state::Provider<std::optional<SubscriptionProfile>> connectedProfileProvider{
    "connectedProfileProvider", [](state::Ref ref) -> std::optional<SubscriptionProfile> {
        const std::optional<QString> id = ref.watch(connectedProfileIdProvider);
        const auto profiles = ref.watch(profilesProvider);
        if (!id || !profiles.value() || profiles.hasError()) {
            return std::nullopt;
        }
        for (const SubscriptionProfile& profile : *profiles.value()) {
            if (profile.id == *id) {
                return profile;
            }
        }
        return std::nullopt;
    }};

const state::Provider<std::shared_ptr<SubscriptionService>> subscriptionServiceProvider{
    "subscriptionServiceProvider", [](state::Ref ref) {
        const BrandConfig brand = ref.watch(brandConfigProvider);
        // Keeps the version loaded while the service lives; the agent reads it at every fetch.
        ref.listen(appVersionProvider, [](const auto&, const auto&) {});
        // Platform and core store are read, not watched, so a change in them doesn't replace the
        // service, whereas a changed brand does.
        const AppPlatform platform = ref.read(hostAppPlatformProvider);
        auto cores = ref.read(coreBinaryStoreProvider);
        // The callbacks capture `ref` and the other values by copy, because they run long after
        // this function has returned.
        auto service = std::make_shared<SubscriptionService>(
            [ref] { return identityHeadersFor(ref); }, localNetworkPermissionFor(platform),
            [ref](const SubscriptionHeaders& headers) { storeDnsTunnelFallback(ref, headers); },
            [ref, name = brand.name, platform, cores] { return userAgentOf(ref, name, platform, cores); });
        ref.onDispose([service] { service->close(); });
        return service;
    }};

// When the store can't supply the identifier this future fails, and `subscriptionIdentityHeaders`,
// which awaits it, fails too.
const state::FutureProvider<QString> deviceHwidProvider{
    "deviceHwidProvider", [](state::Ref ref) -> QCoro::Task<QString> {
        auto store = ref.watch(appSettingsStoreProvider);
        auto ensuring = store->ensureDeviceHwid();
        const QString hwid = co_await ensuring;
        co_return hwid;
    }};

const state::FutureProvider<std::optional<QString>> deviceModelProvider{
    "deviceModelProvider", [](state::Ref) -> QCoro::Task<std::optional<QString>> {
        auto reader = deviceModelReaderFor();
        // Having no reader is a normal result, not an error: the model header is then left out.
        if (!reader) {
            co_return std::nullopt;
        }
        auto reading = reader->read();
        const std::optional<QString> model = co_await reading;
        co_return model;
    }};

const state::Provider<std::shared_ptr<InstalledAppsReader>> installedAppsReaderProvider{
    "installedAppsReaderProvider", [](state::Ref ref) {
        return installedAppsReaderFor(ref.watch(platformCapabilitiesProvider).perAppExclusion,
                                      ref.watch(macosPlatformSettingsProvider));
    }};

const state::Provider<std::shared_ptr<AppIconReader>> appIconReaderProvider{
    "appIconReaderProvider", [](state::Ref ref) { return appIconReaderFor(ref.watch(macosPlatformSettingsProvider)); }};

// Hands out a null pointer, so `privateDnsStateProvider` ends with none at its own check; other
// users must check as well.
const state::Provider<std::shared_ptr<PrivateDnsReader>> privateDnsReaderProvider{
    "privateDnsReaderProvider", [](state::Ref) { return std::shared_ptr<PrivateDnsReader>(); }};

// The engine state is watched only for its changes: each one runs the read again, and the value
// itself is dropped.
const state::FutureProvider<std::optional<PrivateDnsState>> privateDnsStateProvider{
    "privateDnsStateProvider", [](state::Ref ref) -> QCoro::Task<std::optional<PrivateDnsState>> {
        (void)ref.watch(engineStateProvider);
        auto reader = ref.watch(privateDnsReaderProvider);
        if (!reader) {
            co_return std::nullopt;
        }
        auto reading = reader->current();
        const std::optional<PrivateDnsState> current = co_await reading;
        co_return current;
    }};

// Changed platform settings build a new capture with a matching backup file. Its lines go to the
// application log under "core".
const state::Provider<std::shared_ptr<MacosDnsCapture>> dnsCaptureProvider{
    "dnsCaptureProvider", [](state::Ref ref) {
        const MacosPlatformSettings platform = ref.watch(macosPlatformSettingsProvider);
        return std::make_shared<MacosDnsCapture>(
            [ref](const QString& line) { addAppLogLine(ref, QStringLiteral("core"), line); }, platform,
            MacosDnsCapture::defaultBackupFile(platform));
    }};

// The pointer is null, so users must test it before calling anything on it.
const state::Provider<std::shared_ptr<WindowsSystemProxy>> systemProxyCaptureProvider{
    "systemProxyCaptureProvider", [](state::Ref) { return std::shared_ptr<WindowsSystemProxy>(); }};

const state::NotifierProvider<TrafficBlockedNotifier> trafficBlockedProvider{"trafficBlockedProvider"};
const state::NotifierProvider<TrafficBlockHeldNotifier> trafficBlockHeldProvider{"trafficBlockHeldProvider"};

// Accepts web addresses that name a host: an https URL with a host passes, while a mailto URL, or
// an https URL whose host is empty, is refused.
bool isOpenableExternalUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Callers get the opener from here, so the check in `openExternally` applies to each URL they
// pass.
const state::Provider<OpenExternalUrl> openExternalUrlProvider{
    "openExternalUrlProvider", [](state::Ref) { return OpenExternalUrl([](QUrl url) { return openExternally(std::move(url)); }); }};

} // namespace tarvel
