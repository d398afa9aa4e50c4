// "bypass_rules.json" as another program may have left it. Input: the file.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "data/exclusions/file_bypass_store.h"


using namespace tarvel;

TARVEL_FUZZ_TARGET(store_bypass_rules) {
    tarvel::fuzz::ensureApplication();
    const QString dir = tarvel::fuzz::scratchDir(QStringLiteral("bypass"));
    FileBypassStore store(dir, [](const QString&) {});
    tarvel::fuzz::writeFile(store.rulesPath(), input);
    auto loading = store.load();
    tarvel::fuzz::settle(loading);
}
