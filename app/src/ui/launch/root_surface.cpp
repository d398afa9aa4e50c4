/*
 * Picks the first screen from the state of the stored subscription list and gives each screen kind
 * a name.
 */
#include "ui/launch/root_surface.h"

namespace tarvel {

QString rootSurfaceName(RootSurface surface) {
    switch (surface) {
    case RootSurface::loading:
        return QStringLiteral("loading");
    case RootSurface::unreadable:
        return QStringLiteral("unreadable");
    case RootSurface::welcome:
        return QStringLiteral("welcome");
    case RootSurface::shell:
        return QStringLiteral("shell");
    }
    // Reached only by a value outside the enum, which reads as loading.
    return QStringLiteral("loading");
}

QString toString(RootSurface surface) {
    return QStringLiteral("RootSurface.") + rootSurfaceName(surface);
}

RootSurface rootSurfaceFor(const state::AsyncValue<QList<SubscriptionProfile>>& profiles) {
    // Tested first because an error can come together with an older list.
    if (profiles.hasError()) {
        return RootSurface::unreadable;
    }
    if (!profiles.hasValue()) {
        return RootSurface::loading;
    }
    // A value is certain here, so the dereference is valid.
    return profiles.value()->isEmpty() ? RootSurface::welcome : RootSurface::shell;
}

} // namespace tarvel
