#include "update/core_arch.h"

namespace tarvel {

QString coreArchWord(CoreArch arch) {
    switch (arch) {
    case CoreArch::amd64:
        return QStringLiteral("amd64");
    case CoreArch::amd64Compatible:
        return QStringLiteral("amd64-compatible");
    case CoreArch::arm64:
        return QStringLiteral("arm64");
    case CoreArch::i386:
        return QStringLiteral("386");
    }
    return QStringLiteral("amd64");
}

QString coreArchName(CoreArch arch) {
    switch (arch) {
    case CoreArch::amd64:
        return QStringLiteral("amd64");
    case CoreArch::amd64Compatible:
        return QStringLiteral("amd64Compatible");
    case CoreArch::arm64:
        return QStringLiteral("arm64");
    case CoreArch::i386:
        return QStringLiteral("i386");
    }
    return QStringLiteral("amd64");
}

QString toString(CoreArch arch) {
    return QStringLiteral("CoreArch.") + coreArchName(arch);
}

} // namespace tarvel
