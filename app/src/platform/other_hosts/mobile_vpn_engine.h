#pragma once

#include "platform/method_channel.h"
#include "vpn_engine/session_notice.h"
#include "vpn_engine/vpn_engine.h"

#include <memory>

namespace tarvel {

/// The engine of the mobile hosts, whose tunnel runs in the host's own VPN service. Only the
/// session-notice operation is shared with the desktop sources; the hosts supply the rest.
class MobileVpnEngine : public VpnEngine, public SessionNotice {
public:
    explicit MobileVpnEngine(std::shared_ptr<MethodChannel> channel = methodChannelFor(QString::fromLatin1(kVpnChannelName)));

    /// Updates the text of the host's persistent session notification, only while connected;
    /// any failure is ignored.
    QCoro::Task<void> updateSessionNotice(QString action, QString text) override;

protected:
    std::shared_ptr<MethodChannel> m_channel;
};

} // namespace tarvel
