#pragma once

#include "subscription/subscription_profile.h"

class QQuickItem;

namespace tarvel {

/// Opens the servers page of `profile` above `from`'s window, as `Servers.openServers` does in
/// QML; nothing once `from` is no longer shown.
void openServersPage(QQuickItem* from, const SubscriptionProfile& profile);

} // namespace tarvel
