#include "data/logs/app_log_line.h"

#include "data/logs/log_notifier.h"

namespace tarvel {

void addAppLogLine(const state::Ref& ref, const QString& category, const QString& line, LogLevel level) {
    // Engine callbacks can outlive the build that made them (a late core line during disposal).
    if (!ref.mounted()) {
        return;
    }
    try {
        ref.notifier(logStoreProvider)->add(level, line, category);
    } catch (const state::ProviderDisposedError&) {
    }
}

} // namespace tarvel
