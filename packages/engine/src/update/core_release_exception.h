#pragma once

#include "update/core_release_error.h"

#include <QString>

#include <exception>
#include <string>

namespace tarvel {

/// A failure of the release catalogue or of a release download.
class CoreReleaseException : public std::exception {
public:
    CoreReleaseException(CoreReleaseError kind, QString message);

    [[nodiscard]] CoreReleaseError kind() const { return m_kind; }
    [[nodiscard]] const QString& message() const { return m_message; }

    /// "CoreReleaseException(" + kind name + "): " + message.
    [[nodiscard]] QString toString() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    CoreReleaseError m_kind;
    QString m_message;
    std::string m_what;
};

} // namespace tarvel
