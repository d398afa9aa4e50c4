/*
 * Gives the fuzz entries their shared surroundings: an application object, scratch folders, input
 * splitting and a network manager that answers without a socket. A request's address goes to the
 * responder, whose answer is moved into a reply that announces itself from the event loop. The
 * application must therefore exist, and a loop must run, before such a reply can finish.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>

namespace tarvel::fuzz {

namespace {

class CannedReply final : public QNetworkReply {
public:
    CannedReply(QObject* parent, const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                CannedNetworkAccessManager::Answer answer)
        : QNetworkReply(parent), m_body(std::move(answer.body)) {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer.status);
        for (const auto& [name, value] : answer.headers) {
            setRawHeader(name, value);
        }
        // Set after the canned headers, so the real body size replaces a Content-Length among
        // them.
        setHeader(QNetworkRequest::ContentLengthHeader, m_body.size());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Like a real reply, it reports from the loop, after the caller has connected.
        QTimer::singleShot(0, this, [this] {
            emit metaDataChanged();
            if (!m_body.isEmpty()) {
                emit readyRead();
            }
            // The finished state is set before the signal, so a slot that asks isFinished() gets
            // true.
            setFinished(true);
            emit finished();
        });
    }

    void abort() override {
        if (isFinished()) {
            return;
        }
        setError(OperationCanceledError, QStringLiteral("aborted"));
        setFinished(true);
        emit errorOccurred(OperationCanceledError);
        emit finished();
    }
    [[nodiscard]] bool isSequential() const override { return true; }
    [[nodiscard]] qint64 bytesAvailable() const override {
        // The base class adds bytes it holds itself, such as those put back by ungetChar(). After
        // reading 4 of 10 bytes this gives 6 plus those.
        return m_body.size() - m_offset + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 count = qMin(maxSize, m_body.size() - m_offset);
        if (count <= 0) {
            // For QIODevice 0 means nothing to read right now and -1 means the end, which holds
            // only once the reply has finished.
            return isFinished() ? -1 : 0;
        }
        std::memcpy(data, m_body.constData() + m_offset, static_cast<std::size_t>(count));
        m_offset += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};

} // namespace

void ensureApplication() {
    if (QCoreApplication::instance()) {
        return;
    }
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does;
    // hence the statics.
    static int argc = 1;
    static char name[] = "tarvel_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

QString scratchDir(const QString& name) {
    static QTemporaryDir* root = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tarvel-fuzz-XXXXXX"));
    const QString dir = root->path() + QLatin1Char('/') + name;
    // Clearing first keeps one input's files from affecting the next. It also empties a folder
    // returned earlier under the same name.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
}

// The result has `count` parts for a count of 1 or more. With 3, "a", a marker and "b" give "a",
// "b" and an empty part. With 2, a second marker stays inside the last part.
QList<QByteArray> sections(const QByteArray& input, int count) {
    QList<QByteArray> parts;
    static const QByteArray marker = QByteArrayLiteral("\n---8<---\n");
    qsizetype from = 0;
    while (parts.size() < count - 1) {
        const qsizetype at = input.indexOf(marker, from);
        if (at < 0) {
            break;
        }
        parts.append(input.mid(from, at - from));
        from = at + marker.size();
    }
    parts.append(input.mid(from));
    while (parts.size() < count) {
        parts.append(QByteArray());
    }
    return parts;
}

CannedNetworkAccessManager::CannedNetworkAccessManager(Responder responder) : m_responder(std::move(responder)) {}

QNetworkReply* CannedNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                         QIODevice* outgoingData) {
    (void)outgoingData;
    // The responder runs inside this call, before the caller has the reply. The manager is the
    // reply's parent and deletes it at the latest with itself.
    return new CannedReply(this, request, op, m_responder(request.url()));
}

} // namespace tarvel::fuzz
