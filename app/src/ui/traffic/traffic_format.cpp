#include "ui/traffic/traffic_format.h"

#include "i18n/app_localizations.h"

namespace tarvel {

namespace {

// Wide enough that no count or rate times 10 can overflow.
__extension__ typedef unsigned __int128 Wide;

constexpr std::int64_t kMiB = 1024LL * 1024;
constexpr std::int64_t kGiB = 1024LL * kMiB;

// Integer division rounding halves up.
std::uint64_t roundedQuotient(Wide numerator, Wide denominator) {
    return static_cast<std::uint64_t>((numerator + denominator / 2) / denominator);
}

QString withUnit(const QString& number, const QString& unit) {
    return number + QLatin1Char(' ') + unit;
}

// Tenths as "12.3": built from integers, so no locale and no binary rounding take part.
QString tenths(std::uint64_t value) {
    return QString::number(value / 10) + QLatin1Char('.') + QString::number(value % 10);
}

} // namespace

QString formatTrafficBytes(const AppLocalizations& catalogue, std::int64_t bytes) {
    const Wide count = bytes < 0 ? 0 : static_cast<Wide>(bytes);
    if (count < static_cast<Wide>(kMiB)) {
        return withUnit(QString::number(roundedQuotient(count, 1024)), catalogue.trafficUnitKilobytes());
    }
    if (count < static_cast<Wide>(kGiB)) {
        return withUnit(tenths(roundedQuotient(count * 10, kMiB)), catalogue.trafficUnitMegabytes());
    }
    return withUnit(tenths(roundedQuotient(count * 10, kGiB)), catalogue.trafficUnitGigabytes());
}

QString formatTrafficSpeed(const AppLocalizations& catalogue, std::optional<std::int64_t> bytesPerSecond) {
    if (!bytesPerSecond) {
        return QStringLiteral("—");
    }
    const Wide bits = *bytesPerSecond < 0 ? 0 : static_cast<Wide>(*bytesPerSecond) * 8;
    // The unit and the decimals are chosen on the exact value, before any rounding.
    if (bits >= 10'000'000) {
        return withUnit(QString::number(roundedQuotient(bits, 1'000'000)), catalogue.trafficUnitMegabitsPerSecond());
    }
    if (bits >= 1'000'000) {
        return withUnit(tenths(roundedQuotient(bits, 100'000)), catalogue.trafficUnitMegabitsPerSecond());
    }
    return withUnit(QString::number(roundedQuotient(bits, 1'000)), catalogue.trafficUnitKilobitsPerSecond());
}

} // namespace tarvel
