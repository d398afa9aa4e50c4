#pragma once

#include "platform/hero_paw_cursors.h"
#include "state/notifier.h"
#include "state/provider.h"

#include <memory>

namespace tarvel {

/// The platform's custom-cursor service.
extern const state::Provider<std::shared_ptr<CustomCursorService>> customCursorServiceProvider;

/// The device pixel ratio of the application's main view: the main view's own at first, then
/// what the root sets when the window moves to a display of another ratio.
extern const state::StateProvider<double> mainViewPixelRatioProvider;

/// How cursor pairs are made: drawn from the paw assets through the cursor service, for the main
/// view's pixel ratio.
extern const state::Provider<std::shared_ptr<HeroPawCursorsFactory>> heroPawCursorsFactoryProvider;

/// The brand's paw cursors for the palette, the theme and the pixel ratio in force, or none (the
/// brand has none, or they could not be made). It owns the pair it made last: a rebuild or a
/// disposal disposes it before anything new is made.
class HeroPawCursorsNotifier final : public state::AsyncNotifier<std::shared_ptr<HeroPawCursors>> {
public:
    QCoro::Task<std::shared_ptr<HeroPawCursors>> build() override;
};

extern const state::AsyncNotifierProvider<HeroPawCursorsNotifier> heroPawCursorsProvider;

} // namespace tarvel
