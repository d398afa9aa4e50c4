#pragma once

#include "state/state.h"
#include "subscription/subscription_profile.h"
#include "ui/subscriptions/subscription_card_actions_context.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// The label of an automatic-update interval; "Manual" for none and for hours the menu does
/// not offer.
[[nodiscard]] QString intervalLabel(const AppLocalizations& texts, std::optional<std::int64_t> hours);

/// One entry of the edit dialog's interval menu.
struct IntervalChoice {
    std::optional<std::int64_t> hours;
    /// In the "Other…" submenu.
    bool other = false;
};
/// The menu in its order: manual, 1, 3, 6, 12, 24 hours, then 72 and 168 under "Other…".
[[nodiscard]] const QList<IntervalChoice>& intervalChoices();

/// What the edit dialog answers with "Save": the chosen interval and both texts as typed.
struct SubscriptionEditAnswer {
    std::optional<std::int64_t> interval;
    QString name;
    QString url;
};

/// The dialog's outcome read back (a map of "interval", "name", "url"); none for a cancel.
[[nodiscard]] std::optional<SubscriptionEditAnswer> editAnswerOf(const QVariant& outcome);

/// The manual flag an edit stores: unchanged when the chosen interval is the stored one (none
/// equals none), else set.
[[nodiscard]] bool editedIntervalManual(const SubscriptionProfile& stored, std::optional<std::int64_t> chosen);

/// The record an edit stores: `base` (the stored profile, or a fresh import of a changed link)
/// under the stored id, with the typed name (the stored name when it is blank) and the chosen
/// interval with its manual flag.
[[nodiscard]] SubscriptionProfile editedSubscription(const SubscriptionProfile& stored, const SubscriptionProfile& base,
                                                     const SubscriptionEditAnswer& answer);

/// Stores the answer of the edit dialog for `stored`: a changed, non-blank link is fetched again
/// first (under the same id); the record then goes to the end of the list. Any failure gives
/// "Something went wrong" while the view is shown and stores nothing. Completes without storing
/// when the view went away during the fetch.
QCoro::Task<void> applySubscriptionEdit(std::shared_ptr<SubscriptionActionContext> context,
                                        state::ProviderContainer& container, SubscriptionProfile stored,
                                        SubscriptionEditAnswer answer, SubscriptionActionSeams seams);

/// Opens the edit dialog for `stored` and applies its answer while the view is still shown.
QCoro::Task<void> editSubscriptionDialog(std::shared_ptr<SubscriptionActionContext> context,
                                         state::ProviderContainer& container, SubscriptionProfile stored,
                                         SubscriptionActionSeams seams);

} // namespace tarvel
