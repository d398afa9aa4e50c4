#pragma once

#include "state/state.h"
#include "ui/subscriptions/subscription_add_paste.h"
#include "ui/subscriptions/subscription_card_actions_context.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

/// Fetches `url`, stores it as a new subscription at the end of the list and selects it; a
/// running session is not touched. Nothing is stored when the view went away during the fetch.
/// A refusal naming the provider's page opens the refusal dialog, another subscription failure
/// gives its text and anything else "Something went wrong" (each only while the view is shown).
QCoro::Task<void> importSubscriptionUrl(std::shared_ptr<SubscriptionActionContext> context,
                                        state::ProviderContainer& container, QString url,
                                        SubscriptionActionSeams seams);

/// Opens the add dialog; a non-blank answer is imported while the view is still shown.
QCoro::Task<void> addSubscriptionDialog(std::shared_ptr<SubscriptionActionContext> context,
                                        state::ProviderContainer& container, SubscriptionActionSeams seams);

/// Scans a QR code; its address is imported while the view is still shown.
QCoro::Task<void> scanSubscriptionIntoApp(std::shared_ptr<SubscriptionActionContext> context,
                                          state::ProviderContainer& container, SubscriptionActionSeams seams);

} // namespace tarvel
