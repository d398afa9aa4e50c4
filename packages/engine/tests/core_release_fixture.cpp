#include "core_release_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <zip.h>

#include <stdexcept>

namespace tarvel::test {

LoopbackHttpServer::LoopbackHttpServer() {
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("the loopback HTTP server cannot listen");
    }
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            serve(socket);
        }
    });
}

void LoopbackHttpServer::answer(const QByteArray& target, HttpAnswer answer) {
    m_answers[target] = std::move(answer);
}

void LoopbackHttpServer::answerJson(const QByteArray& target, const Json& json, int status) {
    HttpAnswer reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(json.dump());
    reply.headers.emplace_back("Content-Type", "application/json");
    answer(target, std::move(reply));
}

QString LoopbackHttpServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

QString LoopbackHttpServer::url(const QByteArray& target) const {
    return base() + QString::fromLatin1(target);
}

int LoopbackHttpServer::count(const QByteArray& target) const {
    int n = 0;
    for (const auto& request : m_requests) {
        n += request.target == target ? 1 : 0;
    }
    return n;
}

void LoopbackHttpServer::serve(QTcpSocket* socket) {
    socket->setParent(&m_server);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const auto end = buffer->indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        buffer->clear();
        HttpRequestRecord record;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        record.method = first.value(0);
        record.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const auto colon = line.indexOf(':');
            if (colon > 0) {
                record.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
            }
        }
        m_requests.push_back(record);
        HttpAnswer reply;
        if (const auto it = m_answers.find(record.target); it != m_answers.end()) {
            reply = it->second;
        } else {
            reply.status = 404;
            reply.body = "{\"message\":\"Not Found\"}";
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        for (const auto& [name, value] : reply.headers) {
            out += name + ": " + value + "\r\n";
        }
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        if (reply.stall) {
            socket->write(out + reply.body.left(reply.body.size() / 2));
            return;
        }
        if (reply.trickleEveryMs > 0) {
            socket->write(out);
            auto* drip = new QTimer(socket);
            auto left = std::make_shared<QByteArray>(reply.body);
            QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, left] {
                if (left->isEmpty()) {
                    drip->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(left->left(1));
                left->remove(0, 1);
            });
            drip->start(reply.trickleEveryMs);
            return;
        }
        out += reply.body;
        socket->write(out);
        socket->disconnectFromHost();
    });
}

QByteArray makeZip(const std::vector<ZipItem>& items) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("archive.zip")));
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        throw std::runtime_error("zip_open failed");
    }
    for (const ZipItem& item : items) {
        const QByteArray name = item.name.toUtf8();
        if (item.name.endsWith(QLatin1Char('/'))) {
            if (zip_dir_add(archive, name.chopped(1).constData(), ZIP_FL_ENC_UTF_8) < 0) {
                throw std::runtime_error("zip_dir_add failed");
            }
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, item.content.constData(),
                                                 static_cast<zip_uint64_t>(item.content.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error("zip_file_add failed");
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0) {
        throw std::runtime_error("zip_close failed");
    }
    return readBytes(QString::fromLocal8Bit(path));
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.toStdString());
    }
    return file.readAll();
}

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

Json releaseAsset(const QString& name, const QString& url, std::optional<QString> digest) {
    Json asset = {{"name", name.toStdString()}, {"browser_download_url", url.toStdString()}};
    if (digest) {
        asset["digest"] = digest->toStdString();
    } else {
        asset["digest"] = nullptr;
    }
    return asset;
}

Json releaseObject(const QString& tag, Json assets, bool prerelease, bool draft) {
    return {{"tag_name", tag.toStdString()}, {"prerelease", prerelease}, {"draft", draft}, {"assets", std::move(assets)}};
}

} // namespace tarvel::test
