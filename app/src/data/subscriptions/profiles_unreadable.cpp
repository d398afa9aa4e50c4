/*
 * Builds the exception that carries the main subscription file's path.
 */
#include "data/subscriptions/profiles_unreadable.h"

namespace tarvel {

// The base is initialised before the member, so the message reads `path` before it is moved away.
ProfilesUnreadable::ProfilesUnreadable(QString path)
    : std::runtime_error("ProfilesUnreadable(" + path.toStdString() + ")"), m_path(std::move(path)) {}

} // namespace tarvel
