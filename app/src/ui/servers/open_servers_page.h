#pragma once

#include "subscription/subscription_profile.h"

class QQuickItem;

namespace tarvel {

/// Opens the servers page of `profile` above `from` (on its page stack) by the window's dialog
/// host; nothing once `from` is no longer shown.
void openServersPage(QQuickItem* from, const SubscriptionProfile& profile);

} // namespace tarvel
