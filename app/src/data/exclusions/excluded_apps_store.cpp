/*
 * Filters raw application entries down to those the host's mode can use. Each entry is trimmed,
 * matched against the pattern for the mode, and kept once.
 */
#include "data/exclusions/excluded_apps_store.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace tarvel {

QStringList sanitizeExcludedApps(const QStringList& entries, PerAppExclusion mode) {
    if (mode == PerAppExclusion::none) {
        return {};
    }
    // An absolute path, or a drive letter with a colon and a slash or backslash.
    static const QRegularExpression processPath(QStringLiteral(R"(\A(/.+|[A-Za-z]:[\\/].+)\z)"));
    // Needs at least one dot: "com.example" passes, "example" does not.
    static const QRegularExpression packageId(QStringLiteral(R"(\A[a-zA-Z]\w*(\.[a-zA-Z0-9_]+)+\z)"));
    QStringList kept;
    std::set<QString> seen;
    for (const QString& raw : entries) {
        const QString entry = raw.trimmed();
        const bool usable = mode == PerAppExclusion::rules
                                ? processPath.match(entry).hasMatch() && !entry.contains(QLatin1Char('\n')) &&
                                      !entry.contains(QLatin1Char(','))
                                : packageId.match(entry).hasMatch();
        // The repeat check sees the trimmed text, so " /a" and "/a" count as one entry.
        if (usable && seen.insert(entry).second) {
            kept.append(entry);
        }
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

} // namespace tarvel
