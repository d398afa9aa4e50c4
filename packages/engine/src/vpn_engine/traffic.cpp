#include "vpn_engine/traffic.h"

namespace tarvel {

namespace {
QString totalText(const std::optional<std::int64_t>& total) {
    return total ? QString::number(*total) : QStringLiteral("null");
}
} // namespace

QString Traffic::toString() const {
    return QStringLiteral("Traffic(up:%1, down:%2, upTotal:%3, downTotal:%4)")
        .arg(QString::number(up), QString::number(down), totalText(upTotal), totalText(downTotal));
}

} // namespace tarvel
