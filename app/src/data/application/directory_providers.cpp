/*
 * Defines a chain of providers: the support folder gives the cores folder, which gives the binary
 * store. Without an override of the first, building either of the others throws too.
 */
#include "data/application/directory_providers.h"

#include <stdexcept>

namespace tarvel {

using state::Ref;

const state::Provider<QString> appSupportDirProvider("appSupportDirProvider", [](Ref) -> QString {
    throw std::logic_error("appSupportDirProvider overridden in main()");
});

// A support folder "/a/b" gives "/a/b/cores".
const state::Provider<QString> coresDirProvider("coresDirProvider", [](Ref ref) {
    return ref.watch(appSupportDirProvider) + QStringLiteral("/cores");
});

const state::Provider<std::shared_ptr<CoreBinaryStore>> coreBinaryStoreProvider(
    "coreBinaryStoreProvider", [](Ref ref) { return std::make_shared<CoreBinaryStore>(ref.watch(coresDirProvider)); });

} // namespace tarvel
