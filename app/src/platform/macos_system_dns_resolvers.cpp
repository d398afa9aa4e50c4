#include "platform/macos_system_dns_resolvers.h"

#include <QRegularExpression>
#include <QSet>

namespace tarvel {

namespace {

DnsResolver udpResolver(const QString& address) {
    return DnsResolver{DnsResolverKind::udp, address + QStringLiteral(":53")};
}

} // namespace

MacosSystemDnsResolvers::MacosSystemDnsResolvers(MacosPlatformSettings settings, std::shared_ptr<ProcessRunner> runner)
    : m_settings(std::move(settings)), m_runner(runner ? std::move(runner) : QProcessRunner::shared()) {}

QCoro::Task<QList<DnsResolver>> MacosSystemDnsResolvers::current() {
    try {
        auto task = read();
        QList<DnsResolver> resolvers = co_await task;
        co_return resolvers;
    } catch (...) {
        co_return QList<DnsResolver>();
    }
}

QCoro::Task<ProcessResult> MacosSystemDnsResolvers::run(QString tool, QStringList args) {
    ProcessRequest request = m_settings.toolRequest(tool, args);
    auto task = m_runner->run(std::move(request));
    ProcessResult result = co_await task;
    co_return result;
}

QCoro::Task<QList<DnsResolver>> MacosSystemDnsResolvers::read() {
    auto scutil = run(QStringLiteral("scutil"), {QStringLiteral("--dns")});
    const ProcessResult live = co_await scutil;
    if (live.ok()) {
        const QList<DnsResolver> resolvers = parseScutilResolvers(QString::fromLocal8Bit(live.standardOutput));
        if (!resolvers.isEmpty()) {
            co_return resolvers;
        }
    }
    // Nothing usable live (the DNS may be captured on loopback): the DHCP leases still name the
    // network's own servers.
    auto list = run(QStringLiteral("ipconfig"), {QStringLiteral("getiflist")});
    const ProcessResult interfaces = co_await list;
    if (!interfaces.ok()) {
        co_return QList<DnsResolver>();
    }
    for (const QString& interface : parseIfList(QString::fromLocal8Bit(interfaces.standardOutput))) {
        auto packet = run(QStringLiteral("ipconfig"), {QStringLiteral("getpacket"), interface});
        const ProcessResult lease = co_await packet;
        if (!lease.ok()) {
            continue;
        }
        const QList<DnsResolver> resolvers = parseDhcpNameservers(QString::fromLocal8Bit(lease.standardOutput));
        if (!resolvers.isEmpty()) {
            co_return resolvers;
        }
    }
    co_return QList<DnsResolver>();
}

QList<DnsResolver> MacosSystemDnsResolvers::parseScutilResolvers(const QString& output) {
    static const QRegularExpression line(QStringLiteral("^\\s*nameserver\\[[0-9]+\\]\\s*:\\s*(\\S+)\\s*$"));
    QList<DnsResolver> resolvers;
    QSet<QString> seen;
    for (const QString& raw : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(raw);
        if (!m.hasMatch()) {
            continue;
        }
        const QString address = m.captured(1).trimmed();
        if (isUsableIpv4(address) && !seen.contains(address)) {
            seen.insert(address);
            resolvers << udpResolver(address);
        }
    }
    return resolvers;
}

QList<DnsResolver> MacosSystemDnsResolvers::parseDhcpNameservers(const QString& output) {
    static const QRegularExpression line(QStringLiteral("^\\s*domain_name_server\\s*\\([^)]*\\)\\s*:\\s*(.*)$"));
    for (const QString& raw : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(raw);
        if (!m.hasMatch()) {
            continue;
        }
        QString value = m.captured(1);
        value.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        QList<DnsResolver> resolvers;
        QSet<QString> seen;
        for (const QString& item : value.split(QLatin1Char(','))) {
            const QString address = item.trimmed();
            if (isUsableIpv4(address) && !seen.contains(address)) {
                seen.insert(address);
                resolvers << udpResolver(address);
            }
        }
        return resolvers;
    }
    return {};
}

QStringList MacosSystemDnsResolvers::parseIfList(const QString& output) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return output.split(space, Qt::SkipEmptyParts);
}

bool MacosSystemDnsResolvers::isUsableIpv4(const QString& address) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    int octets[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        octets[i] = parts[i].toInt(&ok);
        if (!digits.match(parts[i]).hasMatch() || !ok || octets[i] > 255) {
            return false;
        }
    }
    if (octets[0] == 0 || octets[0] == 127 || octets[0] == 255) {
        return false;
    }
    return !(octets[0] == 198 && (octets[1] == 18 || octets[1] == 19));
}

} // namespace tarvel
