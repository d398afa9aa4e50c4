#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace tarvel {

/// Why the DNS tunnel could not be used.
enum class DnsTunnelError { invalidConfig, carrierStartFailed, carrierUnreachable };

/// "DnsTunnelError." followed by the value's name.
[[nodiscard]] QString toString(DnsTunnelError error);

/// A DNS-tunnel failure: its kind and an optional detail (never a secret).
class DnsTunnelException : public std::exception {
public:
    explicit DnsTunnelException(DnsTunnelError kind, std::optional<QString> detail = std::nullopt);

    [[nodiscard]] DnsTunnelError kind() const { return m_kind; }
    [[nodiscard]] const std::optional<QString>& detail() const { return m_detail; }

    /// "DnsTunnelException(DnsTunnelError.kind, detail)", the detail only when present.
    [[nodiscard]] QString toString() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    DnsTunnelError m_kind;
    std::optional<QString> m_detail;
    std::string m_what;
};

} // namespace tarvel
