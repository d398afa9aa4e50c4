/*
 * Turns byte counts, ages and update intervals into the short texts and glyph names of a card. The
 * functions keep no state: the catalogue and the current time come in as arguments. The age label
 * feeds the caption, which joins it to the interval's label.
 */
#include "ui/subscriptions/subscription_card_texts.h"

#include "i18n/app_formats.h"
#include "i18n/app_localizations.h"

#include <cmath>

namespace tarvel {

namespace {
constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
constexpr std::int64_t kGiB = 1024 * kMiB;
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
} // namespace

// The unit is chosen from the exact count, before rounding: 1610612736 gives 1.5 in GB, while
// 1073741823 is one byte short and gives 1024 in MB.
QString subscriptionBytesText(const AppLocalizations& catalogue, std::int64_t bytes) {
    const double value = static_cast<double>(bytes);
    if (bytes >= kGiB) {
        return catalogue.subscriptionsBytesGb(formatDecimal(value / double(kGiB), 1));
    }
    if (bytes >= kMiB) {
        return catalogue.subscriptionsBytesMb(formatInteger(std::llround(value / double(kMiB))));
    }
    return catalogue.subscriptionsBytesKb(formatInteger(std::llround(value / double(kKiB))));
}

std::optional<QString> subscriptionLastUpdatedLabel(const AppLocalizations& catalogue,
                                                    std::optional<Timestamp> updatedAt, Timestamp now) {
    if (!updatedAt) {
        return std::nullopt;
    }
    // Whole-number division drops the rest, so 7199 seconds pass the minute test and read as 1
    // hour. An update time ahead of `now` gives zero or less and ends in the first branch.
    const std::int64_t seconds = (now.micros() - updatedAt->micros()) / 1'000'000;
    if (seconds < kMinute) {
        return catalogue.subscriptionsUpdatedJustNow();
    }
    if (seconds < kHour) {
        return catalogue.subscriptionsUpdatedMinutes(seconds / kMinute);
    }
    if (seconds < kDay) {
        return catalogue.subscriptionsUpdatedHours(seconds / kHour);
    }
    return catalogue.subscriptionsUpdatedDays(seconds / kDay);
}

QString wholePhrase(QString text) {
    return text.replace(QLatin1Char(' '), QChar(0x00A0));
}

QString subscriptionIntervalIcon(std::optional<std::int64_t> hours) {
    if (!hours) {
        return QStringLiteral("handTap");
    }
    // 24 must be tested first, as the test for more than 23 below would take it too.
    if (*hours == 24) {
        return QStringLiteral("calendarDay");
    }
    return *hours > 23 ? QStringLiteral("calendarRange") : QStringLiteral("clock");
}

QString subscriptionIntervalCaption(const QString& intervalLabel, const std::optional<QString>& lastUpdated) {
    QString caption = wholePhrase(intervalLabel);
    if (lastUpdated) {
        // The separator has ordinary spaces and is added after `wholePhrase`, so a line can break
        // there but not inside a phrase. An empty label gets no separator.
        if (!caption.isEmpty()) {
            caption += QStringLiteral("  \u00B7  ");
        }
        caption += wholePhrase(*lastUpdated);
    }
    return caption;
}

} // namespace tarvel
