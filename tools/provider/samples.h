#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tarvel::provider {

/// One answer of the provider: status, headers in order, body.
struct Answer {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// The body sent this many bytes a second instead of at once (0: at once).
    int bytesPerSecond = 0;
};

/// A sample subscription: where it is served and what it shows.
struct Sample {
    QString path;
    QString description;
};

/// The samples in the order the provider lists them.
[[nodiscard]] QList<Sample> samples();

/// The answer for `path` (query removed); `base` is the provider's own address
/// ("http://127.0.0.1:port"), `now` the time the quota's expiry counts from.
[[nodiscard]] Answer answerFor(const QString& path, const QString& base, const QDateTime& now);

/// A body one byte larger than a subscription may be (5 MiB).
inline constexpr qsizetype kOversizeBody = 5 * 1024 * 1024 + 1;

/// The large sample's configuration: `proxies` servers and `rules` rules.
[[nodiscard]] QByteArray largeConfig(int proxies, int rules);

} // namespace tarvel::provider
