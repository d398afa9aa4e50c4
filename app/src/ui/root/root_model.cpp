/*
 * Turns provider values into the properties the root view binds to: the brand gives both names,
 * the profiles pick the first surface, and the host's capabilities set the tray and frame flags.
 * The constructor reads the capabilities once, creates the session and then subscribes, so later
 * brand and profile changes arrive through the watch callbacks.
 */
#include "ui/root/root_model.h"

#include "data/notify/app_message_host.h"
#include "data/application/base_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "platform/desktop_window.h"

#include "lifecycle/app_exit.h"
#include "lifecycle/session_sync.h"

namespace tarvel {

// The session synchroniser: the quit flow of an exit request and the termination guard.
struct RootModel::Session {
    explicit Session(state::ProviderContainer& container) : sync(container) {}
    SessionSync sync;
};

RootModel::RootModel(state::ProviderContainer& c, QObject* parent) : ViewModel(c, parent) {
    const PlatformCapabilities capabilities = c.read(platformCapabilitiesProvider);
    m_trayScope = capabilities.supportsTray;
    refreshFrame();
    m_session = std::make_unique<Session>(c);
    watch(brandConfigProvider, [this](const BrandConfig& brand) {
        m_title = brand.windowTitle;
        m_brandName = brand.name;
        emit titleChanged();
    });
    watch(profilesProvider, [this](const state::AsyncValue<QList<SubscriptionProfile>>& profiles) {
        const RootSurface next = rootSurfaceFor(profiles);
        // Profile changes that map to the same surface emit nothing, so editing a list does not
        // disturb the view.
        if (next != m_surface) {
            m_surface = next;
            emit surfaceChanged();
        }
    });
}

// Defined here because the unique_ptr needs the complete Session type to delete it.
RootModel::~RootModel() = default;

AppMessageHost* RootModel::messages() const {
    return &scaffoldMessengerKey();
}

void RootModel::refreshFrame() {
    const bool framed = container().read(platformCapabilitiesProvider).desktopWindow && desktopWindowConfigured();
    if (framed != m_framed) {
        m_framed = framed;
        emit framedChanged();
    }
}

void RootModel::retryProfiles() {
    container().invalidate(subscriptionRepositoryProvider);
}

void RootModel::requestClose() {
    requestAppExit();
}

} // namespace tarvel
