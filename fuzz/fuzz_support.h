#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <type_traits>

namespace tarvel::fuzz {

/// The application object the entries need (event loop, workers), made once per process.
void ensureApplication();

namespace detail {
template <typename T>
QCoro::Task<void> swallowing(QCoro::Task<T>& task) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            (void)co_await task;
        }
    } catch (...) {
    }
}
} // namespace detail

/// Runs `task` to its end on a nested event loop; what it throws is swallowed, since every
/// documented failure is an answer for a fuzz input. (The nested loop of `QCoro::waitFor` never
/// ends when the task throws, so the task is wrapped first.)
template <typename T>
void settle(QCoro::Task<T>& task) {
    auto wrapped = detail::swallowing(task);
    QCoro::waitFor(wrapped);
}

/// An empty folder `name` in a temporary folder of this process's own, emptied at every call.
QString scratchDir(const QString& name);

/// Writes `bytes` to `path` (truncating).
void writeFile(const QString& path, const QByteArray& bytes);

/// An input split into sections at lines holding only "---8<---"; a missing section is empty.
QList<QByteArray> sections(const QByteArray& input, int count);

/// A network client that answers every request at once with a canned status, headers and body,
/// so a client under test reads its replies through Qt's own reply type without a socket.
class CannedNetworkAccessManager : public QNetworkAccessManager {
public:
    struct Answer {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    /// Picks the answer for a request's address.
    using Responder = std::function<Answer(const QUrl& url)>;

    explicit CannedNetworkAccessManager(Responder responder);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    Responder m_responder;
};

} // namespace tarvel::fuzz
