#include "dns_listener.h"

#include "core_runtime.h"

#include <QNetworkDatagram>

#include <algorithm>

namespace tarvel::standin {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool labelsMatch(const std::string& pattern, const std::string& name) {
    // "*" stands for exactly one label.
    auto split = [](const std::string& s) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (true) {
            const auto dot = s.find('.', start);
            parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos) {
                break;
            }
            start = dot + 1;
        }
        return parts;
    };
    const auto p = split(pattern);
    const auto n = split(name);
    if (p.size() != n.size()) {
        return false;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != "*" && p[i] != n[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

DnsListener::DnsListener(CoreRuntime* runtime, QObject* parent) : QObject(parent), m_runtime(runtime) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &DnsListener::onReadyRead);
}

bool DnsListener::listen(const QHostAddress& address, quint16 port) {
    if (listening() && m_boundAddress == address && (port == 0 || port == m_requestedPort || port == this->port())) {
        return true;
    }
    close();
    m_boundAddress = address;
    m_requestedPort = port;
    return m_socket.bind(address, port);
}

void DnsListener::close() {
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        m_socket.close();
    }
}

bool DnsListener::filtered(const std::string& name) const {
    for (const auto& raw : m_runtime->config().dns.fakeIpFilter) {
        const std::string pattern = lower(raw);
        if (pattern.rfind("+.", 0) == 0) {
            const std::string base = pattern.substr(2);
            if (name == base || (name.size() > base.size() && name.compare(name.size() - base.size() - 1,
                                                                           base.size() + 1, "." + base) == 0)) {
                return true;
            }
        } else if (pattern.rfind(".", 0) == 0) {
            if (name.size() > pattern.size() && name.compare(name.size() - pattern.size(), pattern.size(), pattern) == 0) {
                return true;
            }
        } else if (pattern.find('*') != std::string::npos) {
            if (labelsMatch(pattern, name)) {
                return true;
            }
        } else if (pattern == name) {
            return true;
        }
    }
    return false;
}

std::uint32_t DnsListener::fakeIpFor(const std::string& name) {
    if (auto it = m_pool.find(name); it != m_pool.end()) {
        return it->second;
    }
    const auto& dns = m_runtime->config().dns;
    const std::uint32_t size = dns.fakeIpPrefix >= 31 ? 1u : (1u << (32 - dns.fakeIpPrefix)) - 3u;
    // The network address and the first host (the gateway) are never handed out.
    const std::uint32_t ip = dns.fakeIpNetwork + 2 + (m_next++ % std::max<std::uint32_t>(size, 1u));
    m_pool[name] = ip;
    return ip;
}

QByteArray DnsListener::answer(const QByteArray& query) {
    if (query.size() < 12) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(query.constData());
    if (bytes[2] & 0x80) {
        return {}; // a reply, not a query
    }
    const int questions = bytes[4] << 8 | bytes[5];
    if (questions < 1) {
        return {};
    }
    // The first question: its name, then type and class.
    qsizetype pos = 12;
    std::string name;
    while (true) {
        if (pos >= query.size()) {
            return {};
        }
        const int length = bytes[pos];
        if (length == 0) {
            ++pos;
            break;
        }
        if (length > 63 || pos + 1 + length > query.size()) {
            return {};
        }
        if (!name.empty()) {
            name += '.';
        }
        name.append(query.constData() + pos + 1, static_cast<std::size_t>(length));
        pos += 1 + length;
    }
    if (pos + 4 > query.size()) {
        return {};
    }
    const int type = bytes[pos] << 8 | bytes[pos + 1];
    const qsizetype questionEnd = pos + 4;
    name = lower(name);

    const auto& dns = m_runtime->config().dns;
    const bool fake = dns.enable && dns.enhancedMode == "fake-ip" && type == 1 && !filtered(name);

    QByteArray reply;
    reply.append(query.left(2));                                  // identifier
    reply.append(static_cast<char>(0x80 | (bytes[2] & 0x01)));    // reply, recursion desired copied
    reply.append(static_cast<char>(0x80));                        // recursion available, no error
    reply.append('\0').append('\x01');                            // one question
    reply.append('\0').append(static_cast<char>(fake ? 1 : 0));   // answers
    reply.append(4, '\0');                                        // no authority, no additional
    reply.append(query.mid(12, questionEnd - 12));
    if (fake) {
        const std::uint32_t ip = fakeIpFor(name);
        const char record[] = {'\xC0', '\x0C', 0, 1, 0, 1, 0, 0, 0, 1, 0, 4};
        reply.append(record, sizeof record);
        reply.append(static_cast<char>(ip >> 24)).append(static_cast<char>(ip >> 16));
        reply.append(static_cast<char>(ip >> 8)).append(static_cast<char>(ip));
        m_runtime->log("debug", QStringLiteral("[DNS] %1 --> %2")
                                    .arg(QString::fromStdString(name), QHostAddress(ip).toString()));
    }
    return reply;
}

void DnsListener::onReadyRead() {
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        const QByteArray reply = answer(datagram.data());
        if (!reply.isEmpty()) {
            m_socket.writeDatagram(reply, datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()));
        }
    }
}

} // namespace tarvel::standin
