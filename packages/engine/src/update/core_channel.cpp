#include "update/core_channel.h"

namespace tarvel {

QString coreChannelName(CoreChannel channel) {
    switch (channel) {
    case CoreChannel::stable: return QStringLiteral("stable");
    case CoreChannel::alpha: return QStringLiteral("alpha");
    }
    return {};
}

std::optional<CoreChannel> coreChannelFromName(const QString& name) {
    for (const CoreChannel channel : {CoreChannel::stable, CoreChannel::alpha}) {
        if (coreChannelName(channel) == name) {
            return channel;
        }
    }
    return std::nullopt;
}

} // namespace tarvel
