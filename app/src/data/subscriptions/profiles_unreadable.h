#pragma once

#include <QString>

#include <stdexcept>

namespace tarvel {

/// Neither the subscription file nor its backup could be read (or the backup could not be written
/// back); the root then shows the screen for unreadable subscriptions.
class ProfilesUnreadable : public std::runtime_error {
public:
    explicit ProfilesUnreadable(QString path);

    /// The path of the main subscription file.
    [[nodiscard]] const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace tarvel
