#pragma once

#include "palette/palette_variant.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

/// The brand's pair of paw-shaped mouse cursors (open and closed), tinted for one palette variant.
/// Whoever holds a pair disposes it before dropping it.
class HeroPawCursors {
public:
    virtual ~HeroPawCursors() = default;
    /// Releases both cursors.
    virtual void dispose() = 0;
};

/// Makes cursor pairs; the screens give the renderer, tests a fake.
class HeroPawCursorsFactory {
public:
    virtual ~HeroPawCursorsFactory() = default;
    /// A pair tinted with the variant's brand primary and sized for the main view's pixel ratio;
    /// fails when a cursor cannot be rasterised or registered.
    virtual QCoro::Task<std::shared_ptr<HeroPawCursors>> create(PaletteVariant variant) = 0;
};

} // namespace tarvel
