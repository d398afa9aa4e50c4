#pragma once

#include "qml/theme_inputs.h"
#include "state/view_model.h"

namespace tarvel {

/// Feeds the QML Theme from the state graph, as the root view does: the active palette (the
/// built-in one while the catalogue or the chosen id has no value), the theme mode (none, so the
/// dark theme, until the setting has loaded) and the UI scale in force composed with the system
/// text scale (1 where the platform has none, as on macOS). The root makes one for the inputs it
/// hands to `Theme::of(engine)->setInputs`; what it watches lives as long as the feed does.
class ThemeFeed final : public state::ViewModel {
    Q_OBJECT
public:
    ThemeFeed(state::ProviderContainer& container, ThemeInputs& inputs, double systemTextScale = 1.0,
              QObject* parent = nullptr);
};

} // namespace tarvel
