#pragma once

#include "base/process_runner.h"
#include "mihomo/system_dns_resolvers.h"
#include "platform/macos_platform_settings.h"
#include "transport/dns_resolver.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

/// The Mac's own resolvers: those "scutil --dns" lists, or, when it lists none that can be used
/// (for instance while the DNS is captured on loopback), the name servers of the DHCP leases.
class MacosSystemDnsResolvers final : public SystemDnsResolvers {
public:
    explicit MacosSystemDnsResolvers(MacosPlatformSettings settings,
                                     std::shared_ptr<ProcessRunner> runner = QProcessRunner::shared());

    /// Never fails; empty when nothing is found.
    QCoro::Task<QList<DnsResolver>> current() override;

    /// Every usable IPv4 nameserver of every resolver section, once, as "address:53" UDP resolvers.
    [[nodiscard]] static QList<DnsResolver> parseScutilResolvers(const QString& output);
    /// The usable IPv4 addresses of the first "domain_name_server" option of "ipconfig getpacket".
    [[nodiscard]] static QList<DnsResolver> parseDhcpNameservers(const QString& output);
    /// The interfaces of "ipconfig getiflist".
    [[nodiscard]] static QStringList parseIfList(const QString& output);
    /// Four numbers 0-255, and not in 0/8, 127/8, 255/8 or 198.18/15 (the core's fake-IP range).
    [[nodiscard]] static bool isUsableIpv4(const QString& address);

private:
    QCoro::Task<QList<DnsResolver>> read();
    QCoro::Task<ProcessResult> run(QString tool, QStringList args);

    MacosPlatformSettings m_settings;
    std::shared_ptr<ProcessRunner> m_runner;
};

} // namespace tarvel
