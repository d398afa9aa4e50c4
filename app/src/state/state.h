#pragma once

// The application's state graph: named providers and notifiers whose values live in one
// `ProviderContainer`, read by the view models of every screen.
//
// Declaring providers. A provider is a named global, declared in the header of the file that
// owns it and defined in its .cpp (so a later file can give the body that an earlier header
// declared). Every build gets a `Ref` by value; keep it, not references, across `co_await`.
//
//   // settings_providers.h
//   extern const Provider<std::shared_ptr<AppSettingsStore>> appSettingsStoreProvider;
//   extern const FutureProvider<std::shared_ptr<VpnEngine>> engineProvider;
//   extern const StreamProvider<ConnectionUiState> connectionStateProvider;
//   extern const Provider<bool> isConnectedProvider;
//   extern const NotifierProvider<KillSwitchNotifier> killSwitchProvider;
//   extern const AsyncNotifierProvider<LocaleNotifier> localeProvider;
//   extern const StateProvider<std::optional<TunRecoveryOutcome>> tunRecoveryOutcomeProvider;
//   extern const Family<QString, FutureProvider<std::optional<QString>>> pinnedExitProvider;
//
//   // settings_providers.cpp
//   const Provider<std::shared_ptr<AppSettingsStore>> appSettingsStoreProvider{
//       "appSettingsStoreProvider", [](Ref) { return std::make_shared<AppSettingsStore>(); }};
//
//   const FutureProvider<std::shared_ptr<VpnEngine>> engineProvider{
//       "engineProvider", [](Ref ref) -> QCoro::Task<std::shared_ptr<VpnEngine>> {
//           auto store = ref.watch(appSettingsStoreProvider);   // rebuilds when it changes
//           auto engine = std::make_shared<MacosVpnEngine>(...);
//           ref.onDispose([engine] { runDetached([engine] { return engine->dispose(); }); });
//           co_return engine;
//       }};
//
//   const StreamProvider<ConnectionUiState> connectionStateProvider{
//       "connectionStateProvider", [](Ref ref) -> QCoro::Task<Stream<ConnectionUiState>> {
//           auto controller = co_await ref.watchFuture(connectionControllerProvider);
//           co_return controller->stream();   // its latest value arrives at once
//       }};
//
//   const Provider<bool> isConnectedProvider{"isConnectedProvider", [](Ref ref) {
//       auto state = ref.watch(connectionStateProvider);      // an AsyncValue<ConnectionUiState>
//       return state.value() && state.value()->state == EngineState::connected;
//   }};
//
// A settings-backed notifier: load on build, publish first, then save.
//
//   class KillSwitchNotifier : public Notifier<bool> {
//   public:
//       bool build() override { return ref().watch(appSettingsStoreProvider)->loadKillSwitch(); }
//       QCoro::Task<void> set(bool on) {
//           auto self = sharedSelf<KillSwitchNotifier>();   // stays valid across co_await
//           setState(on);
//           auto store = ref().read(appSettingsStoreProvider);
//           co_await store->saveKillSwitch(on);
//       }
//   };
//   const NotifierProvider<KillSwitchNotifier> killSwitchProvider{"killSwitchProvider"};
//
// An asynchronous notifier (its state is an AsyncValue<T>; `future()` waits for its load):
//
//   class LocaleNotifier : public AsyncNotifier<QString> {
//   public:
//       QCoro::Task<QString> build() override {
//           auto self = sharedSelf<LocaleNotifier>();
//           co_return co_await ref().watch(appSettingsStoreProvider)->loadLocale();
//       }
//       QCoro::Task<void> set(QString code) {
//           auto self = sharedSelf<LocaleNotifier>();
//           setValue(code);
//           co_await ref().read(appSettingsStoreProvider)->saveLocale(code);
//       }
//   };
//   const AsyncNotifierProvider<LocaleNotifier> localeProvider{"localeProvider"};
//
// A family (one provider per key) and an auto-dispose notifier:
//
//   const Family<QString, FutureProvider<std::optional<QString>>> pinnedExitProvider{[](const QString& group) {
//       return FutureProvider<std::optional<QString>>("pinnedExitProvider", [group](Ref ref) {
//           return ref.read(appSettingsStoreProvider)->loadPinnedExit(group);
//       });
//   }};
//   ... ref.watch(pinnedExitProvider("GLOBAL")) ...; container.invalidate(pinnedExitProvider("GLOBAL"));
//
//   const NotifierProvider<ActiveConnectionsNotifier> activeConnectionsProvider{
//       "activeConnectionsProvider", Lifetime::autoDispose};
//
// Using the graph. From C++: `container.read(p)`, `container.listen(p, onChange, fireImmediately)`
// (keep the returned Subscription), `container.notifier(p)->set(...)`, `co_await
// container.future(p)`, `container.invalidate(p)`. Inside a build: `ref.watch`, `ref.read`,
// `ref.listen` (ends with the build), `ref.future`, `ref.watchFuture`, `ref.invalidate`,
// `ref.onDispose`, `ref.mounted()`.
//
// Tests and the entry make a root container with overrides:
//
//   ProviderContainer container({
//       appSettingsStoreProvider.overrideWithValue(std::make_shared<AppSettingsStore>(dir)),
//       engineProvider.overrideWith([](Ref) -> QCoro::Task<std::shared_ptr<VpnEngine>> { co_return fake; }),
//       killSwitchProvider.overrideWith([] { return std::make_shared<FakeKillSwitchNotifier>(); }),
//       tunRecoveryOutcomeProvider.overrideWithValue(std::nullopt),
//   });
//
// Screens. QML never sees providers: a `ViewModel` subclass (QObject, Q_PROPERTY with NOTIFY)
// calls `watch(p, onValue)` (now and on every change) or `listen(p, onChange)` in its
// constructor; the subscriptions keep the providers alive and end with the view model.
//
// Coroutines: a coroutine lambda keeps its captures in the lambda object, so that object must
// outlive the coroutine. Provider bodies are kept by their provider for the whole process, so
// captures there are safe; elsewhere name the lambda before calling it.

#include "state/async_value.h"
#include "state/family.h"
#include "state/future_provider.h"
#include "state/notifier.h"
#include "state/provider.h"
#include "state/provider_container.h"
#include "state/provider_errors.h"
#include "state/ref.h"
#include "state/stream_provider.h"
