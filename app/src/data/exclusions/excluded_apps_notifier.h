#pragma once

#include "data/exclusions/exclusion_list_notifier.h"

#include <QString>
#include <QStringList>

namespace tarvel {

/// The applications that bypass the tunnel (bundle paths on macOS) as application state, loaded
/// from `excludedAppsStoreProvider`. Changes are cleaned for the host's mode, saved before they
/// are shown and then re-applied to a running session; a failed save throws
/// `ExclusionSaveException` and leaves the list as it was.
class ExcludedAppsNotifier : public ExclusionListNotifier<QStringList> {
public:
    QCoro::Task<QStringList> build() override;

    /// Adds or removes `app`; nothing happens when its presence already matches `excluded`.
    QCoro::Task<void> setExcluded(QString app, bool excluded);
    QCoro::Task<void> clear();

private:
    QCoro::Task<void> change(QString app, bool excluded);
    QCoro::Task<void> commitApps(QStringList apps);
};

} // namespace tarvel
