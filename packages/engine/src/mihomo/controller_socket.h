#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QUrl>

class QTcpSocket;

namespace tarvel {

/// A WebSocket client for the core's streams: plain "ws" over TCP, the opening handshake, the
/// server's frames (fragments joined, pings answered) and the closing handshake. The streams
/// are on loopback and never need TLS; Qt's own client reads the TLS defaults as it is made,
/// which loads and initialises OpenSSL (about 3.5 MB resident and 10 ms) for every session.
class ControllerSocket : public QObject {
    Q_OBJECT
public:
    /// The longest message taken; a longer one fails the socket.
    static constexpr qint64 kMaxMessageBytes = 16 << 20;

    explicit ControllerSocket(QObject* parent = nullptr);
    ~ControllerSocket() override;
    ControllerSocket(const ControllerSocket&) = delete;
    ControllerSocket& operator=(const ControllerSocket&) = delete;

    /// Connects to a "ws" address; the outcome comes as `errorOccurred` or messages.
    void open(const QUrl& url);
    /// The closing handshake when connected (the server then ends the connection); a socket
    /// still connecting is dropped at once.
    void close();
    /// Drops the connection at once.
    void abort();
    /// Connecting until the handshake is answered, then connected, closing once a close frame
    /// went either way, unconnected at the end.
    [[nodiscard]] QAbstractSocket::SocketState state() const { return m_state; }

signals:
    /// A whole text or binary message.
    void messageReceived(const QByteArray& message);
    /// Emitted while `state` is still the state the failure came in (a handshake that fails is
    /// reported while connecting).
    void errorOccurred(QAbstractSocket::SocketError error);
    /// The socket has become unconnected, whatever the cause.
    void disconnected();

private:
    void sendHandshake();
    void readIncoming();
    bool readHandshake();
    void readFrames();
    void handleClose(const QByteArray& payload);
    void sendFrame(quint8 opcode, const QByteArray& payload);
    void onTcpError(QAbstractSocket::SocketError error);
    void fail(QAbstractSocket::SocketError error);
    void finish();

    QTcpSocket* m_socket;
    QUrl m_url;
    QByteArray m_key;
    QByteArray m_buffer;
    QByteArray m_message;
    bool m_messageOpen = false;
    QAbstractSocket::SocketState m_state = QAbstractSocket::UnconnectedState;
};

} // namespace tarvel
