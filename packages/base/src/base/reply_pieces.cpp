#include "base/reply_pieces.h"

#include "base/stream.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

#include <algorithm>

namespace tarvel {

bool readReplyPiece(QNetworkReply& reply, QByteArray& body, qint64 limit) {
    const qsizetype at = body.size();
    const qint64 room = limit + 1 - at;
    const qint64 want = std::min({room, kReplyReadPiece, reply.bytesAvailable()});
    if (want > 0) {
        if (body.capacity() < at + want) {
            // The announced length only sizes the array, within the limit; a wrong one costs a
            // growth or some spare room, never a byte past the limit.
            const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
            const qint64 expected = announced.isValid() ? std::min(announced.toLongLong(), limit + 1) : 0;
            if (expected >= at + want) {
                body.reserve(static_cast<qsizetype>(expected));
            }
        }
        body.resize(at + static_cast<qsizetype>(want));
        const qint64 got = reply.read(body.data() + at, want);
        body.resize(at + static_cast<qsizetype>(std::max<qint64>(got, 0)));
    }
    return reply.bytesAvailable() > 0;
}

namespace detail {
void resumeOnEventLoop(std::coroutine_handle<> handle) {
    postToEventLoop([handle] { handle.resume(); });
}
} // namespace detail

} // namespace tarvel
