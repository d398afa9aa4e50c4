#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// The user's text for a subscription error code ("sub_fetch_failed", ...), naming the bound
/// device (its name, its number in the provider's account) where the code is about one. An
/// unknown code gives "Something went wrong".
[[nodiscard]] QString subscriptionErrorText(const AppLocalizations& catalogue, const QString& code,
                                            const std::optional<QString>& boundDevice = std::nullopt,
                                            std::optional<qint64> boundDeviceNo = std::nullopt);

} // namespace tarvel
