#include "update/core_release_exception.h"

#include <utility>

namespace tarvel {

CoreReleaseException::CoreReleaseException(CoreReleaseError kind, QString message)
    : m_kind(kind), m_message(std::move(message)) {
    m_what = toString().toStdString();
}

QString CoreReleaseException::toString() const {
    return QStringLiteral("CoreReleaseException(") + coreReleaseErrorName(m_kind) + QStringLiteral("): ") + m_message;
}

} // namespace tarvel
