#include "base/timestamp.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>

namespace tarvel {

Timestamp Timestamp::fromDateTime(const QDateTime& time) {
    return fromMillis(time.toMSecsSinceEpoch());
}

Timestamp Timestamp::systemNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return fromMicros(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

QDateTime Timestamp::toDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(millis(), QTimeZone::utc());
}

QString Timestamp::toIso8601() const {
    const QDateTime dt = toDateTime();
    const std::int64_t micro = m_micros - millis() * 1000;
    const std::int64_t milli = millis() - seconds() * 1000;
    QString text = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    text += QLatin1Char('.') + QString::number(milli).rightJustified(3, QLatin1Char('0'));
    if (micro != 0) {
        text += QString::number(micro).rightJustified(3, QLatin1Char('0'));
    }
    text += QLatin1Char('Z');
    return text;
}

std::optional<Timestamp> Timestamp::parseIso8601(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?"
        "(Z|z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::int64_t fractionMicros = 0;
    const QString fraction = match.captured(7);
    if (!fraction.isEmpty()) {
        const QString six = fraction.left(6).leftJustified(6, QLatin1Char('0'));
        fractionMicros = six.toLongLong();
    }
    std::int64_t offsetSeconds = 0;
    const QString zone = match.captured(8);
    if (!zone.isEmpty() && zone != QLatin1String("Z") && zone != QLatin1String("z")) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int oh = digits.left(2).toInt();
        const int om = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
        if (oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (oh * 3600 + om * 60);
    }
    const QDateTime utc(date, QTime(hour, minute, second), QTimeZone::utc());
    const std::int64_t seconds = utc.toSecsSinceEpoch() - offsetSeconds;
    return fromMicros(seconds * 1000000 + fractionMicros);
}

} // namespace tarvel
