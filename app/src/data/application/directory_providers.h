#pragma once

#include "state/provider.h"
#include "update/core_binary_store.h"

#include <QString>

#include <memory>

namespace tarvel {

/// The per-user application support folder. Only the entry knows it: without its override,
/// reading fails with "appSupportDirProvider overridden in main()".
extern const state::Provider<QString> appSupportDirProvider;
/// The support folder's "cores" folder.
extern const state::Provider<QString> coresDirProvider;
/// The versioned store of core executables on the cores folder; the entry fixes the one it opened.
extern const state::Provider<std::shared_ptr<CoreBinaryStore>> coreBinaryStoreProvider;

} // namespace tarvel
