#include "mihomo/controller_socket.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtEndian>

namespace tarvel {

namespace {

constexpr quint8 kContinuation = 0x0;
constexpr quint8 kText = 0x1;
constexpr quint8 kBinary = 0x2;
constexpr quint8 kClose = 0x8;
constexpr quint8 kPing = 0x9;
constexpr quint8 kPong = 0xA;
constexpr quint16 kNormalClosure = 1000;
constexpr quint16 kProtocolError = 1002;
constexpr quint16 kTooBig = 1009;
// An answer head longer than this is not a handshake.
constexpr qsizetype kMaxHandshakeBytes = 16 * 1024;

QByteArray acceptFor(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

QByteArray closePayload(quint16 code) {
    QByteArray payload(2, '\0');
    qToBigEndian(code, payload.data());
    return payload;
}

bool headerHasToken(const QByteArray& value, const QByteArray& token) {
    for (const QByteArray& part : value.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

ControllerSocket::ControllerSocket(QObject* parent) : QObject(parent), m_socket(new QTcpSocket(this)) {
    // The controller is on loopback: never through a system or environment proxy.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QTcpSocket::connected, this, &ControllerSocket::sendHandshake);
    connect(m_socket, &QTcpSocket::readyRead, this, &ControllerSocket::readIncoming);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ControllerSocket::onTcpError);
    connect(m_socket, &QTcpSocket::disconnected, this, &ControllerSocket::finish);
}

ControllerSocket::~ControllerSocket() {
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
}

void ControllerSocket::open(const QUrl& url) {
    if (m_state != QAbstractSocket::UnconnectedState) {
        return;
    }
    m_url = url;
    m_buffer.clear();
    m_message.clear();
    m_messageOpen = false;
    m_state = QAbstractSocket::ConnectingState;
    if (url.scheme() != QLatin1String("ws") || url.host().isEmpty()) {
        // Reported from the loop, as a refused connection would be.
        QMetaObject::invokeMethod(this, [this] { fail(QAbstractSocket::UnsupportedSocketOperationError); },
                                  Qt::QueuedConnection);
        return;
    }
    m_socket->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
}

void ControllerSocket::close() {
    switch (m_state) {
    case QAbstractSocket::UnconnectedState:
    case QAbstractSocket::ClosingState:
        return;
    case QAbstractSocket::ConnectedState:
        sendFrame(kClose, closePayload(kNormalClosure));
        m_state = QAbstractSocket::ClosingState;
        return;
    default:
        abort();
    }
}

void ControllerSocket::abort() {
    if (m_state == QAbstractSocket::UnconnectedState) {
        return;
    }
    m_socket->abort();
    finish();
}

void ControllerSocket::sendHandshake() {
    QByteArray nonce(16, '\0');
    for (char& byte : nonce) {
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    m_key = nonce.toBase64();
    QByteArray target = m_url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty()) {
        target = "/";
    }
    if (m_url.hasQuery()) {
        target += '?' + m_url.query(QUrl::FullyEncoded).toUtf8();
    }
    QByteArray host = m_url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host + ':' + QByteArray::number(m_url.port(80)) +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
                    "\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

void ControllerSocket::readIncoming() {
    m_buffer += m_socket->readAll();
    if (m_state == QAbstractSocket::ConnectingState && !readHandshake()) {
        return;
    }
    if (m_state == QAbstractSocket::ConnectedState || m_state == QAbstractSocket::ClosingState) {
        readFrames();
    }
}

bool ControllerSocket::readHandshake() {
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > kMaxHandshakeBytes) {
            fail(QAbstractSocket::ConnectionRefusedError);
        }
        return false;
    }
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    m_buffer.remove(0, end + 4);
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    bool upgrade = false;
    bool connection = false;
    bool accepted = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "upgrade") {
            upgrade = headerHasToken(value, "websocket");
        } else if (name == "connection") {
            connection = headerHasToken(value, "upgrade");
        } else if (name == "sec-websocket-accept") {
            accepted = value == acceptFor(m_key);
        }
    }
    if (status.value(0).startsWith("HTTP/1.") && status.value(1) == "101" && upgrade && connection && accepted) {
        m_state = QAbstractSocket::ConnectedState;
        return true;
    }
    // Refused (a wrong secret, say) or not a WebSocket server.
    fail(QAbstractSocket::ConnectionRefusedError);
    return false;
}

void ControllerSocket::readFrames() {
    const QPointer<ControllerSocket> alive(this);
    while (m_buffer.size() >= 2) {
        const auto* bytes = reinterpret_cast<const uchar*>(m_buffer.constData());
        const bool fin = (bytes[0] & 0x80) != 0;
        const quint8 opcode = bytes[0] & 0x0F;
        quint64 length = bytes[1] & 0x7F;
        qsizetype head = 2;
        if (length == 126) {
            if (m_buffer.size() < 4) {
                return;
            }
            length = qFromBigEndian<quint16>(bytes + 2);
            head = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10) {
                return;
            }
            length = qFromBigEndian<quint64>(bytes + 2);
            head = 10;
        }
        // A server never masks its frames, and no extension was agreed that sets reserved bits.
        const bool control = opcode >= kClose;
        if ((bytes[0] & 0x70) != 0 || (bytes[1] & 0x80) != 0 || (control && (!fin || length > 125))) {
            sendFrame(kClose, closePayload(kProtocolError));
            fail(QAbstractSocket::UnknownSocketError);
            return;
        }
        if (length > static_cast<quint64>(kMaxMessageBytes) ||
            (opcode == kContinuation && m_message.size() + static_cast<qint64>(length) > kMaxMessageBytes)) {
            sendFrame(kClose, closePayload(kTooBig));
            fail(QAbstractSocket::DatagramTooLargeError);
            return;
        }
        if (m_buffer.size() - head < static_cast<qint64>(length)) {
            return;
        }
        QByteArray payload = m_buffer.mid(head, static_cast<qsizetype>(length));
        m_buffer.remove(0, head + static_cast<qsizetype>(length));
        switch (opcode) {
        case kContinuation:
        case kText:
        case kBinary: {
            if ((opcode == kContinuation) != m_messageOpen) {
                sendFrame(kClose, closePayload(kProtocolError));
                fail(QAbstractSocket::UnknownSocketError);
                return;
            }
            if (!fin) {
                m_message += payload;
                m_messageOpen = true;
                break;
            }
            QByteArray message = m_messageOpen ? std::exchange(m_message, {}) + payload : std::move(payload);
            m_messageOpen = false;
            // Messages that arrive after our close frame are no longer wanted.
            if (m_state == QAbstractSocket::ConnectedState) {
                emit messageReceived(message);
                if (!alive || m_state == QAbstractSocket::UnconnectedState) {
                    return;
                }
            }
            break;
        }
        case kClose:
            handleClose(payload);
            return;
        case kPing:
            if (m_state == QAbstractSocket::ConnectedState) {
                sendFrame(kPong, payload);
            }
            break;
        case kPong:
            break;
        default:
            sendFrame(kClose, closePayload(kProtocolError));
            fail(QAbstractSocket::UnknownSocketError);
            return;
        }
    }
}

void ControllerSocket::handleClose(const QByteArray& payload) {
    if (m_state == QAbstractSocket::ConnectedState) {
        // Answered with the server's own code, as the closing handshake asks.
        sendFrame(kClose, payload.left(2));
        m_state = QAbstractSocket::ClosingState;
    }
    // Both close frames have gone: the server ends the connection; this side ends it too.
    m_socket->disconnectFromHost();
}

void ControllerSocket::sendFrame(quint8 opcode, const QByteArray& payload) {
    QByteArray frame;
    frame.reserve(payload.size() + 14);
    frame += static_cast<char>(0x80 | opcode);
    const qsizetype size = payload.size();
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size <= 0xFFFF) {
        frame += static_cast<char>(0x80 | 126);
        char length[2];
        qToBigEndian(static_cast<quint16>(size), length);
        frame.append(length, 2);
    } else {
        frame += static_cast<char>(0x80 | 127);
        char length[8];
        qToBigEndian(static_cast<quint64>(size), length);
        frame.append(length, 8);
    }
    // A client masks every frame it sends.
    const quint32 mask = QRandomGenerator::global()->generate();
    char maskBytes[4];
    qToBigEndian(mask, maskBytes);
    frame.append(maskBytes, 4);
    for (qsizetype i = 0; i < size; ++i) {
        frame += static_cast<char>(payload[i] ^ maskBytes[i % 4]);
    }
    m_socket->write(frame);
}

void ControllerSocket::onTcpError(QAbstractSocket::SocketError error) {
    if (m_state == QAbstractSocket::UnconnectedState) {
        return;
    }
    // The server ending the connection after a close frame is the handshake's normal end.
    const bool expected = m_state == QAbstractSocket::ClosingState && error == QAbstractSocket::RemoteHostClosedError;
    if (!expected) {
        const QPointer<ControllerSocket> alive(this);
        emit errorOccurred(error);
        if (!alive) {
            return;
        }
    }
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        finish();
    }
}

void ControllerSocket::fail(QAbstractSocket::SocketError error) {
    if (m_state == QAbstractSocket::UnconnectedState) {
        return;
    }
    const QPointer<ControllerSocket> alive(this);
    emit errorOccurred(error);
    if (alive) {
        abort();
    }
}

void ControllerSocket::finish() {
    if (m_state == QAbstractSocket::UnconnectedState) {
        return;
    }
    m_state = QAbstractSocket::UnconnectedState;
    m_buffer.clear();
    m_message.clear();
    m_messageOpen = false;
    emit disconnected();
}

} // namespace tarvel
