// Stand-in for the DNS-tunnel client "dnstt-client"; see README.md.
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

struct CommandLine {
    std::string transport; // udp, dot, doh
    std::string resolver;
    std::string pubkey;
    std::optional<std::string> utls;
    std::string domain;
    int port = 0;
};

struct Behaviour {
    std::optional<int> exitAtOnce;
    bool neverListen = false;
    int listenDelayMs = 0;
    std::string probe = "ok";
    std::optional<int> dieAfterMs;
    bool ignoreSigterm = false;
};

std::string g_resolver;
std::string g_eventsPath;

void logEvent(const char* event, Json fields = Json::object()) {
    if (g_eventsPath.empty()) {
        return;
    }
    Json line = Json::object();
    line["event"] = event;
    line["pid"] = static_cast<long>(::getpid());
    line["resolver"] = g_resolver;
    for (auto& [key, value] : fields.items()) {
        line[key] = value;
    }
    const std::string text = line.dump() + "\n";
    // One write per line with O_APPEND, so lines of several clients never interleave.
    const int fd = ::open(g_eventsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
        ::close(fd);
    }
}

bool hasSurroundingSpace(const std::string& value) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    return !value.empty() && (space(value.front()) || space(value.back()));
}

bool isHex64(const std::string& value) {
    if (value.size() != 64) {
        return false;
    }
    for (char c : value) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool isDomain(const std::string& value) {
    if (value.empty() || value.size() > 253 || value.front() == '.' || value.back() == '.' || value.front() == '-') {
        return false;
    }
    for (char c : value) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') {
            return false;
        }
    }
    return value.find('.') != std::string::npos && value.find("..") == std::string::npos;
}

std::optional<int> loopbackPort(const std::string& value) {
    const std::string prefix = "127.0.0.1:";
    if (value.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    const std::string digits = value.substr(prefix.size());
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int port = std::stoi(digits);
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

/// Parses the exact command line; gives the reason on failure.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args, std::string& error) {
    CommandLine cl;
    std::size_t i = 0;
    auto next = [&]() -> std::optional<std::string> {
        if (i >= args.size()) {
            return std::nullopt;
        }
        return args[i++];
    };
    const auto flag = next();
    if (!flag || (*flag != "-udp" && *flag != "-dot" && *flag != "-doh")) {
        error = "the first argument must be -udp, -dot or -doh";
        return std::nullopt;
    }
    cl.transport = flag->substr(1);
    const auto resolver = next();
    if (!resolver || resolver->empty() || (*resolver)[0] == '-') {
        error = *flag + " needs a resolver address";
        return std::nullopt;
    }
    if (hasSurroundingSpace(*resolver)) {
        error = "resolver address has surrounding white space: '" + *resolver + "'";
        return std::nullopt;
    }
    if (cl.transport == "doh" && resolver->rfind("https://", 0) != 0) {
        error = "-doh needs an https URL";
        return std::nullopt;
    }
    if (cl.transport != "doh" && resolver->find_first_of(" \t/") != std::string::npos) {
        error = "-" + cl.transport + " needs host[:port]";
        return std::nullopt;
    }
    cl.resolver = *resolver;
    if (next() != std::optional<std::string>("-pubkey")) {
        error = "expected -pubkey after the resolver";
        return std::nullopt;
    }
    const auto pubkey = next();
    if (!pubkey || !isHex64(*pubkey)) {
        error = "-pubkey needs 64 hexadecimal digits";
        return std::nullopt;
    }
    cl.pubkey = *pubkey;
    if (i < args.size() && args[i] == "-utls") {
        ++i;
        if (cl.transport == "udp") {
            error = "-utls is only for -dot and -doh";
            return std::nullopt;
        }
        const auto name = next();
        if (!name || name->empty() || hasSurroundingSpace(*name) || (*name)[0] == '-') {
            error = "-utls needs a fingerprint name";
            return std::nullopt;
        }
        cl.utls = *name;
    }
    const auto domain = next();
    if (!domain || !isDomain(*domain)) {
        error = "expected the tunnel domain, got '" + domain.value_or("") + "'";
        return std::nullopt;
    }
    cl.domain = *domain;
    const auto listen = next();
    const auto port = listen ? loopbackPort(*listen) : std::nullopt;
    if (!port) {
        error = "expected the listen address 127.0.0.1:PORT, got '" + listen.value_or("") + "'";
        return std::nullopt;
    }
    cl.port = *port;
    if (i != args.size()) {
        error = "unexpected argument '" + args[i] + "'";
        return std::nullopt;
    }
    return cl;
}

Behaviour behaviourFor(const std::string& resolver) {
    Behaviour b;
    const QByteArray text = qgetenv("TARVEL_DNSTT_PROFILE");
    if (text.isEmpty()) {
        return b;
    }
    Json profile;
    try {
        profile = Json::parse(text.toStdString());
    } catch (const std::exception&) {
        std::fprintf(stderr, "dnstt-client: TARVEL_DNSTT_PROFILE is not JSON\n");
        return b;
    }
    if (!profile.is_object()) {
        return b;
    }
    const Json* entry = nullptr;
    if (profile.contains(resolver)) {
        entry = &profile[resolver];
    } else if (profile.contains("*")) {
        entry = &profile["*"];
    }
    if (!entry || !entry->is_object()) {
        return b;
    }
    if (entry->contains("exitAtOnce")) {
        b.exitAtOnce = entry->at("exitAtOnce").get<int>();
    }
    b.neverListen = entry->value("neverListen", false);
    b.listenDelayMs = entry->value("listenDelayMs", 0);
    b.probe = entry->value("probe", std::string("ok"));
    if (entry->contains("dieAfterMs")) {
        b.dieAfterMs = entry->at("dieAfterMs").get<int>();
    }
    b.ignoreSigterm = entry->value("ignoreSigterm", false);
    return b;
}

bool isLoopback(const QHostAddress& address) { return address.isLoopback(); }

/// One SOCKS5 client connection.
class Socks5Session : public QObject {
public:
    Socks5Session(QTcpSocket* client, const Behaviour& behaviour) : m_client(client), m_behaviour(behaviour) {
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this] { onClientData(); });
        connect(client, &QTcpSocket::disconnected, this, [this] { finish(); });
    }

private:
    enum class Phase { greeting, request, relaying, holding, silent, closing };

    void onClientData() {
        m_buffer.append(m_client->readAll());
        while (true) {
            const Phase before = m_phase;
            switch (m_phase) {
            case Phase::greeting:
                handleGreeting();
                break;
            case Phase::request:
                handleRequest();
                break;
            case Phase::relaying:
                if (m_upstream && !m_buffer.isEmpty()) {
                    m_upstream->write(m_buffer);
                    m_buffer.clear();
                }
                return;
            case Phase::holding:
            case Phase::silent:
            case Phase::closing:
                m_buffer.clear();
                return;
            }
            if (m_phase == before) {
                return; // needs more bytes
            }
        }
    }

    void handleGreeting() {
        if (m_buffer.size() < 2) {
            return;
        }
        const int methods = static_cast<unsigned char>(m_buffer[1]);
        if (m_buffer[0] != 0x05) {
            closeAfterWrite({});
            return;
        }
        if (m_buffer.size() < 2 + methods) {
            return;
        }
        const QByteArray offered = m_buffer.mid(2, methods);
        m_buffer.remove(0, 2 + methods);
        logEvent("greeting");
        if (m_behaviour.probe == "silent") {
            m_phase = Phase::silent;
            return;
        }
        if (m_behaviour.probe == "badMethod" || !offered.contains('\x00')) {
            closeAfterWrite(QByteArray("\x05\xFF", 2));
            return;
        }
        m_client->write(QByteArray("\x05\x00", 2));
        m_phase = Phase::request;
    }

    void handleRequest() {
        if (m_buffer.size() < 5) {
            return;
        }
        const char command = m_buffer[1];
        const unsigned char type = static_cast<unsigned char>(m_buffer[3]);
        qsizetype addressLength = 0;
        if (type == 0x01) {
            addressLength = 4;
        } else if (type == 0x04) {
            addressLength = 16;
        } else if (type == 0x03) {
            addressLength = 1 + static_cast<unsigned char>(m_buffer[4]);
        } else {
            closeAfterWrite(reply(0x08));
            return;
        }
        const qsizetype total = 4 + addressLength + 2;
        if (m_buffer.size() < total) {
            return;
        }
        const QByteArray raw = m_buffer.mid(4, addressLength);
        const int port = (static_cast<unsigned char>(m_buffer[4 + addressLength]) << 8) |
                         static_cast<unsigned char>(m_buffer[4 + addressLength + 1]);
        m_buffer.remove(0, total);
        QString host;
        if (type == 0x01) {
            quint32 ip = 0;
            for (int k = 0; k < 4; ++k) {
                ip = (ip << 8) | static_cast<unsigned char>(raw[k]);
            }
            host = QHostAddress(ip).toString();
        } else if (type == 0x04) {
            host = QHostAddress(reinterpret_cast<const quint8*>(raw.constData())).toString();
        } else {
            host = QString::fromLatin1(raw.mid(1));
        }
        const std::string target = host.toStdString() + ":" + std::to_string(port);
        if (command != 0x01) {
            logEvent("connect", {{"target", target}, {"granted", false}});
            closeAfterWrite(reply(0x07));
            return;
        }
        if (m_behaviour.probe == "refuseConnect") {
            logEvent("connect", {{"target", target}, {"granted", false}});
            closeAfterWrite(reply(0x05));
            return;
        }
        const QHostAddress address(host);
        const bool loopback = host == QLatin1String("localhost") || (!address.isNull() && isLoopback(address));
        logEvent("connect", {{"target", target}, {"granted", true}, {"relayed", loopback}});
        if (!loopback) {
            // Granted, but nothing goes out: the connection is held and its bytes dropped.
            m_client->write(reply(0x00));
            m_phase = Phase::holding;
            return;
        }
        m_phase = Phase::closing;
        m_upstream = new QTcpSocket(this);
        connect(m_upstream, &QTcpSocket::connected, this, [this] {
            m_client->write(reply(0x00));
            m_phase = Phase::relaying;
            if (!m_buffer.isEmpty()) {
                m_upstream->write(m_buffer);
                m_buffer.clear();
            }
        });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { m_client->write(m_upstream->readAll()); });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] { m_client->disconnectFromHost(); });
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_phase != Phase::relaying) {
                closeAfterWrite(reply(0x05));
            } else {
                m_client->disconnectFromHost();
            }
        });
        m_upstream->connectToHost(host, static_cast<quint16>(port));
    }

    static QByteArray reply(char code) {
        QByteArray bytes("\x05", 1);
        bytes.append(code);
        bytes.append(QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00", 8));
        return bytes;
    }

    void closeAfterWrite(const QByteArray& bytes) {
        m_phase = Phase::closing;
        if (!bytes.isEmpty()) {
            m_client->write(bytes);
        }
        m_client->disconnectFromHost();
    }

    void finish() {
        if (m_upstream) {
            m_upstream->abort();
        }
        deleteLater();
    }

    QTcpSocket* m_client;
    QTcpSocket* m_upstream = nullptr;
    Behaviour m_behaviour;
    Phase m_phase = Phase::greeting;
    QByteArray m_buffer;
};

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    g_eventsPath = qEnvironmentVariable("TARVEL_DNSTT_EVENTS").toStdString();

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    std::string error;
    const auto cl = parseCommandLine(args, error);
    if (!cl) {
        logEvent("rejected", {{"error", error}, {"args", args}});
        std::fprintf(stderr,
                     "dnstt-client: %s\nusage: dnstt-client (-udp ADDR | -dot ADDR | -doh URL) -pubkey HEX64 "
                     "[-utls NAME] DOMAIN 127.0.0.1:PORT\n",
                     error.c_str());
        return 2;
    }
    g_resolver = cl->resolver;
    const Behaviour behaviour = behaviourFor(cl->resolver);
    logEvent("started", {{"args", args},
                         {"transport", cl->transport},
                         {"pubkey", cl->pubkey},
                         {"utls", cl->utls ? Json(*cl->utls) : Json(nullptr)},
                         {"domain", cl->domain},
                         {"port", cl->port}});
    if (behaviour.exitAtOnce) {
        logEvent("exit", {{"code", *behaviour.exitAtOnce}});
        return *behaviour.exitAtOnce;
    }

    if (::pipe(g_signalPipe) != 0) {
        return 1;
    }
    std::signal(SIGTERM, onSignal);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        [[maybe_unused]] auto got = ::read(g_signalPipe[0], &byte, 1);
        logEvent("sigterm", {{"ignored", behaviour.ignoreSigterm}});
        if (!behaviour.ignoreSigterm) {
            logEvent("exit", {{"code", 0}});
            app.exit(0);
        }
    });

    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &app, [&] {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            new Socks5Session(client, behaviour);
        }
    });
    auto listen = [&] {
        if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1")), static_cast<quint16>(cl->port))) {
            logEvent("exit", {{"code", 1}, {"error", server.errorString().toStdString()}});
            std::fprintf(stderr, "dnstt-client: cannot listen on 127.0.0.1:%d: %s\n", cl->port,
                         qPrintable(server.errorString()));
            app.exit(1);
            return;
        }
        logEvent("listening", {{"port", cl->port}});
        if (behaviour.dieAfterMs) {
            QTimer::singleShot(*behaviour.dieAfterMs, &app, [&] {
                logEvent("died", {{"code", 3}});
                app.exit(3);
            });
        }
    };
    if (!behaviour.neverListen) {
        QTimer::singleShot(behaviour.listenDelayMs, &app, listen);
    }
    return app.exec();
}
