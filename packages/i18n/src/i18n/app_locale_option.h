#pragma once

#include "i18n/app_locale.h"

#include <QString>

namespace tarvel {

/// One language the user can choose: its locale and its own name.
struct AppLocaleOption {
    AppLocale locale;
    /// The language's name in that language ("Русский"), shown the same in every language.
    QString label;

    friend bool operator==(const AppLocaleOption&, const AppLocaleOption&) = default;
};

} // namespace tarvel
