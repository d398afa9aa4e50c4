#include "i18n/app_formats.h"

#include "i18n/app_localizations.h"

namespace tarvel {

QString formatInteger(qint64 value) {
    return QString::number(value);
}

QString formatDecimal(double value, int fractionDigits) {
    // QString::number ignores the default locale: always "." and never a group separator.
    return QString::number(value, 'f', qMax(0, fractionDigits));
}

QString formatDateYmd(const AppLocalizations& catalogue, const QDate& date) {
    if (!date.isValid()) {
        return {};
    }
    const bool russian = catalogue.localeName() == QLatin1String("ru");
    return date.toString(russian ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("M/d/yyyy"));
}

QString formatDateYmd(const AppLocalizations& catalogue, Timestamp time) {
    return formatDateYmd(catalogue, time.toDateTime().toLocalTime().date());
}

QString formatTimeHm(const AppLocalizations&, const QTime& time) {
    return time.isValid() ? time.toString(QStringLiteral("HH:mm")) : QString();
}

QString formatTimeHms(const AppLocalizations&, const QTime& time) {
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QString();
}

} // namespace tarvel
