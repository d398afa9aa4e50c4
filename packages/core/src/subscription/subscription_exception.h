#pragma once

#include "subscription/subscription_devices.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace tarvel {

/// A refused or failed subscription fetch with a stable code (subscription_error_codes.h). Only
/// the refusals (from "sub_expired" to "sub_no_proxy") carry the provider page, bound device,
/// device slots and device number. Never carries the subscription address.
class SubscriptionException : public std::exception {
public:
    /// The HTTP status of the answer, or the name of the failure's kind when no answer came.
    using Detail = std::variant<int, QString>;

    explicit SubscriptionException(QString code, std::optional<Detail> detail = std::nullopt,
                                   std::optional<QString> providerPageUrl = std::nullopt,
                                   std::optional<QString> boundDevice = std::nullopt,
                                   std::optional<SubscriptionDevices> devices = std::nullopt,
                                   std::optional<std::int64_t> deviceNo = std::nullopt);

    [[nodiscard]] const QString& code() const { return m_code; }
    [[nodiscard]] const std::optional<Detail>& detail() const { return m_detail; }
    /// The status when the detail is one.
    [[nodiscard]] std::optional<int> httpStatus() const;
    [[nodiscard]] const std::optional<QString>& providerPageUrl() const { return m_providerPageUrl; }
    [[nodiscard]] const std::optional<QString>& boundDevice() const { return m_boundDevice; }
    [[nodiscard]] const std::optional<SubscriptionDevices>& devices() const { return m_devices; }
    [[nodiscard]] const std::optional<std::int64_t>& deviceNo() const { return m_deviceNo; }

    /// "SubscriptionException(" code, then ": " and the detail when there is one, then ")".
    [[nodiscard]] QString toString() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_code;
    std::optional<Detail> m_detail;
    std::optional<QString> m_providerPageUrl;
    std::optional<QString> m_boundDevice;
    std::optional<SubscriptionDevices> m_devices;
    std::optional<std::int64_t> m_deviceNo;
    std::string m_what;
};

} // namespace tarvel
