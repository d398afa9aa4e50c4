#pragma once

#include "subscription/subscription_profile.h"
#include "ui/routes/routes_actions.h"

#include <QPointer>
#include <QQuickItem>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarvel {

class ActionContext;

/// Opens the servers page for the subscription from a home screen item.
using ServersOpener = std::function<void(QQuickItem* from, SubscriptionProfile profile)>;
/// The protection choice, offered from the TUN banner.
using ProtectionChooser = std::function<QCoro::Task<void>(std::shared_ptr<ActionContext> context)>;

/// What the home screen starts but does not own. Each one left empty does nothing, except the
/// provider page, which then opens through the subscriptions' opener, and the servers page,
/// which the view then opens.
struct HomeActions {
    /// The power button's connect (the protection flow).
    ConnectFlow connect;
    ServersOpener openServers;
    ProviderPageOpener openProviderPage;
    ProtectionChooser chooseProtection;
};

} // namespace tarvel
