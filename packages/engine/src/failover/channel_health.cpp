#include "failover/channel_health.h"

namespace tarvel {

QString ChannelHealth::toString() const {
    QString text = QStringLiteral("ChannelHealth(") + tarvel::toString(phase) + QStringLiteral(", ") +
                   tarvel::toString(tier) + QStringLiteral(", ") + tarvel::toString(reason);
    if (!node.isEmpty()) {
        text += QStringLiteral(", node:") + node;
    }
    return text + QLatin1Char(')');
}

} // namespace tarvel
