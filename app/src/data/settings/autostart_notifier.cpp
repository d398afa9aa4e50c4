/*
 * Reports and changes the host's login item. Both the build and a refused set take their value
 * from readHost, which turns a missing capability, a missing service or a throwing query into
 * false.
 */
#include "data/settings/autostart_notifier.h"

#include "data/application/base_providers.h"
#include "data/host/host_state_providers.h"

namespace tarvel {

QCoro::Task<bool> AutostartNotifier::build() {
    auto self = sharedSelf<AutostartNotifier>();
    (void)ref().watch(platformCapabilitiesProvider);
    (void)ref().watch(autostartServiceProvider);
    auto reading = readHost();
    const bool enabled = co_await reading;
    co_return enabled;
}

QCoro::Task<bool> AutostartNotifier::readHost() {
    auto self = sharedSelf<AutostartNotifier>();
    if (!ref().read(platformCapabilitiesProvider).supportsAutostart) {
        co_return false;
    }
    auto service = ref().read(autostartServiceProvider);
    if (!service) {
        co_return false;
    }
    try {
        auto asking = service->isEnabled();
        const bool enabled = co_await asking;
        co_return enabled;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> AutostartNotifier::set(bool enabled) {
    auto self = sharedSelf<AutostartNotifier>();
    setValue(enabled);
    auto service = ref().read(autostartServiceProvider);
    if (!service) {
        co_return;
    }
    // C++ forbids co_await inside a catch handler, so the failure is carried out in a flag and the
    // host is asked afterwards.
    bool failed = false;
    try {
        auto changing = enabled ? service->enable() : service->disable();
        co_await changing;
    } catch (...) {
        failed = true;
    }
    // The notifier may have been unmounted during the wait.
    if (failed && mounted()) {
        auto reading = readHost();
        const bool actual = co_await reading;
        setValue(actual);
    }
}

const state::AsyncNotifierProvider<AutostartNotifier> autostartProvider("autostartProvider");

} // namespace tarvel
