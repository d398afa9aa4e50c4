#pragma once

#include <QFont>
#include <QString>

namespace tarvel {

/// The width of one line of `text` in `font`, as the traffic views lay it out; every width the
/// traffic chart and the statistics compute comes from here.
[[nodiscard]] double trafficTextWidth(const QString& text, const QFont& font);

/// The height of one line in `font`.
[[nodiscard]] double trafficTextHeight(const QFont& font);

} // namespace tarvel
