// "subscriptions.json" and its backup as another program may have left them. Input: the main
// file, a "---8<---" line, the backup.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "data/subscriptions/secure_profile_store.h"


using namespace tarvel;

TARVEL_FUZZ_TARGET(store_subscriptions) {
    tarvel::fuzz::ensureApplication();
    const QString dir = tarvel::fuzz::scratchDir(QStringLiteral("subscriptions"));
    SecureProfileStore store(dir);
    const QList<QByteArray> parts = tarvel::fuzz::sections(input, 2);
    tarvel::fuzz::writeFile(store.profilesPath(), parts[0]);
    if (!parts[1].isEmpty()) {
        tarvel::fuzz::writeFile(store.backupPath(), parts[1]);
    }
    auto loading = store.load();
    tarvel::fuzz::settle(loading);
}
