#pragma once

// Loopback stand-ins for the release catalogue and the download host: an HTTP server of the
// tests' own, ZIP archives built with libzip, and catalogue JSON.
#include "base/yaml_json.h"

#include <QByteArray>
#include <QString>
#include <QTcpServer>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tarvel::test {

struct HttpAnswer {
    int status = 200;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    /// A host that stops: the head and the first half of the body, then silence on an open connection.
    bool stall = false;
    /// A host that never ends: the body one byte at a time, this many milliseconds apart (0: at once).
    int trickleEveryMs = 0;
};

struct HttpRequestRecord {
    QByteArray method;
    /// Path and query as sent.
    QByteArray target;
    /// Header names in lower case.
    std::map<QByteArray, QByteArray> headers;
};

/// A one-request-per-connection HTTP/1.1 server on 127.0.0.1 and a free port. Targets (path and
/// query) without an answer get 404.
class LoopbackHttpServer {
public:
    LoopbackHttpServer();

    void answer(const QByteArray& target, HttpAnswer answer);
    void answerJson(const QByteArray& target, const Json& json, int status = 200);
    [[nodiscard]] QString url(const QByteArray& target) const;
    [[nodiscard]] QString base() const;
    [[nodiscard]] const std::vector<HttpRequestRecord>& requests() const { return m_requests; }
    [[nodiscard]] int count(const QByteArray& target) const;

private:
    void serve(class QTcpSocket* socket);

    QTcpServer m_server;
    std::map<QByteArray, HttpAnswer> m_answers;
    std::vector<HttpRequestRecord> m_requests;
};

struct ZipItem {
    /// The entry name; a directory entry ends with "/".
    QString name;
    QByteArray content;
};

/// A ZIP archive of the items in order (stored, not compressed).
QByteArray makeZip(const std::vector<ZipItem>& items);

QByteArray readBytes(const QString& path);
QString sha256Hex(const QByteArray& bytes);

/// One asset object of the catalogue.
Json releaseAsset(const QString& name, const QString& url, std::optional<QString> digest = std::nullopt);
/// One release object of the catalogue.
Json releaseObject(const QString& tag, Json assets, bool prerelease = false, bool draft = false);

} // namespace tarvel::test
