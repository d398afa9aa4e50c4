#pragma once

namespace tarvel {

/// The image format of the brand's wordmark.
enum class BrandWordmarkKind { svg, png };

} // namespace tarvel
