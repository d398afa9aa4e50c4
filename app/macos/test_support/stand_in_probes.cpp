#include "stand_in_probes.h"

#include "child_tools.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvel::host::test {

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last sleep.
bool eventually(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QThread::msleep(200);
    }
    return true;
}

// The caller owns the returned socket and must close it; -1 means no connection. Receiving gives
// up after 30 seconds of silence, which the reading loops treat like the end of the stream.
int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void writeAll(int fd, const QByteArray& data) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return, where SIGPIPE would end the whole test process.
        const ssize_t n = ::send(fd, data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += n;
    }
}

LoopbackServer::LoopbackServer(QByteArray body, QByteArray extraHeaders)
    : m_body(std::move(body)), m_headers(std::move(extraHeaders)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 4);
    // The port was left at 0, so the system picked a free one; getsockname() tells which.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // Set before the listener is shut down, so the thread sees it when it next checks. On Linux
    // the shutdown wakes a blocked accept() with an error, serve() returns, and join() can finish.
    m_stop = true;
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_thread.join();
}

void LoopbackServer::serve() {
    while (!m_stop) {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        timeval timeout{30, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        QByteArray head;
        char chunk[1024];
        // Reads up to the blank line that ends the request head. Its content is not looked at: any
        // method and path gets the same body.
        while (!head.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) {
                break;
            }
            head.append(chunk, n);
        }
        // m_headers goes in as it is, so each extra header must bring its own "\r\n".
        writeAll(client, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + m_headers +
                             "Content-Length: " + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" +
                             m_body);
        ::close(client);
        // Counted after the answer is sent and the socket closed, so a client may hold the whole
        // body a moment before the count rises.
        ++m_answered;
    }
}

// Answers the number of body bytes that came through the tunnel, or -1 when the proxy cannot be
// reached, refuses the CONNECT, or no complete response head arrives. The status of the inner
// response is not checked.
qint64 fetchThroughProxy(quint16 proxyPort, quint16 targetPort) {
    const int fd = connectTo(proxyPort);
    if (fd < 0) {
        return -1;
    }
    const QByteArray target = "127.0.0.1:" + QByteArray::number(targetPort);
    writeAll(fd, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    QByteArray received;
    char chunk[16384];
    // -1 until the proxy accepts the CONNECT, then 0; this keeps the GET from being sent twice.
    qsizetype tunnelled = -1;
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            break;
        }
        received.append(chunk, n);
        if (tunnelled < 0 && received.contains("\r\n\r\n")) {
            if (!received.startsWith("HTTP/1.1 200") && !received.startsWith("HTTP/1.0 200")) {
                break;
            }
            // Drops the proxy's own response head, so that what is left belongs to the target
            // server alone.
            received.remove(0, received.indexOf("\r\n\r\n") + 4);
            tunnelled = 0;
            writeAll(fd, "GET /blob HTTP/1.1\r\nHost: " + target + "\r\nConnection: close\r\n\r\n");
        }
    }
    ::close(fd);
    if (tunnelled < 0 || !received.contains("\r\n\r\n")) {
        return -1;
    }
    // If the blank line starts at byte 100, the head takes 104 bytes, and 1104 received bytes give
    // a body of 1000.
    return received.size() - (received.indexOf("\r\n\r\n") + 4);
}

QJsonObject askController(const QString& secret, const QByteArray& path, const QByteArray& method,
                          const QByteArray& body) {
    const int fd = connectTo(kCoreControllerPort);
    if (fd < 0) {
        return {};
    }
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                         secret.toUtf8() + "\r\nConnection: close\r\n";
    if (!body.isEmpty()) {
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    writeAll(fd, request + "\r\n" + body);
    QByteArray answer;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
        answer.append(chunk, n);
    }
    ::close(fd);
    const qsizetype start = answer.indexOf("\r\n\r\n");
    // An answer whose body is not a JSON object gives an empty object too, the same as no
    // connection.
    return start < 0 ? QJsonObject() : QJsonDocument::fromJson(answer.mid(start + 4)).object();
}

bool runStandInTool(const QString& tools, const QString& stateFolder, const QString& name, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVEL_MACOS_STATE", stateFolder);
    process.setProcessEnvironment(env);
    process.start(tools + '/' + name, arguments);
    // False covers a tool that did not start, ran over 60 seconds, crashed or exited with another
    // code than 0.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void endLeftovers(const QString& folder, const QList<qint64>& except) {
    // The first round asks with SIGTERM; the second searches again after a second's pause and
    // sends SIGKILL to what is still there.
    for (int round = 0; round < 2; ++round) {
        const QStringList left = processesOf(folder, except);
        for (const QString& entry : left) {
            ::kill(static_cast<pid_t>(entry.section(':', 0, 0).toLongLong()), round == 0 ? SIGTERM : SIGKILL);
        }
        if (!left.isEmpty()) {
            QThread::msleep(1000);
        }
    }
}

// Answers the content of the first match the directory walk meets. `path` is set once a file is
// found, even if it cannot be opened, and left alone otherwise.
QByteArray readFound(const QString& folder, const QString& name, QString* path) {
    QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext()) {
        return {};
    }
    QFile file(it.next());
    if (path) {
        *path = file.fileName();
    }
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sessionSecret(const QString& folder) {
    // Fits both the YAML form secret: abc and the quoted form "secret": "abc", capturing abc in
    // each.
    static const QRegularExpression secret(QStringLiteral("\"?secret\"?\\s*:\\s*\"?([A-Za-z0-9_\\-]+)"));
    // The order is the preference: a later file is read only when the earlier ones are missing or
    // hold no match.
    for (const QString& name : {QStringLiteral("session.yaml"), QStringLiteral("config.yaml"), QStringLiteral("bootstrap.yaml")}) {
        const QRegularExpressionMatch match = secret.match(QString::fromUtf8(readFound(folder, name)));
        if (match.hasMatch()) {
            return match.captured(1);
        }
    }
    return {};
}

} // namespace tarvel::host::test
