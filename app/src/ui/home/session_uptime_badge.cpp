/*
 * Turns a session's start and a clock into running text, built once on construction and again on
 * each tick of a timer the object owns.
 */
#include "ui/home/session_uptime_badge.h"

namespace tarvel {

QString formatSessionUptime(Timestamp start, Timestamp now) {
    // Whole seconds, never negative: 90,187 s gives 90,187 / 3600 = 25, 3 and 7, so "25:03:07".
    const std::int64_t seconds = std::max<std::int64_t>(0, (now.micros() - start.micros()) / 1'000'000);
    const auto two = [](std::int64_t value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); };
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
}

SessionUptime::SessionUptime(Timestamp start, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_start(start), m_clock(std::move(clock)) {
    refresh();
    // The text is filled before the first tick.
    m_timer = m_clock->periodic(kTick, [this] { refresh(); });
}

SessionUptime::~SessionUptime() = default;

void SessionUptime::refresh() {
    QString next = formatSessionUptime(m_start, m_clock->now());
    if (next == m_text) {
        return;
    }
    m_text = std::move(next);
    emit textChanged();
}

} // namespace tarvel
