#include "update/core_source.h"

namespace tarvel {

QString coreSourceName(CoreSource source) {
    switch (source) {
    case CoreSource::bundled: return QStringLiteral("bundled");
    case CoreSource::autoUpdate: return QStringLiteral("auto");
    case CoreSource::manual: return QStringLiteral("manual");
    }
    return {};
}

std::optional<CoreSource> coreSourceFromName(const QString& name) {
    for (const CoreSource source : {CoreSource::bundled, CoreSource::autoUpdate, CoreSource::manual}) {
        if (coreSourceName(source) == name) {
            return source;
        }
    }
    return std::nullopt;
}

} // namespace tarvel
