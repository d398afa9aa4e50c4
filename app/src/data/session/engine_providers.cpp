/*
 * Builds the VPN engine and the connection controller on top of it, and wires both to the state
 * graph. The engine gets callbacks that write log lines and block flags into providers and that
 * read the kill switch, direct rules and secret back; the controller gets an exit decision and a
 * note saver. Disposal and note saving run detached, because the callbacks that start them are not
 * coroutines and cannot wait. A separate listener lifts a held traffic block when the kill switch
 * goes off, and the last function prepares the work folder for child cores.
 */
#include "data/session/engine_providers.h"

#include "base/detached.h"
#include "data/logs/app_log_line.h"
#include "data/application/base_providers.h"
#include "data/settings/stored_settings.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/session/session_config.h"
#include "data/subscriptions/subscription_providers.h"
#include "connection/exit_choice.h"
#include "platform/macos_vpn_engine.h"
#include "vpn_engine/releasable_traffic_block.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvel {

namespace {

// The engine's callbacks are plain functions over values (never coroutine lambdas), so every
// coroutine frame owns what it uses.

QCoro::Task<bool> readKillSwitch(state::Ref ref) {
    // Waits for the setting to load instead of assuming a value; a failed load propagates to the
    // engine.
    auto waiting = ref.future(killSwitchProvider);
    const bool on = co_await waiting;
    co_return on;
}

QCoro::Task<QString> readSecret(std::shared_ptr<AppSettingsStore> store) {
    auto ensuring = store->ensureControllerSecret();
    const QString secret = co_await ensuring;
    co_return secret;
}

// The two flags have different readers: the connection summary shows `blocked`, while the
// kill-switch listener asks `held` before it releases anything.
void setTrafficBlock(const state::Ref& ref, bool blocked, bool held) {
    try {
        ref.notifier(trafficBlockedProvider)->set(blocked);
        ref.notifier(trafficBlockHeldProvider)->set(held);
    } catch (const state::ProviderDisposedError&) {
        // The container is going away; nobody reads the flags any more.
    }
}

// The pointer is passed by value so that this frame keeps the engine alive until its asynchronous
// dispose ends, even after the provider has dropped it.
QCoro::Task<void> disposeEngine(std::shared_ptr<VpnEngine> engine) {
    auto disposing = engine->dispose();
    co_await disposing;
}

QCoro::Task<void> disposeController(std::shared_ptr<ConnectionController> controller) {
    auto disposing = controller->dispose();
    co_await disposing;
}

// Swallows every failure because it is started detached, with no caller left to handle one.
QCoro::Task<void> saveNoteQuietly(std::shared_ptr<AppSettingsStore> store, std::optional<SessionNote> note) {
    try {
        auto saving = store->saveSessionNote(std::move(note));
        co_await saving;
    } catch (...) {
        // A lost note only costs the session's start time after a restart.
    }
}

QCoro::Task<void> releaseForKillSwitch(state::Ref ref) {
    try {
        auto waiting = ref.future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waiting;
        // Holding a block is an optional ability: for an engine without this interface the cast
        // gives null and nothing is released.
        if (auto* block = dynamic_cast<ReleasableTrafficBlock*>(engine.get())) {
            auto releasing = block->releaseTrafficBlock(QString::fromLatin1(kKillSwitchOffReason));
            co_await releasing;
        }
    } catch (...) {
        // Nothing to lift, or the engine is gone.
    }
}

} // namespace

// Everything watched here is a build input, so a change in one rebuilds the provider, which
// disposes the old engine and makes a new one. The kill switch, direct rules and secret are
// fetched through callbacks at the moment the engine asks, so changing them does not replace the
// engine.
const state::FutureProvider<std::shared_ptr<VpnEngine>> engineProvider{
    "engineProvider", [](state::Ref ref) -> QCoro::Task<std::shared_ptr<VpnEngine>> {
        auto store = ref.watch(appSettingsStoreProvider);
        auto resolvers = ref.watch(systemDnsResolversProvider);
        auto capture = ref.watch(dnsCaptureProvider);
        const MacosPlatformSettings platform = ref.watch(macosPlatformSettingsProvider);
        auto clock = ref.watch(wallClockProvider);
        auto engine = std::make_shared<MacosVpnEngine>(
            capture, resolvers, [ref](const QString& line) { addAppLogLine(ref, QStringLiteral("core"), line); },
            [ref](bool blocked, bool held) { setTrafficBlock(ref, blocked, held); },
            [ref] { return readKillSwitch(ref); }, [ref] { return currentUserDirectRules(ref); },
            [store] { return readSecret(store); }, platform, MacosVpnEngine::Settings(), MacosEnginePartsOptions(),
            clock);
        std::shared_ptr<VpnEngine> result = engine;
        // The capture shares ownership, so the engine still exists when the dispose callback
        // starts the detached shutdown.
        ref.onDispose([result] { startDetached(disposeEngine(result), QStringLiteral("engine dispose")); });
        co_return result;
    }};

// Runs when the controller asks, not during a provider build, so it reads its sources instead of
// watching them. The pin is loaded from the store on each call, which lets a newly saved one count
// at the next decision without a rebuild.
QCoro::Task<bool> decideExit(state::Ref ref, QString group) {
    try {
        auto waiting = ref.future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waiting;
        auto store = ref.read(appSettingsStoreProvider);
        auto loading = store->loadPinnedExit(group);
        const std::optional<QString> pinned = co_await loading;
        auto choosing = applyExitChoice(
            engine, group, [ref](const QString& line) { addAppLogLine(ref, QStringLiteral("routing"), line); },
            pinned);
        const bool switched = co_await choosing;
        co_return switched;
    } catch (...) {
        co_return false;
    }
}

const state::FutureProvider<std::shared_ptr<ConnectionController>> connectionControllerProvider{
    "connectionControllerProvider", [](state::Ref ref) -> QCoro::Task<std::shared_ptr<ConnectionController>> {
        auto store = ref.watch(appSettingsStoreProvider);
        const std::optional<SessionNote> remembered = ref.watch(rememberedSessionProvider);
        auto clock = ref.watch(wallClockProvider);
        // Watched, so a rebuilt engine also rebuilds the controller instead of leaving it attached
        // to the old one.
        auto waiting = ref.watchFuture(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waiting;
        auto controller = std::make_shared<ConnectionController>(
            engine, [ref](QString group) { return decideExit(ref, std::move(group)); },
            [store](std::optional<SessionNote> note) {
                // The controller does not wait for the write; the store is captured by value so
                // that the detached save owns it.
                startDetached(saveNoteQuietly(store, std::move(note)), QStringLiteral("session note save"));
            },
            remembered, clock);
        ref.onDispose([controller] {
            startDetached(disposeController(controller), QStringLiteral("connection controller dispose"));
        });
        co_return controller;
    }};

const state::Provider<bool> canHoldTrafficProvider{"canHoldTrafficProvider", [](state::Ref ref) {
    const auto engine = ref.watch(engineProvider);
    // The first test covers an engine that is still loading or failed to load; the cast then
    // checks for the same interface that `releaseForKillSwitch` uses.
    return engine.value() && dynamic_cast<ReleasableTrafficBlock*>(engine.value()->get()) != nullptr;
}};

const state::Provider<bool> sessionOutlivesAppProvider{"sessionOutlivesAppProvider", [](state::Ref ref) {
    // Only an in-process core ends with the application, and macOS runs none.
    (void)ref.watch(engineProvider);
    return true;
}};

// Yields no useful value: the listener set up during the build is its whole effect, so it works
// only while something keeps this provider alive.
const state::Provider<state::NoValue> killSwitchReleaseProvider{"killSwitchReleaseProvider", [](state::Ref ref) {
    ref.listen(killSwitchProvider, [ref](const std::optional<state::AsyncValue<bool>>& previous,
                                         const state::AsyncValue<bool>& next) {
        // Only a known change from on to off goes further. With no previous value, as at the first
        // load, `wasOn` is false and the callback returns; on to on returns through `isOn`; true
        // followed by false reaches the release.
        const bool wasOn = previous && previous->value() == std::optional<bool>(true);
        const bool isOn = next.value().value_or(false);
        if (!wasOn || isOn) {
            return;
        }
        bool held = false;
        try {
            // A failed read counts as nothing held, so the error does not escape into whoever
            // changed the switch.
            held = ref.read(trafficBlockHeldProvider);
        } catch (...) {
            return;
        }
        if (held) {
            startDetached(releaseForKillSwitch(ref), QStringLiteral("kill-switch release"));
        }
    });
    return state::NoValue();
}};

std::optional<QString> sidecarWorkDir() {
    const uid_t user = ::getuid();
    // The user id keeps the folders of different users apart: with a temporary folder of /tmp,
    // user 501 gets /tmp/vpn_app_core-501.
    const QString path = QDir::tempPath() + QStringLiteral("/vpn_app_core-") + QString::number(user);
    const QByteArray native = QFile::encodeName(path);
    // Creating first and accepting EEXIST leaves no gap between a check for existence and the
    // creation. Whatever already has the name is judged by the checks that follow.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    // Not followed: a link or a folder someone else made first would put our core's files in
    // their hands.
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user) {
        return std::nullopt;
    }
    // A folder from an earlier run may have other permissions, and `mkdir` applies the umask, so
    // the exact bits are compared, with setuid, setgid and sticky included. For example, 0755 is
    // tightened to 0700, while 0700 skips the call.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        return std::nullopt;
    }
    return path;
}

} // namespace tarvel
