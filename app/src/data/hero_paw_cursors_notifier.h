#pragma once

#include "state/notifier.h"
#include "state/provider.h"
#include "ui/home/hero_paw_cursors.h"

#include <memory>

namespace tarvel {

/// The platform's custom-cursor service.
extern const state::Provider<std::shared_ptr<CustomCursorService>> customCursorServiceProvider;

/// How cursor pairs are made: drawn from the paw assets through the cursor service.
extern const state::Provider<std::shared_ptr<HeroPawCursorsFactory>> heroPawCursorsFactoryProvider;

/// The brand's paw cursors for the palette and the theme in force, or none (the brand has none,
/// or they could not be made). It owns the pair it made last: a rebuild or a disposal disposes
/// it before anything new is made.
class HeroPawCursorsNotifier final : public state::AsyncNotifier<std::shared_ptr<HeroPawCursors>> {
public:
    QCoro::Task<std::shared_ptr<HeroPawCursors>> build() override;
};

extern const state::AsyncNotifierProvider<HeroPawCursorsNotifier> heroPawCursorsProvider;

} // namespace tarvel
