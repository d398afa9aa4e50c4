#include "vpn_engine/engine_exception.h"

#include <utility>

namespace tarvel {

EngineException::EngineException(QString code, std::optional<int> httpStatus)
    : m_code(std::move(code)), m_httpStatus(httpStatus), m_what(toString().toStdString()) {}

QString EngineException::toString() const {
    QString text = QStringLiteral("EngineException(") + m_code;
    if (m_httpStatus) {
        text += QStringLiteral(", http:") + QString::number(*m_httpStatus);
    }
    return text + QLatin1Char(')');
}

} // namespace tarvel
