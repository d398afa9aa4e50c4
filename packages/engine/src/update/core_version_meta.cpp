#include "update/core_version_meta.h"

namespace tarvel {

CoreVersionMeta CoreVersionMeta::withChannel(CoreChannel value) const {
    CoreVersionMeta copy = *this;
    copy.channel = value;
    return copy;
}

CoreVersionMeta CoreVersionMeta::withDigest(std::optional<QString> value) const {
    CoreVersionMeta copy = *this;
    copy.digest = std::move(value);
    return copy;
}

CoreVersionMeta CoreVersionMeta::withVerifiedGood(bool value) const {
    CoreVersionMeta copy = *this;
    copy.verifiedGood = value;
    return copy;
}

CoreVersionMeta CoreVersionMeta::withStartFailures(int value) const {
    CoreVersionMeta copy = *this;
    copy.startFailures = value;
    return copy;
}

CoreVersionMeta CoreVersionMeta::withQuarantined(bool value) const {
    CoreVersionMeta copy = *this;
    copy.quarantined = value;
    return copy;
}

CoreVersionMeta CoreVersionMeta::withSource(CoreSource value) const {
    CoreVersionMeta copy = *this;
    copy.source = value;
    return copy;
}

} // namespace tarvel
