#pragma once

#include "state/provider_container.h"
#include "ui/routes/routes_actions.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

class ActionContext;

/// Whether `page` may go to the system browser: an http or https address with a host. Provider
/// pages come from answer headers, so they are checked again where they are opened.
[[nodiscard]] bool isProviderPageAddress(const QString& page);

/// Opens the provider's page through `openExternalUrlProvider`. An address that is not an http or
/// https address with a host never reaches the browser and counts as not opened. Not opened,
/// while the screen is still shown: the error toast "Something went wrong". Answers whether it
/// was opened.
QCoro::Task<bool> openProviderPage(std::shared_ptr<ActionContext> context, state::ProviderContainer& container,
                                   QString page);

/// `openProviderPage` over `container` in the form the routes pages take (`RoutesActions`).
[[nodiscard]] ProviderPageOpener providerPageOpener(state::ProviderContainer& container);

} // namespace tarvel
