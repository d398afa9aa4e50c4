#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace tarvel {

/// "assets/app_version.json" is not what the build writes.
class AppVersionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The application's own version, from the asset the build generates.
struct AppVersionInfo {
    /// Never empty.
    QString version;

    /// "v" and the version.
    [[nodiscard]] QString display() const { return QStringLiteral("v") + version; }

    /// Reads the asset's text: a JSON object with a non-empty text "version"; other keys are
    /// ignored. Throws AppVersionError.
    [[nodiscard]] static AppVersionInfo fromAsset(const QByteArray& text);

    bool operator==(const AppVersionInfo&) const = default;
};

} // namespace tarvel
