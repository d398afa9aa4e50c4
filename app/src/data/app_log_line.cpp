#include "data/app_log_line.h"

#include <QDebug>

namespace tarvel {

void addAppLogLine(const state::Ref& ref, const QString& category, const QString& line) {
    // The application log arrives with the log providers; until then lines go to the Qt log.
    (void)ref;
    qInfo().noquote() << QStringLiteral("[%1] %2").arg(category, line);
}

} // namespace tarvel
