/*
 * Receives links over a per-user local socket and passes them to App as "link" events. Each
 * connection sends lines of text; they are split at line breaks, checked as URLs, and then
 * delivered or, while App has no event handler, held in a short queue. Setting a handler empties
 * that queue on the next turn of the event loop. The server object is also the context of the
 * callbacks, so destroying it in shutdown ends them.
 */
#include "plugins/deep_link_plugin.h"

#include "plugins/method_table_channel.h"
#include "plugins/plugins.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>

namespace tarvel::host {

namespace {

/// Links that arrive before App listens are kept, up to this many.
constexpr int kMaxPendingLinks = 16;

/// Whether the peer runs as this process's user.
bool peerIsThisUser(const QLocalSocket& socket) {
    // Without a descriptor, or when the system call fails, the user is unknown and the answer is
    // no.
    const int fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0) {
        return false;
    }
#if defined(SO_PEERCRED)
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        return false;
    }
    // The effective user id is compared, the same id that deepLinkSocketName puts into the name.
    return cred.uid == geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return getpeereid(fd, &uid, &gid) == 0 && uid == geteuid();
#endif
}

class DeepLinkChannel final : public MethodTableChannel {
public:
    DeepLinkChannel() : MethodTableChannel(QString::fromLatin1(kDeepLinksChannel)) {
        // Only this user may connect; the peer is checked again on every connection.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        const QString name = deepLinkSocketName();
        if (!m_server->listen(name)) {
            // A socket left by a crashed run: taken over unless another instance still answers.
            QLocalSocket probe;
            probe.connectToServer(name);
            // Waits up to 500 ms. If something answers, its socket is left alone and this channel
            // stays without a listener; otherwise the stale name is removed and listening is tried
            // once more.
            if (!probe.waitForConnected(500)) {
                QLocalServer::removeServer(name);
                m_server->listen(name);
            }
        }
        if (!m_server->isListening()) {
            qWarning().noquote() << "deep links: cannot listen on" << name << "(" << m_server->errorString() << ")";
        }
        QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] { acceptAll(); });
        onSync(QStringLiteral("isListening"),
               [this](const QVariant&) { return ChannelReply::success(m_server && m_server->isListening()); });
    }

    // The handler goes first, so nothing more reaches App. Accepted sockets are children of the
    // server and are destroyed with it. App may still call isListening afterwards, which is why
    // that method tests the pointer.
    void shutdown() override {
        MethodTableChannel::shutdown();
        m_pending.clear();
        m_server.reset();
    }

protected:
    void eventHandlerSet() override {
        // After the call that set the handler has returned.
        if (!m_server) {
            return;
        }
        // The server as context cancels the call if shutdown comes before the timer fires.
        QTimer::singleShot(0, m_server.get(), [this] {
            // The queue is emptied before delivery, so a handler that causes another round cannot
            // receive the same links twice.
            auto pending = std::exchange(m_pending, {});
            for (const QString& link : pending) {
                deliver(link);
            }
        });
    }

private:
    void acceptAll() {
        // One signal may stand for several waiting connections, so the loop runs until the server
        // has none left.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            // Deletion is deferred to the event loop, so the other disconnect handler below can
            // still read from the socket.
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Rejected before the read handlers are attached, so nothing such a peer sends is
            // looked at.
            if (!peerIsThisUser(*socket)) {
                socket->abort();
                continue;
            }
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                qsizetype end = 0;
                // A read may end in mid-line: "ab\ncd" yields "ab" and keeps "cd", and a following
                // "e\n" then yields "cde".
                while ((end = buffer->indexOf('\n')) >= 0) {
                    received(buffer->left(end));
                    buffer->remove(0, end + 1);
                }
                // What remains here has no line break yet; capping it keeps an endless line from
                // growing the buffer. It is cleared before the abort so that the disconnect
                // handler finds nothing in it.
                if (buffer->size() > kMaxDeepLinkBytes) {
                    buffer->clear();
                    socket->abort();
                }
            });
            // A last line without its line break counts once the sender closes.
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (!buffer->isEmpty() && buffer->size() <= kMaxDeepLinkBytes) {
                    received(*buffer);
                }
                buffer->clear();
            });
        }
    }

    void received(const QByteArray& line) {
        // Trimming also removes the carriage return of a line that ended in CR LF.
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.isEmpty() || line.size() > kMaxDeepLinkBytes) {
            return;
        }
        const QUrl url(text, QUrl::StrictMode);
        // A relative reference such as "a/b" parses as a valid URL, so the scheme is tested as
        // well.
        if (!url.isValid() || url.scheme().isEmpty()) {
            return;
        }
        // With 16 links already held, the 17th is dropped and the earlier ones stay.
        if (hasEventHandler()) {
            deliver(text);
        } else if (m_pending.size() < kMaxPendingLinks) {
            m_pending.append(text);
        }
    }

    void deliver(const QString& link) {
        emitEvent(QStringLiteral("link"), QVariantMap{{QStringLiteral("url"), link}});
    }

    std::unique_ptr<QLocalServer> m_server = std::make_unique<QLocalServer>();
    QStringList m_pending;
};

} // namespace

// For user id 501 the name is "tarvel-deep-links-501". Senders must use the same name to reach the
// channel.
QString deepLinkSocketName() {
    return QStringLiteral("tarvel-deep-links-%1").arg(static_cast<qulonglong>(geteuid()));
}

void DeepLinkPlugin::registerWithRegistrar(PluginRegistrar& registrar) {
    registrar.addChannel(std::make_shared<DeepLinkChannel>());
}

} // namespace tarvel::host
