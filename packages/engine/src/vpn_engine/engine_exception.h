#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace tarvel {

/// The one failure type that crosses the engine boundary: a short snake_case code (see
/// `EngineErrorCode`) and the HTTP status of the controller answer that caused it, if any.
class EngineException : public std::exception {
  public:
    explicit EngineException(QString code, std::optional<int> httpStatus = std::nullopt);

    [[nodiscard]] const QString& code() const { return m_code; }
    [[nodiscard]] std::optional<int> httpStatus() const { return m_httpStatus; }

    /// "EngineException(code)" or "EngineException(code, http:401)".
    [[nodiscard]] QString toString() const;
    /// The text form, UTF-8.
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

  private:
    QString m_code;
    std::optional<int> m_httpStatus;
    std::string m_what;
};

} // namespace tarvel
