#include "failover/failover_tier.h"

namespace tarvel {

QString failoverTierName(FailoverTier value) {
    switch (value) {
    case FailoverTier::activeNode:
        return QStringLiteral("activeNode");
    case FailoverTier::alternateNode:
        return QStringLiteral("alternateNode");
    case FailoverTier::emergency:
        return QStringLiteral("emergency");
    }
    return {};
}

QString toString(FailoverTier value) {
    return QStringLiteral("FailoverTier.") + failoverTierName(value);
}

} // namespace tarvel
