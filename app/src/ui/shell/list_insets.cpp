/*
 * Computes list padding and docked-sheet insets from the space that system bars and a keyboard
 * take. The free functions hold the arithmetic; the QML object stores the current media insets and
 * signals when they change.
 */
#include "ui/shell/list_insets.h"

#include <algorithm>

namespace tarvel {

EdgeInsets listInsetsClearingSystemBars(double horizontal, double bottomSafeInset, double vertical) {
    return {horizontal, vertical, horizontal, bottomSafeInset + vertical};
}

EdgeInsets listInsetsOf(const MediaInsets& media, double horizontal, double vertical) {
    return listInsetsClearingSystemBars(horizontal, media.safeBottom, vertical);
}

double dockedBottomInsetOf(const MediaInsets& media) {
    // The larger, not the sum: a keyboard of 300 over a safe area of 34 gives 300.
    return std::max(media.viewBottom, media.safeBottom);
}

void ListInsets::setMedia(const MediaInsets& media) {
    // Equal insets emit nothing, so bindings are not re-evaluated.
    if (media == m_media) {
        return;
    }
    m_media = media;
    emit mediaChanged();
}

QVariantMap ListInsets::clearingSystemBars(double horizontal, double bottomSafeInset, double vertical) const {
    const EdgeInsets insets = listInsetsClearingSystemBars(horizontal, bottomSafeInset, vertical);
    return {{QStringLiteral("left"), insets.left},
            {QStringLiteral("top"), insets.top},
            {QStringLiteral("right"), insets.right},
            {QStringLiteral("bottom"), insets.bottom}};
}

} // namespace tarvel
