/*
 * Seeds the state from the constant that settingsSections also uses as that card's key, so the two
 * match.
 */
#include "ui/settings/settings_open_section.h"

#include "ui/settings/settings_rows.h"

namespace tarvel {

const state::StateProvider<std::optional<QString>> settingsOpenSectionProvider{
    "settingsOpenSectionProvider",
    [](state::Ref) { return std::optional<QString>(QString::fromLatin1(kSettingsSectionConnection)); }};

} // namespace tarvel
