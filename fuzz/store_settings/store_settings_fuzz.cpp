// "app_settings.json" and its backup as another program may have left them. Input: the main
// file, a "---8<---" line, the backup.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "data/settings/app_settings_store.h"

#include <QFile>

using namespace tarvel;

TARVEL_FUZZ_TARGET(store_settings) {
    tarvel::fuzz::ensureApplication();
    const QString dir = tarvel::fuzz::scratchDir(QStringLiteral("settings"));
    AppSettingsStore store(dir);
    const QList<QByteArray> parts = tarvel::fuzz::sections(input, 2);
    tarvel::fuzz::writeFile(store.settingsPath(), parts[0]);
    if (!parts[1].isEmpty()) {
        tarvel::fuzz::writeFile(store.backupPath(), parts[1]);
    }
    auto reading = store.read();
    tarvel::fuzz::settle(reading);
    auto note = store.loadSessionNote();
    tarvel::fuzz::settle(note);
    auto notices = store.loadSubscriptionNotices();
    tarvel::fuzz::settle(notices);
    auto tunnel = store.loadDnsTunnel();
    tarvel::fuzz::settle(tunnel);
    auto scale = store.loadUiScaleManual();
    tarvel::fuzz::settle(scale);
    auto exit = store.loadPinnedExit(QStringLiteral("GLOBAL"));
    tarvel::fuzz::settle(exit);
    auto chart = store.loadTrafficChartVisible();
    tarvel::fuzz::settle(chart);
}
