#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

namespace tarvel {

/// An instant at microsecond precision (QDateTime holds milliseconds only).
class Timestamp {
public:
    constexpr Timestamp() = default;
    static constexpr Timestamp fromMicros(std::int64_t micros) { return Timestamp(micros); }
    static constexpr Timestamp fromMillis(std::int64_t millis) { return Timestamp(millis * 1000); }
    static constexpr Timestamp fromSeconds(std::int64_t seconds) { return Timestamp(seconds * 1000000); }
    static constexpr Timestamp epoch() { return Timestamp(0); }
    static Timestamp fromDateTime(const QDateTime& time);
    /// The wall-clock time now (tests use the shared clock instead).
    static Timestamp systemNow();

    [[nodiscard]] constexpr std::int64_t micros() const { return m_micros; }
    [[nodiscard]] constexpr std::int64_t millis() const { return floorDiv(m_micros, 1000); }
    [[nodiscard]] constexpr std::int64_t seconds() const { return floorDiv(m_micros, 1000000); }
    [[nodiscard]] QDateTime toDateTime() const;

    /// UTC ISO-8601 with milliseconds, and microseconds when they are not zero:
    /// "2026-12-15T06:33:28.123Z", "2026-12-15T06:33:28.123456Z".
    [[nodiscard]] QString toIso8601() const;

    /// Parses ISO-8601 date-times: any number of fraction digits (kept to the microsecond),
    /// "Z", "+HH:MM", "+HHMM", "+HH" or no zone (read as UTC). None when the text is not one.
    static std::optional<Timestamp> parseIso8601(const QString& text);

    constexpr Timestamp plusMicros(std::int64_t micros) const { return Timestamp(m_micros + micros); }
    constexpr Timestamp plusMillis(std::int64_t millis) const { return Timestamp(m_micros + millis * 1000); }

    constexpr auto operator<=>(const Timestamp&) const = default;

private:
    constexpr explicit Timestamp(std::int64_t micros) : m_micros(micros) {}
    static constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
    }
    std::int64_t m_micros = 0;
};

} // namespace tarvel
