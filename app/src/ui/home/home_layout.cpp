/*
 * Turns one set of inputs into the whole home layout, with no state of its own. The order of the
 * assignments matters, since later fields are worked out from earlier ones.
 */
#include "ui/home/home_layout.h"

#include "ui/home/home_session_stats_fit.h"
#include "ui/traffic/traffic_chart_axes.h"

#include <QSizeF>

namespace tarvel {

HomeLayout homeLayout(const HomeLayoutInputs& in) {
    HomeLayout out;
    out.compact = in.width < 600;
    // At text scale 1 the limit is 188 / 0.3, so a height of 626 is short and 627 is not.
    out.isShort = 0.3 * in.height < 188 * in.textScale;
    out.heroSize = homeHeroSize(in.textScale, in.height);
    out.overlayFits = homeSessionStatsFitOverlay(QSizeF(in.width, in.height), in.textScale, in.statsWidth);
    // The 48 comes off first, so a width of 640 is not compact, yet leaves 592 and puts the chart
    // in the column.
    out.chartInColumn = in.chartVisible && in.width - 48 < 600;
    out.dropSection = out.isShort && in.failure;
    out.sectionBelow =
        !out.chartInColumn && !out.dropSection && (in.connected || (out.compact && !out.isShort));
    out.sectionSeen = in.connected;
    out.chartHeight = trafficChartPanelHeight(in.width - 48 < 600, in.textScale, in.height);
    out.sectionStats = !out.overlayFits;
    out.statsUnderButton = in.connected && !out.overlayFits && !in.chartVisible;
    if (out.overlayFits && in.connected && in.hasSessionStart && out.isShort) {
        // The button is centred, so the room is taken from both sides: 900 wide with statistics of
        // 200 leaves 900 - 448 = 452.
        out.subLabelMaxWidth = in.width - 2 * (in.statsWidth + 24);
    }
    out.labelAbove = in.chartVisible;
    out.heroTopPadding = !out.compact ? 32 : in.topLabelRoom ? 16 + 20 * in.uiScale : 24;
    out.heroBottomPadding = !out.compact ? 24 : 32;
    out.heroAtBottom = out.compact && !out.isShort;
    return out;
}

} // namespace tarvel
