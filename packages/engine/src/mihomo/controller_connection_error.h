#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace tarvel {

/// A request to the core's controller that got no HTTP answer at all: refused, reset, timed out,
/// aborted, or made on a closed client. It is the HTTP client's own failure, deliberately not an
/// `EngineRestException`, so callers can tell a silent controller from one that answered. Its text
/// never holds the address, the secret or a body.
class ControllerConnectionError : public std::runtime_error {
public:
    explicit ControllerConnectionError(const QString& what, int networkError = 0)
        : std::runtime_error(what.toStdString()), m_networkError(networkError) {}

    /// The QNetworkReply::NetworkError (or QAbstractSocket::SocketError for a stream) behind it.
    [[nodiscard]] int networkError() const { return m_networkError; }

private:
    int m_networkError;
};

} // namespace tarvel
