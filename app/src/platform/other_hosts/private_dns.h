#pragma once

#include "platform/method_channel.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarvel {

enum class PrivateDnsMode { off, opportunistic, strict, unknown };

/// The mobile host's private-DNS setting.
struct PrivateDnsState {
    PrivateDnsMode mode = PrivateDnsMode::unknown;
    bool operator==(const PrivateDnsState&) const = default;
};

/// The mode text, trimmed and lower-cased: "off", "opportunistic", "hostname" (strict), else unknown.
/// The hostname is not kept.
PrivateDnsState parsePrivateDnsState(const std::optional<QString>& hostname, const std::optional<QString>& mode);

class PrivateDnsReader {
public:
    virtual ~PrivateDnsReader() = default;
    /// The current setting, or none when it cannot be read.
    virtual QCoro::Task<std::optional<PrivateDnsState>> current() = 0;
};

/// Reads the setting over the "vpnapp/vpn" channel's "privateDnsState".
class MethodChannelPrivateDns final : public PrivateDnsReader {
public:
    explicit MethodChannelPrivateDns(std::shared_ptr<MethodChannel> channel);
    QCoro::Task<std::optional<PrivateDnsState>> current() override;

private:
    std::shared_ptr<MethodChannel> m_channel;
};

} // namespace tarvel
