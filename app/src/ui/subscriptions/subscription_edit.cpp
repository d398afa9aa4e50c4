/*
 * Takes a stored subscription through an edit: the dialog gets its values as a property map, the
 * outcome is read back into a typed answer, and the record built from that goes to the repository.
 * An interval travels as optional hours, where none means manual, and as an empty variant on the
 * dialog's side. A new link is imported before anything is stored, so a failed fetch leaves the
 * stored record alone.
 */
#include "ui/subscriptions/subscription_edit.h"

#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "ui/dialogs/app_dialog_host.h"
#include "ui/subscriptions/subscription_add.h"

#include <QJSValue>
#include <QVariantList>
#include <QVariantMap>

namespace tarvel {

QString intervalLabel(const AppLocalizations& texts, std::optional<std::int64_t> hours) {
    // None becomes 0, which has no case and so falls to the manual label, as does an hour count
    // off the menu such as 5.
    switch (hours.value_or(0)) {
    case 1:
        return texts.subIntervalEveryHour();
    case 3:
        return texts.subIntervalEvery3Hours();
    case 6:
        return texts.subIntervalEvery6Hours();
    case 12:
        return texts.subIntervalEvery12Hours();
    case 24:
        return texts.subIntervalEveryDay();
    case 72:
        return texts.subIntervalEvery3Days();
    case 168:
        return texts.subIntervalEvery7Days();
    default:
        return texts.subIntervalManual();
    }
}

const QList<IntervalChoice>& intervalChoices() {
    static const QList<IntervalChoice> choices{
        {std::nullopt, false}, {1, false}, {3, false}, {6, false}, {12, false}, {24, false}, {72, true}, {168, true}};
    return choices;
}

std::optional<SubscriptionEditAnswer> editAnswerOf(const QVariant& outcome) {
    QVariant value = outcome;
    // A value set from QML script can arrive wrapped as a `QJSValue`. It is unwrapped first,
    // because the map test below would otherwise reject a saved answer as a cancel.
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        value = value.value<QJSValue>().toVariant();
    }
    if (value.metaType().id() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    const QVariantMap map = value.toMap();
    SubscriptionEditAnswer answer;
    const QVariant interval = map.value(QStringLiteral("interval"));
    // A missing or null interval is the manual choice and leaves the field empty. A value that
    // does not convert to a whole number ends the same way.
    if (interval.isValid() && !interval.isNull()) {
        bool ok = false;
        const qint64 hours = interval.toLongLong(&ok);
        if (ok) {
            answer.interval = hours;
        }
    }
    // A missing key gives an empty text, which later keeps the stored name or link.
    answer.name = map.value(QStringLiteral("name")).toString();
    answer.url = map.value(QStringLiteral("url")).toString();
    return answer;
}

bool editedIntervalManual(const SubscriptionProfile& stored, std::optional<std::int64_t> chosen) {
    // With 24 stored, choosing 24 keeps the stored flag, while choosing 6 or none sets it. Two
    // empty values compare equal, so a manual profile left as it was keeps its flag too.
    return chosen == stored.updateIntervalHours ? stored.updateIntervalManual : true;
}

SubscriptionProfile editedSubscription(const SubscriptionProfile& stored, const SubscriptionProfile& base,
                                       const SubscriptionEditAnswer& answer) {
    const QString name = answer.name.trimmed();
    // The id comes from `stored`, not `base`: a fresh import would otherwise be saved as another
    // subscription instead of replacing this one.
    return base.edited(name.isEmpty() ? stored.name : name, answer.interval,
                       editedIntervalManual(stored, answer.interval), stored.id);
}

QCoro::Task<void> applySubscriptionEdit(std::shared_ptr<SubscriptionActionContext> context,
                                        state::ProviderContainer& container, SubscriptionProfile stored,
                                        SubscriptionEditAnswer answer, SubscriptionActionSeams seams) {
    // The seams must be completed before `importWithConsent` is called below.
    seams = completedSeams(container, std::move(seams));
    const QString link = answer.url.trimmed();
    bool failed = false;
    try {
        // With the link blank or unchanged, the stored profile itself is the base and nothing is
        // fetched.
        SubscriptionProfile base = stored;
        if (!link.isEmpty() && link != stored.url) {
            auto importing = seams.importWithConsent(context, link);
            base = co_await importing;
            // The fetch may take long, and leaving the view meanwhile drops the edit. This check
            // comes before the repository is touched.
            if (!context->stillShown()) {
                co_return;
            }
        }
        auto repository = container.read(subscriptionRepositoryProvider);
        auto adding = repository->add(editedSubscription(stored, base, answer));
        co_await adding;
    } catch (...) {
        // One handler covers both the import and the storing, so either failure leads to the same
        // toast.
        failed = true;
    }
    if (failed) {
        context->showErrorToast(context->localizations().subActionFailed());
    }
}

QCoro::Task<void> editSubscriptionDialog(std::shared_ptr<SubscriptionActionContext> context,
                                         state::ProviderContainer& container, SubscriptionProfile stored,
                                         SubscriptionActionSeams seams) {
    const AppLocalizations& texts = context->localizations();
    QVariantList choices;
    for (const IntervalChoice& choice : intervalChoices()) {
        // Manual goes out as an empty variant, which `editAnswerOf` reads back as none.
        choices.append(QVariantMap{{QStringLiteral("hours"), choice.hours ? QVariant::fromValue(*choice.hours) : QVariant()},
                                   {QStringLiteral("label"), intervalLabel(texts, choice.hours)},
                                   {QStringLiteral("other"), choice.other}});
    }
    // The text is passed beside the number because the stored hours may be off the menu: 5 goes
    // out as 5 with the manual label.
    const QVariantMap properties{
        {QStringLiteral("name"), stored.name},
        {QStringLiteral("link"), stored.url},
        {QStringLiteral("interval"),
         stored.updateIntervalHours ? QVariant::fromValue(*stored.updateIntervalHours) : QVariant()},
        {QStringLiteral("intervalText"), intervalLabel(texts, stored.updateIntervalHours)},
        {QStringLiteral("choices"), choices},
    };
    auto asking = askDialog(context->view(), {AppDialogHost::DialogKind::EditSubscription, properties});
    const QVariant outcome = co_await asking;
    const std::optional<SubscriptionEditAnswer> answer = editAnswerOf(outcome);
    // A cancel and a view that has gone both end here, before any fetch or write.
    if (!answer || !context->stillShown()) {
        co_return;
    }
    // `stored` is moved only now, after the dialog's properties were copied from it.
    auto applying = applySubscriptionEdit(context, container, std::move(stored), *answer, std::move(seams));
    co_await applying;
}

} // namespace tarvel
