#include "connection/session_note.h"

namespace tarvel {

namespace {
QString baseText(const std::optional<std::int64_t>& base) {
    return base ? QString::number(*base) : QStringLiteral("null");
}
} // namespace

QString SessionNote::toString() const {
    return QStringLiteral("SessionNote(%1, up:%2, down:%3)").arg(start.toIso8601(), baseText(upBase), baseText(downBase));
}

Timestamp sessionStartFor(Timestamp now, std::optional<Timestamp> savedStart, bool freshConnect) {
    if (!freshConnect && savedStart && *savedStart <= now) {
        return *savedStart;
    }
    return now;
}

} // namespace tarvel
