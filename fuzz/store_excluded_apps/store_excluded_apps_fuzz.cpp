// "excluded_apps.json" as another program may have left it, read in each host mode. Input: the file.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "data/exclusions/file_excluded_apps_store.h"


using namespace tarvel;

TARVEL_FUZZ_TARGET(store_excluded_apps) {
    tarvel::fuzz::ensureApplication();
    const QString dir = tarvel::fuzz::scratchDir(QStringLiteral("excluded"));
    for (const PerAppExclusion mode : {PerAppExclusion::appPackages, PerAppExclusion::rules}) {
        FileExcludedAppsStore store(dir, mode, [](const QString&) {});
        tarvel::fuzz::writeFile(store.entriesPath(), input);
        auto loading = store.load();
        tarvel::fuzz::settle(loading);
    }
}
