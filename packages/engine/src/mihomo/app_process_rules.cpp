#include "mihomo/app_process_rules.h"

namespace tarvel {

QStringList appProcessDirectRules(const QStringList& paths) {
    QStringList lines;
    for (const QString& raw : paths) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty() || entry.contains(QLatin1Char(','))) {
            continue;
        }
        QString bundle = entry;
        if (bundle.endsWith(QLatin1Char('/'))) {
            bundle.chop(1);
        }
        if (bundle.endsWith(QLatin1String(".app"), Qt::CaseInsensitive)) {
            lines.append(QStringLiteral("PROCESS-PATH-WILDCARD,") + bundle + QStringLiteral("/*,DIRECT"));
            continue;
        }
        if (entry.endsWith(QLatin1Char('/')) || entry.endsWith(QLatin1Char('\\'))) {
            continue;
        }
        lines.append(QStringLiteral("PROCESS-PATH,") + entry + QStringLiteral(",DIRECT"));
    }
    return lines;
}

} // namespace tarvel
