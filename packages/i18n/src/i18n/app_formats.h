#pragma once

#include "base/timestamp.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <QtGlobal>

namespace tarvel {

class AppLocalizations;

/// An integer in decimal with no grouping, the same in every language ("12345", "-7").
[[nodiscard]] QString formatInteger(qint64 value);

/// A number with "." as the decimal point, no grouping and `fractionDigits` digits after the
/// point, the same in every language ("1234.5").
[[nodiscard]] QString formatDecimal(double value, int fractionDigits);

/// A date in the catalogue's numeric year-month-day form: "9/5/2024" in English,
/// "05.09.2024" in Russian.
[[nodiscard]] QString formatDateYmd(const AppLocalizations& catalogue, const QDate& date);
/// The same for an instant, on the local calendar.
[[nodiscard]] QString formatDateYmd(const AppLocalizations& catalogue, Timestamp time);

/// Hours and minutes on the 24-hour clock ("07:05"), in both languages.
[[nodiscard]] QString formatTimeHm(const AppLocalizations& catalogue, const QTime& time);
/// Hours, minutes and seconds on the 24-hour clock ("07:05:09"), in both languages.
[[nodiscard]] QString formatTimeHms(const AppLocalizations& catalogue, const QTime& time);

} // namespace tarvel
