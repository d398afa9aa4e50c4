#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvel::test {

/// A loopback HTTP/1.1 server of the tests' own: it reads one request per connection and writes
/// exactly the bytes it is told to, so sizes, headers and stalls are under the test's control.
class SubscriptionHttpResponder {
public:
    struct Answer {
        /// Status line and headers, up to and including the blank line.
        QByteArray head;
        QByteArray body;
        /// Wait this long before writing anything.
        std::chrono::milliseconds delay{0};
        /// Write the body in pieces of this size, one every `trickleEvery` (0: all at once).
        qsizetype trickleSize = 0;
        std::chrono::milliseconds trickleEvery{0};
        /// Keep the connection open after writing, sending nothing more.
        bool stall = false;
    };
    using Handler = std::function<Answer(const QByteArray& requestHead)>;

    explicit SubscriptionHttpResponder(Handler handler);
    ~SubscriptionHttpResponder();

    /// "http://127.0.0.1:<port>" followed by `path`.
    [[nodiscard]] QString url(const QString& path = QStringLiteral("/sub")) const;
    [[nodiscard]] quint16 port() const;
    /// The request heads received so far, in order.
    [[nodiscard]] const QList<QByteArray>& requests() const;

    /// An answer with a Content-Length and "Connection: close", headers in the given order.
    static Answer answer(int status, const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers = {});

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarvel::test
