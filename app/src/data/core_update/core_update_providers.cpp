/*
 * Wires the core updater to its store, release source, health checker and log, and publishes its
 * state, whether it applies here and which core version is in use. The answers depend on the
 * engine: one that is a `HelperServiceCore` runs its core through the service, so the store's own
 * copies say nothing about it. The updater asks for the core's owner through a callback, which
 * looks at the engine at that moment.
 */
#include "data/core_update/core_update_providers.h"

#include "base/stream.h"
#include "data/logs/app_log_line.h"
#include "data/application/base_providers.h"
#include "data/application/directory_providers.h"
#include "data/session/engine_providers.h"
#include "data/core_update/service_core_owner.h"
#include "platform/host_capabilities.h"
#include "service/helper_program.h"
#include "update/github_release_source.h"
#include "update/mihomo_health_checker.h"

#include <QDebug>

namespace tarvel {

using state::Ref;

// Gives null for a null engine as well as for another kind. The pointer is borrowed: the caller
// must hold the engine's `shared_ptr` while using it.
HelperServiceCore* serviceEngineOf(VpnEngine* engine) { return dynamic_cast<HelperServiceCore*>(engine); }

namespace {

// False for a null helper too, since a `dynamic_cast` of null yields null.
bool isHelperPipe(const std::shared_ptr<HelperService>& helper) {
    return dynamic_cast<HelperProgram*>(helper.get()) != nullptr;
}

void logUpdaterLine(const Ref& ref, const QString& line) {
    qDebug().noquote() << line;
    addAppLogLine(ref, QStringLiteral("core"), line);
}

// Three cases: a host that does not manage core binaries gives false before the engine is asked
// for; an engine outside the service gives true; a service engine gives true only if the helper is
// a `HelperProgram`.
QCoro::Task<bool> updaterApplies(Ref ref) {
    const PlatformCapabilities capabilities = ref.watch(platformCapabilitiesProvider);
    if (!capabilities.managesCoreBinaries) {
        co_return false;
    }
    // Watched before the await, so the helper is a dependency even when the engine turns out not
    // to need it.
    const std::shared_ptr<HelperService> helper = ref.watch(helperServiceProvider);
    auto waiting = ref.watchFuture(engineProvider);
    const std::shared_ptr<VpnEngine> engine = co_await waiting;
    if (serviceEngineOf(engine.get()) == nullptr) {
        co_return true;
    }
    co_return isHelperPipe(helper);
}

// No path means no version, and the store is not asked.
QCoro::Task<std::optional<QString>> versionOf(std::shared_ptr<CoreBinaryStore> store, std::optional<QString> path) {
    if (!path) {
        co_return std::nullopt;
    }
    auto reading = store->readBinaryVersion(*path);
    std::optional<QString> version = co_await reading;
    co_return version;
}

// Picks the first source that fits: the shipped version, then the service's running core, then the
// store's active version, then the version read from the bundled binary.
QCoro::Task<std::optional<QString>> coreVersionInUse(Ref ref) {
    // The shipped core first: on macOS neither the engine nor the store is asked.
    if (auto shipped = hostBundledCoreVersion(ref.watch(hostAppPlatformProvider))) {
        co_return shipped;
    }
    const std::shared_ptr<CoreBinaryStore> store = ref.watch(coreBinaryStoreProvider);
    auto waiting = ref.watchFuture(engineProvider);
    const std::shared_ptr<VpnEngine> engine = co_await waiting;
    // `service` stays valid over the awaits below because `engine` in this frame keeps the object
    // alive.
    if (HelperServiceCore* service = serviceEngineOf(engine.get())) {
        // The service's core or nothing: the store's copies are not what it runs.
        auto asking = service->runningCorePath();
        const std::optional<QString> running = co_await asking;
        auto reading = versionOf(store, running);
        std::optional<QString> version = co_await reading;
        co_return version;
    }
    // The active entry already is a version, so no binary is read; only the fallback below has to
    // read one.
    if (auto active = store->state().active) {
        co_return active;
    }
    auto reading = versionOf(store, store->discoverBundledBinary());
    std::optional<QString> version = co_await reading;
    co_return version;
}

} // namespace

// A null owner is a regular answer, given when the engine is not the service's or the helper is
// not a `HelperProgram`. Uses `future` and `read` instead of the watching calls, as it runs on the
// updater's request and not while a provider is built.
QCoro::Task<std::shared_ptr<ExternalCoreOwner>> resolveCoreOwner(Ref ref) {
    auto waiting = ref.future(engineProvider);
    const std::shared_ptr<VpnEngine> engine = co_await waiting;
    if (serviceEngineOf(engine.get()) == nullptr) {
        co_return std::shared_ptr<ExternalCoreOwner>();
    }
    std::shared_ptr<HelperService> helper = ref.read(helperServiceProvider);
    if (!isHelperPipe(helper)) {
        co_return std::shared_ptr<ExternalCoreOwner>();
    }
    co_return std::make_shared<ServiceCoreOwner>(ref, std::move(helper));
}

// The dispose callback holds its own reference, so the source still exists when it is closed.
const state::Provider<std::shared_ptr<CoreReleaseSource>> coreReleaseSourceProvider(
    "coreReleaseSourceProvider", [](Ref ref) -> std::shared_ptr<CoreReleaseSource> {
        auto source = std::make_shared<GithubReleaseSource>();
        ref.onDispose([source] { source->close(); });
        return source;
    });

const state::Provider<std::shared_ptr<CoreHealthChecker>> coreHealthCheckerProvider(
    "coreHealthCheckerProvider",
    [](Ref) -> std::shared_ptr<CoreHealthChecker> { return std::make_shared<MihomoHealthChecker>(); });

// Both lambdas capture `ref` by value, because the updater calls them after this builder has
// returned.
const state::Provider<std::shared_ptr<CoreUpdater>> coreUpdaterProvider(
    "coreUpdaterProvider", [](Ref ref) {
        auto updater = CoreUpdater::create(
            ref.watch(coreBinaryStoreProvider), ref.watch(coreReleaseSourceProvider), ref.watch(coreHealthCheckerProvider),
            [ref](const QString& line) { logUpdaterLine(ref, line); }, [ref] { return resolveCoreOwner(ref); });
        ref.onDispose([updater] { updater->dispose(); });
        return updater;
    });

// Relays the updater's states and errors through a controller of its own, seeded with the current
// state, so a listener need not wait for the next change. The relay callbacks hold the controller
// weakly; the dispose callback holds both it and the subscription, which keeps forwarding going
// until then.
const state::StreamProvider<CoreUpdateState> coreUpdateStateProvider(
    "coreUpdateStateProvider", state::StreamProvider<CoreUpdateState>::SyncBuild([](Ref ref) {
        const std::shared_ptr<CoreUpdater> updater = ref.watch(coreUpdaterProvider);
        // The updater's stream carries only later states: start from its current one.
        auto states = std::make_shared<StreamController<CoreUpdateState>>(updater->state());
        std::weak_ptr<StreamController<CoreUpdateState>> weak = states;
        auto forwarding = std::make_shared<Subscription>(updater->stateStream().listen(
            [weak](const CoreUpdateState& state) {
                if (auto to = weak.lock()) {
                    to->add(state);
                }
            },
            [weak](std::exception_ptr error) {
                if (auto to = weak.lock()) {
                    to->addError(error);
                }
            }));
        // Cancel first, then close: in this order no state is forwarded into a closed controller.
        ref.onDispose([states, forwarding] {
            forwarding->cancel();
            states->close();
        });
        return states->stream();
    }));

const state::FutureProvider<bool> coreUpdaterAppliesProvider("coreUpdaterAppliesProvider", updaterApplies);

const state::FutureProvider<std::optional<QString>> coreVersionProvider("coreVersionProvider", coreVersionInUse);

} // namespace tarvel
