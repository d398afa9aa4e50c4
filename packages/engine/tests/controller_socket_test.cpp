// The stream socket's wire behaviour: against Qt's WebSocket server for what a well-behaved core
// does, and against a scripted TCP server for answers and frames a core should never send.
#include "mihomo/controller_socket.h"
#include "test_support/async.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tarvel;
using namespace tarvel::test;

namespace {

/// What a socket reported, in order.
struct Record {
    std::vector<QByteArray> messages;
    std::vector<std::string> events;

    void watch(ControllerSocket& socket) {
        QObject::connect(&socket, &ControllerSocket::messageReceived, [this](const QByteArray& m) { messages.push_back(m); });
        QObject::connect(&socket, &ControllerSocket::errorOccurred, [this, &socket](QAbstractSocket::SocketError e) {
            events.push_back("error " + std::to_string(e) +
                             (socket.state() == QAbstractSocket::ConnectingState ? " connecting" : ""));
        });
        QObject::connect(&socket, &ControllerSocket::disconnected, [this] { events.push_back("disconnected"); });
    }
};

struct WebSocketServer {
    QWebSocketServer server{QStringLiteral("core"), QWebSocketServer::NonSecureMode};
    QWebSocket* peer = nullptr;
    QString target;

    WebSocketServer() {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            peer = server.nextPendingConnection();
            peer->setParent(&server);
            target = peer->requestUrl().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
        });
    }
    QUrl url(const QString& pathAndQuery) const {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(server.serverPort()).arg(pathAndQuery));
    }
};

/// A TCP server that answers the handshake (or not) with `answer` and then sends `frames`.
struct ScriptedServer {
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray request;

    explicit ScriptedServer(std::function<QByteArray(const QByteArray& key)> answer, QByteArray frames = {}) {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this, answer, frames] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this, answer, frames] {
                request += peer->readAll();
                if (!request.contains("\r\n\r\n")) {
                    return;
                }
                const qsizetype at = request.indexOf("Sec-WebSocket-Key: ") + 19;
                peer->write(answer(request.mid(at, request.indexOf("\r\n", at) - at)) + frames);
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/logs").arg(server.serverPort())); }
};

QByteArray upgradeFor(const QByteArray& key) {
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\n\r\n";
}

QByteArray frame(quint8 first, const QByteArray& payload, bool masked = false) {
    QByteArray out(1, static_cast<char>(first));
    out += static_cast<char>((masked ? 0x80 : 0) | payload.size());
    if (masked) {
        out += QByteArray(4, '\0');
    }
    return out + payload;
}

const std::string kRefused = "error " + std::to_string(QAbstractSocket::ConnectionRefusedError) + " connecting";

} // namespace

TEST(ControllerSocket, CarriesWholeMessagesAnswersPingsAndClosesWithTheNormalCode) {
    WebSocketServer core;
    ControllerSocket socket;
    Record record;
    record.watch(socket);
    socket.open(core.url(QStringLiteral("/logs?token=a%20b%26c&level=debug")));
    ASSERT_TRUE(spinUntil([&] { return core.peer && socket.state() == QAbstractSocket::ConnectedState; }));
    EXPECT_EQ(core.target, QStringLiteral("/logs?token=a%20b%26c&level=debug"));

    // Fragments join into one message; text and binary arrive as their bytes; a long message
    // takes the longer length forms.
    core.peer->setOutgoingFrameSize(3);
    core.peer->sendTextMessage(QStringLiteral("{\"type\":\"info\",\"payload\":\"é 🐾\"}"));
    core.peer->setOutgoingFrameSize(1 << 20);
    core.peer->sendBinaryMessage(QByteArray("\x00\x01\xff", 3));
    const QByteArray big(70000, 'x');
    core.peer->sendTextMessage(QString::fromLatin1(big));
    bool ponged = false;
    QObject::connect(core.peer, &QWebSocket::pong, [&](quint64, const QByteArray& payload) { ponged = payload == "hi"; });
    core.peer->ping("hi");
    ASSERT_TRUE(spinUntil([&] { return record.messages.size() == 3 && ponged; }));
    EXPECT_EQ(record.messages[0], QStringLiteral("{\"type\":\"info\",\"payload\":\"é 🐾\"}").toUtf8());
    EXPECT_EQ(record.messages[1], QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(record.messages[2], big);

    QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeAbnormalDisconnection;
    QObject::connect(core.peer, &QWebSocket::disconnected, [&] { code = core.peer->closeCode(); });
    socket.close();
    EXPECT_EQ(socket.state(), QAbstractSocket::ClosingState);
    ASSERT_TRUE(spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(spinUntil([&] { return code == QWebSocketProtocol::CloseCodeNormal; }));
    EXPECT_EQ(record.events, (std::vector<std::string>{"disconnected"}));
}

TEST(ControllerSocket, TheServerEndingTheSocketEndsItWithoutAnErrorOnlyWhenItClosesProperly) {
    for (const bool properly : {true, false}) {
        WebSocketServer core;
        ControllerSocket socket;
        Record record;
        record.watch(socket);
        socket.open(core.url(QStringLiteral("/traffic")));
        ASSERT_TRUE(spinUntil([&] { return core.peer && socket.state() == QAbstractSocket::ConnectedState; }));
        if (properly) {
            core.peer->close(QWebSocketProtocol::CloseCodeGoingAway);
        } else {
            core.peer->abort();
        }
        ASSERT_TRUE(spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; })) << properly;
        const std::vector<std::string> expected =
            properly ? std::vector<std::string>{"disconnected"}
                     : std::vector<std::string>{"error " + std::to_string(QAbstractSocket::RemoteHostClosedError),
                                                "disconnected"};
        EXPECT_EQ(record.events, expected) << properly;
    }
}

TEST(ControllerSocket, AnAnswerThatIsNotAnUpgradeOrNoServerAtAllFailsWhileConnecting) {
    const std::vector<std::function<QByteArray(const QByteArray&)>> answers = {
        [](const QByteArray&) { return QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"); },
        [](const QByteArray&) { return upgradeFor("some other key"); },
        [](const QByteArray& key) { return upgradeFor(key).replace("Upgrade: websocket", "Upgrade: h2c"); },
        [](const QByteArray&) { return QByteArray(20000, 'x'); },
    };
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ScriptedServer core(answers[i]);
        ControllerSocket socket;
        Record record;
        record.watch(socket);
        socket.open(core.url());
        ASSERT_TRUE(spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; })) << i;
        EXPECT_EQ(record.events, (std::vector<std::string>{kRefused, "disconnected"})) << i;
        EXPECT_TRUE(record.messages.empty());
    }

    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    ControllerSocket socket;
    Record record;
    record.watch(socket);
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/traffic").arg(port)));
    ASSERT_TRUE(spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(record.events, (std::vector<std::string>{kRefused, "disconnected"}));
}

TEST(ControllerSocket, FramesACoreShouldNeverSendFailTheSocketAfterTheMessagesBeforeThem) {
    QByteArray tooLong("\x81\x7f", 2);
    tooLong += QByteArray::fromHex("0000000100000000"); // 4 GiB announced, nothing sent
    const std::vector<std::pair<QByteArray, QAbstractSocket::SocketError>> cases = {
        {frame(0x81, "masked", true), QAbstractSocket::UnknownSocketError},
        {frame(0xC1, "reserved bit"), QAbstractSocket::UnknownSocketError},
        {frame(0x80, "continuation of nothing"), QAbstractSocket::UnknownSocketError},
        {frame(0x01, "unfinished ") + frame(0x81, "new message"), QAbstractSocket::UnknownSocketError},
        {frame(0x09, "fragmented ping"), QAbstractSocket::UnknownSocketError},
        {frame(0x83, "unknown opcode"), QAbstractSocket::UnknownSocketError},
        {tooLong, QAbstractSocket::DatagramTooLargeError},
    };
    for (const auto& [bad, error] : cases) {
        ScriptedServer core(upgradeFor, frame(0x81, "before") + bad + frame(0x81, "after"));
        ControllerSocket socket;
        Record record;
        record.watch(socket);
        socket.open(core.url());
        ASSERT_TRUE(spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; })) << bad.toHex().data();
        EXPECT_EQ(record.messages, (std::vector<QByteArray>{"before"})) << bad.toHex().data();
        EXPECT_EQ(record.events, (std::vector<std::string>{"error " + std::to_string(error), "disconnected"}))
            << bad.toHex().data();
    }
}

TEST(ControllerSocket, ClosingOrDestroyingASocketStillConnectingDropsIt) {
    // A server that never answers the handshake.
    ScriptedServer core([](const QByteArray&) { return QByteArray(); });
    auto socket = std::make_unique<ControllerSocket>();
    Record record;
    record.watch(*socket);
    socket->open(core.url());
    ASSERT_TRUE(spinUntil([&] { return !core.request.isEmpty(); }));
    EXPECT_EQ(socket->state(), QAbstractSocket::ConnectingState);
    EXPECT_TRUE(core.request.startsWith("GET /logs HTTP/1.1\r\n"));
    socket->close();
    EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(record.events, (std::vector<std::string>{"disconnected"}));
    ASSERT_TRUE(spinUntil([&] { return core.peer->state() == QAbstractSocket::UnconnectedState; }));

    ScriptedServer second([](const QByteArray&) { return QByteArray(); });
    socket = std::make_unique<ControllerSocket>();
    socket->open(second.url());
    ASSERT_TRUE(spinUntil([&] { return !second.request.isEmpty(); }));
    socket.reset();
    EXPECT_TRUE(spinUntil([&] { return second.peer->state() == QAbstractSocket::UnconnectedState; }));
}
