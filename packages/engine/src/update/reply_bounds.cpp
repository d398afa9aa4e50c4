#include "update/reply_bounds.h"

#include "base/stream.h"

#include <QNetworkReply>
#include <QPointer>

namespace tarvel {

struct ReplyBounds::State {
    QPointer<QNetworkReply> reply;
    std::shared_ptr<Clock> clock;
    Duration stall;
    bool timedOut = false;
    std::unique_ptr<TimerHandle> stallTimer;
    std::unique_ptr<TimerHandle> overallTimer;
};

namespace {

// Aborts from a fresh turn of the loop, never from inside a timer's or the reply's own signal.
void expire(const std::weak_ptr<ReplyBounds::State>& weak) {
    const auto state = weak.lock();
    if (!state || state->timedOut) {
        return;
    }
    state->timedOut = true;
    detail::postToEventLoop([reply = state->reply] {
        if (reply && !reply->isFinished()) {
            reply->abort();
        }
    });
}

void armStall(const std::shared_ptr<ReplyBounds::State>& state) {
    std::weak_ptr<ReplyBounds::State> weak = state;
    state->stallTimer = state->clock->singleShot(state->stall, [weak] { expire(weak); });
}

} // namespace

ReplyBounds::ReplyBounds(QNetworkReply* reply, std::shared_ptr<Clock> clock, Duration stall, Duration overall)
    : m_state(std::make_shared<State>()) {
    m_state->reply = reply;
    m_state->clock = std::move(clock);
    m_state->stall = stall;
    // Only a weak hold from the reply's connections: they must not keep the timers alive.
    std::weak_ptr<State> weak = m_state;
    const auto progress = [weak] {
        if (const auto state = weak.lock(); state && !state->timedOut) {
            armStall(state);
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, progress);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, progress);
    QObject::connect(reply, &QNetworkReply::redirected, reply, progress);
    armStall(m_state);
    m_state->overallTimer = m_state->clock->singleShot(overall, [weak] { expire(weak); });
}

ReplyBounds::~ReplyBounds() {
    m_state->stallTimer.reset();
    m_state->overallTimer.reset();
}

bool ReplyBounds::timedOut() const {
    return m_state->timedOut;
}

} // namespace tarvel
