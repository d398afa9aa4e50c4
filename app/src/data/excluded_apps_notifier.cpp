/*
 * Gives an empty list as the first state, reading no store.
 */
#include "data/excluded_apps_notifier.h"

namespace tarvel {

QCoro::Task<QStringList> ExcludedAppsNotifier::build() {
    co_return QStringList();
}

} // namespace tarvel
