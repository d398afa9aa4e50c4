#pragma once

#include "state/provider.h"

#include <QString>

#include <functional>

namespace tarvel {

/// The plain text on the system clipboard, empty when it holds none.
using ClipboardReader = std::function<QString()>;
/// The system clipboard; tests give one of their own.
extern const state::Provider<ClipboardReader> clipboardReaderProvider;

} // namespace tarvel
