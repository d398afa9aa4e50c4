#include "transport/dns_tunnel_exception.h"

namespace tarvel {

QString toString(DnsTunnelError error) {
    switch (error) {
    case DnsTunnelError::invalidConfig:
        return QStringLiteral("DnsTunnelError.invalidConfig");
    case DnsTunnelError::carrierStartFailed:
        return QStringLiteral("DnsTunnelError.carrierStartFailed");
    case DnsTunnelError::carrierUnreachable:
        return QStringLiteral("DnsTunnelError.carrierUnreachable");
    }
    return QStringLiteral("DnsTunnelError.invalidConfig");
}

DnsTunnelException::DnsTunnelException(DnsTunnelError kind, std::optional<QString> detail)
    : m_kind(kind), m_detail(std::move(detail)), m_what(toString().toStdString()) {}

QString DnsTunnelException::toString() const {
    QString text = QStringLiteral("DnsTunnelException(") + tarvel::toString(m_kind);
    if (m_detail) {
        text += QStringLiteral(", ") + *m_detail;
    }
    return text + QLatin1Char(')');
}

} // namespace tarvel
