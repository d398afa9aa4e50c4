#pragma once

namespace tarvel {

/// The brightness of a theme.
enum class Brightness { dark, light };

} // namespace tarvel
