#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <coroutine>
#include <limits>

class QNetworkReply;

namespace tarvel {

/// Bytes read from a reply in one turn of the loop: a body that piled up while the loop was busy
/// is copied a piece at a time instead of in one long stretch.
inline constexpr qint64 kReplyReadPiece = 256 * 1024;

/// Appends to `body` one piece of what `reply` holds, never more than `limit + 1` bytes in all (so
/// a body over the limit shows by its size); true when more is there to read.
bool readReplyPiece(QNetworkReply& reply, QByteArray& body,
                    qint64 limit = std::numeric_limits<qint64>::max() - 1);

namespace detail {
void resumeOnEventLoop(std::coroutine_handle<> handle);
} // namespace detail

/// Awaited, resumes the coroutine on a later turn of the event loop.
struct NextLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { detail::resumeOnEventLoop(handle); }
    void await_resume() const noexcept {}
};

} // namespace tarvel
